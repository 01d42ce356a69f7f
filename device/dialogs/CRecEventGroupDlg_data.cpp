// The event groups for data contents, errors, bus conditions and the
// external inputs.
#include <QLabel>

#include "controls/CHexEdit.h"
#include "device/CCoreRecOptions.h"
#include "device/CUsbRecOptions.h"
#include "device/dialogs/CRecEventGroupDlg.h"
#include "device/dialogs/CRecEventGroupDlg_p.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"

using platform::ControlKind;
using recevent::At;
using recevent::Get;
using recevent::HexEdit;

// ---- data pattern --------------------------------------------------------------------

CDataPatternEventGroup::CDataPatternEventGroup(CUsbRecOptionsEvents* page, int index)
    : CRecEventGroupDlg({11269,
                         "",
                         {},
                         {{17031, ControlKind::Static, "Pattern Definition \n(Hex, msb->lsb, MSB->LSB)", {}},
                          {kEdit, ControlKind::Edit, "", {}},
                          platform::Beside({kEditButton, ControlKind::Button, "Edit", {}}),
                          {kCount, ControlKind::Static, "Number of Bytes: 0 of 16", {}}}},
                        page, index, 4),
      pattern_(this, 16, 16, true) {
  // The edit takes 32 hex characters, two for each of the 16 bytes that the count label counts up
  // to. Attaching hands both controls to the pattern object, which the load, save and edit paths
  // below go through.
  pattern_.Attach(HexEdit(*this, kEdit, 4, 32), Item<QLabel>(kCount));
  // Each change of the text runs UpdateCheck, which passes it on to the pattern object and then
  // sets the group's check.
  WatchControls({kEdit});
  OnControl(kEditButton, platform::BN_CLICKED, [this] { pattern_.EditBytes(); });
}

// The pattern object does the saving, so unlike most groups here this one does not call
// EventToSave or Claim itself.
bool CDataPatternEventGroup::SaveEvents() {
  pattern_.SavePattern(2, false);
  return true;
}

// Clearing empties the edit alone; the recording event is not written until SaveEvents runs.
void CDataPatternEventGroup::ClearGroup() { SetDlgItemText(kEdit, ""); }

// The pattern object handles the new text first, then the group counts as checked as long as the
// edit holds any text, even an incomplete pattern.
void CDataPatternEventGroup::UpdateCheck() {
  pattern_.OnPatternTextChanged();
  SetGroupCheck(!GetDlgItemText(kEdit).empty());
}

// Event 16 can belong to another group. In that case the edit and its button are disabled and the
// description names the owner; otherwise both are enabled again, so this has to run again after
// the owner changes.
void CDataPatternEventGroup::Describe() {
  const CRecEvent* e = Event(16);
  // The 4 is the group code this class gives its base. The owner is read through the pointer below
  // when this is true, so the code relies on IsForeign being false for a missing event.
  const bool taken = IsForeign(e, 4);
  EnableItem(kEdit, !taken);
  EnableItem(kEditButton, !taken);
  if (taken)
    AddDescriptionLine(platform::StrFormat("Data Pattern is used by %s group ", GetEventGroupName(e->GetOwner()).c_str()));
  else
    AddDescriptionLine("Specify data pattern for Triggering.");
}

// ---- device request ------------------------------------------------------------------

CDeviceRequestEventGroup::CDeviceRequestEventGroup(CUsbRecOptionsEvents* page, int index)
    : CRecEventGroupDlg({11274,
                         "",
                         {},
                         {{15237, ControlKind::Static, "Pattern Definition \n(Hex, msb->lsb, MSB->LSB)", {}},
                          {0xFFFF, ControlKind::Static, "Request #1", {}},
                          {kEdit1, ControlKind::Edit, "", {}},
                          platform::Beside({kButton1, ControlKind::Button, "Edit", {}}),
                          {kCount1, ControlKind::Static, "Number of Bytes: 0 of 8", {}},
                          {0xFFFF, ControlKind::Static, "Request #2", {}},
                          {kEdit2, ControlKind::Edit, "", {}},
                          platform::Beside({kButton2, ControlKind::Button, "Edit", {}}),
                          {kCount2, ControlKind::Static, "Number of Bytes: 0 of 8", {}}}},
                        page, index, 6),
      first_(this, 12, 8, false, true),
      second_(this, 13, 8, false, true) {
  // 16 hex characters make the 8 bytes of one request. The first edit works on event 12 and the
  // second on event 13, and the two are filled and saved independently.
  first_.Attach(HexEdit(*this, kEdit1, 4, 16), Item<QLabel>(kCount1));
  second_.Attach(HexEdit(*this, kEdit2, 4, 16), Item<QLabel>(kCount2));
  WatchControls({kEdit1, kEdit2});
  OnControl(kButton1, platform::BN_CLICKED, [this] { first_.EditBytes(); });
  OnControl(kButton2, platform::BN_CLICKED, [this] { second_.EditBytes(); });
}

