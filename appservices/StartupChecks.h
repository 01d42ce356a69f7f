// Start-up texts and checks of the application that need no window: the
// version text, the registry base of the bar layout, the comparison of the
// program's version with its file version, the last-used entities and the
// admission of decoding levels. Any thread unless said otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trace/LevelItemId.h"

namespace platform {
class Profile;
}

namespace startup {

// " 2.15" for 0x0215: the high byte's hex digits padded to width 2, a
// point, the low byte as two hex digits.
std::string VersionWordText(std::uint16_t version);
// "Settings for version 2.15, build 358" (runs of two blanks made one).
std::string RegistryBase(std::uint16_t version, std::uint32_t build);

// The file version of the program file (major, minor, and its least
// significant 32 bits: the last two parts).
struct FileVersion {
  int major = 0;
  int minor = 0;
  std::uint32_t low32 = 0;
};
// The message of a conflict between the program and its file version, or
// empty when they agree. No file version: "Internal error - application
// versions conflict".
std::string VersionConflict(const std::optional<FileVersion>& file, std::uint16_t programVersion,
                            std::uint32_t programBuild);

}  // namespace startup

// Remembered texts by integer key, in the order of first use. Stored in the
// profile section "LastUsedEntities", one value per key ("%ld" as the name).
class LastUsedEntities {
 public:
  std::string Get(int key) const;
  void Set(int key, const std::string& text);
  const std::vector<std::pair<int, std::string>>& Entries() const { return entries_; }
  // Reads every value of the section; a value whose name is not a decimal
  // number is skipped.
  void Load(const platform::Profile& profile);
  void Save(platform::Profile& profile) const;

 private:
  std::vector<std::pair<int, std::string>> entries_;
};

// The decoding levels a trace recorded with data truncation may be decoded
// to: Packet, Transaction and Split Transaction, and Transfer once the user
// agreed to try during this run. User-interface thread (asks the user).
class LevelAdmission {
 public:
  // askTransferQuestion: the USB program asks once per run before warning.
  explicit LevelAdmission(bool askTransferQuestion) : ask_(askTransferQuestion) {}
  LevelMask Allowed() const { return allowed_; }
  // hasDocument false: the levels come back unchanged.
  LevelMask Validate(LevelMask levels, bool hasDocument, bool recordedWithTruncation);

 private:
  bool ask_;
  bool asked_ = false;
  LevelMask allowed_{7};
};
