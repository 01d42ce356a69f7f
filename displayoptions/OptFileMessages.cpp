/*
 * Turns the cause of an archive or file exception, or the tag of options stored for a different
 * bus, into a sentence for the user. Both error functions switch over the cause and end in a
 * general text, so they return a message for every value. Texts that name the file pass through
 * one shared helper. Nothing here keeps state or shows a window; the caller receives a plain
 * string.
 */
#include "displayoptions/OptFileMessages_p.h"

#include "platform/core/Text.h"

namespace optmessages {

namespace {
// The format must hold exactly one %s, since the path is the only argument. An empty path is
// replaced by a phrase, so badIndex then gives "an unnamed file has a bad format."
std::string Named(const char* format, const std::string& path) {
  return platform::StrFormat(format, path.empty() ? "an unnamed file" : path.c_str());
}
}  // namespace

std::string ArchiveErrorText(platform::ArchiveException::Cause cause, const std::string& path) {
  using C = platform::ArchiveException;
  switch (cause) {
    case C::readOnly: return Named("An attempt was made to write to the reading %s.", path);
    case C::endOfFile: return Named("An attempt was made to access %s past its end.", path);
    case C::writeOnly: return Named("An attempt was made to read from the writing %s.", path);
    case C::badIndex: return Named("%s has a bad format.", path);
    case C::badClass: return Named("%s contained an unexpected object.", path);
    case C::badSchema: return Named("%s contains an incorrect schema.", path);
    // Also takes any cause later added to the enumeration without a case of its own.
    default: return Named("An unknown error occurred while accessing %s.", path);
  }
}

std::string FileErrorText(platform::FileException::Cause cause, const std::string& path) {
  using C = platform::FileException;
  switch (cause) {
    case C::fileNotFound: return Named("%s was not found.", path);
    case C::badPath: return Named("%s contains an invalid path.", path);
    // Like invalidFile and directoryFull, this text is the same whatever path is passed.
    case C::tooManyOpenFiles: return "The number of open files exceeds the limit.";
    case C::accessDenied: return Named("Access to %s was denied.", path);
    case C::invalidFile: return "An unsupported operation was attempted.";
    case C::directoryFull: return "There are no more directory entries.";
    case C::badSeek: return Named("Error setting file pointer in %s.", path);
    case C::hardIO: return Named("A hardware I/O error was reported while accessing %s.", path);
    case C::sharingViolation: return Named("%s could not be accessed because of a sharing violation.", path);
    case C::lockViolation: return Named("A locking violation occurred while accessing %s.", path);
    case C::diskFull: return Named("Disk full while accessing %s.", path);
    case C::endOfFile: return Named("An attempt was made to access %s past its end.", path);
    default: return Named("An unexpected error occurred while accessing %s.", path);
  }
}

std::string ForeignBusText(const std::string& path, const std::string& storedTag) {
  return platform::StrFormat(
      "Cannot load the display options.\n\n%s holds the display options of another bus (\"%s\"), not of USB 2.0.",
      path.c_str(), storedTag.c_str());
}

}  // namespace optmessages
