// Pinnable tip windows: one pinned per host, the pin button, placement at
// the host's right edge and the pin state and position in the profile.
#include "traceview/CPinnableTipDlg.h"

#include <QAbstractButton>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/core/Profile.h"
#include "platform/ui/QtSupport.h"

namespace {

using platform::Rect;

// The window made from this template has one static control and no pin button; that comes from
// CreatePinButton, which a test calls itself.
platform::DialogTemplate TipTemplate(const std::string& caption) {
  platform::DialogTemplate t;
  t.id = 300;
  t.caption = caption;
  t.size = {120, 60};
  t.controls = {{1000, platform::ControlKind::Static, "Timing", {4, 4, 80, 12}}};
  return t;
}

// The view covers x 200 to 800 and y 100 to 500 on the screen, and the placement numbers below
// derive from that. The view is declared before the host, so it outlives the host that points at
// it.
class PinnableTipTest : public ::testing::Test {
 protected:
  PinnableTipTest() : host(&view) {
    view.setGeometry(200, 100, 600, 400);
    view.show();
  }
  QWidget view;
  CPinnedTipHost host;
};

// Exclusive pinning goes by host, not by view: both hosts share one view, yet pinning b leaves c
// alone.
TEST_F(PinnableTipTest, PinningOneUnpinsTheOthersOfItsHost) {
  CPinnableTipDlg a(TipTemplate("Timing"), &host);
  CPinnableTipDlg b(TipTemplate("Data"), &host);
  CPinnedTipHost otherHost(&view);
  CPinnableTipDlg c(TipTemplate("Other"), &otherHost);
  ASSERT_EQ(host.GetTips().size(), 2u);
  a.TogglePin();
  c.TogglePin();
  EXPECT_TRUE(a.IsPinned());
  b.TogglePin();
  EXPECT_TRUE(b.IsPinned());
  EXPECT_FALSE(a.IsPinned());
  EXPECT_TRUE(c.IsPinned());  // another host's window stays pinned
  EXPECT_EQ(a.DoModal(), 3);  // modeless only
}

TEST_F(PinnableTipTest, PinButtonTogglesAndShowsThePin) {
  CPinnableTipDlg tip(TipTemplate("Timing"), &host);
  ASSERT_TRUE(tip.Create());
  EXPECT_EQ(tip.GetCaptionText(), "Timing");
  tip.CreatePinButton();
  QAbstractButton* pin = tip.GetPinButton();
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(tip.GetDlgItem(1), pin);
  // The button starts 23 short of the window's width and is 20 wide, so 3 pixels stay free on its
  // right. In a window 200 wide it covers x 177 to 197.
  EXPECT_EQ(pin->geometry(), QRect(1 + tip.width() - 24, 1 + 2, 20, 20));
  EXPECT_FALSE(pin->isChecked());
  tip.ClickButton(1);
  EXPECT_TRUE(tip.IsPinned());
  EXPECT_TRUE(pin->isChecked());
  tip.ClickButton(1);
  EXPECT_FALSE(tip.IsPinned());
  EXPECT_FALSE(pin->isChecked());
  // Closing hides the window; it stays with its host.
  tip.show();
  tip.close();
  EXPECT_FALSE(tip.isVisible());
  EXPECT_EQ(host.GetTips().size(), 1u);
}

TEST_F(PinnableTipTest, PinStateAndPositionPersist) {
  CPinnableTipDlg tip(TipTemplate("Timing"), &host);
  // Starting from -1 proves that LoadTipState writes the defaults itself when the section holds no
  // values.
  int pinned = -1, x = -1, y = -1;
  tip.LoadTipState("TipTest", pinned, x, y);
  EXPECT_EQ(pinned, 0);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 50);

