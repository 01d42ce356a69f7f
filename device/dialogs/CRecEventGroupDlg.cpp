/*
 * Moves USB event settings between the controls of the group panels and the mask and value bytes
 * of numbered events held by the page's options. Loading fills a panel from its events and ticks
 * the group in the page's list if something is set; editing keeps that tick in step. Saving reads
 * the tick first: an unticked group gives its events up, a ticked one encodes its fields and
 * claims the events with an owner code. Token events can be held by another group, so owner codes
 * decide there which rows may be changed. Clearing a panel touches only controls, not stored
 * events.
 */
#include "device/dialogs/CRecEventGroupDlg.h"
#include "device/dialogs/CRecEventGroupDlg_p.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "controls/CHexEdit.h"
#include "device/CCoreRecOptions.h"
#include "device/CUsbRecOptions.h"
#include "device/dialogs/CUsbRecOptionsEvents.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "platform/ui/DialogColumns.h"

using platform::ControlKind;
using recevent::At;
using recevent::Get;
using recevent::HexEdit;

// Turns a group code into the name shown to the user, for instance when a token row is held by
// another group. Codes outside the list give an empty string.
std::string GetEventGroupName(int code) {
  switch (code) {
    case 1: return "PIDs";
    case 2: return "Tokens";
    case 7: return "Frame";
    case 6: return "Setup";
    case 4: return "Data";
    case 5: return "Bus Conditions";
    case 3: return "Errors";
    case 8: return "External";
    case 9: return "Transactions";
    case 10: return "Data Length";
    case 11: return "Splits";
    case 12: return "Extern Data7-0";
    default: return {};
  }
}

// ---- base ----------------------------------------------------------------------------

CRecEventGroupDlg::CRecEventGroupDlg(const platform::DialogTemplate& t, CUsbRecOptionsEvents* page, int listIndex,
                                     int groupCode)
    : platform::CDialogPlacer(t, nullptr), page_(page), listIndex_(listIndex), groupCode_(groupCode) {}

// The tick is kept by the page under this panel's list index, not in the panel, so saving sees a
// change the user made directly in the list.
void CRecEventGroupDlg::SetGroupCheck(bool on) { page_->SetItemCheck(listIndex_, on); }
bool CRecEventGroupDlg::IsGroupChecked() const { return page_->IsItemChecked(listIndex_); }
void CRecEventGroupDlg::AddDescriptionLine(const std::string& text) { page_->AddDescriptionLine(text); }
CCoreRecOptions& CRecEventGroupDlg::Options() const { return page_->Options(); }
CRecEvent* CRecEventGroupDlg::Event(int id) const { return Options().FindEvent(id); }

// Returns null both when the event does not exist and when the group is unticked. In the second
// case the event is reset on the way, so callers can treat null as nothing left to save.
CRecEvent* CRecEventGroupDlg::EventToSave(int id) const {
  CRecEvent* e = Event(id);
  if (e != nullptr && !IsGroupChecked()) {
    e->Reset();
    return nullptr;
  }
  return e;
}

void CRecEventGroupDlg::Claim(CRecEvent& e, int ownerCode) const {
  // Tested before SetEnabled below: only an event that was not in use gets the default action,
  // while one already enabled keeps the action it was given.
  if (!e.IsEnabled()) e.SetAction(2);
  e.SetOwner(ownerCode);
  e.SetEnabled(true);
}

// A missing or disabled event is not foreign, whatever owner code it carries.
bool CRecEventGroupDlg::IsForeign(const CRecEvent* e, int ownerCode) {
  // An enabled event without an owner code (written by another tool or an
  // older program) is still in use: taking it over would lose it.
  return e != nullptr && e->IsEnabled() && e->GetOwner() != ownerCode;
}

// Reads hex digits up to the first other character, so "1F" gives 1 * 16 + 15 = 31. Blank text
// gives 0, and the empty flag is how a caller tells it from a typed 0.
unsigned CRecEventGroupDlg::ReadHex(std::uint32_t id, bool* empty) const {
  const std::string t = GetDlgItemText(id);
  if (empty) *empty = t.empty();
  unsigned v = 0;
  for (char c : t) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (d < 0) break;
    v = v * 16 + static_cast<unsigned>(d);
  }
  return v;
}

