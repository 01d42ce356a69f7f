// The Events page: controls into event blocks and back, the group checks,
// and the pattern texts.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>

#include "legacy/RecOptionsEdit.h"
#include "legacy/recopts/CGroupCheckListBox.h"
#include "legacy/recopts/ROptUSBTriggerPage.h"
#include "legacy/recopts/RequestPatternSheet.h"
#include "controls/CHexEdit.h"
#include "legacy/recopts/tests/RecOptsTestSupport.h"

using namespace legacy;
using recopts_test::Click;

namespace {

// Widens the bytes to int, so they compare with plain number lists and a failure prints numbers,
// not characters.
std::vector<int> Bytes(const std::uint8_t* b, int n) { return std::vector<int>(b, b + n); }

class RecEventsPage : public ::testing::Test {
 protected:
  // Builds a new sheet on current_ with page index 1 first, dropping any earlier sheet. Options a
  // test needs in current_ must be set before this call. page_ comes from the sheet, so it is
  // fetched anew each time.
  void Open() {
    sheet_ = std::make_unique<ROptsPSheet>("Recording Options", current_, nullptr, 1);
    sheet_->OnInitDialog();
    page_ = sheet_->Events();
  }
  // Leaving the page is what stores its controls in the working copy, so tests call this before
  // they read Work() for typed values.
  void Leave() { page_->OnKillActive(); }
  void Combo(std::uint32_t id, int index) {
    page_->Item<QComboBox>(id)->setCurrentIndex(index);
    page_->ControlChanged(id);
  }
  RecordingOptions current_;
  std::unique_ptr<ROptsPSheet> sheet_;
  ROptUSBTriggerPage* page_ = nullptr;
  RecordingOptions& Work() { return sheet_->WorkingCopy(); }
};

TEST_F(RecEventsPage, TokenRowsStoreAddressAndEndpointInWireOrder) {
  Open();
  page_->SelectGroup(1);
  Combo(3006, 1);  // IN
  page_->SetDlgItemText(3009, "5");
  page_->SetDlgItemText(3013, "3");  // row #2: endpoint only
  EXPECT_TRUE(page_->Groups()->GetCheck(1));
  Leave();
  const RecEventBlock& t1 = Work().tokenEvents[0];
  EXPECT_EQ(Bytes(t1.mask, 3), (std::vector<int>{0xFF, 0xFE, 0x00}));
  EXPECT_EQ(Bytes(t1.value, 3), (std::vector<int>{0x96, 0xA0, 0x00}));
  EXPECT_EQ(t1.enabled, 1u);
  EXPECT_EQ(t1.action, 2u);
  EXPECT_EQ(t1.groupNameId, 981u);
  const RecEventBlock& t2 = Work().tokenEvents[1];
  // Endpoint 3 is 1100 lowest bit first. Its first bit ends byte 1 (0x01) and the other three open
  // byte 2 (100, so 0x80), under masks 0x01 and 0xE0. The PID and address bits stay masked out.
  EXPECT_EQ(Bytes(t2.mask, 3), (std::vector<int>{0x00, 0x01, 0xE0}));
  EXPECT_EQ(Bytes(t2.value, 3), (std::vector<int>{0x00, 0x01, 0x80}));
  EXPECT_EQ(Work().tokenEvents[2].enabled, 0u);
  // Back on the page the rows read the same.
  page_->OnSetActive();
  EXPECT_EQ(page_->Item<QComboBox>(3006)->currentIndex(), 1);
  EXPECT_EQ(page_->GetDlgItemText(3009), "5");
  EXPECT_EQ(page_->GetDlgItemText(3012), "");
  EXPECT_EQ(page_->GetDlgItemText(3013), "3");
  // No PID was chosen for row #2, and index 3 is how the combo shows that.
  EXPECT_EQ(page_->Item<QComboBox>(3007)->currentIndex(), 3);
}

TEST_F(RecEventsPage, FrameNumberAndAllFrames) {
  Open();
  page_->SelectGroup(2);
  page_->SetDlgItemText(3028, "7FF");
  Leave();
  const RecEventBlock& f = Work().frameEvent;
  EXPECT_EQ(Bytes(f.mask, 3), (std::vector<int>{0xFF, 0xFF, 0xE0}));
  // 0xA5 reads the same in either bit order. The 11 ones of 7FF fill byte 1 and the top three bits
  // of byte 2, hence 0xE0.
  EXPECT_EQ(Bytes(f.value, 3), (std::vector<int>{0xA5, 0xFF, 0xE0}));
  EXPECT_EQ(f.enabled, 1u);
  page_->OnSetActive();
  EXPECT_EQ(page_->GetDlgItemText(3028), "7FF");
  Click(*page_, 3026);  // all SOFs: the number goes and greys
  EXPECT_EQ(page_->GetDlgItemText(3028), "");
  EXPECT_FALSE(page_->GetDlgItem(3028)->isEnabled());
  Leave();
  // Only the PID byte is still compared, so a frame of any number matches.
  EXPECT_EQ(Bytes(Work().frameEvent.mask, 3), (std::vector<int>{0xFF, 0x00, 0x00}));
}

TEST_F(RecEventsPage, AThirdPidDropsAnEarlierOne) {
  Open();
  page_->SelectGroup(0);
  page_->ClickPid(4);  // IN
  page_->ClickPid(5);  // OUT
  page_->ClickPid(2);  // SETUP: the first selected (SETUP itself, with the caret) stays
  EXPECT_EQ(page_->GetDlgItemText(3019), "(2 selected)");
  Leave();
  // SETUP is PID 0x2D, reversed 0xB4. It takes the first block although it was clicked last: the
  // blocks follow the list order, and 2 comes before 4.
  EXPECT_EQ(Work().pidEvents[0].value[0], 0xB4);  // SETUP
  EXPECT_EQ(Work().pidEvents[1].value[0], 0x96);  // IN; OUT was dropped
  EXPECT_EQ(Work().pidEvents[0].enabled + Work().pidEvents[1].enabled, 2u);
}

TEST_F(RecEventsPage, DataPatternTextTakesTheLastBytes) {
  Open();
  page_->SelectGroup(4);
  // Digits fill from the right: 23 goes to byte 7 and 1 to the low half of byte 6. Reversed, 0x23
  // is 0xC4 and 0x01 is 0x80, and the low-half mask 0x0F becomes 0xF0.
  page_->SetDlgItemText(3020, "123");
  EXPECT_TRUE(page_->Groups()->GetCheck(4));
  Leave();
  const RecEventBlock& d = Work().dataPatternEvents[0];
  EXPECT_EQ(Bytes(d.mask, 8), (std::vector<int>{0, 0, 0, 0, 0, 0, 0xF0, 0xFF}));
  EXPECT_EQ(Bytes(d.value, 8), (std::vector<int>{0, 0, 0, 0, 0, 0, 0x80, 0xC4}));
  EXPECT_EQ(d.groupNameId, 984u);
}

// "Edit" opens the pattern editor on the typed pattern in normal bit order;
// OK writes the edited bytes back and the text follows, Cancel disables the
// event.
TEST_F(RecEventsPage, EditButtonsOpenThePatternEditor) {
  Open();
  page_->SelectGroup(4);
  page_->SetDlgItemText(3020, "123");
  std::vector<std::string> seen;
  bool accept = true;
  // Stands in for the user in the editor: notes the title, the first label and bytes 6 and 7, then
  // fills byte 5. It captures seen and accept by reference, so the flag set later decides the
  // second answer.
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto* sheet = dynamic_cast<CSetRequestSheet*>(&d);
    if (!sheet) return platform::IDCANCEL;
    CRequestSetPage& p = sheet->page;
    seen.push_back(sheet->windowTitle().toStdString() + "|" + p.GetDlgItemText(CRequestSetPage::kFirstRowLabel) +
                   "|" + p.MaskField(6)->text().toStdString() + p.MatchField(6)->text().toStdString() + "|" +
                   p.MaskField(7)->text().toStdString() + p.MatchField(7)->text().toStdString());
    p.MaskField(5)->setText("FF");
    p.MatchField(5)->setText("12");
    return accept ? platform::IDOK : platform::IDCANCEL;
  });
  EXPECT_TRUE(page_->GetDlgItem(3021)->isEnabled());
  page_->ClickButton(3021);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "Specify Data pattern|Byte0|0F01|FF23");
  // Byte 5 gives 12, byte 6 has no mask on its high half and gives X1, and byte 7 gives 23. The
  // unmasked bytes before byte 5 leave no text.
  EXPECT_EQ(page_->GetDlgItemText(3020), "12X123");
  const RecEventBlock& d = Work().dataPatternEvents[0];
  EXPECT_EQ(d.enabled, 1u);
  EXPECT_EQ(Bytes(d.mask, 8), (std::vector<int>{0, 0, 0, 0, 0, 0xFF, 0xF0, 0xFF}));
  EXPECT_EQ(Bytes(d.value, 8), (std::vector<int>{0, 0, 0, 0, 0, 0x48, 0x80, 0xC4}));

  page_->SelectGroup(3);
  page_->SetDlgItemText(3017, "80");
  accept = false;
  page_->ClickButton(3016);
  platform::Dialog::SetModalHandler(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], "Specify pattern for USB device request|bmRequestType:|0000|FF80");
  EXPECT_EQ(Work().deviceRequestEvents[0].enabled, 0u);
  // The byte 5 edit made in the editor is dropped, and the text stays although the event is now
  // off.
  EXPECT_EQ(page_->GetDlgItemText(3017), "80");
}

