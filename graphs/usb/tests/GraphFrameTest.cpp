// The frame and area models: registries and their refusals, the graph list
// of an area, extents, titles, and an area painted into a picture.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <memory>

#include "graphs/CBUFrame.h"
#include "graphs/CBUView.h"
#include "graphs/GraphIds.h"
#include "graphs/draw/GraphDraw.h"
#include "graphs/usb/CUsbBUGraphBuilders.h"
#include "graphs/usb/UsbGraphRegistration.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/Dc.h"
#include "platform/ui/QtSupport.h"

namespace {

// A builder of events only (no Y value type) and one of another X type.
class EventsBuilder : public CBUGraphBuilder {
  PLATFORM_DECLARE_SERIAL(EventsBuilder)

 public:
  int GetGraphId() const override { return 40; }
  int GetXValueTypeId() const override { return 1; }
  int GetYValueTypeId() const override { return yId; }
  std::uint32_t GetSupportedStyles() const override { return styles; }
  void CopyFrom(const CBUGraphBuilder& other) override {
    CBUGraphBuilder::CopyFrom(other);
    yId = static_cast<const EventsBuilder&>(other).yId;
    styles = static_cast<const EventsBuilder&>(other).styles;
  }
  int yId = -1;
  std::uint32_t styles = kStyleMaskEvents;
};
PLATFORM_IMPLEMENT_SERIAL(EventsBuilder, &CBUGraphBuilder::kSerialClass, 0)

struct Registered {
  CBUFrame frame;
  Registered() {
    for (int id = 1; id <= 5; ++id) {
      std::unique_ptr<CGraphValueType> v(MakeTraceValueType(id));
      frame.AddValueType(v);
    }
    std::unique_ptr<CBUGraphBuilder> b[] = {std::make_unique<CUsbBUPacketLengthBuilder>(),
                                            std::make_unique<CUsbBUPercentUsedGraphBuilder>(),
                                            std::make_unique<CUsbBUTraDataBuilder>()};
    for (auto& x : b) frame.AddGraphBuilder(x);
  }
};

TEST(GraphFrame, RegistrationRefusals) {
  Registered r;
  std::unique_ptr<CGraphValueType> again(MakeTraceValueType(1));
  EXPECT_FALSE(r.frame.AddValueType(again));
  EXPECT_TRUE(again != nullptr);  // the caller keeps it
  std::unique_ptr<CBUGraphBuilder> twice = std::make_unique<CUsbBUPacketLengthBuilder>();
  EXPECT_FALSE(r.frame.AddGraphBuilder(twice));
  EXPECT_TRUE(twice != nullptr);
  // The transaction builder shares graph id 3 with the percent builder.
  EXPECT_EQ(r.frame.Builders().size(), 2u);

  auto events = std::make_unique<EventsBuilder>();
  std::unique_ptr<CBUGraphBuilder> e(events.release());
  EXPECT_TRUE(r.frame.AddGraphBuilder(e));
  auto bars = std::make_unique<EventsBuilder>();
  bars->styles = kStyleMaskEvents | kStyleMaskLine;
  std::unique_ptr<CBUGraphBuilder> b(bars.release());
  EXPECT_FALSE(r.frame.AddGraphBuilder(b));  // no Y type and not "Events" only
  CBUFrame empty;
  std::unique_ptr<CBUGraphBuilder> noTypes = std::make_unique<CUsbBUPacketLengthBuilder>();
  EXPECT_FALSE(empty.AddGraphBuilder(noTypes));
}

TEST(GraphFrame, AreasAcceptGraphsOfTheirAxes) {
  Registered r;
  CBUView* area = r.frame.AddGraphArea(std::make_unique<CBUView>(), true, 0);
  EventsBuilder events;
  ASSERT_NE(area->AddGraph(events, "Events", 0, kStyleEvents, 1), nullptr);
  EXPECT_EQ(area->yType, nullptr);
  // The first graph with a Y type gives it to the area.
  ASSERT_NE(area->AddGraphById(1, "Packets", 0, kStyleLine, 1), nullptr);
  EXPECT_EQ(area->yType->GetId(), 2);
  // Another Y type only as events; another X type never.
  EXPECT_EQ(area->AddGraphById(3, "Percent", 0, kStyleLine, 1), nullptr);
  EXPECT_NE(area->AddGraphById(3, "Percent", 0, kStyleEvents, 1), nullptr);
  CUsbBUTraDataBuilder transactions;
  EXPECT_EQ(area->AddGraph(transactions, "Transactions", 0, kStyleEvents, 1), nullptr);
  EXPECT_EQ(area->Graphs().size(), 3u);
}

TEST(GraphFrame, TitlesAndTemplates) {
  Registered r;
  CBUView* area = r.frame.AddGraphArea(std::make_unique<CBUView>(), true, 0);
  for (auto [name, shown] : {std::pair{"A", 1}, std::pair{"", 1}, std::pair{"B", 0}, std::pair{"C", 1}})
    ASSERT_NE(area->AddGraphById(1, name, 0, kStyleLine, shown), nullptr);
  EXPECT_EQ(area->GetTitle(), "A && C");
  area->title = "Own";
  EXPECT_EQ(area->GetTitle(), "Own");
  // One "New..." item per template, however many areas use it.
  r.frame.AddGraphArea(std::make_unique<CBUView>(), true, 0);
  int newItems = 0;
  for (const GraphAreaMenuItem& item : r.frame.AreaMenu()) newItems += item.text == "New..." ? 1 : 0;
  EXPECT_EQ(newItems, 1);
  EXPECT_EQ(GraphAreaMenuCommand(r.frame.AreaMenu().front()), 8211u);
  EXPECT_EQ(GraphAreaMenuCommand(r.frame.AreaMenu().back()), 8002u);  // the second area
  EXPECT_EQ(r.frame.Areas()[1]->areaId, 1);
}

TEST(GraphFrame, ExtentsAndVisibleRanges) {
  Registered r;
  CBUView* area = r.frame.AddGraphArea(std::make_unique<CBUView>(), true, 0);
  CBUGraph* g = area->AddGraphById(1, "Packets", 0, kStyleLine, 1);
  ASSERT_NE(g, nullptr);
  g->SetXExtent(100, 200);
  area->UpdateExtents();
  double min, max;
  area->GetVisibleXRange(min, max);
  EXPECT_EQ(min, 100);
  EXPECT_EQ(max, 200);
  // A visible range beyond the new data range moves to its ends.
  area->SetVisibleXRange(150, 180);
  g->Reset(nullptr, 0);
  g->SetXExtent(10, 50);
  area->UpdateExtents();
  area->GetVisibleXRange(min, max);
  EXPECT_EQ(min, 10);
  EXPECT_EQ(max, 50);
}

TEST(GraphFrame, AGraphWithoutStorageIsRefusedWithTheMessage) {
  class HugeManager : public CBUGraphManager {
   public:
    int Start() override { return 1; }
    int Stop() override { return 1; }
    void ResetTime() override {}
    int LoadState(LayoutReader&) override { return 1; }
    void SaveState(LayoutWriter&) override {}
    int Compute(const GraphList&, int) override { return 1; }
    int BuildMarkers(CBUGraph&, CGraphMarkerList&) override { return 1; }
    std::int64_t GetSampleCapacity(const CBUGraphBuilder&) override { return std::int64_t{1} << 40; }
  };
  Registered r;
  r.frame.SetGraphManager(std::make_unique<HugeManager>());
  CBUView* area = r.frame.AddGraphArea(std::make_unique<CBUView>(), true, 0);
  platform::RecordingMessageBoxes boxes;
  EXPECT_EQ(area->AddGraphById(1, "Huge", 0, kStyleLine, 1), nullptr);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "Not enough memory to display graph 'Huge'");
  EXPECT_TRUE(area->Graphs().empty());
}