unsigned CRecEventGroupDlg::ReadDecimal(std::uint32_t id, bool* empty) const {
  const std::string t = GetDlgItemText(id);
  if (empty) *empty = t.empty();
  unsigned v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') break;
    v = v * 10 + static_cast<unsigned>(c - '0');
    // Stopping above 100000000 keeps the next multiplication within 32 bits; the largest possible
    // result is 1000000009.
    if (v > 100000000) break;
  }
  return v;
}

// Registers each control for the click, text and selection notices alike, so one list can mix
// check boxes, edits and combo boxes. Each of them ends in UpdateCheck.
void CRecEventGroupDlg::WatchControls(std::initializer_list<std::uint32_t> ids) {
  for (std::uint32_t id : ids) {
    OnControl(id, platform::BN_CLICKED, [this] { UpdateCheck(); });
    OnControl(id, platform::EN_CHANGE, [this] { UpdateCheck(); });
    OnControl(id, platform::CBN_SELCHANGE, [this] { UpdateCheck(); });
  }
}

// Caps the width of the small edits, then lines up the heading row and the data rows as one table
// so that the headings stand over their columns.
void CRecEventGroupDlg::LineUpTable(const char* heading, std::initializer_list<std::uint32_t> rows,
                                    std::initializer_list<std::uint32_t> narrowEdits) {
  const int narrow = fontMetrics().horizontalAdvance(QStringLiteral("WWW")) + 12;
  for (std::uint32_t id : narrowEdits) {
    if (QWidget* edit = GetDlgItem(id)) edit->setMaximumWidth(narrow);
  }
  std::vector<std::vector<QWidget*>> table;
  for (QWidget* label : platform::LabelsReading(*this, {heading})) table.push_back(platform::RowHolding(label));
  for (std::uint32_t id : rows) table.push_back(platform::RowHolding(GetDlgItem(id)));
  platform::LineUpColumns(table);
}

namespace {

// The order must match the combo box entries, because WriteToken and ReadToken use the combo index
// as an index here. tokenPids may therefore not exceed four.
constexpr std::uint8_t kTokenPidBytes[] = {0x2D, 0x69, 0xE1, 0xB4};  // SETUP, IN, OUT, PING

}  // namespace

// Encodes one row into mask bytes (First) and value bytes (Second). A field left open gets mask
// bits of 0, so it is not compared. Address 12 with endpoint 5 gives value bytes 0x92 at index 2
// and 0x02 at index 1.
void CRecEventGroupDlg::WriteToken(CRecEvent& e, int pid, int tokenPids, std::uint32_t addressId,
                                   std::uint32_t endpointId) const {
  // The values must start at zero because open fields write none and the endpoint is merged into
  // byte 2 with OR.
  e.ClearSecond();
  auto& m = e.First();
  auto& v = e.Second();
  // The index tokenPids is the "Any" entry, which fails this test and leaves the PID uncompared.
  if (pid >= 0 && pid < tokenPids) {
    At(m, 3) = 0xFF;
    At(v, 3) = kTokenPidBytes[pid];
  } else {
    At(m, 3) = 0;
  }
  bool empty = true;
  const unsigned address = ReadHex(addressId, &empty);
  if (!empty) {
    At(m, 2) = 0x7F;
    At(v, 2) = static_cast<std::uint8_t>(address & 0x7F);
  } else {
    At(m, 2) = 0;
  }
  const unsigned endpoint = ReadHex(endpointId, &empty);
  if (!empty) {
    // The four endpoint bits straddle two bytes: the lowest goes to the top bit of byte 2, above
    // the seven address bits, and the other three to byte 1.
    At(m, 2) |= 0x80;
    At(m, 1) = 0x07;
    At(v, 2) = static_cast<std::uint8_t>(At(v, 2) | ((endpoint & 1) << 7));
    At(v, 1) = static_cast<std::uint8_t>((endpoint & 0xF) >> 1);
  } else {
    At(m, 2) &= 0x7F;
    At(m, 1) = 0;
  }
}