TEST(RecPatternText, ReadsBackWithSkippedAndPartialNibbles) {
  std::uint8_t mask[8] = {}, value[8] = {};
  mask[5] = mask[7] = 0xFF;
  value[5] = Rev8(0x12);
  value[7] = Rev8(0x34);
  EXPECT_EQ(BytesToPatternText(mask, value), "12XX34");
  // 0x3F masks two of the high nibble's four bits, which gives ?, and the whole low nibble, which
  // gives 4.
  mask[7] = Rev8(0x3F);  // high nibble only partly
  EXPECT_EQ(BytesToPatternText(mask, value), "12XX?4");
  std::memset(mask, 0, 8);
  EXPECT_EQ(BytesToPatternText(mask, value), "");
}

TEST_F(RecEventsPage, ChecksFollowTheControls) {
  Open();
  // Checking an empty group unchecks it at once.
  page_->Groups()->item(5)->setCheckState(Qt::Checked);
  EXPECT_FALSE(page_->Groups()->GetCheck(5));
  page_->SelectGroup(6);
  Click(*page_, 3037);  // Bad Data Toggle shows its address controls
  EXPECT_TRUE(page_->Groups()->GetCheck(6));
  // Asks isHidden and not isVisible: the sheet is not shown in this test, so isVisible would be
  // false for every control.
  EXPECT_FALSE(page_->GetDlgItem(3045)->isHidden());
  EXPECT_TRUE(page_->GetDlgItem(3049)->isHidden());
  Click(*page_, 3033);  // a babble box shows "EOF offset:"
  EXPECT_FALSE(page_->GetDlgItem(3049)->isHidden());
  // Unchecking a group clears its controls, and the ones they showed go.
  page_->Groups()->item(6)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(page_->IsDlgButtonChecked(3037));
  for (std::uint32_t id : {3043u, 3045u, 3047u, 3049u, 3050u}) EXPECT_TRUE(page_->GetDlgItem(id)->isHidden()) << id;
  page_->SelectGroup(7);
  Click(*page_, 3040);
  page_->ClickButton(kIdcUncheckAll);
  EXPECT_FALSE(page_->IsDlgButtonChecked(3040));
  // Group 7 stays selected, so its hint text remains after everything is unchecked.
  EXPECT_EQ(page_->GetDlgItemText(1091), "Enable one or more external inputs for triggering");
  Leave();
  EXPECT_EQ(Work().externalInputEvent.enabled, 0u);
}

