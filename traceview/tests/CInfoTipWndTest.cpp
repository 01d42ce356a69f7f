// The program's tip window: showing after the initial delay, polling,
// auto-pop, two-part texts, callback texts, HTML detection and placement.
#include "traceview/CInfoTipWnd.h"

#include <QFont>
#include <QFontMetrics>

#include "graphs/CTipHtml.h"

#include <cstring>

#include <QCoreApplication>
#include <QCursor>
#include <QImage>
#include <QMouseEvent>
#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/ui/ModalLoop.h"
#include "platform/ui/QtSupport.h"

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::Point;
using platform::Rect;
using platform::WPARAM;

// The owner: answers the text of callback tools.
class Owner : public QWidget, public platform::Wnd {
 public:
  Owner() : Wnd(this) {
    setGeometry(100, 100, 400, 300);
    show();
    OnMessage(WM_NOTIFY, [this](WPARAM id, LPARAM l) -> LRESULT {
      auto* info = reinterpret_cast<CInfoTipWnd::DispInfo*>(l);
      asked.push_back(static_cast<int>(id));
      if (info->hdr.code != CInfoTipWnd::TTN_GETDISPINFO) return 0;
      if (id == 20) {
        info->fromResource = true;
        info->resourceId = 61440;
      } else if (id == 21) {
        info->text = answer.c_str();
      } else {
        std::strcpy(info->buffer, "from the buffer");
      }
      return 0;
    });
  }
  std::vector<int> asked;
  std::string answer = "from the pointer";
};

class InfoTipTest : public ::testing::Test {
 protected:
  InfoTipTest() {
    tip.Create(&owner);
    CInfoTipWnd::SetStringResourceLookup([](unsigned id) {
      return id == 61440 ? std::string("Idle time between packets") : std::string();
    });
  }
  ~InfoTipTest() override { CInfoTipWnd::SetStringResourceLookup(nullptr); }

  // Puts the cursor on a point of the owner and relays the move.
  void MoveTo(int x, int y) {
    QCursor::setPos(owner.mapToGlobal(QPoint(x, y)));
    tip.RelayEvent(&owner, WM_MOUSEMOVE, {x, y});
  }
  QPoint Global(int x, int y) { return owner.mapToGlobal(QPoint(x, y)); }

  platform::ManualTimerClock clock;
  Owner owner;
  CInfoTipWnd tip;
};

TEST_F(InfoTipTest, AddToolChecksItsArgumentsAndNumbersTools) {
  EXPECT_FALSE(tip.AddTool(nullptr, "x", {0, 0, 10, 10}));
  EXPECT_FALSE(tip.AddTool(&owner, "x", {0, 0, 0, 0}));
  EXPECT_TRUE(tip.AddTool(&owner, "first", {0, 0, 10, 10}));    // id 0 -> 0
  EXPECT_TRUE(tip.AddTool(&owner, "seven", {10, 0, 20, 10}, 7));
  EXPECT_TRUE(tip.AddTool(&owner, "next", {20, 0, 30, 10}));    // id 8
  CInfoTipWnd::ToolInfo info;
  ASSERT_TRUE(tip.HitTest(&owner, {25, 5}, &info));
  EXPECT_EQ(info.id, 8);
  EXPECT_EQ(info.text, "next");
  EXPECT_EQ(info.rect, (Rect{20, 0, 30, 10}));
  EXPECT_FALSE(tip.HitTest(&owner, {35, 5}));

  // Tools of a child window are kept in owner coordinates.
  QWidget child(&owner);
  child.setGeometry(50, 60, 100, 40);
  child.show();
  EXPECT_TRUE(tip.AddTool(&child, "child", {5, 5, 25, 15}, 30));
  ASSERT_TRUE(tip.HitTest(&child, {60, 70}, &info));
  EXPECT_EQ(info.rect, (Rect{55, 65, 75, 75}));
  EXPECT_EQ(tip.ToolFromPoint({60, 70})->text, "child");

  EXPECT_EQ(tip.SetMaxTipWidth(200), 0);
  EXPECT_EQ(tip.SetMaxTipWidth(300), 200);
  tip.DelTool(&owner, 7);
  EXPECT_FALSE(tip.HitTest(&owner, {15, 5}));
  tip.DelToolsOfWindow(&owner);
  EXPECT_EQ(tip.GetToolCount(), 1);
  tip.RemoveAllTools();
  EXPECT_EQ(tip.GetToolCount(), 0);
}

