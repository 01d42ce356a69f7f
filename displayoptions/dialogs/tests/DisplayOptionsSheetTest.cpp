// The display-options sheet: Apply copies the working copy into the target
// and tells the trace window in a fixed order, with pane commands only for
// panes whose state must change; the General page's level and tool rules;
// files saved, loaded and reported when they cannot be written.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QCheckBox>

#include <gtest/gtest.h>

#include <QFontDatabase>

#include "controls/CFontChooserCtrl.h"

#include "displayoptions/CUsbDisplayOptions.h"
#include "displayoptions/dialogs/CDispOptionsPSheetEx.h"
#include "displayoptions/dialogs/CDispOptionsPages.h"
#include "documents/CommandIds.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "trace/WindowMessageIds.h"

namespace {

using G = CDispOptionsGeneralDlgEx;
using Events = std::vector<std::string>;

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

class FakeFrame : public CDispOptionsFrameLink {
 public:
  void StopModelJob() override { events.push_back("stop"); }
  void Broadcast(std::uint32_t message) override { events.push_back(Hex(message)); }
  void SendCommand(std::uint32_t id) override { events.push_back(std::to_string(id)); }
  void ShowNavigator(bool show) override { navigator = show; }
  bool IsReportPaneShown() const override { return report; }
  bool IsErrorReportSelected() const override { return errorSelected; }
  bool IsBusUtilizationShown() const override { return busUtilization; }
  Events events;
  bool navigator = false, report = false, errorSelected = false, busUtilization = false;
};

class FakeMain : public CDispOptionsMainLink {
 public:
  CUsbDisplayOptions* GetDefaultOptions() override { return &defaults; }
  bool IsTimingCalculatorShown() const override { return false; }
  bool IsRealTimeStatisticsShown() const override { return realTimeShown; }
  bool HasRealTimeStatistics() const override { return realTime; }
  void SendCommand(std::uint32_t id) override { commands.push_back(id); }
  bool realTime = true;
  bool realTimeShown = false;
  CUsbDisplayOptions defaults;
  std::vector<std::uint32_t> commands;
};

class SheetTest : public ::testing::Test {
 protected:
  void SetUp() override { CDispOptionsPSheetEx::SetLastActivePage(0); }
  void Open() {
    sheet = std::make_unique<CUsbDispOptionsPSheetEx>("Display Options", &frame, &target, &main);
    sheet->OnInitDialog();
  }
  G& General() { return *static_cast<G*>(sheet->GetPage(0)); }
  bool Checked(std::uint32_t id) { return General().IsDlgButtonChecked(id) != 0; }

