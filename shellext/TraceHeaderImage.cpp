/*
 * Opens a trace file and judges by its first bytes whether it is one.
 */
#include "shellext/TraceHeaderImage.h"

#include <cstring>

#include "platform/core/File.h"

namespace zedashell {

bool OpenTraceFile(const std::string& path, platform::File& file, platform::FileException* error) {
  return file.Open(path, platform::File::modeRead | platform::File::shareDenyNone, error);
}

HeaderRead ReadHeaderImage(platform::File& file, TraceFileHeader& header) {
  // Zeroed first, so a short read leaves zeros and no remains of an earlier header.
  std::memset(header.Data(), 0, TraceFileHeader::kSize);
  std::uint32_t read = 0;
  try {
    read = file.Read(header.Data(), TraceFileHeader::kSize);
  } catch (const platform::FileException&) {
    // kUnreadable is kept for a failed open; a failed read counts as foreign.
    return HeaderRead::kForeign;
  }
  if (read != TraceFileHeader::kSize) return HeaderRead::kForeign;
  // The magic is the text before the first zero byte, bounded by the image.
  const char* bytes = reinterpret_cast<const char*>(header.Data());
  // The bound matters for a file without a zero byte: the scan stops at the image's end.
  const std::string magic(bytes, strnlen(bytes, TraceFileHeader::kSize));
  return magic.find("Trace File") != std::string::npos ? HeaderRead::kTrace : HeaderRead::kForeign;
}

HeaderRead ReadHeaderImage(const std::string& path, TraceFileHeader& header) {
  platform::File file;
  if (!OpenTraceFile(path, file)) return HeaderRead::kUnreadable;
  return ReadHeaderImage(file, header);
}

}  // namespace zedashell
