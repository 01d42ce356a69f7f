#include "trace/CTraPool.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/core/MessageBox.h"
#include "trace/CTraPoolOwner.h"
#include "trace/LargeBlock.h"
#include "trace/tests/CTraPoolTestEnv.h"

namespace {

class FakeOwner : public CTraPoolOwner {
 public:
  std::size_t GetRecordMemorySize(int level, std::uint32_t plannedCount) override {
    asked.push_back({level, plannedCount});
    return std::size_t{plannedCount} * 8;
  }
  std::vector<std::pair<int, std::uint32_t>> asked;
};

LevelItemId P(std::uint32_t i) { return MakeItemId(0, i); }
LevelItemId T(std::uint32_t i) { return MakeItemId(1, i); }
LevelItemId S(std::uint32_t i) { return MakeItemId(2, i); }
LevelItemId X(std::uint32_t i) { return MakeItemId(3, i); }

std::string Name(LevelItemId item) {
  if (item == kNoItem) {
    return "-";
  }
  // Levels 7 to 9 stand for script levels.
  static const char kLetters[] = "PTSX???ABC";
  return kLetters[ItemLevel(item)] + std::to_string(ItemIndex(item));
}

// Adds an item with its children through AddItem and AttachChildren, with a
// record in the level's record memory.
std::uint32_t AddWithChildren(CTraPool& store, int level, const std::vector<LevelItemId>& children) {
  void* record = LargeBlockAppend(store.GetRecordMemory(level), 8);
  const std::uint32_t index = store.AddItem(level, children.front(), record);
  for (std::size_t i = 1; i < children.size(); ++i) {
    store.AttachChildren(level, index, children[i], i == 1 ? children[0] : kNoItem);
  }
  return index;
}

void BuildLevel(CTraPool& store, int level, LevelMask sources,
                const std::vector<std::vector<LevelItemId>>& items) {
  // Planned like the document does: the items of all source levels.
  std::int64_t planned = 0;
  for (LevelMaskIterator it(sources, false); it.level != -1; LevelMaskNext(it)) {
    store.InitLevelTables(it.level, level);
    planned += store.GetItemCount(it.level);
  }
  ASSERT_TRUE(store.SetupDerivedLevel(level, planned));
  for (const auto& children : items) {
    AddWithChildren(store, level, children);
  }
  store.MarkLevelComplete(level);
}

// Twelve packets; transactions T0 = P0-P2, T1 = P3-P4, T2 = P5-P7, T3 = P9-P10
// (P8 and P11 stand alone); split S0 = T1, T2; transfers X0 = T0, S0 and
// X1 = T3.
class CTraPoolTest : public StoreTestEnv {
 protected:
  CTraPoolTest() : store_(&owner_, 12) {}

  void BuildFourLevels() {
    BuildLevel(store_, 1, LevelMask(0b1), {{P(0), P(1), P(2)}, {P(3), P(4)}, {P(5), P(6), P(7)}, {P(9), P(10)}});
    BuildLevel(store_, 2, LevelMask(0b10), {{T(1), T(2)}});
    BuildLevel(store_, 3, LevelMask(0b110), {{T(0), S(0)}, {T(3)}});
  }

  LevelItemId FirstTopUnit() const {
    LevelItemId item = store_.GetFirstDun();
    for (LevelItemId parent = store_.GetParentIfUsable(item); parent != kNoItem;
         parent = store_.GetParentIfUsable(parent)) {
      item = parent;
    }
    return item;
  }

  std::vector<std::string> WalkForward() const {
    std::vector<std::string> names;
    for (LevelItemId item = FirstTopUnit(); item != kNoItem; item = store_.GetNextDun(item)) {
      names.push_back(Name(item));
    }
    return names;
  }

  std::vector<std::string> WalkForwardEx() const {
    std::vector<std::string> names;
    CDunIterationState state;
    CDunPendingList pending;
    LevelItemId item = FirstTopUnit();
    store_.InitDunIterationState(item, state);
    for (; item != kNoItem; item = store_.GetNextDunEx(item, state, pending)) {
      names.push_back(Name(item));
    }
    return names;
  }

  std::vector<std::string> WalkBackward() const {
    std::vector<std::string> names;
    for (LevelItemId item = store_.GetLastDun(); item != kNoItem; item = store_.GetPrevDun(item)) {
      names.insert(names.begin(), Name(item));
    }
    return names;
  }

