// Check commands of the main window's menus chosen with the mouse:
// ticked or cleared, the window changes; after File > Exit and a new start
// the choice is kept where the program stores it.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include "app/CMainFrame.h"
#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "platform/core/Profile.h"
#include "platform/ui/ModalLoop.h"

namespace {

class OptionsKept : public apptest::ProgramSettingsTest {
 protected:
  // A click on the menu's title in the menu bar, then on the item.
  static void ChooseFromMenu(CUsbMainFrame* frame, const QString& title, const QString& item) {
    QMenuBar* bar = frame->menuBar();
    QAction* menu = nullptr;
    for (QAction* a : bar->actions())
      if (a->text() == title) menu = a;
    ASSERT_NE(menu, nullptr) << title.toStdString();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu).center());
    platform::PumpingWaitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 2000);
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr) << "no menu opened";
    QAction* chosen = nullptr;
    for (QAction* a : popup->actions())
      if (a->text() == item) chosen = a;
    ASSERT_NE(chosen, nullptr) << item.toStdString();
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(chosen).center());
    platform::PumpUiEvents();
  }
  // File > Exit, and the window has closed.
  static void Exit(CUsbMainFrame* frame) {
    ChooseFromMenu(frame, "&File", "E&xit");
    ASSERT_TRUE(platform::PumpingWaitUntil([&] { return !frame->isVisible(); }, 5000));
  }
};

// View > Status Bar cleared: the status bar goes; it stays away after a
// new start, and comes back, ticked again, at the start after that.
TEST_F(OptionsKept, TheStatusBarStaysAsTheUserLeftIt) {
  {
    apptest::TestAnalyzerApp app;
    ASSERT_TRUE(app.InitInstance());
    CUsbMainFrame* frame = app.Frame();
    frame->show();
    ASSERT_TRUE(frame->statusBar()->isVisible());
    ChooseFromMenu(frame, "&View", "&Status Bar");
    EXPECT_FALSE(frame->statusBar()->isVisible());
    Exit(frame);
  }
  {
    platform::Profile::User().Reload();
    apptest::TestAnalyzerApp app;
    ASSERT_TRUE(app.InitInstance());
    CUsbMainFrame* frame = app.Frame();
    frame->show();
    EXPECT_FALSE(frame->statusBar()->isVisible());
    EXPECT_EQ(frame->QueryCommandState(CMainFrame::kStatusBarId).check, 0);
    ChooseFromMenu(frame, "&View", "&Status Bar");
    EXPECT_TRUE(frame->statusBar()->isVisible());
    Exit(frame);
  }
  platform::Profile::User().Reload();
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  app.Frame()->show();
  EXPECT_TRUE(app.Frame()->statusBar()->isVisible());
  EXPECT_EQ(app.Frame()->QueryCommandState(CMainFrame::kStatusBarId).check, 1);
}

}  // namespace
