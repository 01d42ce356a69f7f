// The graph engine core: the sample ring, extents and idle samples, legends,
// markers and the bar coverage arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphs/CBUGraph.h"
#include "graphs/CBUGraphBuilder.h"
#include "graphs/CBUGraphManager.h"
#include "graphs/CCoverageMap.h"
#include "platform/core/MessageBox.h"

namespace {

// Samples of 12 bytes: x (int32), y (int32, -1 idle), key.
class TestBuilder : public CBUGraphBuilder {
  PLATFORM_DECLARE_SERIAL(TestBuilder)

 public:
  // Must agree with the 12 bytes Sample builds and with the stride used to step through packed
  // samples.
  int GetSampleSize() const override { return 12; }
  // The item number is x itself, so a test can recognise a sample by it, and the width of 1 makes
  // a sample end at x + 1. Copying the bytes avoids reading an int32 from an unaligned address.
  void GetSampleExtent(const std::uint8_t* sample, SampleExtent& extent) const override {
    std::int32_t x, y;
    std::memcpy(&x, sample, 4);
    std::memcpy(&y, sample + 4, 4);
    extent.item = x;
    extent.x = x;
    extent.width = 1.0;
    extent.y = y;
    extent.key = sample[8];
  }
};
PLATFORM_IMPLEMENT_SERIAL(TestBuilder, &CBUGraphBuilder::kSerialClass, 0)

std::vector<std::uint8_t> Sample(std::int32_t x, std::int32_t y) {
  // Filled with zeros, so the key is 0 and the bytes after it are equal when whole samples are
  // compared.
  std::vector<std::uint8_t> s(12, 0);
  std::memcpy(s.data(), &x, 4);
  std::memcpy(s.data() + 4, &y, 4);
  return s;
}

std::int32_t XOf(const CBUGraph& g, std::int64_t n) {
  SampleExtent e;
  g.GetExtent(n, e);
  return e.item;
}

TEST(GraphEngine, RingOfThreeKeepsTheLastThreeOfFive) {
  TestBuilder builder;
  CBUGraph graph(builder, "g", 0, 0, 3, 0, 1);
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(graph.AddSamples(Sample(i, i).data(), 1), 1);
  EXPECT_EQ(graph.GetSampleCount(), 3);
  // Samples 4 and 5 overwrite slots 0 and 1, so the oldest one, 3, sits in slot 2. Reading by
  // number still starts with it.
  EXPECT_EQ(graph.Ring().Oldest(), 2);
  EXPECT_EQ(XOf(graph, 0), 3);
  EXPECT_EQ(XOf(graph, 1), 4);
  EXPECT_EQ(XOf(graph, 2), 5);
}

// Runs handed over at once (long ones written past the cache, across the
// ring's end) keep what the same samples give one at a time: the slots,
// the oldest, the count and the extents.
TEST(GraphEngine, RunsOfSamplesKeepWhatSingleSamplesGive) {
  TestBuilder builder;
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 9000; ++i) {
    // Some x are negative and every eleventh y is idle, so the extents neither follow the order of
    // arrival nor cover all samples. Where the formula itself yields -1, the sample is idle too.
    const auto s = Sample(i % 7 == 3 ? -i : i, i % 11 == 0 ? -1 : (i * 37) % 1000 - 20);
    all.insert(all.end(), s.begin(), s.end());
  }
  // The smaller ring overwrites 4000 of the 9000 samples, while the larger never fills. Only the
  // run of 9000 is longer than the smaller ring.
  for (const std::int64_t capacity : {std::int64_t{5000}, std::int64_t{20000}}) {
    for (const int run : {1, 3, 700, 4999, 9000}) {
      CBUGraph single(builder, "g", 0, 0, capacity, 0, 1);
      CBUGraph runs(builder, "g", 0, 0, capacity, 0, 1);
      for (int i = 0; i < 9000; ++i) ASSERT_EQ(single.AddSamples(all.data() + i * 12, 1), 1);
      for (int i = 0; i < 9000; i += run)
        ASSERT_EQ(runs.AddSamples(all.data() + i * 12, std::min(run, 9000 - i)), 1);
      SCOPED_TRACE(testing::Message() << "capacity " << capacity << ", runs of " << run);
      ASSERT_EQ(runs.GetSampleCount(), single.GetSampleCount());
      EXPECT_EQ(runs.Ring().Oldest(), single.Ring().Oldest());
      for (std::int64_t n = 0; n < single.GetSampleCount(); ++n)
        ASSERT_EQ(std::memcmp(runs.Ring().Sample(n), single.Ring().Sample(n), 12), 0) << n;
      EXPECT_EQ(runs.MinX(), single.MinX());
      EXPECT_EQ(runs.MaxX(), single.MaxX());
      EXPECT_EQ(runs.MinY(), single.MinY());
      EXPECT_EQ(runs.MaxY(), single.MaxY());
    }
  }
}

