// The level toolbar's tree: places and connecting points of the USB levels,
// a level built from two levels, a level without a button, script levels.
#include <gtest/gtest.h>

#include "trace/CLevelDescriptor.h"
#include "traceview/CTraLevelToolbar.h"

namespace {

using Place = CTraLevelToolbar::LevelPlace;

std::vector<int> Box(const Place& p) { return {p.left, p.top, p.right, p.bottom}; }

}  // namespace

TEST(TraLevelToolbar, TransferSpansTransactionsAndSplitTransactions) {
  CLevelDescriptor levels;
  ApplyUsbLevelValues(levels);
  CTraLevelToolbar bar;
  bar.SetLevelDescriptor(&levels);
  bar.SetButtonLevels({0, 1, 2, 3});
  EXPECT_EQ(bar.FindLevelButton(2), 2);
  EXPECT_EQ(bar.FindLevelButton(7), -1);
  EXPECT_EQ(bar.GetButtonSourceLevels(3), LevelMask(0b0110));
  const auto size = bar.CalcTreeSize(24, 22);
  EXPECT_EQ(size, std::make_pair(56, 110));
  // Packets at the bottom, transfers on top, each above its sources.
  EXPECT_EQ(Box(bar.GetPlace(0)), (std::vector<int>{1, 88, 55, 109}));
  EXPECT_EQ(Box(bar.GetPlace(1)), (std::vector<int>{1, 59, 55, 80}));
  EXPECT_EQ(Box(bar.GetPlace(2)), (std::vector<int>{1, 30, 24, 51}));
  // The transfer button spans both of its sources and has two lines: one
  // down to the split transactions' slot, one past them to the
  // transactions.
  EXPECT_EQ(Box(bar.GetPlace(3)), (std::vector<int>{1, 1, 55, 22}));
  EXPECT_EQ(bar.GetPlace(3).points, (std::vector<std::pair<int, int>>{{12, 22}, {43, 51}}));
  EXPECT_EQ(bar.GetPlace(4).IsEmpty(), true);
}

TEST(TraLevelToolbar, LevelWithoutButtonIsSkipped) {
  CLevelDescriptor levels;
  ApplyUsbLevelValues(levels);
  CTraLevelToolbar bar;
  bar.SetLevelDescriptor(&levels);
  bar.SetButtonLevels({0, 1, 3});
  // Its sources count as the transfers' sources; its derived levels hang
  // under its sources.
  EXPECT_EQ(bar.GetButtonSourceLevels(3), LevelMask(0b0010));
  EXPECT_EQ(bar.GetButtonDerivedLevels(1), LevelMask(0b1000));
  EXPECT_EQ(bar.CalcTreeSize(24, 22, 3, 3), std::make_pair(24 + 2 * 3 + 1, 81 + 2 * 3));
  EXPECT_TRUE(bar.GetPlace(2).IsEmpty());
  EXPECT_EQ(Box(bar.GetPlace(3)), (std::vector<int>{1, 1, 24, 22}));
  EXPECT_EQ(Box(bar.GetPlace(1)), (std::vector<int>{1, 30, 24, 51}));
  EXPECT_EQ(Box(bar.GetPlace(0)), (std::vector<int>{1, 59, 24, 80}));
}

TEST(TraLevelToolbar, ScriptLevelsTakeTheirPlace) {
  CLevelDescriptor levels;
  ApplyUsbLevelValues(levels);
  levels.SetLevelSources(5, LevelMask::OfLevel(3));  // a decoding script's level over transfers
  CTraLevelToolbar bar;
  bar.SetLevelDescriptor(&levels);
  bar.SetButtonLevels({0, 1, 2, 3, 5});
  bar.CalcTreeSize(24, 22);
  const Place& script = bar.GetPlace(5);
  const Place& transfer = bar.GetPlace(3);
  ASSERT_FALSE(script.IsEmpty());
  EXPECT_LT(script.bottom, transfer.top);  // above the level it is built from
  for (int level = 0; level < 4; ++level) {
    for (int other = level + 1; other < 4; ++other) {
      const Place& a = bar.GetPlace(level);
      const Place& b = bar.GetPlace(other);
      EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) << level << other;
    }
  }
}
