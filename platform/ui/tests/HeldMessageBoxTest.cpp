// Message boxes raised while a window paints: a box raised by the paint
// itself comes up after it; a question raised by an event that a wait loop
// dispatches inside the paint is asked then, and its caller goes on with
// the user's answer, never with a default the user did not see.
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/core/MessageBox.h"
#include "tools/testsupport/HookGuard.h"

namespace {

// A question the user answers; it comes as a posted event.
constexpr QEvent::Type kAsk = QEvent::User;

class AskingWidget : public QWidget {
 public:
  bool painting = false;
  bool painted = false;
  int answer = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (painted) return;
    painted = true;
    painting = true;
    platform::MessageBox("Told while painting.", platform::MB_OK | platform::MB_ICONWARNING);
    // A wait inside the paint lets the queued question through.
    QCoreApplication::postEvent(this, new QEvent(kAsk));
    QCoreApplication::processEvents();
    painting = false;
  }
  bool event(QEvent* e) override {
    if (e->type() != kAsk) return QWidget::event(e);
    answer = platform::MessageBox("Reload it?", platform::MB_YESNO | platform::MB_ICONQUESTION);
    return true;
  }
};

struct Shown {
  std::string text;
  bool duringPaint;
};

TEST(HeldMessageBoxes, TheBoxOfAPaintWaitsAndAQuestionOfAnEventItDispatchesIsAsked) {
  AskingWidget widget;
  std::vector<Shown> shown;
  testsupport::HookGuard boxes(&platform::SetMessageBoxHandler, [&](const platform::MessageBoxRequest& r) {
    shown.push_back({r.text, widget.painting});
    // The user answers No (the default button is Yes).
    return r.buttons() == platform::MB_YESNO ? platform::IDNO : platform::IDOK;
  });
  widget.resize(200, 100);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  widget.repaint();
  ASSERT_TRUE(widget.painted);
  QTest::qWait(50);  // the event loop turns: the waiting box comes up
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "Reload it?");
  EXPECT_EQ(widget.answer, platform::IDNO);
  EXPECT_EQ(shown[1].text, "Told while painting.");
  EXPECT_FALSE(shown[1].duringPaint);
}

}  // namespace
