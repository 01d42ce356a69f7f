// The Events page and its groups: group lists per product, the byte
// layouts the groups write, the pattern text and its alignment, the range
// corrections and the recording-mode questions.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "device/CUsbRecOptions.h"
#include "device/dialogs/CCoreRecOptsSheet.h"
#include "device/dialogs/CEventPatternEdit.h"
#include "device/dialogs/CRecEventGroupDlg.h"
#include "device/dialogs/CUsbRecOptionsEvents.h"
#include "platform/core/MessageBox.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Holds a working copy and an Events page on it. The copy is declared first because the page is
// constructed from it and must be destroyed before it. Sequence 0 is chosen before the page is
// initialised and activated, so that the page loads that sequence.
struct Page {
  RecOptionsWorkingCopy working{std::make_unique<CUsbRecOptions>()};
  CUsbRecOptionsEvents page;
  explicit Page(int productType = 2) : page(working, productType) {
    working.get()->SetCurrentSequence(0);
    page.OnInitDialog();
    page.OnSetActive();
  }
  // Finds a group by its list text and selects it, which also leaves the group shown before. The
  // returned group need not be the current one: if the old group refuses to be left, the selection
  // stays there. A wrong G makes the reference cast throw, and an unknown text throws as well.
  template <class G>
  G& Select(const std::string& text) {
    for (int i = 0; i < page.GetGroupCount(); ++i) {
      if (page.ListText(i) == text) {
        page.SelectGroup(i);
        return dynamic_cast<G&>(*page.Group(i));
      }
    }
    throw std::runtime_error("no group " + text);
  }
  CRecEvent& Event(int id) { return *working.get()->FindEvent(id); }
};

// Chooses a combo entry as the user does (the selection-change notification follows).
void Choose(QComboBox* combo, int index) {
  combo->setCurrentIndex(index);
  // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the signal
  // is sent by hand.
  emit combo->activated(index);
}

// The length is cut to the size of the vector, so a vector that is too short makes the comparison
// fail instead of being read past its end.
Bytes Head(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(std::min(n, b.size()))); }

TEST(EventsPage, GroupListsFollowTheProduct) {
  struct Case {
    int type;
    int count;
  } cases[] = {{1, 11}, {2, 12}, {3, 9}, {4, 10}};
  for (const Case& c : cases) {
    RecOptionsWorkingCopy working{std::make_unique<CUsbRecOptions>()};
    CUsbRecOptionsEvents page(working, c.type);
    page.OnInitDialog();
    EXPECT_EQ(page.GetGroupCount(), c.count) << c.type;
    EXPECT_EQ(page.List()->count(), c.count) << c.type;
    EXPECT_EQ(page.ListText(0), "Packet Identifiers");
  }
  RecOptionsWorkingCopy working{std::make_unique<CUsbRecOptions>()};
  // OnInitDialog is left out here: the groups and their texts must be there from construction on.
  // Type 3 lacks, among others, the "Splits" and "External Input signals" groups that type 2 has.
  CUsbRecOptionsEvents page(working, 3);
  std::vector<std::string> texts;
  for (int i = 0; i < page.GetGroupCount(); ++i) texts.push_back(page.ListText(i));
  const std::vector<std::string> expected = {"Packet Identifiers", "Token Patterns", "Frame Patterns",
                                             "Device Request",     "Data Pattern",   "Bus Conditions",
                                             "Errors",             "Transactions",   "Data Length"};
  EXPECT_EQ(texts, expected);
}