  FakeOwner owner_;
  CTraPool store_;
};

using Names = std::vector<std::string>;

TEST_F(CTraPoolTest, OnlyPacketsWalkInIndexOrder) {
  store_.SetActiveLevels(LevelMask(0b1));
  const Names expected = {"P0", "P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9", "P10", "P11"};
  EXPECT_EQ(WalkForward(), expected);
  EXPECT_EQ(WalkForwardEx(), expected);
  EXPECT_EQ(WalkBackward(), expected);
  EXPECT_EQ(store_.GetNextDun(P(11)), kNoItem);
}

TEST_F(CTraPoolTest, FourLevelsWalkDepthFirstBothWays) {
  BuildFourLevels();
  store_.SetActiveLevels(LevelMask(0b1111));
  const Names expected = {"X0", "T0", "P0", "P1", "P2", "S0", "T1", "P3", "P4", "T2", "P5", "P6", "P7",
                          "P8", "X1", "T3", "P9", "P10", "P11"};
  EXPECT_EQ(WalkForward(), expected);
  EXPECT_EQ(WalkForwardEx(), expected);
  EXPECT_EQ(WalkBackward(), expected);
  EXPECT_EQ(store_.GetLastDun(), P(11));
  EXPECT_EQ(store_.GetPrevDun(X(0)), kNoItem);
}

TEST_F(CTraPoolTest, InactiveUpperLevelsLeaveTransactionsOnTop) {
  BuildFourLevels();
  store_.SetActiveLevels(LevelMask(0b11));
  const Names expected = {"T0", "P0", "P1", "P2", "T1", "P3", "P4", "T2", "P5", "P6", "P7",
                          "P8", "T3", "P9", "P10", "P11"};
  EXPECT_EQ(WalkForward(), expected);
  EXPECT_EQ(WalkForwardEx(), expected);
  EXPECT_EQ(WalkBackward(), expected);
  EXPECT_TRUE(store_.IsTopLevel(1));
  EXPECT_FALSE(store_.IsTopLevel(0));
}

TEST_F(CTraPoolTest, OneTransactionAndALonePacket) {
  FakeOwner owner;
  CTraPool store(&owner, 4);
  BuildLevel(store, 1, LevelMask(0b1), {{P(0), P(1), P(2)}});
  store.SetActiveLevels(LevelMask(0b11));
  Names names;
  for (LevelItemId item = T(0); item != kNoItem; item = store.GetNextDun(item)) {
    names.push_back(Name(item));
  }
  EXPECT_EQ(names, (Names{"T0", "P0", "P1", "P2", "P3"}));
}

TEST_F(CTraPoolTest, AddItemAndAttachChildrenLinkTheTree) {
  store_.InitLevelTables(0, 1);
  ASSERT_TRUE(store_.SetupDerivedLevel(1, -1));
  EXPECT_EQ(owner_.asked, (std::vector<std::pair<int, std::uint32_t>>{{1, 12}}));
  void* record = LargeBlockAppend(store_.GetRecordMemory(1), 8);
  static_cast<std::uint8_t*>(record)[0] = 0xAB;
  EXPECT_EQ(store_.AddItem(1, P(0), record), 0u);
  EXPECT_EQ(store_.AddItem(1, P(2), nullptr), 1u);
  EXPECT_EQ(store_.AddItem(1, P(4), nullptr), 2u);
  EXPECT_EQ(store_.GetRecordAddress(T(0)), record);
  EXPECT_EQ(store_.GetRecordAddress(T(1)), nullptr);

  store_.AttachChildren(1, 0, P(1), P(0));
  EXPECT_EQ(store_.GetNextSibling(P(0)), P(1));
  EXPECT_EQ(store_.GetParent(P(1)), T(0));
  EXPECT_EQ(store_.GetParent(P(0)), T(0));
  store_.AttachChildren(1, 1, P(3), kNoItem);  // last child looked up
  EXPECT_EQ(store_.GetNextSibling(P(2)), P(3));
  EXPECT_EQ(store_.GetLastChild(T(1)), P(3));
  EXPECT_EQ(store_.GetFirstChild(T(1)), P(2));
  EXPECT_EQ(store_.GetFirstChild(P(5)), P(5));  // a leaf is its own first child
  EXPECT_EQ(store_.GetParent(P(5)), kNoItem);
  // Each item sets the level's bit only on its own first leaf.
  EXPECT_EQ(store_.GetUnitStartMask(P(0)) & 1, 1u);
  EXPECT_EQ(store_.GetUnitStartMask(P(1)) & 1, 0u);
  EXPECT_EQ(store_.GetUnitStartMask(P(3)) & 1, 0u);
  EXPECT_EQ(store_.GetUnitStartMask(P(5)) & 1, 1u);  // in no transaction
}

// Leaves of two leaf levels mixed among one item's children: the unit-start
// walk steps from a run of one level's leaves to the other's and back.
TEST_F(CTraPoolTest, UnitStartsOfChildrenFromTwoLeafLevels) {
  const auto Q = [](std::uint32_t i) { return MakeItemId(5, i); };
  store_.SetupLevel(5, 4);
  BuildLevel(store_, 1, LevelMask(0b100001), {{P(0), P(1), Q(0), Q(1), P(2)}, {Q(2), P(3)}});
  BuildLevel(store_, 3, LevelMask(0b10), {{T(0), T(1)}});
  const std::vector<LevelItemId> leaves = {P(0), P(1), Q(0), Q(1), P(2), Q(2), P(3), P(4), Q(3)};
  // Bit 0: starts its transaction; bit 2: starts its transfer (or has none).
  const std::vector<std::uint32_t> expected = {0b101, 0, 0, 0, 0, 0b001, 0, 0b101, 0b101};
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    EXPECT_EQ(store_.GetUnitStartMask(leaves[i]) & 0b101, expected[i]) << Name(leaves[i]);
  }
}

// Records of one size in item order need no offset table; any other record
// (another size, none, a gap before it) makes the store keep offsets from
// then on. Every item's address stays the one it was added with, through
// rebuilds of the level.
TEST_F(CTraPoolTest, RecordAddressesAreKeptWhateverTheRecordsSizes) {
  struct Case {
    const char* name;
    std::int64_t gap;                // bytes before the first record
    std::vector<std::int64_t> sizes;  // per item; -1: no record
  };
  const Case cases[] = {
      {"one size", 0, {8, 8, 8, 8, 8}},
      {"a larger record", 0, {8, 8, 16, 8, 8}},
      {"no record midway", 0, {8, 8, 8, -1, 8}},
      {"no first record", 0, {-1, 8, 8}},
      {"no second record", 0, {8, -1, 8}},
      {"a gap before the first", 4, {8, 8, 8}},
      {"a larger first record", 0, {16, 8, 8}},
      {"a single item", 0, {10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_.ResetLevel(1);
    store_.InitLevelTables(0, 1);
    ASSERT_TRUE(store_.SetupDerivedLevel(1, -1));
    LargeBlockAppend(store_.GetRecordMemory(1), c.gap);
    std::vector<std::uint8_t*> records;
    for (const std::int64_t size : c.sizes) {
      auto* record = size < 0 ? nullptr : static_cast<std::uint8_t*>(LargeBlockAppend(store_.GetRecordMemory(1), size));
      store_.AddItem(1, kNoItem, record);
      records.push_back(record);
    }
    store_.MarkLevelComplete(1);
    for (std::uint32_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(store_.GetRecordAddress(T(i)), records[i]) << "item " << i;
    }
    EXPECT_EQ(store_.GetRecordAddress(T(static_cast<std::uint32_t>(records.size()))), nullptr);
  }
}

// The unit-start bits of each leaf after building, resetting and building
// again with another grouping: no bit of the first build stays behind, and
// the decoders' own mark (bit 31) keeps its value through it all.
TEST_F(CTraPoolTest, UnitStartBitsFollowEachBuildOfALevel) {
  auto starts = [this] {
    std::string bits;
    for (std::uint32_t i = 0; i < 12; ++i) bits += (store_.GetUnitStartMask(P(i)) & 1) ? '1' : '0';
    return bits;
  };
  EXPECT_EQ(starts(), "000000000000");  // level 1 not set up
  store_.SetUnitStartBits(P(4), 0x80000000u, 0x80000000u);
  BuildLevel(store_, 1, LevelMask(0b1), {{P(0), P(1), P(2)}, {P(3), P(4)}, {P(9), P(10)}});
  EXPECT_EQ(starts(), "100101111101");
  store_.ResetLevel(1);
  EXPECT_EQ(starts(), "000000000000");
  BuildLevel(store_, 1, LevelMask(0b1), {{P(1), P(2), P(3)}, {P(5), P(6)}});
  EXPECT_EQ(starts(), "110011011111");
  // Set up again without a reset: the level's bits start over as well.
  BuildLevel(store_, 1, LevelMask(0b1), {{P(7), P(8)}});
  EXPECT_EQ(starts(), "111111110111");
  for (std::uint32_t i = 0; i < 12; ++i) {
    EXPECT_EQ(store_.GetUnitStartMask(P(i)) & 0x80000000u, i == 4 ? 0x80000000u : 0u) << i;
  }
}

// A leaf level set up after a level is built (a saved segment level) starts
// no item of that level; once the level is built again, it starts its item
// there like every leaf no item holds.
TEST_F(CTraPoolTest, LeavesOfALaterLeafLevelStartNoItemOfABuiltLevel) {
  BuildLevel(store_, 1, LevelMask(0b1), {{P(0), P(1), P(2)}, {P(3), P(4)}});
  store_.SetupLevel(4, 3);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(store_.GetUnitStartMask(MakeItemId(4, i)) & 0b1001, 0b1000u) << i;
  }
  EXPECT_EQ(store_.GetUnitStartMask(P(1)) & 0b1001, 0b1000u);
  store_.ResetLevel(1);
  BuildLevel(store_, 1, LevelMask(0b1), {{P(1), P(2)}});
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(store_.GetUnitStartMask(MakeItemId(4, i)) & 0b1001, 0b1001u) << i;
  }
  EXPECT_EQ(store_.GetUnitStartMask(P(2)) & 0b1001, 0b1000u);
  EXPECT_EQ(store_.GetUnitStartMask(P(3)) & 0b1001, 0b1001u);
}

