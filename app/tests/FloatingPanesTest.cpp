// The floating panes of a trace window stay with their own trace: while
// another trace window is the active one they are out of sight, and they
// come back, still floating, with their window.
#include <QAbstractButton>
#include <QApplication>
#include <QDockWidget>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "platform/ui/ModalLoop.h"
#include "traceview/CChildFrame.h"

namespace {

// Opens two traces in one main frame, floats the first one's Navigator pane with real mouse
// clicks, and switches between the windows by their tabs. The pane must be hidden while the second
// window is active, then visible and still floating once the first is back. Each window is settled
// before the next step, and events are pumped after each tab click so that the switch has taken
// effect when it is checked.
class FloatingPanes : public apptest::ProgramSettingsTest {};

TEST_F(FloatingPanes, ATracesFloatingNavigatorGoesAndComesBackWithItsWindow) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->resize(1000, 700);
  frame->show();
  ASSERT_NE(app.OpenDocumentFile(apptest::MakeTrace("first.usb", "SOF 1\nIN 5 2\nNAK\n")), nullptr);
  auto* first = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(first, nullptr);
  apptest::SettleChildFrame(first);
  ASSERT_NE(app.OpenDocumentFile(apptest::MakeTrace("second.usb", "SOF 1\nIN 9 1\nNAK\n")), nullptr);
  auto* second = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(second, nullptr);
  apptest::SettleChildFrame(second);

  QTabBar* tabs = nullptr;
  for (QTabBar* bar : frame->MdiArea()->findChildren<QTabBar*>()) tabs = bar;
  ASSERT_NE(tabs, nullptr);
  // A name without a matching tab clicks nothing; the checks of the active window after each call
  // would show that.
  const auto clickTab = [&](const std::string& name) {
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->tabText(i).toStdString() == name) QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
    platform::PumpUiEvents();
  };
  clickTab("first.usb");
  ASSERT_EQ(frame->MDIGetActive(), first);

  // View > Navigator, then the pane's float button.
  QMenu* menu = apptest::ClickMenuBarTitle(frame, "&View");
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(apptest::ClickMenuItem(menu, "&Navigator"), nullptr);
  platform::PumpUiEvents();
  QDockWidget* pane = nullptr;
  // Searches below the first window only, and takes a dock that is visible, so the pane found is
  // the one the menu command has just shown.
  for (QDockWidget* dock : first->findChildren<QDockWidget*>())
    if (dock->windowTitle() == "Navigator" && dock->isVisible()) pane = dock;
  ASSERT_NE(pane, nullptr);
  // This is the object name Qt itself gives the float button in a dock widget's title bar.
  auto* floatButton = pane->findChild<QAbstractButton*>("qt_dockwidget_floatbutton");
  ASSERT_NE(floatButton, nullptr);
  QTest::mouseClick(floatButton, Qt::LeftButton);
  platform::PumpUiEvents();
  ASSERT_TRUE(pane->isFloating());
  // Makes sure the pane is on screen before the switch, so that its absence afterwards is the
  // switch's doing.
  ASSERT_TRUE(pane->isVisible());

  clickTab("second.usb");
  EXPECT_EQ(frame->MDIGetActive(), second);
  EXPECT_FALSE(pane->isVisible());
  clickTab("first.usb");
  EXPECT_EQ(frame->MDIGetActive(), first);
  EXPECT_TRUE(pane->isVisible());
  EXPECT_TRUE(pane->isFloating());
}

}  // namespace