TEST(EventsPage, TokenRowsWriteMaskAndMatch) {
  Page p;
  auto& g = p.Select<CTokenEventGroup>("Token Patterns");
  Choose(g.Item<QComboBox>(CTokenEventGroup::kPid[0]), 1);  // IN
  g.SetDlgItemText(CTokenEventGroup::kAddress[0], "5");
  g.SetDlgItemText(CTokenEventGroup::kEndpoint[0], "1");
  g.SetDlgItemText(CTokenEventGroup::kEndpoint[1], "2");  // "Any", no address
  EXPECT_TRUE(p.page.IsItemChecked(g.ListIndex()));
  ASSERT_TRUE(p.page.OnKillActive());
  // First() is the mask and Second() the match. Byte 3 is the PID, and bytes 1 and 2 hold the
  // endpoint shifted left by 7 with the address below it: endpoint 1 and address 5 give 0x80 + 5 =
  // 0x85.
  EXPECT_EQ(Head(p.Event(8).First(), 4), (Bytes{0x00, 0x07, 0xFF, 0xFF}));
  EXPECT_EQ(Head(p.Event(8).Second(), 4), (Bytes{0x00, 0x00, 0x85, 0x69}));
  // Endpoint 2 shifted left by 7 is 0x100, so the match has 0x01 in byte 1. With no PID and no
  // address, only the four endpoint bits are masked: 0x07 and 0x80.
  EXPECT_EQ(Head(p.Event(9).First(), 4), (Bytes{0x00, 0x07, 0x80, 0x00}));
  EXPECT_EQ(Head(p.Event(9).Second(), 4), (Bytes{0x00, 0x01, 0x00, 0x00}));
  // Owner 2 is the token group; 9, set below, is the transactions group.
  EXPECT_EQ(p.Event(8).GetOwner(), 2);
  // A comparator another group holds is left alone and named.
  p.Event(10).SetOwner(9);
  p.Event(10).SetEnabled(true);
  // The page has to be activated again to load the owner changed behind its back. Going through
  // another group then makes the selection of the token group a real change, so its description
  // and enabling are worked out anew.
  p.page.OnSetActive();
  p.Select<CFrameEventGroup>("Frame Patterns");
  auto& again = p.Select<CTokenEventGroup>("Token Patterns");
  EXPECT_NE(p.page.Description().find("Token 3 is used by Transactions group "), std::string::npos);
  EXPECT_FALSE(again.GetDlgItem(CTokenEventGroup::kPid[2])->isEnabled());
}

TEST(EventsPage, SplitAndFrameLayouts) {
  Page p;
  auto& s = p.Select<CSplitEventGroup>("Splits");
  s.ClickButton(CSplitEventGroup::kStart);
  Choose(s.Item<QComboBox>(CSplitEventGroup::kEndpointType), 1);
  s.SetDlgItemText(CSplitEventGroup::kHub, "2");
  s.SetDlgItemText(CSplitEventGroup::kPort, "3");
  Choose(s.Item<QComboBox>(CSplitEventGroup::kPosition), 2);  // Begin
  EXPECT_EQ(s.s, 1);
  EXPECT_EQ(s.e, 0);
  auto& f = p.Select<CFrameEventGroup>("Frame Patterns");
  f.SetDlgItemText(CFrameEventGroup::kFrame, "7FF");
  ASSERT_TRUE(p.page.OnKillActive());
  EXPECT_EQ(Head(p.Event(14).First(), 4), (Bytes{0x07, 0xFF, 0xFF, 0xFF}));
  // Byte 0 carries the endpoint type as 0x02, byte 1 the port 3 with the top bit set for Begin,
  // byte 2 the hub 2 with the top bit clear for a start split, and byte 3 the split PID 0x78.
  EXPECT_EQ(Head(p.Event(14).Second(), 4), (Bytes{0x02, 0x83, 0x02, 0x78}));
  EXPECT_EQ(Head(p.Event(11).First(), 4), (Bytes{0x00, 0x07, 0xFF, 0xFF}));
  // The frame number is read as hexadecimal: 7FF fills the eleven bits in bytes 1 and 2, and byte
  // 3 is the SOF PID 0xA5.
  EXPECT_EQ(Head(p.Event(11).Second(), 4), (Bytes{0x00, 0x07, 0xFF, 0xA5}));
  // Complete disables the position; S "Don't Care" picks "Any".
  s.ClickButton(CSplitEventGroup::kComplete);
  EXPECT_FALSE(s.GetDlgItem(CSplitEventGroup::kPosition)->isEnabled());
  s.ClickButton(CSplitEventGroup::kSAny);
  EXPECT_EQ(s.Item<QComboBox>(CSplitEventGroup::kPosition)->currentIndex(), 4);
}

