// The older program's windows under a window manager (openbox on an X
// server of the test's own, the CTest test DravoWindowsWindowManagerOnXServer),
// typed and clicked with xdotool: a message box shown from a closing sheet
// gives the keyboard back to the rows, however late the window manager
// hears of the two windows closing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTabBar>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/DispOptsPSheetUsb.h"
#include "legacy/view/CScrutanelView.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/ui/QtSupport.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/FloatingBars.h"
#include "tools/testsupport/ui/Input.h"
#include "tools/testsupport/ui/OtherProgram.h"
#include "tools/testsupport/ui/Waits.h"
#include "tools/testsupport/ui/WindowManagerState.h"

using namespace legacy;
using testsupport::PointerAt;

namespace {

// Keys typed on the X server ("alt+s d": Alt+S, then D).
void Keys(const QString& keys) {
  EXPECT_TRUE(testsupport::Xdotool(QStringList{"key"} << keys.split(' '))) << keys.toStdString();
}
void ClickAt(QPoint global) {
  EXPECT_TRUE(testsupport::Xdotool(PointerAt(global) << "click"
                                                     << "1"));
}

QMenu* ShownMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

QMenu* MenuTitled(CMainFrame& frame, const QString& title) {
  for (QAction* a : frame.menuBar()->actions())
    if (a->text() == title) return a->menu();
  return nullptr;
}

// A click with the X server's pointer on a title of the menu bar.
void ClickMenuTitle(CMainFrame& frame, const QString& title) {
  QMenuBar* bar = frame.menuBar();
  for (QAction* a : bar->actions())
    if (a->text() == title) ClickAt(bar->mapToGlobal(bar->actionGeometry(a).center()));
}

// A menu of the menu bar opened by its Alt key, and its item chosen by its
// key once the menu shows.
void ChooseFromMenu(const QString& menuKey, const QString& itemKey) {
  Keys(menuKey);
  if (testsupport::WaitFor([] { return ShownMenu() != nullptr; }, "the menu of " + menuKey.toStdString(), 10000))
    Keys(itemKey);
}

// Traffic of five devices, `packets` packets or a few more.
std::string Traffic(int packets) {
  std::string text;
  for (int i = 0, n = 0; n < packets; ++i, n += 11) {
    const std::string a = std::to_string(1 + i % 5);
    text += "SOF " + std::to_string(i % 2048) + "\nSETUP " + a + " 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nIN " + a +
            " 0\nDATA1 12 01 00 02 00 00 00 40\nACK\nIN " + a + " 1\nNAK\nOUT " + a + " 1\nDATA0 1F\nACK\n";
  }
  return text;
}

class DravoWindowsWindowManagerOnXServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (run by on-xvfb)";
    if (!testsupport::OtherProgram::WindowManagerRuns())
      GTEST_SKIP() << "needs a window manager (run by DravoWindowsWindowManagerOnXServer)";
    platform::Profile::User().RemoveSection("Recent File List");
    previousBoxes_ = platform::InstallQtMessageBoxes("USB Dravo");
  }
  void TearDown() override {
    testsupport::CloseMenusAndDialogs();
    platform::SetMessageBoxHandler(previousBoxes_);
  }
  // The program started on the trace, its window at the top left and the
  // active one; null (a failure noted) when it did not come up.
  CMainFrame* Start(const std::string& trace) {
    if (!app_.InitInstance({"-dde", trace})) {
      ADD_FAILURE() << "the program did not start";
      return nullptr;
    }
    CMainFrame* frame = app_.MainFrame();
    frame->move(0, 0);
    frame->show();
    if (!QTest::qWaitForWindowExposed(frame, 60000)) {
      ADD_FAILURE() << "the main window did not show";
      return nullptr;
    }
    testsupport::Xdotool({"windowactivate", "--sync", QString::number(frame->winId())});
    if (!testsupport::WaitFor([frame] { return QApplication::activeWindow() == frame; }, "the main window active"))
      return nullptr;
    return frame;
  }
  // Where the keyboard is, as the X server, the window manager and the
  // program tell it.
  static std::string KeyboardAt(CMainFrame& frame) {
    const auto name = [&frame](WId w) -> std::string {
      if (w == 0) return "none";
      if (w == frame.winId()) return "the main window";
      for (QWidget* t : QApplication::topLevelWidgets())
        if (t->internalWinId() == w) return "\"" + t->windowTitle().toStdString() + "\"";
      return testsupport::WindowExists(w) ? "another window" : "a window that is gone";
    };
    QWidget* focus = QApplication::focusWidget();
    std::string shown;
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t->isVisible())
        shown += " \"" + t->windowTitle().toStdString() + "\"" + (t->isActiveWindow() ? "(active)" : "") +
                 (t == QApplication::activeModalWidget() ? "(modal)" : "");
    return "shown:" + shown + "; X focus: " + name(testsupport::KeyboardFocusWindow()) +
           ", active: " + name(testsupport::ActiveWindow()) +
           ", in the program: " + (focus != nullptr ? focus->metaObject()->className() : std::string("nothing"));
  }
  // The keyboard is in the rows of the view, in the main window that the
  // window manager has made the active one.
  static bool KeyboardInRows(CMainFrame& frame, CScrutanelView* rows) {
    return testsupport::KeyboardFocusWindow() == frame.winId() && testsupport::ActiveWindow() == frame.winId() &&
           testsupport::HasKeyboard(rows);
  }
  // The rows' and the menu bar's keys work: Ctrl+End and Ctrl+Home take
  // the rows to the last and the first packets, Alt+F opens the File menu
  // (Escape closes it).
  static void ExpectRowAndMenuKeys(CMainFrame& frame, CScrutanelView* rows) {
    Keys("ctrl+End");
    EXPECT_TRUE(testsupport::WaitFor([rows] { return rows->Top() > 0; }, "", 10000)) << "Ctrl+End did nothing";
    Keys("ctrl+Home");
    EXPECT_TRUE(testsupport::WaitFor([rows] { return rows->Top() == 0; }, "", 10000)) << "Ctrl+Home did nothing";
    Keys("alt+f");
    QMenu* file = frame.menuBar()->actions().front()->menu();
    EXPECT_TRUE(testsupport::WaitFor([file] { return ShownMenu() == file; }, "", 10000)) << "Alt+F opened no menu";
    Keys("Escape");
    testsupport::WaitFor([] { return ShownMenu() == nullptr; }, "the menu closed", 10000);
  }

  testsupport::TestFolder folder_;
  CDravoApp app_;
  platform::MessageBoxHandler previousBoxes_;
};

