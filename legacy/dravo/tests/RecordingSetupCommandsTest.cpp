// The main frame's "&Recording Options...", "&Power and Connection..." and
// "&Breakout Board..." commands on a simulated unit.
#include <gtest/gtest.h>

#include <memory>

#include <QAbstractButton>
#include <QCheckBox>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMenu>
#include <QTest>

#include "device/DriverTransport.h"
#include "device/SimulatedDravoUnit.h"
#include "legacy/ControlWord.h"
#include "legacy/LegacyIds.h"
#include "documents/RecordingOptions.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/CMainFrame_recopts.h"
#include "legacy/recopts/CEventDiagram.h"
#include "legacy/recopts/CPowerConnectionDlg.h"
#include "legacy/recopts/ROptsPSheet.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/HookGuard.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/Input.h"

using namespace legacy;

namespace {

void NoSleep(int) {}

// A simulated unit plugged in, and no waits.
class RecordingSetupCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SimulatedDravoUnit::Create(folder / "unit", {}, "", nullptr));
    unit = std::make_unique<SimulatedDravoUnit>(folder / "unit");
    previous = SetDriverTransport(unit.get());
    SetDeviceSleepFunction(NoSleep);
  }
  void TearDown() override {
    SetDeviceSleepFunction(nullptr);
    SetDriverTransport(previous);
  }
  testsupport::TestFolder folder;
  std::unique_ptr<SimulatedDravoUnit> unit;
  DriverTransport* previous = nullptr;
};

TEST_F(RecordingSetupCommands, SheetReadsTheMemorySizeAndWarnsWithoutTrigger) {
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
    EXPECT_EQ(unit->ControlWord() & kHostDetached, kHostDetached);
    EXPECT_TRUE(frame->OnCommand(kCmdPowerConnection));
    EXPECT_EQ(PowerWindow(*frame), window);
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(unit->ControlWord() & 0x338, 0);
    // Still open when the program ends: the defaults are restored while
    // the frame's recording options still exist.
    EXPECT_TRUE(frame->OnCommand(kCmdPowerConnection));
    window->Item<QAbstractButton>(1344)->click();
    EXPECT_EQ(unit->ControlWord() & kHostDetached, kHostDetached);
  }
  EXPECT_EQ(unit->ControlWord() & 0x338, 0);
}

// The unit splits its memory when half of it is reserved for traffic
// generation, and tells the recording half: Setup > Recording Options...
// (with the mouse) shows the simulated unit's 128 MB, 64 MB once "Reserve
// Memory for Traffic Generation" is ticked, 64 MB when the sheet opens
// again with the box ticked, and 128 MB once it is cleared again.
TEST_F(RecordingSetupCommands, MemoryReservedForGenerationHalvesTheRecordingMemory) {
  platform::RecordingMessageBoxes boxes;
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame* frame = app.MainFrame();
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
  std::vector<std::string> seen;
  testsupport::HookGuard modal(&platform::Dialog::SetModalHandler, [&seen](platform::Dialog& d) {
    auto* sheet = dynamic_cast<ROptsPSheet*>(&d);
    if (sheet == nullptr) return static_cast<int>(platform::IDCANCEL);
    sheet->show();
    sheet->SetActivePage(0);
    auto* general = sheet->General();
    auto shown = [&] {
      seen.push_back(general->GetDlgItemText(1262) + ", " + general->GetDlgItemText(1045) + ", " +
                     general->GetDlgItemText(1046));
    };
    shown();
    auto* reserve = general->Item<QCheckBox>(1372);
    testsupport::ClickToCheck(reserve, !reserve->isChecked());
    shown();
    sheet->OnOK();
    return static_cast<int>(platform::IDOK);
  });
  // Setup > Recording Options..., twice, with the mouse (the menu bar's
  // "&Setup" shares its key with "&Search").
  QMenuBar* bar = frame->menuBar();
  QMenu* setup = frame->Action(kCmdRecordingOptions)->associatedObjects().isEmpty()
                     ? nullptr
                     : qobject_cast<QMenu*>(frame->Action(kCmdRecordingOptions)->associatedObjects().front());
  ASSERT_NE(setup, nullptr);
  for (int opened = 0; opened < 2; ++opened) {
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(setup->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([setup] { return QApplication::activePopupWidget() == setup; }, 2000));
    QTest::mouseClick(setup, Qt::LeftButton, {}, setup->actionGeometry(frame->Action(kCmdRecordingOptions)).center());
    ASSERT_TRUE(QTest::qWaitFor([&seen, opened] { return seen.size() == 2u * (opened + 1); }, 2000));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "Buffer Size (128 MB Max), 128 MB, 1.000 MB", "Buffer Size (64 MB Max), 128 MB, 0.500 MB",
                      "Buffer Size (64 MB Max), 64 MB, 0.500 MB", "Buffer Size (128 MB Max), 64 MB, 1.000 MB"}));
  EXPECT_EQ(frame->CurrentRecordingOptions().reserveGenerationMemory, 0u);
}

