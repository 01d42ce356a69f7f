// Value mapping, number format, ticks, scroll bars and the rendering of
// graphs into coverage columns and painted columns.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "graphs/CBUGraph.h"
#include "graphs/GraphIds.h"
#include "graphs/GraphRaster.h"
#include "graphs/GraphScale.h"

namespace {

TEST(GraphScale, FormatNumber) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{999.9, "999"},          {1000, "1,000"},   {-0.0000001, "0"},   {0.5, "0"},
               {1234567.89, "1,234,567"}, {-1500, "-1,500"}, {1000000, "1,000,000"}, {0, "0"},
               {std::nan(""), "0"}};
  for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.value), c.text) << c.value;
}

TEST(GraphScale, LogarithmicMapping) {
  // log10(u + 1): 9 at a third, 99 at two thirds of 0..999.
  EXPECT_NEAR(MapToPixel(1, 0, 999, 0, 300, 9), 100.0, 1e-9);
  EXPECT_NEAR(MapToPixel(1, 0, 999, 0, 300, 99), 200.0, 1e-9);
  // A negative minimum maps through the shifted range, both ways.
  const double p = MapToPixel(1, -0.5, 99, 0, 400, 9.5);
  EXPECT_NEAR(p, MapToPixel(1, 0, 99.5, 0, 400, 10), 1e-9);
  EXPECT_NEAR(MapToValue(1, -0.5, 99, 0, 400, p), 9.5, 1e-9);
}

TEST(GraphScale, RoundTripsOnBothScalesWithANegativeMinimum) {
  for (int scale : {0, 1})
    for (double v : {-40.0, -1.5, 0.0, 3.25, 77.0})
      for (auto [p0, p1] : {std::pair{0.0, 500.0}, std::pair{480.0, 20.0}}) {
        const double p = MapToPixel(scale, -40, 80, p0, p1, v);
        EXPECT_NEAR(MapToValue(scale, -40, 80, p0, p1, p), v, 1e-9) << scale << " " << v;
      }
  EXPECT_EQ(MapToPixel(7, 0, 10, 0, 100, 5), 0.0);
  EXPECT_EQ(MapToValue(7, 0, 10, 0, 100, 5), 0.0);
}

TEST(GraphScale, DegenerateRangesNeitherDivideByZeroNorLeave32Bits) {
  EXPECT_EQ(MapToPixel(0, 5, 5, 10, 20, 7), 10.0);
  EXPECT_EQ(MapToValue(0, 5, 9, 10, 10, 10), 5.0);
  EXPECT_EQ(LimitPixel(MapToPixel(0, 0, 1, 0, 100, 1e300)), 2147483646);
  EXPECT_EQ(LimitPixel(MapToPixel(0, 0, 1, 0, 100, -1e300)), -2147483647);
  EXPECT_EQ(LimitPixel(std::nan("")), 0);
  EXPECT_EQ(LimitPixel(12.5), 13);
}

class FixedMeasurer : public GraphTextMeasurer {
 public:
  explicit FixedMeasurer(int size) : size_(size) {}
  int TextWidth(const std::string&) override { return size_; }
  int TextHeight(const std::string&) override { return size_; }

 private:
  int size_;
};

TEST(GraphScale, TickSteps) {
  CGraphValueType plain(3, "Length");
  plain.AddUnit(1, "bytes");
  FixedMeasurer twenty(20);
  TickChoice t;
  ASSERT_TRUE(ComputeTicks(0, 95, 400, twenty, false, plain, t));
  EXPECT_EQ(t.step, 5.0);
  EXPECT_EQ(t.first, 0.0);
  EXPECT_EQ(t.unit.unit, "bytes");

  // With units 1, 1000 and 60000 the steps run ..., 50000, 60000, 120000.
  CGraphValueType time(100, "Time");
  time.AddUnit(1, "ms");
  time.AddUnit(1000, "s");
  time.AddUnit(60000, "min");
  FixedMeasurer ten(10);
  ASSERT_TRUE(ComputeTicks(0, 600000, 100, ten, false, time, t));
  EXPECT_EQ(t.step, 60000.0);
  EXPECT_EQ(t.unit.unit, "min");
  ASSERT_TRUE(ComputeTicks(0, 600000, 110, ten, false, time, t));
  EXPECT_EQ(t.step, 60000.0);
  ASSERT_TRUE(ComputeTicks(0, 600000, 130, ten, false, time, t));
  EXPECT_EQ(t.step, 50000.0);
  EXPECT_EQ(t.unit.unit, "s");
  // The first tick is the first multiple of the step at or above the minimum.
  ASSERT_TRUE(ComputeTicks(7, 95, 400, twenty, false, plain, t));
  EXPECT_EQ(t.first, 10.0);
}

