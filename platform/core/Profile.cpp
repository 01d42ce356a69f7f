/*
 * Keeps text values by section and key in memory as ordered lists and on disk as INI-style text.
 * The first access parses the file into sections_; lookups then search that copy, and a change
 * alters it, sets dirty_ and rewrites the whole file. Reads and writes of values take mutex_ and
 * pass to the helpers ending in Locked, which expect it to be held. Integers and binary data are
 * turned into text on the way in and parsed on the way out. The quoting helpers and the parser in
 * LoadLocked must agree, since one writes what the other reads.
 */
#include "platform/core/Profile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "platform/core/Text.h"

namespace platform {

namespace {

// Tells whether the text would come back changed if written bare. An empty value needs no quotes,
// because nothing after the '=' reads as empty.
bool NeedsQuotes(const std::string& s, bool isKey) {
  if (s.empty()) return isKey;
  // LoadLocked trims the line and skips blanks after the '=', so outer blanks would be lost; a
  // leading quote would be taken as the start of quoted text.
  if (s.front() == ' ' || s.front() == '\t' || s.back() == ' ' || s.back() == '\t' || s.front() == '"')
    return true;
  // At the start of a line these characters would make the key read as a section header or a
  // comment.
  if (isKey && (s.front() == '[' || s.front() == ';' || s.front() == '#')) return true;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return true;
    // The loader splits an unquoted line at its first '=', so a key holding one would be cut
    // short. A value may hold it bare: a=b=c reads as key a, value b=c.
    if (isKey && c == '=') return true;
  }
  return false;
}

// Escapes what would end the quoted text or break the line, so that an entry stays on one line.
// Unquote reverses it.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Always two hex digits, as Unquote takes exactly two: byte 0x1F is written as \x1F.
        if (b < 0x20 || b == 0x7F) out += StrFormat("\\x%02X", b);
        else out += c;
    }
  }
  return out + "\"";
}

std::string Encode(const std::string& s, bool isKey) { return NeedsQuotes(s, isKey) ? Quote(s) : s; }

// Reads a quoted text starting at line[pos] == '"'; pos ends behind the
// closing quote.
std::string Unquote(const std::string& line, std::size_t& pos) {
  std::string out;
  ++pos;
  while (pos < line.size() && line[pos] != '"') {
    char c = line[pos++];
    // An ordinary character, or a backslash that ends the line with nothing left to escape, is
    // taken as it stands.
    if (c != '\\' || pos >= line.size()) {
      out += c;
      continue;
    }
    char e = line[pos++];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x':
        if (pos + 2 <= line.size()) {
          out += static_cast<char>(std::strtol(line.substr(pos, 2).c_str(), nullptr, 16));
          pos += 2;
        }
        break;
      default: out += e; break;
    }
  }
  // Steps over the closing quote. Without one, pos stays at the line's end and the text read so
  // far is the result.
  if (pos < line.size()) ++pos;
  return out;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : bytes) {
    // High half first: 0xAF gives "AF", the order GetBinary reads.
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Never destroyed: code that runs during static destruction may still read
// settings, and every change is already on disk.
Profile& Profile::User() {
  static Profile* profile = new Profile(ConfigFolder() + ProgramName() + ".ini");
  return *profile;
}

Profile& Profile::Machine() {
  static Profile* profile = new Profile(ConfigFolder() + "machine.ini");
  return *profile;
}

Profile::Profile(std::string filePath) : path_(std::move(filePath)) {}

// Changes are normally on disk by now; this gives one more try to those whose write failed.
Profile::~Profile() {
  std::lock_guard<std::mutex> lock(mutex_);
  FlushLocked();
}

std::string Profile::FilePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

void Profile::SetFilePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Must come before path_ changes, or unsaved changes of the old profile would go into the new
  // file.
  FlushLocked();
  path_ = path;
  sections_.clear();
  loaded_ = false;
  dirty_ = false;
}

