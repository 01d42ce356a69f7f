// The trace window's docking bars moved as a user moves them on a real X
// server (xdotool): dragged by their captions off one edge and onto
// another, and their thickness as the shown panes change. The suite runs
// under an X server of its own (tools/testsupport/on-xvfb, the CTest test
// CellTipsOnXServer).
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/OnXServer_p.h"
#include "platform/ui/ModalLoop.h"
#include "tools/testsupport/ui/FloatingBars.h"
#include "traceview/CChildFrame.h"
#include "traceview/CNavView.h"

namespace {

using testsupport::PointerAt;
using testsupport::Xdotool;

class DockingOnXServer : public apptest::OnXServerTest {
 protected:
  // Whether the bar is docked at that edge of its trace window.
  static bool DockedAt(QDockWidget& bar, Qt::DockWidgetArea area) {
    auto* site = qobject_cast<QMainWindow*>(bar.parentWidget());
    return !bar.isFloating() && site != nullptr && site->dockWidgetArea(&bar) == area;
  }
  // The bar's thickness on its edge: its width at a side, its height at
  // the top or bottom.
  static int Thickness(QDockWidget& bar, Qt::DockWidgetArea area) {
    return area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea ? bar.width() : bar.height();
  }
  // Drags the bar by its caption to `to` (global), as a user does, and
  // waits until it lies at `area` as thick as `thickness`.
  static void DragCaption(QDockWidget& bar, QPoint to, Qt::DockWidgetArea area, int thickness) {
    testsupport::DragWithMouse(bar.mapToGlobal(QPoint(bar.width() / 2, 6)), to);
    testsupport::WaitFor([&] { return DockedAt(bar, area) && Thickness(bar, area) == thickness; }, "the bar docked at its edge, as thick as it should be");
  }
  // The caption strip above the bar's contents as drawn with the bar's
  // title, and as drawn with no title: equal when no text is drawn.
  static bool CaptionShowsText(QDockWidget& bar) {
    const QRect caption(0, 0, bar.width(), bar.widget()->mapTo(&bar, QPoint(0, 0)).y());
    const QImage titled = bar.grab(caption).toImage();
    const QString title = bar.windowTitle();
    bar.setWindowTitle(QString());
    const QImage untitled = bar.grab(caption).toImage();
    bar.setWindowTitle(title);
    return titled != untitled;
  }
};

// The navigator's pane menu opened with its "Panes" button and the entry
// `entry` (shown or hidden) chosen with the mouse.
void TogglePaneWithTheMouse(CNavFrame& frame, const QString& entry) {
  QToolButton* panes = nullptr;
  for (QToolButton* button : frame.findChildren<QToolButton*>())
    if (button->text() == "Panes") panes = button;
  ASSERT_NE(panes, nullptr);
  bool chosen = false;
  ASSERT_TRUE(Xdotool(PointerAt(panes->mapToGlobal(panes->rect().center())) << "click" << "1"));
  testsupport::Drive(
      [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return chosen;
        for (QAction* action : menu->actions())
          if (!chosen && action->text() == entry)
            chosen = Xdotool(PointerAt(menu->mapToGlobal(menu->actionGeometry(action).center())) << "click" << "1");
        return false;
      },
      "the pane menu, its entry chosen");
  EXPECT_TRUE(chosen) << "no pane menu";
}

TEST_F(DockingOnXServer, TheNavigatorDocksAtEveryEdgeAndIsAsThickAsItsPanes) {
  const std::string trace = apptest::MakeSampleTrace();
  {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CChildFrame* child = ShowTrace(app, trace);
  ASSERT_NE(child, nullptr);
  CUsbMainFrame* frame = app.Frame();
  frame->resize(1100, 800);
  ASSERT_TRUE(Xdotool({"windowfocus", QString::number(frame->winId())}));
  ASSERT_TRUE(testsupport::WaitFor([&] { return frame->isActiveWindow(); }, "the main window active"));
  ASSERT_TRUE(Xdotool({"key", "alt+v", "n"}));  // View > Navigator
  QDockWidget& bar = *child->GetNavigatorPane();
  ASSERT_TRUE(testsupport::WaitFor([&] { return bar.isVisible(); }, "the bar shown"));
  testsupport::WaitFor([&] { return bar.width() == 70; }, "the bar 70 wide");
  auto* nav = dynamic_cast<CNavFrame*>(bar.widget());
  ASSERT_NE(nav, nullptr);
  CNavView& view = *nav->View();
  // The sample shows two panes ("Errors", "Types of traffic"): 70 wide at
  // the right; a third makes it 96, and it goes back to 70.
  ASSERT_TRUE(DockedAt(bar, Qt::RightDockWidgetArea));
  ASSERT_EQ(view.GetShownPaneCount(), 2);
  EXPECT_EQ(bar.width(), 70);
  TogglePaneWithTheMouse(*nav, "Pre/Post Trigger");
  ASSERT_EQ(view.GetShownPaneCount(), 3);
  testsupport::WaitFor([&] { return bar.width() == 96; }, "the bar 96 wide");
  EXPECT_EQ(bar.width(), 96);
  TogglePaneWithTheMouse(*nav, "Pre/Post Trigger");
  testsupport::WaitFor([&] { return bar.width() == 70; }, "the bar 70 wide");
  EXPECT_EQ(bar.width(), 70);

  // Docked, its caption shows no text.
  EXPECT_FALSE(CaptionShowsText(bar)) << "the docked caption shows its text";

  // Its float button floats it, the first time to a thin window near the
  // screen's right edge, with its text in the caption.
  auto* floatButton = bar.findChild<QAbstractButton*>("qt_dockwidget_floatbutton");
  ASSERT_NE(floatButton, nullptr);
  Xdotool(PointerAt(floatButton->mapToGlobal(floatButton->rect().center())) << "click" << "1");
  const QRect screen = bar.screen()->geometry();
  const QRect firstFloat(screen.width() - 120, screen.height() / 10, 70, screen.height() * 8 / 10);
  testsupport::WaitFor([&] { return bar.isFloating() && bar.geometry() == firstFloat; }, "the bar floating at its first place");
  ASSERT_TRUE(bar.isFloating());
  EXPECT_EQ(bar.geometry(), firstFloat);
  EXPECT_TRUE(view.IsVertical());
  EXPECT_TRUE(CaptionShowsText(bar)) << "the floating caption shows no text";
  // Dragged to the bottom edge: it lies there with the toolbar's room
  // above the strips, which are drawn across.
  const QPoint bottom = child->mapToGlobal(QPoint(child->width() / 2, child->height() - 10));
  DragCaption(bar, bottom, Qt::BottomDockWidgetArea, 70 + CNavFrame::kToolbarRoom);
  ASSERT_TRUE(DockedAt(bar, Qt::BottomDockWidgetArea));
  EXPECT_EQ(bar.height(), 70 + CNavFrame::kToolbarRoom);
  EXPECT_FALSE(view.IsVertical());
  EXPECT_GE(view.height(), 40);
  // Back to the right edge, and on to the left and the top.
  DragCaption(bar, child->mapToGlobal(QPoint(child->width() - 8, child->height() / 2)), Qt::RightDockWidgetArea, 70);
  EXPECT_TRUE(DockedAt(bar, Qt::RightDockWidgetArea));
  EXPECT_EQ(bar.width(), 70);
  EXPECT_TRUE(view.IsVertical());
  DragCaption(bar, child->mapToGlobal(QPoint(8, child->height() / 2)), Qt::LeftDockWidgetArea, 70);
  EXPECT_TRUE(DockedAt(bar, Qt::LeftDockWidgetArea));
  EXPECT_EQ(bar.width(), 70);
  DragCaption(bar, child->mapToGlobal(QPoint(child->width() / 2, 8)), Qt::TopDockWidgetArea,
              70 + CNavFrame::kToolbarRoom);
  EXPECT_TRUE(DockedAt(bar, Qt::TopDockWidgetArea));
  EXPECT_EQ(bar.height(), 70 + CNavFrame::kToolbarRoom);
  // Dragged off into the window it floats as it lay; made 50 pixels
  // taller by its lower border, it docks with that size: at the left
  // without the toolbar's room, at the bottom with it.
  testsupport::DragWithMouse(bar.mapToGlobal(QPoint(bar.width() / 2, 6)), child->mapToGlobal(QPoint(200, 300)));
  ASSERT_TRUE(testsupport::WaitFor([&] { return bar.isFloating(); }, "the bar floating"));
  const int lying = bar.height();
  const QPoint border = bar.mapToGlobal(QPoint(bar.width() / 2, bar.height() - 1));
  testsupport::DragWithMouse(border, border + QPoint(0, 50));
  testsupport::WaitFor([&] { return bar.height() == lying + 50; }, "the floating bar taller by 50");
  ASSERT_EQ(bar.height(), lying + 50);
  DragCaption(bar, child->mapToGlobal(QPoint(8, child->height() / 2)), Qt::LeftDockWidgetArea,
              lying + 50 - CNavFrame::kToolbarRoom);
  EXPECT_TRUE(DockedAt(bar, Qt::LeftDockWidgetArea));
  EXPECT_EQ(bar.width(), lying + 50 - CNavFrame::kToolbarRoom);
  // Left at the bottom when the program ends...
  DragCaption(bar, bottom, Qt::BottomDockWidgetArea, lying + 50);
  ASSERT_TRUE(DockedAt(bar, Qt::BottomDockWidgetArea));
  EXPECT_EQ(bar.height(), lying + 50);
  }
  // ... it is there at the next start, as thick as its panes need with
  // the toolbar's room, its strips shown.
  apptest::TestAnalyzerApp again;
  ASSERT_TRUE(again.InitInstance());
  CChildFrame* child = ShowTrace(again, trace);
  ASSERT_NE(child, nullptr);
  QDockWidget& bar = *child->GetNavigatorPane();
  ASSERT_TRUE(testsupport::WaitFor([&] { return bar.isVisible(); }, "the bar shown"));
  testsupport::WaitFor([&] { return bar.height() == 70 + CNavFrame::kToolbarRoom; }, "the bar at its height with the toolbar's room");
  EXPECT_TRUE(DockedAt(bar, Qt::BottomDockWidgetArea));
  EXPECT_EQ(bar.height(), 70 + CNavFrame::kToolbarRoom);
  auto* nav = dynamic_cast<CNavFrame*>(bar.widget());
  ASSERT_NE(nav, nullptr);
  EXPECT_FALSE(nav->View()->IsVertical());
  EXPECT_GE(nav->View()->height(), 40);
}

}  // namespace
