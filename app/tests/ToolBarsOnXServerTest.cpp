// Every toolbar of the program's main window taken off its row with the X
// server's mouse: floating, its buttons are enabled as they were docked and
// a click on each runs its command; dragged back, the bar docks again. The
// same for the trace window's panes and the statistics bar, floated with a
// double click on their captions. The suite runs under an X server of its
// own (tools/testsupport/on-xvfb, the CTest test CellTipsOnXServer).
#include <set>
#include <string>

#include <QApplication>
#include <QDockWidget>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "app/CMainFrame_p.h"
#include "device/CUsbRecOptions.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/OnXServer_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "documents/CommandIds.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MdiChildWnd.h"
#include "tools/testsupport/ui/FloatingBars.h"
#include "traceview/CChildFrame.h"

namespace {

class ToolBarsOnXServer : public apptest::OnXServerTest {};

TEST_F(ToolBarsOnXServer, EveryToolBarWorksFloating) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CChildFrame* child = ShowTrace(app, apptest::MakeSampleTrace());
  ASSERT_NE(child, nullptr);
  CUsbMainFrame* frame = app.Frame();
  QTest::qWait(200);
  // Real-time statistics need the channels' speeds set.
  if (auto* options = dynamic_cast<CUsbRecOptions*>(GetCurrentRecordingOptions())) {
    for (int c = 0; c < 2; ++c) {
      options->SetAutoSpeed(c, false);
      options->SetSpeed(c, 1);
    }
  }
  // What the buttons open is answered or closed at once.
  platform::RecordingMessageBoxes boxes;
  auto previousModal = platform::Dialog::SetModalHandler([](platform::Dialog&) { return int(platform::IDCANCEL); });
  auto previousFiles = platform::SetFileDialogHandler([](platform::FileDialogRequest&) { return std::vector<std::string>(); });
  std::set<QWidget*> windows;
  QWidget* sweeping = nullptr;  // the pane under test
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) windows.insert(w);
  // New windows close (the trace stays the active window: its commands
  // stay enabled for the next bars).
  const auto closeOpened = [&] {
    QTest::qWait(100);
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && windows.count(w) == 0 && qobject_cast<QToolBar*>(w) == nullptr && w != sweeping)
        w->close();
    }
    for (platform::MdiChildWnd* other : frame->ChildFrames()) {
      if (other == child) continue;
      other->MDIActivate();
      frame->OnCommand(kCmdFileClose);  // File > Close
    }
    child->MDIActivate();
    QTest::qWait(100);
  };

  std::string problems;
  int bars = 0;
  for (CommandToolBar* bar : frame->ToolBars()) {
    if (!bar->isVisible()) continue;
    ++bars;
    for (const std::string& p : testsupport::SweepFloatingToolBar(
             *bar, frame->mapToGlobal(QPoint(frame->width() / 2, frame->height() / 2)),
             frame->mapToGlobal(QPoint(frame->width() - 60, 30)), closeOpened))
      problems += p + "\n";
  }
  EXPECT_EQ(bars, 5);
  EXPECT_EQ(problems, "");

  // The panes: Bus Utilization, Traffic Summary, Navigator, and the
  // Real-Time Statistics bar, as their commands show them.
  problems.clear();
  const std::pair<std::uint32_t, const char*> shows[] = {{kCmdBusUtilization, "Bus Utilization"},
                                                         {kCmdTrafficSummary, "Traffic Summary"},
                                                         {kCmdNavigator, "Navigator"},
                                                         {kCmdRealTimeStatistics, "Real-Time Statistics"}};
  for (const auto& [command, title] : shows) {
    bool shown = false;
    for (QDockWidget* pane : frame->findChildren<QDockWidget*>())
      shown = shown || (pane->windowTitle() == title && pane->isVisible());
    if (!shown) frame->OnCommand(command);  // the command shows or hides its pane
  }
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        int visible = 0;
        for (QDockWidget* pane : frame->findChildren<QDockWidget*>()) visible += pane->isVisible() ? 1 : 0;
        return visible >= 4;
      },
      "the four panes shown"));
  for (QDockWidget* pane : frame->findChildren<QDockWidget*>()) windows.insert(pane);  // stay open
  std::set<std::string> panes;
  const QPoint below = frame->mapToGlobal(QPoint(0, frame->height() + 40));
  for (QDockWidget* pane : frame->findChildren<QDockWidget*>())
    if (pane->isFloating()) pane->move(below + QPoint(500, 0));  // clear of the main window
  for (QDockWidget* pane : frame->findChildren<QDockWidget*>()) {
    if (!pane->isVisible()) continue;
    panes.insert(pane->windowTitle().toStdString());
    sweeping = pane;
    // Not clicked: the mail program, the printer and the full screen.
    for (const std::string& p : testsupport::SweepFloatingDock(
             *pane, below, closeOpened, {"Send as E-Mail", "E-Mail report", "Print", "Print report", "Full screen"}))
      problems += p + "\n";
  }
  EXPECT_EQ(panes, (std::set<std::string>{"Bus Utilization", "Navigator", "Real-Time Statistics", "Traffic Summary"}));
  EXPECT_EQ(problems, "");
  platform::Dialog::SetModalHandler(previousModal);
  platform::SetFileDialogHandler(previousFiles);
}

}  // namespace