  FakeFrame frame;
  FakeMain main;
  CUsbDisplayOptions target;
  std::unique_ptr<CUsbDispOptionsPSheetEx> sheet;
};

TEST_F(SheetTest, ApplyCopiesThenBroadcastsInOrderAndTogglesOnlyChangedPanes) {
  Open();
  EXPECT_FALSE(sheet->IsApplyEnabled());
  General().ClickButton(G::kTimeStampFirst);
  General().ClickTool(G::kErrorReport);  // also ticks "Traffic Summary"
  General().ClickTool(G::kBusUtilization);
  ASSERT_TRUE(sheet->IsApplyEnabled());
  sheet->ClickButton(CDispOptionsPSheetEx::kApply);

  EXPECT_EQ(target.TimeStampFirst, 1);
  EXPECT_EQ(target.ErrorReportPane, 1);
  EXPECT_EQ(target.TrafficSummaryPane, 1);
  // Error report shown (9008); the traffic summary is not checked while the
  // error report is on; bus utilisation shown (9638); the timing calculator
  // and the navigator stay as they are.
  EXPECT_EQ(frame.events, (Events{"stop", "0x8002", "0x8001", "0x8006", "0x8007", "9008", "9638"}));
  EXPECT_FALSE(sheet->IsApplyEnabled());

  // The panes now match the options: a second Apply sends no command.
  frame.events.clear();
  frame.report = frame.errorSelected = frame.busUtilization = true;
  General().ClickButton(G::kTips);
  General().ClickButton(G::kTips);
  sheet->ClickButton(CDispOptionsPSheetEx::kApply);
  EXPECT_EQ(frame.events, (Events{"stop", "0x8002", "0x8001", "0x8006", "0x8007"}));
}

TEST_F(SheetTest, OkWithoutChangeAppliesNothingButAfterRestoreItAppliesWithHiding) {
  target.Wrap = 0;
  Open();
  sheet->ClickButton(platform::IDOK);
  EXPECT_TRUE(frame.events.empty());
  EXPECT_EQ(target.Wrap, 0);

  Open();
  sheet->ClickButton(CDispOptionsPSheetEx::kRestoreFactory);
  EXPECT_TRUE(Checked(G::kWrap));  // the factory value, shown at once
  EXPECT_EQ(target.Wrap, 0);       // the target waits for OK
  sheet->ClickButton(platform::IDOK);
  EXPECT_EQ(target.Wrap, 1);
  // Restoring refills the hiding page: its broadcast leads the others.
  EXPECT_EQ(frame.events, (Events{"stop", "0x8003", "0x8002", "0x8001", "0x8006", "0x8007"}));
}

TEST_F(SheetTest, WithoutFrameApplyFillsTheDefaultsAndChecksOnlyRealTimeStatistics) {
  sheet = std::make_unique<CUsbDispOptionsPSheetEx>("Display Options", nullptr, &main.defaults, &main);
  sheet->OnInitDialog();
  General().ClickTool(G::kRealTimeStatistics);
  // The box reaches the main frame's defaults before any Apply.
  sheet->CollectPages(*sheet->GetWorkingCopy());
  EXPECT_EQ(main.defaults.RealTimeStatisticsPane, 1);
  sheet->ClickButton(CDispOptionsPSheetEx::kApply);
  EXPECT_EQ(main.commands, (std::vector<std::uint32_t>{kCmdRealTimeStatistics}));
  EXPECT_TRUE(frame.events.empty());
}

// The box follows the bar: a shown bar with the box checked gets no command;
// edition B has no real-time statistics, no box and sends nothing for them.
TEST_F(SheetTest, RealTimeStatisticsBoxOnlyWhereTheProgramHasThem) {
  main.realTimeShown = true;
  main.defaults.RealTimeStatisticsPane = 1;
  sheet = std::make_unique<CUsbDispOptionsPSheetEx>("Display Options", nullptr, &main.defaults, &main);
  sheet->OnInitDialog();
  EXPECT_TRUE(Checked(G::kRealTimeStatistics));
  General().ClickButton(G::kWrap);
  sheet->ClickButton(CDispOptionsPSheetEx::kApply);
  EXPECT_TRUE(main.commands.empty());

  main.realTime = false;
  main.realTimeShown = false;
  sheet = std::make_unique<CUsbDispOptionsPSheetEx>("Display Options", nullptr, &main.defaults, &main);
  sheet->OnInitDialog();
  EXPECT_EQ(General().GetDlgItem(G::kRealTimeStatistics), nullptr);
  EXPECT_NE(General().GetDlgItem(G::kNavigator), nullptr);
  General().ClickTool(G::kNavigator);
  sheet->ClickButton(CDispOptionsPSheetEx::kApply);
  EXPECT_TRUE(main.commands.empty());
  EXPECT_EQ(main.defaults.RealTimeStatisticsPane, 1);  // neither read nor written
}

TEST_F(SheetTest, LevelRuleFollowsTheLevelsBuiltFromAndUpon) {
  // USB levels: 0 packet, 1 transaction (from 0), 2 split transaction (from
  // 1), 3 transfer (from 1 and 2).
  target.SetVisibleLevels(0xF);
  Open();
  General().ClickLevel(1);  // unchecking the transaction level
  EXPECT_TRUE(Checked(G::kFirstLevelBox + 0));
  EXPECT_FALSE(Checked(G::kFirstLevelBox + 1));
  EXPECT_FALSE(Checked(G::kFirstLevelBox + 2));
  EXPECT_FALSE(Checked(G::kFirstLevelBox + 3));
  General().ClickLevel(0);  // packet off: nothing is built from... all below go too
  General().ClickLevel(3);  // checking transfers checks what they are built from
  for (int level = 0; level < 4; ++level) EXPECT_TRUE(Checked(G::kFirstLevelBox + level)) << level;
  sheet->ClickButton(platform::IDOK);
  EXPECT_EQ(target.GetVisibleLevels() & 0xF, 0xFu);
}

TEST_F(SheetTest, ToolRuleKeepsErrorReportWithinTrafficSummary) {
  target.ErrorReportPane = 1;  // traffic summary flag clear
  Open();
  EXPECT_TRUE(Checked(G::kTrafficSummary));
  General().ClickTool(G::kTrafficSummary);  // off: the error report goes too
  EXPECT_FALSE(Checked(G::kErrorReport));
  General().ClickTool(G::kErrorReport);  // on: the traffic summary comes too
  EXPECT_TRUE(Checked(G::kTrafficSummary));
}

TEST_F(SheetTest, ConfigurationNameIsCutAndPanelSwitchesStored) {
  Open();
  General().SetDlgItemText(G::kConfigName, std::string(60, 'n'));
  auto* panel = General().findChild<CUsbGeneralOptionsPanel*>();
  ASSERT_NE(panel, nullptr);
  panel->ClickButton(CUsbGeneralOptionsPanel::kTwoStageSof);
  sheet->ClickButton(platform::IDOK);
  EXPECT_EQ(target.GetConfigName(), std::string(50, 'n'));
  EXPECT_EQ(target.TwoStageSofHiding, 1);
}

TEST_F(SheetTest, TheDataFontListsFixedPitchFacesOnly) {
  Open();
  auto* data = dynamic_cast<CFontChooserCtrl*>(General().GetDlgItem(G::kDataFont));
  auto* fields = dynamic_cast<CFontChooserCtrl*>(General().GetDlgItem(G::kFieldsFont));
  ASSERT_TRUE(data != nullptr && fields != nullptr);
  for (const std::string& face : data->Faces()) EXPECT_TRUE(QFontDatabase::isFixedPitch(QString::fromStdString(face))) << face;
  std::size_t fixed = 0;
  for (const std::string& face : fields->Faces()) fixed += QFontDatabase::isFixedPitch(QString::fromStdString(face)) ? 1 : 0;
  EXPECT_EQ(data->Faces().size(), fixed);
}

TEST_F(SheetTest, AFontPickedAloneIsAppliedByOk) {
  Open();
  auto* fields = dynamic_cast<CFontChooserCtrl*>(General().GetDlgItem(G::kFieldsFont));
  auto* data = dynamic_cast<CFontChooserCtrl*>(General().GetDlgItem(G::kDataFont));
  ASSERT_TRUE(fields != nullptr && data != nullptr);
  ASSERT_FALSE(sheet->IsApplyEnabled());
  fields->ClickButton(CFontChooserCtrl::kBold);
  EXPECT_TRUE(sheet->IsApplyEnabled());
  data->ClickButton(CFontChooserCtrl::kItalic);
  sheet->ClickButton(platform::IDOK);
  ASSERT_TRUE(target.FieldsFont != nullptr && target.DataFont != nullptr);
  EXPECT_EQ(target.FieldsFont->Bold, 1);
  EXPECT_EQ(target.DataFont->Italic, 1);
}

TEST_F(SheetTest, SaveAsDefaultReloadsTheDefaultsAndLoadRefillsThePages) {
  Open();
  General().ClickButton(G::kTimeStampFirst);
  sheet->ClickButton(CDispOptionsPSheetEx::kSaveAsDefault);
  const std::string path = CDispOptionsPSheetEx::DefaultOptionsPath();
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(main.defaults.TimeStampFirst, 1);  // reloaded, though nothing was applied
  EXPECT_EQ(target.TimeStampFirst, 0);

  target.TimeStampFirst = 0;
  Open();
  EXPECT_FALSE(Checked(G::kTimeStampFirst));
  auto previous = platform::SetFileDialogHandler([&](platform::FileDialogRequest& r) {
    EXPECT_TRUE(r.open);
    EXPECT_EQ(r.filter, "Varnel USB Analyzer Display Options (*.opt)|*.opt|");
    return std::vector<std::string>{path};
  });
  sheet->ClickButton(CDispOptionsPSheetEx::kLoad);
  platform::SetFileDialogHandler(previous);
  EXPECT_TRUE(Checked(G::kTimeStampFirst));
  EXPECT_TRUE(sheet->IsApplyEnabled());
}

TEST_F(SheetTest, UnwritableAndForeignFilesAreReportedAndChangeNothing) {
  platform::RecordingMessageBoxes boxes;
  Open();
  const std::filesystem::path folder = std::filesystem::path(platform::UserDataPath("")) / "not-a-folder";
  { std::ofstream(folder) << "x"; }
  const std::string bad = (folder / "mine.opt").string();
  EXPECT_EQ(sheet->SaveToFile(bad), 0);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_NE(boxes.Texts()[0].find(bad), std::string::npos) << boxes.Texts()[0];

  boxes.Clear();
  const std::string junk = platform::UserDataPath("junk.opt");
  { std::ofstream(junk) << "not display options"; }
  General().ClickButton(G::kWrap);
  const bool wrap = Checked(G::kWrap);
  EXPECT_EQ(sheet->LoadFromFile(junk), 0);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_NE(boxes.Texts()[0].find(junk), std::string::npos) << boxes.Texts()[0];
  EXPECT_EQ(Checked(G::kWrap), wrap);
}

TEST_F(SheetTest, ReopenedSheetShowsTheLastActivePage) {
  Open();
  sheet->SetActivePage(2);
  sheet.reset();
  Open();
  EXPECT_EQ(sheet->GetActiveIndex(), 2);
  EXPECT_EQ(sheet->GetPage(1)->windowTitle().toStdString(), "Color / Format / Hiding");
}

}  // namespace
