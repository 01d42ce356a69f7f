// The event groups that share the PID comparators: the PID group and the
// transaction group.
#include <QComboBox>
#include <QLabel>
#include <QListWidget>

#include "controls/CHexEdit.h"
#include "device/CCoreRecOptions.h"
#include "device/dialogs/CRecEventGroupDlg.h"
#include "device/dialogs/CRecEventGroupDlg_p.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"

using platform::ControlKind;
using recevent::At;
using recevent::Get;

namespace {

// One row of the PID list. LoadEvents and SaveEvents work with pid alone, and the texts are for
// display, so 0x3C can read ERR/PRE in the full list and PRE in the short one.
struct PidEntry {
  const char* text;
  std::uint8_t pid;
  bool cardBus;  // offered on product type 3 (text there in cardBusText when set)
  const char* cardBusText;
};
// The order here is the row order on screen. All 17 entries make the full list; the 12 marked true
// make the short one, which leaves out DATA2, MDATA, NYET, SPLIT and PING.
constexpr PidEntry kPidEntries[] = {
    {"OUT", 0xE1, true, nullptr},    {"IN", 0x69, true, nullptr},     {"SOF", 0xA5, true, nullptr},
    {"SETUP", 0x2D, true, nullptr},  {"DATA0", 0xC3, true, nullptr},  {"DATA1", 0x4B, true, nullptr},
    {"DATA2", 0x87, false, nullptr}, {"MDATA", 0x0F, false, nullptr}, {"ACK", 0xD2, true, nullptr},
    {"NAK", 0x5A, true, nullptr},    {"STALL", 0x1E, true, nullptr},  {"NYET", 0x96, false, nullptr},
    {"ERR/PRE", 0x3C, true, "PRE"},  {"SPLIT", 0x78, false, nullptr}, {"PING", 0xB4, false, nullptr},
    {"0xFF", 0xFF, true, nullptr},   {"0xC1", 0x83, true, nullptr},
};
// Indexed by the row of the handshake list, so the order must match the texts added in
// CTransactionEventGroup::OnInitDialog. With tokenPids_ at 3 the last byte is not reached, just as
// the NYET row is removed there.
constexpr std::uint8_t kHandshakeBytes[] = {0xD2, 0x5A, 0x1E, 0x96};  // ACK, NAK, STALL, NYET


}  // namespace

// ---- PID -----------------------------------------------------------------------------

CPidEventGroup::CPidEventGroup(CUsbRecOptionsEvents* page, int index, int listLength)
    : CRecEventGroupDlg({11267,
                         "",
                         {},
                         {{0xFFFF, ControlKind::Static, "PIDs:", {}},
                          {kList, ControlKind::ListBox, "", {}},
                          {kLabel, ControlKind::Static, "#_selected", {}}}},
                        page, index, 1),
      listLength_(listLength) {
  auto* list = Item<QListWidget>(kList);
  list->setSelectionMode(QAbstractItemView::MultiSelection);
  connect(list, &QListWidget::itemClicked, this, [this, list](QListWidgetItem* item) {
    lastClicked_ = list->row(item);
    UpdateCheck();
  });
}

// Gives the byte behind each list row, by row number. It must filter the table exactly as
// OnInitDialog does, or a row would stand for another row's byte: ACK is row 8 in the full list
// but row 6 in the short one.
std::vector<std::uint8_t> CPidEventGroup::PidBytes() const {
  std::vector<std::uint8_t> bytes;
  for (const PidEntry& e : kPidEntries)
    if (listLength_ == 17 || e.cardBus) bytes.push_back(e.pid);
  return bytes;
}

// Fills the list with the entries this list length offers, in table order. free_ starts at 3, one
// for each PID comparator, until Describe counts those that are available.
bool CPidEventGroup::OnInitDialog() {
  free_ = 3;
  CRecEventGroupDlg::OnInitDialog();
  auto* list = Item<QListWidget>(kList);
  list->clear();
  for (const PidEntry& e : kPidEntries) {
    if (listLength_ == 17) list->addItem(e.text);
    else if (e.cardBus) list->addItem(e.cardBusText ? e.cardBusText : e.text);
  }
  // Every PID shows at once.
  list->setMinimumHeight(list->count() * list->sizeHintForRow(0) + 2 * list->frameWidth());
  return true;
}

