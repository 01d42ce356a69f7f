#include "hiddecoder/HidUnits.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "hiddecoder/HidStrings.h"
#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "platform/core/Profile.h"

namespace hiddecoder {

namespace {

constexpr const char kUnitsFileName[] = "hidunits.ini";
constexpr std::size_t kLongestUnitText = 79;

// $XDG_CONFIG_HOME/ZEDA/: the parent of the program's own profile folder
// (which is $XDG_CONFIG_HOME/ZEDA/<program>/), shared by every program of
// the suite that loads the plug-in.
std::string SuiteConfigFolder() {
  std::string folder = platform::ConfigFolder();
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  return platform::FolderOf(folder);
}

// The two places of the file. Working them out resolves the program's
// folders on disk, which costs more than a whole listing, so they are
// kept for as long as the program name and the variables that decide them
// stay the same.
struct UnitsFilePlaces {
  std::string key;
  std::string user;
  std::string installed;
};

std::string PlacesKey() {
  std::string key = platform::ProgramName() + '\n';
  for (const char* name : {"XDG_CONFIG_HOME", "HOME", "ZEDA_DATA_DIR"}) {
    const char* value = std::getenv(name);
    key += value ? value : "\x01";
    key += '\n';
  }
  return key;
}

UnitsFilePlaces Places() {
  static std::mutex mutex;
  static UnitsFilePlaces places;
  std::string key = PlacesKey();
  std::lock_guard<std::mutex> lock(mutex);
  if (places.key != key || places.user.empty()) {
    places.key = std::move(key);
    places.user = SuiteConfigFolder() + kUnitsFileName;
    places.installed = platform::InstalledDataFolder() + kUnitsFileName;
  }
  return places;
}

bool IsFile(const std::string& path) {
  return platform::FileExists(path) && !platform::IsDirectory(path);
}

}  // namespace

std::string HidUnitsFilePath() {
  const UnitsFilePlaces places = Places();
  if (IsFile(places.user)) return places.user;
  if (IsFile(places.installed)) return places.installed;
  return {};
}

CHidUnitTable::CHidUnitTable() : findPath_(true) {}

CHidUnitTable::CHidUnitTable(std::string path) : path_(std::move(path)) {}

CHidUnitTable::~CHidUnitTable() = default;

std::string CHidUnitTable::LookupUnitText(std::uint32_t value) const {
  if (findPath_) {
    path_ = HidUnitsFilePath();
    findPath_ = false;
  }
  if (path_.empty()) return {};
  if (!profile_) profile_ = std::make_unique<platform::Profile>(path_);
  char key[16];
  std::snprintf(key, sizeof key, "%08lx", static_cast<unsigned long>(value));
  std::string text = profile_->GetString("Units", key);
  if (text.size() > kLongestUnitText) text.resize(kLongestUnitText);
  return text;
}

std::vector<std::string> FormatUnitText(std::uint32_t value, unsigned dataSize,
                                        const CHidUnitTable& table) {
  std::string own = table.LookupUnitText(value);
  if (!own.empty()) return {std::move(own)};
  const unsigned system = value & 0xF;
  if (system == 0 || system > 4) return {"None"};
  std::vector<std::string> words;
  const unsigned nibbles = 2 * dataSize;
  for (unsigned j = 1; j < nibbles && j < 8; ++j) {
    const int e = static_cast<int>((value >> (4 * j)) & 0xF);
    if (e == 0) continue;
    const char* name = UnitName(system, j);
    if (e == 1) {
      words.emplace_back(name);
    } else {
      char word[48];
      std::snprintf(word, sizeof word, "%s*%d", name, e < 8 ? e : e - 16);
      words.emplace_back(word);
    }
  }
  return words;
}

}  // namespace hiddecoder