// Labels spaced by their widths: a step that carries the base into the next
// unit is still labelled in the current one and needs that unit's room.
TEST(GraphScale, TickStepsLeaveRoomForTheirOwnLabels) {
  class PerCharacter : public GraphTextMeasurer {
   public:
    int TextWidth(const std::string& text) override { return 7 * static_cast<int>(text.size()); }
    int TextHeight(const std::string&) override { return 14; }
  } measurer;
  CGraphValueType time(100, "Time");
  time.AddUnit(1, "ns");
  time.AddUnit(1000, "us");
  time.AddUnit(1000000, "ms");
  time.AddUnit(1000000000, "s");
  TickChoice t;
  // 0.9 to 1.85 ms on 60 pixels: 500 us steps would put "1,000" and
  // "1,500" (35 pixels each) 32 pixels apart.
  ASSERT_TRUE(ComputeTicks(900000, 1850000, 60, measurer, true, time, t));
  EXPECT_EQ(t.step, 1000000.0);
  EXPECT_EQ(t.unit.unit, "ms");
  for (const double pixels : {60.0, 90.0, 200.0, 700.0}) {
    ASSERT_TRUE(ComputeTicks(900000, 1850000, pixels, measurer, true, time, t));
    const double room = pixels / ((1850000 - 900000) / t.step);
    EXPECT_GE(room, measurer.TextWidth(FormatNumber(1850000 / t.unit.factor)) + 8) << pixels << " step " << t.step;
  }
}

TEST(GraphScale, TicksOfDegenerateRangesEnd) {
  CGraphValueType plain(3, "Length");
  plain.AddUnit(1, "bytes");
  FixedMeasurer twenty(20);
  TickChoice t;
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(ComputeTicks(0, inf, 400, twenty, false, plain, t));
  EXPECT_FALSE(ComputeTicks(std::nan(""), 5, 400, twenty, false, plain, t));
  EXPECT_FALSE(ComputeTicks(-1e308, 1e308, 400, twenty, false, plain, t));
  EXPECT_FALSE(ComputeTicks(5, 5, 400, twenty, false, plain, t));
  EXPECT_EQ(t.step, 0.0);
  // One pixel for the whole range, or none: a step is found or refused,
  // never an endless search.
  if (ComputeTicks(0, 95, 1, twenty, false, plain, t)) EXPECT_GE(t.step, 1900.0);
  EXPECT_FALSE(ComputeTicks(0, 95, 0, twenty, false, plain, t));
  // A finite range so large that the tick count passes 2^53 and rounds below
  // the range: counting up by one would never reach it.
  EXPECT_TRUE(ComputeTicks(0, 2.220039325022001e+17, 400, twenty, false, plain, t));
  EXPECT_GT(t.step, 0.0);
  FixedMeasurer none(0);
  EXPECT_FALSE(ComputeTicks(0, 95, 400, none, false, plain, t));
}

TEST(GraphScale, ScrollBars) {
  ScrollInfo all = ComputeScrollInfo(0, 0, 100, 0, 100, 10, 410, false);
  EXPECT_EQ(all.page, 32000);
  EXPECT_EQ(all.position, 0);
  ScrollInfo half = ComputeScrollInfo(0, 0, 100, 50, 100, 10, 410, false);
  EXPECT_NEAR(half.page, 16000, 1);
  EXPECT_NEAR(half.position, 16000, 1);
  ScrollInfo reversed = ComputeScrollInfo(0, 0, 100, 50, 100, 410, 10, true);
  EXPECT_NEAR(reversed.position, 0, 1);
  ScrollInfo empty = ComputeScrollInfo(0, 0, 100, 30, 30, 10, 410, false);
  EXPECT_EQ(empty.page, 32000);
  EXPECT_EQ(empty.position, 0);
}

TEST(GraphScale, LightenTowardsWhite) {
  EXPECT_EQ(Lighten(MakeRgb(0, 100, 255), 50), MakeRgb(127, 177, 255));
  EXPECT_EQ(Lighten(MakeRgb(10, 20, 30), 100), MakeRgb(10, 20, 30));
}

// ---- rendering ----

// Samples of 24 bytes: x, width, y (doubles); key in the y's sign-free byte.
class SpanBuilder : public CBUGraphBuilder {
  PLATFORM_DECLARE_SERIAL(SpanBuilder)

 public:
  int GetSampleSize() const override { return 25; }
  void GetSampleExtent(const std::uint8_t* s, SampleExtent& e) const override {
    std::memcpy(&e.x, s, 8);
    std::memcpy(&e.width, s + 8, 8);
    std::memcpy(&e.y, s + 16, 8);
    e.key = s[24];
  }
};
PLATFORM_IMPLEMENT_SERIAL(SpanBuilder, &CBUGraphBuilder::kSerialClass, 0)

