// The timing and bus usage calculator: results of a range, the device
// rule and its message, the swap of a reversed range, the secondary "S"
// numbers, and a range of equal time stamps.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include "legacy/LegacyIds.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/TimingCalculatorDlg.h"
#include "platform/core/MessageBox.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/Input.h"

using namespace legacy;

namespace {

class TimingCalculatorTest : public ::testing::Test {
 protected:
  void Open(const std::string& traffic) {
    std::string error;
    ASSERT_TRUE(WriteDravoSynthTrace(traffic, folder_ / "t.usb", -1, &error)) << error;
    ASSERT_TRUE(app_.InitInstance({"-dde", folder_ / "t.usb"}));
    frame_ = app_.MainFrame();
    ASSERT_TRUE(frame_->OnCommand(kCmdTimingCalculations));
    dlg_ = frame_->TimingCalculator();
    ASSERT_NE(dlg_, nullptr);
  }
  testsupport::TestFolder folder_;
  CDravoApp app_;
  CMainFrame* frame_ = nullptr;
  CTimingCalculatorDlg* dlg_ = nullptr;
  platform::RecordingMessageBoxes boxes_;
};

const char kTraffic[] = "SOF 1\ngap 10us\nIN 3 1\nDATA0 01 02\nACK\ngap 10us\nOUT 4 2\nDATA1 05\nNAK\ngap 20us\nSOF 2\n";

TEST_F(TimingCalculatorTest, GlobalUsageOfARangeAndTheSwap) {
  Open(kTraffic);
  dlg_->SetDlgItemText(1224, "7");  // To before From: swapped
  dlg_->SetDlgItemText(1225, "0");
  dlg_->CheckDlgButton(1359, 1);
  dlg_->ClickButton(1006);
  EXPECT_EQ(dlg_->GetDlgItemText(1224), "0");
  EXPECT_EQ(dlg_->GetDlgItemText(1225), "7");
  EXPECT_FALSE(dlg_->Result(316).empty());
  const std::string percent = dlg_->Result(300);
  ASSERT_FALSE(percent.empty());
  EXPECT_EQ(percent.substr(percent.size() - 2), " %");
  const double share = std::stod(percent);
  EXPECT_GT(share, 0.0);
  EXPECT_LT(share, 100.0);
  EXPECT_NE(dlg_->Result(308).find(" Mb/s"), std::string::npos);
  EXPECT_TRUE(dlg_->Result(301).empty());  // Low Speed not chosen
  EXPECT_TRUE(boxes_.Texts().empty());
}

// Control transfers, a NAKed IN, an OUT of 40 bytes and an IN with a bad
// CRC5 between three SOFs, back to back.
const char kBackToBack[] =
    "speed fs\nSOF 100\nSETUP 0 0\nDATA0 80 06 00 01 00 00 40 00\nACK\ngap 2us\nIN 0 0\nNAK\nIN 0 0\n"
    "DATA1 12 01 00 02 00 00 00 40 34 12 78 56 00 01 01 02 03 01\nACK\nOUT 0 0\nDATA1\nACK\nSOF 101\nOUT 3 1\n"
    "DATA0 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f 20 21 22 23 "
    "24 25 26 27 28\nACK\nIN 3 2 crc5=0x00\nNAK\nSOF 102\n";

void TypeInto(QWidget* edit, const QString& text) {
  auto* line = qobject_cast<QLineEdit*>(edit);
  ASSERT_NE(line, nullptr);
  QTest::mouseClick(line, Qt::LeftButton);
  QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(line, text);
}

void Click(QWidget* widget) {
  QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  QCoreApplication::processEvents();
}

// A box is clicked on its square when it does not show the state wanted
// yet (the calculator shows the boxes of its last calculation).
void Check(QWidget* box, bool checked = true) {
  auto* button = qobject_cast<QCheckBox*>(box);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(testsupport::ClickToCheck(button, checked), checked);
}

// Each transaction counts its own packets: the token that begins the next
// group is not counted again into the one it closes. So the transactions'
// share stays within the bus's, the time including idle within the whole,
// and the device's within the transactions'.
TEST_F(TimingCalculatorTest, SharesOfBackToBackTransactionsStayWithinTheWhole) {
  Open(kBackToBack);
  dlg_->close();
  frame_->show();
  frame_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame_));
  // Report > Timing Calculations, from the keyboard.
  QMenu* report = testsupport::OpenMenuByKey(frame_, Qt::Key_E);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->title(), "R&eport");
  QTest::keyClick(report, Qt::Key_C);
  QTest::qWait(10);
  ASSERT_EQ(frame_->TimingCalculator(), dlg_);
  ASSERT_TRUE(dlg_->isVisible());
  TypeInto(dlg_->GetDlgItem(1224), "18");
  TypeInto(dlg_->GetDlgItem(1225), "0");
  Check(dlg_->GetDlgItem(1359));  // Global
  Check(dlg_->GetDlgItem(1360));  // Transactions
  Click(dlg_->GetDlgItem(1006));  // Calculate
  ASSERT_TRUE(boxes_.Texts().empty());
  EXPECT_EQ(dlg_->GetDlgItemText(1224), "0");  // swapped
  const TimingRequest& q = dlg_->Block();
  // SOF 100 and 101: 64 bits; the other packets up to the IN at 16, which
  // is still open at the end packet, are the transactions'.
  EXPECT_DOUBLE_EQ(q.bits[0], 1008.0);
  EXPECT_DOUBLE_EQ(q.bits[3], 896.0);
  EXPECT_NEAR(q.timesWithIdle[3], 82750.0, 0.001);
  EXPECT_NEAR(q.totalTime, 98916.667, 0.001);
  auto share = [this](std::uint32_t id) {
    const std::string text = dlg_->Result(id);
    EXPECT_EQ(text.size() > 2 ? text.substr(text.size() - 2) : text, " %") << id;
    return text.empty() ? -1.0 : std::stod(text);
  };
  EXPECT_EQ(dlg_->Result(300), "89.469 %");
  EXPECT_EQ(dlg_->Result(303), "79.023 %");
  EXPECT_EQ(dlg_->Result(306), "83.656 %");
  for (std::uint32_t id : {300u, 303u, 306u}) {
    EXPECT_GE(share(id), 0.0) << id;
    EXPECT_LE(share(id), 100.0) << id;
  }
  EXPECT_LE(share(303), share(306));
  // The device's OUT transaction: OUT 3 1, DATA0 of 40 bytes, ACK.
  Check(dlg_->GetDlgItem(1358));  // Device
  TypeInto(dlg_->GetDlgItem(1356), "3");
  TypeInto(dlg_->GetDlgItem(1357), "1");
  Click(dlg_->GetDlgItem(1006));
  EXPECT_DOUBLE_EQ(q.bits[4], 400.0);
  EXPECT_DOUBLE_EQ(q.bits[5], 320.0);
  EXPECT_LE(share(304), share(303));
  EXPECT_LE(share(307), share(306));
  EXPECT_LE(share(304), share(307));
  // With only IN asked for, the OUT transaction does not count: the IN
  // token after it is the next transaction's.
  Click(dlg_->GetDlgItem(1367));  // Advanced Filtering
  Check(dlg_->GetDlgItem(1355), false);  // Setup
  Check(dlg_->GetDlgItem(1255), false);  // Out
  Click(dlg_->GetDlgItem(1006));
  EXPECT_DOUBLE_EQ(q.bits[4], 0.0);
  EXPECT_EQ(dlg_->Result(304), "0.000 %");
}