  tip.move(321, 123);
  tip.TogglePin();
  tip.SaveTipState("TipTest");
  // Reloading before the checks makes sure that the values survive a fresh read of the profile.
  platform::Profile::User().Reload();
  EXPECT_EQ(platform::Profile::User().GetInt("TipTest", "Pinned", -1), 1);
  EXPECT_EQ(platform::Profile::User().GetInt("TipTest", "XPos", -1), 321);
  EXPECT_EQ(platform::Profile::User().GetInt("TipTest", "YPos", -1), 123);
  CPinnableTipDlg again(TipTemplate("Timing"), &host);
  again.LoadTipState("TipTest", pinned, x, y);
  EXPECT_EQ(pinned, 1);
  EXPECT_EQ(x, 321);
  EXPECT_EQ(y, 123);
}

TEST_F(PinnableTipTest, HostPlacesTipsAlongItsRightEdge) {
  CPinnableTipDlg tip(TipTemplate("Timing"), &host);
  // The size depends on how the template is turned into pixels, so the expected places are
  // computed from it rather than written as constants.
  const int cx = tip.GetCreatedSize().cx;
  const int cy = tip.GetCreatedSize().cy;
  ASSERT_GT(cx, 0);
  ASSERT_GT(cy, 0);
  // View in screen coordinates: (200, 100) - (800, 500); scroll bars 17, border 1.
  Rect r{0, 250, 10, 260};
  // The top is the one input that survives here: left and right come from the view's edge, and the
  // bottom becomes 250 + cy instead of 260.
  host.CalcTipPosition(r, &tip);
  EXPECT_EQ(r, (Rect{800 - cx - 18, 250, 800 - 18, 250 + cy}));
  // A top above the view is brought inside; one too low is raised.
  r = {0, 0, 0, 0};
  host.CalcTipPosition(r, &tip);
  EXPECT_EQ(r.top, 101);
  r = {0, 490, 0, 0};
  // The lowest allowed bottom is 500 - 17 = 483. A top of 490 is already past it, so the tip moves
  // up by its full height from there.
  host.CalcTipPosition(r, &tip);
  EXPECT_EQ(r.top, 500 - cy - 17);
  EXPECT_EQ(r.bottom, 500 - 17);

  tip.move(10, 300);
  tip.show();
  // Placing replaces the x of 10 and keeps the y of 300, which lies within the view.
  host.PlaceTip(&tip);
  EXPECT_EQ(tip.frameGeometry().topLeft(), QPoint(800 - cx - 18, 300));

  // Rows wrap around the pinned tip only.
  Rect found;
  EXPECT_FALSE(host.FindPinnedTipInRange(190, 210, found));
  tip.TogglePin();
  // The range and the result are in view coordinates: the screen position less (200, 100), so the
  // tip's top of 300 becomes 200.
  ASSERT_TRUE(host.FindPinnedTipInRange(190, 210, found));
  EXPECT_EQ(found, (Rect{600 - cx - 18, 200, 600 - 18, 200 + cy}));
  // The range ends at 198, just above the tip's top at 200.
  EXPECT_FALSE(host.FindPinnedTipInRange(0, 199 - 1, found));
  tip.hide();
  EXPECT_FALSE(host.FindPinnedTipInRange(190, 210, found));
}

// Either side may be destroyed first: a window takes itself off its host's list, and a host clears
// the pointer in windows that outlive it.
TEST_F(PinnableTipTest, WindowsAndHostLetGoOfEachOther) {
  auto tip = std::make_unique<CPinnableTipDlg>(TipTemplate("Timing"), &host);
  tip.reset();
  EXPECT_TRUE(host.GetTips().empty());
  auto otherHost = std::make_unique<CPinnedTipHost>(&view);
  CPinnableTipDlg orphan(TipTemplate("Timing"), otherHost.get());
  otherHost.reset();
  EXPECT_EQ(orphan.GetHost(), nullptr);
  orphan.TogglePin();  // no host to tell
  EXPECT_TRUE(orphan.IsPinned());
}

}  // namespace
