/*
 * Turns the controls of eight event groups into the event blocks of the recording options and
 * back, showing one group's controls at a time. OnSetActive decodes the working copy, Work(), into
 * the controls; a control's change goes through ControlChanged to its group's rule, which derives
 * the group's check again; OnKillActive encodes the controls into Work(). OnOK copies those blocks
 * to Current(), so it relies on OnKillActive having run before it. The group number 0-7 is the
 * index of the name and hint tables, the case of the switches and the value of shown_. Token and
 * frame numbers are stored bit-reversed through Rev8, so encoder and decoder have to change
 * together.
 */
#include "legacy/recopts/ROptUSBTriggerPage.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <vector>

#include <QBoxLayout>
#include <QComboBox>
#include <QListWidget>
#include <QStyle>

#include "controls/CHexEdit.h"
#include "legacy/RecOptionsEdit.h"
#include "legacy/dravo/DialogControls_p.h"
#include "legacy/recopts/CGroupCheckListBox.h"
#include "legacy/recopts/RequestPatternSheet.h"
#include "platform/ui/DialogColumns.h"

namespace legacy {

namespace {

using dialog_controls::C;
using platform::ControlKind;

// The position here is the group number used in the whole class: reordering the names means
// reordering the hints and the cases of SyncGroup, ClearGroup and ShowGroupControls.
const char* const kGroupNames[8] = {"Packet Identifiers", "Token Patterns", "Frame Patterns", "Device Request",
                                    "Data Pattern",       "Bus Conditions", "Errors",         "External Signals"};
// Indexed by group number without a further check in SelectGroup, which has turned away indexes
// below 0 and above 7 by then.
const char* const kGroupHints[8] = {"Select up to 2 PIDs for triggering",
                                    "Specify USB token events for triggering/filtering",
                                    "Filter all SOF's or trigger on a Frame Number",
                                    "Specify USB device requests for triggering",
                                    "Specify up to 8 consecutive data bytes for triggering",
                                    "Select one ore more types of bus signaling for triggering",
                                    "Select errors of different types for triggering",
                                    "Enable one or more external inputs for triggering"};
// The PID list (strings 2514-2523) and the stored bytes of its items.
const char* const kPidNames[10] = {"DATA1", "DATA0", "SETUP", "SOF", "IN", "OUT", "NAK", "ACK", "PRE", "STALL"};
// Same order as kPidNames: OnKillActive stores the byte at the selected row, and OnSetActive finds
// the row again by the byte. The bytes have to stay distinct, or one stored event would select two
// rows.
const std::uint8_t kPidBytes[10] = {0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87, 0x5A, 0x4B, 0x3C, 0x78};
// Token combo boxes: SETUP, IN, OUT, then "Any".
const std::uint8_t kTokenBytes[3] = {0xB4, 0x96, 0x87};

// The group controls fill the range 3000-3050, which ShowGroupControls hides as a whole; the list,
// the hint and "Uncheck All" lie outside it and stay visible. A new group control needs an id
// inside the range to be hidden with the others.
constexpr std::uint32_t kGroupList = 1090, kHint = 1091, kPidList = 3018, kPidCount = 3019, kRequestEdit = 3017,
                        kPatternEdit = 3020, kAllSof = 3026, kFrameEdit = 3028, kToggleAddress = 3045,
                        kToggleEndpoint = 3046, kToggleOut = 3047, kToggleIn = 3048, kEofEdit = 3049;

// Hex digits of the first four characters; empty: not specified.
bool ReadHex(const std::string& text, unsigned& value) {
  // On empty text value is left untouched, so callers set it to 0 first. The result lets them tell
  // a typed 0 from nothing typed: address "0" is a condition, an empty address is not.
  if (text.empty()) return false;
  // Text without leading hex digits gives 0 here, still with a true result; range limits are
  // applied by the callers through masks.
  value = static_cast<unsigned>(std::strtoul(text.substr(0, 4).c_str(), nullptr, 16));
  return true;
}

// Upper case without leading zeros: 5 gives "5" and 0 gives "0", not an empty text, which would
// read back as not specified.
std::string Hex(unsigned v) {
  char t[16];
  std::snprintf(t, sizeof t, "%X", v);
  return t;
}

// Low byte first whatever the machine's byte order, the counterpart of PutWord: the bytes 0x85,
// 0x12 give 0x1285.
std::uint16_t Word(const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0] | (b[1] << 8)); }
// Stores the low 16 bits and drops the rest; the caller's array needs two bytes from b on.
void PutWord(std::uint8_t* b, unsigned w) {
  b[0] = static_cast<std::uint8_t>(w & 0xFF);
  b[1] = static_cast<std::uint8_t>((w >> 8) & 0xFF);
}

