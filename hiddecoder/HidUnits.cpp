#include "hiddecoder/HidUnits.h"

#include <cstdio>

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

}  // namespace

std::string HidUnitsFilePath() {
  const std::string user = SuiteConfigFolder() + kUnitsFileName;
  if (platform::FileExists(user) && !platform::IsDirectory(user)) return user;
  const std::string installed = platform::InstalledDataFolder() + kUnitsFileName;
  if (platform::FileExists(installed) && !platform::IsDirectory(installed)) return installed;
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