TEST(EventsPage, DataLengthErrorsAndCorrections) {
  // Records the texts of message boxes in place of showing them. It is declared before the page so
  // that it is still there while the page is destroyed.
  platform::RecordingMessageBoxes boxes;
  Page p;
  auto& len = p.Select<CDataLengthEventGroup>("Data Length");
  len.SetDlgItemText(CDataLengthEventGroup::kLength, "2048");
  len.ClickButton(CDataLengthEventGroup::kGreater);
  auto& err = p.Select<CErrorEventGroup>("Errors");
  err.ClickButton(CErrorEventGroup::kFirstBox + 2);  // CRC
  err.ClickButton(CErrorEventGroup::kFirstBox + 8);  // Bad Data Toggle
  err.SetDlgItemText(CErrorEventGroup::kEndpoint, "2");
  err.SetDlgItemText(CErrorEventGroup::kAddress, "5");
  err.CheckDlgButton(CErrorEventGroup::kIncludeReset, 1);
  err.ClickButton(CErrorEventGroup::kOut);
  // Counted only now, because leaving the data length group has already recorded a message.
  const std::size_t before = boxes.Texts().size();
  err.SetDlgItemText(CErrorEventGroup::kEndpoint, "0");  // corrected at once
  EXPECT_EQ(boxes.Texts().size(), before + 1);
  EXPECT_EQ(err.GetDlgItemText(CErrorEventGroup::kEndpoint), "1");
  EXPECT_EQ(boxes.Texts().back(),
            "Error in Data Toggle Error parameter:\nControl endpoint not supported.\n\nChanging endpoint value to 1.");
  err.SetDlgItemText(CErrorEventGroup::kEndpoint, "2");
  ASSERT_TRUE(p.page.OnKillActive());
  // The data length was corrected when its group was left for the errors.
  const std::vector<std::string> texts = boxes.Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Out of range.  Changing value to 2047."), texts.end());
  EXPECT_EQ(len.GetDlgItemText(CDataLengthEventGroup::kLength), "2047");
  // 2047 is 0x7FF: its top three bits are the 0x07 in byte 0, next to 0x10, and the rest is the
  // 0xFF in byte 1.
  EXPECT_EQ(Head(p.Event(28).Second(), 2), (Bytes{0x17, 0xFF}));
  // The check boxes form a 16-bit word with the high byte first: box 2 sets 0x0004 and box 8 sets
  // 0x0100, together 0x0104.
  EXPECT_EQ(Head(p.Event(2).First(), 2), (Bytes{0x01, 0x04}));
  // Byte 0 is endpoint 2 plus 0x10 for the included reset; byte 1 is address 5 plus 0x80 for the
  // direction Out.
  EXPECT_EQ(p.Event(2).Second(), (Bytes{0x12, 0x85, 0, 0, 0, 0, 0, 0}));
}

// A data-toggle address or endpoint typed with a leading 0 is corrected
// at the 0, as always; the digit typed next replaces the 1 put back
// instead of making another number with it.
TEST(EventsPage, ADigitTypedAfterACorrectedZeroReplacesTheOne) {
  platform::RecordingMessageBoxes boxes;
  Page p;
  // The page must be visible for the edits to take the focus and the typed keys.
  p.page.show();
  auto& err = p.Select<CErrorEventGroup>("Errors");
  err.ClickButton(CErrorEventGroup::kFirstBox + 8);  // Bad Data Toggle
  for (std::uint32_t id : {CErrorEventGroup::kAddress, CErrorEventGroup::kEndpoint}) {
    QWidget* edit = err.GetDlgItem(id);
    ASSERT_TRUE(edit != nullptr && edit->isEnabled());
    edit->setFocus();
    // Selects the old text, so that the first digit replaces it instead of being added to it.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    // The 0 is turned into 1 while typing goes on; the 5 must then give "5" and not "15" or "51".
    QTest::keyClicks(edit, "05");
    EXPECT_EQ(err.GetDlgItemText(id), "5") << id;
  }
  EXPECT_EQ(boxes.Texts(),
            (std::vector<std::string>{
                "Error in Data Toggle Error parameter:\nDefault address (0) not supported.\n\nChanging address value to 1.",
                "Error in Data Toggle Error parameter:\nControl endpoint not supported.\n\nChanging endpoint value to 1."}));
  ASSERT_TRUE(p.page.OnKillActive());
  // Both fields ended as 5: the endpoint in byte 0, and the address in byte 1 with 0x80 for the
  // default direction Out.
  EXPECT_EQ(Head(p.Event(2).Second(), 2), (Bytes{0x05, 0x85}));
}