// The group list on the left; on the right the hint and the controls of
// the selected group: the token table (headings over the PID, address and
// endpoint columns, a row each for #1-#3), the pattern group box with a
// request or data pattern and its "Edit" button, the PID list, the bus
// conditions, the frame pattern, the errors with the data toggle and EOF
// offset settings, and the external inputs.
std::vector<platform::ControlTemplate> Controls() {
  using platform::Beside;
  // The order is the layout: a plain entry starts a row, Beside() continues it and ColumnBreak()
  // starts the right-hand column. The Placeholder entries with an id are filled by the constructor
  // through AddControl.
  std::vector<platform::ControlTemplate> c = {C(kGroupList, ControlKind::Placeholder, ""),
                                              C(kIdcUncheckAll, ControlKind::Button, "Unchec&k All"),
                                              platform::ColumnBreak(),
                                              C(kHint, ControlKind::Static, " "),
                                              C(0, ControlKind::Placeholder, ""),
                                              Beside(C(3000, ControlKind::Static, "PID")),
                                              Beside(C(3001, ControlKind::Static, "Address")),
                                              Beside(C(3002, ControlKind::Static, "Endpoint"))};
  // Ids run by column, not by row: combos 3006-3008, addresses 3009-3011, endpoints 3012-3014. Row
  // i is thus 3006 + i, 3009 + i and 3012 + i, and ControlChanged can take 3006-3014 as one token
  // range.
  for (std::uint32_t i = 0; i < 3; ++i) {
    c.push_back(C(3003 + i, ControlKind::Static, i == 0 ? "#1" : i == 1 ? "#2" : "#3"));
    c.push_back(Beside(C(3006 + i, ControlKind::ComboList, "")));
    c.push_back(Beside(C(3009 + i, ControlKind::Placeholder, "")));
    c.push_back(Beside(C(3012 + i, ControlKind::Placeholder, "")));
  }
  // Both patterns share this one box; ShowGroupControls changes its title and shows either
  // 3016-3017 or 3020-3021 in it.
  c.push_back(C(3015, ControlKind::GroupBox, "Device Request"));
  c.push_back(C(kRequestEdit, ControlKind::Placeholder, ""));
  c.push_back(Beside(C(3016, ControlKind::Button, "Edit")));
  c.push_back(C(kPatternEdit, ControlKind::Placeholder, ""));
  c.push_back(Beside(C(3021, ControlKind::Button, "Edit")));
  c.push_back(platform::GroupEnd());
  c.push_back(C(kPidList, ControlKind::ListBox, ""));
  c.push_back(C(kPidCount, ControlKind::Static, "(0 selected)"));
  // Box 3022 + i is bit i of the bus condition mask, so the ids of these four fix the stored bits.
  c.push_back(C(3022, ControlKind::CheckBox, "USB &Reset"));
  c.push_back(C(3023, ControlKind::CheckBox, "Si&ngle-ended one"));
  c.push_back(C(3024, ControlKind::CheckBox, "&Suspend"));
  c.push_back(C(3025, ControlKind::CheckBox, "Res&ume"));
  c.push_back(C(kAllSof, ControlKind::CheckBox, "&All Start Of Frame packets"));
  c.push_back(C(3027, ControlKind::Static, "Frame Number (0-7FF) :"));
  c.push_back(Beside(C(kFrameEdit, ControlKind::Placeholder, "")));
  const char* errors[9] = {"Bad &Pid", "Bit St&uff", "&CRC", "&EOP", "&Babble Start Violation",
                           "Babble End Violation (or &LOA)", "&Frame Len", "&Time-out or Turn-around Violation",
                           "Bad &Data Toggle"};
  // Box 3029 + i becomes bit i of the 16-bit error mask. Changing the order of the texts would
  // change the meaning of stored options; the last one, 3037, is bit 8 and so falls in the second
  // mask byte.
  for (std::uint32_t i = 0; i < 9; ++i) c.push_back(C(3029 + i, ControlKind::CheckBox, errors[i]));
  // The data toggle's device and direction (with "Bad Data Toggle"), and
  // the babble check point (with the babble errors).
  c.push_back(C(3043, ControlKind::Static, "Addr:"));
  c.push_back(Beside(C(kToggleAddress, ControlKind::Placeholder, "")));
  c.push_back(Beside(C(3044, ControlKind::Static, "Endp:")));
  c.push_back(Beside(C(kToggleEndpoint, ControlKind::Placeholder, "")));
  c.push_back(Beside(C(kToggleOut, ControlKind::RadioButton, "&OUT")));
  c.push_back(Beside(C(kToggleIn, ControlKind::RadioButton, "&IN")));
  c.push_back(C(3050, ControlKind::Static, "EOF offset:"));
  c.push_back(Beside(C(kEofEdit, ControlKind::Placeholder, "")));
  // As with the errors, input i is bit i of its event's mask byte.
  for (std::uint32_t i = 0; i < 5; ++i) {
    static const char* inputs[5] = {"Trigger Input &0", "Trigger Input &1", "Trigger Input &2", "Trigger Input &3",
                                    "Trigger Input &4"};
    c.push_back(C(3038 + i, ControlKind::CheckBox, inputs[i]));
  }
  // The group controls start hidden: selecting a group shows its own, and
  // the page is as tall as one group's controls, not all of them. (The
  // pattern group box hides once it holds its controls.)
  for (platform::ControlTemplate& control : c)
    if (control.id >= 3000 && control.id <= 3050 && control.id != 3015) control.hidden = true;
  return c;
}

}  // namespace