// Loads both patterns, then sets the check from the events' owners rather than from the edit
// texts. One event owned by code 6 is enough, so a group with only the second request filled in
// still shows as checked.
void CDeviceRequestEventGroup::LoadEvents() {
  first_.LoadPattern();
  second_.LoadPattern();
  const CRecEvent* a = Event(12);
  const CRecEvent* b = Event(13);
  // This comes after both loads so that the owners have the last word on the check. The null tests
  // matter because either event may be missing.
  SetGroupCheck((a && a->GetOwner() == 6) || (b && b->GetOwner() == 6));
}

// Both patterns are handed over whether or not they have text, so emptying one request reaches its
// event as well.
bool CDeviceRequestEventGroup::SaveEvents() {
  first_.SavePattern(2, false);
  second_.SavePattern(2, false);
  return true;
}

void CDeviceRequestEventGroup::ClearGroup() {
  SetDlgItemText(kEdit1, "");
  SetDlgItemText(kEdit2, "");
}

// Both pattern objects have to see the change, because the watch does not tell which edit it came
// from. Text in either edit checks the group.
void CDeviceRequestEventGroup::UpdateCheck() {
  first_.OnPatternTextChanged();
  second_.OnPatternTextChanged();
  SetGroupCheck(!GetDlgItemText(kEdit1).empty() || !GetDlgItemText(kEdit2).empty());
}

void CDeviceRequestEventGroup::Describe() { AddDescriptionLine("Specify USB device requests for Triggering."); }

// ---- data length ---------------------------------------------------------------------

CDataLengthEventGroup::CDataLengthEventGroup(CUsbRecOptionsEvents* page, int index)
    : CRecEventGroupDlg({11273,
                         "",
                         {},
                         {{kEqual, ControlKind::RadioButton, "&Equal to", {}},
                          platform::Beside({kNotEqual, ControlKind::RadioButton, "&Not Equal to", {}}),
                          {kLess, ControlKind::RadioButton, "&Less than", {}},
                          platform::Beside({kGreater, ControlKind::RadioButton, "&Greater than", {}}),
                          {0xFFFF, ControlKind::Static, "Data Length", {}},
                          platform::Beside({kLength, ControlKind::Edit, "", {}}),
                          {0xFFFF, ControlKind::Static, "Range:  0-2047 Bytes, decimal", {}},
                          {0xFFFF, ControlKind::Static, "(Legal USB values are 0-1024)", {}}}},
                        page, index, 10) {
  // Four characters are enough for the largest length, 2047. The text is decimal: LoadEvents
  // writes it with %d and SaveEvents reads it with ReadDecimal.
  HexEdit(*this, kLength, 2, 4);
  for (std::uint32_t id : {kEqual, kLess, kGreater, kNotEqual}) {
    // Checking one button of the id range clears the other three. The UpdateCheck that follows
    // looks at the length text alone, so choosing a comparison without a length leaves the group
    // unchecked.
    OnControl(id, platform::BN_CLICKED, [this, id] {
      CheckRadioButton(kEqual, kNotEqual, id);
      UpdateCheck();
    });
  }
  WatchControls({kLength});
  CheckRadioButton(kEqual, kNotEqual, kEqual);
}

// Fills the controls from event 28 when it is enabled. Otherwise the length and the comparison
// keep what they show, and only the group's check is taken off.
void CDataLengthEventGroup::LoadEvents() {
  const CRecEvent* e = Event(28);
  const bool on = e != nullptr && e->IsEnabled();
  if (on) {
    // Byte 0 holds the top three length bits in bits 0-2 and the comparison in bits 3-4; byte 1
    // holds the low eight length bits. For 0x1C, 0x00 the comparison is 3 (not equal) and the
    // length is 4 * 256 + 0 = 1024.
    const std::uint8_t b0 = Get(e->Second(), 0), b1 = Get(e->Second(), 1);
    const int comparison = (b0 >> 3) & 3;
    SetDlgItemText(kLength, platform::StrFormat("%d", (b0 & 7) * 256 + b1));
    // The comparison code is the button's distance from kEqual: 0 equal, 1 less, 2 greater, 3 not
    // equal. The four ids must therefore stay consecutive and in this order, or stored events
    // would load with a different comparison.
    CheckRadioButton(kEqual, kNotEqual, kEqual + static_cast<std::uint32_t>(comparison));
  }
  SetGroupCheck(on);
}

