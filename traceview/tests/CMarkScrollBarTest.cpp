// The mark scroll bar: thumb geometry, posted scroll codes, auto-repeat on a
// test clock, thumb dragging, right clicks and mark tips.
#include "traceview/CMarkScrollBar.h"

#include <cstring>
#include <vector>

#include <QCoreApplication>
#include <QCursor>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/ui/ModalLoop.h"
#include "platform/ui/QtSupport.h"

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

// The bar's parent: records the scroll codes and answers mark texts.
class Parent : public QWidget, public platform::Wnd {
 public:
  Parent() : Wnd(this) {
    resize(300, 300);
    OnMessage(WM_VSCROLL, [this](WPARAM w, LPARAM) -> LRESULT {
      codes.push_back({ScrollCodeOf(w), ScrollPosOf(w)});
      return 0;
    });
    OnMessage(WM_NOTIFY, [this](WPARAM, LPARAM l) -> LRESULT {
      auto* record = reinterpret_cast<CMarkScrollBar::NotifyRecord*>(l);
      notified.push_back({record->hdr.code, record->item});
      if (record->hdr.code == CMarkScrollBar::kNotifyMarkText) {
        std::strncpy(record->buffer, "SETUP GET_DESCRIPTOR", static_cast<std::size_t>(record->bufferSize) - 1);
      }
      return 0;
    });
  }
  struct Code {
    int code;
    int position;
    bool operator==(const Code&) const = default;
  };
  std::vector<Code> codes;
  std::vector<std::pair<int, int>> notified;
};

class MarkScrollBarTest : public ::testing::Test {
 protected:
  // A vertical bar of 17 x height pixels with arrows of 17 pixels.
  void Create(int height, int minimum, int maximum, unsigned page, int position) {
    bar.CreateBar(SBS_VERT, false, {0, 0, 17, height}, &parent, 1001);
    SCROLLINFO info;
    info.nMin = minimum;
    info.nMax = maximum;
    info.nPage = page;
    info.nPos = position;
    bar.SetScrollInfo(info);
  }
  void Mouse(QEvent::Type type, Qt::MouseButton button, int y, Qt::MouseButtons held) {
    const QPointF local(8, y);
    QCursor::setPos(bar.mapToGlobal(local.toPoint()));
    QMouseEvent event(type, local, bar.mapToGlobal(local), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&bar, &event);
  }
  void Press(int y) { Mouse(QEvent::MouseButtonPress, Qt::LeftButton, y, Qt::LeftButton); }
  void Release(int y) { Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, y, Qt::NoButton); }
  void Move(int y, Qt::MouseButtons held = Qt::NoButton) { Mouse(QEvent::MouseMove, Qt::NoButton, y, held); }
  std::vector<Parent::Code> TakeCodes() {
    platform::PumpUiEvents();
    std::vector<Parent::Code> codes;
    codes.swap(parent.codes);
    return codes;
  }

  platform::ManualTimerClock clock;
  Parent parent;
  CMarkScrollBar bar;
};

TEST_F(MarkScrollBarTest, ThumbGeometry) {
  Create(200, 0, 31999, 30, 0);
  CMarkScrollBar::Geometry g = bar.GetGeometry();
  EXPECT_EQ(g.firstArrow, (platform::Rect{0, 0, 17, 17}));
  EXPECT_EQ(g.secondArrow, (platform::Rect{0, 183, 17, 200}));
  EXPECT_EQ(g.trackStart, 17);
  EXPECT_EQ(g.trackEnd, 183);
  EXPECT_EQ(g.thumbStart, 17);
  EXPECT_EQ(g.thumbEnd, 25);  // max(166 * 30 / 32000, 8)

  // At the last page the thumb ends at the track end.
  bar.SetPos(31970);
  g = bar.GetGeometry();
  EXPECT_EQ(g.thumbEnd, 183);
  EXPECT_EQ(g.thumbStart, 175);

  // Half way: 166 * 16000 / 31999 = 83 pixels into the track.
  bar.SetPos(16000);
  EXPECT_EQ(bar.GetGeometry().thumbStart, 17 + 83);

  // A track of 40 pixels, range 0..3000, page 100: the thumb's least length.
  CMarkScrollBar small;
  small.CreateBar(SBS_VERT, false, {0, 0, 17, 74}, &parent, 1);
  SCROLLINFO info;
  info.nMax = 3000;
  info.nPage = 100;
  small.SetScrollInfo(info);
  g = small.GetGeometry();
  EXPECT_EQ(g.trackEnd - g.trackStart, 40);
  EXPECT_EQ(g.thumbEnd - g.thumbStart, 8);

  // An empty range: the thumb fills the track; a page on a reversed range is refused.
  small.SetRange(0, 0);
  g = small.GetGeometry();
  EXPECT_EQ(g.thumbStart, g.trackStart);
  EXPECT_EQ(g.thumbEnd, g.trackEnd);
  small.SetRange(5, 4);
  info.fMask = SIF_PAGE;
  EXPECT_EQ(small.SetScrollInfo(info), 0);
}

