#include "appservices/CTaskProgress.h"

#include <limits>
#include <mutex>
#include <vector>

#include "platform/core/Messages.h"
#include "trace/CJobThread.h"

namespace {

// Bar steps of a task of work units: about one thousand.
constexpr std::int32_t kStepsPerTask = 1000;

// The window of a program without a user interface (tests of model code, a
// tool): it keeps the bar's numbers and shows nothing.
class CountingProgressWindow : public TaskProgressWindow {
 protected:
  bool HasWindow() const override { return created_; }
  void CreateWindow() override { created_ = true; }
  void ShowWindow(const std::string&, bool) override {}
  void SetWindowBar(std::int32_t, std::int32_t, std::int32_t) override {}
  void SetWindowBarPosition(std::int32_t) override {}
  void PumpWindow() override {}
  void HideWindow() override {}

 private:
  bool created_ = false;
};

std::mutex g_factoryMutex;
TaskProgressWindowFactory g_factory;

// The tasks whose windows run now, on any thread, with their cancel flags.
struct RunningTask {
  const TaskProgressWindow* window;
  std::shared_ptr<std::atomic<bool>> cancel;
  bool cancellable;
};
std::mutex g_runningMutex;
std::vector<RunningTask>& RunningTasks() {
  static auto* tasks = new std::vector<RunningTask>;  // usable during static destruction
  return *tasks;
}

void ForgetRunningTask(const TaskProgressWindow* window) {
  std::lock_guard<std::mutex> lock(g_runningMutex);
  std::erase_if(RunningTasks(), [window](const RunningTask& task) { return task.window == window; });
}

}  // namespace

// ----------------------------------------------------------- the window

TaskProgressWindow::TaskProgressWindow() : cancelRequested_(std::make_shared<std::atomic<bool>>(false)) {}

TaskProgressWindow::~TaskProgressWindow() { ForgetRunningTask(this); }

int TaskProgressWindow::CancelRunningTasks() {
  std::lock_guard<std::mutex> lock(g_runningMutex);
  int cancelled = 0;
  for (const RunningTask& task : RunningTasks()) {
    if (!task.cancellable) continue;
    task.cancel->store(true);
    ++cancelled;
  }
  return cancelled;
}

void TaskProgressWindow::Start(const std::string& caption, bool cancellable, std::int32_t maximum,
                               std::int32_t step) {
  if (!HasWindow()) CreateWindow();
  Show(caption, cancellable);
  barMaximum_ = maximum;
  barStep_ = step;
  barPosition_ = 0;
  SetWindowBar(barMaximum_, barStep_, barPosition_);
  running_ = true;
  lastPump_ = std::chrono::steady_clock::now();
  ForgetRunningTask(this);
  std::lock_guard<std::mutex> lock(g_runningMutex);
  RunningTasks().push_back({this, cancelRequested_, cancellable});
}

void TaskProgressWindow::Show(const std::string& caption, bool cancellable) {
  cancellable_ = cancellable;
  ShowWindow(caption, cancellable);
}

void TaskProgressWindow::Pump() {
  if (!running_) return;
  // The bar starts over from the beginning once it passes its maximum.
  std::int64_t next = static_cast<std::int64_t>(barPosition_) + barStep_;
  if (next > barMaximum_ || next < 0) next = 0;
  barPosition_ = static_cast<std::int32_t>(next);
  SetWindowBarPosition(barPosition_);
  PumpWindow();
  lastPump_ = std::chrono::steady_clock::now();
}

void TaskProgressWindow::Begin(const std::string& caption, bool cancellable, std::int32_t total) {
  accumulated_ = 0;
  if (total < 0) total = 0;  // outside the callers' use: no task, no window
  unitsPerStep_ = total / kStepsPerTask;
  if (unitsPerStep_ == 0) unitsPerStep_ = 1;
  taskTotal_ = total;
  if (total != 0) Start(caption, cancellable, total / unitsPerStep_, 1);
}

int TaskProgressWindow::Advance(std::int32_t units) {
  if (CancelRequested()) return 1;
  if (taskTotal_ == 0) return 0;
  accumulated_ += units;
  while (accumulated_ >= unitsPerStep_) {
    Pump();
    accumulated_ -= unitsPerStep_;
  }
  // A step of the bar can take seconds (a thousandth of a task whose units
  // are slow): the window answers its Cancel and repaints meanwhile.
  if (running_) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPump_ >= kPumpInterval) {
      PumpWindow();
      lastPump_ = now;
    }
  }
  return CancelRequested() ? 1 : 0;
}