TEST(EventsPage, DataToggleDirectionDefaultsToOutAndSurvivesAVisit) {
  {
    Page p;
    auto& err = p.Select<CErrorEventGroup>("Errors");
    EXPECT_TRUE((err.IsDlgButtonChecked(CErrorEventGroup::kOut) != 0));
    EXPECT_FALSE((err.IsDlgButtonChecked(CErrorEventGroup::kIn) != 0));
    err.ClickButton(CErrorEventGroup::kFirstBox + 8);  // Bad Data Toggle, defaults endpoint 1, address 1
    ASSERT_TRUE(p.page.OnKillActive());
    // Endpoint 1 in byte 0, and address 1 with the Out bit 0x80 in byte 1, although no direction
    // was clicked.
    EXPECT_EQ(Head(p.Event(2).Second(), 2), (Bytes{0x01, 0x81}));
  }
  // A stored direction is shown and written back unchanged.
  for (std::uint8_t stored : {std::uint8_t{0x85}, std::uint8_t{0x05}, std::uint8_t{0x85}}) {
    Page p;
    CRecEvent& e = p.Event(2);
    e.SetEnabled(true);
    // Owner 3 marks the event as belonging to the errors group.
    e.SetOwner(3);
    e.SetAction(2);
    e.First()[0] = 0x01;  // Bad Data Toggle
    e.Second()[0] = 0x02;
    e.Second()[1] = stored;
    // The constructor has activated the page once already, before these bytes were set; only a
    // second activation brings them into the controls.
    p.page.OnSetActive();
    auto& err = p.Select<CErrorEventGroup>("Errors");
    EXPECT_EQ((err.IsDlgButtonChecked(CErrorEventGroup::kOut) != 0), (stored & 0x80) != 0) << int(stored);
    EXPECT_EQ((err.IsDlgButtonChecked(CErrorEventGroup::kIn) != 0), (stored & 0x80) == 0) << int(stored);
    // Leaving the page writes the controls back, so a direction that was not loaded properly would
    // show up as a changed top bit.
    ASSERT_TRUE(p.page.OnKillActive());
    EXPECT_EQ(Head(e.Second(), 2), (Bytes{0x02, stored})) << int(stored);
  }
}

TEST(EventsPage, ErrorDefaultsFollowTheActiveChannelSpeed) {
  struct Case {
    bool autoSpeed;
    int speed;
    const char *turn, *eof;
  } cases[] = {{false, 0, "90", "7435"}, {false, 1, "85", "59840"}, {false, 2, "85", "59840"}, {true, 0, "", ""}};
  for (const Case& c : cases) {
    Page p;
    auto& o = dynamic_cast<CUsbRecOptions&>(*p.working.get());
    o.SetAutoSpeed(o.GetActiveSequence(), c.autoSpeed);
    o.SetSpeed(o.GetActiveSequence(), c.speed);
    auto& err = p.Select<CErrorEventGroup>("Errors");
    // Clearing the group fills in the defaults, so the speed must have been set in the options
    // before this call.
    err.ClearGroup();
    EXPECT_EQ(err.GetDlgItemText(CErrorEventGroup::kTurnAround), c.turn);
    EXPECT_EQ(err.GetDlgItemText(CErrorEventGroup::kEofOffset), c.eof);
  }
}