// Builds the controls and their layout only. The list entries and the handlers come in
// OnInitDialog, the values in OnSetActive.
ROptUSBTriggerPage::ROptUSBTriggerPage(ROptsPSheet* sheet)
    : RecOptsPage(platform::DialogTemplate{218, "Events", {}, Controls()}, sheet) {
  setWindowTitle("Events");
  // Hidden here because Controls() leaves the group box out of its hidden flags.
  ShowItem(3015, false);
  groups_ = new CGroupCheckListBox(this);
  AddControl(kGroupList, groups_);
  // Puts a hex edit in place of the placeholder with this id. The limit is in digits, and so
  // bounds what OnKillActive can read: two for an address, one for an endpoint, three for a frame
  // number.
  auto edit = [this](std::uint32_t id, int limit) {
    auto* e = new CHexEdit(this);
    e->olderKeys = true;
    if (limit > 0) e->setMaxLength(limit);
    AddControl(id, e);
    e->hide();  // as the group controls start
  };
  for (std::uint32_t i = 0; i < 3; ++i) {
    edit(3009 + i, 2);
    edit(3012 + i, 1);
  }
  // A pattern holds 8 bytes: 16 digits (the device request edit too).
  edit(kRequestEdit, 16);
  edit(kPatternEdit, 16);
  edit(kFrameEdit, 3);
  edit(kToggleAddress, 2);
  edit(kToggleEndpoint, 1);
  edit(kEofEdit, 5);
  // The token table: the headings over their columns, the edits of one or
  // two digits no wider than their headings need.
  const int narrow = fontMetrics().horizontalAdvance(QStringLiteral("WWW")) + 12;
  for (std::uint32_t id = 3009; id <= 3014; ++id) GetDlgItem(id)->setMaximumWidth(narrow);
  // The data toggle's address and endpoint as narrow, the frame number
  // and the EOF offset as wide as their three and five digits; each row
  // keeps to the left.
  for (std::uint32_t id : {kToggleAddress, kToggleEndpoint}) GetDlgItem(id)->setFixedWidth(narrow);
  GetDlgItem(kFrameEdit)->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 12);
  GetDlgItem(kEofEdit)->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
  for (std::uint32_t id : {kToggleAddress, kFrameEdit, kEofEdit})
    if (auto* row = qobject_cast<QBoxLayout*>(platform::LayoutHolding(GetDlgItem(id)))) row->addStretch(1);
  // The group list as wide as its longest name with its check box, so
  // that it keeps its width whichever group's controls show, and leaves
  // the rest of the page to the hint and those controls.
  int names = 0;
  for (const char* name : kGroupNames) names = std::max(names, groups_->fontMetrics().horizontalAdvance(name));
  groups_->setFixedWidth(names + style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6 * groups_->frameWidth() + 24);
  // The heading row and the three token rows are separate layouts, so their columns would not
  // match by themselves; the four are collected here and lined up together.
  std::vector<std::vector<QWidget*>> table{platform::RowHolding(GetDlgItem(3000))};
  for (std::uint32_t id = 3006; id <= 3008; ++id) table.push_back(platform::RowHolding(GetDlgItem(id)));
  platform::LineUpColumns(table);
  // The selected group's controls keep to the top of their column; the PID
  // list, shown with its group only, is as tall as its ten entries.
  if (QWidget* pids = GetDlgItem(kPidList)) {
    // A Preferred vertical policy keeps the list from claiming spare height; the stretch added to
    // the column below takes it instead.
    pids->setSizePolicy(pids->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    pids->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("SETUP")) * 3);
    if (QLayout* row = platform::LayoutHolding(pids))
      if (auto* column = qobject_cast<QBoxLayout*>(row->parent())) column->addStretch(1);
  }
}

// Fills the lists and connects the handlers. The entries and the "Any" choices are set before the
// connections, so that filling them does not run the group rules.
bool ROptUSBTriggerPage::OnInitDialog() {
  RecOptsPage::OnInitDialog();
  for (const char* name : kGroupNames) groups_->AddString(name);
  // The two pattern groups cannot be used with this engine: they are unchecked and disabled here,
  // and OnSetActive takes their checks off again after loading. The strings have to be in the list
  // first, since the calls go by row.
  if (Current().twoChannelEngine) {
    for (int g : {3, 4}) {
      groups_->SetCheck(g, 0);
      groups_->Enable(g, false);
    }
  }
  auto* pids = Item<QListWidget>(kPidList);
  for (const char* name : kPidNames) pids->addItem(name);
  pids->setSelectionMode(QAbstractItemView::MultiSelection);
  for (std::uint32_t id = 3006; id <= 3008; ++id) {
    auto* combo = Item<QComboBox>(id);
    for (const char* t : {"SETUP", "IN", "OUT", "Any"}) combo->addItem(t);
    // Index 3 is "Any", one past the end of kTokenBytes. The rest of the class tests for 3 before
    // using the index in that table.
    combo->setCurrentIndex(3);
  }
  OnControl(kGroupList, platform::LBN_SELCHANGE, [this] { SelectGroup(groups_->GetCurSel()); });
  OnControl(kGroupList, platform::LBN_DBLCLK, [this] { SelectGroup(groups_->GetCurSel()); });
  // Reacts to the check box of a row, apart from its selection: a group can be checked or
  // unchecked without its controls being the ones shown.
  connect(groups_, &QListWidget::itemChanged, this, [this](QListWidgetItem* it) { GroupCheckChanged(groups_->row(it)); });
  connect(pids, &QListWidget::itemClicked, this, [this, pids](QListWidgetItem* it) {
    // Moves the caret to the clicked row and leaves the selection alone. PidRule reads the caret
    // to know which PID is the newest, so this has to come first.
    pids->setCurrentItem(it, QItemSelectionModel::NoUpdate);
    PidRule();
  });
  OnControl(kIdcUncheckAll, platform::BN_CLICKED, [this] { OnUncheckAll(); });
  // Connects the whole id range with the notification that fits the widget's type. The PID list is
  // left out because itemClicked above serves it; ids without a branch in ControlChanged, such as
  // the "Edit" buttons, have no effect there.
  for (std::uint32_t id = 3006; id <= 3050; ++id) {
    if (id == kPidList) continue;
    QWidget* w = GetDlgItem(id);
    if (w == nullptr) continue;
    const std::uint32_t code = qobject_cast<QComboBox*>(w)   ? platform::CBN_SELCHANGE
                               : qobject_cast<QLineEdit*>(w) ? platform::EN_CHANGE
                                                             : platform::BN_CLICKED;
    OnControl(id, code, [this, id] { ControlChanged(id); });
  }
  // "Edit" of the device request and of the data pattern.
  OnControl(3016, platform::BN_CLICKED, [this] { EditPattern(true); });
  OnControl(3021, platform::BN_CLICKED, [this] { EditPattern(false); });
  // No group is selected yet: -1 hides the controls and keeps OnSetActive from showing any until
  // SelectGroup has run.
  ShowGroupControls(-1);
  return true;
}

