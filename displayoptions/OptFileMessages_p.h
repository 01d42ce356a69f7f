// The texts shown when an ".opt" file cannot be read or written: the
// framework's standard texts of file and archive errors (naming the file),
// and the refusal of options that belong to another bus.
#pragma once

#include <string>

#include "platform/core/Archive.h"
#include "platform/core/File.h"

namespace optmessages {

std::string ArchiveErrorText(platform::ArchiveException::Cause cause, const std::string& path);
std::string FileErrorText(platform::FileException::Cause cause, const std::string& path);
std::string ForeignBusText(const std::string& path, const std::string& storedTag);

}  // namespace optmessages