TEST_F(TimingCalculatorTest, DeviceNeedsAnAddressAndNothingCheckedClears) {
  Open(kTraffic);
  EXPECT_FALSE(dlg_->GetDlgItem(1356)->isEnabled());
  dlg_->ClickButton(1006);  // nothing checked, no block: only cleared
  EXPECT_TRUE(dlg_->Result(316).empty());
  dlg_->ClickButton(1358);  // a click checks Device
  EXPECT_TRUE(dlg_->GetDlgItem(1356)->isEnabled());
  EXPECT_FALSE(dlg_->GetDlgItem(1350)->isEnabled());  // NAK needs Qualify Handshake
  dlg_->SetDlgItemText(1224, "0");
  dlg_->SetDlgItemText(1225, "7");
  dlg_->ClickButton(1006);
  ASSERT_EQ(boxes_.Texts(), std::vector<std::string>{"Please enter the Address !"});
  EXPECT_EQ(boxes_.Shown()[0].caption, "Missing Input");
  EXPECT_TRUE(dlg_->Result(316).empty());
  dlg_->SetDlgItemText(1356, "3");
  dlg_->ClickButton(1006);
  EXPECT_EQ(dlg_->Block().endpoint, 128);  // an empty endpoint: all of them
  EXPECT_FALSE(dlg_->Result(304).empty());
  // Advanced filtering shows its boxes and resets them when hidden.
  EXPECT_FALSE(dlg_->AdvancedShown());
  dlg_->ClickButton(1367);
  EXPECT_TRUE(dlg_->AdvancedShown());
  EXPECT_EQ(dlg_->GetDlgItemText(1367), "Ad&vanced Filtering Off");
  dlg_->ClickButton(1355);  // unchecks Setup
  EXPECT_EQ(dlg_->IsDlgButtonChecked(1355), 0);
  dlg_->ClickButton(1367);
  EXPECT_EQ(dlg_->IsDlgButtonChecked(1355), 1);
}