TEST_F(CTraPoolTest, NavigationQueries) {
  BuildFourLevels();
  store_.SetActiveLevels(LevelMask(0b1111));
  EXPECT_EQ(store_.GetTopAncestor(P(4)), X(0));
  EXPECT_EQ(store_.GetDepth(P(4)), 3);
  EXPECT_EQ(store_.GetDepth(P(8)), 0);
  EXPECT_EQ(store_.GetAncestorAtLevel(P(6), 2, true), S(0));
  EXPECT_EQ(store_.GetAncestorAtLevel(P(1), 2, true), kNoItem);  // T0 is in no split
  EXPECT_EQ(store_.GetAncestorAtLevel(P(1), 2, false), X(0));     // the walk passed above
  EXPECT_EQ(store_.GetAncestorOrSelf(P(10), 3), X(1));
  EXPECT_EQ(store_.GetAncestorOrSelf(P(8), 1), kNoItem);
  EXPECT_EQ(store_.GetDescendantInLevels(X(0), LevelMask::OfLevel(2), true), kNoItem);
  EXPECT_EQ(store_.GetDescendantInLevels(X(0), LevelMask::OfLevel(2), false), P(0));
  EXPECT_EQ(store_.GetFirstDescendantAtLevel(X(0), 1), T(0));
  EXPECT_EQ(store_.GetLastLeaf(X(0)), P(7));
  EXPECT_EQ(GetFirstLeafOfItem(store_, S(0)), P(3));
  EXPECT_EQ(store_.GetNextSiblingIfParentUsable(T(0), kNoItem), S(0));
  EXPECT_TRUE(store_.HasParent(T(3)));
  EXPECT_FALSE(store_.HasNextSibling(T(3)));

  Names children;
  for (CChildIterator it(store_, X(0)); it.IsValid(); it.Next()) {
    children.push_back(Name(it.Current()));
  }
  EXPECT_EQ(children, (Names{"T0", "S0"}));

  EXPECT_TRUE(store_.IsUnitStart(X(1)));
  EXPECT_FALSE(store_.IsUnitStart(T(1)));
  EXPECT_EQ(store_.GetLeafLevels(), LevelMask(1));
  EXPECT_EQ(store_.GetCompleteLevels(), LevelMask(0b1111));
}

TEST_F(CTraPoolTest, CompareOrder) {
  BuildFourLevels();
  store_.SetActiveLevels(LevelMask(0b1111));
  const struct {
    LevelItemId a, b;
    int expected;
  } cases[] = {
      {T(0), P(1), -1}, {P(1), T(0), 1}, {X(0), P(7), -1}, {P(4), P(4), 0},
      {P(4), P(9), -1}, {S(0), T(3), -1}, {T(2), P(3), 1}, {P(8), X(1), -1},
      {X(1), P(8), 1},  {T(0), S(0), -1}, {P(11), X(0), 1}, {T(2), T(1), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store_.CompareOrder(c.a, c.b), c.expected) << Name(c.a) << " vs " << Name(c.b);
  }
}

class CTraPoolOrderTest : public StoreTestEnv {};

TEST_F(CTraPoolOrderTest, InterleavedUnitsCompareInTheOrderOfTheWalk) {
  // Transactions T0 = P0-P1, T1 = P2 and T2 = P4-P5 on level 1; level 2
  // groups T0 and T2, so T1 and the lone packets P3 and P6 stand between
  // its children in time but follow it in the walk.
  FakeOwner owner;
  CTraPool store(&owner, 7);
  BuildLevel(store, 1, LevelMask(0b1), {{P(0), P(1)}, {P(2)}, {P(4), P(5)}});
  BuildLevel(store, 2, LevelMask(0b10), {{T(0), T(2)}});
  store.SetActiveLevels(LevelMask(0b111));
  std::vector<LevelItemId> walk;
  for (LevelItemId item = S(0); item != kNoItem; item = store.GetNextDun(item)) walk.push_back(item);
  std::vector<std::string> names;
  for (LevelItemId item : walk) names.push_back(Name(item));
  ASSERT_EQ(names, (std::vector<std::string>{"S0", "T0", "P0", "P1", "T2", "P4", "P5", "T1", "P2", "P3", "P6"}));
  for (std::size_t i = 0; i < walk.size(); ++i) {
    for (std::size_t j = i + 1; j < walk.size(); ++j) {
      EXPECT_EQ(store.CompareOrder(walk[i], walk[j]), -1) << names[i] << " vs " << names[j];
      EXPECT_EQ(store.CompareOrder(walk[j], walk[i]), 1) << names[j] << " vs " << names[i];
    }
  }
}