// Hides the whole range first and then shows the group's part, so no control of the previous group
// can remain. It changes visibility and the pattern box's title, but no values; -1 shows nothing.
void ROptUSBTriggerPage::ShowGroupControls(int group) {
  shown_ = group;
  for (std::uint32_t id = 3000; id <= 3050; ++id)
    if (GetDlgItem(id) != nullptr) ShowItem(id, false);
  auto show = [this](std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t id = first; id <= last; ++id) ShowItem(id, true);
  };
  switch (group) {
    case 0: show(3018, 3019); break;
    case 1:
      // This engine gets the headings and row #1 only. The ids run by column, so the row's three
      // inputs have to be named one by one.
      if (Current().twoChannelEngine) {
        show(3000, 3003);
        for (std::uint32_t id : {3006u, 3009u, 3012u}) ShowItem(id, true);
      } else {
        show(3000, 3014);
      }
      break;
    case 2: show(3026, 3028); break;
    case 3:
      SetDlgItemText(3015, "Device Request");
      show(3015, 3017);
      break;
    case 4:
      SetDlgItemText(3015, "Data Pattern");
      ShowItem(3015, true);
      show(3020, 3021);
      break;
    case 5: show(3022, 3025); break;
    case 6:
      show(3029, 3037);
      // The extra settings depend on their boxes: 3037 brings the data toggle's address, endpoint
      // and direction, either babble box the EOF offset. ErrorRule applies the same conditions
      // when a box changes.
      if (IsDlgButtonChecked(3037)) show(3043, 3048);
      if (IsDlgButtonChecked(3033) || IsDlgButtonChecked(3034)) show(3049, 3050);
      break;
    case 7: show(3038, 3042); break;
    default: break;
  }
}

// A negative index, as for no selection, leaves the page as it is.
void ROptUSBTriggerPage::SelectGroup(int index) {
  if (index < 0) return;
  if (index > 7) {
    SetDlgItemText(kHint, "Not implemented yet");
    return;
  }
  if (groups_->GetCurSel() != index) {
    // Without the blocker, moving the selection would announce a selection change and lead back
    // into this method.
    const QSignalBlocker block(groups_);
    groups_->SetCurSel(index);
  }
  // Has to precede SyncGroup: ErrorRule compares shown_ with 6 and would hide the extra error
  // settings if shown_ still named the old group.
  ShowGroupControls(index);
  SyncGroup(index);
  SetDlgItemText(kHint, kGroupHints[index]);
}

void ROptUSBTriggerPage::GroupCheckChanged(int group) {
  // A checked group keeps its check only while its controls specify
  // something; an unchecked one has its controls cleared.
  SyncGroup(group);
}

// Brings check and controls into agreement. Without a check the controls are cleared; with one,
// the group's rule takes it off again if nothing is specified. Checking "Errors" with no error box
// ticked therefore does not last.
void ROptUSBTriggerPage::SyncGroup(int group) {
  if (group < 0 || group > 7) return;
  if (!groups_->GetCheck(group)) {
    ClearGroup(group);
    return;
  }
  switch (group) {
    case 0: PidRule(); break;
    case 1: TokenRule(); break;
    case 2: FrameRule(); break;
    case 3: TextRule(kRequestEdit, 3); break;
    case 4: TextRule(kPatternEdit, 4); break;
    case 5: BoxesRule(3022, 3025, 5); break;
    case 6: ErrorRule(); break;
    case 7: BoxesRule(3038, 3042, 7); break;
  }
}

// Sets the group's controls back to "not specified" and unchecks it. Stored events are not touched
// here; OnKillActive disables them when it finds the group unchecked.
void ROptUSBTriggerPage::ClearGroup(int group) {
  const QSignalBlocker block(this);
  switch (group) {
    case 0: {
      auto* pids = Item<QListWidget>(kPidList);
      // Keeps the list from reporting the cleared selection; the count text is set by hand below
      // because PidRule does not run here.
      const QSignalBlocker b(pids);
      pids->clearSelection();
      SetDlgItemText(kPidCount, "(0 selected)");
      break;
    }
    case 1:
      for (std::uint32_t i = 0; i < 3; ++i) {
        Item<QComboBox>(3006 + i)->setCurrentIndex(3);
        SetDlgItemText(3009 + i, "");
        SetDlgItemText(3012 + i, "");
      }
      break;
    case 2:
      CheckDlgButton(kAllSof, 0);
      SetDlgItemText(kFrameEdit, "");
      // FrameRule disables this edit while "All Start Of Frame packets" is checked; with that box
      // cleared it has to accept input again.
      EnableItem(kFrameEdit, true);
      break;
    case 3: SetDlgItemText(kRequestEdit, ""); break;
    case 4: SetDlgItemText(kPatternEdit, ""); break;
    case 5:
      for (std::uint32_t id = 3022; id <= 3025; ++id) CheckDlgButton(id, 0);
      break;
    case 6:
      for (std::uint32_t id = 3029; id <= 3037; ++id) CheckDlgButton(id, 0);
      // With no box checked the data-toggle and babble controls go too.
      for (std::uint32_t id = 3043; id <= 3050; ++id) ShowItem(id, false);
      break;
    case 7:
      for (std::uint32_t id = 3038; id <= 3042; ++id) CheckDlgButton(id, 0);
      break;
  }
  groups_->SetCheck(group, 0);
}

// One filled field in one row is enough for the check: a row with "Any" and address 5 specifies
// something, a row with "Any" and two empty edits does not.
void ROptUSBTriggerPage::TokenRule() {
  bool any = false;
  for (std::uint32_t i = 0; i < 3; ++i) {
    if (Item<QComboBox>(3006 + i)->currentIndex() != 3 || !GetDlgItemText(3009 + i).empty() ||
        !GetDlgItemText(3012 + i).empty())
      any = true;
  }
  groups_->SetCheck(1, any);
}

