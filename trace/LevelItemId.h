// Item handles (level + index), link words of the record store's tables and
// sets of levels. Plain values: any thread.
#pragma once

#include <cstdint>

// An item of a trace: level in bits 27-31, index within the level in bits
// 0-26. kNoItem (all bits set) names no item.
using LevelItemId = std::uint32_t;

constexpr int kLevelCount = 30;           // levels 0-29
constexpr LevelItemId kNoItem = 0xFFFFFFFFu;
constexpr std::uint32_t kItemIndexMask = 0x7FFFFFFu;
constexpr int kItemLevelShift = 27;

// Level of a handle (31 for kNoItem).
constexpr int ItemLevel(LevelItemId item) { return static_cast<int>(item >> kItemLevelShift); }
// Index of a handle within its level; -1 for kNoItem.
constexpr std::int32_t ItemIndex(LevelItemId item) {
  return item == kNoItem ? -1 : static_cast<std::int32_t>(item & kItemIndexMask);
}
constexpr LevelItemId MakeItemId(int level, std::uint32_t index) {
  return index | (static_cast<std::uint32_t>(level) << kItemLevelShift);
}

// Link word: how the record store's tables refer to another item. Level in
// bits 25-29, index in bits 0-24; bit 30 set when the link points to the
// parent (the item is the last of its siblings); bit 31 carries nothing for
// readers. kNoLink means no link.
using LinkWord = std::uint32_t;

constexpr LinkWord kNoLink = 0xFFFFFFFFu;
constexpr LinkWord kParentLinkBit = 0x40000000u;
constexpr LinkWord kLinkFirstWriteBit = 0x80000000u;
constexpr std::uint32_t kLinkIndexMask = 0x1FFFFFFu;
// Items that take part in the tree have indexes below this (25 index bits).
constexpr std::uint32_t kLinkIndexLimit = 1u << 25;

constexpr LinkWord ItemToLink(LevelItemId item) {
  return (static_cast<std::uint32_t>(ItemLevel(item)) << 25) | (item & kItemIndexMask);
}
// The handle a link (not kNoLink) points to; bits 30 and 31 are dropped.
constexpr LevelItemId LinkToItem(LinkWord link) {
  return ((link & 0xFE000000u) << 2) | (link & kLinkIndexMask);
}
constexpr bool IsParentLink(LinkWord link) { return (link & kParentLinkBit) != 0; }
constexpr int LinkLevel(LinkWord link) { return static_cast<int>((link >> 25) & 0x1F); }

// A set of levels, bit n for level n (bits 0-29 used).
class LevelMask {
 public:
  constexpr LevelMask() = default;
  constexpr explicit LevelMask(std::uint32_t bits) : bits_(bits) {}
  static constexpr LevelMask OfLevel(int level) { return LevelMask(1u << level); }
  static constexpr LevelMask All() { return LevelMask(0x3FFFFFFFu); }

  constexpr std::uint32_t Bits() const { return bits_; }
  constexpr bool IsEmpty() const { return bits_ == 0; }
  constexpr bool Has(int level) const {
    return level >= 0 && level < 32 && (bits_ & (1u << level)) != 0;
  }
  constexpr void Add(int level) { bits_ |= 1u << level; }
  constexpr void Remove(int level) { bits_ &= ~(1u << level); }
  constexpr void Assign(LevelMask other) { bits_ = other.bits_; }
  constexpr void Intersect(LevelMask other) { bits_ &= other.bits_; }
  constexpr void Exclude(LevelMask other) { bits_ &= ~other.bits_; }
  constexpr void Unite(LevelMask other) { bits_ |= other.bits_; }
  // Lowest and highest level of the set; -1 when empty.
  int Lowest() const;
  int Highest() const;

  friend constexpr LevelMask operator|(LevelMask a, LevelMask b) { return LevelMask(a.bits_ | b.bits_); }
  friend constexpr LevelMask operator&(LevelMask a, LevelMask b) { return LevelMask(a.bits_ & b.bits_); }
  friend constexpr bool operator==(LevelMask a, LevelMask b) { return a.bits_ == b.bits_; }

 private:
  std::uint32_t bits_ = 0;
};

// Walks the levels of a mask in ascending order: `level` is the current level,
// -1 when done. With withoutBaseLevels set, the base levels of the active level
// descriptor (CLevelDescriptor.h) are left out.
struct LevelMaskIterator {
  LevelMaskIterator(LevelMask mask, bool withoutBaseLevels);
  LevelMask mask;
  int level = -1;
};

// Moves the iterator to the next level of its mask (-1 when none is left).
void LevelMaskNext(LevelMaskIterator& iterator);
