#include "trace/CLevelDescriptor.h"

#include <gtest/gtest.h>

#include "trace/CLevelNameTable.h"
#include "trace/LevelSegmentMap.h"

namespace {

CLevelDescriptor UsbDescriptor() {
  CLevelDescriptor d;
  ApplyUsbLevelValues(d);
  return d;
}

TEST(CLevelDescriptor, StartsEmptyWithBaseLevelZero) {
  CLevelDescriptor d;
  EXPECT_EQ(d.baseLevels, LevelMask::OfLevel(0));
  EXPECT_TRUE(d.sourceLevels[5].IsEmpty());
  EXPECT_EQ(d.colorIds[7], 100);
  EXPECT_EQ(d.colors[7], 0xFFFFFFu);
  EXPECT_TRUE(d.names[0].empty());
}

TEST(CLevelDescriptor, UsbValues) {
  const CLevelDescriptor d = UsbDescriptor();
  EXPECT_EQ(d.shortNames[2], "Split Trans");
  EXPECT_EQ(d.GetLevelName(2), "Split Transaction");
  EXPECT_EQ(d.shortNames[17], "Trans 17");
  EXPECT_EQ(d.colorIds[0], 107);
  EXPECT_EQ(d.colorIds[3], 1067);
  EXPECT_EQ(d.derivedLevels[0], LevelMask::OfLevel(1));
  EXPECT_EQ(d.derivedLevels[1], LevelMask(0b1100));
  EXPECT_EQ(d.GetPluralName(3), "Transfers");
  EXPECT_EQ(d.GetPluralShortName(2), "Split Transs");
}

TEST(CLevelDescriptor, SourceAndDerivedClosures) {
  const CLevelDescriptor d = UsbDescriptor();
  EXPECT_EQ(d.GetSourceLevelsOf(3, true), LevelMask(0b1111));
  EXPECT_EQ(d.GetSourceLevelsOf(3, false), LevelMask(0b0111));
  EXPECT_EQ(d.GetSourceLevelsOf(0, false), LevelMask());
  EXPECT_EQ(d.GetSourceLevelsOf(0, true), LevelMask(1));
  EXPECT_EQ(d.GetDerivedLevelsOf(0, false), LevelMask(0b1110));
  EXPECT_EQ(d.GetDerivedLevelsOfMask(LevelMask(0b0100), true), LevelMask(0b1100));
  EXPECT_EQ(d.GetSourceLevelsOfMask(LevelMask(0b0110), false), LevelMask(0b0011));
  EXPECT_EQ(d.ExpandWithDerivedLevels(), LevelMask(0b1111));

  CLevelDescriptor withScript = UsbDescriptor();
  withScript.SetLevelSources(6, LevelMask::OfLevel(3));
  EXPECT_EQ(withScript.ExpandWithDerivedLevels(), LevelMask(0b1001111));
  EXPECT_EQ(withScript.GetSourceLevelsOf(6, false), LevelMask(0b1111));
}

TEST(CLevelNameTable, BuildsFromDescriptorAndFindsNamesAndAliases) {
  CLevelDescriptor d = UsbDescriptor();
  d.namePairs.push_back({"Transaction", "Trans"});
  CLevelNameTable table;
  table.BuildFromDescriptor(d);
  ASSERT_EQ(table.Pairs().size(), 4u);
  EXPECT_EQ(table.Pairs()[2].id, 2);
  EXPECT_EQ(table.Pairs()[2].name, "Split Trans");

  EXPECT_EQ(table.FindOrAdd("Transaction", false, -1), 1);
  EXPECT_EQ(table.FindOrAdd("transaction", false, -1), -1);  // case-sensitive
  EXPECT_EQ(table.FindOrAdd("Missing", false, -1), -1);
  // An alias resolves to the level bearing the name and is never added.
  EXPECT_EQ(table.FindOrAdd("Trans", true, -1), 1);
  EXPECT_EQ(table.Pairs().size(), 4u);
}

TEST(CLevelNameTable, AddsAtFirstFreeIdOrAtTheGivenId) {
  CLevelNameTable empty;
  EXPECT_EQ(empty.FirstFreeId(), 0);
  // A program whose traces have levels 0, 1, 2, 3 and 5.
  CLevelDescriptor d = UsbDescriptor();
  d.SetLevelSources(5, LevelMask::OfLevel(3));
  d.shortNames[5] = "L5";
  CLevelNameTable table;
  table.BuildFromDescriptor(d);
  ASSERT_EQ(table.Pairs().size(), 5u);
  EXPECT_EQ(table.FirstFreeId(), 4);
  EXPECT_EQ(table.FindOrAdd("New", true, -1), 4);
  EXPECT_EQ(table.Pairs()[4].name, "New");
  EXPECT_EQ(table.Pairs()[5].id, 5);
  // An id already present is answered as it is.
  EXPECT_EQ(table.FindOrAdd("Other", true, 2), 2);
  EXPECT_EQ(table.Find("Other"), -1);

  // An id beyond the end grows the array with default pairs.
  CLevelNameTable sparse;
  EXPECT_EQ(sparse.FindOrAdd("Far", true, 3), 3);
  ASSERT_EQ(sparse.Pairs().size(), 4u);
  EXPECT_EQ(sparse.Pairs()[0].id, -1);
  EXPECT_EQ(sparse.Pairs()[3].name, "Far");
}

TEST(CLevelNameTable, AliasCycleEnds) {
  CLevelDescriptor d;
  d.baseLevels = LevelMask();
  d.namePairs = {{"A", "B"}, {"B", "A"}};
  CLevelNameTable table;
  table.BuildFromDescriptor(d);
  EXPECT_EQ(table.FindOrAdd("A", false, -1), -1);
}

TEST(LevelSegmentMap, MapsIdsByNameBothWays) {
  CLevelNameTable program;
  program.BuildFromDescriptor(UsbDescriptor());  // 0 Packet, 1 Transaction, 2 Split Trans, 3 Transfer
  CLevelNameTable file;
  file.FindOrAdd("Packet", true, -1);    // 0
  file.FindOrAdd("Transfer", true, -1);  // 1
  file.FindOrAdd("Gone", true, -1);      // 2

  LevelSegmentMap map;
  map.Build(program, file);
  ASSERT_EQ(map.GetCount(), 4);
  EXPECT_EQ(map.GetAt(0), 0);
  EXPECT_EQ(map.GetAt(1), -1);
  EXPECT_EQ(map.GetAt(3), 1);
  ASSERT_EQ(map.GetReverseCount(), 3);
  EXPECT_EQ(map.GetReverseAt(1), 3);
  EXPECT_EQ(map.GetReverseAt(2), -1);

  CLevelNameTable empty;
  map.Build(empty, file);
  EXPECT_EQ(map.GetCount(), -1);
  EXPECT_EQ(map.GetReverseCount(), 3);
  EXPECT_EQ(map.GetReverseAt(0), -1);
}

TEST(ActiveLevelDescriptor, BuiltInUntilTheProgramRegistersOne) {
  EXPECT_EQ(GetActiveLevelDescriptor().shortNames[1], "Transaction");
  CLevelDescriptor own;
  own.baseLevels = LevelMask(0b11);
  SetActiveLevelDescriptor(&own);
  EXPECT_EQ(&GetActiveLevelDescriptor(), &own);
  LevelMaskIterator it(LevelMask(0b111), true);
  EXPECT_EQ(it.level, 2);
  SetActiveLevelDescriptor(nullptr);
  EXPECT_NE(&GetActiveLevelDescriptor(), &own);
}

}  // namespace