// Two windows on one trace, the second showing transfers. In the first,
// Setup > Display Options, Show Transactions ticked, OK: "Cannot Decode
// Transactions" comes up from the sheet's OK. Return on it closes the box
// and then the sheet at once; the window manager, held still meanwhile,
// hears of both together. The keyboard goes back to the first window's
// rows all the same: the main window is the active one and has the
// X server's focus, and the rows' keys and Alt+F work.
TEST_F(DravoWindowsWindowManagerOnXServer, AfterTheOneDecodedViewRefusalTheKeyboardIsInTheRows) {
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace(Traffic(2000), folder_ / "a.usb", -1, &error)) << error;
  CMainFrame* frame = Start(folder_ / "a.usb");
  ASSERT_NE(frame, nullptr);
  CChildFrame* first = frame->ActiveChild();
  ASSERT_NE(first, nullptr);

  // Window > New Window; in it, the transfers from the Display Options.
  ChooseFromMenu("alt+w", "n");
  ASSERT_TRUE(testsupport::WaitFor([&] { return frame->ActiveChild() != first; }, "the second window"));
  CChildFrame* second = frame->ActiveChild();
  // The sheet's steps: the box ticked with the mouse once the sheet is the
  // active window, then OK by Return. Answers what the sheet said.
  const auto displayOptions = [&](int box) {
    int step = 0;
    std::string refusal;
    std::optional<testsupport::WindowManagerPaused> paused;
    std::string lastSeen;
    QMenu* setup = MenuTitled(*frame, "&Setup");
    testsupport::Drive(
        [&] {
          QWidget* modal = QApplication::activeModalWidget();
          auto* sheet = qobject_cast<DispOptsPSheetUsb*>(modal);
          lastSeen = KeyboardAt(*frame);
          if (step == 0) {
            // (Alt+S is the Search menu's key as well: the title is clicked.)
            ClickMenuTitle(*frame, "&Setup");
            step = 1;
          } else if (step == 1 && ShownMenu() == setup) {
            Keys("d");
            step = 2;
          } else if (step == 2 && sheet != nullptr && sheet->isActiveWindow()) {
            QWidget* check = sheet->General()->GetDlgItem(box);
            ClickAt(check->mapToGlobal(QPoint(8, check->height() / 2)));
            step = 3;
          } else if (step == 3 && sheet != nullptr && sheet->General()->IsDlgButtonChecked(box)) {
            Keys("Return");
            step = 4;
          } else if (step == 4 && qobject_cast<QMessageBox*>(modal) != nullptr && modal->isActiveWindow()) {
            auto* message = qobject_cast<QMessageBox*>(modal);
            refusal = message->windowTitle().toStdString() + ": " + message->text().toStdString();
            // The window manager falls behind here: the box and the sheet
            // close before it hears of either.
            paused.emplace();
            if (!paused->Held()) ADD_FAILURE() << "the window manager could not be held";
            Keys("Return");
            step = 5;
          } else if (step == 4 && modal == nullptr) {
            step = 6;
          } else if (step == 5 && modal == nullptr) {
            paused.reset();
            step = 6;
          }
          return step == 6;
        },
        "");
    EXPECT_EQ(step, 6) << "the Display Options sheet's steps stopped at step " << step << "; " << lastSeen;
    return refusal;
  };
  EXPECT_EQ(displayOptions(1165), "");
  ASSERT_TRUE(second->DisplayOptions().showTransfers);

  // Back in the first window by its tab, the keyboard in its rows.
  auto* tabs = frame->MdiArea()->findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);
  ClickAt(tabs->mapToGlobal(tabs->tabRect(0).center()));
  ASSERT_TRUE(testsupport::WaitFor([&] { return frame->ActiveChild() == first; }, "the first window"));
  CScrutanelView* rows = first->View();
  ASSERT_TRUE(testsupport::ClickForKeyboard(rows));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(displayOptions(1164),
              "Cannot Decode Transactions: Sorry, only one view with transaction information is allowed!");
    EXPECT_FALSE(first->DisplayOptions().showTransactions);
    const bool back = testsupport::WaitFor([&] { return KeyboardInRows(*frame, rows); }, "", 10000);
    ASSERT_TRUE(back) << KeyboardAt(*frame);
    ExpectRowAndMenuKeys(*frame, rows);
  }
}

}  // namespace