// Selects the rows whose bytes stand in comparators 4 to 6, taking only events of this group
// (owner 1), since the transaction group uses the same comparators. The selection is cleared first
// because the loop only adds rows. Two comparators with the same byte select one row, which the
// label counts once.
void CPidEventGroup::LoadEvents() {
  ClearGroup();
  auto* list = Item<QListWidget>(kList);
  const std::vector<std::uint8_t> bytes = PidBytes();
  bool any = false;
  for (int id : {4, 5, 6}) {
    const CRecEvent* e = Event(id);
    if (e == nullptr || e->GetOwner() != 1) continue;
    any = true;
    for (std::size_t i = 0; i < bytes.size(); ++i)
      if (bytes[i] == Get(e->Second(), 1)) list->item(static_cast<int>(i))->setSelected(true);
  }
  SetDlgItemText(kLabel, platform::StrFormat("(%i selected)", static_cast<int>(list->selectedItems().size())));
  SetGroupCheck(any);
}

// Writes the selected PIDs into comparators 4 to 6 in list order, packed from the lowest one not
// held by another group. When unchecked, it resets only the events this group owns. With OUT, IN
// and ACK stored and OUT then deselected, event 4 takes IN, event 5 takes ACK and event 6 is
// reset.
bool CPidEventGroup::SaveEvents() {
  if (!IsGroupChecked()) {
    for (int id : {4, 5, 6})
      if (CRecEvent* e = Event(id); e != nullptr && e->GetOwner() == 1) e->Reset();
    return true;
  }
  auto* list = Item<QListWidget>(kList);
  const std::vector<std::uint8_t> bytes = PidBytes();
  std::vector<std::uint8_t> chosen;
  for (int i = 0; i < list->count() && chosen.size() < 15; ++i)
    if (list->item(i)->isSelected()) chosen.push_back(bytes[static_cast<std::size_t>(i)]);
  // Each PID keeps the external-output flag it had, whichever comparator takes it.
  std::vector<std::pair<std::uint8_t, bool>> flags;
  // The flags are read before the loop below changes any event and are looked up by PID byte,
  // because packing can move a PID: a flag set for IN on event 5 follows it to event 4.
  for (int id : {4, 5, 6})
    if (const CRecEvent* e = Event(id); e != nullptr && e->IsEnabled() && e->GetOwner() == 1)
      flags.emplace_back(Get(e->Second(), 1), e->IsExternalOutputOn());
  std::size_t next = 0;
  for (int id : {4, 5, 6}) {
    CRecEvent* e = Event(id);
    if (e == nullptr || IsForeign(e, 1)) continue;
    if (next >= chosen.size()) {
      e->Reset();
      continue;
    }
    const std::uint8_t pid = chosen[next++];
    Claim(*e, 1);
    e->ClearSecond();
    At(e->Second(), 1) = pid;
    bool flag = false;
    for (const auto& [byte, on] : flags)
      if (byte == pid) flag = on;
    e->SetExternalOutput(flag);
  }
  return true;
}

void CPidEventGroup::ClearGroup() {
  Item<QListWidget>(kList)->clearSelection();
  SetDlgItemText(kLabel, "(0 selected)");
}

// Keeps the selection within free_ by dropping one row, then updates the label and the group's
// check. The topmost row goes, unless it is the one just clicked; then the bottom one goes. With
// free_ at 3 and rows 1, 2 and 5 selected, clicking row 7 drops row 1, while clicking row 0 drops
// row 5.
void CPidEventGroup::UpdateCheck() {
  auto* list = Item<QListWidget>(kList);
  std::vector<int> selected;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->isSelected()) selected.push_back(i);
  if (static_cast<int>(selected.size()) > free_ && !selected.empty()) {
    const int drop = selected.front() == lastClicked_ ? selected.back() : selected.front();
    list->item(drop)->setSelected(false);
    selected.erase(std::find(selected.begin(), selected.end(), drop));
  }
  SetDlgItemText(kLabel, platform::StrFormat("(%i selected)", static_cast<int>(selected.size())));
  SetGroupCheck(!selected.empty());
}

