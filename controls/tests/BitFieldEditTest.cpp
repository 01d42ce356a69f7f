// The bit-field edit's cursor: the current digit shows while the edit has
// the keyboard; once the keyboard went elsewhere nothing marks it, neither
// the digit's block nor the edit's text cursor bar, and it is where it was
// when the keyboard comes back.
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "controls/CBitFieldEdit.h"

namespace {

// The cursor moved two digits in, then the keyboard leaves by Tab, by a
// click on the next field, or to another window: through three blink times
// the edit is drawn as one that never had the keyboard, with the cursor on
// the same digit. Back in the edit, a typed digit replaces the third one.
TEST(BitFieldEdit, AfterTheKeyboardLeftNoCursorIsDrawn) {
  const char* const ways[] = {"Tab", "a click on the next field", "another window"};
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(ways[way]);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new CBitFieldEdit(&window);
    auto* untouched = new CBitFieldEdit(&window);
    auto* next = new QLineEdit(&window);
    for (CBitFieldEdit* e : {edit, untouched}) {
      e->Setup(0, 5, 8, 0xA5, 0xFF, {});
      e->setFixedWidth(160);
      layout->addWidget(e);
    }
    untouched->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(next);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([edit] { return edit->hasFocus(); }));
    QTest::keyClick(edit, Qt::Key_Right);
    QTest::keyClick(edit, Qt::Key_Right);
    // The user looks before moving on: the edit's events are handled.
    QTest::qWait(100);
    QWidget other;
    if (way == 0) QTest::keyClick(edit, Qt::Key_Tab);
    if (way == 1) QTest::mouseClick(next, Qt::LeftButton);
    if (way == 2) {
      other.show();
      other.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    }
    ASSERT_FALSE(edit->hasFocus());
    untouched->SetCaret(2);

    const int blink = qMax(QApplication::cursorFlashTime(), 200);
    int differing = 0;
    for (int i = 0; i < 12; ++i) {
      QTest::qWait(blink / 4);
      if (edit->grab().toImage() != untouched->grab().toImage()) ++differing;
    }
    EXPECT_EQ(differing, 0) << "of 12 looks over three blink times";

    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus(Qt::BacktabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([edit] { return edit->hasFocus(); }));
    QTest::keyClicks(edit, "1");
    EXPECT_EQ(edit->text().toStdString(), "XX1XXXA5");
  }
}

}  // namespace
