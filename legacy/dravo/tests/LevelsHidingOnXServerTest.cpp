// The older program's hiding at the three levels of its trace view, driven
// on a real X server with a window manager as a user drives it: the View
// menu from the keyboard, the view's right-click menu with the mouse. What
// a hide command hides shows at packets, transactions and transfers alike,
// and going back to packets shows the hiding that is ticked; the View
// menu's channel ticks follow the right-click menu. The suite runs under
// tools/testsupport/on-xvfb --window-manager (the CTest test
// DravoWindowManagerOnXServer).
#include <algorithm>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "legacy/LegacyIds.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/DispOptsPSheetUsb.h"
#include "legacy/view/CScrutanelView.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/ui/Dialog.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/FloatingBars.h"
#include "tools/testsupport/ui/OtherProgram.h"
#include "tools/testsupport/ui/Waits.h"

using namespace legacy;
using testsupport::Xdotool;

namespace {

// Two channels of five devices. Primary: SOF (0), device 1's SETUP (1-3),
// device 2's NAK'ed IN (4-5), device 3's OUT (6-8), SOF (9). Secondary: SOF
// (10), device 4's IN (11-13), device 5's NAK'ed IN (14-15), SOF (16).
const char kTwoChannels[] =
    "channel 0\nSOF 1\nSETUP 1 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nIN 2 1\nNAK\nOUT 3 2\nDATA0 1F\nACK\nSOF 2\n"
    "channel 1\nSOF 1\nIN 4 1\nDATA1 05\nACK\nIN 5 1\nNAK\nSOF 2\n";

QMenu* ShownMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

class DravoLevelsWindowManagerOnXServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (run by DravoWindowManagerOnXServer)";
    if (!testsupport::OtherProgram::WindowManagerRuns())
      GTEST_SKIP() << "needs a window manager (run by DravoWindowManagerOnXServer)";
  }
  // The program started on a trace of `traffic`, its window the active one.
  void Start(const std::string& traffic) {
    std::string error;
    ASSERT_TRUE(WriteDravoSynthTrace(traffic, folder_ / "a.usb", -1, &error)) << error;
    platform::Profile::User().RemoveSection("Recent File List");
    ASSERT_TRUE(app_.InitInstance({"-dde", folder_ / "a.usb"}));
    frame_ = app_.MainFrame();
    frame_->move(0, 0);
    frame_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_, 60000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == frame_; }, 10000));
    child_ = frame_->ActiveChild();
    ASSERT_NE(child_, nullptr);
    view_ = child_->View();
  }

  // The rows of the view top to bottom, as a user scrolls through them:
  // "T1" the head row of the transaction at packet 1, "X1" of the transfer,
  // "1" the row of packet 1.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (CScrutanelView::RowPosition r = view_->FirstRowAt(0); r.packet >= 0; r = view_->NextRow(r))
      rows.push_back(std::string(r.level == 2 ? "X" : r.level == 1 ? "T" : "") + std::to_string(r.packet));
    return rows;
  }
  // The rows of the view once it has taken the hints of the command just
  // given (the window repaints in between).
  std::vector<std::string> RowsNow() {
    QTest::qWait(200);
    view_->TakeHints();
    return Rows();
  }

  // A right click on the rows, then a click on the menu's item `text`;
  // false when the menu had no such item.
  bool RightClick(const QString& text) {
    bool found = false, done = false;
    QTimer choose;
    choose.callOnTimeout([&] {
      QMenu* menu = ShownMenu();
      if (menu == nullptr) return;
      choose.stop();
      done = true;
      for (QAction* a : menu->actions())
        if (a->text() == text) {
          found = true;
          Xdotool(testsupport::PointerAt(menu->mapToGlobal(menu->actionGeometry(a).center())) << "click" << "1");
          return;
        }
      Xdotool({"key", "Escape"});
    });
    choose.start(50);
    Xdotool(testsupport::PointerAt(view_->mapToGlobal(QPoint(view_->width() / 2, 40))) << "click" << "3");
    const bool closed = QTest::qWaitFor([&] { return done && ShownMenu() == nullptr; }, 10000);
    return closed && found;
  }

  // A menu of the menu bar chosen from the keyboard: Alt and its letter,
  // then Down to each item of `path` in turn (Right opens a submenu),
  // Return on the last. False when an item was not reached. With `settle`
  // it returns once the menu has gone and its command has run; without, at
  // once (the command's dialog is then answered by the caller).
  bool ChooseByKeys(const char* altKey, const std::vector<QString>& path, bool settle = true) {
    Xdotool({"key", QString("alt+") + altKey});
    if (!QTest::qWaitFor([] { return ShownMenu() != nullptr; }, 5000)) return false;
    for (std::size_t level = 0; level < path.size(); ++level) {
      QMenu* menu = ShownMenu();
      const auto reached = [&] { return menu->activeAction() != nullptr && menu->activeAction()->text() == path[level]; };
      for (int i = 0; i < menu->actions().size() + 1 && !reached(); ++i) {
        Xdotool({"key", "Down"});
        (void)QTest::qWaitFor(reached, 300);
      }
      if (!reached()) {
        CloseMenus();
        return false;
      }
      if (level + 1 < path.size()) {
        QMenu* sub = menu->activeAction()->menu();
        Xdotool({"key", "Right"});
        if (sub == nullptr || !QTest::qWaitFor([sub] { return ShownMenu() == sub && !sub->actions().isEmpty(); }, 5000)) {
          CloseMenus();
          return false;
        }
      }
    }
    Xdotool({"key", "Return"});
    return !settle || QTest::qWaitFor([] { return ShownMenu() == nullptr; }, 5000);
  }
  // Setup > Display Options... from the keyboard; on its Filters page a
  // click on each box of `boxes`, then on OK.
  bool TickOnFiltersPage(const std::vector<std::uint32_t>& boxes) {
    if (!ChooseByKeys("s", {"&Display Options..."}, false)) return false;
    std::size_t clicked = 0;
    bool okClicked = false;
    return testsupport::Drive(
        [&] {
          auto* sheet = qobject_cast<DispOptsPSheetUsb*>(QApplication::activeModalWidget());
          if (okClicked) return sheet == nullptr;
          if (sheet == nullptr || !sheet->isVisible()) return false;
          auto* tabs = sheet->findChild<QTabWidget*>();
          if (tabs->tabText(tabs->currentIndex()) != "Filters") {
            for (int i = 0; i < tabs->count(); ++i)
              if (tabs->tabText(i) == "Filters")
                Xdotool(testsupport::PointerAt(tabs->tabBar()->mapToGlobal(tabs->tabBar()->tabRect(i).center()))
                        << "click" << "1");
            return false;
          }
          if (clicked < boxes.size()) {
            auto* box = sheet->Filters()->Item<QCheckBox>(boxes[clicked]);
            const bool was = box->isChecked();
            Xdotool(testsupport::PointerAt(box->mapToGlobal(QPoint(8, box->height() / 2))) << "click" << "1");
            if (QTest::qWaitFor([&] { return box->isChecked() != was; }, 2000)) ++clicked;
            return false;
          }
          auto* ok = sheet->Item<QAbstractButton>(platform::IDOK);
          Xdotool(testsupport::PointerAt(ok->mapToGlobal(ok->rect().center())) << "click" << "1");
          okClicked = true;
          return false;
        },
        "the Display Options sheet answered", 30000);
  }
  // The tick of a View menu item as the menu shows it, opened from the
  // keyboard.
  bool TickedInViewMenu(int command) {
    Xdotool({"key", "alt+v"});
    EXPECT_TRUE(QTest::qWaitFor([] { return ShownMenu() != nullptr; }, 5000));
    const bool ticked = frame_->Action(command)->isChecked();
    CloseMenus();
    return ticked;
  }
  static void CloseMenus() {
    for (int i = 0; i < 4 && ShownMenu() != nullptr; ++i) {
      Xdotool({"key", "Escape"});
      if (QTest::qWaitFor([] { return ShownMenu() == nullptr; }, 300)) break;
    }
  }

  testsupport::TestFolder folder_;
  platform::RecordingMessageBoxes boxes_;
  CDravoApp app_;
  CMainFrame* frame_ = nullptr;
  CChildFrame* child_ = nullptr;
  CScrutanelView* view_ = nullptr;
};