// Counts the comparators that are disabled or already this group's own, and names the owner of
// each of the others. The count is the limit UpdateCheck applies, and at 0 the list is disabled.
// If the transaction group holds only event 5, PID 2 is reported as used and up to 2 PIDs may be
// selected.
void CPidEventGroup::Describe() {
  free_ = 0;
  for (int i = 0; i < 3; ++i) {
    const CRecEvent* e = Event(4 + i);
    if (e == nullptr) continue;
    if (!e->IsEnabled() || e->GetOwner() == 1) {
      ++free_;
    } else {
      AddDescriptionLine(
          platform::StrFormat("PID %d is used by %s group ", i + 1, GetEventGroupName(e->GetOwner()).c_str()));
    }
  }
  EnableItem(kList, free_ != 0);
  if (free_ == 0) AddDescriptionLine("No PIDs available for selection.");
  else if (free_ == 1) AddDescriptionLine("Select one PID for Triggering.");
  else AddDescriptionLine(platform::StrFormat("Select up to %d PIDs for Triggering.", free_));
}

// ---- transactions --------------------------------------------------------------------

CTransactionEventGroup::CTransactionEventGroup(CUsbRecOptionsEvents* page, int index, int tokenPids)
    : CRecEventGroupDlg({11264,
                         "",
                         {},
                         // A row each: its name, token PID, address,
                         // endpoint and handshake under the columns'
                         // headings; the data pattern under the first.
                         {{0xFFFF, ControlKind::Placeholder, "", {}},
                          platform::Beside({0xFFFF, ControlKind::Static, "Token PID", {}}),
                          platform::Beside({0xFFFF, ControlKind::Static, "Addr", {}}),
                          platform::Beside({0xFFFF, ControlKind::Static, "Endp", {}}),
                          platform::Beside({0xFFFF, ControlKind::Static, "Handshake", {}}),
                          {0xFFFF, ControlKind::Static, "Transaction #1", {}},
                          platform::Beside({kToken[0], ControlKind::ComboList, "", {}}),
                          platform::Beside({kAddress[0], ControlKind::Edit, "", {}}),
                          platform::Beside({kEndpoint[0], ControlKind::Edit, "", {}}),
                          platform::Beside({kHandshake[0], ControlKind::ComboList, "", {}}),
                          {0xFFFF, ControlKind::Static, "Data", {}},
                          platform::Beside({kData, ControlKind::Edit, "", {}}),
                          platform::Beside({kEditButton, ControlKind::Button, "Edit...", {}}),
                          {kCount, ControlKind::Static, "Number of Bytes: 0 of 16", {}},
                          {0xFFFF, ControlKind::Static, "Transaction #2", {}},
                          platform::Beside({kToken[1], ControlKind::ComboList, "", {}}),
                          platform::Beside({kAddress[1], ControlKind::Edit, "", {}}),
                          platform::Beside({kEndpoint[1], ControlKind::Edit, "", {}}),
                          platform::Beside({kHandshake[1], ControlKind::ComboList, "", {}}),
                          {0xFFFF, ControlKind::Static, "Transaction #3", {}},
                          platform::Beside({kToken[2], ControlKind::ComboList, "", {}}),
                          platform::Beside({kAddress[2], ControlKind::Edit, "", {}}),
                          platform::Beside({kEndpoint[2], ControlKind::Edit, "", {}}),
                          platform::Beside({kHandshake[2], ControlKind::ComboList, "", {}}),
                          {0xFFFF, ControlKind::Static, "(Addr and Endp values are in Hex)", {}}}},
                        page, index, 9),
      tokenPids_(tokenPids),
      pattern_(this, 16, 16, true) {
  auto* data = new CHexEdit(this);
  AddControl(kData, data);
  pattern_.Attach(data, Item<QLabel>(kCount));
  for (int r = 0; r < 3; ++r) {
    for (auto [id, limit] : {std::pair{kAddress[r], 2}, std::pair{kEndpoint[r], 1}}) {
      auto* edit = new CHexEdit(this);
      edit->setMaxLength(limit);
      AddControl(id, edit);
    }
    WatchControls({kToken[r], kAddress[r], kEndpoint[r], kHandshake[r]});
  }
  WatchControls({kData});
  OnControl(kEditButton, platform::BN_CLICKED, [this] { pattern_.EditBytes(); });
}