TEST_F(InfoTipTest, ShowsAfterTheInitialDelayAndPopsAfterTheAutoPopDelay) {
  tip.AddTool(&owner, "Endpoint 2 IN", {10, 10, 110, 30}, 1);
  MoveTo(20, 15);
  EXPECT_FALSE(tip.isVisible());
  clock.Advance(499);
  EXPECT_FALSE(tip.isVisible());
  clock.Advance(1);
  ASSERT_TRUE(tip.isVisible());
  EXPECT_EQ(tip.GetShownText(), "Endpoint 2 IN");
  EXPECT_EQ(tip.pos(), Global(20, 15 + 20));  // at the cursor plus (0, 20)
  const Rect size = tip.CalcTipSize("Endpoint 2 IN", 0);
  EXPECT_EQ(tip.width(), size.Width());
  EXPECT_EQ(tip.height(), size.Height());

  clock.Advance(4500);
  EXPECT_TRUE(tip.isVisible());
  clock.Advance(500);  // shown 5000 ms
  EXPECT_FALSE(tip.isVisible());
  EXPECT_EQ(tip.GetCurrentTool(), nullptr);
}

// A repaint deletes and gives again every tool of the view: the tip armed or
// shown over a tool that comes back unchanged goes on; a changed one ends it.
TEST_F(InfoTipTest, ARepaintThatGivesTheSameToolKeepsTheTip) {
  const auto repaint = [&](const std::string& text) {
    tip.BeginToolRefresh();
    tip.DelTool(&owner, 1);
    tip.AddTool(&owner, text, {10, 10, 110, 30}, 1);
    tip.EndToolRefresh();
  };
  tip.AddTool(&owner, "SE0", {10, 10, 110, 30}, 1);
  MoveTo(20, 15);
  clock.Advance(300);
  repaint("SE0");  // while armed
  clock.Advance(200);
  ASSERT_TRUE(tip.isVisible());
  repaint("SE0");  // while shown
  clock.Advance(1000);
  EXPECT_TRUE(tip.isVisible());
  EXPECT_EQ(tip.GetShownText(), "SE0");
  EXPECT_NE(tip.GetCurrentTool(), nullptr);

  repaint("Reset");
  EXPECT_FALSE(tip.isVisible());
  EXPECT_EQ(tip.GetCurrentTool(), nullptr);
  clock.Advance(1000);
  EXPECT_FALSE(tip.isVisible());
}

TEST_F(InfoTipTest, StaysWhileTheCursorIsOnTheTip) {
  tip.AddTool(&owner, "Idle", {10, 10, 110, 30}, 1);
  MoveTo(20, 15);
  clock.Advance(500);
  ASSERT_TRUE(tip.isVisible());
  QCursor::setPos(tip.geometry().center());
  clock.Advance(10000);
  EXPECT_TRUE(tip.isVisible());
  QCursor::setPos(Global(300, 250));
  clock.Advance(500);
  EXPECT_FALSE(tip.isVisible());
}

TEST_F(InfoTipTest, MovingToAnotherRegionHidesAndArmsIt) {
  tip.AddTool(&owner, "A", {10, 10, 110, 30}, 1);
  tip.AddTool(&owner, "B", {10, 40, 110, 60}, 2);
  MoveTo(20, 15);
  clock.Advance(500);
  ASSERT_TRUE(tip.isVisible());
  // Unrelayed, the cursor reaches B: the next poll hides the tip.
  QCursor::setPos(Global(20, 45));
  clock.Advance(500);
  EXPECT_FALSE(tip.isVisible());
  // The relayed move arms B, shown after the initial delay.
  tip.RelayEvent(&owner, WM_MOUSEMOVE, {20, 45});
  EXPECT_EQ(tip.GetCurrentTool()->id, 2);
  clock.Advance(500);
  ASSERT_TRUE(tip.isVisible());
  EXPECT_EQ(tip.GetShownText(), "B");
  // Key presses and clicks hide the tip.
  tip.RelayEvent(&owner, WM_KEYDOWN, {0, 0});
  EXPECT_FALSE(tip.isVisible());
  // Leaving every region while hidden forgets the tool; the pending timer shows nothing.
  MoveTo(300, 250);
  EXPECT_EQ(tip.GetCurrentTool(), nullptr);
  clock.Advance(1000);
  EXPECT_FALSE(tip.isVisible());
}

