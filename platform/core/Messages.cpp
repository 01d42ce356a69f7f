/*
 * Gives threads message queues, runs worker threads on them and lets a thread wait while it still
 * serves others. Posted messages are taken in order by Get or Peek; sent calls are kept apart, run
 * ahead of posted ones and block their sender until done. A blocked sender waits on its own queue
 * and runs calls sent to it meanwhile, so two threads that send to each other both get on. A
 * worker binds its queue and pump to the thread while Run lasts, and the pumping waits call that
 * pump between short checks.
 */
#include "platform/core/Messages.h"

#include <chrono>
#include <cstdio>
#include <exception>

#include <pthread.h>
#include <sched.h>

namespace platform {

bool MessageTarget::PostWithPayload(std::uint32_t, std::shared_ptr<const void>, LPARAM) { return false; }

// ------------------------------------------------------------ message queue

struct MessageQueue::SentCall {
  std::function<LRESULT()> call;
  LRESULT result = 0;
  // Guarded, like result, by the mutex of the waiter's queue, not of the queue the call was sent
  // to.
  bool done = false;
  MessageQueue* waiter = nullptr;  // the sender's own queue, notified at the end
};

namespace {

thread_local MessageQueue* threadQueue = nullptr;
thread_local std::unique_ptr<MessageQueue> ownThreadQueue;
thread_local WorkerThread* currentWorker = nullptr;
thread_local ThreadPump threadPump;
thread_local ThreadPump threadWorkPump;


}  // namespace

// A worker's queue, set by Run, comes first. Another thread gets one of its own on first use, so
// that it has a place to wait in SendCall even without a message loop.
MessageQueue& CurrentThreadQueue() {
  if (threadQueue) return *threadQueue;
  if (!ownThreadQueue) ownThreadQueue = std::make_unique<MessageQueue>();
  return *ownThreadQueue;
}

MessageQueue::~MessageQueue() { Close(); }

void MessageQueue::Wake() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied so that the hook runs without mutex_ and may itself call into this queue.
    hook = wake_;
  }
  if (hook) hook();
}

bool MessageQueue::Post(const Message& m) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return false;
    queue_.push_back(m);
  }
  cv_.notify_all();
  Wake();
  return true;
}

void MessageQueue::PostQuit(int exitCode) {
  // The quit message queues behind those already posted, which are therefore handled first.
  Post(Message{WM_QUIT, static_cast<WPARAM>(exitCode), 0});
}

// Runs on the receiving thread with no queue locked. After a std::exception the result stays 0 and
// the sender is still released.
void MessageQueue::RunSent(const std::shared_ptr<SentCall>& call) {
  LRESULT result = 0;
  try {
    result = call->call();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Unhandled exception in a sent message: %s\n", e.what());
  }
  MessageQueue* waiter = call->waiter;
  {
    // Setting done under the waiter's lock keeps it from falling between the sender's test of done
    // and its wait, where the notification would be lost.
    std::lock_guard<std::mutex> lock(waiter->mutex_);
    call->result = result;
    call->done = true;
  }
  waiter->cv_.notify_all();
}

// Expects the lock held and gives it up while the call runs, so callers must look at the queue
// afresh after a true result.
bool MessageQueue::RunNextSent(std::unique_lock<std::mutex>& lock) {
  if (sent_.empty()) return false;
  auto call = sent_.front();
  sent_.pop_front();
  lock.unlock();
  RunSent(call);
  lock.lock();
  return true;
}

bool MessageQueue::DispatchSent() {
  std::unique_lock<std::mutex> lock(mutex_);
  bool any = false;
  while (RunNextSent(lock)) any = true;
  return any;
}

bool MessageQueue::Get(Message& m) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (RunNextSent(lock)) continue;
    if (!queue_.empty()) {
      m = queue_.front();
      queue_.pop_front();
      // The quit message is still handed over in m, from which Run reads the exit code.
      return m.message != WM_QUIT;
    }
    cv_.wait(lock);
  }
}

// Sent calls run even when remove is false. Unlike Get, this returns true for a quit message, so
// the caller must test for it.
bool MessageQueue::Peek(Message& m, bool remove) {
  DispatchSent();
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty()) return false;
  m = queue_.front();
  if (remove) queue_.pop_front();
  return true;
}

