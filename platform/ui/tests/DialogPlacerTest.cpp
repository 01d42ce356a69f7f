// Pages embedded over placeholders: the host grows by what the page needs
// more and the controls right of or below the placeholder move with it.
#include <QPushButton>

#include <gtest/gtest.h>

#include "platform/ui/DialogPlacer.h"

namespace {

using namespace platform;

DialogTemplate HostTemplate() {
  const Rect r{1, 1, 2, 2};  // placed by the fixture
  return {500, "Host", {}, {{1100, ControlKind::Placeholder, "", r}, {1, ControlKind::DefButton, "OK", r},
                            {2, ControlKind::Button, "Cancel", r}, {1101, ControlKind::Static, "Left", r}}};
}

struct HostFixture : ::testing::Test {
  void SetUp() override {
    host.resize(300, 150);
    host.GetDlgItem(1100)->setGeometry(50, 10, 200, 100);
    host.GetDlgItem(1)->setGeometry(260, 10, 30, 20);
    host.GetDlgItem(2)->setGeometry(260, 120, 30, 20);
    host.GetDlgItem(1101)->setGeometry(5, 10, 40, 20);
  }
  Dialog host{HostTemplate()};
};

TEST_F(HostFixture, APageWiderThanItsPlaceholderGrowsTheHost) {
  auto* page = new CDialogPlacerEx(DialogTemplate{501, "", {}, {}}, &host, false);
  page->resize(240, 100);
  ASSERT_TRUE(page->EmbedAtPlaceholder(&host, 1100, true, false));
  EXPECT_EQ(host.width(), 340);
  EXPECT_EQ(host.height(), 150);
  EXPECT_EQ(host.GetDlgItem(1)->x(), 300);  // right of the placeholder: moved by 40
  EXPECT_EQ(host.GetDlgItem(2)->pos(), QPoint(300, 120));  // also below it, but dy is 0
  EXPECT_EQ(host.GetDlgItem(1101)->x(), 5);                // left of it: stays
  EXPECT_EQ(page->geometry(), QRect(50, 10, 240, 100));
  EXPECT_EQ(host.GetDlgItem(1100), page);  // the page took the placeholder's id
  EXPECT_FALSE(page->isWindow());
}

TEST_F(HostFixture, KeepingThePlaceholderLeavesItBehindThePage) {
  QWidget* placeholder = host.GetDlgItem(1100);
  auto* page = new CDialogPlacerEx(DialogTemplate{501, "", {}, {}}, &host, false);
  page->resize(180, 90);
  ASSERT_TRUE(page->EmbedAtPlaceholder(&host, 1100, true, true));
  EXPECT_EQ(host.GetDlgItem(1100), placeholder);
  EXPECT_EQ(host.width(), 300);  // a smaller page grows nothing
  EXPECT_EQ(page->pos(), QPoint(50, 10));
}

TEST_F(HostFixture, AMissingPlaceholderFails) {
  CDialogPlacer page(DialogTemplate{501, "", {}, {}}, &host);
  EXPECT_FALSE(page.EmbedAtPlaceholder(&host, 4242, false, false));
}

}  // namespace