TEST_F(CTraPoolTest, NeighboursOnOtherLevels) {
  BuildFourLevels();
  store_.SetActiveLevels(LevelMask(0b1111));
  EXPECT_EQ(store_.GetNeighbourAtLevel(T(3), 1, true), kNoItem);   // last of its level
  EXPECT_EQ(store_.GetNeighbourAtLevel(T(0), 1, false), kNoItem);  // index 0
  EXPECT_EQ(store_.GetNeighbourAtLevel(T(1), 1, true), T(2));
  EXPECT_EQ(store_.GetNeighbourAtLevel(T(1), 0, true), P(3));
  EXPECT_EQ(store_.GetNeighbourAtLevel(T(1), 3, false), X(0));
  EXPECT_EQ(store_.GetNeighbourAtLevel(T(1), 3, true), X(1));
  EXPECT_EQ(store_.GetNeighbourAtLevel(P(8), 1, true), T(3));
  EXPECT_EQ(store_.GetNeighbourAtLevel(P(8), 1, false), T(2));
  EXPECT_EQ(store_.GetNeighbourAtLevel(P(8), 2, true), kNoItem);
  EXPECT_EQ(store_.GetNeighbourAtLevel(X(1), 0, false), P(8));
  store_.SetActiveLevels(LevelMask(0b11));
  EXPECT_EQ(store_.GetNeighbourAtLevel(P(8), 3, true), kNoItem);  // level not active
  EXPECT_EQ(store_.GetNeighbourAtLevelEx(P(8), 3, true), X(1));
}

TEST_F(CTraPoolTest, ResettingALevelResetsTheLevelsBuiltFromIt) {
  BuildFourLevels();
  store_.SetActiveLevels(LevelMask(0b1111));
  ASSERT_EQ(store_.GetUnitStartMask(P(8)) & 0b111, 0b111u);
  store_.ResetLevel(1);
  for (int level : {1, 2, 3}) {
    EXPECT_FALSE(store_.IsSetUp(level)) << level;
    EXPECT_FALSE(store_.IsComplete(level)) << level;
    EXPECT_FALSE(store_.Level(level).completion.IsSet()) << level;
  }
  EXPECT_EQ(store_.GetUnitStartMask(P(8)) & 0b111, 0u);
  EXPECT_EQ(store_.GetUnitStartMask(P(0)) & 0b111, 0u);
  EXPECT_EQ(store_.GetParent(P(0)), kNoItem);
  EXPECT_EQ(store_.GetActiveLevels(), LevelMask(1));
  EXPECT_EQ(store_.Level(0).derivedLevels.load(), 0u);

  // A new decoding: a waiter blocks until it completes.
  store_.InitLevelTables(0, 1);
  ASSERT_TRUE(store_.SetupDerivedLevel(1, -1));
  AddWithChildren(store_, 1, {P(0), P(1)});
  EXPECT_FALSE(store_.GetLevelEvents(LevelMask(0b10))[0]->Wait(0));
  store_.MarkLevelComplete(1);
  EXPECT_TRUE(store_.GetLevelEvents(LevelMask(0b10))[0]->Wait(0));
  store_.SetActiveLevels(LevelMask(0b11));
  EXPECT_EQ(store_.GetParent(P(1)), T(0));
  EXPECT_EQ(store_.GetNextDun(P(1)), P(2));
}

TEST_F(CTraPoolTest, EmptyStoreHasNoDisplayUnits) {
  FakeOwner owner;
  CTraPool empty(&owner, 0);
  empty.SetActiveLevels(LevelMask(1));
  EXPECT_TRUE(empty.IsComplete(0));
  EXPECT_EQ(empty.GetItemCount(0), 0u);
  EXPECT_EQ(empty.GetFirstDun(), kNoItem);
  EXPECT_EQ(empty.GetLastDun(), kNoItem);
}

TEST_F(CTraPoolTest, OrderChainInterleavesLeafLevels) {
  FakeOwner owner;
  CTraPool store(&owner, 4);  // packets P0-P3
  store.SetupLevel(4, 2);     // a segment level: items 4:0 and 4:1
  store.EnsureLevelOrder(0);
  store.LinkAfter(P(1), MakeItemId(4, 0));
  store.LinkAfter(P(3), MakeItemId(4, 1));
  store.SetActiveLevels(LevelMask(0b10001));
  std::vector<LevelItemId> chain;
  for (LevelItemId item = store.GetFirstDun(); item != kNoItem; item = store.GetNextInActiveLevels(item)) {
    chain.push_back(item);
  }
  EXPECT_EQ(chain, (std::vector<LevelItemId>{P(0), P(1), MakeItemId(4, 0), P(2), P(3), MakeItemId(4, 1)}));
  EXPECT_EQ(store.GetPrevLinked(P(2)), MakeItemId(4, 0));
  EXPECT_EQ(store.GetPrevLinked(MakeItemId(4, 0)), P(1));
  EXPECT_EQ(store.CompareOrder(MakeItemId(4, 0), P(2)), -1);
  EXPECT_EQ(store.CompareOrder(MakeItemId(4, 0), P(1)), 1);

  LevelItemId firsts[kLevelCount];
  LevelItemId lasts[kLevelCount];
  std::fill(firsts, firsts + kLevelCount, kNoItem);
  std::fill(lasts, lasts + kLevelCount, kNoItem);
  store.CollectLevelBounds(P(1), P(3), firsts, lasts);
  EXPECT_EQ(firsts[0], P(1));
  EXPECT_EQ(lasts[0], P(3));
  EXPECT_EQ(firsts[4], MakeItemId(4, 0));
  EXPECT_EQ(lasts[4], MakeItemId(4, 0));

  // In front of the first unit: the former first item hangs in after it.
  FakeOwner owner2;
  CTraPool front(&owner2, 2);
  front.SetupLevel(4, 1);
  front.LinkAfter(kNoItem, MakeItemId(4, 0));
  front.SetActiveLevels(LevelMask(0b10001));
  EXPECT_EQ(front.GetFirstDun(), MakeItemId(4, 0));
  EXPECT_EQ(front.GetNextInActiveLevels(MakeItemId(4, 0)), P(0));
}

TEST_F(CTraPoolTest, TreeLevelOverLinkIndexWidthIsRefused) {
  platform::RecordingMessageBoxes boxes;
  FakeOwner owner;
  CTraPool store(&owner, CTraPool::kMaxLinkedItems + 1);
  store.InitLevelTables(0, 1);
  std::string refusal;
  EXPECT_FALSE(store.SetupDerivedLevel(1, -1, &refusal));
  // The store shows nothing itself: its caller holds the store lock.
  EXPECT_TRUE(boxes.Texts().empty());
  EXPECT_EQ(refusal,
            "Too many items to build the Transaction level!\n\n"
            "The Packet level holds 33554433 items, but at most 33554432 items of a level can be "
            "grouped into higher levels.\n\nThe Transaction level is not built.");
  EXPECT_FALSE(store.IsSetUp(1));
  EXPECT_EQ(store.Level(0).derivedLevels.load(), 0u);
  EXPECT_TRUE(owner.asked.empty());
  // The packets' link table, never written for a refused level, takes no
  // memory: none of the 4 MB after its block's header page is resident.
  constexpr std::size_t kLinkBytes = std::size_t{4} << 20;
  const auto address =
      (reinterpret_cast<std::uintptr_t>(store.Level(0).nextOrParent.ElementAt(0)) & ~std::uintptr_t{4095}) + 4096;
  std::vector<unsigned char> resident(kLinkBytes / 4096);
  ASSERT_EQ(mincore(reinterpret_cast<void*>(address), kLinkBytes, resident.data()), 0);
  EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char page) { return (page & 1) != 0; }), 0);
}