TEST(EventsPage, PatternTextsAndAlignment) {
  using P = CEventPatternEdit;
  struct Case {
    const char* typed;
    int bytes;
    bool variable;
    // What a round trip through Parse and Format must show. A fixed length is filled up on the
    // right with X, so "80" becomes 16 digits. A variable length drops leading bytes that are
    // wholly undefined, as in "XX23", but keeps "X1" because half of it is defined. An odd number
    // of digits gets an X in front.
    const char* shown;
  } cases[] = {{"0102", 16, true, "0102"},        {"80", 8, false, "80XXXXXXXXXXXXXX"},
               {"X1XX23", 16, true, "X1XX23"},    {"XX23", 16, true, "23"},
               {"123", 16, true, "X123"},         {"", 16, true, ""}};
  for (const Case& c : cases) {
    Bytes mask, match;
    P::Parse(c.typed, c.bytes, c.variable, mask, match);
    EXPECT_EQ(P::Format(mask, match, c.bytes, c.variable), c.shown) << c.typed;
  }
  Bytes mask, match;
  P::Parse("0102", 16, true, mask, match);
  // The bytes are stored in reverse of the reading order: the last pair typed, 02, is byte 0. The
  // mask ends after the two bytes typed.
  EXPECT_EQ(Head(mask, 3), (Bytes{0xFF, 0xFF, 0x00}));
  EXPECT_EQ(Head(match, 2), (Bytes{0x02, 0x01}));
  P::Parse("80", 8, false, mask, match);
  // A fixed pattern is aligned at its start, which is the highest byte, so the single byte typed
  // lands in byte 7.
  EXPECT_EQ(mask, (Bytes{0, 0, 0, 0, 0, 0, 0, 0xFF}));
  EXPECT_EQ(match[7], 0x80);
  // A partly defined nibble shows as "?".
  EXPECT_EQ(P::Format(Bytes{0x3F}, Bytes{0x25}, 1, true), "?5");
  // The length counts hexadecimal digits, two to a byte, so 3 digits read as 1 1/2 bytes.
  for (auto [length, text] : std::vector<std::pair<std::size_t, const char*>>{
           {0, "Number of Bytes: 0 of 16"}, {1, "Number of Bytes: 1/2 of 16"},
           {3, "Number of Bytes: 1 1/2 of 16"}, {4, "Number of Bytes: 2 of 16"}})
    EXPECT_EQ(P::CountText(length, 16), text);
}

TEST(EventsPage, PartlyDefinedBytesSurviveASave) {
  Page p;
  CRecEvent& e = p.Event(16);
  e.SetEnabled(true);
  // Owner 4 is the data pattern group.
  e.SetOwner(4);
  e.SetAction(2);
  e.First()[0] = 0x3F;
  e.Second()[0] = 0x25;
  e.First()[1] = 0xFF;
  e.Second()[1] = 0x80;
  p.page.OnSetActive();
  auto& g = p.Select<CDataPatternEventGroup>("Data Pattern");
  // Byte 1 comes first in the text: 80 from byte 1, then ?5 from the partly masked byte 0.
  EXPECT_EQ(g.GetDlgItemText(CDataPatternEventGroup::kEdit), "80?5");
  EXPECT_EQ(g.GetDlgItemText(CDataPatternEventGroup::kCount), "Number of Bytes: 2 of 16");
  ASSERT_TRUE(p.page.OnKillActive());
  // The text "?5" alone cannot tell which bits of the nibble were masked, so the save must keep
  // the stored 0x3F and 0x25 instead of working them out from the text.
  EXPECT_EQ(Head(e.First(), 3), (Bytes{0x3F, 0xFF, 0x00}));
  EXPECT_EQ(Head(e.Second(), 2), (Bytes{0x25, 0x80}));
  // The data-pattern group leaves event 16 alone while the transactions own it.
  e.SetOwner(9);
  g.SetDlgItemText(CDataPatternEventGroup::kEdit, "FF");
  // Called directly, without leaving the page. If the owner were ignored, the typed FF would
  // replace the 0x25 in byte 0.
  g.SaveEvents();
  EXPECT_EQ(e.GetOwner(), 9);
  EXPECT_EQ(Head(e.Second(), 2), (Bytes{0x25, 0x80}));
}