// Reverses WriteToken, using the mask to tell an open field from a value of 0. With value bytes
// 0x92 and 0x02 it shows address 12 and endpoint (2 << 1) + 1 = 5.
void CRecEventGroupDlg::ReadToken(const CRecEvent& e, std::uint32_t pidId, int tokenPids, std::uint32_t addressId,
                                  std::uint32_t endpointId) {
  const auto& m = e.First();
  const auto& v = e.Second();
  auto* combo = Item<QComboBox>(pidId);
  // "Any" is selected first and remains if the PID is not compared or is not among the first
  // tokenPids entries.
  combo->setCurrentIndex(tokenPids);
  if (Get(m, 3) != 0) {
    for (int p = 0; p < tokenPids; ++p)
      if (kTokenPidBytes[p] == Get(v, 3)) {
        combo->setCurrentIndex(p);
        break;
      }
  }
  SetDlgItemText(addressId, (Get(m, 2) & 0x7F) != 0 ? platform::StrFormat("%X", Get(v, 2) & 0x7F) : std::string());
  SetDlgItemText(endpointId, (Get(m, 1) & 7) != 0
                                 ? platform::StrFormat("%X", static_cast<std::uint8_t>((Get(v, 1) << 1) + (Get(v, 2) >> 7)))
                                 : std::string());
}

// ---- token ---------------------------------------------------------------------------

CTokenEventGroup::CTokenEventGroup(CUsbRecOptionsEvents* page, int index, int tokenPids)
    : CRecEventGroupDlg({11271,
                         "",
                         {},
                         // One pattern a row: PID, address, endpoint, under
                         // the headings of the address and endpoint columns.
                         {{0xFFFF, ControlKind::Placeholder, "", {}},
                          platform::Beside({0xFFFF, ControlKind::Placeholder, "", {}}),
                          platform::Beside({0xFFFF, ControlKind::Static, "Addr", {}}),
                          platform::Beside({0xFFFF, ControlKind::Static, "Endp", {}}),
                          {0xFFFF, ControlKind::Static, "#1", {}},
                          platform::Beside({kPid[0], ControlKind::ComboList, "", {}}),
                          platform::Beside({kAddress[0], ControlKind::Edit, "", {}}),
                          platform::Beside({kEndpoint[0], ControlKind::Edit, "", {}}),
                          {0xFFFF, ControlKind::Static, "#2", {}},
                          platform::Beside({kPid[1], ControlKind::ComboList, "", {}}),
                          platform::Beside({kAddress[1], ControlKind::Edit, "", {}}),
                          platform::Beside({kEndpoint[1], ControlKind::Edit, "", {}}),
                          {0xFFFF, ControlKind::Static, "#3", {}},
                          platform::Beside({kPid[2], ControlKind::ComboList, "", {}}),
                          platform::Beside({kAddress[2], ControlKind::Edit, "", {}}),
                          platform::Beside({kEndpoint[2], ControlKind::Edit, "", {}}),
                          {0xFFFF, ControlKind::Static, "(Addr and Endp values are in Hex)", {}}}},
                        page, index, 2),
      tokenPids_(tokenPids) {
  // Every control of the three rows feeds UpdateCheck, so the group's tick follows any edit.
  for (int r = 0; r < 3; ++r) {
    HexEdit(*this, kAddress[r], 0, 2);
    HexEdit(*this, kEndpoint[r], 0, 1);
    WatchControls({kPid[r], kAddress[r], kEndpoint[r]});
  }
}

bool CTokenEventGroup::OnInitDialog() {
  CRecEventGroupDlg::OnInitDialog();
  for (int r = 0; r < 3; ++r) {
    auto* combo = Item<QComboBox>(kPid[r]);
    combo->clear();
    for (const char* t : {"SETUP", "IN", "OUT", "PING", "Any"}) combo->addItem(t);
    // Removing PING moves "Any" from index 4 to 3. Its index thus equals tokenPids_ for both three
    // and four PIDs, which the rest of the class relies on.
    if (tokenPids_ == 3) combo->removeItem(3);
    combo->setCurrentIndex(tokenPids_);
  }
  LineUpTable("Addr", {kPid[0], kPid[1], kPid[2]},
              {kAddress[0], kAddress[1], kAddress[2], kEndpoint[0], kEndpoint[1], kEndpoint[2]});
  return true;
}

// A row counts as defined once any of its three fields is set, so a PID alone or an address alone
// is enough.
bool CTokenEventGroup::RowDefined(int r) const {
  return Item<QComboBox>(kPid[r])->currentIndex() != tokenPids_ || !GetDlgItemText(kAddress[r]).empty() ||
         !GetDlgItemText(kEndpoint[r]).empty();
}