// Packs the length and the comparison into event 28 in the layout LoadEvents reads. An unchecked
// group or a missing event counts as a successful save.
bool CDataLengthEventGroup::SaveEvents() {
  CRecEvent* e = EventToSave(28);
  if (e == nullptr) return true;
  e->ClearSecond();
  unsigned length = ReadDecimal(kLength);
  // Only 11 bits of the length are stored. Without this limit 2048 would lose its top bit and be
  // saved as 0. The edit is corrected too, so that it shows the value that was stored.
  if (length > 2047) {
    platform::MessageBox("Out of range.  Changing value to 2047.", platform::MB_OK | platform::MB_ICONWARNING);
    length = 2047;
    SetDlgItemText(kLength, "2047");
  }
  unsigned comparison = 0;
  for (std::uint32_t id : {kEqual, kLess, kGreater, kNotEqual})
    if (Checked(id)) comparison = id - kEqual;
  // Length 1500 with "Less than" gives 1500 & 0xFF = 0xDC here, and (5 | 1 << 3) = 0x0D in byte 0.
  At(e->Second(), 1) = static_cast<std::uint8_t>(length & 0xFF);
  At(e->Second(), 0) = static_cast<std::uint8_t>(((length >> 8) & 7) | (comparison << 3));
  Claim(*e, 28);
  return true;
}

// Besides emptying the length, this puts the comparison back to the choice the constructor starts
// with.
void CDataLengthEventGroup::ClearGroup() {
  SetDlgItemText(kLength, "");
  CheckRadioButton(kEqual, kNotEqual, kEqual);
}

void CDataLengthEventGroup::UpdateCheck() { SetGroupCheck(!GetDlgItemText(kLength).empty()); }
void CDataLengthEventGroup::Describe() { AddDescriptionLine("Trigger on specific data lengths or range."); }

// ---- bus conditions ------------------------------------------------------------------

CBusConditionEventGroup::CBusConditionEventGroup(CUsbRecOptionsEvents* page, int index, bool highSpeed)
    : CRecEventGroupDlg({11272,
                         "",
                         {},
                         {{0xFFFF, ControlKind::GroupBox, "Classic Speed Branches Only", {}},
                          {10322, ControlKind::CheckBox, "USB &Reset", {}},
                          {10323, ControlKind::CheckBox, "Si&ngle-ended one", {}},
                          {10324, ControlKind::CheckBox, "&Suspend", {}},
                          {10325, ControlKind::CheckBox, "Res&ume", {}},
                          platform::GroupEnd(),
                          platform::ColumnBreak(),
                          {kHighSpeedBox, ControlKind::GroupBox, "High Speed Branches Only", {}},
                          {10326, ControlKind::CheckBox, "&Chirp", {}},
                          {10327, ControlKind::CheckBox, "Full Speed &J", {}},
                          {10328, ControlKind::CheckBox, "Full Speed &K", {}}}},
                        page, index, 5),
      highSpeed_(highSpeed) {
  // The seven boxes have consecutive ids, 10322 to 10328, and a box's distance from kFirstBox is
  // its bit number in the event. A new box must keep this order.
  for (std::uint32_t id = kFirstBox; id < kFirstBox + 7; ++id) WatchControls({id});
}

// Without high speed the last three boxes and their frame are hidden, and the boxes are disabled
// as well. SaveEvents then goes through the first four boxes only, so bits 4-6 are written as 0.
bool CBusConditionEventGroup::OnInitDialog() {
  CRecEventGroupDlg::OnInitDialog();
  if (!highSpeed_) {
    for (std::uint32_t id = kFirstBox + 4; id < kFirstBox + 7; ++id) {
      ShowItem(id, false);
      EnableItem(id, false);
    }
    ShowItem(kHighSpeedBox, false);
  }
  return true;
}

// Reads the signalling bits from byte 1 of event 1's first data. An enabled event without any bit
// set is treated like an unused one.
void CBusConditionEventGroup::LoadEvents() {
  const CRecEvent* e = Event(1);
  const std::uint8_t bits = e != nullptr ? Get(e->First(), 1) : 0;
  if (e != nullptr && e->IsEnabled() && bits != 0) {
    for (int i = 0; i < 7; ++i) {
      const bool on = (bits >> i) & 1;
      // Bits 0x15 check boxes 0, 2 and 4: USB Reset, Suspend and Chirp. Without high speed the
      // Chirp box is set to 0, so a hidden box never ends up checked from here.
      CheckDlgButton(kFirstBox + static_cast<std::uint32_t>(i), (i < 4 || highSpeed_) && on ? 1 : 0);
    }
    SetGroupCheck(true);
  } else {
    SetGroupCheck(false);
  }
}