TEST(EventsPage, UncheckAllAndTheTriggerModeQuestions) {
  platform::RecordingMessageBoxes boxes;
  Page p;
  CCoreRecOptions& o = *p.working.get();
  auto& bus = p.Select<CBusConditionEventGroup>("Bus Conditions");
  bus.ClickButton(CBusConditionEventGroup::kFirstBox);
  o.SetMode(CCoreRecOptions::kSnapshot);
  // The answer has to be queued before the call, since the question is asked inside it.
  boxes.QueueAnswer(platform::IDYES);
  ASSERT_TRUE(p.page.OnKillActive());
  EXPECT_EQ(boxes.Texts().back(),
            "Events defined on channel 0,\nbut you are not in EventTrigger Mode.\n\nSwitch to Event Trigger mode?");
  EXPECT_EQ(o.GetMode(), CCoreRecOptions::kEventTrigger);
  EXPECT_TRUE(p.Event(1).IsEnabled());

  p.page.OnSetActive();
  p.page.OnUncheckAll();
  EXPECT_FALSE(p.Event(1).IsEnabled());
  for (int i = 0; i < p.page.GetGroupCount(); ++i) EXPECT_FALSE(p.page.IsItemChecked(i)) << i;
  boxes.QueueAnswer(platform::IDYES);
  // The Yes above switched to event trigger mode and all events have since been unchecked, so the
  // question now comes the other way round.
  p.page.CheckTriggerMode();
  EXPECT_EQ(boxes.Texts().back(), "Event Trigger Mode but no events defined.\n\nSwitch to Snapshot mode?");
  EXPECT_EQ(o.GetMode(), CCoreRecOptions::kSnapshot);
}

TEST(EventsPage, OkAfterLeavingThePageAsksTheTriggerModeQuestionOnce) {
  platform::RecordingMessageBoxes boxes;
  Page p;
  CCoreRecOptions& o = *p.working.get();
  p.Select<CBusConditionEventGroup>("Bus Conditions").ClickButton(CBusConditionEventGroup::kFirstBox);
  o.SetMode(CCoreRecOptions::kSnapshot);
  // OK leaves the shown page, then tells every page: "No" is asked once.
  boxes.QueueAnswer(platform::IDNO);
  ASSERT_TRUE(p.page.OnKillActive());
  p.page.OnOK();
  // Neither the mode nor the events have changed since the No, so the check made by OnOK must not
  // ask a second time.
  EXPECT_EQ(boxes.Texts().size(), 1u);
  // A mode changed on another page since is asked about again.
  o.SetMode(CCoreRecOptions::kManualTrigger);
  boxes.QueueAnswer(platform::IDNO);
  p.page.OnOK();
  EXPECT_EQ(boxes.Texts().size(), 2u);
}

