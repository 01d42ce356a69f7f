#include "documents/TaskProgressBridge.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "appservices/CTaskProgress.h"
#include "trace/ProgressReporter.h"

namespace {

// Passes advance by one item at a time; the reporter hears of them in
// batches, which keeps the per-item cost of a pass to a counter (a cancel is
// seen at the next batch at the latest). A batch also ends once the window's
// pump interval has passed (the clock is read every few calls), so a pass
// whose items are slow answers its Cancel at once. A batch is never larger than a
// thousandth of the task: a pass that counts in coarse units (the 50 steps
// of a file conversion) reaches the window, its bar and its Cancel at each
// of them, not only at its end.
class TaskProgressReporter : public ProgressReporter {
 public:
  static constexpr std::uint32_t kBatch = 512;
  // Calls between two looks at the clock.
  static constexpr std::uint32_t kCallsPerClockLook = 16;

  void Begin(const std::string& caption, bool cancellable, std::uint32_t total, CJobThread* jobThread) override {
    pending_ = 0;
    calls_ = 0;
    cancelled_ = 0;
    lastFlush_ = std::chrono::steady_clock::now();
    batch_ = total == 0 ? kBatch : std::clamp<std::uint32_t>(total / 1000, 1, kBatch);
    progress_.Begin(caption, cancellable, total, jobThread);
  }
  int Advance(std::uint32_t units) override {
    pending_ += units;
    if (pending_ >= batch_) {
      Flush();
    } else if (++calls_ % kCallsPerClockLook == 0 &&
               std::chrono::steady_clock::now() - lastFlush_ >= TaskProgressWindow::kPumpInterval) {
      Flush();
    }
    return cancelled_;
  }
  void End() override {
    Flush();
    progress_.End();
  }
  int IsCancelled() const override { return cancelled_ || progress_.IsCancelled(); }

 private:
  void Flush() {
    if (pending_ == 0) return;
    if (progress_.Advance(pending_)) cancelled_ = 1;
    pending_ = 0;
    lastFlush_ = std::chrono::steady_clock::now();
  }

  CTaskProgress progress_;
  std::uint32_t batch_ = kBatch;
  std::uint32_t pending_ = 0;
  std::uint32_t calls_ = 0;
  std::chrono::steady_clock::time_point lastFlush_{};
  int cancelled_ = 0;
};

std::unique_ptr<ProgressReporter> MakeReporter() { return std::make_unique<TaskProgressReporter>(); }

}  // namespace

void InstallTaskProgressReporter() {
  static std::once_flag once;
  std::call_once(once, [] { SetProgressReporterFactory(&MakeReporter); });
}
