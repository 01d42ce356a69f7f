/*
 * Decides whether a file's extension is served and turns a trace file's header into display text.
 * The default constructor reads the extension list from an ini profile, and UpdateFileExtList
 * reads it again. Load has to come before BuildDescription, which works on the kept path, whereas
 * GetComment takes a path of its own. Both read the header afresh at each call, so no header data
 * is kept between calls.
 */
#include "shellext/AnalyzerDocShell.h"

#include <cstdlib>
#include <filesystem>

#include "documents/CTraceFile.h"
#include "platform/core/Profile.h"
#include "platform/core/Text.h"
#include "shellext/TraceHeaderImage.h"

namespace zedashell {

const char kUnableToReadText[] = "Unable to read file";
const char kNotATraceFileText[] = "File created by earlier version of Varnel analyzer software or not a trace file";

namespace {

bool SameTextNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values other than EOF, so bytes above 127 go through
    // unsigned char first.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The extension of the path's file name with its dot; empty when none.
std::string ExtensionOf(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  // The last dot counts, so "a.b.usb" gives ".usb", and a file named just ".usb" counts as having
  // that extension.
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace

std::string ProfilePath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  // Only an absolute path is taken; an unset, empty or relative value falls back to HOME.
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr ? home : "") + "/.config";
  }
  return base + "/ZEDA/zedashell/zedashell.ini";
}

std::vector<ExtensionEntry> ReadExtensionList(const platform::Profile& profile) {
  std::vector<ExtensionEntry> list;
  for (const std::string& key : profile.GetKeys(kExtensionsSection)) {
    // The limit counts accepted entries, so skipped ones use up no place.
    if (list.size() == kMaxExtensions) break;
    // The section's unnamed value is no entry.
    if (key.empty()) continue;
    std::string word = profile.GetString(kExtensionsSection, key);
    if (key.size() > kMaxEntryText || word.size() > kMaxEntryText) continue;
    list.push_back({key, std::move(word)});
  }
  return list;
}

std::string PartNumberText(std::uint16_t pluginWord) {
  // The shift drops the low four bits and the mask keeps six: 0x0011 gives 1, 0x03F2 gives 63,
  // which has no case.
  switch ((pluginWord >> 4) & 0x3F) {
    case 1: return "KV318RA";
    case 2: return "KV318RB";
    case 4: return "KV307RG";
    case 16: return "KV320RA";
    case 32: return "KV330RA";
    case 33: return "KV331RA";
    case 35: return "KV333RA";
    case 36: return "KV334RA";
    case 38: return "KV336RA";
    default: return "UNKNOWN";
  }
}

AnalyzerDocShell::AnalyzerDocShell() { UpdateFileExtList(); }

AnalyzerDocShell::AnalyzerDocShell(std::vector<ExtensionEntry> extensions) : extensions_(std::move(extensions)) {
  // Keeps the first 32 entries; unlike ReadExtensionList, this does not check text lengths.
  if (extensions_.size() > kMaxExtensions) extensions_.resize(kMaxExtensions);
}

void AnalyzerDocShell::UpdateFileExtList() {
  // Cleared first, so a missing profile leaves an empty list and not the old one.
  extensions_.clear();
  if (!std::filesystem::exists(ProfilePath())) return;
  platform::Profile profile(ProfilePath());
  extensions_ = ReadExtensionList(profile);
}

bool AnalyzerDocShell::Load(const std::string& path) {
  if (path.size() > kMaxPath) return false;
  path_ = path;
  return true;
}

const ExtensionEntry* AnalyzerDocShell::FindExtension(const std::string& path) const {
  const std::string extension = ExtensionOf(path);
  if (extension.empty()) return nullptr;
  for (const ExtensionEntry& entry : extensions_) {
    // An entry with an empty extension ends the list: entries after it are not reached.
    if (entry.extension.empty()) break;
    // The pointer leads into extensions_ and is dangling once the list is reloaded.
    if (SameTextNoCase(entry.extension, extension)) return &entry;
  }
  return nullptr;
}

bool AnalyzerDocShell::BuildDescription(bool longForm, std::string& text) const {
  text.clear();
  TraceFileHeader header;
  switch (ReadHeaderImage(path_, header)) {
    case HeaderRead::kUnreadable:
      text = kUnableToReadText;
      return true;
    case HeaderRead::kForeign:
      text = kNotATraceFileText;
      return true;
    case HeaderRead::kTrace:
      break;
  }
  // Looked up only after the header is read, so an unreadable or foreign file gets its text even
  // when its extension is not served.
  const ExtensionEntry* entry = FindExtension(path_);
  if (entry == nullptr) return false;
  // The shell names a plug-in board from its own table.
  CTraceFile::FormatHeaderInfo(header, text, entry->itemWord, longForm,
                               header.GetI32(TraceHeaderField::kHardwareLength) != 0, PartNumberText);
  return true;
}

AnalyzerDocShell::Column AnalyzerDocShell::GetComment(const std::string& path, std::string& comment) const {
  comment.clear();
  if (FindExtension(path) == nullptr) return Column::kNoData;
  std::error_code ec;
  // With the error code a failed query yields false instead of throwing, so a missing file goes on
  // to the header read and ends as kNoValue.
  if (std::filesystem::is_directory(path, ec)) return Column::kNoData;
  TraceFileHeader header;
  if (ReadHeaderImage(path, header) != HeaderRead::kTrace) return Column::kNoValue;
  const std::string text = header.GetText(TraceHeaderField::kComment, 128);
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return Column::kNoValue;
  comment = text.substr(first);
  return Column::kValue;
}

}  // namespace zedashell