TEST(EventsPage, AnEnabledComparatorWithoutOwnerIsNotTakenOver) {
  Page p;
  // Comparator 2 in use by no group (an older file): neither the PID nor
  // the transaction group may write over it.
  p.Event(5).SetEnabled(true);
  // Owner 0 means that no group holds the event, though it is enabled.
  p.Event(5).SetOwner(0);
  p.Event(5).Second()[1] = 0x5A;
  p.page.OnSetActive();
  auto& pid = p.Select<CPidEventGroup>("Packet Identifiers");
  std::string d = p.page.Description();
  // The two spaces are intended: the name of owner 0 is empty.
  EXPECT_NE(d.find("PID 2 is used by  group "), std::string::npos) << d;
  // Events 4, 5 and 6 are the three comparators for PIDs; with 5 taken, two are left.
  EXPECT_NE(d.find("Select up to 2 PIDs for Triggering."), std::string::npos) << d;
  auto* list = pid.Item<QListWidget>(CPidEventGroup::kList);
  for (int row : {0, 1}) {
    list->item(row)->setSelected(true);
    // Selecting a row from code does not send itemClicked, and the group follows the clicks, so
    // the signal is sent by hand.
    emit list->itemClicked(list->item(row));
  }
  auto& t = p.Select<CTransactionEventGroup>("Transactions");
  d = p.page.Description();
  EXPECT_NE(d.find("Transaction 2 is used by  group "), std::string::npos) << d;
  // The second transaction row needs comparator 2 for its handshake, so that control must be
  // disabled while the event is in use.
  EXPECT_FALSE(t.GetDlgItem(CTransactionEventGroup::kHandshake[1])->isEnabled());
  ASSERT_TRUE(p.page.OnKillActive());
  EXPECT_EQ(p.Event(5).GetOwner(), 0);
  EXPECT_EQ(p.Event(5).Second()[1], 0x5A);
  // The two PIDs picked went to events 4 and 6, around the occupied event 5.
  EXPECT_EQ(p.Event(4).GetOwner(), 1);
  EXPECT_EQ(p.Event(6).GetOwner(), 1);
}

TEST(EventsPage, ExternalInputKeepsAnOutputLineInUse) {
  Page p;
  CRecEvent& e = p.Event(3);
  e.SetEnabled(true);
  e.SetAction(2);
  // First()[1] is the mask for the external inputs, here input 0, while Second()[1] of the same
  // event holds the output lines. The two uses share one enabled flag.
  e.First()[1] = 0x01;
  e.Second()[1] = 0x01;  // the external output line
  p.page.OnSetActive();
  auto& g = p.Select<CExternalInputEventGroup>("External Input signals");
  // Activation loaded input 0 as checked, so one click clears it and with it the group's check
  // mark.
  g.ClickButton(CExternalInputEventGroup::kFirstBox);  // unchecks input 0
  ASSERT_FALSE(p.page.IsItemChecked(g.ListIndex()));
  ASSERT_TRUE(p.page.OnKillActive());
  // The output line still needs the event, so only the input part goes: the mask becomes 0 and the
  // trigger action 2 becomes 0, but the event stays enabled.
  EXPECT_TRUE(e.IsEnabled());
  EXPECT_EQ(e.First()[1], 0);
  EXPECT_EQ(e.GetAction(), 0);
}

TEST(EventsPage, PidSelectionKeepsTheNewestWithinTheFreeComparators) {
  Page p;
  auto& g = p.Select<CPidEventGroup>("Packet Identifiers");
  auto* list = g.Item<QListWidget>(CPidEventGroup::kList);
  ASSERT_EQ(list->count(), 17);
  // Four picks compete for three comparators. Row 0, picked first, is dropped, and rows 1 to 3 go
  // to events 4, 5 and 6 in list order.
  for (int row : {0, 1, 2, 3}) {
    list->item(row)->setSelected(true);
    emit list->itemClicked(list->item(row));
  }
  EXPECT_FALSE(list->item(0)->isSelected());
  EXPECT_TRUE(list->item(3)->isSelected());
  EXPECT_EQ(g.GetDlgItemText(CPidEventGroup::kLabel), "(3 selected)");
  ASSERT_TRUE(p.page.OnKillActive());
  EXPECT_EQ(p.Event(4).Second()[1], 0x69);  // IN
  EXPECT_EQ(p.Event(5).Second()[1], 0xA5);  // SOF
  EXPECT_EQ(p.Event(6).Second()[1], 0x2D);  // SETUP
  EXPECT_EQ(p.Event(6).GetOwner(), 1);

  // Product type 3 offers a shorter list of 12 PIDs instead of 17.
  RecOptionsWorkingCopy working{std::make_unique<CUsbRecOptions>()};
  CUsbRecOptionsEvents cardBus(working, 3);
  cardBus.OnInitDialog();
  EXPECT_EQ(dynamic_cast<CPidEventGroup&>(*cardBus.Group(0)).Item<QListWidget>(CPidEventGroup::kList)->count(), 12);
}