void TaskProgressWindow::End() {
  if (!running_) return;
  ForgetRunningTask(this);
  if (HasWindow()) HideWindow();
  running_ = false;
  taskTotal_ = 0;
}

void TaskProgressWindow::SetBarPosition(std::int32_t position) {
  barPosition_ = position;
  if (HasWindow()) SetWindowBarPosition(position);
}

TaskProgressWindowFactory SetTaskProgressWindowFactory(TaskProgressWindowFactory factory) {
  std::lock_guard<std::mutex> lock(g_factoryMutex);
  TaskProgressWindowFactory previous = std::move(g_factory);
  g_factory = std::move(factory);
  return previous;
}

std::unique_ptr<TaskProgressWindow> CreateTaskProgressWindow() {
  TaskProgressWindowFactory factory;
  {
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    factory = g_factory;
  }
  std::unique_ptr<TaskProgressWindow> window;
  if (factory) window = factory();
  if (!window) window = std::make_unique<CountingProgressWindow>();
  return window;
}

// --------------------------------------------------------- the reporter

CTaskProgress::CTaskProgress() = default;

CTaskProgress::~CTaskProgress() = default;

CJobSlot* CTaskProgress::RunningSlot() const {
  return jobThread_ != nullptr ? jobThread_->FindRunningSlot() : nullptr;
}

void CTaskProgress::BeginWindow() {
  mode_ = modeWindow;
  if (!window_) window_ = CreateTaskProgressWindow();
  // Totals beyond the window's signed range are shown as the largest one.
  const std::int32_t total = total_ > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
                                 ? std::numeric_limits<std::int32_t>::max()
                                 : static_cast<std::int32_t>(total_);
  window_->Begin(caption_, cancellable_, total);
}

void CTaskProgress::Begin(const std::string& caption, bool cancellable, std::uint32_t total, CJobThread* jobThread) {
  caption_ = caption;
  cancellable_ = cancellable;
  total_ = total;
  jobThread_ = jobThread;
  unitsDone_ = 0;
  CJobSlot* slot = RunningSlot();
  if (!platform::IsUiThread() && slot != nullptr && jobThread_->IsCurrentThread() && !slot->GetPriorityFlag()) {
    mode_ = modeJobSlot;
    slot->SetStatusText(caption_);
    return;
  }
  BeginWindow();
}

int CTaskProgress::Advance(std::uint32_t units) {
  unitsDone_ += units;
  switch (mode_) {
    case modeWindow:
      return window_->Advance(static_cast<std::int32_t>(units));
    case modeJobSlot: {
      CJobSlot* slot = RunningSlot();
      if (slot == nullptr) return 1;
      if (total_ == 0) return slot->IsCancelled() ? 1 : 0;
      // 64-bit arithmetic: large totals do not overflow the percentage.
      const std::uint64_t newPercent = static_cast<std::uint64_t>(unitsDone_) * 100 / total_;
      const std::uint64_t oldPercent = static_cast<std::uint64_t>(unitsDone_ - units) * 100 / total_;
      if (newPercent != oldPercent) slot->SetValue(static_cast<std::int32_t>(newPercent));
      if (slot->GetPriorityFlag()) {
        // The user-interface thread now waits for this job: show a window
        // with the work already done.
        BeginWindow();
        if (window_->UnitsPerStep() > 0 && window_->TaskTotal() != 0) {
          window_->SetBarPosition(static_cast<std::int32_t>(unitsDone_ / window_->UnitsPerStep()));
        }
      }
      return slot->IsCancelled() ? 1 : 0;
    }
    default:
      return 0;
  }
}

void CTaskProgress::End() {
  if (mode_ == modeWindow) window_->End();
}

int CTaskProgress::IsCancelled() const {
  switch (mode_) {
    case modeWindow:
      return window_->CancelRequested() ? 1 : 0;
    case modeJobSlot: {
      CJobSlot* slot = RunningSlot();
      return slot != nullptr && slot->IsCancelled() ? 1 : 0;
    }
    default:
      return 0;
  }
}