TEST_F(TimingCalculatorTest, AViewRequestShowsOnlyTheTotalTime) {
  Open(kTraffic);
  TimingRequest request;
  request.global = request.lowSpeed = request.fullSpeed = request.transactions = request.device = 0;
  request.startPacket = 1;
  request.endPacket = 6;
  frame_->OpenTimingCalculator(&request);
  EXPECT_EQ(dlg_->GetDlgItemText(1224), "1");
  EXPECT_EQ(dlg_->GetDlgItemText(1225), "6");
  EXPECT_FALSE(dlg_->Result(316).empty());
  for (std::uint32_t id = 300; id <= 315; ++id) EXPECT_TRUE(dlg_->Result(id).empty()) << id;
  EXPECT_EQ(dlg_->IsDlgButtonChecked(1359), 0);
}

TEST_F(TimingCalculatorTest, EqualTimeStampsLeaveTheSharesEmpty) {
  Open(kTraffic);
  dlg_->SetDlgItemText(1224, "2");
  dlg_->SetDlgItemText(1225, "2");
  dlg_->CheckDlgButton(1359, 1);
  dlg_->CheckDlgButton(1360, 1);
  dlg_->ClickButton(1006);
  EXPECT_EQ(dlg_->Result(316), FormatDuration(0));
  EXPECT_TRUE(dlg_->Result(300).empty());
  EXPECT_TRUE(dlg_->Result(306).empty());
  EXPECT_TRUE(dlg_->Result(308).empty());
}

TEST_F(TimingCalculatorTest, SecondaryNumbersCountFromTheirChannel) {
  Open("channel 0\nSOF 1\nSOF 2\nSOF 3\nSOF 4\nchannel 1\nSOF 1\nSOF 2\nSOF 3\nSOF 4\nSOF 5\n");
  ASSERT_TRUE(dlg_->GetDlgItem(1391)->isVisibleTo(dlg_));
  dlg_->SetDlgItemText(1224, "3");
  dlg_->CheckDlgButton(1391, 1);
  dlg_->SetDlgItemText(1225, "4");
  dlg_->CheckDlgButton(1392, 1);
  dlg_->CheckRadioButton(1402, 1403, 1403);
  dlg_->CheckDlgButton(1359, 1);
  dlg_->ClickButton(1006);
  EXPECT_EQ(dlg_->Block().startPacket, 4u + 3u);
  EXPECT_EQ(dlg_->Block().endPacket, 4u + 4u);
}

}  // namespace