TEST(GraphEngine, IdleSamplesAreStoredButLeaveTheExtents) {
  TestBuilder builder;
  CBUGraph graph(builder, "g", 0, 0, 10, 0, 1);
  graph.AddSamples(Sample(1, -1).data(), 1);
  EXPECT_EQ(graph.GetSampleCount(), 1);
  EXPECT_FALSE(graph.HasExtents());
  graph.AddSamples(Sample(4, 7).data(), 1);
  EXPECT_TRUE(graph.HasExtents());
  EXPECT_EQ(graph.MinX(), 4.0);
  EXPECT_EQ(graph.MaxX(), 5.0);
  // The lower bound is 0 although the only value counted so far is 7: the y range includes the
  // zero line.
  EXPECT_EQ(graph.MinY(), 0.0);
  EXPECT_EQ(graph.MaxY(), 7.0);
  graph.AddSamples(Sample(9, -1).data(), 1);
  EXPECT_EQ(graph.MaxX(), 5.0);
  // Only -1 means idle. -3 is an ordinary value and pulls the minimum below zero.
  graph.AddSamples(Sample(2, -3).data(), 1);
  EXPECT_EQ(graph.MinY(), -3.0);
  EXPECT_EQ(graph.MinX(), 2.0);
  EXPECT_EQ(graph.GetSampleCount(), 4);
}

TEST(GraphEngine, ResetEmptiesAndAGraphWithoutStorageRefusesWithTheMessage) {
  TestBuilder builder;
  CBUGraph graph(builder, "Bus usage", 0, 0, 4, 0, 1);
  graph.AddSamples(Sample(1, 1).data(), 1);
  graph.Reset(nullptr, 0);
  EXPECT_EQ(graph.GetSampleCount(), 0);
  EXPECT_FALSE(graph.HasExtents());

  CBUGraph none(builder, "Bus usage", 0, 0, 0, 0, 1);
  // Has to exist before the call, since it records the box that AddSamples raises. The capacity of
  // 0 leaves the graph without storage.
  platform::RecordingMessageBoxes boxes;
  EXPECT_EQ(none.AddSamples(Sample(1, 1).data(), 1), 0);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "Unable to display \"Bus usage\" graph. Not enough memory.");
}

TEST(GraphEngine, CompanionKeepsTheProducersDefaults) {
  TestBuilder builder;
  CBUGraph graph(builder, "Packet length", 0x9B00, 2, 4, 0, 1);
  // A graph with 0 as its sixth argument comes with a companion marked secondary. The companion
  // has none of its own, which ends the chain, and a graph built with 1 there gets none either.
  ASSERT_NE(graph.GetCompanion(), nullptr);
  EXPECT_EQ(graph.GetCompanion()->name, "Packet length");
  EXPECT_EQ(graph.GetCompanion()->secondary, 1);
  EXPECT_EQ(graph.GetCompanion()->GetCompanion(), nullptr);
  CBUGraph user(builder, "mine", 0, 2, 4, 1, 1);
  EXPECT_EQ(user.GetCompanion(), nullptr);
}