// Parses the file into sections_ once; the fields it fills are mutable so that const lookups can
// trigger it. The caller holds mutex_.
void Profile::LoadLocked() const {
  if (loaded_) return;
  // Set before the file is opened, so a file that can't be opened counts as an empty profile and
  // isn't tried again on every lookup.
  loaded_ = true;
  sections_.clear();
  TextFileReader reader;
  if (!reader.Open(path_)) return;
  std::string raw;
  // Points into sections_, whose elements may move when it grows; it is therefore set anew after
  // each push_back.
  Section* current = nullptr;
  while (reader.ReadLine(raw)) {
    const std::string line = TrimSpaces(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      std::string name;
      if (line.size() > 1 && line[1] == '"') {
        std::size_t pos = 1;
        name = Unquote(line, pos);
      } else {
        const auto close = line.rfind(']');
        if (close == std::string::npos || close == 0) continue;
        name = line.substr(1, close - 1);
      }
      // A section that appears twice, in whatever case, is merged into its first occurrence, so
      // names in sections_ stay unique. The other methods count on that.
      current = nullptr;
      for (auto& s : sections_)
        if (EqualsNoCase(s.first, name)) current = &s;
      if (!current) {
        sections_.push_back({name, {}});
        current = &sections_.back();
      }
      continue;
    }
    // Entries ahead of the first section header belong nowhere and are dropped.
    if (!current) continue;
    std::string key;
    std::size_t pos = 0;
    if (line[0] == '"') {
      key = Unquote(line, pos);
      while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
      if (pos >= line.size() || line[pos] != '=') continue;
    } else {
      pos = line.find('=');
      if (pos == std::string::npos) continue;
      key = TrimSpaces(line.substr(0, pos));
    }
    ++pos;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    // Backslashes are escapes only inside quotes: a bare C:\new keeps its backslash and n.
    // Anything behind a closing quote is ignored.
    std::string value = pos < line.size() && line[pos] == '"' ? Unquote(line, pos) : line.substr(pos);
    // For a repeated key the last value wins, but the entry keeps its first place and spelling.
    bool replaced = false;
    for (auto& kv : current->second) {
      if (EqualsNoCase(kv.first, key)) {
        kv.second = value;
        replaced = true;
      }
    }
    if (!replaced) current->second.emplace_back(key, value);
  }
}

void Profile::KeepChangesInMemory() {
  std::lock_guard<std::mutex> lock(mutex_);
  inMemoryOnly_ = true;
}

bool Profile::FlushLocked() {
  if (!dirty_ || inMemoryOnly_) return true;
  std::string text;
  for (const auto& s : sections_) {
    if (!text.empty()) text += '\n';
    // A name with ']' is quoted as well, since that character closes a header. An empty name is
    // written as [""].
    const bool quote = NeedsQuotes(s.first, false) || s.first.find(']') != std::string::npos || s.first.empty();
    text += "[" + (quote ? Quote(s.first) : s.first) + "]\n";
    for (const auto& kv : s.second) text += Encode(kv.first, true) + "=" + Encode(kv.second, false) + "\n";
  }
  try {
    MakeFolders(FolderOf(path_));
    ReplaceFileAtomically(path_, text.data(), text.size());
  } catch (const FileException&) {
    // dirty_ stays set, so the next change, Flush or the destructor writes the whole text again.
    return false;
  }
  dirty_ = false;
  return true;
}

bool Profile::Flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  return FlushLocked();
}

void Profile::Reload() {
  std::lock_guard<std::mutex> lock(mutex_);
  loaded_ = false;
  // Changes not yet written are discarded here, not saved.
  dirty_ = false;
  LoadLocked();
}

// Returns a pointer into sections_, or null when the section or key is absent. It holds only while
// mutex_ is held and nothing is changed, so callers copy or parse the value before they unlock.
const std::string* Profile::FindLocked(const std::string& section, const std::string& key) const {
  LoadLocked();
  for (const auto& s : sections_) {
    if (!EqualsNoCase(s.first, section)) continue;
    for (const auto& kv : s.second)
      if (EqualsNoCase(kv.first, key)) return &kv.second;
  }
  return nullptr;
}

