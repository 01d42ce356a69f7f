// A trace of two full-speed channels recorded at the same time, each busy
// nearly all the time: File > Merge Trace Files... keeps the speed of both
// channels.
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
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
#include "tools/tracetool/UsbTraceCommands.h"
#include "traceview/CChildFrame.h"
#include "traceview/CTraceItemPicker.h"
#include "traceview/CUsbTraceView.h"

namespace mergedtiming {
namespace {

std::string RuntimePath(const std::string& name) { return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name; }

// Twenty OUT transactions of 64 bytes back to back on one full-speed
// channel, to endpoint 1 (channel 0) or 2 (channel 1) of device 1.
std::string BusyFullSpeedChannel(int channel) {
  std::string data;
  for (int i = 0; i < 64; ++i) data += " " + std::to_string(10 + i % 90);
  std::string text = "channel " + std::to_string(channel) + "\nspeed fs\ngap 100ns\n";
  for (int i = 0; i < 20; ++i)
    text += "OUT 1 " + std::to_string(channel + 1) + "\nDATA" + std::to_string(i % 2) + data + "\nACK\n";
  return text;
}

// The two channel files of one recording: busy_0.usb and busy_1.usb.
void WriteChannelFiles() {
  for (int channel : {0, 1}) {
    std::string error;
    ASSERT_TRUE(WriteUsbSynthTrace(BusyFullSpeedChannel(channel), RuntimePath("busy_" + std::to_string(channel) + ".usb"),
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
    QTest::keyClick(frame_, key, Qt::AltModifier);
    QMenu* menu = nullptr;
    for (int i = 0; i < 50 && menu == nullptr; ++i) {
      QTest::qWait(10);
      menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, item);
    QTest::qWait(10);
  }

  apptest::TestAnalyzerApp app_;
  CUsbMainFrame* frame_ = nullptr;
};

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

}  // namespace
}  // namespace mergedtiming