// Repeats a click in code: toggle the item, move the caret, then apply the limit, in that order,
// because PidRule needs both the new selection and the caret. An index outside the list does
// nothing.
void ROptUSBTriggerPage::ClickPid(int index) {
  auto* pids = Item<QListWidget>(kPidList);
  QListWidgetItem* it = pids->item(index);
  if (it == nullptr) return;
  it->setSelected(!it->isSelected());
  pids->setCurrentItem(it, QItemSelectionModel::NoUpdate);
  PidRule();
}

// Keeps at most two PIDs when a third is chosen, since the options have two PID events. With rows
// 1 and 4 selected, a click on 6 drops row 1; a click on 0 makes row 0 the first of the three, so
// row 4 goes instead.
void ROptUSBTriggerPage::PidRule() {
  auto* pids = Item<QListWidget>(kPidList);
  std::vector<int> selected;
  for (int i = 0; i < pids->count(); ++i)
    if (pids->item(i)->isSelected()) selected.push_back(i);
  if (selected.size() > 2) {
    // The newest choice stays: the first selected goes, unless the caret is
    // on it, and then the last.
    const int drop = pids->currentRow() == selected.front() ? selected.back() : selected.front();
    // The deselection is part of this pass; the count and the check are written below from the
    // shortened vector.
    const QSignalBlocker block(pids);
    pids->item(drop)->setSelected(false);
    selected.erase(std::find(selected.begin(), selected.end(), drop));
  }
  char text[32];
  std::snprintf(text, sizeof text, "(%i selected)", static_cast<int>(selected.size()));
  SetDlgItemText(kPidCount, text);
  groups_->SetCheck(0, !selected.empty());
}

// "All" and a frame number exclude each other: checking the box empties and disables the edit, and
// either of them keeps the group checked.
void ROptUSBTriggerPage::FrameRule() {
  const bool all = IsDlgButtonChecked(kAllSof) != 0;
  if (all) {
    // Emptying the edit would otherwise report a change and run this rule a second time from
    // within itself.
    const QSignalBlocker block(GetDlgItem(kFrameEdit));
    SetDlgItemText(kFrameEdit, "");
  }
  EnableItem(kFrameEdit, !all);
  groups_->SetCheck(2, all || !GetDlgItemText(kFrameEdit).empty());
}

void ROptUSBTriggerPage::TextRule(std::uint32_t id, int group) {
  groups_->SetCheck(group, !GetDlgItemText(id).empty());
}

// Serves groups made of check boxes with consecutive ids, both ends included; the group stays
// checked while one of them is.
void ROptUSBTriggerPage::BoxesRule(std::uint32_t first, std::uint32_t last, int group) {
  bool any = false;
  for (std::uint32_t id = first; id <= last; ++id) any = any || IsDlgButtonChecked(id);
  groups_->SetCheck(group, any);
}

// Runs for changes and also while OnSetActive loads the page with another group showing. The extra
// settings therefore need group 6 to be the shown one as well as their box checked; otherwise they
// would appear among another group's controls.
void ROptUSBTriggerPage::ErrorRule() {
  BoxesRule(3029, 3037, 6);
  const bool shown = shown_ == 6;
  const bool toggle = IsDlgButtonChecked(3037) != 0;
  const bool babble = IsDlgButtonChecked(3033) || IsDlgButtonChecked(3034);
  for (std::uint32_t id = 3043; id <= 3048; ++id) ShowItem(id, shown && toggle);
  for (std::uint32_t id = 3049; id <= 3050; ++id) ShowItem(id, shown && babble);
}

// Sends an id to the rule of its group; other ids fall through without effect. The two direction
// buttons have no rule and only need to exclude each other.
void ROptUSBTriggerPage::ControlChanged(std::uint32_t id) {
  if (id >= 3006 && id <= 3014) TokenRule();
  else if (id == kRequestEdit) TextRule(kRequestEdit, 3);
  else if (id == kPatternEdit) TextRule(kPatternEdit, 4);
  else if (id == kAllSof || id == kFrameEdit) FrameRule();
  else if (id >= 3022 && id <= 3025) BoxesRule(3022, 3025, 5);
  else if (id >= 3029 && id <= 3037) ErrorRule();
  else if (id >= 3038 && id <= 3042) BoxesRule(3038, 3042, 7);
  else if (id == kToggleOut) CheckRadioButton(kToggleOut, kToggleIn, kToggleOut);
  else if (id == kToggleIn) CheckRadioButton(kToggleOut, kToggleIn, kToggleIn);
}

void ROptUSBTriggerPage::OnUncheckAll() {
  // Two passes: the checks go first, so that SyncGroup then finds each group unchecked and clears
  // its controls. With the checks still set it would run the rules, and those would keep them.
  for (int g = 0; g < 8; ++g) groups_->SetCheck(g, 0);
  for (int g = 0; g < 8; ++g) SyncGroup(g);
}