TEST_F(MarkScrollBarTest, HorizontalBarLaysOutAlongX) {
  CMarkScrollBar bar2;
  bar2.CreateBar(SBS_HORZ, false, {0, 0, 300, 17}, &parent, 1000);
  bar2.SetEdge(1, 0x000000);
  bar2.SetRange(0, 99);
  const CMarkScrollBar::Geometry g = bar2.GetGeometry();
  EXPECT_EQ(g.firstArrow, (platform::Rect{0, 1, 17, 17}));
  EXPECT_EQ(g.secondArrow, (platform::Rect{283, 1, 300, 17}));
  const QImage image = bar2.grab().toImage();
  EXPECT_EQ(image.pixelColor(150, 0), QColor(0, 0, 0));  // the edge line along the top
}

TEST_F(MarkScrollBarTest, ArrowPressStepsAtOnceThenRepeatsAfterTheKeyboardDelay) {
  CMarkScrollBar::SetKeyboardDelay(1);
  Create(200, 0, 1000, 10, 100);
  Press(190);  // second arrow
  EXPECT_EQ(TakeCodes(), (std::vector<Parent::Code>{{SB_LINEDOWN, 0}}));
  EXPECT_EQ(bar.GetPos(), 101);  // moved before the parent handles the code

  // Ticks of 60 ms; the repeat starts with the ninth tick.
  clock.Advance(8 * 60);
  EXPECT_TRUE(TakeCodes().empty());
  clock.Advance(60);
  EXPECT_EQ(TakeCodes(), (std::vector<Parent::Code>{{SB_LINEDOWN, 0}}));
  clock.Advance(3 * 60);
  EXPECT_EQ(TakeCodes().size(), 3u);
  EXPECT_EQ(bar.GetPos(), 105);

  Release(190);
  EXPECT_FALSE(clock.IsRunning(&bar, CMarkScrollBar::kRepeatTimer));
  clock.Advance(600);
  EXPECT_TRUE(TakeCodes().empty());

  // Keyboard delay 0: 30 ms ticks and the same 8 ticks before repeating.
  CMarkScrollBar::SetKeyboardDelay(0);
  Press(5);  // first arrow
  EXPECT_EQ(TakeCodes(), (std::vector<Parent::Code>{{SB_LINEUP, 0}}));
  clock.Advance(8 * 30);
  EXPECT_TRUE(TakeCodes().empty());
  clock.Advance(30);
  EXPECT_EQ(TakeCodes(), (std::vector<Parent::Code>{{SB_LINEUP, 0}}));
  Release(5);
  CMarkScrollBar::SetKeyboardDelay(1);
}

TEST_F(MarkScrollBarTest, TrackPressPagesUntilTheThumbReachesTheCursor) {
  Create(200, 0, 1000, 100, 0);
  // Track 166 pixels; the thumb is 16 pixels long and starts at 17.
  const int cursor = 110;
  Press(cursor);
  EXPECT_EQ(TakeCodes(), (std::vector<Parent::Code>{{SB_PAGEDOWN, 0}}));
  EXPECT_EQ(bar.GetPos(), 100);
  const QImage pressed = bar.grab().toImage();
  EXPECT_EQ(pressed.pixelColor(8, 150), QColor(0, 0, 0));  // the pressed page is black

  clock.Advance(20 * 60);
  // Pages at 200, 300, 400, 500; at 500 the thumb (100..116) covers the cursor.
  EXPECT_EQ(TakeCodes().size(), 4u);
  EXPECT_EQ(bar.GetPos(), 500);
  const CMarkScrollBar::Geometry g = bar.GetGeometry();
  EXPECT_LE(g.thumbStart, cursor);
  EXPECT_GT(g.thumbEnd, cursor);
  Release(cursor);
  EXPECT_TRUE(TakeCodes().empty());
  EXPECT_NE(bar.grab().toImage().pixelColor(8, 150), QColor(0, 0, 0));
}