TEST(GraphFrame, AnAreaIsPaintedWithItsBars) {
  platform::EnsureQtApplication();
  Registered r;
  CBUView* area = r.frame.AddGraphArea(std::make_unique<CBUView>(), true, 0);
  const COLORREF colour = MakeRgb(0, 155, 155);
  CBUGraph* g = area->AddGraphById(3, "Bus usage", colour, kStyleBarsSingleColor, 1);
  ASSERT_NE(g, nullptr);
  g->Reset(nullptr, 8);
  std::uint8_t sample[kPercentSampleSize];
  PutPercentSample(sample, 1, 0, 100000000, 10000);  // 1 ms at 100 %
  ASSERT_EQ(g->AddSamples(sample, 1), 1);
  area->UpdateExtents();
  QImage image = RenderFrame(r.frame, 400, 300);
  // The middle of the plot is the bar's colour.
  const QRgb mid = image.pixel(200, 200);
  EXPECT_EQ(qRed(mid), 0);
  EXPECT_EQ(qGreen(mid), 155);
  EXPECT_EQ(qBlue(mid), 155);
}

TEST(GraphFrame, LongVerticalLabelsAndTheTitleAreWrittenUpwards) {
  platform::EnsureQtApplication();
  Registered r;
  CBUView* area = r.frame.AddGraphArea(std::make_unique<CBUView>(), true, 0);
  CBUGraph* g = area->AddGraphById(3, "Bus usage", MakeRgb(0, 155, 155), kStyleBarsSingleColor, 1);
  ASSERT_NE(g, nullptr);
  g->Reset(nullptr, 8);
  std::uint8_t sample[kPercentSampleSize];
  PutPercentSample(sample, 1, 0, 100000000, 10000);
  ASSERT_EQ(g->AddSamples(sample, 1), 1);
  area->UpdateExtents();
  QImage image = RenderFrame(r.frame, 400, 300);
  platform::MemoryDc dc(400, 300);
  const AreaMargins m = ComputeMargins(dc, *area);
  // The box of the dark pixels within a region of the picture.
  const auto ink = [&image](int x0, int y0, int x1, int y1) {
    platform::Rect box{x1, y1, x0, y0};
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (qGray(image.pixel(x, y)) < 128) {
          box.left = std::min(box.left, x), box.right = std::max(box.right, x + 1);
          box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y + 1);
        }
    return box;
  };
  // Percent labels reach "100", three characters and no larger unit: the
  // top one stands on its end beside the plot's top.
  const platform::Rect top = ink(m.left - m.labelLine, m.top - 15, m.left - 2, m.top + 15);
  ASSERT_GT(top.bottom, top.top);
  EXPECT_GT(top.Height(), top.Width() * 3 / 2);
  // The title runs down from the frame's top, left of the labels' line.
  const int frameTop = m.top - 5;
  const platform::Rect title = ink(0, frameTop, m.left - m.labelLine, 300);
  ASSERT_GT(title.bottom, title.top);
  EXPECT_LT(title.top, frameTop + 8);
  EXPECT_GT(title.Height(), 3 * title.Width());
}