// Rows 0 to 2 map to events 8 to 10. Each row is blanked before the owner is checked, so an event
// held by another group leaves no old text behind.
void CTokenEventGroup::LoadEvents() {
  bool any = false;
  for (int r = 0; r < 3; ++r) {
    auto* combo = Item<QComboBox>(kPid[r]);
    combo->setCurrentIndex(tokenPids_);
    SetDlgItemText(kAddress[r], "");
    SetDlgItemText(kEndpoint[r], "");
    const CRecEvent* e = Event(8 + r);
    if (e == nullptr || e->GetOwner() != 2) continue;
    ReadToken(*e, kPid[r], tokenPids_, kAddress[r], kEndpoint[r]);
    any = true;
  }
  // Set last, so that it overrides any tick UpdateCheck made while the controls were being filled.
  SetGroupCheck(any);
}

// Does not use EventToSave, which would reset an event whoever owns it. Here an unticked group
// resets only events with its own owner code 2.
bool CTokenEventGroup::SaveEvents() {
  for (int r = 0; r < 3; ++r) {
    CRecEvent* e = Event(8 + r);
    if (e == nullptr) continue;
    if (!IsGroupChecked()) {
      if (e->GetOwner() == 2) e->Reset();
      continue;
    }
    // This must precede the blank-row test below, or an empty row would reset an event that
    // another group is using.
    if (e->IsEnabled() && e->GetOwner() != 2) continue;
    if (!RowDefined(r)) {
      // A blank row in a ticked group frees its event, so deleting one pattern does not need the
      // whole group to be unticked.
      e->Reset();
      continue;
    }
    WriteToken(*e, Item<QComboBox>(kPid[r])->currentIndex(), tokenPids_, kAddress[r], kEndpoint[r]);
    Claim(*e, 2);
  }
  return true;
}

void CTokenEventGroup::ClearGroup() {
  for (int r = 0; r < 3; ++r) {
    Item<QComboBox>(kPid[r])->setCurrentIndex(tokenPids_);
    SetDlgItemText(kAddress[r], "");
    SetDlgItemText(kEndpoint[r], "");
  }
}

void CTokenEventGroup::UpdateCheck() {
  bool any = false;
  for (int r = 0; r < 3; ++r) any = any || RowDefined(r);
  SetGroupCheck(any);
}

// Locks the rows whose events are held elsewhere and names the holder. It also unlocks rows that
// have become free, so it can be called again after other groups change.
void CTokenEventGroup::Describe() {
  for (int r = 0; r < 3; ++r) {
    const CRecEvent* e = Event(8 + r);
    const bool taken = IsForeign(e, 2);
    for (std::uint32_t id : {kPid[r], kAddress[r], kEndpoint[r]}) EnableItem(id, !taken);
    if (taken)
      AddDescriptionLine(platform::StrFormat("Token %d is used by %s group ", r + 1, GetEventGroupName(e->GetOwner()).c_str()));
  }
  AddDescriptionLine("Specify USB token events for Triggering or Filtering.");
}

// ---- frame ---------------------------------------------------------------------------

CFrameEventGroup::CFrameEventGroup(CUsbRecOptionsEvents* page, int index)
    : CRecEventGroupDlg({11270,
                         "",
                         {},
                         {{kAll, ControlKind::CheckBox, "&All Start Of Frame packets", {}},
                          {0xFFFF, ControlKind::Static, "Frame Number (0-7FF) :", {}},
                          platform::Beside({kFrame, ControlKind::Edit, "", {}}),
                          platform::Beside({0xFFFF, ControlKind::Static, "(Hex)", {}})}},
                        page, index, 7) {
  HexEdit(*this, kFrame, 0, 3);
  WatchControls({kAll, kFrame});
}

// Reads event 11. A mask of 0 in byte 2 means the frame number is not compared, which is shown as
// the "All" box.
void CFrameEventGroup::LoadEvents() {
  const CRecEvent* e = Event(11);
  const bool on = e != nullptr && e->IsEnabled();
  if (on) {
    if (Get(e->First(), 2) != 0) {
      CheckDlgButton(kAll, 0);
      // Byte 1 holds the upper three bits and byte 2 the lower eight, so 0x03 and 0x45 are shown
      // as 345.
      SetDlgItemText(kFrame, platform::StrFormat("%X", ((Get(e->Second(), 1) << 8) & 0x7FF) + Get(e->Second(), 2)));
    } else {
      CheckDlgButton(kAll, 1);
    }
  }
  SetGroupCheck(on);
}