// Fills the lists so that index tokenPids_ is Any for the token and blank for the handshake. With
// 4 that is the fifth entry; with 3, removing PING and NYET at index 3 moves the last entry up to
// 3. The other methods take this index to mean that nothing is chosen.
bool CTransactionEventGroup::OnInitDialog() {
  CRecEventGroupDlg::OnInitDialog();
  for (int r = 0; r < 3; ++r) {
    auto* token = Item<QComboBox>(kToken[r]);
    auto* hand = Item<QComboBox>(kHandshake[r]);
    token->clear();
    hand->clear();
    for (const char* t : {"SETUP", "IN", "OUT", "PING", "Any"}) token->addItem(t);
    for (const char* t : {"ACK", "NAK", "STALL", "NYET", "    "}) hand->addItem(t);
    if (tokenPids_ < 4) {
      token->removeItem(3);
      hand->removeItem(3);
    }
    token->setCurrentIndex(tokenPids_);
    hand->setCurrentIndex(tokenPids_);
  }
  LineUpTable("Token PID", {kToken[0], kToken[1], kToken[2]},
              {kAddress[0], kAddress[1], kAddress[2], kEndpoint[0], kEndpoint[1], kEndpoint[2]});
  return true;
}

// A row is usable only if no other group holds its token comparator (8 + r) or its PID comparator
// (4 + r); the first row also needs the data comparator 16. Describe disables the controls of a
// row that fails this, and SaveEvents skips it.
bool CTransactionEventGroup::RowFree(int r) const {
  if (IsForeign(Event(8 + r), 9) || IsForeign(Event(4 + r), 9)) return false;
  return r != 0 || !IsForeign(Event(16), 9);
}

bool CTransactionEventGroup::RowDefined(int r) const {
  return Item<QComboBox>(kToken[r])->currentIndex() != tokenPids_ ||
         Item<QComboBox>(kHandshake[r])->currentIndex() != tokenPids_ || !GetDlgItemText(kAddress[r]).empty() ||
         !GetDlgItemText(kEndpoint[r]).empty() || (r == 0 && !GetDlgItemText(kData).empty());
}

// Resets the events a row uses: 9, 5 and 26 for the second row; 8, 4, 25 and also 16 for the
// first. It does not look at owners, so SaveEvents calls it only after RowFree.
void CTransactionEventGroup::ResetRow(int r) {
  for (int id : {8 + r, 4 + r, 25 + r})
    if (CRecEvent* e = Event(id)) e->Reset();
  if (r == 0)
    if (CRecEvent* e = Event(16)) e->Reset();
}

// Shows a row only when this group owns every event it needs, four for the first row and three for
// the others. Otherwise the row's controls are emptied, so that nothing from an earlier load stays
// in them.
void CTransactionEventGroup::LoadEvents() {
  bool any = false;
  for (int r = 0; r < 3; ++r) {
    const CRecEvent* token = Event(8 + r);
    const CRecEvent* pid = Event(4 + r);
    const CRecEvent* trans = Event(25 + r);
    const CRecEvent* data = r == 0 ? Event(16) : nullptr;
    const bool ours = token && pid && trans && token->GetOwner() == 9 && pid->GetOwner() == 9 &&
                      trans->GetOwner() == 9 && (r != 0 || (data && data->GetOwner() == 9));
    if (ours) {
      ReadToken(*token, kToken[r], tokenPids_, kAddress[r], kEndpoint[r]);
      for (int h = 0; h < tokenPids_; ++h)
        if (kHandshakeBytes[h] == Get(pid->Second(), 1)) Item<QComboBox>(kHandshake[r])->setCurrentIndex(h);
      if (r == 0) pattern_.LoadPattern();
      any = true;
    } else {
      Item<QComboBox>(kToken[r])->setCurrentIndex(tokenPids_);
      Item<QComboBox>(kHandshake[r])->setCurrentIndex(tokenPids_);
      SetDlgItemText(kAddress[r], "");
      SetDlgItemText(kEndpoint[r], "");
      if (r == 0) SetDlgItemText(kData, "");
    }
  }
  SetGroupCheck(any);
}