bool MessageQueue::WaitForMessage(int timeoutMs) {
  // Fixed once, so that sent calls and early wake-ups do not lengthen the wait. A negative timeout
  // waits without end and leaves it unused.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (RunNextSent(lock)) continue;
    if (!queue_.empty()) return true;
    if (timeoutMs < 0) {
      cv_.wait(lock);
    } else if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
      return !queue_.empty();
    }
  }
}

std::size_t MessageQueue::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

LRESULT MessageQueue::SendCall(std::function<LRESULT()> call) {
  MessageQueue& own = CurrentThreadQueue();
  // Waiting for its own queue would block the thread for good, so the call runs in place.
  if (&own == this) return call();
  auto sent = std::make_shared<SentCall>();
  sent->call = std::move(call);
  sent->waiter = &own;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return 0;
    sent_.push_back(sent);
  }
  cv_.notify_all();
  Wake();
  std::unique_lock<std::mutex> lock(own.mutex_);
  while (!sent->done) {
    // If A sends to B while B is sending to A, each runs the other's call here instead of both
    // waiting forever.
    if (!own.RunNextSent(lock)) own.cv_.wait(lock);
  }
  return sent->result;
}

void MessageQueue::Close() {
  std::deque<std::shared_ptr<SentCall>> pending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    queue_.clear();
    // Taken out so that the waiters' mutexes are locked below without holding this one; two queue
    // locks are never nested here. Each pending sender then gets 0 rather than waiting for a call
    // that will not run.
    pending.swap(sent_);
  }
  for (auto& call : pending) {
    MessageQueue* waiter = call->waiter;
    {
      std::lock_guard<std::mutex> lock(waiter->mutex_);
      call->result = 0;
      call->done = true;
    }
    waiter->cv_.notify_all();
  }
}

void MessageQueue::Reopen() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = false;
}

bool MessageQueue::IsClosed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

void MessageQueue::SetWakeHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_ = std::move(hook);
}

// ------------------------------------------------------------- queue target

bool QueueTarget::Post(std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  return queue_.Post(Message{message, wParam, lParam});
}

LRESULT QueueTarget::Send(std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  const Message m{message, wParam, lParam};
  // The message is queued and onSend, when set, answers at once on the calling thread; nothing
  // waits for the message to be taken out.
  queue_.Post(m);
  return onSend ? onSend(m) : 0;
}

// ------------------------------------------------------------ worker thread

WorkerThread::WorkerThread(std::string name) : name_(std::move(name)) {}

WorkerThread::~WorkerThread() {
  if (running_ && !IsCurrentThread()) PostQuit();
  Join();
}

WorkerThread* WorkerThread::Current() { return currentWorker; }

bool WorkerThread::Start() {
  std::lock_guard<std::mutex> lock(threadMutex_);
  if (running_) return false;
  // A thread that has ended stays joinable until joined, and assigning over a joinable std::thread
  // terminates the program.
  if (thread_.joinable()) thread_.join();
  // Queue, event and flag are set before the thread exists; set later, they could undo what a
  // quickly ending Run leaves behind.
  queue_.Reopen();
  finished_.Reset();
  running_ = true;
  thread_ = std::thread(&WorkerThread::Run, this);
  if (!normalPriority_) {
    sched_param param{};
    pthread_setschedparam(thread_.native_handle(), SCHED_BATCH, &param);
  }
  return true;
}

bool WorkerThread::IsStarted() const { return running_; }

void WorkerThread::PostQuit(int exitCode) { queue_.PostQuit(exitCode); }

void WorkerThread::Join() {
  std::thread t;
  {
    std::lock_guard<std::mutex> lock(threadMutex_);
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
    // Moved out so that threadMutex_ is free during the join, which can last as long as the worker
    // does.
    t = std::move(thread_);
  }
  t.join();
}

void WorkerThread::JoinPumping() {
  {
    std::lock_guard<std::mutex> lock(threadMutex_);
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
  }
  // The worker may need this thread to answer a sent call before it can end, so messages are
  // served until finished_ is set; the join after it is then short.
  PumpingWait(finished_);
  Join();
}

std::thread::id WorkerThread::ThreadId() const {
  std::lock_guard<std::mutex> lock(threadMutex_);
  return thread_.get_id();
}

bool WorkerThread::IsCurrentThread() const { return currentWorker == this; }

void WorkerThread::SetNormalPriority(bool normal) {
  std::lock_guard<std::mutex> lock(threadMutex_);
  normalPriority_ = normal;
  if (!thread_.joinable()) return;
  sched_param param{};
  // A hint only: failures leave the priority as it was.
  pthread_setschedparam(thread_.native_handle(), normal ? SCHED_OTHER : SCHED_BATCH, &param);
}

