// The trace-file shell extension's object: the trace file it was asked
// about, the list of file extensions it serves (each with the word for one
// recorded item, as in "Number of Packets:") and the texts it builds from a
// trace file's header: the short description of the info tip, the long one
// of the "Trace information" page and the comment of the Comments column.
// Every request opens and closes the file itself and only reads it. One
// thread per object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class Profile;
}

namespace zedashell {

struct ExtensionEntry {
  std::string extension;  // with its dot: ".usb"
  std::string itemWord;   // "Packet"
};

// The list holds at most 32 entries of at most 127 characters a text;
// further values and longer texts are skipped.
constexpr std::size_t kMaxExtensions = 32;
constexpr std::size_t kMaxEntryText = 127;
// The longest file path the object keeps (the rest is refused).
constexpr std::size_t kMaxPath = 259;

// String table texts.
extern const char kUnableToReadText[];   // 102
extern const char kNotATraceFileText[];  // 103

// The profile of the extension ("zedashell"), whose section "Extensions"
// lists the served extensions (".usb"="Packet"); the analyzer program
// writes it when it registers its file types.
std::string ProfilePath();
constexpr char kExtensionsSection[] = "Extensions";
std::vector<ExtensionEntry> ReadExtensionList(const platform::Profile& profile);

// The part number of a plug-in board by its plug-in word (bits 4-9 the id);
// "UNKNOWN" for an id the table does not hold.
std::string PartNumberText(std::uint16_t pluginWord);

class AnalyzerDocShell {
 public:
  // The extension list from the extension's profile.
  AnalyzerDocShell();
  explicit AnalyzerDocShell(std::vector<ExtensionEntry> extensions);

  // Reloads the list from the profile.
  void UpdateFileExtList();
  const std::vector<ExtensionEntry>& Extensions() const { return extensions_; }

  // Keeps the file the shell asks about; false (the path unchanged) for a
  // path longer than kMaxPath bytes.
  bool Load(const std::string& path);
  const std::string& Path() const { return path_; }

  // The description of the kept file: text 102 when it cannot be opened,
  // 103 when it is no trace file, else the header's description with the
  // extension's item word. False (no text) when the file's extension is
  // not in the list.
  bool BuildDescription(bool longForm, std::string& text) const;

  // The Comments column of a file: no data for an extension outside the
  // list; no value for an unreadable or foreign file or a blank comment.
  enum class Column { kNoData, kNoValue, kValue };
  Column GetComment(const std::string& path, std::string& comment) const;

  // The entry of the path's extension, ignoring case; null when none.
  const ExtensionEntry* FindExtension(const std::string& path) const;

 private:
  std::vector<ExtensionEntry> extensions_;
  std::string path_;
};

}  // namespace zedashell
