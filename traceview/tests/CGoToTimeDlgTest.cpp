// "Go To Time" and "Go to Trace Item": the seconds page's conversion, the
// edit's filter, the dialog's shape by its number of units, a unit change
// that keeps the time, and times before and after an item.
#include "traceview/CGoToTimeDlg.h"

#include <gtest/gtest.h>

#include <limits>

#include <QLabel>
#include <QLineEdit>

#include "platform/core/MessageBox.h"
#include "trace/CTraceEntity.h"
#include "traceview/CGoToItemDlg.h"
#include "traceview/CTimeFormatPage.h"
#include "traceview/CTimeNumberEdit.h"
#include "traceview/CTraceItemPicker.h"
#include "traceview/tests/TraceViewTestSupport_p.h"

using namespace traceview_test;

namespace {

// Runs a dialog with a handler in place of the user.
class ModalAnswer {
 public:
  // The replaced handler is kept and put back by the destructor, so an answer lasts for its scope
  // and nested ones must end in reverse order.
  explicit ModalAnswer(platform::Dialog::ModalHandler handler)
      : previous_(platform::Dialog::SetModalHandler(std::move(handler))) {}
  ~ModalAnswer() { platform::Dialog::SetModalHandler(previous_); }

 private:
  platform::Dialog::ModalHandler previous_;
};

TEST(CSecondsTimePage, SecondsBecomeTimeUnitsOf10ps) {
  EXPECT_EQ(CSecondsTimePage::SecondsToTime(0.000000001), 100);
  EXPECT_EQ(CSecondsTimePage::SecondsToTime(1.0), 100000000000LL);
  CSecondsTimePage page;
  page.OnInitDialog();
  CBusTimeStamp stamp;
  // At 100000000000 units a second this is 2.5 seconds. The edit shows it without trailing zeros,
  // while GetTimeText writes ten decimals, down to 0.1 ns.
  stamp.SetTime(250000000000LL);
  page.SetTime(stamp);
  EXPECT_EQ(page.GetDlgItemText(CSecondsTimePage::kSecondsEditId), "2.5");
  std::string text;
  ASSERT_TRUE(page.GetTimeText(text));
  EXPECT_EQ(text, "2.5000000000 secs");
}

TEST(CTimeNumberEdit, OnlyDigitsOnePointAndTheClipboardKeysPass) {
  struct Case {
    const char* text;
    // A length of 0 is a plain caret at selectionStart. Otherwise the typed character replaces
    // that many characters.
    int selectionStart, selectionLength;
    QChar typed;
    bool passes;
  };
  // A second point is refused only while the first one would stay in the text. Of the control
  // characters, backspace and 0x16 (Ctrl+V) pass but 0x01 (Ctrl+A) does not.
  for (const Case& c : {Case{"12", 2, 0, '5', true}, Case{"12", 2, 0, '.', true}, Case{"1.5", 3, 0, '.', false},
                        // the point being replaced does not count
                        Case{"1.5", 1, 1, '.', true}, Case{"1.5", 0, 3, '.', true}, Case{"1", 1, 0, 'e', false},
                        Case{"1", 1, 0, '-', false}, Case{"1", 1, 0, QChar('\b'), true},
                        Case{"1", 1, 0, QChar(0x16), true}, Case{"1", 1, 0, QChar(0x01), false}}) {
    EXPECT_EQ(CTimeNumberEdit::AcceptsCharacter(c.text, c.selectionStart, c.selectionLength, c.typed), c.passes)
        << c.text << " + " << static_cast<int>(c.typed.unicode());
  }
}

class GoToTimeTest : public ::testing::Test {
 protected:
  GoToTimeTest() : harness(200) {}
  // Expected times are read from the trace itself, so the tests need not know how far apart the
  // harness puts its packets.
  std::int64_t TimeOf(LevelItemId item) {
    CBusTimeStamp stamp;
    harness.document->GetItemReader(item)->GetStartTime(stamp);
    return stamp.Time();
  }
  ViewHarness harness;
};

TEST_F(GoToTimeTest, OneUnitShowsNoFormatGroupAndASixthPageIsRefused) {
  ASSERT_TRUE(harness.ok);
  int oneHeight = 0, twoHeight = 0;
  {
    // With kNoItem as the reference the title stays plain. The second dialog below has a reference
    // item, and its title names that item and the direction, which the last argument selects: 1
    // for after, 0 for before.
    CGoToTimeDlg dialog(*harness.view, 1, kNoItem, 1);
    dialog.AddPage(new CSecondsTimePage(&dialog), "Seconds");
    ModalAnswer answer([&](platform::Dialog& d) {
      EXPECT_TRUE(d.GetDlgItem(CGoToTimeDlg::kFormatGroupId)->isHidden());
      EXPECT_TRUE(d.GetDlgItem(CGoToTimeDlg::kFirstUnitId)->isHidden());
      EXPECT_EQ(d.windowTitle(), "Go To Time");
      oneHeight = d.height();
      return platform::IDCANCEL;
    });
    dialog.DoModal();
  }
  {
    CGoToTimeDlg dialog(*harness.view, 0, MakeItemId(1, 7), 1);
    // Five pages fill the unit buttons, whose ids run from kFirstUnitId to kFirstUnitId + 4, so
    // the next AddPage must return false.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(dialog.AddPage(new CSecondsTimePage(&dialog), "Unit " + std::to_string(i)));
    auto* sixth = new CSecondsTimePage(&dialog);
    EXPECT_FALSE(dialog.AddPage(sixth, "Six"));
    ModalAnswer answer([&](platform::Dialog& d) {
      EXPECT_FALSE(d.GetDlgItem(CGoToTimeDlg::kFormatGroupId)->isHidden());
      EXPECT_EQ(d.GetDlgItemText(CGoToTimeDlg::kFirstUnitId + 4), "Unit 4");
      EXPECT_EQ(d.windowTitle(), "Go To Time after Transaction #7");
      twoHeight = d.height();
      return platform::IDCANCEL;
    });
    dialog.DoModal();
  }
  // Both heights were taken inside the handlers, while each dialog was up. Hiding the format group
  // has to make the dialog shorter, not just leave a gap.
  EXPECT_LT(oneHeight, twoHeight);
  // Without a page the dialog ends at once.
  CGoToTimeDlg empty(*harness.view, 1, kNoItem, 1);
  // Reaching this handler fails the test by itself. It also returns IDOK, so a dialog that was
  // shown could not pass for the IDCANCEL expected below.
  ModalAnswer never([](platform::Dialog&) {
    ADD_FAILURE() << "shown without pages";
    return platform::IDOK;
  });
  EXPECT_EQ(empty.DoModal(), platform::IDCANCEL);
}

TEST_F(GoToTimeTest, AUnitChangeKeepsTheEnteredTime) {
  ASSERT_TRUE(harness.ok);
  // The last chosen unit is static and outlives each dialog. It is set to 0 here so that the first
  // page opens, and again at the end so that later tests don't start on the second.
  CGoToTimeDlg::SetLastChosenUnit(0);
  CGoToTimeDlg dialog(*harness.view, 1, kNoItem, 1);
  auto* first = new CSecondsTimePage(&dialog);
  auto* second = new CSecondsTimePage(&dialog);
  dialog.AddPage(first, "Seconds");
  dialog.AddPage(second, "Also seconds");
  ModalAnswer answer([&](platform::Dialog& d) {
    EXPECT_EQ(dialog.GetCurrentPage(), first);
    first->SetDlgItemText(CSecondsTimePage::kSecondsEditId, "0.125");
    // The click changes the page while the dialog is still running. 0.125 s is exactly 12500000000
    // units, so the text comes out the same on the other page.
    d.ClickButton(CGoToTimeDlg::kFirstUnitId + 1);
    EXPECT_EQ(dialog.GetCurrentPage(), second);
    EXPECT_EQ(second->GetDlgItemText(CSecondsTimePage::kSecondsEditId), "0.125");
    return platform::IDCANCEL;
  });
  dialog.DoModal();
  // The unit is remembered although the dialog was cancelled.
  EXPECT_EQ(CGoToTimeDlg::LastChosenUnit(), 1);
  CGoToTimeDlg::SetLastChosenUnit(0);
}

TEST_F(GoToTimeTest, BeforeSubtractsAfterAddsAndTheViewGoesThere) {
  ASSERT_TRUE(harness.ok);
  const LevelItemId reference = P(100);
  struct Case {
    int after;
    LevelItemId expected;
  };
  for (const Case& c : {Case{1, P(110)}, Case{0, P(90)}}) {
    // The distance is positive in both cases, because the page takes a plain length of time and
    // the dialog adds or subtracts it according to c.after.
    const std::int64_t distance = c.after ? TimeOf(P(110)) - TimeOf(reference) : TimeOf(reference) - TimeOf(P(90));
    ASSERT_GT(distance, 0);
    CGoToTimeDlg dialog(*harness.view, 0, reference, c.after);
    auto* page = new CSecondsTimePage(&dialog);
    dialog.AddPage(page, "Seconds");
    char text[64];
    // One unit is 1e-11 s. Fifteen significant digits are what a double holds reliably, but the
    // way through text and back may still be off by one unit, which the tolerance below allows.
    std::snprintf(text, sizeof text, "%.15g", static_cast<double>(distance) * 1e-11);
    ModalAnswer answer([&](platform::Dialog& d) {
      page->SetDlgItemText(CSecondsTimePage::kSecondsEditId, text);
      d.ClickButton(platform::IDOK);
      // This return value does not decide the result: the click on OK has already ended the
      // dialog, so DoModal answers IDOK.
      return platform::IDCANCEL;
    });
    EXPECT_EQ(dialog.DoModal(), platform::IDOK);
    // Converting the same text again gives the time the page really delivers, so GetTime can be
    // compared exactly, without the tolerance.
    const std::int64_t entered = CSecondsTimePage::SecondsToTime(std::strtod(text, nullptr));
    EXPECT_LE(std::abs(entered - distance), 1);
    EXPECT_EQ(dialog.GetTime().Time(), c.after ? TimeOf(reference) + entered : TimeOf(reference) - entered);
    EXPECT_EQ(harness.view->GetTopItem(), c.expected) << c.after;
  }
}

TEST_F(GoToTimeTest, TimesPastTheCountStayAtItsEnds) {
  ASSERT_TRUE(harness.ok);
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // 1e9 s would be 1e20 units, while a signed 64-bit count ends near 9.22e18, so the conversion
  // stops at the limit on either side.
  EXPECT_EQ(CSecondsTimePage::SecondsToTime(1e9), kMax);
  EXPECT_EQ(CSecondsTimePage::SecondsToTime(-1e9), kMin);
  // A hundred million seconds after (or before) a packet: the far end of
  // the trace, not a count that wrapped round.
  struct Case {
    int after;
    std::int64_t time;
    LevelItemId expected;
  };
  // 100000000 s is 1e19 units, which already becomes kMax in the conversion. Adding that to the
  // packet's time must stay at kMax, while subtracting it still fits and gives an ordinary
  // negative time. The view then stops at the last or the first packet.
  for (const Case& c : {Case{1, kMax, P(199)}, Case{0, TimeOf(P(100)) - kMax, P(0)}}) {
    // The view starts each round in the middle, so that neither expected end can be left over from
    // the round before.
    harness.view->GoToItem(P(50), true);
    CGoToTimeDlg dialog(*harness.view, 0, P(100), c.after);
    auto* page = new CSecondsTimePage(&dialog);
    dialog.AddPage(page, "Seconds");
    ModalAnswer answer([&](platform::Dialog& d) {
      page->SetDlgItemText(CSecondsTimePage::kSecondsEditId, "100000000");
      d.ClickButton(platform::IDOK);
      return platform::IDCANCEL;
    });
    EXPECT_EQ(dialog.DoModal(), platform::IDOK);
    EXPECT_EQ(dialog.GetTime().Time(), c.time) << c.after;
    EXPECT_EQ(harness.view->GetTopItem(), c.expected) << c.after;
  }
}

TEST_F(GoToTimeTest, ANonNumberKeepsTheDialogOpen) {
  ASSERT_TRUE(harness.ok);
  std::vector<std::string> messages;
  auto previous = platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest& r) {
    messages.push_back(r.text);
    return platform::IDOK;
  });
  CGoToTimeDlg dialog(*harness.view, 1, kNoItem, 1);
  auto* page = new CSecondsTimePage(&dialog);
  dialog.AddPage(page, "Seconds");
  ModalAnswer answer([&](platform::Dialog& d) {
    page->SetDlgItemText(CSecondsTimePage::kSecondsEditId, "");
    // With an empty edit this click shows the message and does not end the dialog, so here the
    // handler's IDCANCEL does become the result of DoModal.
    d.ClickButton(platform::IDOK);
    return platform::IDCANCEL;
  });
  EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
  platform::SetMessageBoxHandler(previous);
  EXPECT_EQ(messages, std::vector<std::string>{"Please enter a number."});
}

TEST_F(GoToTimeTest, GoToItemGoesToThePickedItem) {
  ASSERT_TRUE(harness.ok);
  CGoToItemDlg dialog(*harness.view, "Packet/Transaction/Transfer");
  ModalAnswer answer([&](platform::Dialog& d) {
    EXPECT_EQ(d.windowTitle(), "Go to Packet/Transaction/Transfer");
    EXPECT_EQ(dialog.Picker()->Label()->text(), "Go to :");
    // The item is set on the picker directly in place of a user's choice. The view moves to it
    // once OK is clicked.
    dialog.Picker()->SetItem(P(150));
    d.ClickButton(platform::IDOK);
    return platform::IDCANCEL;
  });
  EXPECT_EQ(dialog.DoModal(), platform::IDOK);
  EXPECT_EQ(harness.view->GetTopItem(), P(150));
}

}  // namespace
