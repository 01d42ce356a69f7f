// What the program puts back at its next start, on a real X server with a
// window manager (the CTest test AppWindowManagerOnXServer): bars and panes
// left floating come back over the program's window, owned by it, as the
// window manager is told (its stacking list and each window's owner).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include "app/CMainFrame_p.h"
#include "app/CTimingCalcDlg.h"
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
#include "traceview/CTraceView.h"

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

// The Timing Calculator dragged by its caption to the middle of the trace
// window (pinned into the view) or of the screen (floating): File > Exit
// and two more starts, each reopening the trace, which brings it back. It
// comes back where the user left it each time (in the view when pinned, on
// the screen when floating), and the screen place stored at the first exit
// is the one stored at each later exit.
TEST_F(RestartWindowManagerOnXServer, TheTimingCalculatorStaysWhereTheUserLeftItOverThreeStarts) {
  const struct {
    const char* name;
    bool pinned;
  } cases[] = {{"pinned", true}, {"floating", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Profile::User().RemoveSection("TimingCalc");
    const std::string trace = apptest::MakeSampleTrace(std::string(c.name) + ".usb");
    QPoint left;                                  // where the user left it (view or screen)
    std::vector<std::pair<int, int>> stored;      // "XPos", "YPos" after each exit
    for (int start = 0; start < 3; ++start) {
      SCOPED_TRACE(start);
      platform::Profile::User().Reload();
      QPoint screen;  // where it stood on the screen at File > Exit
      {
        apptest::TestAnalyzerApp app;
        ASSERT_TRUE(app.InitInstance());
        // The user opens the trace in the program's window once it is up.
        app.Frame()->move(0, 0);
        app.Frame()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app.Frame(), 60000));
        CChildFrame* child = ShowTrace(app, trace);
        ASSERT_NE(child, nullptr);
        auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
        ASSERT_NE(view, nullptr);
        if (start == 0) {
          QMenu* report = apptest::ClickMenuBarTitle(app.Frame(), "R&eport");
          ASSERT_NE(report, nullptr);
          ASSERT_NE(apptest::ClickMenuItem(report, "Timing &Calculations"), nullptr);
        }
        auto* calculator = dynamic_cast<CTimingCalcDlg*>(view->GetTimingWindow());
        ASSERT_NE(calculator, nullptr);
        ASSERT_TRUE(platform::PumpingWaitUntil([&] { return calculator->isVisible(); }, 10000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(calculator->window(), 10000));
        // Where it stands: in the view when pinned, its frame on the screen
        // when floating.
        const auto place = [&] { return c.pinned ? calculator->pos() : calculator->frameGeometry().topLeft(); };
        if (start == 0) {
          if (c.pinned) {
            QAbstractButton* pin = calculator->GetPinButton();
            ASSERT_NE(pin, nullptr);
            Xdotool(PointerAt(pin->mapToGlobal(pin->rect().center())) << "click" << "1");
            ASSERT_TRUE(
                platform::PumpingWaitUntil([&] { return calculator->IsPinned() && !calculator->isWindow(); }, 5000));
            ASSERT_TRUE(platform::PumpingWaitUntil([&] { return calculator->isVisible(); }, 5000));
            // Its caption, drawn by itself, dragged to the middle of the view.
            const int room = view->height() - calculator->height();
            if (room < 200) GTEST_SKIP() << "the trace window has no room below the calculator";
            const QPoint from = calculator->mapToGlobal(QPoint(20, 6));
            testsupport::DragWithMouse(from, from + QPoint(0, room / 2 - calculator->y()));
            ASSERT_TRUE(platform::PumpingWaitUntil([&] { return std::abs(calculator->y() - room / 2) <= 2; }, 5000))
                << "dragged to " << calculator->y() << ", not " << room / 2;
          } else {
            // The window manager's title bar above it, dragged down and right.
            platform::PumpingWaitUntil(
                [&] { return calculator->geometry().top() - calculator->frameGeometry().top() >= 6; }, 5000);
            const QRect frame = calculator->frameGeometry();
            const QRect client = calculator->geometry();
            if (client.top() - frame.top() < 6) GTEST_SKIP() << "the window manager drew no title bar";
            const QPoint from(client.left() + 20, (frame.top() + client.top()) / 2);
            testsupport::DragWithMouse(from, from + QPoint(150, 250));
            ASSERT_TRUE(platform::PumpingWaitUntil([&] { return place() == frame.topLeft() + QPoint(150, 250); }, 5000))
                << "dragged to " << place().x() << "," << place().y();
          }
          left = place();
        }
        EXPECT_EQ(calculator->IsPinned(), c.pinned);
        EXPECT_TRUE(platform::PumpingWaitUntil([&] { return place() == left; }, 5000))
            << "at " << place().x() << "," << place().y() << ", left at " << left.x() << "," << left.y();
        screen = c.pinned ? calculator->mapToGlobal(QPoint(0, 0)) : calculator->frameGeometry().topLeft();
        // It stores its place as it goes with its trace window.
        const QPointer<CTimingCalcDlg> closing(calculator);
        Exit(app);
        ASSERT_TRUE(platform::PumpingWaitUntil([&] { return closing.isNull(); }, 10000));
      }
      // The program has ended.
      const platform::Profile& profile = platform::Profile::User();
      EXPECT_EQ(profile.GetInt("TimingCalc", "Pinned", -1), c.pinned ? 1 : 0);
      stored.emplace_back(profile.GetInt("TimingCalc", "XPos", -1), profile.GetInt("TimingCalc", "YPos", -1));
      EXPECT_EQ(stored.back(), std::make_pair(screen.x(), screen.y())) << "the screen place it stood at is not stored";
    }
    EXPECT_EQ(stored[1], stored[0]);
    EXPECT_EQ(stored[2], stored[0]);
  }
}

}  // namespace
