// The file class of trace files: the platform file with one difference in
// seeking from the start, where an offset that a 32-bit caller computed as a
// negative number is taken as unsigned (positions from 2 GB to 4 GB stay
// reachable). Used by one thread at a time, like platform::File.
#pragma once

#include <cstdint>

#include "platform/core/File.h"

class CTraceFileHandle : public platform::File {
 public:
  using platform::File::File;

  // The new position; raises platform::FileException on failure.
  std::uint64_t Seek(std::int64_t offset, SeekPosition from);
};