bool CFrameEventGroup::SaveEvents() {
  CRecEvent* e = EventToSave(11);
  if (e == nullptr) return true;
  e->ClearFirst();
  e->ClearSecond();
  // The PID byte is compared in both modes. With "All" ticked it is the only byte compared, as the
  // two clears above leave the other masks at 0.
  At(e->First(), 3) = 0xFF;
  At(e->Second(), 3) = 0xA5;
  if (!Checked(kAll)) {
    const unsigned frame = ReadHex(kFrame);
    At(e->First(), 2) = 0xFF;
    At(e->First(), 1) = 0x07;
    At(e->Second(), 2) = static_cast<std::uint8_t>(frame & 0xFF);
    // Only eleven bits of the number are kept, so a larger entry is cut to its low bits; 0x345 is
    // stored as 0x45 in byte 2 and 3 in byte 1.
    At(e->Second(), 1) = static_cast<std::uint8_t>((frame >> 8) & 7);
  }
  Claim(*e, 11);
  return true;
}

void CFrameEventGroup::ClearGroup() {
  CheckDlgButton(kAll, 0);
  SetDlgItemText(kFrame, "");
}

// Keeps "All" and a frame number exclusive by emptying and disabling the edit while the box is
// ticked.
void CFrameEventGroup::UpdateCheck() {
  // Emptying the edit is itself a change that leads back here. The test for text stops that second
  // call from clearing again.
  if (Checked(kAll) && !GetDlgItemText(kFrame).empty()) SetDlgItemText(kFrame, "");
  EnableItem(kFrame, !Checked(kAll));
  SetGroupCheck(Checked(kAll) || !GetDlgItemText(kFrame).empty());
}

void CFrameEventGroup::Describe() { AddDescriptionLine("Filter all SOFs or Trigger on a frame number."); }

// ---- split ---------------------------------------------------------------------------

CSplitEventGroup::CSplitEventGroup(CUsbRecOptionsEvents* page, int index)
    : CRecEventGroupDlg({11292,
                         "",
                         {},
                         // Split type, endpoint type and addresses on the left;
                         // isochronous position, speed and E on the right.
                         {{0xFFFF, ControlKind::GroupBox, "Split Type", {}},
                          {kStart, ControlKind::RadioButton, "&Start", {}},
                          {kComplete, ControlKind::RadioButton, "&Complete", {}},
                          {kScAny, ControlKind::RadioButton, "&Don't Care", {}},
                          platform::GroupEnd(),
                          {0xFFFF, ControlKind::Static, "Endpoint Type", {}},
                          platform::Beside({kEndpointType, ControlKind::ComboList, "", {}}),
                          {0xFFFF, ControlKind::GroupBox, "Addresses (Dec)", {}},
                          {0xFFFF, ControlKind::Static, "Hub:", {}},
                          platform::Beside({kHub, ControlKind::Edit, "", {}}),
                          platform::Beside({0xFFFF, ControlKind::Static, "Port:", {}}),
                          platform::Beside({kPort, ControlKind::Edit, "", {}}),
                          platform::GroupEnd(),
                          platform::ColumnBreak(),
                          {kPositionBox, ControlKind::GroupBox, "FS Isoch Out", {}},
                          {kPosition, ControlKind::ComboList, "", {}},
                          {0xFFFF, ControlKind::GroupBox, "Speed (S)", {}},
                          {kFull, ControlKind::RadioButton, "&Full", {}},
                          {kLow, ControlKind::RadioButton, "&Low", {}},
                          {kSAny, ControlKind::RadioButton, "D&on't Care", {}},
                          {0xFFFF, ControlKind::GroupBox, "E", {}},
                          {kE0, ControlKind::RadioButton, "&0", {}},
                          {kE1, ControlKind::RadioButton, "&1", {}},
                          {kEAny, ControlKind::RadioButton, "Do&n't Care", {}}}},
                        page, index, 11) {
  HexEdit(*this, kHub, 2, 3);
  HexEdit(*this, kPort, 2, 3);
  for (std::uint32_t id : {kStart, kComplete, kScAny}) {
    OnControl(id, platform::BN_CLICKED, [this, id] {
      CheckRadioButton(kStart, kScAny, id);
      // The stored choice is the distance from the first button, so the three ids must be
      // consecutive: 0 and 1 are real values and 2 means don't care. The speed and E buttons work
      // the same way.
      sc = static_cast<int>(id - kStart);
      UpdateCheck();
      EnableIsochPosition();
    });
  }
  for (std::uint32_t id : {kFull, kLow, kSAny}) {
    OnControl(id, platform::BN_CLICKED, [this, id] {
      CheckRadioButton(kFull, kSAny, id);
      s = static_cast<int>(id - kFull);
      OnSpeedOrE();
    });
  }
  for (std::uint32_t id : {kE0, kE1, kEAny}) {
    OnControl(id, platform::BN_CLICKED, [this, id] {
      CheckRadioButton(kE0, kEAny, id);
      e = static_cast<int>(id - kE0);
      OnSpeedOrE();
    });
  }
  OnControl(kEndpointType, platform::CBN_SELCHANGE, [this] {
    // ShowFields and OnSpeedOrE set controls from the fields; this flag keeps the resulting
    // notices from writing back into them.
    if (showing_) return;
    endpointType = Item<QComboBox>(kEndpointType)->currentIndex();
    UpdateCheck();
    EnableIsochPosition();
  });
  OnControl(kPosition, platform::CBN_SELCHANGE, [this] {
    if (!showing_) OnPosition();
  });
  for (std::uint32_t id : {kHub, kPort}) {
    OnControl(id, platform::EN_CHANGE, [this, id] {
      if (showing_) return;
      bool empty = true;
      const unsigned v = ReadDecimal(id, &empty);
      // A blank edit becomes -1, meaning not compared. Larger numbers are held at 127, the most
      // the seven-bit field can take, so 200 is stored as 127.
      const int value = empty ? -1 : static_cast<int>(std::min(v, 127u));
      (id == kHub ? hub : port) = value;
      UpdateCheck();
    });
  }
}