// Two overlay levels over the transactions of the four-level trace, as
// script levels are built: level 7 holds T0, T1 and T3 (A0-A2), level 8
// holds T1 and T2 (B0, B1). T0-T2 are inside transfers, T3 too.
LevelItemId A(std::uint32_t i) { return MakeItemId(7, i); }
LevelItemId B(std::uint32_t i) { return MakeItemId(8, i); }

void BuildOverlayLevel(CTraPool& store, int level, int source, const std::vector<LevelItemId>& held) {
  store.InitLevelTables(source, level);
  ASSERT_TRUE(store.SetupDerivedLevel(level, store.GetItemCount(source)));
  store.MakeOverlayLevel(level);
  for (LevelItemId item : held) {
    store.AddOverlayItem(level, item, LargeBlockAppend(store.GetRecordMemory(level), 8));
  }
  store.MarkLevelComplete(level);
}

class CTraPoolOverlayTest : public CTraPoolTest {
 protected:
  void BuildOverlays() {
    BuildFourLevels();
    BuildOverlayLevel(store_, 7, 1, {T(0), T(1), T(3)});
    BuildOverlayLevel(store_, 8, 1, {T(1), T(2)});
  }
  // The transfers' and splits' links as the walk of all four levels sees
  // them.
  void ExpectFourLevelTreeUnchanged() {
    EXPECT_EQ(store_.GetParent(T(0)), X(0));
    EXPECT_EQ(store_.GetNextSibling(T(0)), S(0));
    EXPECT_EQ(store_.GetParent(T(1)), S(0));
    EXPECT_EQ(store_.GetNextSibling(T(1)), T(2));
    EXPECT_EQ(store_.GetParent(T(2)), S(0));
    EXPECT_EQ(store_.GetParent(T(3)), X(1));
    EXPECT_EQ(store_.GetLastChild(X(0)), S(0));
    const LevelMask active = store_.GetActiveLevels();
    store_.SetActiveLevels(LevelMask(0b1111));
    const Names expected = {"X0", "T0", "P0", "P1", "P2", "S0", "T1", "P3", "P4", "T2", "P5", "P6", "P7",
                            "P8", "X1", "T3", "P9", "P10", "P11"};
    EXPECT_EQ(WalkForward(), expected);
    EXPECT_EQ(WalkForwardEx(), expected);
    store_.SetActiveLevels(active);
  }
};

TEST_F(CTraPoolOverlayTest, OverlayItemsHoldTransactionsInsideTransfersWithoutTakingThem) {
  BuildOverlays();
  ExpectFourLevelTreeUnchanged();
  EXPECT_TRUE(store_.IsOverlayLevel(7));
  EXPECT_FALSE(store_.IsOverlayLevel(3));
  const struct {
    LevelItemId item;
    int level;
    LevelItemId holder;
  } holders[] = {{T(0), 7, A(0)}, {T(1), 7, A(1)}, {T(2), 7, kNoItem}, {T(3), 7, A(2)},
                 {T(0), 8, kNoItem}, {T(1), 8, B(0)}, {T(2), 8, B(1)}, {P(0), 7, kNoItem},
                 {T(0), 3, kNoItem}};
  for (const auto& h : holders) {
    EXPECT_EQ(store_.GetOverlayParent(h.item, h.level), h.holder) << Name(h.item) << " on " << h.level;
  }
  // An overlay item has its base item as its one child.
  EXPECT_EQ(store_.GetFirstChild(A(1)), T(1));
  EXPECT_EQ(store_.GetLastChild(A(1)), T(1));
  EXPECT_EQ(store_.GetLastLeaf(A(1)), P(4));
  Names children;
  for (CChildIterator it(store_, A(1)); it.IsValid(); it.Next()) {
    children.push_back(Name(it.Current()));
  }
  EXPECT_EQ(children, (Names{"T1"}));
  // The record of each item, the leaf bits of its level on its first leaf.
  EXPECT_NE(store_.GetRecordAddress(A(2)), nullptr);
  EXPECT_EQ(store_.GetUnitStartMask(P(3)) & (1u << 6), 1u << 6);
  EXPECT_EQ(store_.GetUnitStartMask(P(4)) & (1u << 6), 0u);
  EXPECT_EQ(store_.GetUnitStartMask(P(5)) & (1u << 6), 1u << 6);  // T2 is not on level 7
  EXPECT_EQ(store_.GetUnitStartMask(P(6)) & (1u << 7), 0u);
  // Asked for the level itself, the walk up goes through the overlay.
  EXPECT_EQ(store_.GetAncestorOrSelf(P(10), 7), A(2));
  EXPECT_EQ(store_.GetAncestorOrSelf(P(10), 3), X(1));
  EXPECT_EQ(store_.GetAncestorOrSelf(P(6), 8), B(1));
  EXPECT_EQ(store_.GetAncestorOrSelf(P(6), 7), kNoItem);
}

TEST_F(CTraPoolOverlayTest, AViewOfAnOverlayLevelShowsEachHeldItemUnderItsHolder) {
  BuildOverlays();
  // Transactions and level 7: every transaction level 7 holds shows under
  // its item, the others stand alone.
  store_.SetActiveLevels(LevelMask(0b10000011));
  const Names level7 = {"A0", "T0", "P0", "P1", "P2", "A1", "T1", "P3", "P4", "T2", "P5", "P6", "P7",
                        "P8", "A2", "T3", "P9", "P10", "P11"};
  EXPECT_EQ(WalkForward(), level7);
  EXPECT_EQ(WalkForwardEx(), level7);
  EXPECT_EQ(WalkBackward(), level7);
  EXPECT_EQ(store_.GetDepth(P(3)), 2);
  EXPECT_EQ(store_.GetAncestorAtLevel(P(3), 7, true), A(1));
  EXPECT_EQ(store_.GetAncestorAtLevel(P(6), 7, true), kNoItem);
  EXPECT_EQ(store_.GetNeighbourAtLevel(T(2), 7, true), A(2));
  EXPECT_EQ(store_.GetNeighbourAtLevel(T(2), 7, false), A(1));
  EXPECT_EQ(store_.GetNextSiblingIfParentUsable(T(1), A(1)), kNoItem);
  for (std::size_t i = 0; i + 1 < level7.size(); ++i) {
    LevelItemId a = kNoItem, b = kNoItem;
    for (LevelItemId item = FirstTopUnit(); item != kNoItem; item = store_.GetNextDun(item)) {
      if (Name(item) == level7[i]) a = item;
      if (Name(item) == level7[i + 1]) b = item;
    }
    EXPECT_EQ(store_.CompareOrder(a, b), -1) << level7[i] << " vs " << level7[i + 1];
  }
  // Level 8 alone over the same transactions.
  store_.SetActiveLevels(LevelMask(0b100000011));
  EXPECT_EQ(WalkForwardEx(), (Names{"T0", "P0", "P1", "P2", "B0", "T1", "P3", "P4", "B1", "T2", "P5", "P6", "P7",
                                    "P8", "T3", "P9", "P10", "P11"}));
  // With the transfers shown too, a transaction stays in its transfer: the
  // view shows one tree, and the transfers' tree wins.
  store_.SetActiveLevels(LevelMask(0b10001111));
  EXPECT_EQ(WalkForwardEx(), (Names{"X0", "T0", "P0", "P1", "P2", "S0", "T1", "P3", "P4", "T2", "P5", "P6", "P7",
                                    "P8", "X1", "T3", "P9", "P10", "P11"}));
}