bool WorkerThread::Post(std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  return queue_.Post(Message{message, wParam, lParam});
}

LRESULT WorkerThread::Send(std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  const Message m{message, wParam, lParam};
  // On the worker's own thread the message is handled in place, ahead of those queued.
  if (IsCurrentThread()) return Dispatch(m);
  if (!running_) return 0;
  return queue_.SendCall([this, m] { return Dispatch(m); });
}

LRESULT WorkerThread::Dispatch(const Message& m) {
  try {
    return HandleMessage(m);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: unhandled exception for message 0x%X: %s\n", name_.c_str(), m.message, e.what());
  } catch (...) {
    // Nothing leaves the thread: it goes on with its next message.
    std::fprintf(stderr, "%s: unhandled exception for message 0x%X\n", name_.c_str(), m.message);
  }
  return 0;
}

void WorkerThread::Run() {
  // Linux takes thread names of at most 15 characters and a terminating null; a longer one would
  // be refused.
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  currentWorker = this;
  threadQueue = &queue_;
  // Serves waits made inside a handler, so HandleMessage can be entered again before an earlier
  // call has returned.
  threadPump = [this] {
    Message m;
    while (queue_.Peek(m, true)) {
      if (m.message == WM_QUIT) {
        queue_.Post(m);  // put back for the loop that ends on it
        return false;
      }
      Dispatch(m);
    }
    return true;
  };
  OnThreadStart();
  Message m;
  while (queue_.Get(m)) Dispatch(m);
  // Get ended on the quit message, so PostQuit(3) arrives here as wParam 3.
  exitCode_ = static_cast<int>(m.wParam);
  OnThreadEnd();
  // Nobody takes messages out from here on: waiting senders are released with 0 and later posts
  // refused.
  queue_.Close();
  threadPump = nullptr;
  threadQueue = nullptr;
  currentWorker = nullptr;
  running_ = false;
  finished_.Set();
}

// ------------------------------------------------------------------ pumping

void SetCurrentThreadPump(ThreadPump pump) { threadPump = std::move(pump); }

bool PumpCurrentThread() {
  if (threadPump) return threadPump();
  // Without a pump only sent calls run; posted messages stay queued.
  CurrentThreadQueue().DispatchSent();
  return true;
}

void SetCurrentThreadWorkPump(ThreadPump pump) { threadWorkPump = std::move(pump); }

bool PumpCurrentThreadForWork() {
  if (threadWorkPump) return threadWorkPump();
  return PumpCurrentThread();
}

namespace {
constexpr int kPumpSliceMs = 2;

// Calls ready(ms), which may wait up to ms, in turn with the pump. A timeout of 0 gives one check,
// one pump and a last check; a negative one never expires. Slices are short because ready does not
// wake for messages.
template <class Ready>
bool PumpUntil(int timeoutMs, Ready ready) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    if (ready(0)) return true;
    PumpCurrentThread();
    int slice = kPumpSliceMs;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
      if (left <= 0) return ready(0);
      if (left < slice) slice = static_cast<int>(left);
    }
    if (ready(slice)) return true;
  }
}
}  // namespace

bool PumpingWait(Event& event, int timeoutMs) {
  return PumpUntil(timeoutMs, [&](int ms) { return event.Wait(ms); });
}

bool PumpingWaitUntil(const std::function<bool()>& done, int timeoutMs) {
  return PumpUntil(timeoutMs, [&](int ms) {
    if (done()) return true;
    // Nothing signals a change of done, so it is polled after each slice.
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return false;
  });
}

bool PumpingWaitUntil(Event& wake, const std::function<bool()>& done, int timeoutMs) {
  return PumpUntil(timeoutMs, [&](int ms) {
    if (done()) return true;
    // The event only cuts the slice short; done alone decides whether the wait is over.
    if (ms > 0) wake.Wait(ms);
    return done();
  });
}

namespace {
std::atomic<std::thread::id> uiThread{};
}

void MarkUiThread() { uiThread = std::this_thread::get_id(); }

bool IsUiThread() {
  std::thread::id none{};
  const std::thread::id self = std::this_thread::get_id();
  // Succeeds only while no thread is marked, so the first thread to ask becomes the UI thread.
  // MarkUiThread must therefore run before another thread asks.
  uiThread.compare_exchange_strong(none, self);
  return uiThread.load() == self;
}

}  // namespace platform
