// The "OTG Plug In tester" (Ctrl+Shift+P, command 33139): sends a value to
// the On-The-Go plug-in and reads its status, on a plug-in engine only.
#include <gtest/gtest.h>

#include <string>

#include <QAction>
#include <QKeySequence>

#include "app/CPluginTesterDlg.h"
#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "device/CAnalyzerDevice.h"
#include "device/DriverTransport.h"
#include "device/SimulatedUnit.h"
#include "documents/CommandIds.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"

namespace {

// Drives the plug-in tester dialog against a simulated unit in place of a real analyzer. A test
// calls PlugInUnit before InitInstance, so that the program starts with the unit's transport
// already set. The dialog is then worked from inside a modal handler, which copies its texts into
// locals of the test for checking after the command returns. TearDown puts the earlier transport
// back while the unit still exists.
class PluginTester : public apptest::ProgramSettingsTest {
 protected:
  // A unit whose loaded engine is the plug-in engine (kind 3) or not.
  void PlugInUnit(std::uint16_t engine) {
    SimulatedUnit::Settings settings;
    settings.engine = engine;
    settings.slotB = 0x48;  // a generator plug-in that takes control values
    std::string error;
    // A failure here leaves only this helper, with unit still null; TearDown then knows that no
    // transport was replaced.
    ASSERT_TRUE(SimulatedUnit::Create(folder / "unit", settings, "", &error)) << error;
    unit = std::make_unique<SimulatedUnit>(folder / "unit");
    previous = SetDriverTransport(unit.get());
  }
  void TearDown() override {
    if (unit) SetDriverTransport(previous);
    apptest::ProgramSettingsTest::TearDown();
  }

  testsupport::TestFolder folder;
  std::unique_ptr<SimulatedUnit> unit;
  DriverTransport* previous = nullptr;
};

struct Seen {
  std::string sent, current, status;
};

// The braces fill Seen by position, so their order must stay that of its fields: sent, current,
// status.
Seen Texts(platform::Dialog& d) {
  return {d.GetDlgItemText(CPluginTesterDlg::kSentText), d.GetDlgItemText(CPluginTesterDlg::kCurrentText),
          d.GetDlgItemText(CPluginTesterDlg::kStatusText)};
}

}  // namespace

TEST_F(PluginTester, SendsAndReadsAndRemembersTheValueSentLast) {
  PlugInUnit(0x3259);
  platform::RecordingMessageBoxes boxes;
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  CAnalyzerDevice* device = GetCurrentAnalyzerDevice();
  ASSERT_NE(device, nullptr);
  // Drops whatever the start of the program reported, so that the check at the end sees the
  // dialog's messages alone.
  boxes.Clear();

  // The key that opens it: no menu offers the command.
  QAction* key = nullptr;
  for (QAction* action : frame->actions()) {
    if (action->shortcut() == QKeySequence("Ctrl+Shift+P")) key = action;
  }
  ASSERT_NE(key, nullptr);

  std::string caption;
  Seen opened, afterSend, afterReads;
  std::string edit;
  auto previousHandler = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    caption = d.windowTitle().toStdString();
    edit = d.GetDlgItemText(CPluginTesterDlg::kValueEdit);
    opened = Texts(d);
    // The edit is read as hexadecimal without a prefix: "1a2" comes back as 0x01A2 in both texts
    // and in the low 16 bits of register 0x6942.
    d.SetDlgItemText(CPluginTesterDlg::kValueEdit, "1a2");
    d.ClickButton(CPluginTesterDlg::kSend);
    afterSend = Texts(d);
    device->SetRegister(0xBEEF, 0x6940);  // the plug-in's status
    d.ClickButton(CPluginTesterDlg::kRead);
    d.ClickButton(CPluginTesterDlg::kRead);
    afterReads = Texts(d);
    d.ClickButton(platform::IDCANCEL);
    return platform::IDCANCEL;
  });
  key->trigger();
  EXPECT_EQ(caption, "OTG Plug In tester");
  EXPECT_EQ(edit, "0");
  EXPECT_EQ(opened.sent, "Most Recently Sent:   ---");
  EXPECT_EQ(opened.status, "???");
  EXPECT_EQ(afterSend.sent, "Most Recently Sent:   0x01A2");
  EXPECT_EQ(afterSend.current, "CurrentVal:   0x01A2");
  EXPECT_EQ(device->GetRegister(0x6942) & 0xFFFF, 0x01A2u);
  EXPECT_EQ(afterReads.status, "2:  0xBEEF");

  // The next opening starts from the value sent last, and reads anew.
  EXPECT_TRUE(frame->OnCommand(kCmdPluginTester));
  platform::Dialog::SetModalHandler(previousHandler);
  EXPECT_EQ(opened.sent, "Most Recently Sent:   0x01A2");
  EXPECT_EQ(opened.status, "???");
  EXPECT_EQ(afterReads.status, "2:  0xBEEF");
  // The streamed Texts()[0] is evaluated only when the check fails, so an empty list is never
  // indexed.
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
}

TEST_F(PluginTester, AnotherEngineSaysSoAndTheDialogCloses) {
  PlugInUnit(0x1257);
  platform::RecordingMessageBoxes boxes;
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  boxes.Clear();
  // Stays false unless a dialog reaches the modal handler; here the command must end in the
  // message box alone.
  bool shown = false;
  auto previousHandler = platform::Dialog::SetModalHandler([&](platform::Dialog&) {
    shown = true;
    return platform::IDCANCEL;
  });
  EXPECT_TRUE(app.Frame()->OnCommand(kCmdPluginTester));
  platform::Dialog::SetModalHandler(previousHandler);
  EXPECT_FALSE(shown);
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{
                               "Control and Status of Plug In controls not possible with this bus engine"}));
}
