/*
 * Checks the parts behind cell menus and outline dragging: caption lines that share their menu's
 * text, a colour entry that reports its colour on destruction, and a tracker that finds cells
 * under the mouse and draws a drag band. Cells enter the view's tracker when their outlines are
 * drawn and leave it when they are deleted. A drag runs from BeginTrack through Track to EndTrack,
 * and the tracker sends the view window a message at the start and at the end. Drawing goes to
 * memory DCs, so pictures can be compared by pixel.
 */
#include <optional>
#include <string>

#include <QAction>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Wnd.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CCellColorMenuButton.h"
#include "traceview/COutlineTracker.h"
#include "traceview/tests/RowTestSupport_p.h"

namespace {

TEST(CCaptionMenuTest, ASecondCaptionChangesTheFirstCaptionLineToo) {
  CCaptionMenu menu;
  QAction* first = menu.AppendCaption("Packet 1");
  AppendMenuCommand(menu, 4014, "Show Raw Bits");
  QAction* second = menu.AppendCaption("Packet 2");
  EXPECT_EQ(menu.GetCaption(), "Packet 2");
  EXPECT_EQ(first->text().toStdString(), "Packet 2");
  EXPECT_EQ(second->text().toStdString(), "Packet 2");
  // A caption line is disabled and has command id 0, so it can be neither chosen nor taken for a
  // command.
  EXPECT_FALSE(first->isEnabled());
  EXPECT_EQ(MenuCommandId(first), 0u);
  EXPECT_EQ(MenuCommandId(menu.actions()[1]), 4014u);
  // AppendCaption returns a plain QAction pointer, but the object behind it is a CMenuCaption;
  // this cast depends on that.
  EXPECT_EQ(static_cast<CMenuCaption*>(first)->Text(), "Packet 2");
}

TEST(CCaptionMenuTest, CaptionLineIsPaintedAsATitleBar) {
  CCaptionMenu menu;
  auto* line = static_cast<CMenuCaption*>(menu.AppendCaption("Transaction 12"));
  AppendMenuCommand(menu, 4008, "&Expand This Transaction");
  QWidget* widget = line->LineWidget();
  ASSERT_NE(widget, nullptr);
  // The title bar is at least one and a half menu heights tall, in whole pixels: a menu height of
  // 19 asks for 28.
  EXPECT_GE(widget->sizeHint().height(), platform::GetSystemMetrics(platform::SM_CYMENU) * 3 / 2);
  // The widget is not shown, so no layout has sized it; grab renders it at the size set here.
  widget->resize(widget->sizeHint());
  const QImage image = widget->grab().toImage();
  ASSERT_FALSE(image.isNull());
  // The band in the active caption colour fills the line.
  EXPECT_EQ(platform::FromQColor(image.pixelColor(image.width() - 2, 2)),
            platform::GetSysColor(platform::COLOR_HIGHLIGHT));
}

TEST(CCaptionMenuTest, OtherMenusGetACaptionLineOfTheirOwn) {
  QMenu menu;
  AppendMenuCaption(menu, "Title");
  ASSERT_EQ(menu.actions().size(), 1);
  auto* line = qobject_cast<CMenuCaption*>(menu.actions()[0]);
  ASSERT_NE(line, nullptr);
  // A plain QMenu has no caption text to share, and its line gets the Kit style.
  EXPECT_EQ(line->GetStyle(), CMenuCaption::Style::Kit);
  EXPECT_FALSE(line->isEnabled());
}

TEST(CCellColorMenuButtonTest, ChosenColourReachesTheOwnerWhenTheButtonGoes) {
  FakeTraceView view;
  auto previous = platform::SetColorDialogHandler([](COLORREF initial) -> std::optional<COLORREF> {
    EXPECT_EQ(initial, 0x00FF00u);
    return 0x123456;
  });
  int triggered = 0;
  {
    // The inner scope ends the lives of both buttons, because the colour is handed over on
    // destruction and not when it is picked.
    CCellColorMenuButton button(&view, 0x00FF00);
    QObject::connect(&button, &QAction::triggered, [&] { ++triggered; });
    EXPECT_EQ(MenuCommandId(&button), 9416u);
    EXPECT_EQ(button.text().toStdString(), "Color");
    EXPECT_TRUE(button.PickOtherColor());
    EXPECT_EQ(button.GetColor(), 0x123456u);
    // The copy takes over the owner as well, so both buttons report to the same view.
    CCellColorMenuButton copy(button, nullptr);
    EXPECT_EQ(copy.GetOwner(), &view);
    copy.PickColor(0x0000FF);
  }
  // The copy went first, then the button: the button's colour stays.
  EXPECT_EQ(view.chosenColor, 0x123456u);
  // The one signal comes from PickOtherColor. The copy is a QObject of its own, and Qt does not
  // copy connections, so its pick would not be counted here.
  EXPECT_EQ(triggered, 1);
  // An empty optional means that the dialog was cancelled: the call returns false and the button
  // keeps its first colour, which it still hands to the view when it goes.
  platform::SetColorDialogHandler([](COLORREF) -> std::optional<COLORREF> { return std::nullopt; });
  {
    CCellColorMenuButton cancelled(&view, 0x00FF00);
    EXPECT_FALSE(cancelled.PickOtherColor());
  }
  EXPECT_EQ(view.chosenColor, 0x00FF00u);
  // previous is the handler from before the test, as the return value of the second installation
  // was dropped.
  platform::SetColorDialogHandler(previous);
}

// A view window that records the flag of the tracking messages (lParam;
// wParam stays 0).
class TrackingWindow : public QWidget, public platform::Wnd {
 public:
  // QWidget is the first base, so it is complete when Wnd receives the pointer; with the bases
  // swapped, Wnd would get a widget not yet built.
  TrackingWindow() : Wnd(this) {
    OnMessage(kMsgViewFreeze, [this](platform::WPARAM w, platform::LPARAM l) {
      // A message with a non-zero wParam is stored as -1, which makes the comparisons with {1} and
      // {1, 0} fail.
      messages.push_back(w == 0 ? static_cast<int>(l) : -1);
      return 0;
    });
  }
  std::vector<int> messages;
};

// A cell whose dragged handle gives a band that starts at the mouse.
class DraggedCell : public CCell {
 public:
  explicit DraggedCell(TestRow& row) : CCell(&row, 2002, 0) {}
  // The left edge is rounded down to a multiple of 20 and the band is 40 wide: x = 30 gives 20 to
  // 60 and "len 1", x = 45 gives 40 to 80 and "len 2". Moves within one step leave band and label
  // unchanged.
  bool TrackOutline(int x, int y, platform::Rect& rect, std::string& label) override {
    ++asked;
    lastX = x;
    rect = {x - x % 20, 10, x - x % 20 + 40, 50};
    label = "len " + std::to_string(x / 20);
    return true;
  }
  int asked = 0;
  // Holds the x of the last request, so it also shows when the cell was not asked.
  int lastX = 0;
};

class COutlineTrackerTest : public ::testing::Test {
 protected:
  COutlineTrackerTest() : row(MakeItemId(0, 0)) {
    row.SetView(&view);
    // The tracker's messages go to this window, where the tests read them back.
    view.window = &window;
    view.rowHeight = 16;
  }
  FakeTraceView view;
  TrackingWindow window;
  TestRow row;
};

TEST_F(COutlineTrackerTest, FindsTheCellWhoseOutlineIsHit) {
  DraggedCell a(row);
  DraggedCell b(row);
  // The last two numbers are the values that GetHitValue1 and GetHitValue2 return after a hit on
  // this outline.
  a.AddPrimaryOutline({{0, 0, 10, 10}, 0, 0, 0, 0, 1, 2});
  b.AddSecondaryOutline({{20, 0, 30, 10}, 0, 0, 0, 0, 3, 4});
  platform::MemoryDc dc(50, 20);
  // Drawing makes the outlines known to the tracker, so it comes before the hit tests.
  a.DrawOutlines(dc, 0);
  b.DrawOutlines(dc, 0);
  EXPECT_EQ(view.tracker.FindCellAt({25, 5}), &b);
  // FindCellAt leaves the details of the hit in the cell, so these are read after it.
  EXPECT_EQ(b.GetHitValue1(), 3);
  EXPECT_EQ(b.GetHitValue2(), 4);
  EXPECT_FALSE(b.WasPrimaryHit());
  // 1 stands for a primary outline, 2 for a secondary one, and 0 for a miss such as the gap
  // between x = 10 and x = 20.
  EXPECT_EQ(view.tracker.HitKindAt({5, 5}), 1);
  EXPECT_EQ(view.tracker.HitKindAt({25, 5}), 2);
  EXPECT_EQ(view.tracker.HitKindAt({15, 5}), 0);
  view.tracker.Clear();
  EXPECT_EQ(view.tracker.FindCellAt({5, 5}), nullptr);
}

TEST_F(COutlineTrackerTest, DraggingDrawsTheBandOnlyWhenItMoves) {
  DraggedCell cell(row);
  platform::MemoryDc dc(200, 100, 0x000000);
  view.traceColor = 0x000000;
  view.scroll = 5;
  view.tracker.BeginTrack(&cell, dc, 25, 30);
  EXPECT_EQ(window.messages, std::vector<int>{1});
  EXPECT_EQ(view.tracker.GetTrackedCell(), &cell);
  EXPECT_EQ(view.tracker.GetBand(), (platform::Rect{20, 10, 60, 50}));
  EXPECT_EQ(view.tracker.GetLabel(), "len 1");
  // This picture with the first band is the baseline for both comparisons below.
  const QImage drawn = dc.Pixmap().toImage();

  // x + scroll = 30: the same band, nothing is drawn.
  view.tracker.Track(dc, 25, 30);
  EXPECT_EQ(cell.lastX, 30);
  EXPECT_EQ(dc.Pixmap().toImage(), drawn);

  view.tracker.Track(dc, 40, 30);
  EXPECT_EQ(view.tracker.GetBand(), (platform::Rect{40, 10, 80, 50}));
  EXPECT_EQ(view.tracker.GetLabel(), "len 2");
  EXPECT_NE(dc.Pixmap().toImage(), drawn);

  view.tracker.EndTrack(dc);
  // The window hears 1 at the start and 0 at the end; the two moves in between sent nothing.
  EXPECT_EQ(window.messages, (std::vector<int>{1, 0}));
  EXPECT_EQ(view.tracker.GetTrackedCell(), nullptr);
  // Had the cell been asked, lastX would now be 90 + 5 = 95.
  view.tracker.Track(dc, 90, 30);
  EXPECT_EQ(cell.lastX, 45);  // no tracked cell: not asked
}

TEST_F(COutlineTrackerTest, LabelContrastsWithTheRowUnderIt) {
  DraggedCell cell(row);
  for (COLORREF background : {0x202020u, 0xF0F0F0u}) {
    platform::MemoryDc dc(300, 100, background);
    view.traceColor = background;
    // x = 105 puts the band's left edge at 100, which gives the label position used below.
    view.tracker.BeginTrack(&cell, dc, 105, 30);
    const QImage image = Picture(dc);
    // The label sits at (band left + 10, band top) = (110, 10), one row high.
    bool white = false;
    bool black = false;
    for (int x = 110; x < 150; ++x) {
      // The label covers y = 10 to 25; these rows keep clear of its upper and lower edges.
      for (int y = 12; y < 24; ++y) {
        white = white || PixelAt(image, x, y) == 0xFFFFFF;
        black = black || PixelAt(image, x, y) == 0x000000;
      }
    }
    // The text is white on the dark row and black on the light one, and the other colour must be
    // absent, so a label drawn in both colours fails too.
    EXPECT_EQ(white, background == 0x202020u) << std::hex << background;
    EXPECT_EQ(black, background == 0xF0F0F0u) << std::hex << background;
  }
}

TEST_F(COutlineTrackerTest, CellsLeaveTheTrackerWhenDeleted) {
  auto cell = std::make_unique<DraggedCell>(row);
  platform::MemoryDc dc(20, 20);
  cell->DrawOutlines(dc, 0);
  platform::MemoryDc band(200, 100);
  view.tracker.BeginTrack(cell.get(), band, 25, 30);
  // The cell is deleted in the middle of a drag, without EndTrack. The tracker does not own its
  // cells, so a pointer left behind would dangle at the next move or hit test.
  cell.reset();
  EXPECT_EQ(view.tracker.GetOutlinedCount(), 0);
  EXPECT_EQ(view.tracker.GetTrackedCell(), nullptr);
}

}  // namespace