// Rebuilds the bits from the boxes, the reverse of LoadEvents: USB Reset and Resume give 1 | 8 =
// 9. The old first data is cleared beforehand, so nothing of an earlier choice remains.
bool CBusConditionEventGroup::SaveEvents() {
  CRecEvent* e = EventToSave(1);
  if (e == nullptr) return true;
  e->ClearFirst();
  std::uint8_t bits = 0;
  for (int i = 0; i < (highSpeed_ ? 7 : 4); ++i)
    if (Checked(kFirstBox + static_cast<std::uint32_t>(i))) bits = static_cast<std::uint8_t>(bits | (1 << i));
  At(e->First(), 1) = bits;
  Claim(*e, 5);
  return true;
}

void CBusConditionEventGroup::ClearGroup() {
  for (std::uint32_t id = kFirstBox; id < kFirstBox + 7; ++id) CheckDlgButton(id, 0);
}

// Going over all seven boxes is right without high speed too, since LoadEvents and ClearGroup
// leave the hidden ones unchecked.
void CBusConditionEventGroup::UpdateCheck() {
  bool any = false;
  for (std::uint32_t id = kFirstBox; id < kFirstBox + 7; ++id) any = any || Checked(id);
  SetGroupCheck(any);
}

void CBusConditionEventGroup::Describe() {
  AddDescriptionLine("Select one or more types of bus signaling for Triggering.");
}

// ---- errors --------------------------------------------------------------------------

CErrorEventGroup::CErrorEventGroup(CUsbRecOptionsEvents* page, int index)
    : CRecEventGroupDlg({11268,
                         "",
                         {},
                         // The error kinds in two columns; below them the data
                         // toggle's endpoint and the timing limits, a row each.
                         {{17035, ControlKind::CheckBox, "&Pid", {}},
                          {17036, ControlKind::CheckBox, "Bit St&uff", {}},
                          {17037, ControlKind::CheckBox, "&CRC", {}},
                          {17038, ControlKind::CheckBox, "&EOP", {}},
                          {17039, ControlKind::CheckBox, "&Babble Start Violation", {}},
                          {17040, ControlKind::CheckBox, "Babble End Violation (or &LOA)", {}},
                          platform::ColumnBreak(),
                          {17041, ControlKind::CheckBox, "&Frame Len", {}},
                          {17042, ControlKind::CheckBox, "&Time-out or Turn-around Violation", {}},
                          {17043, ControlKind::CheckBox, "Bad &Data Toggle", {}},
                          {17044, ControlKind::CheckBox, "E&xcessive Empty Frame Detection", {}},
                          {17045, ControlKind::CheckBox, "Sho&rt Byte", {}},
                          platform::ColumnsEnd(),
                          {10347, ControlKind::Static, "Endp:", {}},
                          platform::Beside({kEndpoint, ControlKind::Edit, "", {}}),
                          platform::Beside({10348, ControlKind::Static, "Addr:", {}}),
                          platform::Beside({kAddress, ControlKind::Edit, "", {}}),
                          platform::Beside({kOut, ControlKind::RadioButton, "&OUT", {}}),
                          platform::Beside({kIn, ControlKind::RadioButton, "&IN", {}}),
                          platform::Beside({kIncludeReset, ControlKind::CheckBox, "Incl.Reset:", {}}),
                          {10357, ControlKind::Static, "(Bulk or Interrupt Endpoints Only, in Hex)", {}},
                          {10350, ControlKind::Static, "EOF offset:", {}},
                          platform::Beside({kEofOffset, ControlKind::Edit, "", {}}),
                          platform::Beside({10356, ControlKind::Static, "clocks (1-65535)", {}}),
                          {10353, ControlKind::Static, "Empty Frame Count:", {}},
                          platform::Beside({kEmptyCount, ControlKind::Edit, "", {}}),
                          platform::Beside({10355, ControlKind::Static, "(1-127)", {}}),
                          {10354, ControlKind::Static, "Turn around time:", {}},
                          platform::Beside({kTurnAround, ControlKind::Edit, "", {}}),
                          platform::Beside({10358, ControlKind::Static, "clocks (1-1023)", {}})}},
                        page, index, 3) {
  // The last arguments fit the longest legal values: one hex digit for an endpoint up to F, two
  // for an address up to 7F, then 5, 3 and 4 digits for 65535, 127 and 1023. Endpoint and address
  // are read as hex, the other three as decimal.
  HexEdit(*this, kEndpoint, 0, 1);
  HexEdit(*this, kAddress, 0, 2);
  HexEdit(*this, kEofOffset, 0, 5);
  HexEdit(*this, kEmptyCount, 0, 3);
  HexEdit(*this, kTurnAround, 0, 4);
  // The eleven error boxes have consecutive ids, and box i stands for bit i of the error kinds.
  // LoadEvents, SaveEvents and UpdateCheck all depend on this order.
  for (std::uint32_t id = kFirstBox; id < kFirstBox + 11; ++id) WatchControls({id});
  // Endpoint and address are checked while they are being typed. Both checks are virtual and are
  // called when the change happens, so an override in a derived class takes effect.
  OnControl(kEndpoint, platform::EN_CHANGE, [this] { CheckEndpoint(); });
  OnControl(kAddress, platform::EN_CHANGE, [this] { CheckAddress(); });
  for (std::uint32_t id : {kOut, kIn})
    OnControl(id, platform::BN_CLICKED, [this, id] { CheckRadioButton(kIn, kOut, id); });
}