// Setup > Breakout Board... (by the keys), Current Measure clicked On:
// the warning promises a minimized "Power and Connection" window once it
// is answered, and the program's frame opens it so.
TEST_F(RecordingSetupCommands, CurrentMeasureOpensThePowerAndConnectionWindowMinimized) {
  std::vector<std::string> messages;
  testsupport::HookGuard boxes(&platform::SetMessageBoxHandler, [&messages](const platform::MessageBoxRequest& m) {
    messages.push_back(m.caption);
    return platform::IDOK;
  });
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({}));
  CMainFrame* frame = app.MainFrame();
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
  bool openedAfterTheWarning = false, minimized = false;
  testsupport::HookGuard modal(&platform::Dialog::SetModalHandler, [&](platform::Dialog& d) {
    d.show();
    auto* on = d.Item<QAbstractButton>(4476);  // Current Measure: On
    if (on == nullptr || PowerWindow(*frame) != nullptr) return static_cast<int>(platform::IDCANCEL);
    QTest::mouseClick(on, Qt::LeftButton);
    QTest::qWait(50);
    const CPowerConnectionDlg* power = PowerWindow(*frame);
    openedAfterTheWarning = power != nullptr && power->isVisible() && messages == std::vector<std::string>{"Current Measure"};
    minimized = power != nullptr && power->isMinimized();
    return static_cast<int>(platform::IDCANCEL);
  });
  frame->activateWindow();
  ASSERT_TRUE(testsupport::ChooseMenuItemByKeys(frame, Qt::Key_S, frame->Action(kCmdBreakoutBoard)));
  EXPECT_TRUE(openedAfterTheWarning) << "the Power and Connection window did not open";
  EXPECT_TRUE(minimized);
  EXPECT_EQ(messages, std::vector<std::string>{"Current Measure"});
}