std::vector<std::string> Without(std::vector<std::string> rows, const std::vector<std::string>& gone) {
  std::erase_if(rows, [&](const std::string& r) { return std::find(gone.begin(), gone.end(), r) != gone.end(); });
  return rows;
}

// The NAK'ed transactions hidden at the packets are left out when the
// transactions come into view; with the transactions shown, each hide
// command leaves out the transactions it hides (a device's, a channel's)
// and brings back those it no longer hides, and back at packets the
// packets of what is ticked stay hidden.
TEST_F(DravoLevelsWindowManagerOnXServer, HidingAtTransactionsShowsThereAndBackAtPackets) {
  ASSERT_NO_FATAL_FAILURE(Start(kTwoChannels));
  const std::vector<std::string> packets = Rows();
  ASSERT_EQ(packets.size(), 17u);
  ASSERT_TRUE(ChooseByKeys("v", {"Hide Negative Acknowledgements"}));
  EXPECT_EQ(RowsNow(), Without(packets, {"4", "5", "14", "15"}));

  ASSERT_TRUE(RightClick("Show USB &transactions"));
  const std::vector<std::string> all = {"0", "T1", "T4", "T6", "9", "10", "T11", "T14", "16"};
  EXPECT_EQ(RowsNow(), Without(all, {"T4", "T14"}));
  ASSERT_TRUE(ChooseByKeys("v", {"Hide &Devices", "0x03      <all endpoints>"}));
  EXPECT_EQ(RowsNow(), Without(all, {"T4", "T14", "T6"}));
  ASSERT_TRUE(ChooseByKeys("v", {"Hide P&rimary"}));
  EXPECT_EQ(RowsNow(), (std::vector<std::string>{"10", "T11", "16"}));
  ASSERT_TRUE(RightClick("Show &Primary"));
  EXPECT_EQ(RowsNow(), Without(all, {"T4", "T14", "T6"}));
  ASSERT_TRUE(ChooseByKeys("v", {"Hide Negative Acknowledgements"}));
  EXPECT_EQ(RowsNow(), Without(all, {"T6"}));

  // Back at packets: device 3's packets stay hidden.
  ASSERT_TRUE(RightClick("Show USB &transactions"));
  EXPECT_EQ(RowsNow(), Without(packets, {"6", "7", "8"}));
  EXPECT_TRUE(boxes_.Texts().empty()) << boxes_.Texts().front();
}