TEST_F(InfoTipTest, CallbackToolsAskTheOwner) {
  tip.AddCallbackTool(&owner, {0, 0, 50, 50}, 20);
  tip.AddCallbackTool(&owner, {50, 0, 100, 50}, 21);
  tip.AddCallbackTool(&owner, {100, 0, 150, 50}, 22);
  MoveTo(10, 10);
  clock.Advance(500);
  EXPECT_EQ(tip.GetShownText(), "Idle time between packets");  // a string resource
  MoveTo(60, 10);
  clock.Advance(500);
  EXPECT_EQ(tip.GetShownText(), "from the pointer");
  MoveTo(110, 10);
  clock.Advance(500);
  EXPECT_EQ(tip.GetShownText(), "from the buffer");
  EXPECT_EQ(owner.asked, (std::vector<int>{20, 21, 22}));

  // An empty answer shows nothing.
  owner.answer.clear();
  MoveTo(60, 20);
  clock.Advance(500);
  EXPECT_FALSE(tip.isVisible());
}

TEST_F(InfoTipTest, TwoPartTextsSwitchOnAClick) {
  tip.AddTool(&owner, "Token\rPID 0x69, ADDR 3, ENDP 1", {10, 10, 110, 30}, 1);
  MoveTo(20, 15);
  clock.Advance(500);
  ASSERT_TRUE(tip.isVisible());
  EXPECT_TRUE(tip.IsTwoPart());
  EXPECT_EQ(tip.GetShownText(), "Token  ");
  // A right-pointing triangle in the two blanks at the right margin.
  QImage image = tip.grab().toImage();
  const int right = tip.width() - 3;
  EXPECT_EQ(image.pixelColor(right - 2, 2 + tip.fontMetrics().height() / 2), QColor(0, 0, 0));

  const QPoint corner = tip.pos();
  QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(tip.mapToGlobal(QPoint(5, 5))), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&tip, &click);
  EXPECT_TRUE(tip.IsSecondPartShown());
  EXPECT_EQ(tip.GetShownText(), "  PID 0x69, ADDR 3, ENDP 1");
  EXPECT_EQ(tip.pos(), corner);
  image = tip.grab().toImage();
  EXPECT_EQ(image.pixelColor(2 + 2, 2 + tip.fontMetrics().height() / 2), QColor(0, 0, 0));

  QMouseEvent right_click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(tip.mapToGlobal(QPoint(5, 5))),
                          Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&tip, &right_click);
  EXPECT_FALSE(tip.isVisible());
}

TEST_F(InfoTipTest, OnlyUpperCaseHtmlIsLaidOutAsHtml) {
  tip.AddTool(&owner, "<html><b>Bold</b></html>", {10, 10, 110, 30}, 1);
  tip.AddTool(&owner, "<HTML><b>Bold</b> &lt;SETUP&gt;</HTML>", {200, 100, 300, 120}, 2);
  MoveTo(20, 15);
  clock.Advance(500);
  EXPECT_EQ(tip.GetShownText(), "<html><b>Bold</b></html>");
  EXPECT_EQ(tip.GetCurrentTool()->html, nullptr);
  EXPECT_EQ(tip.size(), QSize(tip.CalcTipSize("<html><b>Bold</b></html>", 0).Width(),
                              tip.CalcTipSize("<html><b>Bold</b></html>", 0).Height()));

  MoveTo(210, 105);
  clock.Advance(500);
  ASSERT_NE(tip.GetCurrentTool()->html, nullptr);
  // Laid out by the tip renderer: a bold run, then "<SETUP>" to its right,
  // both in the 12-pixel Arial of size 4, 4 pixels in from every edge.
  const CTipHtmlElement& tree = *tip.GetCurrentTool()->html;
  EXPECT_EQ(tree.rect.left, 4);
  EXPECT_EQ(tree.rect.top, 4);
  QFont arial("Arial");
  arial.setPixelSize(12);
  QFont bold = arial;
  bold.setBold(true);
  EXPECT_EQ(tip.height(), QFontMetrics(arial).height() + 8);
  EXPECT_EQ(tip.width(), QFontMetrics(bold).horizontalAdvance("Bold") + 2 +
                             QFontMetrics(arial).horizontalAdvance(" <SETUP>") + 2 + 8);

  // A callback tool's HTML is laid out again when its text changes.
  tip.AddCallbackTool(&owner, {10, 200, 110, 220}, 21);
  owner.answer = "<HTML>A</HTML>";
  MoveTo(20, 205);
  clock.Advance(500);
  const int narrow = tip.width();
  owner.answer = "<HTML>A much longer answer</HTML>";
  tip.RelayEvent(&owner, WM_KEYDOWN, {0, 0});
  MoveTo(300, 10);
  MoveTo(20, 205);
  clock.Advance(500);
  EXPECT_EQ(tip.GetCurrentTool()->htmlSource, "<HTML>A much longer answer</HTML>");
  EXPECT_GT(tip.width(), narrow);
}

