// The USB hiding panel: option words and criteria it writes, the speed
// and NAK rules, the device list without a trace, and the change notice
// that marks the Level Hiding page modified.
#include <gtest/gtest.h>

#include "displayoptions/CUsbDisplayOptions.h"
#include "search/CMethodList.h"
#include "search/CSearchOptions.h"
#include "search/CUsbSearchMethods.h"
#include "search/CUsbSearchableThings.h"
#include "search/dialogs/CUsbHidingCriteriaPage.h"

namespace {

struct PanelFixture {
  // The notice hook is in place before the options are loaded. A test that counts notices
  // therefore also shows that filling the panel reports no change.
  PanelFixture() : panel(nullptr) {
    panel.OnInitDialog();
    panel.onChanged = [this](int changed) { notices.push_back(changed); };
    panel.FillFromOptions(options);
  }
  // The criteria live inside options, so things added here are what the panel reads and rewrites.
  CSearchOptions& Criteria() { return *options.GetHidingCriteria(); }
  CUsbDisplayOptions options;
  CUsbHidingCriteriaPage panel;
  std::vector<int> notices;
};

TEST(HidingCriteriaPageTest, ChecksBecomeOptionWordsAndCriteria) {
  PanelFixture f;
  using P = CUsbHidingCriteriaPage;
  // Set so that applying is seen to reset it to 0: the hiding criteria combine as a union.
  f.Criteria().Intersection = 1;
  for (std::uint32_t id : {P::kHideSof, P::kHideNak, P::kFullSpeed, P::kChannel1}) f.panel.ClickButton(id);
  // One notice for each click and none from the fixture's FillFromOptions, which would have made
  // the list longer.
  EXPECT_EQ(f.notices, (std::vector<int>{1, 1, 1, 1}));
  f.panel.ApplyToOptions(f.options);
  f.panel.ApplyToOptions(f.options);  // twice: the NAK thing stays single
  EXPECT_EQ(f.options.HideSofPackets, 1);
  EXPECT_EQ(f.options.HideNakTransactions, 1);
  EXPECT_EQ(f.options.SpeedHiding[1], 1);
  EXPECT_EQ(f.options.ChannelHiding[1], 1);
  EXPECT_EQ(f.Criteria().Intersection, 0);
  // Counts through the whole list, because FindTraThing returns one thing and could not reveal a
  // duplicate.
  int naks = 0;
  for (const auto& thing : f.Criteria().TraThings()) naks += thing->Id == UsbCriterion::kTokenHandshake ? 1 : 0;
  EXPECT_EQ(naks, 1);
  auto* bus = f.Criteria().FindPacketThing(UsbCriterion::kBusConditions);
  ASSERT_NE(bus, nullptr);
  // Full speed is index 1 of SpeedHiding and bit 1 of the condition mask, so the mask is 1 << 1 =
  // 0x2. Channel 1 gives 0x2 in its own mask in the same way.
  EXPECT_EQ(dynamic_cast<CUsbBusCondSearchMethod*>(bus->Method)->ConditionMask, 0x2u);
  auto* channel = f.Criteria().FindPacketThing(UsbCriterion::kChannel);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(dynamic_cast<CUsbChannelSearchMethod*>(channel->Method)->ChannelMask, 0x2u);

  // Clearing the boxes removes the things again.
  for (std::uint32_t id : {P::kHideNak, P::kFullSpeed, P::kChannel1}) f.panel.ClickButton(id);
  f.panel.ApplyToOptions(f.options);
  EXPECT_EQ(f.Criteria().FindTraThing(UsbCriterion::kTokenHandshake), nullptr);
  EXPECT_EQ(f.Criteria().FindPacketThing(UsbCriterion::kBusConditions), nullptr);
  EXPECT_EQ(f.Criteria().FindPacketThing(UsbCriterion::kChannel), nullptr);
}

TEST(HidingCriteriaPageTest, UncheckingSpeedsKeepsOtherBusConditions) {
  PanelFixture f;
  auto* thing = new CBusCondSearchableThing;
  // The mask is 0x101. No speed box is checked, so applying takes out 0x1 and leaves 0x100. The
  // thing has to survive, because that remaining bit belongs to no speed box.
  static_cast<CUsbBusCondSearchMethod*>(thing->Method)->ConditionMask = 0x100 | 0x1;  // chirps and high speed
  f.Criteria().AddSearchableThing(thing);
  // Loaded again because the fixture filled the panel before this thing was added.
  f.panel.FillFromOptions(f.options);
  f.panel.ApplyToOptions(f.options);
  auto* bus = f.Criteria().FindPacketThing(UsbCriterion::kBusConditions);
  ASSERT_NE(bus, nullptr);
  EXPECT_EQ(dynamic_cast<CUsbBusCondSearchMethod*>(bus->Method)->ConditionMask, 0x100u);
}

TEST(HidingCriteriaPageTest, WithoutATraceTheDeviceListIsDisabledAndAddsNothing) {
  PanelFixture f;
  auto* old = new CUsbTraAddrEndpSearchableThing;
  // An old device criterion, planted so that applying has something to remove. An empty device
  // list means no device criterion, not that the previous one is kept.
  old->Methods()->Add(new CTraAddrEndpSearchMethod(0, 1, 1, 3, 2));
  f.Criteria().AddSearchableThing(old);
  // A packet address/endpoint thing (a loaded file may hold one) goes too.
  f.Criteria().AddSearchableThing(new CPacketSearchableThing(
      UsbCriterion::kAddrEndp, new CMethodListCTraDataPatternSearchMethod(SearchFlags::kMethodList |
                                                                          CTraDataPatternSearchMethod::kFlags)));
  // With no document there are no devices to list, and the selector is disabled instead of
  // offering an empty choice.
  EXPECT_FALSE(f.panel.Devices().isEnabled());
  EXPECT_EQ(f.panel.Devices().GetDocument(), nullptr);
  EXPECT_EQ(f.panel.Devices().List().count(), 0);
  f.panel.ApplyToOptions(f.options);
  EXPECT_EQ(f.Criteria().FindTraThing(UsbCriterion::kAddrEndp), nullptr);
  EXPECT_EQ(f.Criteria().FindPacketThing(UsbCriterion::kAddrEndp), nullptr);
  // The selector edits the hiding criteria, not a search's options.
  EXPECT_EQ(f.panel.Devices().GetSearchOptions(), &f.Criteria());
}

TEST(HidingCriteriaPageTest, TheLevelHidingPageHostsThePanelAndHearsItsChanges) {
  // The factory is a global setting that the page uses while it is constructed. It is put back
  // right after that, so other tests do not get this panel.
  auto previous = SetHidingPanelFactory([] { return std::make_unique<CUsbHidingCriteriaPage>(nullptr); });
  CUsbDisplayOptions working;
  // Set before the page is built, so the check mark found below shows that the panel loaded these
  // options.
  working.HideChirp = 1;
  CDispOptionsHidingDlgEx page(&working);
  SetHidingPanelFactory(previous);
  page.OnInitDialog();
  auto* panel = dynamic_cast<CUsbHidingCriteriaPage*>(page.Panel());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->IsDlgButtonChecked(CUsbHidingCriteriaPage::kHideChirp), 1);
  // Loading the options into the panel must not count as an edit; only the click that follows
  // marks the page modified.
  EXPECT_FALSE(page.IsModified());
  panel->ClickButton(CUsbHidingCriteriaPage::kHideSe0);
  EXPECT_TRUE(page.IsModified());
  EXPECT_EQ(page.hidingChanged, 1);
  // The click has changed just the panel so far; storing is what carries the new check mark into
  // the options.
  page.StoreIntoOptions(working);
  EXPECT_EQ(working.HideSe0, 1);
}

}  // namespace