bool CSplitEventGroup::OnInitDialog() {
  CRecEventGroupDlg::OnInitDialog();
  auto* type = Item<QComboBox>(kEndpointType);
  type->clear();
  // The order is part of the encoding: SaveEvents writes the index of the first four entries as
  // the two-bit endpoint type, and index 4 means any.
  for (const char* t : {"Control", "Isoch", "Bulk", "Interrupt", "Any"}) type->addItem(t);
  auto* pos = Item<QComboBox>(kPosition);
  pos->clear();
  for (const char* t : {"Mid", "End", "Begin", "All", "Any"}) pos->addItem(t);
  // The combo boxes must be filled before this, because it selects their "Any" entries.
  ClearGroup();
  return true;
}

// Sets every field to its don't-care value, which lies outside the range that AnyFieldDefined and
// SaveEvents accept.
void CSplitEventGroup::ResetFields() {
  endpointType = 4;
  sc = s = e = 2;
  position = 4;
  hub = port = -1;
}

// Copies the fields to the controls. The fields have to be within range, since each radio choice
// is added to the id of its first button.
void CSplitEventGroup::ShowFields() {
  showing_ = true;
  SetDlgItemText(kHub, hub < 0 ? std::string() : platform::StrFormat("%d", hub));
  SetDlgItemText(kPort, port < 0 ? std::string() : platform::StrFormat("%d", port));
  CheckRadioButton(kStart, kScAny, kStart + static_cast<std::uint32_t>(sc));
  CheckRadioButton(kFull, kSAny, kFull + static_cast<std::uint32_t>(s));
  CheckRadioButton(kE0, kEAny, kE0 + static_cast<std::uint32_t>(e));
  Item<QComboBox>(kEndpointType)->setCurrentIndex(endpointType);
  Item<QComboBox>(kPosition)->setCurrentIndex(position);
  showing_ = false;
  // Called explicitly because the selection handler that normally does it returns early while
  // showing_ is set.
  EnableIsochPosition();
}

void CSplitEventGroup::EnableIsochPosition() {
  // The position can be chosen only for a start split with the isochronous type, that is sc 0 and
  // endpoint type 1.
  const bool on = sc == 0 && endpointType == 1;
  EnableItem(kPosition, on);
  EnableItem(kPositionBox, on);
}

// Position is not tested because it merely mirrors s and e, which are.
bool CSplitEventGroup::AnyFieldDefined() const {
  return (hub >= 0 && hub <= 127) || (port >= 0 && port <= 127) || sc == 0 || sc == 1 || s == 0 || s == 1 ||
         e == 0 || e == 1 || (endpointType >= 0 && endpointType <= 3);
}

