// Progress reporting for long work (reading, converting, decoding,
// exporting, downloading) from any thread. TaskProgressWindow is the
// progress window's bookkeeping (bar range, steps, units of work, the
// cancel request) over a window that the user interface supplies;
// CTaskProgress reports either into such a window or, on a document's job
// thread that works in the background, into the running job slot. No Qt
// here: the program installs the factory of its windows (CTaskProgressDlg);
// without one the window is an invisible counter. Each object is used by
// one thread, the one that begins the task.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CJobSlot;
class CJobThread;

// The progress window as the reporting thread drives it: either by raw bar
// steps (Start, Pump) or by units of work that it turns into about one
// thousand bar steps (Begin, Advance, End). Subclasses draw the window.
class TaskProgressWindow {
 public:  // the reporting thread
  TaskProgressWindow();
  virtual ~TaskProgressWindow();
  TaskProgressWindow(const TaskProgressWindow&) = delete;
  TaskProgressWindow& operator=(const TaskProgressWindow&) = delete;

  // Creates the window when it does not exist yet, shows it, sets the bar
  // to 0..maximum with the given step and position 0; running from now on.
  void Start(const std::string& caption, bool cancellable, std::int32_t maximum, std::int32_t step);
  // Caption and Cancel button; the window shows only while the program's
  // main window is visible.
  void Show(const std::string& caption, bool cancellable);
  // While running: one bar step (starting over past the maximum), then the
  // window's pending messages.
  void Pump();
  // A task of `total` units (0 or negative: nothing shown, no task).
  void Begin(const std::string& caption, bool cancellable, std::int32_t total);
  // Adds units and steps the bar for each full step; the window's pending
  // messages are also handled when kPumpInterval has passed since they last
  // were, so a thousandth of a task that takes seconds still answers its
  // Cancel at once. Nonzero when the user asked to cancel (before or during
  // this call).
  int Advance(std::int32_t units);
  // The longest time Advance leaves the window's messages waiting.
  static constexpr std::chrono::milliseconds kPumpInterval{50};
  // While running: hides the window; the task ends. The window stays for a
  // later Start or Begin.
  void End();
  // Puts the bar at a step (a task that switched to a window halfway shows
  // the work already done).
  void SetBarPosition(std::int32_t position);

  // Set by the Cancel button or Esc; never cleared.
  bool CancelRequested() const { return cancelRequested_->load(); }
  // Any thread: asks every task whose window runs now (Start to End), on
  // any thread, to stop as its Cancel button does; one that cannot be
  // cancelled goes on. Answers how many were asked. A window that must
  // close while work runs under it (its trace closes) stops that work so.
  static int CancelRunningTasks();
  bool IsRunning() const { return running_; }
  bool IsCancellable() const { return cancellable_; }
  std::int32_t UnitsPerStep() const { return unitsPerStep_; }
  std::int32_t TaskTotal() const { return taskTotal_; }
  std::int32_t AccumulatedUnits() const { return accumulated_; }
  // The bar as last set.
  std::int32_t BarMaximum() const { return barMaximum_; }
  std::int32_t BarStep() const { return barStep_; }
  std::int32_t BarPosition() const { return barPosition_; }

 protected:  // the window, on the reporting thread
  virtual bool HasWindow() const = 0;
  virtual void CreateWindow() = 0;
  // Title, Cancel button enabled or not; centred over the main window and
  // shown when that is visible.
  virtual void ShowWindow(const std::string& caption, bool cancellable) = 0;
  virtual void SetWindowBar(std::int32_t maximum, std::int32_t step, std::int32_t position) = 0;
  virtual void SetWindowBarPosition(std::int32_t position) = 0;
  // Handles the window's pending messages.
  virtual void PumpWindow() = 0;
  virtual void HideWindow() = 0;
  // What the window's Cancel button and Esc set (shared with the window,
  // which may outlive this object on another thread).
  const std::shared_ptr<std::atomic<bool>>& CancelFlag() const { return cancelRequested_; }

 private:  // state
  std::shared_ptr<std::atomic<bool>> cancelRequested_;
  bool cancellable_ = false;
  bool running_ = false;
  std::int32_t unitsPerStep_ = 0;
  std::int32_t taskTotal_ = 0;
  std::int32_t accumulated_ = 0;
  std::int32_t barMaximum_ = 0;
  std::int32_t barStep_ = 0;
  std::int32_t barPosition_ = 0;
  std::chrono::steady_clock::time_point lastPump_{};
};

// Makes the progress windows of the calling thread. The user interface
// installs one; without it windows are invisible counters.
using TaskProgressWindowFactory = std::function<std::unique_ptr<TaskProgressWindow>()>;
// Installs the factory (empty: none); returns the previous one.
TaskProgressWindowFactory SetTaskProgressWindowFactory(TaskProgressWindowFactory factory);
std::unique_ptr<TaskProgressWindow> CreateTaskProgressWindow();

// The progress reporter for work that runs on the user-interface thread or
// on a document's job thread.
class CTaskProgress {
 public:
  enum Mode { modeNone = 0, modeWindow = 1, modeJobSlot = 2 };

  CTaskProgress();
  virtual ~CTaskProgress();
  CTaskProgress(const CTaskProgress&) = delete;
  CTaskProgress& operator=(const CTaskProgress&) = delete;

 public:  // the reporting thread
  // Starts a task of `total` units. On the job thread itself, while nobody
  // waits in the foreground for its running job, the caption and whole
  // percentages go into the running job slot; everywhere else a progress
  // window of the calling thread shows them.
  void Begin(const std::string& caption, bool cancellable, std::uint32_t total, CJobThread* jobThread);
  // Adds units; nonzero tells the caller to stop (cancelled, or the job's
  // slot no longer runs). A background task whose job the user-interface
  // thread starts waiting for opens its window here.
  int Advance(std::uint32_t units);
  void End();
  // Whether the user cancelled (window) or the job was cancelled (slot).
  int IsCancelled() const;

  int GetMode() const { return mode_; }
  std::uint32_t UnitsDone() const { return unitsDone_; }
  // The window of window mode (null before it was needed).
  TaskProgressWindow* Window() const { return window_.get(); }

 private:
  CJobSlot* RunningSlot() const;
  void BeginWindow();

 private:  // state
  int mode_ = modeNone;
  CJobThread* jobThread_ = nullptr;  // not owned
  std::unique_ptr<TaskProgressWindow> window_;
  std::string caption_;
  std::uint32_t total_ = 0;
  std::uint32_t unitsDone_ = 0;
  bool cancellable_ = false;
};
