// The main frame's "&Recording Options...", "&Power and Connection..." and
// "&Breakout Board..." commands on a simulated unit.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include "device/DriverTransport.h"
#include "device/SimulatedDravoUnit.h"
#include "legacy/ControlWord.h"
#include "legacy/LegacyIds.h"
#include "documents/RecordingOptions.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/CMainFrame_recopts.h"
#include "legacy/recopts/CPowerConnectionDlg.h"
#include "legacy/recopts/ROptsPSheet.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/HookGuard.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;

namespace {

void NoSleep(int) {}

TEST(RecordingSetupCommands, SheetReadsTheMemorySizeAndWarnsWithoutTrigger) {
  testsupport::TestFolder folder;
  ASSERT_TRUE(SimulatedDravoUnit::Create(folder / "unit", {}, "", nullptr));
  SimulatedDravoUnit unit(folder / "unit");
  DriverTransport* previous = SetDriverTransport(&unit);
  SetDeviceSleepFunction(NoSleep);
  std::vector<std::string> messages;
  testsupport::HookGuard boxes(&platform::SetMessageBoxHandler, [&messages](const platform::MessageBoxRequest& m) {
    messages.push_back(m.caption + "|" + m.text);
    return platform::IDOK;
  });
  {
    CDravoApp app;
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.MainFrame();
    std::uint32_t memory = 0;
    testsupport::HookGuard modal(&platform::Dialog::SetModalHandler, [&memory](platform::Dialog& d) {
      auto* sheet = dynamic_cast<ROptsPSheet*>(&d);
      if (sheet == nullptr) return static_cast<int>(platform::IDCANCEL);
      memory = sheet->WorkingCopy().memoryWords;
      sheet->General()->Item<QAbstractButton>(1050)->click();  // event trigger
      sheet->OnOK();
      return static_cast<int>(platform::IDOK);
    });
    EXPECT_TRUE(frame->OnCommand(kCmdRecordingOptions));
    EXPECT_EQ(memory, 0x1FFFFFFu);
    EXPECT_EQ(frame->CurrentRecordingOptions().recordingType, 2u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Warning!|You have Use Trigger recording type selected, but no trigger event specified!");

    // The Power and Connection window: one of it; closing restores the defaults.
    EXPECT_TRUE(frame->OnCommand(kCmdPowerConnection));
    CPowerConnectionDlg* window = PowerWindow(*frame);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    window->Item<QAbstractButton>(1344)->click();  // host detached
    EXPECT_EQ(unit.ControlWord() & kHostDetached, kHostDetached);
    EXPECT_TRUE(frame->OnCommand(kCmdPowerConnection));
    EXPECT_EQ(PowerWindow(*frame), window);
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(unit.ControlWord() & 0x338, 0);
    // Still open when the program ends: the defaults are restored while
    // the frame's recording options still exist.
    EXPECT_TRUE(frame->OnCommand(kCmdPowerConnection));
    window->Item<QAbstractButton>(1344)->click();
    EXPECT_EQ(unit.ControlWord() & kHostDetached, kHostDetached);
  }
  EXPECT_EQ(unit.ControlWord() & 0x338, 0);
  SetDeviceSleepFunction(nullptr);
  SetDriverTransport(previous);
}

}  // namespace