// The Actions page's diagram as Recording Options shows it: each box's name
// stands clear of its menu icon, and a counter's "&Change Counter Value"
// asks for the value with the edit beside its label.
TEST_F(RecordingSetupCommands, DiagramNamesStandClearOfTheirMenuIcons) {
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({}));
  std::vector<std::string> seen;
  testsupport::HookGuard modal(&platform::Dialog::SetModalHandler, [&](platform::Dialog& d) {
    if (auto* counter = dynamic_cast<CCounterValueDlg*>(&d)) {
      d.show();
      QApplication::processEvents();
      QLabel* label = nullptr;
      for (QLabel* l : d.findChildren<QLabel*>())
        if (l->text() == "Input Counter Value (1..15):") label = l;
      QWidget* edit = d.GetDlgItem(1276);
      if (label == nullptr || edit == nullptr) return static_cast<int>(platform::IDCANCEL);
      const QRect l = label->geometry(), e = edit->geometry();
      seen.push_back(std::string("value edit ") + (e.left() >= l.right() && e.top() < l.bottom() && e.bottom() > l.top()
                                                       ? "beside its label"
                                                       : "elsewhere"));
      d.SetDlgItemText(1276, "7");
      counter->ClickButton(platform::IDOK);
      return static_cast<int>(platform::IDOK);
    }
    auto* sheet = dynamic_cast<ROptsPSheet*>(&d);
    if (sheet == nullptr) return static_cast<int>(platform::IDCANCEL);
    sheet->show();
    sheet->SetActivePage(2);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    auto* diagram = sheet->findChild<CEventDiagram*>();
    if (diagram == nullptr) return static_cast<int>(platform::IDCANCEL);
    auto names = [&] {
      diagram->grab();  // paints the boxes
      for (int id : {kCount1Item, kCount2Item, kFilterItem}) {
        const CDiagramItem* box = diagram->FindItem(id);
        if (box == nullptr || box->icon.isEmpty()) continue;
        seen.push_back(box->name + ": " +
                       (box->caption.isEmpty() || box->caption.intersects(box->icon) ? "covered" : "clear") +
                       (box->rect.contains(box->caption) ? "" : ", outside its box"));
      }
    };
    names();
    for (const DiagramMenuEntry& entry : diagram->MenuOf(diagram->FindItem(kCount1Item)))
      if (entry.text == "&Change Counter Value") diagram->RunCommand(diagram->FindItem(kCount1Item), entry.command);
    names();
    return static_cast<int>(platform::IDCANCEL);
  });
  EXPECT_TRUE(app.MainFrame()->OnCommand(kCmdRecordingOptions));
  EXPECT_EQ(seen, (std::vector<std::string>{"Count1 (15): clear", "Count2 (15): clear", "Filter: clear",
                                            "value edit beside its label", "Count1 (7): clear", "Count2 (15): clear",
                                            "Filter: clear"}));
}

// The switches of "&Power and Connection..." stay as set: the unit answers
// each refresh with the state it was switched to.
TEST_F(RecordingSetupCommands, PowerAndConnectionSwitchesKeepTheirStateOverARefresh) {
  platform::RecordingMessageBoxes boxes;
  {
    CDravoApp app;
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.MainFrame();
    EXPECT_TRUE(frame->OnCommand(kCmdPowerConnection));
    CPowerConnectionDlg* window = PowerWindow(*frame);
    ASSERT_NE(window, nullptr);
    auto checked = [window](std::uint32_t id) { return window->IsDlgButtonChecked(id) != 0; };
    auto enabled = [window](std::uint32_t id) { return window->GetDlgItem(id)->isEnabled(); };
    auto refresh = [window] { window->ClickButton(1006); };
    EXPECT_TRUE(checked(1336));  // current measure off
    EXPECT_EQ(window->GetDlgItemText(1338), "Voltage: GOOD");

    window->ClickButton(1335);  // current measure on
    refresh();
    EXPECT_TRUE(checked(1335));
    window->ClickButton(1344);  // host detached
    refresh();
    EXPECT_TRUE(checked(1344));
    EXPECT_TRUE(checked(1335));

    // A detached device: its pull-ups can be switched and stay switched.
    window->ClickButton(1340);
    refresh();
    EXPECT_TRUE(checked(1340));
    EXPECT_EQ(window->GetDlgItemText(1338), "Voltage: N/A");
    ASSERT_TRUE(enabled(1342));
    EXPECT_FALSE(enabled(1339));
    window->ClickButton(1342);  // D+ pull-up
    refresh();
    EXPECT_TRUE(checked(1342));
    EXPECT_FALSE(checked(1343));
    EXPECT_EQ(frame->CurrentRecordingOptions().controlWord & 0x338, kHostDetached | kDeviceDetached | kCurrentMeasure | kPullUpPlus);

    // Attached again: the pull-ups are off and cannot be switched.
    window->ClickButton(1341);
    refresh();
    EXPECT_TRUE(checked(1341));
    EXPECT_FALSE(checked(1342));
    EXPECT_FALSE(enabled(1342));
    // "Default&s" brings everything back.
    window->ClickButton(1346);
    EXPECT_TRUE(checked(1336));
    EXPECT_TRUE(checked(1345));
    EXPECT_TRUE(checked(1341));
    EXPECT_TRUE(boxes.Texts().empty());
  }
}

}  // namespace
