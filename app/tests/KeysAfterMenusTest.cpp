// The trace view's keys after a menu, a dialog or a message box closes: the
// keyboard is back with the window that had it, so Ctrl+End, Ctrl+Home,
// Page Down and F3 move the rows at once. Offscreen the keys go to the
// program's active window as a keyboard's do (QTest on the window, which
// hands them to its focus widget or its open menu); the *OnXServer suite
// types them with xdotool on an X server of its own (tools/testsupport/
// on-xvfb, the CTest test CellTipsOnXServer), with no window manager to
// hand the keyboard on.
#include <functional>
#include <string>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "app/tests/OnXServer_p.h"
#include "controls/CCoreDockingControlBar.h"
#include "platform/core/Messages.h"
#include "reports/CReportFrame.h"
#include "reports/CTraceReportFrame.h"
#include "search/dialogs/CUsbFindDlg.h"
#include "trace/LevelItemId.h"
#include "traceview/CChildFrame.h"
#include "traceview/CTraceView.h"

namespace {

// The index of the trace view's top row.
int TopRow(const CTraceView& view) { return ItemIndex(view.GetTopItem()); }

void Wait(int ms) { platform::PumpingWaitUntil([] { return false; }, ms); }

// The shown Find dialog, or null.
CUsbFindDlg* FindDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dialog = dynamic_cast<CUsbFindDlg*>(w); dialog != nullptr && dialog->isVisible()) return dialog;
  return nullptr;
}

// Runs `act` on the Find dialog once it shows (from the dialog's own loop);
// a dialog that `act` leaves open is cancelled, so that no test waits on it.
void OnFindDialog(std::function<void(CUsbFindDlg&)> act) {
  auto* timer = new QTimer;
  timer->setInterval(50);
  int ticks = 0;
  QObject::connect(timer, &QTimer::timeout, [timer, act, ticks]() mutable {
    CUsbFindDlg* dialog = FindDialog();
    if (dialog == nullptr && ++ticks < 1200) return;
    timer->stop();
    timer->deleteLater();
    if (dialog == nullptr) return;
    QPointer<CUsbFindDlg> shown(dialog);
    act(*dialog);
    // The keys sent to close it are handled as the program can.
    testsupport::Drive([&] { return shown.isNull() || !shown->isVisible(); }, "", 30000);
    if (!shown.isNull() && shown->isVisible()) {
      ADD_FAILURE() << "the Find dialog stayed open";
      shown->close();
    }
  });
  timer->start();
}

// The centre of the row that reads `text` in one of the dialog's shown
// lists (its viewport and the point there), or a null viewport.
std::pair<QWidget*, QPoint> ListRow(QWidget& dialog, const QString& text) {
  for (QListWidget* list : dialog.findChildren<QListWidget*>()) {
    if (!list->isVisible()) continue;
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    if (!found.isEmpty()) return {list->viewport(), list->visualItemRect(found.first()).center()};
  }
  ADD_FAILURE() << "no shown row " << text.toStdString();
  return {nullptr, {}};
}

// The View, Search and File menus' titles on the main window's menu bar.
QPoint MenuTitle(QMenuBar& bar, const QString& title) {
  for (QAction* a : bar.actions())
    if (a->text() == title) return bar.actionGeometry(a).center();
  ADD_FAILURE() << "no menu " << title.toStdString();
  return {};
}