struct Span {
  double x, width, y;
  std::uint8_t key = 1;
};

std::unique_ptr<CBUGraph> GraphOf(int style, std::initializer_list<Span> spans, COLORREF colour = MakeRgb(0, 0, 200)) {
  SpanBuilder builder;
  builder.AddLegendEntry({1, MakeRgb(200, 0, 0), "one"});
  auto g = std::make_unique<CBUGraph>(builder, "g", colour, style, 100, 0, 1);
  for (const Span& s : spans) {
    std::uint8_t r[25];
    std::memcpy(r, &s.x, 8);
    std::memcpy(r + 8, &s.width, 8);
    std::memcpy(r + 16, &s.y, 8);
    r[24] = s.key;
    g->AddSamples(r, 1);
  }
  return g;
}

// A plot of 10 columns (x 0..10) and 100 rows (y 0..100).
PlotMapping Plot() {
  PlotMapping p;
  p.left = 0, p.top = 0, p.right = 10, p.bottom = 100;
  p.xVisMin = 0, p.xVisMax = 10, p.yVisMin = 0, p.yVisMax = 100;
  return p;
}

struct Recorder : GraphColumnPainter {
  std::map<int, COLORREF> fills;  // by left edge
  std::vector<std::vector<int>> lines;
  std::vector<std::pair<int, int>> pixels;
  void FillRect(int l, int, int, int, COLORREF c) override { fills[l] = c; }
  void Line(int x0, int y0, int x1, int y1, COLORREF, int w) override { lines.push_back({x0, y0, x1, y1, w}); }
  void SetPixel(int x, int y, COLORREF) override { pixels.emplace_back(x, y); }
};

TEST(GraphRaster, PartlyCoveredBarsAreLightenedByAtLeastHalf) {
  const COLORREF c = MakeRgb(0, 0, 200);
  // Three runs, gaps of 3.5 columns between them.
  auto g = GraphOf(kStyleBarsSingleColor, {{0.0, 0.5, 50}, {4.0, 0.5, 50}, {8.0, 0.3, 50}}, c);
  auto raster = BuildRaster(*g, Plot(), 0, 10);
  ASSERT_TRUE(raster);
  Recorder r;
  PaintRaster(r, *g, *raster, Plot(), 3, false);
  EXPECT_EQ(r.fills[0], c);                   // column 0 is never lightened
  EXPECT_EQ(r.fills[4], Lighten(c, 50));      // half covered
  EXPECT_EQ(r.fills[8], Lighten(c, 50));      // 0.3 covered: still 50 %
}

TEST(GraphRaster, RunsSplitAtGapsOfThreeAndAFifthColumns) {
  // Gap 3.5 columns: two runs, each distributed alone (0.5 in its column).
  auto apart = GraphOf(kStyleBarsSingleColor, {{1.0, 0.5, 10}, {5.0, 0.5, 10}});
  auto a = BuildRaster(*apart, Plot(), 0, 10);
  EXPECT_DOUBLE_EQ(a->Find(0)->Column(1).coverage, 0.5);
  EXPECT_DOUBLE_EQ(a->Find(0)->Column(5).coverage, 0.5);
  EXPECT_DOUBLE_EQ(a->Find(0)->Column(3).coverage, 0.0);
  // Gap 2.5: one run; its covered share goes to both ends, the middle full.
  auto near = GraphOf(kStyleBarsSingleColor, {{1.0, 0.5, 10}, {4.0, 0.5, 10}});
  auto n = BuildRaster(*near, Plot(), 0, 10);
  EXPECT_DOUBLE_EQ(n->Find(0)->Column(1).coverage, 1.0 / 3.5);
  EXPECT_DOUBLE_EQ(n->Find(0)->Column(2).coverage, 1.0);
  EXPECT_DOUBLE_EQ(n->Find(0)->Column(4).coverage, 1.0 / 3.5);
}

