// The one-page "Find..." of the "&More..." entries: the lists the trace
// holds, and OK replacing the things while direction and origin stay.
#include <gtest/gtest.h>

#include "search/CUsbSearchMethods.h"
#include "search/CUsbSearchOptions.h"
#include "search/CUsbSearchableThings.h"
#include "search/dialogs/CFindEventsDlg.h"
#include "search/dialogs/CUsbSearchPages.h"

namespace {

// The data and transfer lengths have no value in common, so a page that reads the wrong list shows
// up at once.
SearchTraceContents Contents() {
  SearchTraceContents contents;
  contents.dataLengths = {0, 8, 64};
  contents.transferLengths = {18, 1234};
  contents.hubPorts = {3u | 2u << 8};
  return contents;
}

std::vector<std::string> Texts(CSearchEventListDlg& page) {
  std::vector<std::string> texts;
  for (int i = 0; i < page.List().count(); ++i) texts.push_back(page.List().item(i)->text().toStdString());
  return texts;
}

struct MoreFixture {
  MoreFixture(MoreSearchPage kind, int level) {
    // The factory fills name, which the item on the next line copies into the dialog, so the page
    // has to be created first.
    page = CreateMoreSearchPage(kind, level, name);
    dialog = std::make_unique<CFindEventsDlg>(nullptr, SearchEventItem{name, static_cast<std::uint32_t>(level), page.get()},
                                              nullptr, options);
    // The contents must be set before OnInitDialog, because the page fills its list from them
    // while it opens.
    dialog->SetTraceContents(&contents);
    dialog->OnInitDialog();
  }
  // Casting to a reference throws for a page that is not a list, so a wrong kind fails here
  // instead of giving a null pointer.
  CSearchEventListDlg& List() { return dynamic_cast<CSearchEventListDlg&>(*page); }
  SearchTraceContents contents = Contents();
  CUsbSearchOptions options;
  std::string name;
  std::unique_ptr<CSearchCriteriaDlg> page;
  std::unique_ptr<CFindEventsDlg> dialog;
};

TEST(FindEventsDlgTest, ListsShowWhatTheTraceHolds) {
  MoreFixture packets(MoreSearchPage::kDataLength, 0);
  EXPECT_EQ(Texts(packets.List()), (std::vector<std::string>{"0 bytes", "8 bytes", "64 bytes"}));
  // At level 3 the same page kind reads transferLengths instead of dataLengths and changes its
  // heading and name to match.
  MoreFixture transfers(MoreSearchPage::kDataLength, 3);
  EXPECT_EQ(Texts(transfers.List()), (std::vector<std::string>{"18 bytes", "1234 bytes"}));
  EXPECT_EQ(transfers.List().GetDlgItemText(15376), "Transfer Data Lengths:");
  EXPECT_EQ(transfers.name, "Transfer Lengths");
}

TEST(FindEventsDlgTest, SplitsAtTransactionLevelsCarryTheLevelBit) {
  MoreFixture f(MoreSearchPage::kSplit, 2);
  f.List().ApplyToOptions();  // nothing selected: nothing added
  EXPECT_TRUE(f.options.TraThings().empty());
  f.List().List().item(0)->setSelected(true);
  f.List().ApplyToOptions();
  ASSERT_EQ(f.options.TraThings().size(), 1u);
  auto* splits = dynamic_cast<CUsbTraSplitSearchableThing*>(f.options.TraThings().front().get());
  ASSERT_NE(splits, nullptr);
  EXPECT_EQ(splits->Methods()->Items[0]->HubAddress, 0x60);  // 3 reversed, shifted right by one
  // Port 2 is treated in the same way: 00000010 reversed is 0x40, and shifted right by one it is
  // 0x20.
  EXPECT_EQ(splits->Methods()->Items[0]->Port, 0x20);
  // Level 2 gives the bit 1 << 2 = 4.
  EXPECT_EQ(splits->Methods()->Items[0]->MethodLevelMask, 4);
}

TEST(FindEventsDlgTest, OkReplacesTheThingsAndKeepsDirectionAndOrigin) {
  MoreFixture f(MoreSearchPage::kDataLength, 0);
  f.options.Direction = 0;
  f.options.Origin = 3;
  // A thing left from an earlier search. The count of one after OK proves that it was replaced,
  // not added to.
  f.options.AddSearchableThing(new CErrorSearchableThing);
  EXPECT_EQ(f.dialog->windowTitle().toStdString(), "Find...");
  // Entry 2 is the third length, 64 bytes, which the method must hold below.
  f.List().List().item(2)->setSelected(true);
  f.dialog->ClickButton(platform::IDOK);
  ASSERT_EQ(f.options.PacketThings().size(), 1u);
  CSearchableThing* thing = f.options.PacketThings().front().get();
  EXPECT_EQ(thing->Id, UsbCriterion::kDataLength);
  auto* list = dynamic_cast<CMethodListCUsbDatalenSearchMethod*>(thing->Method);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Items[0]->DataLength, 64);
  EXPECT_EQ(f.options.Direction, 0);
  EXPECT_EQ(f.options.Origin, 3);
  EXPECT_EQ(f.options.Text2, "Data Lengths");
  // The dialog was opened for level 0, so the mask is 1 << 0 = 1, and the thing is found among the
  // packet things.
  EXPECT_EQ(f.options.LevelMask, 1u);
}

}  // namespace