TEST_F(CTraPoolOverlayTest, ResettingAnOverlayLevelLeavesTheTransfersLinked) {
  BuildOverlays();
  store_.SetActiveLevels(LevelMask(0b10001111));
  store_.ResetLevel(7);
  EXPECT_FALSE(store_.IsSetUp(7));
  EXPECT_FALSE(store_.IsOverlayLevel(7));
  EXPECT_EQ(store_.GetOverlayParent(T(0), 7), kNoItem);
  EXPECT_EQ(store_.GetOverlayParent(T(1), 8), B(0));
  EXPECT_EQ(store_.GetUnitStartMask(P(0)) & (1u << 6), 0u);
  EXPECT_EQ(store_.Level(1).overlayLevels.load(), 1u << 8);
  ExpectFourLevelTreeUnchanged();
  // Built again, it holds the same items.
  BuildOverlayLevel(store_, 7, 1, {T(0), T(1), T(3)});
  EXPECT_EQ(store_.GetOverlayParent(T(3), 7), A(2));
  // Resetting the transactions takes every level over them.
  store_.ResetLevel(1);
  for (int level : {1, 3, 7, 8}) EXPECT_FALSE(store_.IsSetUp(level)) << level;
  EXPECT_EQ(store_.Level(1).overlayLevels.load(), 0u);
}

TEST_F(CTraPoolOverlayTest, AnOverlayLevelOverAnotherOneMarksOnlyTheLeavesOfWhatItHolds) {
  // Level 9 over level 7: C0 holds A0 (T0), C1 holds A2 (T3). Marking C0's
  // leaves must stop at T0: T0's siblings in its transfer (S0 with T1, T2)
  // keep their own unit starts.
  BuildOverlays();
  BuildOverlayLevel(store_, 9, 7, {A(0), A(2)});
  EXPECT_EQ(store_.GetUnitStartMask(P(3)) & (1u << 8), 1u << 8);
  EXPECT_EQ(store_.GetUnitStartMask(P(5)) & (1u << 8), 1u << 8);
  EXPECT_EQ(store_.GetUnitStartMask(P(1)) & (1u << 8), 0u);
  store_.SetActiveLevels(LevelMask(0b1010000011));
  const Names expected = {"C0", "A0", "T0", "P0", "P1", "P2", "A1", "T1", "P3", "P4", "T2", "P5",
                          "P6", "P7", "P8", "C1", "A2", "T3", "P9", "P10", "P11"};
  EXPECT_EQ(WalkForward(), expected);
  EXPECT_EQ(WalkForwardEx(), expected);
  EXPECT_EQ(store_.GetAncestorOrSelf(P(10), 9), MakeItemId(9, 1));
  EXPECT_EQ(store_.GetAncestorOrSelf(P(3), 9), kNoItem);
}

TEST_F(CTraPoolOverlayTest, AnOverlayItemHoldsOnlyItemsOfItsSourceLevels) {
  BuildFourLevels();
  store_.InitLevelTables(1, 7);
  ASSERT_TRUE(store_.SetupDerivedLevel(7, 4));
  EXPECT_THROW(store_.AddOverlayItem(7, T(0), nullptr), std::logic_error);  // not an overlay level yet
  store_.MakeOverlayLevel(7);
  EXPECT_THROW(store_.AddOverlayItem(7, X(0), nullptr), std::logic_error);
  EXPECT_THROW(store_.AddOverlayItem(7, T(9), nullptr), std::logic_error);
  EXPECT_EQ(store_.AddOverlayItem(7, T(2), nullptr), 0u);
  EXPECT_EQ(store_.GetParent(T(2)), S(0));
}

