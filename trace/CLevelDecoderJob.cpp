#include "trace/CLevelDecoderJob.h"

#include "platform/core/Version.h"
#include "trace/LargeBlock.h"

CLevelDecoderJob::CLevelDecoderJob(CTraceDocumentAccess* document, CTraPool* store, LargeBlock* recordMemory)
    : document_(document), store_(store), recordMemory_(recordMemory) {}

CLevelDecoderJob::~CLevelDecoderJob() = default;

std::uint32_t CLevelDecoderJob::GetBuildWord() const {
  return platform::kProgramBuild;
}

std::uint8_t* CLevelDecoderJob::AppendRecord(std::int64_t n) {
  // Records are appended one after another: memory is committed 64 KB ahead
  // and brought in at once instead of a fault per page.
  constexpr std::size_t kRecordCommitStep = 64 * 1024;
  if (n > 0) LargeBlockCommitAhead(recordMemory_, static_cast<std::size_t>(n), kRecordCommitStep);
  return static_cast<std::uint8_t*>(LargeBlockAppend(recordMemory_, n));
}
