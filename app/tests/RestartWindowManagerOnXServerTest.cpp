// What the program puts back at its next start, on a real X server with a
// window manager (the CTest test AppWindowManagerOnXServer): bars and panes
// left floating come back over the program's window, owned by it, as the
// window manager is told (its stacking list and each window's owner).
#include <cstdint>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include "app/CMainFrame_p.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/OnXServer_p.h"
#include "documents/CommandIds.h"
#include "platform/core/Profile.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/ModalLoop.h"
#include "tools/testsupport/ui/FloatingBars.h"
#include "tools/testsupport/ui/OtherProgram.h"
#include "tools/testsupport/ui/WindowManagerState.h"
#include "traceview/CChildFrame.h"

namespace {

using testsupport::PointerAt;
using testsupport::Xdotool;

class RestartWindowManagerOnXServer : public apptest::OnXServerTest {
 protected:
  void SetUp() override {
    apptest::OnXServerTest::SetUp();
    if (!IsSkipped() && !testsupport::OtherProgram::WindowManagerRuns())
      GTEST_SKIP() << "needs a window manager (run by AppWindowManagerOnXServer)";
  }

  // File > Exit with the mouse; the program's window has gone.
  static void Exit(apptest::TestAnalyzerApp& app) {
    CUsbMainFrame* frame = app.Frame();
    QMenu* file = apptest::ClickMenuBarTitle(frame, "&File");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(apptest::ClickMenuItem(file, "E&xit"), nullptr);
    ASSERT_TRUE(platform::PumpingWaitUntil([&] { return !frame->isVisible() && frame->ChildFrames().empty(); }, 10000));
    // The main window gone, Qt ends the program's loop, which first closes
    // every window still open (the test runs no loop to end: that step
    // alone).
    QApplication::closeAllWindows();
  }