// Brings the event's bytes in line with the typed text, then edits a copy of them. It writes to
// the working copy at once, before the page is left.
void ROptUSBTriggerPage::EditPattern(bool request) {
  const std::uint32_t id = request ? kRequestEdit : kPatternEdit;
  RecEventBlock& b = request ? Work().deviceRequestEvents[0] : Work().dataPatternEvents[0];
  const std::string text = GetDlgItemText(id);
  if (text.empty()) {
    // With no text the editor starts from zero bytes, not from a pattern that an earlier use left
    // in the block.
    std::fill(std::begin(b.mask), std::end(b.mask), 0);
    std::fill(std::begin(b.value), std::end(b.value), 0);
    b.enabled = 0;
  } else {
    PatternTextToBlock(text, b);
    b.enabled = 1;
  }
  // The editor shows the bytes in normal bit order; the event keeps them in
  // wire order.
  std::uint8_t mask[8], value[8];
  for (int i = 0; i < 8; ++i) {
    mask[i] = Rev8(b.mask[i]);
    value[i] = Rev8(b.value[i]);
  }
  CSetRequestSheet sheet(request ? "Specify pattern for USB device request" : "Specify Data pattern", this);
  // The sheet works on these local arrays: the loop after DoModal reads the edited bytes back from
  // them, so they have to exist until then. On Cancel that loop is skipped, and mask, value and
  // the edit's text stay as they were before the editor opened.
  sheet.page.mask = mask;
  sheet.page.match = value;
  if (!request)
    sheet.page.SetRowTexts({"Byte0", "Byte1", "Byte2", "Byte3", "Byte4", "Byte5", "Byte6", "Byte7"});
  if (sheet.DoModal() != platform::IDOK) {
    b.enabled = 0;
    return;
  }
  for (int i = 0; i < 8; ++i) {
    b.mask[i] = Rev8(mask[i]);
    b.value[i] = Rev8(value[i]);
  }
  SetDlgItemText(id, BytesToPatternText(b.mask, b.value));
}

