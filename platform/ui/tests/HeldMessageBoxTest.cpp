// Message boxes raised while a window paints: a box with only its OK
// button comes up after the paint, a question comes up at once and its
// caller goes on with the user's answer, never with a default the user did
// not see.
#include <string>
#include <vector>

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/core/MessageBox.h"
#include "tools/testsupport/HookGuard.h"

namespace {

class AskingWidget : public QWidget {
 public:
  bool painting = false;
  bool asked = false;
  int answer = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    painting = true;
    if (!asked) {
      asked = true;
      platform::MessageBox("Told while painting.", platform::MB_OK | platform::MB_ICONWARNING);
      answer = platform::MessageBox("Reload it?", platform::MB_YESNO | platform::MB_ICONQUESTION);
    }
    painting = false;
  }
};

struct Shown {
  std::string text;
  bool duringPaint;
};

TEST(HeldMessageBoxes, AQuestionRaisedWhilePaintingIsAskedAndTheOkBoxWaits) {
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
  ASSERT_TRUE(widget.asked);
  QTest::qWait(50);  // the event loop turns: the waiting box comes up
  ASSERT_EQ(shown.size(), 2u);
  // The question: asked during the paint, and the paint went on with No.
  EXPECT_EQ(shown[0].text, "Reload it?");
  EXPECT_EQ(widget.answer, platform::IDNO);
  // The warning: after the paint.
  EXPECT_EQ(shown[1].text, "Told while painting.");
  EXPECT_FALSE(shown[1].duringPaint);
}

}  // namespace