void Profile::SetLocked(const std::string& section, const std::string& key, const std::string& value) {
  LoadLocked();
  Section* target = nullptr;
  for (auto& s : sections_)
    if (EqualsNoCase(s.first, section)) target = &s;
  if (!target) {
    sections_.push_back({section, {}});
    target = &sections_.back();
  }
  for (auto& kv : target->second) {
    if (EqualsNoCase(kv.first, key)) {
      // Storing the same value again costs no file write. The comparison is exact, unlike that of
      // the names.
      if (kv.second == value) return;
      kv.second = value;
      dirty_ = true;
      FlushLocked();
      return;
    }
  }
  // New keys go to the end, which keeps the file's order for the existing ones.
  target->second.emplace_back(key, value);
  dirty_ = true;
  FlushLocked();
}

int Profile::GetInt(const std::string& section, const std::string& key, int defaultValue) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string* value = FindLocked(section, key);
  if (!value) return defaultValue;
  const std::string text = TrimSpaces(*value);
  if (text.empty()) return defaultValue;
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(text.c_str(), &end, 10);
  // The whole text must be a decimal number: "12x" stops at the x and gives the default, as does a
  // number too large for long long.
  if (end == text.c_str() || *end != '\0' || errno == ERANGE) return defaultValue;
  // Values are 32-bit words: 4294967295 reads as -1.
  return static_cast<int>(static_cast<std::uint32_t>(n));
}

void Profile::WriteInt(const std::string& section, const std::string& key, int value) {
  std::lock_guard<std::mutex> lock(mutex_);
  SetLocked(section, key, std::to_string(value));
}

std::string Profile::GetString(const std::string& section, const std::string& key,
                               const std::string& defaultValue) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string* value = FindLocked(section, key);
  return value ? *value : defaultValue;
}

void Profile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  SetLocked(section, key, value);
}

std::optional<std::vector<std::uint8_t>> Profile::GetBinary(const std::string& section,
                                                            const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string* value = FindLocked(section, key);
  // Two digits make one byte, so an odd length can't be valid. An empty stored value gives an
  // empty vector, which differs from the nullopt of a missing one.
  if (!value || value->size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value->size() / 2);
  for (std::size_t i = 0; i < value->size(); i += 2) {
    const int hi = HexDigit((*value)[i]);
    const int lo = HexDigit((*value)[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "0AFF" gives the bytes 10 and 255.
    bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return bytes;
}

void Profile::WriteBinary(const std::string& section, const std::string& key,
                          const std::vector<std::uint8_t>& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  SetLocked(section, key, Hex(value));
}

bool Profile::HasValue(const std::string& section, const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return FindLocked(section, key) != nullptr;
}

std::vector<std::string> Profile::GetKeys(const std::string& section) const {
  std::lock_guard<std::mutex> lock(mutex_);
  LoadLocked();
  std::vector<std::string> keys;
  for (const auto& s : sections_)
    if (EqualsNoCase(s.first, section))
      for (const auto& kv : s.second) keys.push_back(kv.first);
  return keys;
}

std::vector<std::string> Profile::GetSections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  LoadLocked();
  std::vector<std::string> names;
  for (const auto& s : sections_) names.push_back(s.first);
  return names;
}

void Profile::RemoveKey(const std::string& section, const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  LoadLocked();
  for (auto& s : sections_) {
    if (!EqualsNoCase(s.first, section)) continue;
    for (auto it = s.second.begin(); it != s.second.end(); ++it) {
      if (EqualsNoCase(it->first, key)) {
        s.second.erase(it);
        dirty_ = true;
        FlushLocked();
        // Leaves at once, as erase has invalidated the iterator; keys are unique within a section,
        // so there is no second match. A section that loses its last key remains, with only its
        // header.
        return;
      }
    }
  }
}

void Profile::RemoveSection(const std::string& section) {
  std::lock_guard<std::mutex> lock(mutex_);
  LoadLocked();
  // The backslash keeps mere name-alikes: removing "View" also removes "view\Main" but not
  // "Viewer".
  const std::string prefix = section + "\\";
  const std::size_t before = sections_.size();
  std::erase_if(sections_, [&](const Section& s) {
    return EqualsNoCase(s.first, section) ||
           (s.first.size() > prefix.size() && EqualsNoCase(s.first.substr(0, prefix.size()), prefix));
  });
  // One write covers all the sections removed, and none is made when nothing matched.
  if (sections_.size() != before) {
    dirty_ = true;
    FlushLocked();
  }
}

}  // namespace platform