  // Whether the window manager lists the floating window above the
  // program's window, and the window names the program's window as its
  // owner.
  static bool OverTheFrame(QWidget& floating, QWidget& frame) {
    if (!floating.isVisible() || floating.windowHandle() == nullptr) return false;
    const int place = testsupport::StackingPlace(floating.winId());
    return place > testsupport::StackingPlace(frame.winId()) && testsupport::TransientFor(floating.winId()) == frame.winId();
  }
};

// The View Level and Analysis bars dragged by their grips into the rows and
// the navigator floated with its button: File > Exit, and at the next start
// each floats again over the program's window, owned by it (the one the
// program shows, not one it had before it joined the document area).
TEST_F(RestartWindowManagerOnXServer, FloatingBarsAndPanesComeBackOverTheProgramsWindow) {
  const std::string trace = apptest::MakeSampleTrace();
  {
    apptest::TestAnalyzerApp app;
    ASSERT_TRUE(app.InitInstance());
    CChildFrame* child = ShowTrace(app, trace);
    ASSERT_NE(child, nullptr);
    CUsbMainFrame* frame = app.Frame();
    const QPoint rows = child->mapToGlobal(QPoint(child->width() / 2, child->height() / 2));
    for (std::uint32_t id : {CMainFrame::kLevelToolBarId, CMainFrame::kAnalysisToolBarId}) {
      CommandToolBar* bar = frame->FindToolBar(id);
      ASSERT_NE(bar, nullptr) << id;
      ASSERT_TRUE(testsupport::FloatToolBar(*bar, rows + QPoint(0, id == CMainFrame::kLevelToolBarId ? 0 : 150)))
          << bar->windowTitle().toStdString();
      // The row of bars lays itself out again without it.
      platform::PumpingWaitUntil([] { return false; }, 300);
    }
    // View > Navigator, then its float button.
    QMenu* view = apptest::ClickMenuBarTitle(frame, "&View");
    ASSERT_NE(apptest::ClickMenuItem(view, [](QAction* a) { return platform::FrameWnd::CommandIdOf(a) == kCmdNavigator; }),
              nullptr);
    QDockWidget& navigator = *child->GetNavigatorPane();
    ASSERT_TRUE(platform::PumpingWaitUntil([&] { return navigator.isVisible(); }, 5000));
    auto* floatButton = navigator.findChild<QAbstractButton*>("qt_dockwidget_floatbutton");
    ASSERT_NE(floatButton, nullptr);
    Xdotool(PointerAt(floatButton->mapToGlobal(floatButton->rect().center())) << "click" << "1");
    ASSERT_TRUE(platform::PumpingWaitUntil([&] { return navigator.isFloating() && navigator.isVisible(); }, 5000));
    ASSERT_TRUE(platform::PumpingWaitUntil([&] { return OverTheFrame(navigator, *frame); }, 5000));
    Exit(app);
  }
  platform::Profile::User().Reload();
  apptest::TestAnalyzerApp again;
  ASSERT_TRUE(again.InitInstance());
  CChildFrame* child = ShowTrace(again, trace);
  ASSERT_NE(child, nullptr);
  CUsbMainFrame* frame = again.Frame();
  for (std::uint32_t id : {CMainFrame::kLevelToolBarId, CMainFrame::kAnalysisToolBarId}) {
    CommandToolBar* bar = frame->FindToolBar(id);
    ASSERT_NE(bar, nullptr) << id;
    platform::PumpingWaitUntil([&] { return OverTheFrame(*bar, *frame); }, 5000);
    EXPECT_TRUE(bar->isFloating()) << bar->windowTitle().toStdString();
    EXPECT_TRUE(OverTheFrame(*bar, *frame))
        << bar->windowTitle().toStdString() << " at " << testsupport::StackingPlace(bar->winId()) << ", the window at "
        << testsupport::StackingPlace(frame->winId()) << ", owned by " << testsupport::TransientFor(bar->winId());
  }
  QDockWidget& navigator = *child->GetNavigatorPane();
  platform::PumpingWaitUntil([&] { return OverTheFrame(navigator, *frame); }, 5000);
  EXPECT_TRUE(navigator.isFloating());
  ASSERT_TRUE(navigator.isVisible());
  const WId owner = testsupport::TransientFor(navigator.winId());
  EXPECT_TRUE(OverTheFrame(navigator, *frame))
      << "the navigator at " << testsupport::StackingPlace(navigator.winId()) << ", the window at "
      << testsupport::StackingPlace(frame->winId()) << ", owned by " << owner
      << (testsupport::WindowExists(owner) ? "" : " (gone)");
}

// Three starts in a row, each left by File > Exit, with no placement stored
// before the first: the window opens maximised each time, its un-maximised
// place is the same at each start (the window manager's title bar above it
// on the screen), and the placement stored after the third exit is the one
// stored after the first.
TEST_F(RestartWindowManagerOnXServer, TheMainWindowsPlacementStaysOverThreeStarts) {
  std::vector<std::string> normal;  // "left,top width x height"
  std::vector<std::vector<std::uint8_t>> stored;
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE(start);
    platform::Profile::User().Reload();
    apptest::TestAnalyzerApp app;
    ASSERT_TRUE(app.InitInstance());
    CUsbMainFrame* frame = app.Frame();
    const QRect screen = frame->screen()->availableGeometry();
    if (screen.width() < frame->width() + 80 || screen.height() < frame->height() + 80)
      GTEST_SKIP() << "the screen has no room for the un-maximised window";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame, 60000));
    EXPECT_TRUE(platform::PumpingWaitUntil([&] { return frame->isMaximized(); }, 5000));
    const QRect place = frame->normalGeometry();
    normal.push_back(std::to_string(place.x()) + "," + std::to_string(place.y()) + " " + std::to_string(place.width()) +
                     "x" + std::to_string(place.height()));
    const std::string section = frame->WorkspaceSection();
    Exit(app);
    const auto placement = platform::Profile::User().GetBinary(section, "MainFrame");
    ASSERT_TRUE(placement.has_value());
    stored.push_back(*placement);
  }
  EXPECT_EQ(normal[1], normal[0]);
  EXPECT_EQ(normal[2], normal[0]);
  EXPECT_EQ(stored[2], stored[0]) << "the stored placement changed";
}

}  // namespace
