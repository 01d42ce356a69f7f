#include "documents/TaskProgressBridge.h"

#include <memory>
#include <mutex>

#include "app/core/CTaskProgress.h"
#include "trace/ProgressReporter.h"

namespace {

class TaskProgressReporter : public ProgressReporter {
 public:
  void Begin(const std::string& caption, bool cancellable, std::uint32_t total, CJobThread* jobThread) override {
    progress_.Begin(caption, cancellable, total, jobThread);
  }
  int Advance(std::uint32_t units) override { return progress_.Advance(units); }
  void End() override { progress_.End(); }
  int IsCancelled() const override { return progress_.IsCancelled(); }

 private:
  CTaskProgress progress_;
};

std::unique_ptr<ProgressReporter> MakeReporter() { return std::make_unique<TaskProgressReporter>(); }

}  // namespace

void InstallTaskProgressReporter() {
  static std::once_flag once;
  std::call_once(once, [] { SetProgressReporterFactory(&MakeReporter); });
}