TEST(EventsPage, TransactionsClaimComparatorsAndNeedAHandshake) {
  platform::RecordingMessageBoxes boxes;
  Page p;
  auto& t = p.Select<CTransactionEventGroup>("Transactions");
  Choose(t.Item<QComboBox>(CTransactionEventGroup::kHandshake[1]), 0);  // ACK only
  // The index counts from 0, so this is the row the message calls Transaction #3.
  t.SetDlgItemText(CTransactionEventGroup::kAddress[2], "3");            // no handshake
  EXPECT_FALSE(t.SaveEvents());
  EXPECT_EQ(boxes.Texts().back(), "Specify Handshake for Transaction #3");
  // Leaving the group is refused: it stays selected.
  p.Select<CFrameEventGroup>("Frame Patterns");
  // The row did not move, although Select went through and returned the frame group.
  EXPECT_EQ(p.page.List()->currentRow(), t.ListIndex());
  // With the address removed, row 3 is empty again and no longer needs a handshake, so the page
  // can be left.
  t.SetDlgItemText(CTransactionEventGroup::kAddress[2], "");
  ASSERT_TRUE(p.page.OnKillActive());
  // Row 2 names no PID, address or endpoint, so its token mask is all zero; the event is claimed
  // for the transactions all the same.
  EXPECT_EQ(Head(p.Event(9).First(), 4), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(p.Event(9).GetOwner(), 9);
  // 0xD2 is the ACK PID chosen as the handshake of row 2, stored in comparator 2.
  EXPECT_EQ(p.Event(5).Second()[1], 0xD2);
  EXPECT_EQ(p.Event(26).GetOwner(), 9);
  EXPECT_EQ(p.Event(26).GetAction(), 2);
  EXPECT_FALSE(p.Event(16).IsEnabled());  // row #1 not defined

  // The PID group sees comparator 2 taken.
  p.page.OnSetActive();
  p.Select<CPidEventGroup>("Packet Identifiers");
  const std::string d = p.page.Description();
  EXPECT_NE(d.find("PID 2 is used by Transactions group "), std::string::npos) << d;
  EXPECT_NE(d.find("Select up to 2 PIDs for Triggering."), std::string::npos) << d;
}

// A click on another group while the shown one refuses to be left: the
// list keeps the refusing group highlighted and its panel stays, the
// clicked group's panel does not come up.
TEST(EventsPage, AClickAwayFromARefusingGroupLeavesItHighlighted) {
  platform::RecordingMessageBoxes boxes;
  Page p;
  // The click below is aimed by the position of a row on the screen, so the page needs a real size
  // and must be exposed first.
  p.page.resize(900, 600);
  p.page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.page));
  auto& t = p.Select<CTransactionEventGroup>("Transactions");
  t.SetDlgItemText(CTransactionEventGroup::kAddress[2], "3");  // no handshake
  QListWidget* list = p.page.List();
  int frame = -1;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text() == "Frame Patterns") frame = i;
  // Without this check a missing row would leave frame at -1 and the click would work on a null
  // item.
  ASSERT_GE(frame, 0);
  // The list receives its mouse events on the viewport, and visualItemRect is given in viewport
  // coordinates.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(frame)).center());
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Specify Handshake for Transaction #3"});
  // The highlight is back on the refusing group once the click is through.
  const auto highlighted = [list] {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    // Anything but exactly one selected row is reported as a count, which also keeps front() away
    // from an empty list.
    return selected.size() == 1 ? selected.front()->text().toStdString() : std::to_string(selected.size()) + " rows";
  };
  // The highlight may be put back only after the click has been handled, so the test runs the
  // event loop until it is, for at most five seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return highlighted() == "Transactions"; }, 5000)) << highlighted();
  EXPECT_EQ(list->currentRow(), t.ListIndex());
  EXPECT_TRUE(t.isVisible());
  EXPECT_FALSE(p.page.Group(frame)->isVisible());
}

}  // namespace
