/*
 * Checks the bit layouts that tie trace items together, using hand-computed constants. An item
 * handle packs a level above a 27-bit index, a link word stores the same pair more tightly to make
 * room for parent flags, and a level mask holds one bit per level. Conversions are checked in both
 * directions, and the iterator is drained into a vector so that order and end condition are
 * compared at once.
 */
#include "trace/LevelItemId.h"

#include <gtest/gtest.h>

#include <vector>

#include "trace/CLevelDescriptor.h"

namespace {

std::vector<int> Levels(LevelMask mask, bool withoutBase) {
  std::vector<int> levels;
  // A new iterator already stands on its first level, or on -1 for an empty mask, so the test
  // comes before the first step.
  for (LevelMaskIterator it(mask, withoutBase); it.level != -1; LevelMaskNext(it)) {
    levels.push_back(it.level);
  }
  return levels;
}

TEST(LevelItemId, PacksLevelInTopFiveBitsAndIndexBelow) {
  const LevelItemId item = MakeItemId(3, 12345);
  // 3 << 27 is 0x18000000, and 12345 is 0x3039.
  EXPECT_EQ(item, 0x18003039u);
  EXPECT_EQ(ItemLevel(item), 3);
  EXPECT_EQ(ItemIndex(item), 12345);

  const LevelItemId top = MakeItemId(29, 0x7FFFFFF);
  EXPECT_EQ(top, 0xEFFFFFFFu);
  EXPECT_EQ(ItemLevel(top), 29);
  EXPECT_EQ(ItemIndex(top), 0x7FFFFFF);

  EXPECT_EQ(kNoItem, 0xFFFFFFFFu);
  // The low 27 bits of kNoItem equal those of the top handle above, so ItemIndex must look beyond
  // them to return -1 here and 0x7FFFFFF there.
  EXPECT_EQ(ItemIndex(kNoItem), -1);
}

TEST(LevelItemId, LinkWordsCarryLevelInBits25To29AndDropTheParentBits) {
  // The index fits in 25 bits, which is all a link word has below its level; a handle has room for
  // 27.
  const LevelItemId item = MakeItemId(2, 0x1ABCDEF);
  const LinkWord link = ItemToLink(item);
  EXPECT_EQ(link, (2u << 25) | 0x1ABCDEFu);
  EXPECT_EQ(LinkToItem(link), item);
  EXPECT_EQ(LinkLevel(link), 2);
  EXPECT_FALSE(IsParentLink(link));

  // A parent link, as written when an item is first linked to its parent
  // (bits 30 and 31 set) or later (bit 30 only), names the same handle.
  EXPECT_EQ(LinkToItem(link | kParentLinkBit), item);
  EXPECT_EQ(LinkToItem(link | kParentLinkBit | kLinkFirstWriteBit), item);
  EXPECT_TRUE(IsParentLink(link | kParentLinkBit));
  // (level OR 0xFFFFFFE0) << 25 | index: the form AddItem writes.
  const LinkWord firstParentLink = ((29u | 0xFFFFFFE0u) << 25) | 7u;
  // The word is 0xFA000007: the OR sets bits 30 and 31, and bits 25 to 29 keep level 29.
  EXPECT_EQ(LinkToItem(firstParentLink), MakeItemId(29, 7));
}

TEST(LevelMask, SetOperations) {
  LevelMask mask = LevelMask::OfLevel(3);
  EXPECT_EQ(mask.Bits(), 8u);
  mask.Assign(LevelMask(0b1111));
  mask.Intersect(LevelMask(0b0110));
  EXPECT_EQ(mask.Bits(), 0b0110u);
  mask.Exclude(LevelMask(0b0010));
  EXPECT_EQ(mask.Bits(), 0b0100u);
  EXPECT_TRUE(mask.Has(2));
  EXPECT_FALSE(mask.Has(1));
  EXPECT_EQ(LevelMask(0b10100).Lowest(), 2);
  EXPECT_EQ(LevelMask(0b10100).Highest(), 4);
  EXPECT_EQ(LevelMask().Lowest(), -1);
}

TEST(LevelMaskIterator, YieldsLevelsInAscendingOrder) {
  EXPECT_EQ(Levels(LevelMask(), false), std::vector<int>{});
  EXPECT_EQ(Levels(LevelMask::OfLevel(29), false), std::vector<int>{29});
  EXPECT_EQ(Levels(LevelMask(0b1011), false), (std::vector<int>{0, 1, 3}));
  // Bits 30 and 31 are not levels.
  EXPECT_EQ(Levels(LevelMask(0xC0000001u), false), std::vector<int>{0});
  // Without the base levels of the USB program ({0}).
  EXPECT_EQ(Levels(LevelMask(0b11), true), std::vector<int>{1});

  LevelMaskIterator done(LevelMask::OfLevel(29), false);
  LevelMaskNext(done);
  EXPECT_EQ(done.level, -1);
  // Stepping a finished iterator again must leave it at -1.
  LevelMaskNext(done);
  EXPECT_EQ(done.level, -1);
}

}  // namespace
