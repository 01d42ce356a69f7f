/*
 * Builds the version texts, compares the program's version with that of its file, keeps remembered
 * texts by key and limits decoding levels for truncated traces. VersionWordText is the common
 * form: RegistryBase embeds it and VersionConflict compares against it. The remembered texts
 * travel from profile to memory by Load and back by Save. LevelAdmission keeps its one question
 * and the widened mask for as long as the object lives.
 */
#include "appservices/StartupChecks.h"

#include <cstdlib>

#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/core/Text.h"

namespace startup {

std::string VersionWordText(std::uint16_t version) {
  return platform::StrFormat("%2X.%02X", version >> 8, version & 0xFF);
}

std::string RegistryBase(std::uint16_t version, std::uint32_t build) {
  std::string text = platform::StrFormat("Settings for version %s, build %d", VersionWordText(version).c_str(),
                                         static_cast<int>(build));
  // Each pass removes one blank and searches again from the start, so longer runs shrink to one as
  // well. The padding of " 2.15" after "version " is what makes such a pair.
  for (std::size_t p; (p = text.find("  ")) != std::string::npos;) text.erase(p, 1);
  return text;
}

std::string VersionConflict(const std::optional<FileVersion>& file, std::uint16_t programVersion,
                            std::uint32_t programBuild) {
  if (!file.has_value()) return "Internal error - application versions conflict";
  // The file's numbers are printed in decimal and the program's in hex, so the version word must
  // hold decimal digits: 2 and 15 match 0x0215, while 0x020F gives " 2.0F" and matches no file.
  if (platform::StrFormat("%2d.%02d", file->major, file->minor) != VersionWordText(programVersion)) {
    return "Internal error - application version numbers conflict";
  }
  if (file->low32 != programBuild) return "Internal error - application build numbers conflict";
  return {};
}

}  // namespace startup

std::string LastUsedEntities::Get(int key) const {
  for (const auto& [k, text] : entries_) {
    if (k == key) return text;
  }
  return {};
}

void LastUsedEntities::Set(int key, const std::string& text) {
  for (auto& [k, value] : entries_) {
    if (k == key) {
      // Replaced in place, which keeps the entry's position from its first use.
      value = text;
      return;
    }
  }
  entries_.emplace_back(key, text);
}

void LastUsedEntities::Load(const platform::Profile& profile) {
  const char* section = "LastUsedEntities";
  for (const std::string& name : profile.GetKeys(section)) {
    char* end = nullptr;
    const long key = std::strtol(name.c_str(), &end, 10);
    // An empty name needs its own test, since strtol stops at its terminator just as after a full
    // number; "12x" stops at the x and is skipped.
    if (name.empty() || end == nullptr || *end != '\0') continue;
    // Names and data are taken up to 256 characters, as the store gives them.
    std::string text = profile.GetString(section, name);
    if (text.size() > 256) text.resize(256);
    // Going through Set keeps keys unique: the names "7" and "07" end in one entry, with the text
    // read last.
    Set(static_cast<int>(key), text);
  }
}

void LastUsedEntities::Save(platform::Profile& profile) const {
  for (const auto& [key, text] : entries_) {
    profile.WriteString("LastUsedEntities", platform::StrFormat("%ld", static_cast<long>(key)), text);
  }
}

LevelMask LevelAdmission::Validate(LevelMask levels, bool hasDocument, bool recordedWithTruncation) {
  if (!hasDocument) return levels;
  if (ask_ && !asked_ && levels.Highest() == 3 && recordedWithTruncation) {
    // Set before the box opens and whatever the answer, so the question comes once per object.
    // After a No the warning below follows in the same call.
    asked_ = true;
    const int answer = platform::MessageBox(
        "Warning:\n\nAny trace file that was recorded with Data Truncation\nenabled may not be able to decode the "
        "traffic correctly.\n\nSelect Yes if you want to try to decode \nthe transfers anyway during this session.",
        platform::MB_YESNO | platform::MB_ICONWARNING);
    if (answer == platform::IDYES) allowed_ = LevelMask(15);
  }
  // With levels 15 and allowed 7, bit 3 is left over: a truncated trace then gets 7 back, any
  // other trace keeps 15.
  LevelMask outside = levels;
  outside.Exclude(allowed_);
  if (!outside.IsEmpty() && recordedWithTruncation) {
    platform::MessageBox(
        "Warning:\n\nSince this trace file was recorded with Data Truncation\nenabled, it can not be decoded to the "
        "requested level.",
        platform::MB_ICONINFORMATION);
    return levels & allowed_;
  }
  return levels;
}