// Turned so that X runs down the area: the Y axis' labels and title stand
// in a line above the frame, nothing is written under it, and the X axis'
// title stands upwards at the bottom of the left column with its labels
// above it.
TEST(GraphFrame, WithXVerticalTheLabelsStandAboveTheFrameAndTheTitleBottomLeft) {
  platform::EnsureQtApplication();
  Registered r;
  CBUView* area = r.frame.AddGraphArea(std::make_unique<CBUView>(), true, 0);
  CBUGraph* g = area->AddGraphById(3, "Bus usage", MakeRgb(160, 220, 220), kStyleBarsSingleColor, 1);
  ASSERT_NE(g, nullptr);
  g->Reset(nullptr, 64);
  std::uint8_t sample[kPercentSampleSize];
  for (int i = 0; i < 40; ++i) {
    PutPercentSample(sample, i, std::int64_t{i} * 100000000, 100000000, 2500);  // 1 ms at 25 %
    ASSERT_EQ(g->AddSamples(sample, 1), 1);
  }
  area->UpdateExtents();
  area->xHorizontal = false;
  QImage image = RenderFrame(r.frame, 400, 400);
  // The frame's box: the dark rows and column that run along most of the
  // picture (the bars are light).
  const auto dark = [&image](int x, int y) { return qGray(image.pixel(x, y)) < 128; };
  int frameTop = -1, frameBottom = -1, frameLeft = -1;
  for (int y = 0; y < image.height(); ++y) {
    int n = 0;
    for (int x = 0; x < image.width(); ++x) n += dark(x, y) ? 1 : 0;
    if (n > image.width() * 3 / 4) (frameTop < 0 ? frameTop : frameBottom) = y;
  }
  for (int x = 0; x < image.width() && frameLeft < 0; ++x) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) n += dark(x, y) ? 1 : 0;
    if (n > image.height() * 3 / 4) frameLeft = x;
  }
  ASSERT_GT(frameTop, 0);
  ASSERT_GT(frameBottom, frameTop + 200);
  ASSERT_GT(frameLeft, 0);
  // Ink (labels, title) in a region, and its box.
  const auto ink = [&](int x0, int y0, int x1, int y1) {
    platform::Rect box{x1, y1, x0, y0};
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (dark(x, y)) {
          box.left = std::min(box.left, x), box.right = std::max(box.right, x + 1);
          box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y + 1);
        }
    return box;
  };
  // The labels' line above the frame reaches its right end, where the
  // title "Percent (...)" stands; under the frame nothing is written.
  const platform::Rect above = ink(frameLeft + 1, frameTop - 18, image.width(), frameTop - 2);
  ASSERT_GT(above.bottom, above.top);
  EXPECT_GT(above.right, image.width() - 40);
  EXPECT_LT(above.left, frameLeft + 20);
  const platform::Rect below = ink(0, frameBottom + 1, image.width(), image.height());
  EXPECT_EQ(below.bottom <= below.top, true) << below.top << "-" << below.bottom;
  // Left of the frame: the title written upwards ends at the frame's
  // bottom; the time labels stand above it.
  const platform::Rect column = ink(0, frameTop + 1, frameLeft - 1, frameBottom);
  ASSERT_GT(column.bottom, column.top);
  EXPECT_GE(column.bottom, frameBottom - 3);
  const platform::Rect title = ink(0, frameBottom - 60, frameLeft - 1, frameBottom);
  EXPECT_GT(title.Height(), 2 * title.Width());
  EXPECT_LT(column.top, frameBottom - 150);
}
}  // namespace
