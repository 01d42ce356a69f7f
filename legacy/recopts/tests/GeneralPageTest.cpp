// The sheet's General page, OK into the current options, and Save/Load.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include <QSlider>

#include "legacy/recopts/CEventDiagram.h"
#include "legacy/recopts/ROptSequencingPage.h"
#include "legacy/recopts/ROptUSBTriggerPage.h"
#include "legacy/recopts/ROptsPSheet.h"
#include "legacy/recopts/tests/RecOptsTestSupport.h"
#include "platform/core/Folders.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;
using recopts_test::Click;

namespace {

QSlider* Slider(platform::Dialog& d, std::uint32_t id) { return d.Item<QSlider>(id); }

TEST(RecGeneralPage, OkStoresThePostTriggerWordsOfTheBufferSetting) {
  struct Case {
    int setting, percent;
    std::uint32_t words;
  };
  // Setting 80 is the full 128 MB, 33554432 words of four bytes, and half of that less one is
  // 16777215. Setting 10 is 1.000 MB, 262144 words, and half less one is 131071. At setting 1 the
  // result is 1 percent of about 26214 words, 262.
  for (const Case& c : {Case{80, 50, 16777215}, Case{10, 50, 131071}, Case{1, 1, 262}}) {
    RecordingOptions current;
    ROptsPSheet sheet("Recording Options", current);
    sheet.OnInitDialog();
    // The slider counts from 0 and the setting from 1.
    Slider(*sheet.General(), 1043)->setValue(c.setting - 1);
    // This slider runs backwards: 50 percent is position 49 and 1 percent is 98.
    Slider(*sheet.General(), 1044)->setValue(99 - c.percent);
    sheet.OnOK();
    EXPECT_EQ(current.postTriggerWords, c.words) << c.setting << " " << c.percent;
    EXPECT_EQ(current.bufferSetting, static_cast<std::uint32_t>(c.setting));
    EXPECT_EQ(current.memoryWords, 0x1FFFFFFu);  // never copied
  }
}

TEST(RecGeneralPage, ReserveToggleHalvesAndRestoresTheMemory) {
  RecordingOptions current;
  ROptsPSheet sheet("Recording Options", current);
  sheet.OnInitDialog();
  ROptGeneralPage& page = *sheet.General();
  EXPECT_EQ(page.GetDlgItemText(1262), "Buffer Size (128 MB Max)");
  Click(page, 1372);
  // One less than the word count is kept: 0x2000000 words halved are 0x1000000, stored as
  // 0xFFFFFF.
  EXPECT_EQ(sheet.WorkingCopy().memoryWords, 0xFFFFFFu);
  EXPECT_EQ(page.GetDlgItemText(1262), "Buffer Size (64 MB Max)");
  EXPECT_EQ(page.GetDlgItemText(1046), "0.500 MB");  // setting 10 of 64 MB
  Click(page, 1372);
  EXPECT_EQ(sheet.WorkingCopy().memoryWords, 0x1FFFFFFu);
  // The slider is not moved in this test; its text changes because setting 10 is rescaled to the
  // memory in force.
  EXPECT_EQ(page.GetDlgItemText(1046), "1.000 MB");
}

TEST(RecGeneralPage, SnapshotGreysTheTriggerButKeepsItsPosition) {
  RecordingOptions current;
  current.recordingType = 2;
  current.postTriggerPercent = 30;
  ROptsPSheet sheet("Recording Options", current);
  sheet.OnInitDialog();
  ROptGeneralPage& page = *sheet.General();
  EXPECT_EQ(page.GetDlgItemText(1047), "30 % post-triggering");
  Click(page, 1048);
  EXPECT_EQ(page.GetDlgItemText(1047), "Not used with snapshot");
  EXPECT_FALSE(Slider(page, 1044)->isEnabled());
  // setValue also moves a greyed slider, since code and not the user sets it. Position 59 means 99
  // - 59 = 40 percent, which OK stores although snapshot does not use it.
  Slider(page, 1044)->setValue(59);
  EXPECT_EQ(page.GetDlgItemText(1047), "Not used with snapshot");
  sheet.OnOK();
  EXPECT_EQ(current.recordingType, 0u);
  EXPECT_EQ(current.postTriggerPercent, 40u);
}

class RecSheetFiles : public ::testing::Test {
 protected:
  testsupport::TestFolder folder_;
  // Takes the message boxes, so a failed load does not wait for a user and its text can be
  // checked.
  recopts_test::MessageLog log_;
};

TEST_F(RecSheetFiles, LoadShowsLongTimestampsAndTheReservedScale) {
  RecordingOptions stored;
  stored.timestampMode = 1;
  stored.reserveGenerationMemory = 1;
  stored.optionsName = "Stored";
  recopts_test::WriteRecFile(stored, folder_ / "s.rec");
  RecordingOptions current;
  ROptsPSheet sheet("Recording Options", current);
  sheet.OnInitDialog();
  {
    // Lives only in this block, so the file dialog is answered just for this click.
    recopts_test::FileAnswer answer(folder_ / "s.rec");
    sheet.ClickButton(kCmdRecSheetLoad);
  }
  ROptGeneralPage& page = *sheet.General();
  EXPECT_TRUE(page.IsDlgButtonChecked(1093));
  // Mode 1 in the file becomes 2 in the working copy, shown by 1093.
  EXPECT_EQ(sheet.WorkingCopy().timestampMode, 2u);
  // The memory is worked out again from the loaded reserve flag, as after a click on 1372.
  EXPECT_EQ(sheet.WorkingCopy().memoryWords, 0xFFFFFFu);
  EXPECT_EQ(page.GetDlgItemText(1262), "Buffer Size (64 MB Max)");
  EXPECT_EQ(page.GetDlgItemText(1021), "Stored");
  EXPECT_TRUE(page.IsDlgButtonChecked(1372));
  EXPECT_TRUE(log_.messages.empty());
}

TEST_F(RecSheetFiles, FailedLoadKeepsTheWorkingCopyAndItsEdits) {
  {
    std::FILE* f = std::fopen((folder_ / "bad.rec").c_str(), "wb");
    std::fputs("not options", f);
    std::fclose(f);
  }
  RecordingOptions current;
  ROptsPSheet sheet("Recording Options", current);
  sheet.OnInitDialog();
  sheet.General()->SetDlgItemText(1021, "Edited");
  {
    recopts_test::FileAnswer answer(folder_ / "bad.rec");
    sheet.ClickButton(kCmdRecSheetLoad);
  }
  ASSERT_EQ(log_.messages.size(), 1u);
  // The name was only typed, not stored by OK, yet it is in the working copy after the failure.
  EXPECT_EQ(sheet.WorkingCopy().optionsName, "Edited");
  EXPECT_EQ(sheet.General()->GetDlgItemText(1021), "Edited");
  // A file cut short is named and said to end too soon.
  RecordingOptions stored;
  recopts_test::WriteRecFile(stored, folder_ / "whole.rec");
  {
    std::ifstream in(folder_ / "whole.rec", std::ios::binary);
    const std::string whole{std::istreambuf_iterator<char>(in), {}};
    // The unnamed stream is closed at the end of this statement, so the half file is on disk
    // before Load opens it.
    std::ofstream(folder_ / "cut.rec", std::ios::binary) << whole.substr(0, whole.size() / 2);
  }
  {
    recopts_test::FileAnswer answer(folder_ / "cut.rec");
    sheet.ClickButton(kCmdRecSheetLoad);
  }
  ASSERT_EQ(log_.messages.size(), 2u);
  EXPECT_NE(log_.messages.back().find("An attempt was made to access " + folder_ / "cut.rec" + " past its end."),
            std::string::npos)
      << log_.messages.back();
  EXPECT_EQ(sheet.WorkingCopy().optionsName, "Edited");
}

TEST_F(RecSheetFiles, FailedLoadOnTheActionsPageShowsTheDiagramAgain) {
  {
    std::FILE* f = std::fopen((folder_ / "bad.rec").c_str(), "wb");
    std::fputs("not options", f);
    std::fclose(f);
  }
  RecordingOptions current;
  current.errorEvent.enabled = 1;
  current.errorEvent.action = 2;
  ROptsPSheet sheet("Recording Options", current, nullptr, 2);
  sheet.OnInitDialog();
  CEventDiagram* diagram = sheet.Actions()->Diagram();
  ASSERT_NE(diagram->FindItem(2), nullptr);
  // Changes the working copy through the diagram, so the failed load has an edit to lose.
  diagram->RunCommand(diagram->FindItem(2), CEventDiagram::kCmdToggleOutput);
  {
    recopts_test::FileAnswer answer(folder_ / "bad.rec");
    sheet.ClickButton(kCmdRecSheetLoad);
  }
  ASSERT_EQ(log_.messages.size(), 1u);
  // The page still shows the kept working copy, the edit included.
  ASSERT_TRUE(diagram->IsBuilt());
  // Looked up again rather than kept from before the load, since the diagram may have built new
  // items.
  ASSERT_NE(diagram->FindItem(2), nullptr);
  EXPECT_TRUE(diagram->FindItem(2)->OutputConnected());
  sheet.OnOK();
  // Bit 0x01 of this value is the Errors output; the breakout board test finds Token1's at 0x04.
  EXPECT_EQ(current.externalInputEvent.value[0], 0x01);
}

TEST_F(RecSheetFiles, SaveAsDefaultWritesTheFileTheProgramReadsAtStart) {
  RecordingOptions current;
  ROptsPSheet sheet("Recording Options", current);
  sheet.OnInitDialog();
  sheet.General()->SetDlgItemText(1021, "Default");
  sheet.ClickButton(kCmdRecSheetSaveAsDefault);
  EXPECT_TRUE(log_.messages.empty());
  const std::string found = platform::FindDataFile(kDefaultRecFile);
  // The search must end at the user's own copy, or the rest would read and delete some other file.
  ASSERT_EQ(found, platform::UserDataPath(kDefaultRecFile));
  RecordingOptions other;
  ROptsPSheet second("Recording Options", other);
  second.OnInitDialog();
  ASSERT_TRUE(second.LoadFrom(found, nullptr));
  EXPECT_EQ(second.WorkingCopy().optionsName, "Default");
  // Removed so that no default file is left behind for later tests.
  std::remove(found.c_str());
}

TEST_F(RecSheetFiles, SaveWritesTheEditsAndOkAfterLoadCopiesOnlyShownPages) {
  RecordingOptions current;
  ROptsPSheet sheet("Recording Options", current);
  sheet.OnInitDialog();
  sheet.General()->SetDlgItemText(1021, "Saved");
  sheet.SetActivePage(1);
  sheet.Events()->SelectGroup(5);
  Click(*sheet.Events(), 3022);  // USB reset
  // Leaving the Events page here stores the reset event before Save is clicked on General.
  sheet.SetActivePage(0);
  {
    recopts_test::FileAnswer answer(folder_ / "saved.rec");
    sheet.ClickButton(kCmdRecSheetSave);
  }
  EXPECT_EQ(sheet.GetActiveIndex(), 0);
  // Loaded into a new sheet, OK on the General page alone: the events stay.
  RecordingOptions other;
  ROptsPSheet second("Recording Options", other);
  second.OnInitDialog();
  {
    recopts_test::FileAnswer answer(folder_ / "saved.rec");
    second.ClickButton(kCmdRecSheetLoad);
  }
  // Load fills the whole working copy, also for pages not yet opened.
  EXPECT_EQ(second.WorkingCopy().busConditionEvent.enabled, 1u);
  second.OnOK();
  EXPECT_EQ(other.optionsName, "Saved");
  // The second sheet never made its Events page active, so OK leaves the events of other as they
  // were.
  EXPECT_EQ(other.busConditionEvent.enabled, 0u);
  EXPECT_TRUE(log_.messages.empty());
}

}  // namespace