class KeysAfterMenusTest : public apptest::ProgramSettingsTest {
 protected:
  void SetUp() override {
    apptest::ProgramSettingsTest::SetUp();
    app_ = std::make_unique<apptest::TestAnalyzerApp>();
    ASSERT_TRUE(app_->InitInstance());
    frame_ = app_->Frame();
    frame_->show();
    ASSERT_NE(app_->OpenDocumentFile(apptest::MakeSampleTrace()), nullptr);
    auto* child = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
    ASSERT_NE(child, nullptr);
    apptest::SettleChildFrame(child);
    view_ = dynamic_cast<CTraceView*>(child->GetTraceView());
    ASSERT_NE(view_, nullptr);
    frame_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame_));
    // A click into the rows (right of them, where no cell is) gives the
    // view the keyboard.
    QTest::mouseClick(view_, Qt::LeftButton, {}, QPoint(view_->width() - 40, 20));
    Wait(50);
    ASSERT_EQ(QApplication::focusWidget(), view_);
  }
  void TearDown() override {
    app_.reset();
    apptest::ProgramSettingsTest::TearDown();
  }

  // A key as the keyboard sends it: to the window that has the keyboard.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWindow* window = QGuiApplication::focusWindow();
    QTest::keyClick(window != nullptr ? window : frame_->windowHandle(), key, modifiers);
    Wait(50);
  }
  // Alt pressed and let go alone.
  void AltAlone() {
    QWindow* window = QGuiApplication::focusWindow();
    if (window == nullptr) window = frame_->windowHandle();
    QTest::keyPress(window, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(window, Qt::Key_Alt, Qt::NoModifier);
    Wait(50);
  }
  // Search > Find..., Packet Identifiers > NAK clicked, Enter.
  void FindNakByTheMenu() {
    bool chosen = false;
    OnFindDialog([&](CUsbFindDlg& dialog) {
      for (const char* row : {"Packet Identifiers", "NAK (0xA)"}) {
        const auto [list, at] = ListRow(dialog, row);
        if (list == nullptr) return;
        QTest::mouseClick(list, Qt::LeftButton, {}, at);
        Wait(50);
      }
      chosen = true;
      Key(Qt::Key_Return);
    });
    Key(Qt::Key_S, Qt::AltModifier);
    Key(Qt::Key_F);
    ASSERT_TRUE(chosen);
    ASSERT_EQ(FindDialog(), nullptr);
  }
  // Whether Ctrl+End, Ctrl+Home and Page Down move the rows.
  std::string RowKeys() {
    std::string failed;
    Key(Qt::Key_End, Qt::ControlModifier);
    if (TopRow(*view_) <= 0) failed += " Ctrl+End";
    Key(Qt::Key_Home, Qt::ControlModifier);
    if (TopRow(*view_) != 0) failed += " Ctrl+Home";
    Key(Qt::Key_PageDown);
    if (TopRow(*view_) <= 0) failed += " PageDown";
    Key(Qt::Key_Home, Qt::ControlModifier);
    return failed;
  }

  std::unique_ptr<apptest::TestAnalyzerApp> app_;
  CUsbMainFrame* frame_ = nullptr;
  CTraceView* view_ = nullptr;
};

TEST_F(KeysAfterMenusTest, TheRowKeysWorkOnceAMenuIsClosed) {
  ASSERT_EQ(RowKeys(), "");
  QMenuBar* bar = frame_->menuBar();
  const struct {
    const char* name;
    std::function<void()> open;
  } openings[] = {
      {"Alt+V", [&] { Key(Qt::Key_V, Qt::AltModifier); }},
      // Search's menu goes, Report's opens in its place.
      {"Alt+S, Right", [&] {
         Key(Qt::Key_S, Qt::AltModifier);
         Key(Qt::Key_Right);
       }},
      {"a click on File", [&] { QTest::mouseClick(bar, Qt::LeftButton, {}, MenuTitle(*bar, "&File")); }},
      {"Alt alone", [&] { AltAlone(); }},
  };
  for (const auto& opening : openings) {
    opening.open();
    Wait(100);
    Key(Qt::Key_Escape);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << opening.name;
    EXPECT_EQ(QApplication::focusWidget(), view_) << opening.name;
    EXPECT_EQ(RowKeys(), "") << opening.name << ", Esc";
  }
}

TEST_F(KeysAfterMenusTest, AfterFindsOkF3FindsTheNextMatch) {
  FindNakByTheMenu();
  const int found = TopRow(*view_);
  EXPECT_GT(found, 0);
  EXPECT_EQ(QApplication::focusWidget(), view_);
  Key(Qt::Key_F3);
  EXPECT_GT(TopRow(*view_), found);
}

// Report > Traffic Summary (its pane takes the keyboard), then Find: the
// keyboard goes back to the pane, and F3, which its list leaves alone,
// finds the next match in the rows; in the pane's edit it does not.
TEST_F(KeysAfterMenusTest, WithTheTrafficSummaryShownF3AfterFindsOkFindsTheNextMatch) {
  Key(Qt::Key_E, Qt::AltModifier);
  Key(Qt::Key_T);
  auto* child = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
  ASSERT_NE(child, nullptr);
  apptest::SettleChildFrame(child);
  QWidget* pane = child->GetTrafficSummaryPane();
  ASSERT_TRUE(pane->isVisible());
  ASSERT_TRUE(pane->isAncestorOf(QApplication::focusWidget()));
  FindNakByTheMenu();
  const int found = TopRow(*view_);
  EXPECT_GT(found, 0);
  EXPECT_TRUE(pane->isAncestorOf(QApplication::focusWidget()));
  Key(Qt::Key_F3);
  EXPECT_GT(TopRow(*view_), found);

  // Where text is typed the keys stay the text's: a click on the Packets
  // count (it enables the pane's go-to edit), a click into the edit, F3:
  // the rows stay.
  auto* report = dynamic_cast<CTraceReportFrame*>(child->GetTrafficSummaryPane()->widget());
  ASSERT_NE(report, nullptr);
  QTableWidget* counts = report->Tables()->View(0)->List();
  ASSERT_EQ(counts->item(0, 0)->text(), "Packets");
  QTest::mouseClick(counts->viewport(), Qt::LeftButton, {}, counts->visualItemRect(counts->item(0, 1)).center());
  Wait(50);
  QLineEdit* edit = report->NavigationBar()->edit;
  ASSERT_TRUE(edit->isEnabled());
  QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
  Wait(50);
  ASSERT_EQ(QApplication::focusWidget(), edit);
  const int typedIn = TopRow(*view_);
  Key(Qt::Key_F3);
  EXPECT_EQ(TopRow(*view_), typedIn);
  EXPECT_EQ(QApplication::focusWidget(), edit);
}