TEST_F(MarkScrollBarTest, DraggingTheThumbTracksAndReleasesWithThePosition) {
  Create(200, 0, 1000, 100, 0);
  Press(20);  // on the thumb: no code, no repeat
  EXPECT_TRUE(TakeCodes().empty());
  EXPECT_FALSE(clock.IsRunning(&bar, CMarkScrollBar::kRepeatTimer));
  Move(70, Qt::LeftButton);  // 50 pixels down: 50 * 1000 / 166 = 301
  Move(70, Qt::LeftButton);  // not moved: nothing
  EXPECT_EQ(TakeCodes(), (std::vector<Parent::Code>{{SB_THUMBTRACK, 302}}));
  EXPECT_EQ(bar.GetGeometry().thumbStart, 67);
  Move(400, Qt::LeftButton);  // past the end: the thumb stops at the track end
  EXPECT_EQ(bar.GetGeometry().thumbEnd, 183);
  Release(400);
  const std::vector<Parent::Code> codes = TakeCodes();
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0].code, SB_THUMBTRACK);
  EXPECT_EQ(codes[1], (Parent::Code{SB_THUMBPOSITION, codes[0].position}));
}

TEST_F(MarkScrollBarTest, RightClickOnTheTrackPostsThePositionUnderTheCursor) {
  Create(200, 0, 1000, 100, 0);
  Mouse(QEvent::MouseButtonPress, Qt::RightButton, 100, Qt::RightButton);
  // (100 - 17) * 1000 / 166 = 500
  EXPECT_EQ(TakeCodes(), (std::vector<Parent::Code>{{SB_THUMBPOSITION, 500}}));
  EXPECT_EQ(bar.GetPos(), 500);
}

TEST_F(MarkScrollBarTest, MarksShowATipAndReportRightClicks) {
  Create(200, 0, 1000, 100, 0);
  bar.marks.push_back({12, 0x0000FF, 500, ""});  // pixel 17 + 83 = 100
  Move(101);
  EXPECT_EQ(bar.GetHoveredMark(), 12);
  EXPECT_EQ(parent.notified, (std::vector<std::pair<int, int>>{{CMarkScrollBar::kNotifyMarkText, 12}}));
  EXPECT_EQ(bar.GetTipText(), "Packet 12 - SETUP GET_DESCRIPTOR");
  EXPECT_EQ(bar.marks[0].text, "SETUP GET_DESCRIPTOR");
  Move(102);  // the same mark: no new question
  EXPECT_EQ(parent.notified.size(), 1u);

  Mouse(QEvent::MouseButtonPress, Qt::RightButton, 102, Qt::RightButton);
  EXPECT_EQ(parent.notified.back(), (std::pair<int, int>{CMarkScrollBar::kNotifyMarkClicked, 12}));
  EXPECT_TRUE(TakeCodes().empty());

  Move(150);
  EXPECT_EQ(bar.GetHoveredMark(), 0);
  EXPECT_EQ(bar.GetTipText(), "");
}

TEST_F(MarkScrollBarTest, HiddenThumbLetsMarksShowWhereItWouldBe) {
  Create(200, 0, 1000, 100, 0);
  bar.marks.push_back({3, 0x0000FF, 0, ""});  // pixel 17: the thumb's first pixel
  bar.bands.push_back({0, 0, 600, 700, {0x00FF00, false}});
  QImage image = bar.grab().toImage();
  EXPECT_NE(image.pixelColor(8, 17), QColor(255, 0, 0));  // skipped on the thumb's edge
  EXPECT_EQ(image.pixelColor(8, 17 + 109), QColor(0, 255, 0));  // the band: pixels 116..133
  bar.Invalidate(3);
  image = bar.grab().toImage();
  EXPECT_EQ(image.pixelColor(8, 17), QColor(255, 0, 0));
  bar.Invalidate(0);
  bar.ClearMarks();
  EXPECT_TRUE(bar.marks.empty());
  EXPECT_TRUE(bar.bands.empty());
}

}  // namespace