// Random trees of five levels with overlay levels over them, built, reset
// and built again: the unit-start bit of each level reads set on the first
// leaf of each item (and on leaves in no item) and clear on its other
// leaves, as a plain recursive walk of the items finds them.
namespace {

struct MarkRng {
  std::uint64_t state;
  std::uint32_t Next(std::uint32_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>((state >> 33) % n);
  }
};

void ReferenceLeaves(const CTraPool& store, LevelItemId item, std::vector<LevelItemId>& out) {
  if (store.IsLeafLevel(ItemLevel(item))) {
    out.push_back(item);
    return;
  }
  LevelItemId child = store.GetFirstChild(item);
  if (store.IsOverlayLevel(ItemLevel(item))) {
    if (child != kNoItem) ReferenceLeaves(store, child, out);
    return;
  }
  for (; child != kNoItem; child = store.GetNextSibling(child)) ReferenceLeaves(store, child, out);
}

void ExpectUnitStarts(const CTraPool& store, int level, std::uint32_t packets, int seed) {
  std::vector<int> expected(packets, 1);
  for (std::uint32_t i = 0; i < store.GetItemCount(level); ++i) {
    std::vector<LevelItemId> leaves;
    ReferenceLeaves(store, MakeItemId(level, i), leaves);
    for (std::size_t k = 0; k < leaves.size(); ++k) expected[ItemIndex(leaves[k])] = k == 0 ? 1 : 0;
  }
  for (std::uint32_t p = 0; p < packets; ++p) {
    ASSERT_EQ((store.GetUnitStartMask(P(p)) >> (level - 1)) & 1, static_cast<std::uint32_t>(expected[p]))
        << "seed " << seed << ", level " << level << ", packet " << p;
  }
}

// Groups runs of the items (in order) into items of level, leaving some
// alone; returns what stands on top afterwards.
std::vector<LevelItemId> GroupRandomRuns(CTraPool& store, int level, LevelMask sources,
                                         const std::vector<LevelItemId>& items, MarkRng& rng) {
  std::int64_t planned = 0;
  for (LevelMaskIterator it(sources, false); it.level != -1; LevelMaskNext(it)) {
    store.InitLevelTables(it.level, level);
    planned += store.GetItemCount(it.level);
  }
  EXPECT_TRUE(store.SetupDerivedLevel(level, planned));
  std::vector<LevelItemId> top;
  for (std::size_t i = 0; i < items.size();) {
    if (rng.Next(3) == 0) {
      top.push_back(items[i++]);
      continue;
    }
    const std::size_t n = std::min<std::size_t>(1 + rng.Next(4), items.size() - i);
    const std::uint32_t index = store.AddItem(level, items[i], LargeBlockAppend(store.GetRecordMemory(level), 8));
    for (std::size_t k = 1; k < n; ++k) {
      store.AttachChildren(level, index, items[i + k], rng.Next(2) ? items[i + k - 1] : kNoItem);
    }
    top.push_back(MakeItemId(level, index));
    i += n;
  }
  store.MarkLevelComplete(level);
  return top;
}

void HoldRandomItems(CTraPool& store, int level, int source, MarkRng& rng) {
  store.InitLevelTables(source, level);
  ASSERT_TRUE(store.SetupDerivedLevel(level, store.GetItemCount(source)));
  store.MakeOverlayLevel(level);
  for (std::uint32_t i = 0; i < store.GetItemCount(source); ++i) {
    if (rng.Next(2)) {
      store.AddOverlayItem(level, MakeItemId(source, i), LargeBlockAppend(store.GetRecordMemory(level), 8));
    }
  }
  store.MarkLevelComplete(level);
}

std::vector<LevelItemId> ItemsOfLevel(const CTraPool& store, int level) {
  std::vector<LevelItemId> items;
  for (std::uint32_t i = 0; i < store.GetItemCount(level); ++i) items.push_back(MakeItemId(level, i));
  return items;
}

}  // namespace

TEST_F(CTraPoolTest, UnitStartsOfRandomTreesAndOverlaysMatchARecursiveWalk) {
  for (int seed = 1; seed <= 200; ++seed) {
    MarkRng rng{static_cast<std::uint64_t>(seed)};
    FakeOwner owner;
    const std::uint32_t packets = 40 + rng.Next(60);
    CTraPool store(&owner, packets);
    GroupRandomRuns(store, 1, LevelMask(0b1), ItemsOfLevel(store, 0), rng);
    std::vector<LevelItemId> top = GroupRandomRuns(store, 2, LevelMask(0b10), ItemsOfLevel(store, 1), rng);
    GroupRandomRuns(store, 3, LevelMask(0b110), top, rng);
    HoldRandomItems(store, 7, 1, rng);
    HoldRandomItems(store, 9, 7, rng);
    GroupRandomRuns(store, 4, LevelMask(0b1000), ItemsOfLevel(store, 3), rng);
    HoldRandomItems(store, 8, 3, rng);
    for (int level : {1, 2, 3, 4, 7, 8, 9}) ExpectUnitStarts(store, level, packets, seed);
    // The splits (and what stands on them) and level 7 (and 9) again.
    store.ResetLevel(2);
    store.ResetLevel(7);
    top = GroupRandomRuns(store, 2, LevelMask(0b10), ItemsOfLevel(store, 1), rng);
    HoldRandomItems(store, 7, 1, rng);
    GroupRandomRuns(store, 3, LevelMask(0b110), top, rng);
    HoldRandomItems(store, 8, 3, rng);
    HoldRandomItems(store, 9, 7, rng);
    for (int level : {1, 2, 3, 7, 8, 9}) ExpectUnitStarts(store, level, packets, seed);
  }
}

// Source tables of some size are brought in on a thread of their own while
// the level is built: a level reset, built again, or a store ended while
// that thread may still run keeps every link and unit start it was given.
TEST_F(CTraPoolTest, LevelsOverLargeSourceTablesResetAndEndWhileTheirPagesComeIn) {
  constexpr std::uint32_t kPackets = 200000;  // some 1.2 MB of source tables
  {
    CTraPool store(&owner_, kPackets);
    store.InitLevelTables(0, 1);
    ASSERT_TRUE(store.SetupDerivedLevel(1, kPackets));
    store.ResetLevel(1);
    std::vector<std::vector<LevelItemId>> pairs;
    for (std::uint32_t p = 0; p + 1 < kPackets; p += 2) pairs.push_back({P(p), P(p + 1)});
    BuildLevel(store, 1, LevelMask(0b1), pairs);
    ASSERT_EQ(store.GetItemCount(1), kPackets / 2);
    for (std::uint32_t p : {0u, 1u, 65536u, 65537u, kPackets - 2, kPackets - 1}) {
      EXPECT_EQ(store.GetParent(P(p)), T(p / 2)) << p;
      EXPECT_EQ(store.GetUnitStartMask(P(p)) & 1u, p % 2 == 0 ? 1u : 0u) << p;
    }
  }
  CTraPool ended(&owner_, kPackets);
  ended.InitLevelTables(0, 1);
  ASSERT_TRUE(ended.SetupDerivedLevel(1, kPackets));
}