bool CErrorEventGroup::OnInitDialog() {
  CRecEventGroupDlg::OnInitDialog();
  // The radio range runs from the lower id: "&IN" 10343, "&OUT" 10344.
  CheckRadioButton(kIn, kOut, kOut);
  return true;
}

// Restores the error kinds from event 2, and then the parameters of those kinds that are set. The
// fields of the other kinds keep their present text, and a missing or disabled event changes only
// the group's check.
void CErrorEventGroup::LoadEvents() {
  const CRecEvent* e = Event(2);
  if (e == nullptr || !e->IsEnabled()) {
    SetGroupCheck(false);
    return;
  }
  // The kinds form a 16-bit number with the high byte first, since eleven bits do not fit in one
  // byte. Bytes 0x01, 0x80 give 0x0180, which is bit 7 (time-out or turn-around) and bit 8 (bad
  // data toggle).
  const unsigned kinds = (Get(e->First(), 0) << 8) | Get(e->First(), 1);
  for (int i = 0; i < 11; ++i) CheckDlgButton(kFirstBox + static_cast<std::uint32_t>(i), (kinds >> i) & 1);
  const auto& v = e->Second();
  // The data toggle uses bytes 0 and 1. Byte 0 holds the endpoint in its low four bits and the
  // reset option in bit 4; byte 1 holds the address in its low seven bits and OUT in bit 7. So
  // 0x12, 0x85 mean endpoint 2 with reset, address 5, OUT.
  if (kinds & (1u << 8)) {
    SetDlgItemText(kEndpoint, platform::StrFormat("%X", Get(v, 0) & 0xF));
    CheckDlgButton(kIncludeReset, (Get(v, 0) >> 4) & 1);
    SetDlgItemText(kAddress, platform::StrFormat("%X", Get(v, 1) & 0x7F));
    CheckRadioButton(kIn, kOut, (Get(v, 1) & 0x80) ? kOut : kIn);
  }
  // Both babble kinds, bits 4 and 5, share one EOF offset, stored high byte first: 0xE9, 0xC0 is
  // 233 * 256 + 192 = 59840.
  if (kinds & (3u << 4)) SetDlgItemText(kEofOffset, platform::StrFormat("%ld", static_cast<long>(Get(v, 2) * 256 + Get(v, 3))));
  // The count has seven bits, which matches the 1-127 range shown beside the edit.
  if (kinds & (1u << 9)) SetDlgItemText(kEmptyCount, platform::StrFormat("%d", Get(v, 5) & 0x7F));
  if (kinds & (1u << 7))
    SetDlgItemText(kTurnAround, platform::StrFormat("%ld", static_cast<long>((Get(v, 6) & 3) * 256 + Get(v, 7))));
  SetGroupCheck(true);
}

// The value put back is selected: the next digit typed replaces it, so a
// value typed on (the 5 of "05") is not appended to it.
void CErrorEventGroup::SelectWholeText(std::uint32_t id) {
  if (auto* edit = Item<QLineEdit>(id)) edit->selectAll();
}

// Replaces an endpoint outside 1-15 with 1, after a message that tells endpoint 0 apart from a
// value that is too large.
void CErrorEventGroup::CheckEndpoint() {
  bool empty = true;
  const unsigned v = ReadHex(kEndpoint, &empty);
  // An empty edit is accepted so that the user can delete the old digit before typing a new one;
  // SaveEvents puts 1 in its place.
  if (empty || (v >= 1 && v <= 15)) return;
  platform::MessageBox(v == 0 ? "Error in Data Toggle Error parameter:\nControl endpoint not supported.\n\nChanging "
                                "endpoint value to 1."
                              : "Error in Data Toggle Error parameter:\nEndpoint out of range.\n\nChanging endpoint "
                                "value to 1.",
                       platform::MB_OK | platform::MB_ICONWARNING);
  // The 1 lies within the range, so a check set off by this write returns at once and shows no
  // second message.
  SetDlgItemText(kEndpoint, "1");
  SelectWholeText(kEndpoint);
}