TEST_F(RecEventsPage, EofOffsetReadsLikeScanfI) {
  struct Case {
    const char* typed;
    unsigned stored;
  };
  // Plain decimal, a leading 0 as octal, empty: the babble start default.
  for (const Case& c : {Case{"12000", 12000}, Case{"0100", 64}, Case{"", 11968}}) {
    // A fresh sheet for each case: the click below toggles, so on the old one it could switch the
    // babble box off again.
    Open();
    page_->SelectGroup(6);
    Click(*page_, 3033);
    page_->SetDlgItemText(3049, c.typed);
    Leave();
    const std::uint8_t* v = Work().errorEvent.value;
    // Bytes 2 and 3 hold the offset, low byte first: 12000 is 0x2EE0, stored as 0xE0, 0x2E.
    EXPECT_EQ(unsigned(v[2] | v[3] << 8), c.stored) << c.typed;
  }
}

TEST_F(RecEventsPage, TwoChannelEngineShowsOneTokenRowAndNoPatterns) {
  current_.twoChannelEngine = 1;
  Open();
  EXPECT_FALSE(page_->Groups()->IsEnabled(3));
  EXPECT_FALSE(page_->Groups()->IsEnabled(4));
  page_->SelectGroup(1);
  EXPECT_FALSE(page_->GetDlgItem(3006)->isHidden());
  EXPECT_TRUE(page_->GetDlgItem(3007)->isHidden());
}

}  // namespace

namespace {

// The sheet fits a 1000-pixel screen: OK and Cancel stay reachable.
TEST(RecOptionsSheet, FitsOnAScreenWithItsButtons) {
  RecordingOptions current;
  for (int first = 0; first < 3; ++first) {
    ROptsPSheet sheet("Recording Options", current, nullptr, first);
    sheet.show();
    // Lets Qt carry out pending layout work before the height is read.
    QCoreApplication::processEvents();
    EXPECT_LE(sheet.height(), 900) << first;
    EXPECT_LE(sheet.sizeHint().height(), 900) << first;
  }
  // Nor does a group with its most controls shown make it grow past that.
  ROptsPSheet sheet("Recording Options", current, nullptr, 1);
  sheet.show();
  sheet.Events()->SelectGroup(6);
  Click(*sheet.Events(), 3037);
  Click(*sheet.Events(), 3033);
  for (int group = 0; group < 8; ++group) {
    if (group != 6) sheet.Events()->SelectGroup(group);
    QCoreApplication::processEvents();
    EXPECT_LE(sheet.sizeHint().height(), 900) << group;
  }
}

}  // namespace
