/*
 * These tests pin down how a paged table of 32-bit entries stores, bounds and frees its contents.
 * Plan sets the capacity, Append and Resize fill the table within it, and ElementAt or HalfAt
 * gives the address of an entry or of a 16-bit half. Small page shifts let a few thousand entries
 * span several pages, so the checks can sit on both sides of a page boundary.
 */
#include "trace/CPagedIntTable.h"

#include <gtest/gtest.h>

namespace {

TEST(CPagedIntTable, HoldsValuesAcrossPageBoundaries) {
  CPagedIntTable table(10);  // 1024 entries a page
  table.Plan(5000);
  for (std::uint32_t i = 0; i < 5000; ++i) {
    table.Append(i * 7 + 1);
  }
  EXPECT_EQ(table.Count(), 5000u);
  // Four full pages hold 4096 entries and the remaining 904 need a fifth.
  EXPECT_EQ(table.PageCount(), 5u);
  for (std::uint32_t i : {0u, 1023u, 1024u, 2047u, 2048u, 4095u, 4096u, 4999u}) {
    EXPECT_EQ(*table.ElementAt(i), i * 7 + 1) << i;
  }
  *table.ElementAt(1024) = 42;
  EXPECT_EQ(*table.ElementAt(1023), 1023u * 7 + 1);
  EXPECT_EQ(*table.ElementAt(1024), 42u);
}

// A table of 16-bit halves: half i lies in entry i / 2, the even one
// first, on every page, with the page size given at construction or set
// later.
TEST(CPagedIntTable, HalvesLieInTheirEntriesAcrossPageBoundaries) {
  for (int shift : {10, 3}) {
    CPagedIntTable table(10);
    table.SetPageShift(shift);
    table.Plan(2500);
    table.Resize(2500, 0);
    // An entry has two halves, so a page holds 2048 of them at shift 10 and 16 at shift 3.
    const std::uint32_t pageHalves = 2u << shift;
    for (std::uint32_t i : {0u, 1u, pageHalves - 1, pageHalves, pageHalves + 1, 2 * pageHalves - 1, 2 * pageHalves,
                            2048u, 2049u, 4097u, 4999u}) {
      const auto* half = reinterpret_cast<const unsigned char*>(table.HalfAt(i));
      const auto* entry = reinterpret_cast<const unsigned char*>(table.ElementAt(i / 2));
      // The offset is in bytes: half 2049 must lie 2 bytes into entry 1024.
      EXPECT_EQ(half, entry + 2 * (i % 2)) << "shift " << shift << ", half " << i;
    }
  }
}

TEST(CPagedIntTable, ResizeFillsEveryByteAcrossPages) {
  CPagedIntTable table(10);
  table.Plan(3000);
  // The fill value is a byte repeated through the entry, so 0xFF reads back as 0xFFFFFFFF.
  table.Resize(2500, 0xFF);
  EXPECT_EQ(table.Count(), 2500u);
  EXPECT_EQ(table.PageCount(), 3u);
  EXPECT_EQ(*table.ElementAt(0), 0xFFFFFFFFu);
  EXPECT_EQ(*table.ElementAt(1024), 0xFFFFFFFFu);
  EXPECT_EQ(*table.ElementAt(2499), 0xFFFFFFFFu);
  // Shrinking refills the entries that stay: 1499 held 0xFFFFFFFF until here.
  table.Resize(1500, 0);
  EXPECT_EQ(*table.ElementAt(1499), 0u);
  // Appending after a resize goes on behind it.
  table.Append(9);
  EXPECT_EQ(*table.ElementAt(1500), 9u);
}

TEST(CPagedIntTable, SmallPlanHasOnePageOfThatCapacity) {
  CPagedIntTable table;  // 2^20 entries a page
  table.Plan(5);
  for (std::uint32_t i = 0; i < 5; ++i) {
    table.Append(i);
  }
  EXPECT_EQ(table.PageCount(), 1u);
  EXPECT_EQ(table.CommittedBytes(), 4096u);
  // The limit is the planned 5, not the 2^20 entries of a default page, and the refused append
  // leaves the count alone.
  EXPECT_THROW(table.Append(5), CPagedTableOverflow);
  EXPECT_EQ(table.Count(), 5u);
}

TEST(CPagedIntTable, AppendingPastThePlanNeverWrapsOntoEarlierEntries) {
  // Planned for 1025 entries of 1024 a page: two page slots. Entry 2048 would
  // land on page 0 again and overwrite entry 0.
  CPagedIntTable table(10);
  table.Plan(1025);
  for (std::uint32_t i = 0; i < 1025; ++i) {
    table.Append(1000 + i);
  }
  try {
    table.Append(7);
    FAIL() << "appending beyond the plan must be refused";
  } catch (const CPagedTableOverflow& e) {
    EXPECT_STREQ(e.what(), "Record store table overflow: 1026 entries wanted in a table planned for 1025");
  }
  EXPECT_EQ(table.Count(), 1025u);
  EXPECT_EQ(*table.ElementAt(0), 1000u);
  EXPECT_EQ(*table.ElementAt(1024), 2024u);
  EXPECT_THROW(table.Resize(1026, 0), CPagedTableOverflow);

  CPagedIntTable unplanned;
  // Without a plan the very first entry is refused.
  EXPECT_THROW(unplanned.Append(1), CPagedTableOverflow);
}

TEST(CPagedIntTable, ReleaseKeepsThePlanAndResetDropsIt) {
  CPagedIntTable table(10);
  table.Plan(2000);
  table.Resize(2000, 0);
  table.Release();
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_EQ(table.PageCount(), 0u);
  EXPECT_TRUE(table.IsPlanned());
  // No new Plan call is needed here, because Release dropped only the entries and pages.
  table.Append(3);
  EXPECT_EQ(*table.ElementAt(0), 3u);
  table.Reset();
  EXPECT_FALSE(table.IsPlanned());
  EXPECT_EQ(table.PlannedCount(), 0u);
}

}  // namespace