// Works like CheckEndpoint for the range 1-127, the seven bits that SaveEvents keeps. Typing 80 in
// hex is 128, which brings up the message and is replaced with 1.
void CErrorEventGroup::CheckAddress() {
  bool empty = true;
  const unsigned v = ReadHex(kAddress, &empty);
  if (empty || (v >= 1 && v <= 127)) return;
  platform::MessageBox(v == 0 ? "Error in Data Toggle Error parameter:\nDefault address (0) not supported.\n\nChanging "
                                "address value to 1."
                              : "Error in Data Toggle Error parameter:\nAddress out of range.\n\nChanging address "
                                "value to 1.",
                       platform::MB_OK | platform::MB_ICONWARNING);
  SetDlgItemText(kAddress, "1");
  SelectWholeText(kAddress);
}

bool CErrorEventGroup::SaveEvents() {
  CRecEvent* e = EventToSave(2);
  if (e == nullptr) return true;
  // Both data areas are cleared first, so the parameters of kinds that are no longer checked do
  // not stay behind in the event.
  e->ClearFirst();
  e->ClearSecond();
  unsigned kinds = 0;
  for (int i = 0; i < 11; ++i)
    if (Checked(kFirstBox + static_cast<std::uint32_t>(i))) kinds |= 1u << i;
  // High byte first, as LoadEvents reads it. Bad data toggle alone is bit 8 and gives 0x01, 0x00.
  At(e->First(), 0) = static_cast<std::uint8_t>(kinds >> 8);
  At(e->First(), 1) = static_cast<std::uint8_t>(kinds & 0xFF);
  Claim(*e, 3);
  auto& v = e->Second();
  if (kinds & (1u << 8)) {
    // The checks run again before the values are read, so an out-of-range text is replaced with 1
    // in the edit and the event receives the same value the user sees.
    CheckEndpoint();
    CheckAddress();
    bool empty = true;
    unsigned endpoint = ReadHex(kEndpoint, &empty);
    // An empty edit passes the check above, but endpoint 0 and address 0 are not supported, so
    // both fall back to 1.
    if (empty) endpoint = 1;
    unsigned address = ReadHex(kAddress, &empty);
    if (empty) address = 1;
    // Endpoint 2 with the reset box gives 0x12; address 5 with OUT gives 0x85 in the next byte.
    At(v, 0) = static_cast<std::uint8_t>((endpoint & 0xF) | (Checked(kIncludeReset) ? 0x10 : 0));
    At(v, 1) = static_cast<std::uint8_t>((address & 0x7F) | (Checked(kOut) ? 0x80 : 0));
  }
  if (kinds & (3u << 4)) {
    const unsigned offset = ReadDecimal(kEofOffset);
    // An offset of 7435 is stored as 0x1D, 0x0B, since 29 * 256 + 11 = 7435.
    At(v, 2) = static_cast<std::uint8_t>((offset >> 8) & 0xFF);
    At(v, 3) = static_cast<std::uint8_t>(offset & 0xFF);
  }
  if (kinds & (1u << 9)) At(v, 5) = static_cast<std::uint8_t>(ReadDecimal(kEmptyCount) & 0x7F);
  if (kinds & (1u << 7)) {
    const unsigned turn = ReadDecimal(kTurnAround);
    // Ten bits hold the 1-1023 clocks: 1023 becomes 3 and 0xFF, 90 becomes 0 and 90.
    At(v, 6) = static_cast<std::uint8_t>((turn >> 8) & 3);
    At(v, 7) = static_cast<std::uint8_t>(turn & 0xFF);
  }
  return true;
}

// Unlike the other groups, clearing fills in starting values instead of leaving the fields empty.
// They can be seen but not edited until the matching error kind is checked.
void CErrorEventGroup::ClearGroup() {
  for (std::uint32_t id = kFirstBox; id < kFirstBox + 11; ++id) CheckDlgButton(id, 0);
  SetDlgItemText(kEndpoint, "1");
  SetDlgItemText(kAddress, "1");
  SetDlgItemText(kEmptyCount, "127");
  CheckRadioButton(kIn, kOut, kOut);
  std::string turn, eof;
  // The two timing values depend on the bus speed. They stay empty when the options are not USB
  // options, when the channel detects its speed automatically, or when the speed is none of 0, 1
  // and 2.
  if (auto* usb = dynamic_cast<CUsbRecOptions*>(&Options())) {
    const int channel = usb->GetActiveSequence();
    if (!usb->GetAutoSpeed(channel)) {
      const int speed = usb->GetSpeed(channel);
      if (speed == 0) turn = "90", eof = "7435";
      else if (speed == 1 || speed == 2) turn = "85", eof = "59840";
    }
  }
  SetDlgItemText(kTurnAround, turn);
  SetDlgItemText(kEofOffset, eof);
  // Called directly so that the group's check and the enabled state of the parameter fields follow
  // the boxes just cleared.
  UpdateCheck();
}

