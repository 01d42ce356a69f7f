// The trace window's docking bars moved as a user moves them on a real X
// server (xdotool): dragged by their captions off one edge and onto
// another, and their thickness as the shown panes change. The suite runs
// under an X server of its own (tools/testsupport/on-xvfb, the CTest test
// CellTipsOnXServer).
#include <string>

#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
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
  // Drags the bar by its caption to `to` (global), as a user does.
  static void DragCaption(QDockWidget& bar, QPoint to) {
    testsupport::DragWithMouse(bar.mapToGlobal(QPoint(bar.width() / 2, 6)), to);
    platform::PumpingWaitUntil([] { return false; }, 500);
  }
  // Whether the bar is docked at that edge of its trace window.
  static bool DockedAt(QDockWidget& bar, Qt::DockWidgetArea area) {
    auto* site = qobject_cast<QMainWindow*>(bar.parentWidget());
    return !bar.isFloating() && site != nullptr && site->dockWidgetArea(&bar) == area;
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
  QTimer driver;
  driver.setInterval(50);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    driver.stop();
    for (QAction* action : menu->actions())
      if (action->text() == entry)
        Xdotool(PointerAt(menu->mapToGlobal(menu->actionGeometry(action).center())) << "click" << "1");
    chosen = true;
  });
  driver.start();
  Xdotool(PointerAt(panes->mapToGlobal(panes->rect().center())) << "click" << "1");
  platform::PumpingWaitUntil([&] { return chosen && QApplication::activePopupWidget() == nullptr; }, 5000);
  platform::PumpingWaitUntil([] { return false; }, 300);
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
  Xdotool({"windowfocus", QString::number(frame->winId())});
  QTest::qWait(300);
  Xdotool({"key", "alt+v", "n"});  // View > Navigator
  QDockWidget& bar = *child->GetNavigatorPane();
  ASSERT_TRUE(platform::PumpingWaitUntil([&] { return bar.isVisible(); }, 5000));
  platform::PumpingWaitUntil([] { return false; }, 500);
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
  EXPECT_EQ(bar.width(), 96);
  TogglePaneWithTheMouse(*nav, "Pre/Post Trigger");
  EXPECT_EQ(bar.width(), 70);

  // Dragged to the bottom edge: it lies there with the toolbar's room
  // above the strips, which are drawn across.
  const QPoint bottom = child->mapToGlobal(QPoint(child->width() / 2, child->height() - 10));
  DragCaption(bar, bottom);
  ASSERT_TRUE(DockedAt(bar, Qt::BottomDockWidgetArea));
  EXPECT_EQ(bar.height(), 70 + CNavFrame::kToolbarRoom);
  EXPECT_FALSE(view.IsVertical());
  EXPECT_GE(view.height(), 40);
  // Back to the right edge, and on to the left and the top.
  DragCaption(bar, child->mapToGlobal(QPoint(child->width() - 8, child->height() / 2)));
  EXPECT_TRUE(DockedAt(bar, Qt::RightDockWidgetArea));
  EXPECT_EQ(bar.width(), 70);
  EXPECT_TRUE(view.IsVertical());
  DragCaption(bar, child->mapToGlobal(QPoint(8, child->height() / 2)));
  EXPECT_TRUE(DockedAt(bar, Qt::LeftDockWidgetArea));
  EXPECT_EQ(bar.width(), 70);
  DragCaption(bar, child->mapToGlobal(QPoint(child->width() / 2, 8)));
  EXPECT_TRUE(DockedAt(bar, Qt::TopDockWidgetArea));
  EXPECT_EQ(bar.height(), 70 + CNavFrame::kToolbarRoom);
  // Left at the bottom when the program ends...
  DragCaption(bar, bottom);
  ASSERT_TRUE(DockedAt(bar, Qt::BottomDockWidgetArea));
  }
  // ... it is there at the next start, as thick, its strips shown.
  apptest::TestAnalyzerApp again;
  ASSERT_TRUE(again.InitInstance());
  CChildFrame* child = ShowTrace(again, trace);
  ASSERT_NE(child, nullptr);
  QDockWidget& bar = *child->GetNavigatorPane();
  ASSERT_TRUE(platform::PumpingWaitUntil([&] { return bar.isVisible(); }, 5000));
  platform::PumpingWaitUntil([] { return false; }, 500);
  EXPECT_TRUE(DockedAt(bar, Qt::BottomDockWidgetArea));
  EXPECT_EQ(bar.height(), 70 + CNavFrame::kToolbarRoom);
  auto* nav = dynamic_cast<CNavFrame*>(bar.widget());
  ASSERT_NE(nav, nullptr);
  EXPECT_FALSE(nav->View()->IsVertical());
  EXPECT_GE(nav->View()->height(), 40);
}

}  // namespace
