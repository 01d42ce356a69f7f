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
  return static_cast<std::uint8_t*>(LargeBlockAppend(recordMemory_, n));
}
