/*
 * Takes a negative 32-bit offset from the start as unsigned, so -1 seeks to 4294967295.
 */
#include "trace/CTraceFileHandle.h"

std::uint64_t CTraceFileHandle::Seek(std::int64_t offset, SeekPosition from) {
  if (from == begin && offset < 0 && offset >= INT32_MIN) {
    offset = static_cast<std::int64_t>(static_cast<std::uint32_t>(offset));
  }
  return platform::File::Seek(offset, from);
}