// Stores each free, defined row in its token, PID and transaction events, plus the data pattern
// for the first row, and resets rows left empty. A defined row without a handshake stops the
// saving with a message; on a change of selection the false result brings the user back to this
// group. Rows before it are already written by then.
bool CTransactionEventGroup::SaveEvents() {
  if (!IsGroupChecked()) {
    for (int r = 0; r < 3; ++r)
      if (RowFree(r)) ResetRow(r);
    return true;
  }
  for (int r = 0; r < 3; ++r) {
    if (!RowFree(r)) continue;
    CRecEvent* token = Event(8 + r);
    CRecEvent* pid = Event(4 + r);
    CRecEvent* trans = Event(25 + r);
    if (token == nullptr || pid == nullptr || trans == nullptr) continue;
    token->ClearFirst();
    token->ClearSecond();
    pid->ClearFirst();
    pid->ClearSecond();
    if (!RowDefined(r)) {
      ResetRow(r);
      continue;
    }
    const int hand = Item<QComboBox>(kHandshake[r])->currentIndex();
    // Index tokenPids_ is the blank entry and -1 is no selection. Neither may reach
    // kHandshakeBytes, where -1 and 4 lie outside the array.
    if (hand < 0 || hand >= tokenPids_) {
      platform::MessageBox(platform::StrFormat("Specify Handshake for Transaction #%d", r + 1),
                           platform::MB_OK | platform::MB_ICONWARNING);
      return false;
    }
    WriteToken(*token, Item<QComboBox>(kToken[r])->currentIndex(), tokenPids_, kAddress[r], kEndpoint[r]);
    At(pid->Second(), 1) = kHandshakeBytes[hand];
    for (CRecEvent* e : {token, pid}) {
      // Only an event that was not enabled gets the action -1, so saving again keeps the action of
      // one already in use. The test must therefore come before SetEnabled.
      if (!e->IsEnabled()) e->SetAction(-1);
      e->SetOwner(9);
      e->SetEnabled(true);
    }
    if (r == 0) pattern_.SavePattern(-1, true);
    Claim(*trans, 9);
  }
  return true;
}

void CTransactionEventGroup::ClearGroup() {
  for (int r = 0; r < 3; ++r) {
    SetDlgItemText(kAddress[r], "");
    SetDlgItemText(kEndpoint[r], "");
    Item<QComboBox>(kToken[r])->setCurrentIndex(tokenPids_);
    Item<QComboBox>(kHandshake[r])->setCurrentIndex(tokenPids_);
  }
  SetDlgItemText(kData, "");
}

void CTransactionEventGroup::UpdateCheck() {
  bool any = false;
  for (int r = 0; r < 3; ++r) any = any || RowDefined(r);
  SetGroupCheck(any);
}

void CTransactionEventGroup::Describe() {
  for (int r = 0; r < 3; ++r) {
    const bool free = RowFree(r);
    for (std::uint32_t id : {kToken[r], kAddress[r], kEndpoint[r], kHandshake[r]}) EnableItem(id, free);
    if (r == 0) {
      EnableItem(kData, free);
      EnableItem(kEditButton, free);
    }
    if (free) continue;
    auto foreignOwner = [](const CRecEvent* e) {
      return e != nullptr && e->GetOwner() != 0 && e->GetOwner() != 9 ? e->GetOwner() : 0;
    };
    // The data, token and PID events are tried in that order, and the first foreign owner is
    // named. The PID event needs no test of its own: the row is not free, and the others were not
    // the reason.
    int owner = r == 0 ? foreignOwner(Event(16)) : 0;
    if (owner == 0) owner = foreignOwner(Event(8 + r));
    if (owner == 0 && Event(4 + r) != nullptr) owner = Event(4 + r)->GetOwner();
    AddDescriptionLine(
        platform::StrFormat("Transaction %d is used by %s group ", r + 1, GetEventGroupName(owner).c_str()));
  }
  AddDescriptionLine("Select Transactions for Filtering or Triggering");
}
