// The item picker over a trace of 1000 packets: what typing does to the
// number, the marker box, and the parts hidden or disabled when a trace has
// no markers or a single level; and the developers' item-test dialog built
// on it.
#include "traceview/CTraceItemPicker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "platform/ui/Dialog.h"
#include "traceview/CTraceTestDlg.h"
#include "traceview/tests/TraceViewTestSupport_p.h"

using namespace traceview_test;

namespace {

// Types text into a widget key by key, as the window system delivers it.
void Type(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    const int key = c.isDigit() ? Qt::Key_0 + (c.unicode() - '0') : c.toUpper().unicode();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &release);
  }
}

void Backspace(QWidget* widget) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QString(QChar('\b')));
  QApplication::sendEvent(widget, &press);
}

class PickerTest : public ::testing::Test {
 protected:
  PickerTest() : harness(1000) { parent.resize(500, 80); }
  std::unique_ptr<CTraceItemPicker> Make(LevelItemId item) {
    return std::make_unique<CTraceItemPicker>(100, item, "Go to :", &parent, harness.document, QRect(5, 5, 480, 40));
  }
  ViewHarness harness;
  QDialog parent;
};

TEST_F(PickerTest, TypedNumbersAreClampedAndRewritten) {
  ASSERT_TRUE(harness.ok);
  auto picker = Make(P(0));
  QLineEdit* edit = picker->NumberEdit();
  struct Case {
    QString typed;
    QString shown;
    LevelItemId item;
  };
  // Past the last packet the number stays at 999; leading zeros go; other
  // characters never reach the edit.
  for (const Case& c : {Case{"99999", "999", P(999)}, Case{"007", "7", P(7)}, Case{"1x2-", "12", P(12)}}) {
    edit->clear();
    picker->OnNumberEdited();
    Type(edit, c.typed);
    EXPECT_EQ(edit->text(), c.shown) << c.typed.toStdString();
    EXPECT_EQ(picker->GetItem(), c.item) << c.typed.toStdString();
  }
  Backspace(edit);
  Backspace(edit);
  EXPECT_EQ(edit->text(), "");
  EXPECT_EQ(picker->GetItem(), kNoItem);
  // Digits beyond the signed 32-bit range (pasted) read as 0.
  edit->setText("4294967296");
  picker->OnNumberEdited();
  EXPECT_EQ(edit->text(), "0");
  EXPECT_EQ(picker->GetItem(), P(0));
}

TEST_F(PickerTest, ATraceWithoutMarkersAndWithOneLevelShowsLess) {
  ASSERT_TRUE(harness.ok);
  auto picker = Make(P(1500));
  EXPECT_TRUE(picker->OrLabel()->isHidden());
  EXPECT_TRUE(picker->MarkerBox()->isHidden());
  EXPECT_LT(picker->WidthFraction(), 1.0);
  EXPECT_FALSE(picker->LevelBox()->isEnabled());
  ASSERT_EQ(picker->LevelBox()->count(), 1);
  EXPECT_EQ(picker->LevelBox()->itemText(0), "Packet");
  // The item given is clamped to the level.
  EXPECT_EQ(picker->NumberEdit()->text(), "999");
  picker->EnableAll();
  EXPECT_FALSE(picker->LevelBox()->isEnabled());
  EXPECT_TRUE(picker->NumberEdit()->isEnabled());
  picker->DisableAll();
  EXPECT_FALSE(picker->NumberEdit()->isEnabled());
}

TEST_F(PickerTest, TheMarkerBoxFollowsTheNumberAndPicksItems) {
  ASSERT_TRUE(harness.ok);
  harness.document->AddMarker(P(5), "five", 0);
  harness.document->AddMarker(P(40), "forty", 0);
  auto picker = Make(P(40));
  QComboBox* markers = picker->MarkerBox();
  EXPECT_FALSE(markers->isHidden());
  EXPECT_FALSE(picker->OrLabel()->isHidden());
  ASSERT_EQ(markers->count(), 3);
  EXPECT_EQ(markers->itemText(0), "Markers ...");
  EXPECT_EQ(markers->itemText(1), "Packet # 5 (five)");
  EXPECT_EQ(markers->currentIndex(), 2);
  // A number without a marker selects "Markers ..."; -1 keeps the item but
  // still synchronises.
  Type(picker->NumberEdit(), "1");
  EXPECT_EQ(markers->currentIndex(), 0);
  picker->SetItem(kNoItem);
  EXPECT_EQ(picker->GetItem(), P(401));
  // Choosing a marker picks its item; "Markers ..." picks packet 0.
  markers->setCurrentIndex(1);
  picker->OnMarkerChosen();
  EXPECT_EQ(picker->GetItem(), P(5));
  EXPECT_EQ(picker->NumberEdit()->text(), "5");
  markers->setCurrentIndex(0);
  picker->OnMarkerChosen();
  EXPECT_EQ(picker->GetItem(), P(0));
}

TEST_F(PickerTest, TheItemTestDialogComparesAndReturnsTheAction) {
  ASSERT_TRUE(harness.ok);
  CTraceTestDlg dialog(harness.view, *harness.document, harness.view);
  auto previous = platform::Dialog::SetModalHandler([](platform::Dialog& d) {
    auto& test = static_cast<CTraceTestDlg&>(d);
    test.OnCompare();
    EXPECT_EQ(test.GetDlgItemText(CTraceTestDlg::kResultId), "is the same as");
    test.Picker(2)->SetItem(P(7));
    test.OnCompare();
    EXPECT_EQ(test.GetDlgItemText(CTraceTestDlg::kResultId), "is before the");
    test.Picker(0)->SetItem(P(3));
    test.ClickButton(CTraceTestDlg::kHideId + 2);
    test.ClickButton(platform::IDOK);
    return platform::IDCANCEL;
  });
  EXPECT_EQ(dialog.DoModal(), platform::IDOK);
  platform::Dialog::SetModalHandler(previous);
  EXPECT_EQ(dialog.GetItem(), P(3));
  EXPECT_EQ(dialog.GetAction(), 2);
}

}  // namespace