// Encodes the controls into the working copy and lets the page go in all cases. Numbers out of
// range are not refused but cut by masks: a token address typed as FF is stored as 7F. Most groups
// that are unchecked just have their events disabled, keeping the other bytes.
bool ROptUSBTriggerPage::OnKillActive() {
  RecordingOptions& w = Work();
  // Tokens.
  if (groups_->GetCheck(1)) {
    for (std::uint32_t i = 0; i < 3; ++i) {
      RecEventBlock& b = w.tokenEvents[i];
      // The value bytes start at 0 because the branches below set only the parts that were
      // specified, and the endpoint branch merges its low bit into value[1].
      b.value[0] = b.value[1] = b.value[2] = 0;
      const int pid = Item<QComboBox>(3006 + i)->currentIndex();
      unsigned address = 0, endpoint = 0;
      const bool hasAddress = ReadHex(GetDlgItemText(3009 + i), address);
      const bool hasEndpoint = ReadHex(GetDlgItemText(3012 + i), endpoint);
      // An empty row disables just its own event; a later row can still be used.
      if ((pid < 0 || pid == 3) && !hasAddress && !hasEndpoint) {
        b.enabled = 0;
        continue;
      }
      if (pid < 0 || pid == 3) {
        // A zero mask byte means the PID is not compared; OnSetActive reads it back as "Any".
        b.mask[0] = 0;
      } else {
        b.mask[0] = 0xFF;
        b.value[0] = kTokenBytes[pid];
      }
      if (hasAddress) {
        // The seven address bits are reversed into bits 7-1, leaving bit 0 for the endpoint.
        // Address 5 gives 0xA0 in value[1].
        b.mask[1] = 0xFE;
        b.value[1] = static_cast<std::uint8_t>(Rev8(static_cast<std::uint8_t>(address & 0x7F)) & 0xFE);
      } else {
        b.mask[1] = 0;
      }
      if (hasEndpoint) {
        // The endpoint's four bits straddle two bytes: its lowest goes to bit 0 of value[1], the
        // other three reversed to bits 7-5 of value[2]. Endpoint 5 with address 5 makes value[1]
        // 0xA1 and value[2] 0x40, with masks 0xFF and 0xE0.
        b.mask[1] |= 0x01;
        b.mask[2] = 0xE0;
        b.value[1] = static_cast<std::uint8_t>((b.value[1] & 0xFE) | (endpoint & 1));
        b.value[2] = Rev8(static_cast<std::uint8_t>((endpoint & 0xF) >> 1));
      } else {
        b.mask[1] &= 0xFE;
        b.mask[2] = 0;
      }
      b.enabled = 1;
      // The name ids are 980 plus the group number, from 980 for the PIDs to 987 for the external
      // signals.
      b.groupNameId = 981;
      // Tokens and the frame event keep an action that is already set and take 2 only in place of
      // 0. The other groups are set to 2 each time the page is left.
      if (b.action == 0) b.action = 2;
    }
  } else {
    for (auto& b : w.tokenEvents) b.enabled = 0;
  }
  // Device request and data pattern.
  auto pattern = [this](int group, std::uint32_t id, RecEventBlock& b, std::uint32_t nameId) {
    if (!groups_->GetCheck(group)) {
      b.enabled = 0;
      return;
    }
    const std::string text = GetDlgItemText(id);
    b.enabled = text.empty() ? 0 : 1;
    if (text.empty()) return;
    PatternTextToBlock(text, b);
    b.action = 2;
    b.groupNameId = nameId;
  };
  pattern(3, kRequestEdit, w.deviceRequestEvents[0], 983);
  // PIDs.
  if (groups_->GetCheck(0)) {
    auto* pids = Item<QListWidget>(kPidList);
    std::vector<int> selected;
    for (int i = 0; i < pids->count() && selected.size() < 10; ++i)
      if (pids->item(i)->isSelected()) selected.push_back(i);
    // The selected rows go to the two events in list order, not in the order of the clicks. With
    // one PID selected, the second event is disabled and its bytes are zeroed.
    for (std::size_t k = 0; k < 2; ++k) {
      RecEventBlock& b = w.pidEvents[k];
      if (k < selected.size()) {
        b.mask[0] = 0xFF;
        b.value[0] = kPidBytes[selected[k]];
        b.action = 2;
        b.groupNameId = 980;
        b.enabled = 1;
      } else {
        b.enabled = 0;
        b.mask[0] = b.value[0] = 0;
      }
    }
  } else {
    w.pidEvents[0].enabled = w.pidEvents[1].enabled = 0;
  }
  pattern(4, kPatternEdit, w.dataPatternEvents[0], 984);
  // Bus conditions.
  if (groups_->GetCheck(5)) {
    // "USB Reset" and "Suspend", bits 0 and 2, give 0x05.
    std::uint8_t bits = 0;
    for (std::uint32_t i = 0; i < 4; ++i)
      if (IsDlgButtonChecked(3022 + i)) bits |= static_cast<std::uint8_t>(1u << i);
    w.busConditionEvent.mask[0] = bits;
    w.busConditionEvent.action = 2;
    w.busConditionEvent.groupNameId = 985;
    w.busConditionEvent.enabled = 1;
  } else {
    w.busConditionEvent.enabled = 0;
  }
  // Frame.
  if (groups_->GetCheck(2)) {
    RecEventBlock& b = w.frameEvent;
    b.mask[0] = 0xFF;
    // The same byte as SOF in kPidBytes: a frame pattern compares the packet's PID before its
    // number.
    b.value[0] = 0xA5;
    unsigned frame = 0;
    if (IsDlgButtonChecked(kAllSof)) {
      // Zero masks leave the number out of the comparison, so any SOF matches. OnSetActive
      // recognises this choice by mask[1] being 0.
      b.mask[1] = b.mask[2] = b.value[1] = b.value[2] = 0;
    } else {
      ReadHex(GetDlgItemText(kFrameEdit), frame);
      // The number's low eight bits are reversed into value[1], its upper three into bits 7-5 of
      // value[2], hence the mask 0xE0. Frame 123 gives 0xC4 and 0x80.
      b.mask[1] = 0xFF;
      b.mask[2] = 0xE0;
      b.value[1] = Rev8(static_cast<std::uint8_t>(frame & 0xFF));
      b.value[2] = Rev8(static_cast<std::uint8_t>((frame >> 8) & 0xFF));
    }
    if (b.action == 0) b.action = 2;
    b.groupNameId = 982;
    b.enabled = 1;
  } else {
    w.frameEvent.enabled = 0;
  }
  // Errors.
  if (groups_->GetCheck(6)) {
    RecEventBlock& b = w.errorEvent;
    unsigned bits = 0;
    for (std::uint32_t i = 0; i < 9; ++i)
      if (IsDlgButtonChecked(3029 + i)) bits |= 1u << i;
    // "Bad Pid" and "Bad Data Toggle", bits 0 and 8, give 0x0101, one bit in each mask byte.
    PutWord(b.mask, bits);
    b.action = 2;
    b.groupNameId = 986;
    b.enabled = 1;
    if (IsDlgButtonChecked(3037)) {
      unsigned address = 0, endpoint = 0;
      ReadHex(GetDlgItemText(kToggleAddress), address);
      ReadHex(GetDlgItemText(kToggleEndpoint), endpoint);
      // Packed without bit reversal, unlike the tokens: address in bits 0-6, OUT as bit 7,
      // endpoint in bits 8-11. Address 5, endpoint 2 and OUT give 0x1285, stored as 0x85, 0x12.
      PutWord(b.value, (address & 0x7F) | (endpoint & 0xF) << 8 | (IsDlgButtonChecked(kToggleOut) ? 0x80 : 0) | 0x1000);
    }
    if (IsDlgButtonChecked(3033) || IsDlgButtonChecked(3034)) {
      const std::string eof = GetDlgItemText(kEofEdit);
      // Read as C's "%i": a leading 0 makes the digits octal.
      int typed = 0;
      if (!eof.empty()) std::sscanf(eof.c_str(), "%i", &typed);
      // An empty edit takes a default by error type; with both babble boxes checked, the start
      // violation's 11968 wins over 11990.
      const unsigned offset = !eof.empty() ? static_cast<unsigned>(typed)
                              : IsDlgButtonChecked(3033) ? 11968u
                                                         : 11990u;
      // Goes to value[2] and value[3], beside the data toggle word in the first two bytes, so both
      // settings can be stored together. 11968 is stored as 0xC0, 0x2E.
      PutWord(b.value + 2, offset);
    }
  } else {
    w.errorEvent.enabled = 0;
  }
  // External inputs.
  if (groups_->GetCheck(7)) {
    // Bit 5 is set whichever inputs are chosen, and OnSetActive reads back only bits 0-4. Inputs 0
    // and 2 give 0x25.
    std::uint8_t bits = 0x20;
    for (std::uint32_t i = 0; i < 5; ++i)
      if (IsDlgButtonChecked(3038 + i)) bits |= static_cast<std::uint8_t>(1u << i);
    w.externalInputEvent.mask[0] = bits;
    w.externalInputEvent.action = 2;
    w.externalInputEvent.groupNameId = 987;
    w.externalInputEvent.enabled = 1;
  } else {
    w.externalInputEvent.enabled = 0;
  }
  return true;
}

