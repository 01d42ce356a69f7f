// The auto-repeat button: no repeat before the ninth tick, one click per
// tick after it, leaving the button stops the repeat, a double-click's click
// comes at its release.
#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "controls/CAutoRepeatButton.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/KeyboardSettings.h"

namespace {

class Parent : public platform::Dialog {
 public:
  Parent() : Dialog(platform::DialogTemplate{3, "", {}, {}}) {}
  bool OnCommand(std::uint32_t id) override {
    if (id == 1200) ++clicks;
    return true;
  }
  int clicks = 0;
};

// The cursor stays where the test puts it.
class TestButton : public CAutoRepeatButton {
 public:
  using CAutoRepeatButton::CAutoRepeatButton;
  bool inside = true;

 protected:
  QPoint CursorPosition() const override { return inside ? mapToGlobal(QPoint(5, 5)) : QPoint(-1000, -1000); }
};

void Mouse(QWidget* w, QEvent::Type type) {
  const QPointF p(5, 5);
  QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

struct AutoRepeatTest : ::testing::Test {
  void SetUp() override {
    platform::SetKeyboardDelaySetting(1);
    button = new TestButton("+", 1200, &parent);
    button->setGeometry(0, 0, 30, 20);
    parent.show();
  }
  void TearDown() override { platform::SetKeyboardDelaySetting(-1); }
  platform::ManualTimerClock clock;
  Parent parent;
  TestButton* button = nullptr;
};

TEST_F(AutoRepeatTest, FirstRepeatComesWithTheNinthTick) {
  Mouse(button, QEvent::MouseButtonPress);
  EXPECT_EQ(button->PeriodMs(), 60);
  EXPECT_EQ(button->TicksBeforeRepeat(), 8u);
  clock.Advance(8 * 60);
  EXPECT_EQ(parent.clicks, 0);
  clock.Advance(60);
  EXPECT_EQ(parent.clicks, 1);
  clock.Advance(2 * 60);
  EXPECT_EQ(parent.clicks, 3);
  Mouse(button, QEvent::MouseButtonRelease);
  EXPECT_EQ(parent.clicks, 4);  // the press's own click on release
  EXPECT_EQ(button->TimerId(), 0u);
}

TEST_F(AutoRepeatTest, EveryDelayWaitsEightTicks) {
  for (int delay = 0; delay <= 3; ++delay) {
    platform::SetKeyboardDelaySetting(delay);
    Mouse(button, QEvent::MouseButtonPress);
    EXPECT_EQ(button->PeriodMs(), 30 * (delay + 1));
    EXPECT_EQ(button->TicksBeforeRepeat(), 8u);
    Mouse(button, QEvent::MouseButtonRelease);
  }
}

// Without an X server to ask (offscreen), the common delay 1 paces it.
TEST_F(AutoRepeatTest, WithoutAnXServerTheDelayIsOne) {
  platform::SetKeyboardDelaySetting(-1);
  Mouse(button, QEvent::MouseButtonPress);
  EXPECT_EQ(button->PeriodMs(), 60);
  Mouse(button, QEvent::MouseButtonRelease);
}

TEST_F(AutoRepeatTest, AReleaseBeforeTheNinthTickGivesOnlyTheClick) {
  Mouse(button, QEvent::MouseButtonPress);
  clock.Advance(8 * 60);
  Mouse(button, QEvent::MouseButtonRelease);
  clock.Advance(10 * 60);
  EXPECT_EQ(parent.clicks, 1);
}

TEST_F(AutoRepeatTest, LeavingTheButtonStopsTheRepeatForGood) {
  Mouse(button, QEvent::MouseButtonPress);
  clock.Advance(10 * 60);
  EXPECT_EQ(parent.clicks, 2);
  button->inside = false;
  clock.Advance(60);  // this tick still clicks, then the timer stops
  button->inside = true;
  clock.Advance(10 * 60);
  EXPECT_EQ(parent.clicks, 3);
}

TEST_F(AutoRepeatTest, ADoubleClickGivesOneClickPerPress) {
  Mouse(button, QEvent::MouseButtonPress);
  Mouse(button, QEvent::MouseButtonRelease);
  Mouse(button, QEvent::MouseButtonDblClick);
  Mouse(button, QEvent::MouseButtonRelease);
  EXPECT_EQ(parent.clicks, 2);
}

}  // namespace
