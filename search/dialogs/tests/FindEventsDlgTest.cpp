// The one-page "Find..." of the "&More..." entries: the lists the trace
// holds, the byte patterns and transaction methods built from a selection,
// and OK replacing the things while direction and origin stay.
#include <gtest/gtest.h>

#include "search/CUsbSearchMethods.h"
#include "search/CUsbSearchOptions.h"
#include "search/CUsbSearchableThings.h"
#include "search/dialogs/CFindEventsDlg.h"

namespace {

using Kind = CUsbCriteriaListPage::Kind;

// Address 5: endpoint 1 IN, endpoint 2 OUT, endpoint 0 either; hub 3 port 2.
TraceCriteriaLists Lists() {
  TraceCriteriaLists lists;
  lists.dataLengths = {0, 8, 64};
  lists.transferLengths = {18, 1234};
  lists.devices = {5u | 1u << 8 | 3u << 13, 5u | 2u << 8 | 2u << 13, 5u | 0u << 8 | 4u << 13};
  lists.hubPorts = {3u | 2u << 8};
  return lists;
}

template <class T>
T* Only(const CSearchOptions::ThingList& things) {
  EXPECT_EQ(things.size(), 1u);
  return things.empty() ? nullptr : dynamic_cast<T*>(things.front().get());
}

TEST(FindEventsDlgTest, ListsShowWhatTheTraceHolds) {
  const TraceCriteriaLists lists = Lists();
  EXPECT_EQ(CUsbCriteriaListPage(Kind::kDataLength, 0, lists).Texts(),
            (std::vector<std::string>{"0 bytes", "8 bytes", "64 bytes"}));
  EXPECT_EQ(CUsbCriteriaListPage(Kind::kDataLength, 3, lists).Texts(),
            (std::vector<std::string>{"18 bytes", "1234 bytes"}));
  EXPECT_EQ(CUsbCriteriaListPage(Kind::kDataLength, 3, lists).GetDlgItemText(15376), "Transfer Data Lengths:");
  EXPECT_EQ(CUsbCriteriaListPage(Kind::kAddrEndp, 0, lists).Texts().size(), 3u);
  EXPECT_TRUE(CUsbCriteriaListPage(Kind::kSplit, 1, TraceCriteriaLists{}).Texts().empty());
}

TEST(FindEventsDlgTest, AddressPatternsAtPacketLevelFollowTheDirection) {
  // IN: one token pattern; OUT: OUT and PING; either: SETUP, IN, OUT, PING.
  const struct {
    int entry;
    std::vector<std::uint8_t> tokens;
  } cases[] = {{0, {0x96}}, {1, {0x87, 0x2D}}, {2, {0xB4, 0x96, 0x87, 0x2D}}};
  for (const auto& c : cases) {
    CUsbSearchOptions options;
    CUsbCriteriaListPage page(Kind::kAddrEndp, 0, Lists());
    page.Select(c.entry);
    page.ApplyToOptions(options);
    auto* thing = Only<CPacketSearchableThing>(options.PacketThings());
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(thing->Id, UsbCriterion::kAddrEndp);
    auto* list = dynamic_cast<CMethodListCTraDataPatternSearchMethod*>(thing->Method);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Items.size(), c.tokens.size()) << c.entry;
    for (std::size_t i = 0; i < c.tokens.size(); ++i) {
      EXPECT_EQ(list->Items[i]->Values[0], c.tokens[i]) << c.entry;
      // Address 5 reversed into bits 7..1: 0xA0; the endpoint's top bit in bit 0.
      EXPECT_EQ(list->Items[i]->Values[1] & 0xFE, 0xA0);
    }
  }
}

TEST(FindEventsDlgTest, TransactionLevelsBuildMethodsWithTheLevelBit) {
  CUsbSearchOptions options;
  CUsbCriteriaListPage lengths(Kind::kDataLength, 3, Lists());
  lengths.Select(1);
  lengths.ApplyToOptions(options);
  auto* thing = Only<CUsbTraDatalenSearchableThing>(options.TraThings());
  ASSERT_NE(thing, nullptr);
  ASSERT_EQ(thing->Methods()->Items.size(), 1u);
  EXPECT_EQ(thing->Methods()->Items[0]->DataLength, 1234);
  EXPECT_EQ(thing->Methods()->Items[0]->MethodLevelMask, 8);

  CUsbSearchOptions none;
  CUsbCriteriaListPage split(Kind::kSplit, 2, Lists());
  split.ApplyToOptions(none);  // nothing selected: nothing added
  EXPECT_TRUE(none.TraThings().empty());
  split.Select(0);
  split.ApplyToOptions(none);
  auto* splits = Only<CUsbTraSplitSearchableThing>(none.TraThings());
  ASSERT_NE(splits, nullptr);
  EXPECT_EQ(splits->Methods()->Items[0]->HubAddress, 0x60);  // 3 reversed, shifted right by one
  EXPECT_EQ(splits->Methods()->Items[0]->Port, 0x20);
}

TEST(FindEventsDlgTest, OkReplacesTheThingsAndKeepsDirectionAndOrigin) {
  CUsbSearchOptions options;
  options.Direction = 0;
  options.Origin = 3;
  options.AddSearchableThing(new CErrorSearchableThing);
  CFindEventsDlg dialog(Kind::kDataLength, 0, Lists(), options);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Find...");
  dialog.Page().Select(2);
  dialog.ClickButton(platform::IDOK);
  auto* thing = Only<CPacketSearchableThing>(options.PacketThings());
  ASSERT_NE(thing, nullptr);
  EXPECT_EQ(thing->Id, UsbCriterion::kDataLength);
  EXPECT_EQ(options.Direction, 0);
  EXPECT_EQ(options.Origin, 3);
  EXPECT_EQ(options.Text2, "Data Lengths");
  EXPECT_EQ(options.LevelMask, 1u);
}

}  // namespace
