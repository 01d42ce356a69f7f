// A trace of two full-speed channels recorded at the same time, each busy
// nearly all the time: File > Merge Trace Files... keeps the speed of both
// channels, and the Timing Calculator's bus utilisation of the merged trace
// stays a share of the two buses' time, with and without the idle time of
// transactions and for devices on both channels.
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/CTimingCalcDlg.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/TraceMerge.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "tools/testsupport/HookGuard.h"
#include "tools/testsupport/TraceTexts.h"
#include "tools/testsupport/ui/Input.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "traceview/CChildFrame.h"
#include "traceview/CTraceItemPicker.h"
#include "traceview/CUsbTraceView.h"

namespace mergedtiming {
namespace {

std::string RuntimePath(const std::string& name) { return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name; }

// The two channel files of one recording: busy_0.usb and busy_1.usb.
void WriteChannelFiles() {
  for (int channel : {0, 1}) {
    std::string error;
    ASSERT_TRUE(WriteUsbSynthTrace(testsupport::BusyFullSpeedChannel(channel), RuntimePath("busy_" + std::to_string(channel) + ".usb"),
                                   0, &error, 9))
        << error;
  }
}

class MergedTraceTimingTest : public apptest::ProgramSettingsTest {
 protected:
  void SetUp() override {
    apptest::ProgramSettingsTest::SetUp();
    ASSERT_TRUE(app_.InitInstance());
    frame_ = app_.Frame();
    frame_->resize(1000, 800);
    frame_->show();
    frame_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame_));
  }

  // Opens the menu of the bar whose mnemonic is key and picks its item
  // whose mnemonic is item, from the keyboard.
  void MenuKeys(Qt::Key key, Qt::Key item) {
    QMenu* menu = testsupport::OpenMenuByKey(frame_, key);
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, item);
    QTest::qWait(10);
  }

  apptest::TestAnalyzerApp app_;
  CUsbMainFrame* frame_ = nullptr;
};

void Click(QWidget* widget) {
  QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  QApplication::processEvents();
}

void TypeNumber(CTraceItemPicker* picker, const char* number) {
  QLineEdit* edit = picker->NumberEdit();
  QTest::mouseClick(edit, Qt::LeftButton);
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(edit, number);
}

// File > Merge Trace Files..., from the keyboard: both channels' speeds are
// in the merged file, whose information names each.
TEST_F(MergedTraceTimingTest, MergeCommandKeepsTheSpeedOfEachChannel) {
  WriteChannelFiles();
  std::vector<std::string> titles, boxes;
  {
    testsupport::HookGuard files(&platform::SetFileDialogHandler, [&](platform::FileDialogRequest& request) {
      titles.push_back(request.title);
      return std::vector<std::string>{RuntimePath(titles.size() == 1 ? "busy_0.usb" : "busy_1.usb")};
    });
    testsupport::HookGuard answers(&platform::SetMessageBoxHandler, [&](const platform::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return r.buttons() == platform::MB_YESNO ? platform::IDYES : platform::IDOK;
    });
    MenuKeys(Qt::Key_F, Qt::Key_G);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Select first file for merging...", "Select second file for merging..."}));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes.back(), "Merged file completed.");

  auto* merged = dynamic_cast<CAnalyzerDoc*>(app_.OpenDocumentFile(RuntimePath("busy_merged.usb")));
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->GetChannelSpeed(0), 1);
  EXPECT_EQ(merged->GetChannelSpeed(1), 1);
  const std::string info = merged->GetFileInfoText();
  EXPECT_NE(info.find("\r\nChannel 0  is Full Speed.\r\nChannel 1  is Full Speed."), std::string::npos) << info;
}

// Report > Timing Calculations on the merged trace, from packet 0 to the
// last: each channel's bus is busy about 97 % of the time; the rows show
// that share of the two buses' time, and the bits of both over the time.
TEST_F(MergedTraceTimingTest, TimingCalculatorBusUtilizationOfTwoBusesStaysWithinTheWhole) {
  WriteChannelFiles();
  const std::string merged = RuntimePath("busy_merged.usb");
  {
    platform::RecordingMessageBoxes quiet;
    ASSERT_NE(MergeTraceFiles(RuntimePath("busy_0.usb"), RuntimePath("busy_1.usb"), merged, 2), 0);
  }
  ASSERT_NE(app_.OpenDocumentFile(merged), nullptr);
  auto* child = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
  ASSERT_NE(child, nullptr);
  apptest::SettleChildFrame(child);
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  MenuKeys(Qt::Key_E, Qt::Key_C);
  auto* calculator = dynamic_cast<CTimingCalcDlg*>(view->GetTimingWindow());
  ASSERT_NE(calculator, nullptr);
  ASSERT_TRUE(calculator->isVisible());
  TypeNumber(calculator->FromPicker(), "0");
  TypeNumber(calculator->ToPicker(), "119");
  CBusUtilizationPane* pane = calculator->Results();
  QPushButton* calculate = nullptr;
  for (QPushButton* b : calculator->findChildren<QPushButton*>())
    if (b->text() == "&Calculate") calculate = b;
  ASSERT_NE(calculate, nullptr);

  auto shares = [&] {
    std::vector<std::string> shown;
    for (int row = 0; row < busutil::kRowCount; ++row) {
      const std::string share = pane->FieldText(row, 0);
      shown.push_back(share + " | " + pane->FieldText(row, 1));
      if (!share.empty()) EXPECT_LE(std::stod(share), 100.0) << row;
    }
    return shown;
  };
  Click(calculate);
  EXPECT_EQ(calculator->TotalText(), "1031250");
  EXPECT_EQ(shares(), (std::vector<std::string>{"97.216 % | 23.332 Mb/s", "0.000 % | 0.000 Mb/s",
                                                "97.216 % | 23.332 Mb/s", "0.000 % | 0.000 Mb/s",
                                                "0.000 % | 0.000 Mb/s", "97.216 % | 23.332 Mb/s", " | ", " | ", " | ",
                                                " | ", " | "}));

  // With the idle time between a transaction's packets, and the device of
  // each channel chosen. The last transaction of channel 1 ends at the To
  // packet and is not counted with its idle time or its data.
  ASSERT_TRUE(testsupport::ClickToCheck(pane->CheckBox(CBusUtilizationPane::kWithIdle)));
  ASSERT_TRUE(testsupport::ClickToCheck(pane->CheckBox(CBusUtilizationPane::kDevices)));
  auto* devices = pane->findChild<QListWidget*>();
  ASSERT_NE(devices, nullptr);
  ASSERT_EQ(devices->count(), 2);
  for (int i = 0; i < devices->count(); ++i) {
    devices->scrollToItem(devices->item(i));
    QTest::mouseClick(devices->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      devices->visualItemRect(devices->item(i)).center());
  }
  ASSERT_EQ(devices->selectedItems().size(), 2);
  Click(calculate);
  const std::vector<std::string> rows = shares();
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[busutil::kGlobal], "97.216 % | 23.332 Mb/s");
  EXPECT_EQ(rows[busutil::kTransactionsHigh], "0.000 % | 0.000 Mb/s");
  EXPECT_EQ(rows[busutil::kTransactionsClassic], "96.752 % | 23.220 Mb/s");
  EXPECT_EQ(rows[busutil::kDevicesNoIdle], rows[busutil::kGlobal]);
  EXPECT_EQ(rows[busutil::kDevicesWithIdle], rows[busutil::kTransactionsClassic]);
  EXPECT_EQ(rows[busutil::kDevicesDataOnly], "80.679 % | 19.363 Mb/s");
}

}  // namespace
}  // namespace mergedtiming
