// Breakout Board Setup, Power and Connection on a simulated unit, the
// group check list and the 1394 Export Data switches.
#include <initializer_list>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "device/DriverTransport.h"
#include "device/SimulatedDravoUnit.h"
#include "legacy/ControlWord.h"
#include "legacy/RecOptionsEdit.h"
#include "legacy/recopts/CBreakoutBoardDlg.h"
#include "legacy/recopts/CExport1394DataDlg.h"
#include "legacy/recopts/CGroupCheckListBox.h"
#include "legacy/recopts/CPowerConnectionDlg.h"
#include "legacy/recopts/ROptsPSheet.h"
#include "legacy/recopts/tests/RecOptsTestSupport.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/GroupMembers.h"

using namespace legacy;
using recopts_test::Click;

namespace {

void NoSleep(int) {}

// A simulated unit (or none) behind the driver, without the waits.
class UnitFixture : public ::testing::Test {
 protected:
  // Creates the unit's files, opens the unit on them and puts it behind the driver. Call it at
  // most once per test: a second call would replace the unit and save the first one as previous_,
  // which TearDown would then put back.
  void Plug(std::uint16_t status) {
    SimulatedDravoUnit::Settings s;
    s.status = status;
    ASSERT_TRUE(SimulatedDravoUnit::Create(folder_ / "unit", s, "", nullptr));
    unit_ = std::make_unique<SimulatedDravoUnit>(folder_ / "unit");
    previous_ = SetDriverTransport(unit_.get());
  }
  void SetUp() override { SetDeviceSleepFunction(NoSleep); }
  // Runs before the members are destroyed, so the driver stops using unit_ while it still exists.
  // Without Plug there is nothing to put back.
  void TearDown() override {
    if (unit_) SetDriverTransport(previous_);
    SetDeviceSleepFunction(nullptr);
  }
  testsupport::TestFolder folder_;
  std::unique_ptr<SimulatedDravoUnit> unit_;
  DriverTransport* previous_ = nullptr;
  recopts_test::MessageLog log_;
  RecordingOptions options_;
};

using BreakoutBoard = UnitFixture;

TEST_F(BreakoutBoard, OkStoresInputsOutputsAndForm) {
  options_.busConditionEvent.target = 3;  // set by the Actions page; this dialog decides
  CBreakoutBoardDlg dialog(options_);
  dialog.OnInitDialog();
  EXPECT_FALSE(dialog.GetDlgItem(4478)->isEnabled());  // no input: level radios grey
  Click(dialog, 4458);                                   // In 2
  EXPECT_TRUE(dialog.GetDlgItem(4478)->isEnabled());
  Click(dialog, 4482);  // Token1 output on
  Click(dialog, 4461);  // Errors: signal continuously
  Click(dialog, 4455);  // record with trace
  Click(dialog, 4488);  // toggle: the pulse radios grey
  EXPECT_FALSE(dialog.GetDlgItem(4486)->isEnabled());
  dialog.ClickButton(platform::IDOK);
  // 0x20 is there without any input, as the next test shows; In 2 adds 0x04 and turns the event
  // on.
  EXPECT_EQ(options_.externalInputEvent.mask[0], 0x24);
  EXPECT_EQ(options_.externalInputEvent.enabled, 1u);
  EXPECT_EQ(options_.externalInputEvent.groupNameId, 987u);
  EXPECT_TRUE(IsOutputEnabled(options_, 9));
  // Output bits live in value, input bits in mask: this 0x04 is the Token1 output, not In 2.
  EXPECT_EQ(options_.externalInputEvent.value[0], 0x04);
  EXPECT_EQ(options_.errorEvent.target, 3u);
  // The dialog writes this target from its own buttons; no bus condition output was clicked, so
  // the 3 gives way to 0.
  EXPECT_EQ(options_.busConditionEvent.target, 0u);
  EXPECT_EQ(options_.busConditionEvent.action, 2u);
  // Record with trace (4455) is stored as timestamp mode 3.
  EXPECT_EQ(options_.timestampMode, 3u);
  EXPECT_EQ(options_.externalOutputForm, 2u);
  EXPECT_EQ(options_.triggerInActiveLow, 1u);  // form 1 stored before: low
}

TEST_F(BreakoutBoard, OpensOnTheStoredFormAndKeepsTheTriggerInMask) {
  options_.externalOutputForm = 2;
  options_.triggerInActiveLow = 0;
  CBreakoutBoardDlg dialog(options_);
  dialog.OnInitDialog();
  // Stored polarity 0 selects 4486, even though form 2 checks the toggle and greys both pulse
  // radios.
  EXPECT_TRUE(dialog.IsDlgButtonChecked(4486));
  EXPECT_TRUE(dialog.IsDlgButtonChecked(4488));
  EXPECT_FALSE(dialog.GetDlgItem(4486)->isEnabled());
  EXPECT_FALSE(dialog.GetDlgItem(4487)->isEnabled());
  dialog.ClickButton(platform::IDOK);
  EXPECT_EQ(options_.externalInputEvent.mask[0], 0x20);
  EXPECT_EQ(options_.externalInputEvent.enabled, 0u);
  EXPECT_EQ(options_.externalOutputForm, 2u);
  // An untouched dialog must write back what it read, greyed radios included.
  EXPECT_EQ(options_.triggerInActiveLow, 0u);
}

TEST_F(BreakoutBoard, CurrentMeasureWarnsAndOpensThePowerWindow) {
  int opened = 0;
  {
    CBreakoutBoardDlg dialog(options_);
    // Counts the calls; no power window is opened in this test.
    dialog.openPowerWindowMinimized = [&opened] { ++opened; };
    dialog.OnInitDialog();
    Click(dialog, 4476);  // no unit
    ASSERT_EQ(log_.messages.size(), 2u);
    // Compares the caption and start only: 15 characters, the bar and the 8 of WARNING:.
    EXPECT_EQ(log_.messages[0].substr(0, 24), "Current Measure|WARNING:");
    EXPECT_EQ(log_.messages[1], "No device|The analyzer is not connected!");
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(options_.controlWord & kCurrentMeasure);  // kept anyway
  }
  // Plugged in only now, after the first dialog is gone, so the second opens on the bit that
  // dialog left in options_.
  Plug(0);
  CBreakoutBoardDlg dialog(options_);
  dialog.openPowerWindowMinimized = [&opened] { ++opened; };
  dialog.OnInitDialog();
  EXPECT_TRUE(dialog.IsDlgButtonChecked(4476));
  // Off first, because the kept bit opens the dialog with the measure on. The unit then sees both
  // changes.
  Click(dialog, 4477);
  EXPECT_EQ(unit_->ControlWord() & kCurrentMeasure, 0);
  Click(dialog, 4476);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(unit_->ControlWord() & kCurrentMeasure, kCurrentMeasure);
}

using PowerConnection = UnitFixture;

TEST_F(PowerConnection, PullUpsAreExclusiveAndCloseRestoresTheDefaults) {
  // Detached status is what enables the pull-ups; the next test plugs in without it and finds them
  // greyed.
  Plug(kDeviceDetached);
  CPowerConnectionDlg window(options_);
  window.OnInitDialog();
  EXPECT_EQ(window.GetDlgItemText(1338), "Voltage: N/A");
  EXPECT_TRUE(window.GetDlgItem(1342)->isEnabled());
  EXPECT_FALSE(window.GetDlgItem(1339)->isEnabled());
  Click(window, 1343);  // D-
  // 0x300 covers both pull-up bits, so this also shows that the other one is clear.
  EXPECT_EQ(unit_->ControlWord() & 0x300, kPullUpMinus);
  Click(window, 1342);  // D+ clears D-
  EXPECT_FALSE(window.IsDlgButtonChecked(1343));
  EXPECT_EQ(unit_->ControlWord() & 0x300, kPullUpPlus);
  Click(window, 1344);  // host detached
  EXPECT_EQ(unit_->ControlWord() & kHostDetached, kHostDetached);
  // Closing clears the bits under 0x338, which take in the 0x300 of the pull-ups, both in the unit
  // and in the options.
  window.close();
  EXPECT_EQ(unit_->ControlWord() & 0x338, 0);
  EXPECT_EQ(options_.controlWord & 0x338, 0);
  EXPECT_TRUE(log_.messages.empty());
}

TEST_F(PowerConnection, AttachedDeviceGreysThePullUps) {
  Plug(kVoltageBad);
  // A pull-up left from earlier options is dropped on opening, as the device is attached.
  options_.controlWord = kPullUpPlus;
  CPowerConnectionDlg window(options_);
  window.OnInitDialog();
  EXPECT_FALSE(window.GetDlgItem(1342)->isEnabled());
  EXPECT_EQ(options_.controlWord & 0x300, 0);
  EXPECT_EQ(window.GetDlgItemText(1338), "Voltage: BAD");
  EXPECT_TRUE(window.IsDlgButtonChecked(1341));
}

TEST_F(PowerConnection, WithoutAUnitEverythingGreysAndSwitchesReport) {
  // 0xFFFF is the answer when no unit can be asked.
  EXPECT_EQ(QueryConnectionStatus(options_), 0xFFFF);
  CPowerConnectionDlg window(options_);
  window.OnInitDialog();
  EXPECT_FALSE(window.GetDlgItem(1335)->isEnabled());
  EXPECT_EQ(window.GetDlgItemText(1338), "");
  // Enabled by hand first, so that the click reaches the switch code although the window greys its
  // controls.
  window.EnableItem(1339, true);
  window.ClickButton(1339);
  ASSERT_EQ(log_.messages.size(), 1u);
  EXPECT_EQ(log_.messages[0], "No device|The analyzer device is not connected!");
  EXPECT_EQ(options_.controlWord & kDeviceDetached, kDeviceDetached);  // set before sending, kept
}

// Each group box of these windows frames the controls its template puts in
// it and no others: a group ends after its last member, so the buttons and
// fields after it stand outside.
TEST(SetupWindowGroups, EachGroupHoldsItsOwnControls) {
  RecordingOptions options;
  using Groups = std::map<std::uint32_t, std::string>;
  // Adds one title for several ids. The comparisons below are on whole maps, so a control that is
  // missing, extra or in the wrong group fails them.
  auto group = [](Groups& groups, std::initializer_list<std::uint32_t> ids, const std::string& title) {
    for (std::uint32_t id : ids) groups[id] = title;
  };
  {
    CPowerConnectionDlg window(options);
    Groups expected;
    group(expected, {1335, 1336}, "Device Power");
    group(expected, {1340, 1341}, "Device Connection");
    group(expected, {1342, 1343}, "Internal Termination");
    group(expected, {1344, 1345}, "Host Connection");
    // The voltage and "Un&plug/Replug" stand beside the groups, in none.
    group(expected, {1338, 1339, 1006, 1346, 1}, "");
    EXPECT_EQ(testsupport::GroupOfEachControl(window), expected);
  }
  {
    CBreakoutBoardDlg dialog(options);
    Groups expected;
    group(expected, {4456, 4457, 4458, 4459, 4460}, "Inputs");
    group(expected, {4478, 4479}, "Trigger");
    group(expected, {4476, 4477}, "Current Measure");
    group(expected, {4480, 4481, 4482, 4483, 4484, 4485, 4461, 4462, 4463, 4464, 4465, 4466}, "Outputs");
    // Shares its title with the group of 4478 and 4479 above: that one holds the level radios of
    // the inputs, this one the pulse radios and the toggle.
    group(expected, {4486, 4487, 4488}, "Trigger");
    group(expected, {4455, 1, 2, 57670}, "");
    EXPECT_EQ(testsupport::GroupOfEachControl(dialog), expected);
  }
  {
    RecordingOptions current;
    ROptsPSheet sheet("Recording Options", current);
    Groups expected;
    group(expected, {1048, 1049, 1050, 1092, 1095, 1094, 1093, 1372, 1373, 1020, 1262, 1021, 1006}, "");
    // The title carries the memory size, so this text holds for default options with no memory
    // reserved.
    group(expected, {1043, 1046, 1045}, "Buffer Size (128 MB Max)");
    group(expected, {1044, 1047}, "Trigger Position");
    EXPECT_EQ(testsupport::GroupOfEachControl(*sheet.General()), expected);
  }
}

TEST(GroupCheckList, DisabledEntriesCannotBeCheckedByTheUser) {
  CGroupCheckListBox list;
  list.AddString("Packet Identifiers");
  list.AddString("Token Patterns");
  list.SetCheck(1, 1);
  // Disabling keeps the check and only takes away the user's flag, so SetCheck below can still
  // clear it.
  list.Enable(1, false);
  EXPECT_FALSE(list.IsEnabled(1));
  EXPECT_TRUE(list.GetCheck(1));
  EXPECT_FALSE(list.item(1)->flags() & Qt::ItemIsUserCheckable);
  list.SetCheck(1, 0);
  EXPECT_FALSE(list.GetCheck(1));
  EXPECT_TRUE(list.item(0)->flags() & Qt::ItemIsUserCheckable);
}

TEST(Export1394Data, IsoAndAsyncSwitchTheirControls) {
  CExport1394DataDlg dialog;
  dialog.OnInitDialog();
  Click(dialog, CExport1394DataDlg::kIso);
  EXPECT_FALSE(dialog.GetDlgItem(CExport1394DataDlg::kDest)->isEnabled());
  EXPECT_FALSE(dialog.GetDlgItem(CExport1394DataDlg::kContinuity)->isEnabled());
  EXPECT_TRUE(dialog.GetDlgItem(CExport1394DataDlg::kChannel)->isEnabled());
  // The two modes exclude each other: choosing this one clears kIso and swaps which controls are
  // enabled.
  Click(dialog, CExport1394DataDlg::kAsyncRead);
  EXPECT_FALSE(dialog.IsDlgButtonChecked(CExport1394DataDlg::kIso));
  EXPECT_TRUE(dialog.GetDlgItem(CExport1394DataDlg::kSrc)->isEnabled());
  EXPECT_FALSE(dialog.GetDlgItem(CExport1394DataDlg::kExcludeCip)->isEnabled());
  // The box follows the text: empty leaves it off, 12 turns it on without a click.
  dialog.SetDlgItemText(CExport1394DataDlg::kSizeEdit, "");
  EXPECT_FALSE(dialog.IsDlgButtonChecked(CExport1394DataDlg::kSizeBox));
  dialog.SetDlgItemText(CExport1394DataDlg::kSizeEdit, "12");
  EXPECT_TRUE(dialog.IsDlgButtonChecked(CExport1394DataDlg::kSizeBox));
}

}  // namespace