// A level over large source tables brings their pages in on a thread of
// its own; when the system refuses that thread the level is built all the
// same.
TEST_F(CTraPoolTest, LevelIsBuiltWhenTheSystemRefusesAThread) {
  constexpr std::uint32_t kPackets = 200000;  // some 1.2 MB of source tables
  CTraPool store(&owner_, kPackets);
  store.InitLevelTables(0, 1);
  // No thread gets a stack larger than the address space.
  pthread_attr_t saved;
  pthread_attr_t huge;
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  pthread_attr_init(&huge);
  pthread_attr_setstacksize(&huge, std::size_t{1} << 47);
  pthread_setattr_default_np(&huge);
  bool refused = false;
  try {
    std::thread([] {}).join();
  } catch (const std::system_error&) {
    refused = true;
  }
  bool built = false;
  std::string error;
  if (refused) {
    try {
      built = store.SetupDerivedLevel(1, kPackets);
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  pthread_setattr_default_np(&saved);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&saved);
  if (!refused) GTEST_SKIP() << "the system gave a thread a stack larger than the address space";
  ASSERT_TRUE(built) << error;
  AddWithChildren(store, 1, {P(0), P(1), P(2)});
  AddWithChildren(store, 1, {P(kPackets - 2), P(kPackets - 1)});
  store.MarkLevelComplete(1);
  EXPECT_EQ(store.GetParent(P(1)), T(0));
  EXPECT_EQ(store.GetLastChild(T(1)), P(kPackets - 1));
  EXPECT_EQ(store.GetUnitStartMask(P(kPackets - 2)) & 1u, 1u);
  EXPECT_EQ(store.GetUnitStartMask(P(kPackets - 1)) & 1u, 0u);
}

// Levels built over leaves and items of the level below together: an
// item may hold packets before, between and after transactions, and leaves
// under it of one level followed by an item of another.
TEST_F(CTraPoolTest, UnitStartsOfItemsOverLeavesAndItemsTogetherMatchARecursiveWalk) {
  for (int seed = 1; seed <= 200; ++seed) {
    MarkRng rng{static_cast<std::uint64_t>(seed)};
    FakeOwner owner;
    const std::uint32_t packets = 40 + rng.Next(60);
    CTraPool store(&owner, packets);
    const std::vector<LevelItemId> top1 = GroupRandomRuns(store, 1, LevelMask(0b1), ItemsOfLevel(store, 0), rng);
    std::vector<LevelItemId> top2 = GroupRandomRuns(store, 2, LevelMask(0b11), top1, rng);
    GroupRandomRuns(store, 3, LevelMask(0b111), top2, rng);
    for (int level : {1, 2, 3}) ExpectUnitStarts(store, level, packets, seed);
    store.ResetLevel(2);  // and 3 with it
    top2 = GroupRandomRuns(store, 2, LevelMask(0b11), top1, rng);
    GroupRandomRuns(store, 3, LevelMask(0b111), top2, rng);
    for (int level : {1, 2, 3}) ExpectUnitStarts(store, level, packets, seed);
  }
}

// The unit-start masks are kept in two halves (levels 1-15 with bit 31,
// and levels 16-29 with bit 30); the second is made only when one of its
// bits is first written. Levels on both sides of the split, rebuilt, and a
// leaf level set up once they are marked, against the plain walk.
TEST_F(CTraPoolTest, UnitStartsOfLevelsOnBothHalvesOfTheMaskMatchARecursiveWalk) {
  for (int seed = 1; seed <= 100; ++seed) {
    MarkRng rng{static_cast<std::uint64_t>(seed)};
    FakeOwner owner;
    const std::uint32_t packets = 41 + rng.Next(60);  // odd counts too: two entries a word
    CTraPool store(&owner, packets);
    GroupRandomRuns(store, 1, LevelMask(0b1), ItemsOfLevel(store, 0), rng);
    const std::vector<LevelItemId> top15 = GroupRandomRuns(store, 15, LevelMask(0b10), ItemsOfLevel(store, 1), rng);
    ASSERT_EQ(store.Level(0).unitStartHigh.load(), nullptr) << "levels 1-15 need no second half";
    const LevelMask under16((1u << 1) | (1u << 15));
    const LevelMask under29((1u << 1) | (1u << 15) | (1u << 16));
    std::vector<LevelItemId> top16 = GroupRandomRuns(store, 16, under16, top15, rng);
    HoldRandomItems(store, 20, 16, rng);
    GroupRandomRuns(store, 29, under29, top16, rng);
    for (int level : {1, 15, 16, 20, 29}) ExpectUnitStarts(store, level, packets, seed);
    store.ResetLevel(16);  // and 20 and 29 with it
    for (std::uint32_t p = 0; p < packets; ++p) {
      ASSERT_EQ(store.GetUnitStartMask(P(p)) & ((1u << 15) | (1u << 19) | (1u << 28)), 0u) << seed;
    }
    top16 = GroupRandomRuns(store, 16, under16, top15, rng);
    GroupRandomRuns(store, 29, under29, top16, rng);
    for (int level : {1, 15, 16, 29}) ExpectUnitStarts(store, level, packets, seed);
    // New leaves start no item of a marked level, on either half.
    store.SetupLevel(5, 3);
    for (std::uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(store.GetUnitStartMask(MakeItemId(5, i)) & ((1u << 0) | (1u << 15) | (1u << 28)), 0u) << seed;
    }
  }
}

// SetUnitStartBits on bits of both halves and the decoders' bits 30 and 31,
// against a plain 32-bit mask per leaf.
TEST_F(CTraPoolTest, UnitStartBitsOfBothHalvesReadBackAsWritten) {
  const std::uint32_t levelBits = (1u << 0) | (1u << 14) | (1u << 15) | (1u << 28);
  struct Case {
    std::uint32_t mask;
    std::uint32_t bits;
  };
  const Case kCases[] = {
      {0x80000000u, 0x80000000u},  // bit 31 alone: the first half only
      {0x40000000u, 0x40000000u},  // bit 30 alone: makes the second half
      {0xC0000000u, 0x80000000u},  // both decoder bits, one cleared
      {1u << 15, 0},               // level 16 does not start here
      {(1u << 14) | (1u << 15), 1u << 15},
      {levelBits, 0},
      {levelBits | 0xC0000000u, levelBits | 0xC0000000u},
      {1u << 28, 0},
      {0xFFFFFFFFu, 0x40000001u},
  };
  FakeOwner owner;
  CTraPool store(&owner, 7);
  for (int level : {1, 15, 16, 29}) {
    store.InitLevelTables(0, level);
    ASSERT_TRUE(store.SetupDerivedLevel(level, 7));
  }
  // Every leaf starts its (missing) item of every level set up.
  std::vector<std::uint32_t> plain(7, levelBits);
  for (std::size_t c = 0; c < std::size(kCases); ++c) {
    for (std::uint32_t leaf : {0u, 3u, 6u}) {
      const std::uint32_t leafMask = leaf == 3 ? kCases[c].mask & ~0x80000000u : kCases[c].mask;
      store.SetUnitStartBits(P(leaf), leafMask, kCases[c].bits);
      plain[leaf] = (plain[leaf] & ~leafMask) | (kCases[c].bits & leafMask);
    }
    for (std::uint32_t p = 0; p < 7; ++p) {
      ASSERT_EQ(store.GetUnitStartMask(P(p)) & (levelBits | 0xC0000000u), plain[p]) << "case " << c << ", P" << p;
    }
  }
  EXPECT_EQ(store.GetUnitStartMask(P(7)), 0u);  // past the leaves
}

TEST(CHandleRing, PushPopWrapsAndStopsAtEmptySlots) {
  CHandleRing ring(3);
  EXPECT_EQ(ring.Pop(), kNoItem);
  for (LevelItemId item : {1u, 2u, 3u, 4u}) {
    ring.Push(item);
  }
  EXPECT_EQ(ring.Pop(), 4u);
  EXPECT_EQ(ring.Pop(), 3u);
  EXPECT_EQ(ring.Pop(), 2u);  // 1 was overwritten
  EXPECT_EQ(ring.Pop(), kNoItem);
}

}  // namespace
