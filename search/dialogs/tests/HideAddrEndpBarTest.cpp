// The "Hide devices" buttons: rows, "All", Ctrl collecting until "Apply",
// clicks that change nothing, and the criterion they build.
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>

#include "search/CUsbSearchMethods.h"
#include "search/CUsbSearchableThings.h"
#include "search/dialogs/CUsbHideAddrEndpBar.h"

namespace {

// Address 5: endpoint 1 IN, endpoint 2 OUT; address 7: endpoint 0 control.
const std::vector<std::uint32_t> kKeys = {5u | 1u << 8 | 3u << 13, 5u | 2u << 8 | 2u << 13, 7u | 0u << 8 | 4u << 13};

struct BarFixture {
  BarFixture() : bar(true) {
    bar.onApply = [this](CSearchableThing* criterion) { applied.emplace_back(criterion); };
    bar.Populate(kKeys, nullptr, false);
  }
  CUsbAddrEndpButton* Row7() { return bar.Row(7).at(0); }
  CUsbAddrEndpButton* Find(std::uint8_t address, const char* text) {
    for (CUsbAddrEndpButton* b : bar.Row(address)) {
      if (b->text().toStdString() == text) return b;
    }
    return nullptr;
  }
  CUsbHideAddrEndpBar bar;
  std::vector<std::unique_ptr<CSearchableThing>> applied;
};

std::size_t Methods(const CSearchableThing& thing) {
  return static_cast<const CUsbTraAddrEndpSearchableThing&>(thing).Methods()->Items.size();
}

TEST(HideAddrEndpBarTest, RowsTextsAndTheAllButton) {
  BarFixture f;
  ASSERT_EQ(f.bar.Row(5).size(), 3u);  // two endpoints and "All"
  ASSERT_EQ(f.bar.Row(7).size(), 1u);  // one endpoint: no "All"
  EXPECT_EQ(f.bar.Row(7)[0]->text().toStdString(), "0");
  EXPECT_EQ(f.bar.Row(7)[0]->toolTip().toStdString(), "Addr:7 Endp:0 ");
  ASSERT_NE(f.Find(5, "1in"), nullptr);
  EXPECT_EQ(f.Find(5, "2out")->toolTip().toStdString(), "Addr:5 Endp:2 OUT");

  // "All" presses the row and applies at once.
  f.bar.OnButtonClick(f.Find(5, "All"), false);
  EXPECT_EQ(f.Find(5, "1in")->pressed, 1);
  EXPECT_EQ(f.Find(5, "2out")->pressed, 1);
  ASSERT_EQ(f.applied.size(), 1u);
  EXPECT_EQ(Methods(*f.applied[0]), 2u);
  const auto* method = static_cast<const CUsbTraAddrEndpSearchableThing&>(*f.applied[0]).Methods()->Items[0].get();
  EXPECT_EQ(method->Address, 0x50);  // 5 reversed in 7 bits
  // Releasing one endpoint releases "All".
  f.bar.OnButtonClick(f.Find(5, "1in"), false);
  EXPECT_EQ(f.Find(5, "All")->pressed, 0);
  ASSERT_EQ(f.applied.size(), 2u);
  EXPECT_EQ(Methods(*f.applied[1]), 1u);

  // The criterion presses the buttons again when the bar is rebuilt.
  CUsbHideAddrEndpBar again(false);
  again.Populate(kKeys, f.applied[1].get(), false);
  for (CUsbAddrEndpButton* b : again.Row(5)) EXPECT_EQ(b->pressed, b->text() == "2out" ? 1 : 0);
}

// Rows follow the address table: buckets of 16 addresses in ascending
// order, the address met last first within a bucket.
TEST(HideAddrEndpBarTest, RowsFollowTheAddressTableOrder) {
  CUsbHideAddrEndpBar bar(false);
  bar.Populate({1u | 1u << 8 | 3u << 13, 2u | 1u << 8 | 3u << 13, 17u | 1u << 8 | 3u << 13, 3u | 1u << 8 | 3u << 13}, nullptr,
               false);
  auto* grid = qobject_cast<QGridLayout*>(bar.layout());
  ASSERT_NE(grid, nullptr);
  std::vector<std::string> labels;
  for (int r = 1; r < grid->rowCount(); ++r) {
    QLayoutItem* item = grid->itemAtPosition(r, 0);
    if (auto* label = item != nullptr ? qobject_cast<QLabel*>(item->widget()) : nullptr) {
      labels.push_back(label->text().toStdString());
    }
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Addr003:", "Addr002:", "Addr001:", "Addr017:"}));
}

TEST(HideAddrEndpBarTest, CtrlCollectsUntilApplyAndNoChangeAppliesNothing) {
  BarFixture f;
  f.bar.OnButtonClick(f.Find(5, "1in"), true);
  f.bar.OnButtonClick(f.Row7(), true);
  EXPECT_TRUE(f.applied.empty());
  ASSERT_NE(f.bar.ApplyButton(), nullptr);
  EXPECT_TRUE(f.bar.ApplyButton()->isEnabled());
  EXPECT_EQ(f.bar.ApplyButton()->toolTip().toStdString(), CUsbHideAddrEndpBar::kApplyTip);
  f.bar.OnApply();
  ASSERT_EQ(f.applied.size(), 1u);
  EXPECT_EQ(Methods(*f.applied[0]), 2u);
  EXPECT_FALSE(f.bar.ApplyButton()->isEnabled());
  // Pressed and released again with Ctrl: nothing to apply.
  f.bar.OnButtonClick(f.Find(5, "2out"), true);
  f.bar.OnButtonClick(f.Find(5, "2out"), true);
  EXPECT_FALSE(f.bar.IsChanged());
  f.bar.OnApply();
  EXPECT_EQ(f.applied.size(), 1u);
}

}  // namespace
