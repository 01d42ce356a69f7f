// Converter of the oldest trace format (text block, packet index, raw bus
// bits) into an older ".usb" trace file. One thread.
#pragma once

#include <string>

namespace legacy {

// Writes target (through a temporary file beside it) from source; false,
// with nothing written, when the source is not of the oldest format or its
// index is damaged; cutShort (when given) then tells whether the source
// ends before its text block, its index or the bits its index gives. File
// errors arrive as platform::FileException.
bool ConvertOldTrace(const std::string& source, const std::string& target, bool* cutShort = nullptr);

}  // namespace legacy