// With the transfers shown, hiding a device leaves out its transfer, and
// showing all devices again brings it back; back at packets the NAK'ed
// transaction hidden at the transfers stays hidden. Device 1's control
// transfer (1-9), device 2's NAK'ed IN (10-11) and its bulk IN (12-14).
TEST_F(DravoLevelsWindowManagerOnXServer, HidingAtTransfersShowsThereAndBackAtPackets) {
  ASSERT_NO_FATAL_FAILURE(Start(
      "SOF 1\nSETUP 1 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nIN 1 0\nDATA1 12 01\nACK\nOUT 1 0\nDATA1\nACK\n"
      "IN 2 1\nNAK\nIN 2 1\nDATA0 01 02\nACK\nSOF 2\n"));
  const std::vector<std::string> packets = Rows();
  ASSERT_TRUE(RightClick("Show USB trans&fers"));
  const std::vector<std::string> all = RowsNow();
  ASSERT_EQ(all, (std::vector<std::string>{"0", "X1", "T10", "X12", "15"}));

  ASSERT_TRUE(ChooseByKeys("v", {"Hide &Devices", "0x01      <all endpoints>"}));
  EXPECT_EQ(RowsNow(), Without(all, {"X1"}));
  ASSERT_TRUE(ChooseByKeys("v", {"Hide &Devices", "Show &All Devices"}));
  EXPECT_EQ(RowsNow(), all);
  // Device 2's NAK'ed IN goes; its packets stay hidden at the packets.
  ASSERT_TRUE(ChooseByKeys("v", {"Hide Negative Acknowledgements"}));
  EXPECT_EQ(RowsNow(), Without(all, {"T10"}));
  ASSERT_TRUE(RightClick("Show USB trans&fers"));
  ASSERT_TRUE(RightClick("Show USB &transactions"));
  EXPECT_EQ(RowsNow(), Without(packets, {"10", "11"}));
}

// A preamble hidden while the transactions show (Display Options >
// Filters > "PREam&ble"): the low-speed transaction it opens keeps its row,
// and back at packets the preambles of that transaction stay hidden.
// Preambles (1, 3, 5) before device 5's low-speed IN, its data and its ACK.
TEST_F(DravoLevelsWindowManagerOnXServer, PreamblesHiddenAtTransactionsStayHiddenAtPackets) {
  ASSERT_NO_FATAL_FAILURE(Start("SOF 1\nPRE\nspeed ls\nIN 5 1\nspeed fs\nPRE\nspeed ls\nDATA1 01 02\nspeed fs\nPRE\n"
                                "speed ls\nACK\nspeed fs\nSOF 2\n"));
  ASSERT_TRUE(RightClick("Show USB &transactions"));
  ASSERT_EQ(RowsNow(), (std::vector<std::string>{"0", "T1", "7"}));
  ASSERT_TRUE(TickOnFiltersPage({1288}));
  EXPECT_TRUE(child_->DisplayOptions().hidePreamble);
  EXPECT_EQ(RowsNow(), (std::vector<std::string>{"0", "T1", "7"}));
  ASSERT_TRUE(RightClick("Show USB &transactions"));
  EXPECT_EQ(RowsNow(), (std::vector<std::string>{"0", "2", "4", "6", "7"}));
}

// The View menu's "Hide P&rimary" and "Hide Se&condary" tick as the view's
// right-click menu shows or hides the channel.
TEST_F(DravoLevelsWindowManagerOnXServer, ChannelTicksFollowTheRightClickMenu) {
  ASSERT_NO_FATAL_FAILURE(Start(kTwoChannels));
  ASSERT_TRUE(ChooseByKeys("v", {"Hide P&rimary"}));
  EXPECT_TRUE(TickedInViewMenu(kCmdHidePrimary));
  ASSERT_TRUE(RightClick("Show &Primary"));
  EXPECT_FALSE(TickedInViewMenu(kCmdHidePrimary));
  ASSERT_TRUE(RightClick("Hide Se&condary"));
  EXPECT_TRUE(TickedInViewMenu(kCmdHideSecondary));
  EXPECT_FALSE(TickedInViewMenu(kCmdHidePrimary));
  ASSERT_TRUE(ChooseByKeys("v", {"Hide Se&condary"}));
  EXPECT_FALSE(TickedInViewMenu(kCmdHideSecondary));
}

}  // namespace