// Decodes the working copy into the controls, the reverse of OnKillActive. A disabled event loads
// as "not specified" even if its bytes still hold an earlier pattern, so enabled is tested before
// mask and value are used.
bool ROptUSBTriggerPage::OnSetActive() {
  const RecordingOptions& w = Work();
  const QSignalBlocker block(this);
  // Tokens.
  bool anyToken = false;
  for (std::uint32_t i = 0; i < 3; ++i) {
    const RecEventBlock& b = w.tokenEvents[i];
    auto* combo = Item<QComboBox>(3006 + i);
    // Stays at "Any" if the PID is not compared or its byte is not in kTokenBytes.
    int index = 3;
    std::string address, endpoint;
    if (b.enabled) {
      anyToken = true;
      for (int k = 0; k < 3; ++k)
        if (b.mask[0] != 0 && b.value[0] == kTokenBytes[k]) index = k;
      // The mask, not the value, decides whether a text appears: address 0 with its mask set shows
      // "0", without it the edit is empty.
      if (b.mask[1] & 0xFE) address = Hex(Rev8(static_cast<std::uint8_t>(b.value[1] & 0xFE)));
      // Joins the endpoint again: value[2] 0x40 shifted to 0x20 and reversed gives 4, and the low
      // bit of value[1] 0xA1 adds 1, so 5 shows.
      if (b.mask[2] & 0xE0)
        endpoint = Hex((Rev8(static_cast<std::uint8_t>(b.value[2] >> 1)) & 0xFEu) | (b.value[1] & 1u));
    }
    combo->setCurrentIndex(index);
    SetDlgItemText(3009 + i, address);
    SetDlgItemText(3012 + i, endpoint);
  }
  groups_->SetCheck(1, anyToken);
  // Frame.
  const RecEventBlock& f = w.frameEvent;
  // A number was stored with mask[1] 0xFF, so a zero there stands for all frames. The number
  // itself is put together from the reversed bytes: 0xC4 and 0x80 show as "123".
  if (f.enabled && f.mask[1] == 0) {
    CheckDlgButton(kAllSof, 1);
  } else {
    CheckDlgButton(kAllSof, 0);
    SetDlgItemText(kFrameEdit, f.enabled ? Hex(Rev8(f.value[2]) << 8 | Rev8(f.value[1])) : "");
  }
  FrameRule();
  // Device request, PIDs, data pattern.
  const RecEventBlock& request = w.deviceRequestEvents[0];
  SetDlgItemText(kRequestEdit, request.enabled ? BytesToPatternText(request.mask, request.value) : "");
  TextRule(kRequestEdit, 3);
  auto* pids = Item<QListWidget>(kPidList);
  {
    // Loading selects several rows at once; the rule is to run once, on the final selection, in
    // the PidRule call below.
    const QSignalBlocker b(pids);
    pids->clearSelection();
    for (const RecEventBlock& p : w.pidEvents) {
      if (!p.enabled) continue;
      for (int k = 0; k < 10; ++k)
        if (kPidBytes[k] == p.value[0]) pids->item(k)->setSelected(true);
    }
  }
  PidRule();
  const RecEventBlock& data = w.dataPatternEvents[0];
  SetDlgItemText(kPatternEdit, data.enabled ? BytesToPatternText(data.mask, data.value) : "");
  TextRule(kPatternEdit, 4);
  // Comes after the two TextRule calls, which check these groups again if the options hold
  // patterns.
  if (Current().twoChannelEngine) {
    groups_->SetCheck(3, 0);
    groups_->SetCheck(4, 0);
  }
  // Bus conditions, errors, inputs.
  const RecEventBlock& bus = w.busConditionEvent;
  for (std::uint32_t i = 0; i < 4; ++i) CheckDlgButton(3022 + i, bus.enabled && (bus.mask[0] >> i & 1));
  BoxesRule(3022, 3025, 5);
  const RecEventBlock& e = w.errorEvent;
  // A disabled error event counts as no bits, which unchecks the nine boxes and skips the settings
  // below.
  const unsigned errorBits = e.enabled ? Word(e.mask) : 0;
  for (std::uint32_t i = 0; i < 9; ++i) CheckDlgButton(3029 + i, errorBits >> i & 1);
  const unsigned toggleWord = Word(e.value);
  // 0x100 is bit 8, the "Bad Data Toggle" box; 0x30 below is bits 4 and 5, the two babble boxes.
  // Their edits are loaded only if the matching error is on.
  if (errorBits & 0x100) {
    SetDlgItemText(kToggleAddress, Hex(toggleWord & 0x7F));
    SetDlgItemText(kToggleEndpoint, Hex((toggleWord >> 8) & 0xF));
  }
  // Shown in decimal and cut to 14 bits, while the address and endpoint above are in hex.
  if (errorBits & 0x30) SetDlgItemText(kEofEdit, std::to_string(Word(e.value + 2) & 0x3FFF));
  // IN is the default: OUT needs both the data toggle error and bit 7 of its word.
  CheckRadioButton(kToggleOut, kToggleIn, (errorBits & 0x100) && (toggleWord & 0x80) ? kToggleOut : kToggleIn);
  ErrorRule();
  const RecEventBlock& in = w.externalInputEvent;
  for (std::uint32_t i = 0; i < 5; ++i) CheckDlgButton(3038 + i, in.enabled && (in.mask[0] >> i & 1));
  BoxesRule(3038, 3042, 7);
  // The group shown before.
  if (shown_ >= 0) ShowGroupControls(shown_);
  return true;
}

// Copies block by block, so that only this page's events reach the current options; a whole
// assignment would also take over what other pages have in the working copy. An event added to
// OnKillActive needs a line here too, or OK would not carry it over.
void ROptUSBTriggerPage::OnOK() {
  const RecordingOptions& w = Work();
  RecordingOptions& c = Current();
  c.frameEvent = w.frameEvent;
  for (int i = 0; i < 3; ++i) c.tokenEvents[i] = w.tokenEvents[i];
  c.pidEvents[0] = w.pidEvents[0];
  c.pidEvents[1] = w.pidEvents[1];
  c.deviceRequestEvents[0] = w.deviceRequestEvents[0];
  c.dataPatternEvents[0] = w.dataPatternEvents[0];
  c.busConditionEvent = w.busConditionEvent;
  c.errorEvent = w.errorEvent;
  c.externalInputEvent = w.externalInputEvent;
}

}  // namespace legacy
