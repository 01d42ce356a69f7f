// The auto-repeat buttons of the report frames pace themselves by the X
// server's keyboard delay, which the desktop's keyboard settings (or "xset
// r rate") set there: 250 ms gives ticks of 30 ms, 1000 ms ticks of 120 ms.
// The suite runs under an X server of its own (tools/testsupport/on-xvfb,
// the CTest test CellTipsOnXServer).
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "controls/CAutoRepeatButton.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/KeyboardSettings.h"

#if defined(ANALYZER_HAVE_X11)
#include <X11/XKBlib.h>

namespace {

class KeyboardDelayOnXServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (run by CellTipsOnXServer)";
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    display = x11 != nullptr ? x11->display() : nullptr;
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay, &interval));
    platform::SetKeyboardDelaySetting(-1);
  }
  void TearDown() override {
    if (display != nullptr) {
      XkbSetAutoRepeatRate(display, XkbUseCoreKbd, delay, interval);
      XSync(display, 0);
    }
  }
  Display* display = nullptr;
  unsigned int delay = 0, interval = 0;
};

TEST_F(KeyboardDelayOnXServer, TheButtonTicksAtThePaceOfTheServersDelay) {
  platform::Dialog parent(platform::DialogTemplate{3, "", {}, {}});
  auto* button = new CAutoRepeatButton("Go", 1200, &parent);
  button->setGeometry(0, 0, 40, 20);
  parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent, 60000));
  // The server's delay in ms, the tick of the button.
  const struct {
    unsigned int delayMs;
    int periodMs;
  } cases[] = {{250, 30}, {500, 60}, {600, 60}, {660, 90}, {750, 90}, {1000, 120}, {3000, 120}};
  for (const auto& c : cases) {
    ASSERT_TRUE(XkbSetAutoRepeatRate(display, XkbUseCoreKbd, c.delayMs, interval != 0 ? interval : 40));
    XSync(display, 0);
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(button->PeriodMs(), c.periodMs) << c.delayMs;
    EXPECT_EQ(button->TicksBeforeRepeat(), 8u) << c.delayMs;
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  }
}

}  // namespace
#endif
