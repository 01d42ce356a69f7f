// The display names of the field groups by which the display options
// organise colours and formats: the common groups (ids 100-105) and a
// product's own table (USB: ids 1000-1013). Each display-options object owns
// one table and sets and clears bit 0 of an entry's flag word (a tree branch
// open). Used by the owning display options' thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One group: id, name (at most 35 characters), parent group (0 none), a
// value and the flag word.
struct FieldGroupEntry {
  std::uint32_t id = 0;
  std::string name;
  std::uint32_t parent = 0;
  std::uint32_t value = 0;
  std::uint32_t flags = 0;
};

class CFieldGroupNames {
 public:
  static constexpr std::uint32_t kFirstCommonId = 100;
  static constexpr std::uint32_t kLastCommonId = 105;
  static constexpr std::uint32_t kPacketsGroupId = 102;

 public:  // owner's thread
  // Copies the product's entries (ids first to last) and the common ones;
  // the common group 102 is named after level 0 of the application's level
  // descriptor with an "s" ("Packets").
  CFieldGroupNames(std::span<const FieldGroupEntry> entries, std::uint32_t firstId, std::uint32_t lastId);
  virtual ~CFieldGroupNames() = default;

  // Empty, 0 or false for an id outside both ranges.
  std::string GetName(std::uint32_t id) const;
  std::uint32_t GetParent(std::uint32_t id) const;
  std::uint32_t GetValue(std::uint32_t id) const;
  bool IsFlagSet(std::uint32_t id) const;
  void SetFlag(std::uint32_t id);
  void ClearFlag(std::uint32_t id);

  std::uint32_t FirstId() const { return firstId_; }
  std::uint32_t LastId() const { return lastId_; }

 private:
  const FieldGroupEntry* Find(std::uint32_t id) const;
  FieldGroupEntry* Find(std::uint32_t id);

 private:  // state
  std::uint32_t firstId_;
  std::uint32_t lastId_;
  std::vector<FieldGroupEntry> common_;   // ids 100-105
  std::vector<FieldGroupEntry> entries_;  // ids first to last
};

// The USB table: 1000 (no name), "Packet Fields", "PID Types",
// "Bus Conditions", "Speed", "Frames", "Token Addressing", "Pkt Begin/End",
// "Split Parameters", "Transaction Fields", "Split Trans Fields",
// "Transfer Fields", "On-The-Go", "Generator" (1013); values and flags 0.
class CUsbFieldGroupNames : public CFieldGroupNames {
 public:
  static constexpr std::uint32_t kFirstId = 1000;
  static constexpr std::uint32_t kLastId = 1013;

  CUsbFieldGroupNames();
};