TEST_F(InfoTipTest, TipsStayOnTheScreen) {
  const int sw = platform::GetSystemMetrics(platform::SM_CXSCREEN);
  const int sh = platform::GetSystemMetrics(platform::SM_CYSCREEN);
  EXPECT_EQ(tip.FitRectToScreen({100, 100}, {0, 0, 50, 20}), (Rect{100, 100, 150, 120}));
  // No room on the right: the right edge goes to the cursor.
  EXPECT_EQ(tip.FitRectToScreen({sw - 10, 100}, {0, 0, 50, 20}), (Rect{sw - 60, 100, sw - 10, 120}));
  // Wider than the point leaves: the left edge stays on the screen.
  EXPECT_EQ(tip.FitRectToScreen({30, 100}, {0, 0, sw + 10, 20}).left, 0);
  // Below the bottom: moved up; taller than the screen: top 0.
  EXPECT_EQ(tip.FitRectToScreen({10, sh - 5}, {0, 0, 50, 20}), (Rect{10, sh - 20, 60, sh}));
  EXPECT_EQ(tip.FitRectToScreen({10, 50}, {0, 0, 50, sh + 5}).top, 0);
}

TEST_F(InfoTipTest, DisabledTipsShowNothingAndTheWidthWraps) {
  tip.AddTool(&owner, "one two three four five six seven eight nine ten", {10, 10, 110, 30}, 1);
  tip.Activate(false);
  MoveTo(20, 15);
  clock.Advance(500);
  EXPECT_FALSE(tip.isVisible());
  tip.Activate(true);
  const Rect wide = tip.CalcTipSize("one two three four five six seven eight nine ten", 0);
  const Rect narrow = tip.CalcTipSize("one two three four five six seven eight nine ten", 80);
  EXPECT_LE(narrow.Width(), 80 + 5);
  EXPECT_GT(narrow.Height(), wide.Height());
}

}  // namespace

TEST_F(InfoTipTest, OlderModeKeepsIdZeroAndTheFirstOverlappingToolWins) {
  tip.SetOlderMode(true);
  EXPECT_TRUE(tip.AddTool(&owner, "<HTML><b>first</b></HTML>", {10, 10, 110, 30}, 0));
  EXPECT_TRUE(tip.AddTool(&owner, "second", {50, 10, 150, 30}, 0));
  EXPECT_TRUE(tip.AddTool(&owner, "empty", {0, 0, 0, 0}, 3));  // empty rectangles are kept
  EXPECT_EQ(tip.GetToolCount(), 3);
  CInfoTipWnd::ToolInfo info;
  ASSERT_TRUE(tip.HitTest(&owner, {60, 20}, &info));
  EXPECT_EQ(info.text, "<HTML><b>first</b></HTML>");
  EXPECT_EQ(info.id, 0);
  MoveTo(60, 20);
  clock.Advance(500);
  ASSERT_TRUE(tip.isVisible());
  EXPECT_EQ(tip.GetShownText(), "<HTML><b>first</b></HTML>");  // plain text
  EXPECT_FALSE(tip.isActiveWindow());
  tip.DelTool(&owner, 0);  // both id-0 tools go, the shown one hidden first
  EXPECT_FALSE(tip.isVisible());
  EXPECT_EQ(tip.GetToolCount(), 1);
}