// Sets the group's check and then enables the parameter fields, with their labels, for the kinds
// that use them. The distances 4, 5, 7, 8 and 9 from the first box are the same bit numbers that
// SaveEvents tests.
void CErrorEventGroup::UpdateCheck() {
  bool any = false;
  for (std::uint32_t id = kFirstBox; id < kFirstBox + 11; ++id) any = any || Checked(id);
  SetGroupCheck(any);
  const bool timeout = Checked(kFirstBox + 7), babble = Checked(kFirstBox + 4) || Checked(kFirstBox + 5);
  const bool toggle = Checked(kFirstBox + 8), empty = Checked(kFirstBox + 9);
  for (std::uint32_t id : {kTurnAround, std::uint32_t{10354}, std::uint32_t{10358}}) EnableItem(id, timeout);
  for (std::uint32_t id : {kEofOffset, std::uint32_t{10350}, std::uint32_t{10356}}) EnableItem(id, babble);
  for (std::uint32_t id : {kIncludeReset, kOut, kIn, std::uint32_t{10347}, std::uint32_t{10348}, kEndpoint, kAddress})
    EnableItem(id, toggle);
  for (std::uint32_t id : {kEmptyCount, std::uint32_t{10353}, std::uint32_t{10355}}) EnableItem(id, empty);
}

void CErrorEventGroup::Describe() { AddDescriptionLine("Specify Errors for Triggering.  Clocks are 16.66 nSec."); }

// ---- external inputs -----------------------------------------------------------------

CExternalInputEventGroup::CExternalInputEventGroup(CUsbRecOptionsEvents* page, int index)
    : CRecEventGroupDlg({11266,
                         "",
                         {},
                         {{0xFFFF, ControlKind::Static, "Breakout Board / BNC Inputs", {}},
                          {0xFFFF, ControlKind::Static, "(Edge-Triggered)", {}},
                          {0xFFFF, ControlKind::GroupBox, "Breakout Board", {}},
                          {17050, ControlKind::CheckBox, "Input &0 ( TRIGGER IN 0 ) ", {}},
                          {17051, ControlKind::CheckBox, "Input &1 ( TRIGGER IN 1 )", {}},
                          platform::GroupEnd(),
                          platform::ColumnBreak(),
                          {0xFFFF, ControlKind::GroupBox, "Rear Panel BNC Connector", {}},
                          {17052, ControlKind::CheckBox, "Input &2 ( EXT. 1 or EXT IN )", {}}}},
                        page, index, 8) {
  WatchControls({17050, 17051, 17052});
}

void CExternalInputEventGroup::LoadEvents() {
  const CRecEvent* e = Event(3);
  const std::uint8_t bits = e != nullptr ? Get(e->First(), 1) : 0;
  // The bits are tested as well as the enabled flag, because SaveEvents can keep event 3 for the
  // output line with no inputs in it. Such an event must not check this group.
  if (e != nullptr && e->IsEnabled() && bits != 0) {
    for (int i = 0; i < 3; ++i) CheckDlgButton(kFirstBox + static_cast<std::uint32_t>(i), (bits >> i) & 1);
    SetGroupCheck(true);
  } else {
    SetGroupCheck(false);
  }
}

// Event 3 is shared with the external output line, whose use shows in byte 1 of the second data.
// EventToSave would reset the event of an unchecked group and lose that byte, so the three cases
// are handled here.
bool CExternalInputEventGroup::SaveEvents() {
  CRecEvent* e = Event(3);
  if (e == nullptr) return true;
  if (IsGroupChecked()) {
    // Only the first data is cleared; the second data belongs to the output line and has to
    // survive.
    e->ClearFirst();
    std::uint8_t bits = 0;
    for (int i = 0; i < 3; ++i)
      if (Checked(kFirstBox + static_cast<std::uint32_t>(i))) bits = static_cast<std::uint8_t>(bits | (1 << i));
    At(e->First(), 1) = bits;
    e->SetOwner(8);
    e->SetEnabled(true);
    // The action is set every time, whereas Claim sets it only for an event that was not enabled.
    // An event kept for the output line can still be enabled with action 0, and Claim would leave
    // it at that.
    e->SetAction(2);
  } else if (Get(e->Second(), 1) != 0) {
    // The external output line is in use: keep the event, without inputs.
    e->ClearFirst();
    // The owner, the enabled flag and the second data are left as they are. With its input bits
    // cleared, the event loads as an unchecked group.
    e->SetAction(0);
  } else {
    // Neither the inputs nor the output line need the event, so it is given up completely.
    e->Reset();
  }
  return true;
}