TEST(GraphEngine, LegendRefusesASecondKeyAndRunsInReverseOrder) {
  TestBuilder builder;
  EXPECT_EQ(builder.AddLegendEntry({5, 0x11, "SOF"}), 1);
  EXPECT_EQ(builder.AddLegendEntry({6, 0x22, "IN"}), 1);
  // The refused entry changes neither the colour nor the name of the first one. Accepted entries
  // go in front, so "IN" leads.
  EXPECT_EQ(builder.AddLegendEntry({5, 0x33, "other"}), 0);
  ASSERT_EQ(builder.GetLegend().size(), 2u);
  EXPECT_EQ(builder.GetLegend().front().name, "IN");
  EXPECT_EQ(builder.FindLegendEntry(5)->colour, 0x11u);
  EXPECT_EQ(builder.FindLegendEntry(5)->name, "SOF");
}

TEST(GraphEngine, MarkerListRefusesASecondMarkerOnAnItem) {
  CGraphMarkerList list;
  EXPECT_EQ(list.AddMarker({7, 1, 10.0, "a", 0, 1}), 1);
  EXPECT_EQ(list.AddMarker({7, 1, 20.0, "b", 0, 1}), 0);
  // Differs from the refused marker in the item alone, so the item decides.
  EXPECT_EQ(list.AddMarker({8, 1, 20.0, "b", 0, 1}), 1);
  EXPECT_EQ(list.Markers().size(), 2u);
}

TEST(CoverageMap, DistributeWithinOneColumnAndAcrossColumns) {
  CCoverageMap map(6, 0);
  CKeyCoverage& c = map.GetOrCreate(3);
  c.AddSpan(2.25, 2.75);
  // The columns get their shares here, so this call comes after the last AddSpan of a key. Within
  // one column the share is the length of the span, 0.5.
  c.Distribute();
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(c.Column(i).coverage, i == 2 ? 0.5 : 0.0) << i;

  // One span over columns 1..3: the ends get their share, the middle all.
  CKeyCoverage& d = map.GetOrCreate(4);
  d.AddSpan(1.5, 3.25);
  d.Distribute();
  EXPECT_DOUBLE_EQ(d.Column(1).coverage, 0.5);
  EXPECT_DOUBLE_EQ(d.Column(2).coverage, 1.0);
  EXPECT_DOUBLE_EQ(d.Column(3).coverage, 0.25);

  // Two spans: both ends get the covered share of the run; a middle column
  // without marks takes the first column's item range.
  CKeyCoverage& e = map.GetOrCreate(5);
  e.Column(0).MarkItem(7);
  e.AddSpan(0.0, 0.5);
  e.AddSpan(2.5, 3.0);
  // The covered share is (0.5 + 0.5) / (3.0 - 0.0) = 1/3. The run ends at exactly 3.0, which
  // counts as column 3, so that column gets the share.
  e.Distribute();
  EXPECT_DOUBLE_EQ(e.Column(0).coverage, 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(e.Column(3).coverage, 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(e.Column(1).coverage, 1.0);
  EXPECT_TRUE(e.Column(1).HasItemRange());
  EXPECT_EQ(e.Column(1).lastItem, 7);
}

TEST(CoverageMap, MarkItemWidensTheRangeAndSetsTheBitmapWithinItsSize) {
  // Two columns, each with a bitmap of 4 rows. Items 9 and -1 fall outside the bitmap and set no
  // bit, yet both widen the range, to -1..9.
  CCoverageMap map(2, 4);
  CoverageColumn& col = map.GetOrCreate(0).Column(1);
  col.MarkItem(2);
  col.MarkItem(9);
  col.MarkItem(-1);
  EXPECT_EQ(col.firstItem, -1);
  EXPECT_EQ(col.lastItem, 9);
  EXPECT_TRUE(col.IsMarked(2));
  EXPECT_FALSE(col.IsMarked(9));
  EXPECT_EQ(col.itemRangeSet, 3);
  // Coverage is capped: 0.7 twice would be 1.4, but a column holds at most 1.0.
  col.AddCoverage(0.7);
  col.AddCoverage(0.7);
  EXPECT_DOUBLE_EQ(col.coverage, 1.0);
}

}  // namespace
