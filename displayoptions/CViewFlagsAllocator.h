// Per-level view flags: named on/off switches (up to 32 per level) that the
// level model and the view consult, and that decoders take as type numbers
// for their cells and cell blocks. Hands out the bits, keeps each flag's
// value, and remembers the values that persist by level name and flag name.
// Changed on the user-interface thread; a view's level-model thread reads the
// values (GetLevelFlagMask) without a lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Archive.h"

// The saved flag values of one level, by level name.
class CLevelViewFlagDescrForSaving : public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(CLevelViewFlagDescrForSaving)

 public:
  void Serialize(platform::Archive& ar) override;

  std::string LevelName;
  std::vector<std::pair<std::string, std::int32_t>> Values;  // (flag name, value)
};

// One registered flag of a level.
struct ViewFlagDescriptor {
  int level = 0;
  std::string name;
  std::uint32_t bit = 0;        // 1 << slot
  std::uint8_t typeId = 255;    // 255: no cell type
  std::int32_t value = 0;       // non-zero: on
  std::int32_t decoderOwned = 0;
  std::int32_t saved = 0;       // non-zero: the value persists
};

class CViewFlagsAllocator : public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(CViewFlagsAllocator)

 public:
  static constexpr int kLevels = 31;
  static constexpr int kSlots = 32;
  static constexpr int kStandardLevels = 30;  // the levels that carry flags
  static constexpr std::uint8_t kNoType = 255;

  CViewFlagsAllocator();  // the standard flags on levels 0-29
  CViewFlagsAllocator(const CViewFlagsAllocator& other);
  CViewFlagsAllocator& operator=(const CViewFlagsAllocator&) = delete;
  ~CViewFlagsAllocator() override;

  void Serialize(platform::Archive& ar) override;
  // Loads with a given schema (0: no class tag preceded, the oldest form).
  void SerializeWithSchema(platform::Archive& ar, unsigned schema);

  void RegisterLevelViewFlag(std::uint32_t levelSet, const std::string& name, std::uint32_t bit,
                             std::uint8_t typeId, std::int32_t value, std::int32_t saved);
  // Takes a free slot for a decoder's cell type; its bit, or 0 when the level is full.
  std::uint32_t AllocateCellType(int level, const std::string& name, std::int32_t value, int dataCell,
                                 std::int32_t decoderOwned, std::int32_t saved);
  void FreeLevelTypes(std::uint32_t levelSet);
  const ViewFlagDescriptor* LookupFlag(int level, const std::string& name) const;
  const ViewFlagDescriptor* GetTypeFlag(int level, int typeId) const;
  const ViewFlagDescriptor* GetDescriptor(int level, std::uint32_t bit) const;
  std::uint32_t GetLevelFlagMask(int level) const;
  int IsCellTypeSlot(int level, int slot) const;
  void SetLevelFlagValues(int level, std::int32_t value, int cellTypesOnly);
  void SetFlagValue(int level, std::uint32_t bit, std::int32_t value);
  void CopyFrom(const CViewFlagsAllocator& other);

  const std::vector<std::unique_ptr<CLevelViewFlagDescrForSaving>>& SavedValues() const { return saved_; }

 private:
  bool ValidLevel(int level) const { return level >= 0 && level < kLevels; }
  void RegisterStandardFlags();
  void RegisterOnLevel(int level, const std::string& name, std::uint32_t bit, std::uint8_t typeId,
                       std::int32_t value, std::int32_t decoderOwned, std::int32_t saved);
  void RecordValue(const ViewFlagDescriptor& flag);
  void ForgetValue(const ViewFlagDescriptor& flag);
  CLevelViewFlagDescrForSaving* FindSaved(const std::string& levelName) const;
  void Clear();

  std::array<std::array<std::unique_ptr<ViewFlagDescriptor>, kSlots>, kLevels> slots_;
  std::array<std::array<std::int32_t, kSlots>, kLevels> typeIndex_;
  std::vector<std::unique_ptr<CLevelViewFlagDescrForSaving>> saved_;
};
