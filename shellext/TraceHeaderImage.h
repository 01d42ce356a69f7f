// The first 1024 bytes of a trace file as the shell extension reads them:
// one read into a zeroed buffer, accepted only when complete and when the
// text before its first zero byte holds "Trace File". Any thread.
#pragma once

#include <string>

#include "documents/TraceFileHeader.h"

namespace platform {
class File;
class FileException;
}

namespace zedashell {

enum class HeaderRead { kUnreadable, kForeign, kTrace };

// Opens the file for reading, letting others read, write and delete it;
// on failure *error (when given) says why.
bool OpenTraceFile(const std::string& path, platform::File& file, platform::FileException* error = nullptr);
// Reads the header image from the start of an open file.
HeaderRead ReadHeaderImage(platform::File& file, TraceFileHeader& header);
// Opens the file and reads its header image.
HeaderRead ReadHeaderImage(const std::string& path, TraceFileHeader& header);

}  // namespace zedashell