void CExternalInputEventGroup::ClearGroup() {
  for (std::uint32_t id = kFirstBox; id < kFirstBox + 3; ++id) CheckDlgButton(id, 0);
}

void CExternalInputEventGroup::UpdateCheck() {
  SetGroupCheck(Checked(kFirstBox) || Checked(kFirstBox + 1) || Checked(kFirstBox + 2));
}

void CExternalInputEventGroup::Describe() { AddDescriptionLine("Select breakout board input signals for Triggering."); }

// ---- Data7-Data0 inputs --------------------------------------------------------------

CExternalDataEventGroup::CExternalDataEventGroup(CUsbRecOptionsEvents* page, int index)
    : CRecEventGroupDlg({11293,
                         "",
                         {},
                         {{0xFFFF, ControlKind::Static, "Breakout Board Data7-Data0", {}},
                          {0xFFFF, ControlKind::Static, "(Edge-Triggered)", {}},
                          {0xFFFF, ControlKind::Static, "Match:", {}},
                          platform::Beside({kMatch, ControlKind::Edit, "", {}}),
                          platform::Beside({0xFFFF, ControlKind::Static, "Mask:", {}}),
                          platform::Beside({kMask, ControlKind::Edit, "", {}}),
                          platform::Beside({0xFFFF, ControlKind::Static, "(Hex)", {}})}},
                        page, index, 12) {
  HexEdit(*this, kMatch, 0, 2);
  HexEdit(*this, kMask, 0, 2);
  WatchControls({kMatch, kMask});
}

// The match value comes from byte 1 of the second data and the mask from byte 1 of the first data.
// Both are shown as two hex digits, so 5 appears as 05. A missing or disabled event leaves the
// edits as they are.
void CExternalDataEventGroup::LoadEvents() {
  const CRecEvent* e = Event(29);
  const bool on = e != nullptr && e->IsEnabled();
  if (on) {
    SetDlgItemText(kMatch, platform::StrFormat("%02X", Get(e->Second(), 1)));
    SetDlgItemText(kMask, platform::StrFormat("%02X", Get(e->First(), 1)));
  }
  SetGroupCheck(on);
}

// Limits both values to one byte and stores them where LoadEvents looks for them. Only the second
// data is cleared as a whole; in the first data, bytes 0 and 1 are overwritten below.
bool CExternalDataEventGroup::SaveEvents() {
  CRecEvent* e = EventToSave(29);
  if (e == nullptr) return true;
  e->ClearSecond();
  unsigned match = ReadHex(kMatch), mask = ReadHex(kMask);
  if (match > 0xFF) {
    platform::MessageBox("Match out of range.  Changing value to FF.", platform::MB_OK | platform::MB_ICONWARNING);
    match = 0xFF;
  }
  if (mask > 0xFF) {
    platform::MessageBox("Mask out of range.  Changing value to FF.", platform::MB_OK | platform::MB_ICONWARNING);
    mask = 0xFF;
  }
  // Writing the texts back shows the stored values, including a limited one, in the same two-digit
  // form that LoadEvents uses.
  SetDlgItemText(kMatch, platform::StrFormat("%02X", match));
  SetDlgItemText(kMask, platform::StrFormat("%02X", mask));
  At(e->Second(), 0) = 0;
  At(e->First(), 0) = 0;
  At(e->Second(), 1) = static_cast<std::uint8_t>(match);
  At(e->First(), 1) = static_cast<std::uint8_t>(mask);
  Claim(*e, 29);
  return true;
}

void CExternalDataEventGroup::ClearGroup() {
  SetDlgItemText(kMatch, "");
  SetDlgItemText(kMask, "");
}

// A value in either edit is enough to check the group, so a mask without a match is saved as well.
void CExternalDataEventGroup::UpdateCheck() {
  SetGroupCheck(!GetDlgItemText(kMatch).empty() || !GetDlgItemText(kMask).empty());
}

void CExternalDataEventGroup::Describe() { AddDescriptionLine("Trigger on Breakout Board Data7 - Data0 Inputs."); }
