// The older program's toolbar taken off its row with the X server's mouse
// (xdotool): floating, its buttons are enabled as they were docked and a
// click on each runs its command; dragged back, it docks again. The suite
// runs under an X server of its own (tools/testsupport/on-xvfb, the CTest
// test DravoOnXServer).
#include <set>
#include <string>

#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include "legacy/dravo/CDravoApp.h"
#include "legacy/dravo/CMainFrame.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/FloatingBars.h"

using namespace legacy;

namespace {

class DravoOnXServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (run by DravoOnXServer)";
  }
  void TearDown() override {
    platform::Dialog::SetModalHandler(nullptr);
    platform::SetQtDialogHandler(nullptr);
  }
  testsupport::TestFolder folder_;
  CDravoApp app_;
  platform::RecordingMessageBoxes boxes_;
};

TEST_F(DravoOnXServer, TheToolbarWorksFloating) {
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace("SOF 1\nSETUP 0 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nIN 0 0\nNAK\nSOF 2\n",
                                   folder_ / "a.usb", -1, &error))
      << error;
  platform::Profile::User().RemoveSection("Recent File List");
  ASSERT_TRUE(app_.InitInstance({"-dde", folder_ / "a.usb"}));
  CMainFrame* frame = app_.MainFrame();
  frame->move(0, 0);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame, 60000));
  QTest::qWait(300);
  // What the buttons open is answered at once.
  platform::Dialog::SetModalHandler([](platform::Dialog&) { return int(platform::IDCANCEL); });
  platform::SetQtDialogHandler([](QDialog&) { return int(QDialog::Rejected); });
  std::set<QWidget*> windows;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) windows.insert(w);
  const auto closeOpened = [&] {
    QTest::qWait(100);
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && windows.count(w) == 0 && qobject_cast<QToolBar*>(w) == nullptr) w->close();
    QTest::qWait(100);
  };
  auto* toolbar = frame->findChild<QToolBar*>("toolbar121");
  ASSERT_NE(toolbar, nullptr);
  std::string problems;
  for (const std::string& p : testsupport::SweepFloatingToolBar(
           *toolbar, frame->mapToGlobal(QPoint(12, frame->height() / 2)),
           frame->mapToGlobal(QPoint(frame->width() / 2, 30)), closeOpened))
    problems += p + "\n";
  EXPECT_EQ(problems, "");
}

}  // namespace
