#include "traceview/CAllMarkersDlg.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(CAllMarkersDlg, DuplicateStepsOverMarkedNumbers) {
  const std::set<int> marked = {5, 6};
  auto isMarked = [&](int n) { return marked.count(n) != 0; };
  // Arrow steps: +1 from 4 passes 5 and 6; -1 from 7 passes them back.
  EXPECT_EQ(CAllMarkersDlg::FindFreeNumber(isMarked, 4 + 1, 1, false, 0, 9, 4), 7);
  EXPECT_EQ(CAllMarkersDlg::FindFreeNumber(isMarked, 7 - 1, -1, false, 0, 9, 7), 4);
  // Past the highest number without wrap the number stays; with wrap the
  // search turns round from the current number.
  const std::set<int> top = {8, 9};
  auto isTop = [&](int n) { return top.count(n) != 0; };
  EXPECT_EQ(CAllMarkersDlg::FindFreeNumber(isTop, 8, 1, false, 0, 9, 8), 8);
  EXPECT_EQ(CAllMarkersDlg::FindFreeNumber(isTop, 8, 1, true, 0, 9, 8), 7);
  EXPECT_EQ(CAllMarkersDlg::FindFreeNumber([](int) { return true; }, 0, 1, true, 0, 3, 2), 2);
}

}  // namespace