// A ring that has wrapped (its oldest sample mid-storage, more samples than
// one decoded run) rasters as the same samples stored from the start.
TEST(GraphRaster, WrappedRingRastersLikeTheSameSamplesUnwrapped) {
  SpanBuilder builder;
  auto sample = [](int i) {
    std::array<std::uint8_t, 25> r{};
    const double x = i * 0.01, width = 0.006, y = (i * 37) % 97;
    std::memcpy(r.data(), &x, 8);
    std::memcpy(r.data() + 8, &width, 8);
    std::memcpy(r.data() + 16, &y, 8);
    r[24] = 1;
    return r;
  };
  for (int style : {kStyleBarsSingleColor, kStyleLine}) {
    CBUGraph wrapped(builder, "g", 0, style, 600, 0, 1);
    CBUGraph plain(builder, "g", 0, style, 1000, 0, 1);
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(wrapped.AddSamples(sample(i).data(), 1), 1);
      if (i >= 400) {
        ASSERT_EQ(plain.AddSamples(sample(i).data(), 1), 1);
      }
    }
    ASSERT_EQ(wrapped.Ring().Oldest(), 400);
    auto a = BuildRaster(wrapped, Plot(), 0, 10);
    auto b = BuildRaster(plain, Plot(), 0, 10);
    ASSERT_TRUE(a && b && a->Find(0) && b->Find(0));
    for (int c = 0; c < 10; ++c) {
      SCOPED_TRACE(testing::Message() << "style " << style << ", column " << c);
      EXPECT_EQ(a->Find(0)->Column(c).coverage, b->Find(0)->Column(c).coverage);
      EXPECT_EQ(a->Find(0)->Column(c).firstItem, b->Find(0)->Column(c).firstItem);
      EXPECT_EQ(a->Find(0)->Column(c).lastItem, b->Find(0)->Column(c).lastItem);
    }
    EXPECT_TRUE(b->Find(0)->Column(7).HasItemRange());
  }
}

TEST(GraphRaster, StylesAndKeys) {
  // A key without a legend entry draws nothing in style 0.
  auto multi = GraphOf(kStyleBarsMultiColor, {{2.0, 1.0, 10, 1}, {5.0, 1.0, 10, 9}});
  auto raster = BuildRaster(*multi, Plot(), 0, 10);
  Recorder r;
  PaintRaster(r, *multi, *raster, Plot(), 3, false);
  EXPECT_EQ(r.fills.count(2), 1u);
  EXPECT_EQ(r.fills.count(5), 0u);
  EXPECT_EQ(r.fills[2], MakeRgb(200, 0, 0));

  // A sample from before the range fills from column 0.
  auto early = GraphOf(kStyleLine, {{-5.0, 7.5, 40}});
  auto e = BuildRaster(*early, Plot(), 0, 10);
  for (int i = 0; i <= 2; ++i) EXPECT_TRUE(e->Find(0)->Column(i).HasItemRange()) << i;
  EXPECT_FALSE(e->Find(0)->Column(3).HasItemRange());

  // Area and events styles leave the plot empty.
  for (int style : {kStyleArea, kStyleEvents}) {
    auto g = GraphOf(style, {{2.0, 1.0, 10}});
    auto rs = BuildRaster(*g, Plot(), 0, 10);
    Recorder none;
    PaintRaster(none, *g, *rs, Plot(), 3, false);
    EXPECT_TRUE(none.fills.empty() && none.lines.empty() && none.pixels.empty());
  }

  // Thick lines are 3 wide, 6 when printing; dots mark their row only.
  auto thick = GraphOf(kStyleThickLine, {{2.0, 0.0, 10}});
  auto t = BuildRaster(*thick, Plot(), 0, 10);
  Recorder printed;
  PaintRaster(printed, *thick, *t, Plot(), 3, true);
  ASSERT_EQ(printed.lines.size(), 1u);
  EXPECT_EQ(printed.lines[0][4], 6);
  auto dots = GraphOf(kStyleLargeDots, {{2.0, 0.0, 30}});
  auto d = BuildRaster(*dots, Plot(), 0, 10);
  Recorder dotted;
  PaintRaster(dotted, *dots, *d, Plot(), 3, false);
  EXPECT_EQ(dotted.pixels.size(), 5u);
  EXPECT_TRUE(d->Find(0)->Column(2).IsMarked(30));
  // Bars keep no row bitmap.
  auto bars = GraphOf(kStyleBarsSingleColor, {{2.0, 1.0, 30}});
  EXPECT_FALSE(BuildRaster(*bars, Plot(), 0, 10)->Find(0)->Column(2).IsMarked(30));
}

TEST(GraphRaster, VisibleSamplesAreFoundByTheirStart) {
  auto g = GraphOf(kStyleLine, {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {3, 1, 1}, {7, 1, 1}});
  EXPECT_EQ(FindLastSampleAtOrBefore(*g, 0.5), 0);
  EXPECT_EQ(FindLastSampleAtOrBefore(*g, 2.5), 1);
  EXPECT_EQ(FindLastSampleAtOrBefore(*g, 3.0), 3);
  EXPECT_EQ(FindLastSampleAtOrBefore(*g, 100), 4);
}

}  // namespace
