#include "trace/ProgressReporter.h"

#include <atomic>

#include "trace/CJobThread.h"

namespace {

std::atomic<ProgressReporterFactory> g_factory{nullptr};

}  // namespace

ProgressReporterFactory SetProgressReporterFactory(ProgressReporterFactory factory) {
  return g_factory.exchange(factory);
}

std::unique_ptr<ProgressReporter> CreateProgressReporter() {
  if (ProgressReporterFactory factory = g_factory.load()) {
    if (auto reporter = factory()) return reporter;
  }
  return std::make_unique<JobSlotProgressReporter>();
}

void JobSlotProgressReporter::Begin(const std::string& caption, bool cancellable, std::uint32_t total,
                                    CJobThread* jobThread) {
  // Only the job thread itself reports into its running slot.
  slot_ = (jobThread && CJobThread::Current() == jobThread) ? jobThread->FindRunningSlot() : nullptr;
  running_ = true;
  cancellable_ = cancellable;
  total_ = total;
  done_ = 0;
  lastPercent_ = 0;
  nextUpdate_ = total_ > 0 ? (total_ + 99) / 100 : 0xFFFFFFFFu;
  if (slot_ && !caption.empty()) slot_->SetStatus({caption, 0});
}

int JobSlotProgressReporter::Advance(std::uint32_t units) {
  done_ += units;
  if (running_ && done_ >= nextUpdate_) {
    const std::uint64_t capped = done_ < total_ ? done_ : total_;
    const auto percent = static_cast<std::int32_t>(capped * 100 / total_);
    nextUpdate_ = percent >= 100 ? 0xFFFFFFFFu
                                 : static_cast<std::uint32_t>((std::uint64_t{total_} * (percent + 1) + 99) / 100);
    if (percent != lastPercent_) {
      lastPercent_ = percent;
      if (slot_) slot_->SetValue(percent);
    }
  }
  return IsCancelled();
}

void JobSlotProgressReporter::End() {
  running_ = false;
}

int JobSlotProgressReporter::IsCancelled() const {
  // A pass on a job stops when the job's slot is cancelled (the document
  // closes or its levels are reset), cancellable by the user or not.
  return slot_ && slot_->IsCancelled() ? 1 : 0;
}