// On an X server, typed and clicked with xdotool.
class KeysAfterMenusOnXServer : public apptest::OnXServerTest {
 protected:
  static void Xdotool(const QStringList& arguments) {
    ASSERT_TRUE(testsupport::Xdotool(arguments)) << arguments.join(' ').toStdString();
    Wait(150);
  }
  static void Click(QPoint global) {
    Xdotool({"mousemove", QString::number(global.x()), QString::number(global.y())});
    Xdotool({"click", "1"});
  }
};

TEST_F(KeysAfterMenusOnXServer, TheRowKeysAndF3WorkAfterMenusAndTheFindDialog) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CChildFrame* child = ShowTrace(app, apptest::MakeSampleTrace());
  ASSERT_NE(child, nullptr);
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  QMenuBar* bar = app.Frame()->menuBar();
  Click(view->mapToGlobal(QPoint(view->width() - 40, 20)));
  ASSERT_TRUE(testsupport::WaitFor([&] { return QApplication::focusWidget() == view; }, "the keyboard in the rows"));

  // Each key's result is waited for: the X server hands the keys over in
  // order, the program handles them as it can.
  using testsupport::WaitFor;
  // Alt+V, Esc, Ctrl+End: the last rows.
  Xdotool({"key", "alt+v"});
  Xdotool({"key", "Escape"});
  Xdotool({"key", "ctrl+End"});
  EXPECT_TRUE(WaitFor([&] { return TopRow(*view) > 0; }, "the last rows after Alt+V, Esc, Ctrl+End"));
  Xdotool({"key", "ctrl+Home"});
  EXPECT_TRUE(WaitFor([&] { return TopRow(*view) == 0; }, "the first row after Ctrl+Home"));
  // A click on File, Esc, Page Down.
  Click(bar->mapToGlobal(MenuTitle(*bar, "&File")));
  Xdotool({"key", "Escape"});
  Xdotool({"key", "Next"});
  EXPECT_TRUE(WaitFor([&] { return TopRow(*view) > 0; }, "the rows moved by Page Down after File, Esc"));
  Xdotool({"key", "ctrl+Home"});
  EXPECT_TRUE(WaitFor([&] { return TopRow(*view) == 0; }, "the first row after Ctrl+Home"));

  // Search > Find..., Packet Identifiers > NAK, Enter; then F3.
  bool chosen = false;
  OnFindDialog([&](CUsbFindDlg& dialog) {
    if (!QTest::qWaitForWindowExposed(&dialog, 60000)) return;
    for (const char* row : {"Packet Identifiers", "NAK (0xA)"}) {
      const auto [list, at] = ListRow(dialog, row);
      if (list == nullptr) return;
      Click(list->mapToGlobal(at));
    }
    chosen = true;
    Xdotool({"key", "Return"});
  });
  Xdotool({"key", "alt+s"});
  Xdotool({"key", "f"});
  ASSERT_TRUE(WaitFor([&] { return chosen && FindDialog() == nullptr; }, "Find's NAK chosen and the dialog closed"));
  ASSERT_TRUE(WaitFor([&] { return TopRow(*view) > 0; }, "the rows at the NAK found"));
  const int found = TopRow(*view);
  Xdotool({"key", "F3"});
  ASSERT_TRUE(WaitFor([&] { return TopRow(*view) > found; }, "the next NAK found by F3"));
  const int next = TopRow(*view);
  // Report > Traffic Summary takes the keyboard to its pane; F3 there
  // still finds the next match in the rows.
  Xdotool({"key", "alt+e"});
  Xdotool({"key", "t"});
  apptest::SettleChildFrame(child);
  ASSERT_TRUE(WaitFor([&] { return child->GetTrafficSummaryPane()->isAncestorOf(QApplication::focusWidget()); },
                      "the keyboard in the Traffic Summary pane"));
  Xdotool({"key", "F3"});
  EXPECT_TRUE(WaitFor([&] { return TopRow(*view) > next; }, "the next NAK found by F3 from the pane"));
}

}  // namespace