// Speed and E together form the position index, so s = 1 and e = 0 select entry 2, "Begin". If
// either is don't care, the position becomes "Any".
void CSplitEventGroup::OnSpeedOrE() {
  position = s == 2 || e == 2 ? 4 : e + 2 * s;
  // Without the flag, selecting "Any" would run OnPosition, which sets both s and e to don't care
  // and would lose the button just clicked.
  showing_ = true;
  Item<QComboBox>(kPosition)->setCurrentIndex(position);
  showing_ = false;
  UpdateCheck();
}

// The reverse of OnSpeedOrE: index 2 splits into s = 1 and e = 0, while "Any" opens both.
void CSplitEventGroup::OnPosition() {
  position = Item<QComboBox>(kPosition)->currentIndex();
  if (position == 4) {
    s = e = 2;
  } else {
    s = (position >> 1) & 1;
    e = position & 1;
  }
  CheckRadioButton(kFull, kSAny, kFull + static_cast<std::uint32_t>(s));
  CheckRadioButton(kE0, kEAny, kE0 + static_cast<std::uint32_t>(e));
  UpdateCheck();
}

void CSplitEventGroup::LoadEvents() {
  // Resetting first matters because field() below writes only the fields whose mask bits are set;
  // the others must already hold don't care.
  ResetFields();
  const CRecEvent* ev = Event(14);
  if (ev != nullptr && ev->IsEnabled()) {
    const std::uint32_t mask = CUsbRecOptions::GetEventMaskWord(*ev) & 0x7FFFFFF;
    const std::uint32_t match = CUsbRecOptions::GetEventMatchWord(*ev) & 0x7FFFFFF;
    auto field = [&](int shift, std::uint32_t bits, int& out) {
      // One set mask bit is enough for a field to count as compared, and the whole field is then
      // taken from the match word.
      if (((mask >> shift) & bits) != 0) out = static_cast<int>((match >> shift) & bits);
    };
    field(8, 0x7F, hub);
    field(15, 1, sc);
    field(16, 0x7F, port);
    field(23, 1, s);
    field(24, 1, e);
    field(25, 3, endpointType);
    position = s == 2 || e == 2 ? 4 : e + 2 * s;
  }
  ShowFields();
  SetGroupCheck(AnyFieldDefined());
}

// Packs the fields into a mask word and a match word. Hub 5, port 2, start split and type 1 with
// the rest open give mask 0x067FFFFF and match 0x02020578.
bool CSplitEventGroup::SaveEvents() {
  CRecEvent* ev = EventToSave(14);
  if (ev == nullptr) return true;
  ev->ClearFirst();
  ev->ClearSecond();
  // The low byte is compared in every case, even when all fields are open.
  std::uint32_t mask = 0xFF, match = 0x78;
  // The comma joins both assignments under the one condition. The range test also keeps the -1 of
  // an open field from being converted to a word of all ones.
  if (hub >= 0 && hub <= 127) mask |= 0x7F00, match |= static_cast<std::uint32_t>(hub) << 8;
  if (sc == 0 || sc == 1) mask |= 0x8000, match |= static_cast<std::uint32_t>(sc) << 15;
  if (port >= 0 && port <= 127) mask |= 0x7F0000, match |= static_cast<std::uint32_t>(port) << 16;
  if (s == 0 || s == 1) mask |= 0x800000, match |= static_cast<std::uint32_t>(s) << 23;
  if (e == 0 || e == 1) mask |= 0x1000000, match |= static_cast<std::uint32_t>(e) << 24;
  if (endpointType >= 0 && endpointType <= 3) mask |= 0x6000000, match |= static_cast<std::uint32_t>(endpointType) << 25;
  for (int i = 0; i < 4; ++i) {
    // The highest byte goes to index 0, so the low byte lands at index 3, where the token and
    // frame groups keep their PID.
    At(ev->First(), static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(mask >> (24 - 8 * i));
    At(ev->Second(), static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(match >> (24 - 8 * i));
  }
  Claim(*ev, 14);
  return true;
}

// ShowFields suppresses the handlers of the edits and combo boxes, so clearing does not by itself
// recompute the group's tick.
void CSplitEventGroup::ClearGroup() {
  ResetFields();
  ShowFields();
}

void CSplitEventGroup::UpdateCheck() { SetGroupCheck(AnyFieldDefined()); }
void CSplitEventGroup::Describe() { AddDescriptionLine("Specify USB Split events for Triggering or Filtering."); }

