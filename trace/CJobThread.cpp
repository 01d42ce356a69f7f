#include "trace/CJobThread.h"

#include <new>

#include "platform/core/MessageBox.h"
#include "platform/core/System.h"

// ------------------------------------------------------------------ slot

void CJobSlot::NotifyLocked() {
  // Posted, never sent: the worker never blocks on the window's thread.
  if (notifyWindow_) notifyWindow_->Post(notifyMessage_, reinterpret_cast<platform::WPARAM>(this), 0);
}

void CJobSlot::SetNotify(platform::MessageTarget* window, std::uint32_t message) {
  platform::LockGuard guard(lock_);
  notifyWindow_ = window;
  notifyMessage_ = message;
}

void CJobSlot::Prepare() {
  platform::LockGuard guard(lock_);
  if (state_ != stateRunning) state_ = stateRequested;
  ++pending_;
  cancel_ = false;
  idle_.Reset();
}

void CJobSlot::TakeRequest() {
  platform::LockGuard guard(lock_);
  if (pending_ > 0) --pending_;
}

void CJobSlot::SetRunning() {
  platform::LockGuard guard(lock_);
  state_ = stateRunning;
}

void CJobSlot::SetIdle() {
  platform::LockGuard guard(lock_);
  if (pending_ > 0) {
    state_ = stateRequested;
  } else {
    state_ = stateIdle;
    idle_.Set();
  }
  NotifyLocked();
}

void CJobSlot::WithdrawRequest() {
  platform::LockGuard guard(lock_);
  pending_ = 0;
  if (state_ == stateRequested) SetIdle();
}

void CJobSlot::SetStatus(const JobStatus& status) {
  platform::LockGuard guard(lock_);
  status_ = status;
  NotifyLocked();
}

void CJobSlot::SetValue(std::int32_t value) {
  platform::LockGuard guard(lock_);
  status_.value = value;
  NotifyLocked();
}

void CJobSlot::SetStatusText(const std::string& text) {
  platform::LockGuard guard(lock_);
  status_.text = text;
  NotifyLocked();
}

void CJobSlot::SetPriorityFlag(bool flag) {
  platform::LockGuard guard(lock_);
  priority_ = flag;
}

bool CJobSlot::GetPriorityFlag() const {
  platform::LockGuard guard(lock_);
  return priority_;
}

bool CJobSlot::GetStatus(JobStatus& status) const {
  platform::LockGuard guard(lock_);
  status = status_;
  return state_ != stateIdle;
}

int CJobSlot::GetState() const {
  platform::LockGuard guard(lock_);
  return state_;
}

int CJobSlot::Cancel(bool wait) {
  {
    platform::LockGuard guard(lock_);
    if (state_ == stateIdle) return 0;
    cancel_ = true;
  }
  if (!wait) return 0;
  WaitIdle();
  cancel_ = false;
  return 1;
}

bool CJobSlot::WaitIdle(int timeoutMs) {
  platform::WaitCursor cursor;
  return platform::PumpingWait(idle_, timeoutMs);
}

// ---------------------------------------------------------------- thread

CJobThread::CJobThread(int slotCount, std::string name)
    : platform::WorkerThread(std::move(name)),
      slots_(new CJobSlot[slotCount > 0 ? slotCount : 1]),
      slotCount_(slotCount > 0 ? slotCount : 1) {}

CJobThread::~CJobThread() {
  // The owner stops the thread first; this only keeps a forgotten Stop from
  // leaving a thread that runs on a destroyed object.
  if (IsStarted()) Stop();
}

bool CJobThread::Start() {
  if (!IsStarted()) {
    SetNormalPriority(false);
    platform::WorkerThread::Start();
  }
  return IsStarted();
}

void CJobThread::Stop() {
  for (int i = 0; i < slotCount_; ++i) slots_[i].Cancel(false);
  if (IsStarted()) PostQuit(0);
  JoinPumping();
  // Jobs deferred or still queued when the thread ended never run: their
  // slots go back to idle, so nobody waits for them.
  deferred_.clear();
  for (int i = 0; i < slotCount_; ++i) slots_[i].WithdrawRequest();
}

CJobSlot* CJobThread::FindRunningSlot() {
  for (int i = 0; i < slotCount_; ++i)
    if (slots_[i].GetState() == CJobSlot::stateRunning) return &slots_[i];
  return nullptr;
}

void CJobThread::SetSlotPriority(int slot, bool flag) {
  slots_[slot].SetPriorityFlag(flag);
  SetNormalPriority(flag);
}

CJobThread* CJobThread::Current() { return dynamic_cast<CJobThread*>(platform::WorkerThread::Current()); }

bool CJobThread::Post(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
  if (platform::WorkerThread::Post(message, wParam, lParam)) return true;
  for (int i = 0; i < slotCount_; ++i) slots_[i].WithdrawRequest();
  return false;
}

int CJobThread::QueueIfBusy(int slot, std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
  if (!FindRunningSlot()) {
    slots_[slot].TakeRequest();
    handlerSlot_ = slot;  // the handler goes on with this slot's job
    return 0;
  }
  deferred_.push_back(Deferred{slot, message, wParam, lParam});
  return 1;
}

void CJobThread::BeginJob(int slot) {
  handlerSlot_ = slot;
  slots_[slot].SetRunning();
}

void CJobThread::EndJob(int slot) {
  if (handlerSlot_ == slot) handlerSlot_ = -1;
  slots_[slot].SetIdle();
  while (!deferred_.empty()) {
    const Deferred d = deferred_.front();
    deferred_.pop_front();
    Post(d.message, d.wParam, d.lParam);
  }
  deferred_.shrink_to_fit();
}

platform::LRESULT CJobThread::OnMessage(const platform::Message&) { return 0; }

platform::LRESULT CJobThread::HandleMessage(const platform::Message& m) {
  // A running job may pump messages: each nested message keeps its own slot.
  const int outer = handlerSlot_;
  handlerSlot_ = -1;
  std::string error;
  bool report = true;
  try {
    const platform::LRESULT result = OnMessage(m);
    handlerSlot_ = outer;
    return result;
  } catch (const std::bad_alloc&) {
    report = false;  // a failed reservation was reported where it arose
  } catch (const std::exception& e) {
    // A file error carries the text that names the file and the cause.
    error = e.what();
  } catch (...) {
    error = "No error message is available.";
  }
  // The job ends as if it had finished: its slot goes idle (waiters wake,
  // the notify window hears of it) and the deferred jobs are posted again.
  if (handlerSlot_ >= 0) EndJob(handlerSlot_);
  handlerSlot_ = outer;
  if (report) platform::MessageBox(error, platform::MB_ICONERROR);
  return 0;
}
