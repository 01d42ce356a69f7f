// Zooms and scrolls of an area's visible ranges, and the real-time strip
// that follows the newest samples.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "graphs/CBUGraph.h"
#include "graphs/CBUView.h"
#include "graphs/CRTView.h"

namespace {

// 16-byte samples: x, y as doubles (-1.0 idle).
class XYBuilder : public CBUGraphBuilder {
  PLATFORM_DECLARE_SERIAL(XYBuilder)

 public:
  int GetSampleSize() const override { return 16; }
  void GetSampleExtent(const std::uint8_t* sample, SampleExtent& extent) const override {
    std::memcpy(&extent.x, sample, 8);
    std::memcpy(&extent.y, sample + 8, 8);
  }
};
PLATFORM_IMPLEMENT_SERIAL(XYBuilder, &CBUGraphBuilder::kSerialClass, 0)

void Add(CBUGraph& g, double x, double y) {
  std::uint8_t s[16];
  std::memcpy(s, &x, 8);
  std::memcpy(s + 8, &y, 8);
  ASSERT_EQ(g.AddSamples(s, 1), 1);
}

// An area whose data runs 0..1000 on both axes, all of it visible.
struct Area {
  CBUView view;
  Area() {
    view.SetXRange(0, 1000);
    view.SetYRange(0, 1000);
  }
  void X(double& lo, double& hi) { view.GetVisibleXRange(lo, hi); }
};

TEST(GraphZoom, HistoryKeepsTheHundredMostRecentStates) {
  Area a;
  // 101 zooms, each leaving a distinct state behind it.
  for (int i = 0; i < 101; ++i) {
    a.view.ZoomToBand(true, i, 1000 - i);
    ASSERT_LE(a.view.ZoomHistorySize(), CBUView::kZoomHistoryLimit);
  }
  EXPECT_EQ(a.view.ZoomHistorySize(), 100u);
  double lo, hi;
  for (int i = 100; i >= 1; --i) {
    ASSERT_TRUE(a.view.UndoZoom());
    a.X(lo, hi);
    EXPECT_EQ(lo, i - 1);
    EXPECT_EQ(hi, 1000 - (i - 1));
  }
  // The state before the first zoom was dropped.
  EXPECT_FALSE(a.view.UndoZoom());
  a.X(lo, hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 1000);
}

TEST(GraphZoom, ZoomInStopsAtTwoTickStepsAndKeepsTheMinimum) {
  Area a;
  double lo, hi;
  EXPECT_TRUE(a.view.ZoomIn(true, 100));
  a.X(lo, hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 500);
  EXPECT_TRUE(a.view.ZoomIn(true, 100));
  a.X(lo, hi);
  EXPECT_EQ(hi, 250);
  EXPECT_TRUE(a.view.ZoomIn(true, 100));  // 125 would be below 2 ticks: 200
  a.X(lo, hi);
  EXPECT_EQ(hi, 200);
  const std::size_t pushed = a.view.ZoomHistorySize();
  EXPECT_FALSE(a.view.ZoomIn(true, 150));  // width 200 < 2 x 150
  EXPECT_EQ(a.view.ZoomHistorySize(), pushed);
  // Zooming out of a fully shown range changes nothing either.
  Area full;
  EXPECT_FALSE(full.view.ZoomOut(true));
  EXPECT_EQ(full.view.ZoomHistorySize(), 0u);
}

TEST(GraphZoom, ClickZoomOnANarrowRangeKeepsItsWidth) {
  Area a;
  a.view.SetVisibleXRange(10, 11.5);
  a.view.zoomMode = 8192;
  a.view.ZoomAtValue(8192, 500);
  double lo, hi;
  a.X(lo, hi);
  EXPECT_DOUBLE_EQ(hi - lo, 1.5);
  EXPECT_DOUBLE_EQ((lo + hi) / 2, 500);
  // A wide range halves around the value, kept inside the data.
  a.view.SetVisibleXRange(0, 1000);
  a.view.ZoomAtValue(8192, 950);
  a.X(lo, hi);
  EXPECT_DOUBLE_EQ(lo, 500);
  EXPECT_DOUBLE_EQ(hi, 1000);
}

TEST(GraphZoom, ANarrowDragBandGrowsToOneUnit) {
  struct Case {
    double a, b, lo, hi;
  } cases[] = {{5.0, 5.3, 5.0, 6.3}, {7.0, 7.0, 7.0, 8.0}, {20.0, 10.0, 10.0, 20.0}};
  for (const Case& c : cases) {
    Area area;
    area.view.ZoomToBand(true, c.a, c.b);
    double lo, hi;
    area.X(lo, hi);
    EXPECT_DOUBLE_EQ(lo, c.lo) << c.a << ".." << c.b;
    EXPECT_DOUBLE_EQ(hi, c.hi) << c.a << ".." << c.b;
  }
}

TEST(GraphZoom, TheReversedVerticalBarShowsLargerValuesUpward) {
  Area a;
  a.view.SetVisibleYRange(400, 500);
  double lo, hi;
  // Up on the reversed bar: one step toward larger values.
  a.view.Scroll(38, 0, false, true, 10, 100);
  a.view.GetVisibleYRange(lo, hi);
  EXPECT_DOUBLE_EQ(lo, 410);
  EXPECT_DOUBLE_EQ(hi, 510);
  // Its thumb at the top (position 0) shows the largest values.
  a.view.Scroll(4, 0, false, true, 10, 100);
  a.view.GetVisibleYRange(lo, hi);
  EXPECT_DOUBLE_EQ(hi, 1000);
  EXPECT_DOUBLE_EQ(lo, 900);
  // Page Down past the end keeps the range inside the data.
  a.view.SetVisibleXRange(850, 950);
  a.view.Scroll(34, 0, true, false, 10, 100);
  a.view.GetVisibleXRange(lo, hi);
  EXPECT_DOUBLE_EQ(lo, 900);
  EXPECT_DOUBLE_EQ(hi, 1000);
}

struct Strip {
  XYBuilder builder;
  CRTViewStripe view;
  CBUGraph* graph = nullptr;
  Strip() {
    view.windowWidth = 10000;
    auto g = std::make_unique<CBUGraph>(builder, "g", 0, 2, 1000, 0, 1);
    graph = g.get();
    EXPECT_TRUE(view.InsertGraph(std::move(g)));
    view.ResetStrip();
    view.SetLive(true);
  }
};

TEST(GraphStrip, ShortDataSitsAtTheLeftOfTheWindowAndThenScrolls) {
  Strip s;
  Add(*s.graph, 0, 5);
  Add(*s.graph, 100, 7);
  EXPECT_EQ(s.view.OnRefresh(), CRTViewStripe::Refresh::kFull);
  double lo, hi;
  s.view.GetVisibleXRange(lo, hi);
  EXPECT_DOUBLE_EQ(lo, 0);
  EXPECT_DOUBLE_EQ(hi, 10000);
  for (int x = 200; x <= 12000; x += 100) Add(*s.graph, x, 6);
  EXPECT_EQ(s.view.OnRefresh(), CRTViewStripe::Refresh::kShift);
  s.view.GetVisibleXRange(lo, hi);
  EXPECT_DOUBLE_EQ(hi, 12000);
  EXPECT_DOUBLE_EQ(lo, 2000);
  // A value above the visible maximum rescales the area: a full repaint.
  Add(*s.graph, 12100, 50);
  EXPECT_EQ(s.view.OnRefresh(), CRTViewStripe::Refresh::kFull);
  // A stopped strip does not move.
  s.view.SetLive(false);
  EXPECT_EQ(s.view.OnRefresh(), CRTViewStripe::Refresh::kNone);
}

TEST(GraphStrip, LiveZoomChangesTheWindowAndKeepsTheNewestEdge) {
  Strip s;
  for (int x = 0; x <= 20000; x += 100) Add(*s.graph, x, 1);
  s.view.OnRefresh();
  double lo, hi;
  s.view.ZoomAtValue(8192, 0);
  s.view.GetVisibleXRange(lo, hi);
  EXPECT_DOUBLE_EQ(s.view.windowWidth, 8000);
  EXPECT_DOUBLE_EQ(hi, 20000);
  EXPECT_DOUBLE_EQ(lo, 12000);
  for (int i = 0; i < 10; ++i) s.view.ZoomAtValue(8193, 0);
  // Never wider than the data.
  EXPECT_DOUBLE_EQ(s.view.windowWidth, 20000);
  // The Y zooms act as on any area.
  s.view.ZoomAtValue(8190, 0.5);
  EXPECT_EQ(s.view.ZoomHistorySize(), 1u);
}

TEST(GraphStrip, LeadingIdleSamplesDoNotStartTheData) {
  Strip s;
  Add(*s.graph, 0, -1.0);
  Add(*s.graph, 300, -1.0);
  Add(*s.graph, 400, 2);
  s.view.OnRefresh();
  EXPECT_DOUBLE_EQ(s.view.XDataMin(), 400);
}

}  // namespace
