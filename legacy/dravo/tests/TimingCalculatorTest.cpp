// The timing and bus usage calculator: results of a range, the device
// rule and its message, the swap of a reversed range, the secondary "S"
// numbers, and a range of equal time stamps.
#include <gtest/gtest.h>

#include "legacy/LegacyIds.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/TimingCalculatorDlg.h"
#include "platform/core/MessageBox.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"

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

// A transaction closes at the record that opens the next group, and that
// record is counted into it first: the SETUP transaction takes the IN token
// in, the IN transaction the OUT token; the OUT transaction is still open at
// the end packet and counts nothing.
TEST_F(TimingCalculatorTest, TheTokenOfTheNextGroupCountsIntoTheClosingTransaction) {
  Open("SOF 1\nSETUP 0 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nIN 0 0\nDATA1 12 01 00 02 00 00 00 40\nACK\n"
       "OUT 0 0\nDATA1\n");
  dlg_->SetDlgItemText(1224, "0");
  dlg_->SetDlgItemText(1225, "8");
  for (std::uint32_t box : {1359u, 1360u}) dlg_->CheckDlgButton(box, 1);
  dlg_->ClickButton(1358);  // Device
  dlg_->SetDlgItemText(1356, "0");
  dlg_->ClickButton(1006);
  ASSERT_TRUE(boxes_.Texts().empty());
  for (int k : {3, 4}) {
    EXPECT_DOUBLE_EQ(dlg_->Block().bits[k], 352.0) << k;
    EXPECT_NEAR(dlg_->Block().times[k], 31333.333, 0.001) << k;
  }
  // With only OUT asked for, the IN transaction counts: the OUT token that
  // closed it joined its kinds. Its bits are IN, DATA1, ACK and OUT.
  dlg_->ClickButton(1367);  // Advanced Filtering
  dlg_->ClickButton(1355);  // Setup off
  dlg_->ClickButton(1354);  // In off
  dlg_->ClickButton(1006);
  EXPECT_DOUBLE_EQ(dlg_->Block().bits[4], 176.0);
  EXPECT_DOUBLE_EQ(dlg_->Block().bits[5], 64.0);  // the eight data bytes of that DATA1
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
