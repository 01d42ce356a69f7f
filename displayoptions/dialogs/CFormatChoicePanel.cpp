/*
 * Moves format choices between a CDisplayOptions object and rows of buttons. ShowForGroup reads
 * the options into the buttons and StoreIntoGroup writes a passed value or the checked button
 * back. ListChoices reads the buttons, so its result is current once ShowForGroup has run, whereas
 * CurrentText reads the options directly. The options pointer starts out null, and the panels then
 * show defaults and store nothing. The values passed to StoreIntoGroup are those ListChoices hands
 * out, which for time stamps are list positions rather than format codes.
 */
#include "displayoptions/dialogs/CFormatChoicePanel.h"

#include <QAbstractButton>
#include <QRadioButton>

#include "displayoptions/CUsbDisplayOptions.h"

using platform::ControlKind;

namespace {

// Folds two missing cases, no options and no cell options, into one null result, so callers need a
// single test.
CFormatGroupsDisplayOptions* Formats(CDisplayOptions* options) {
  if (options == nullptr || options->GetCellOptions() == nullptr) return nullptr;
  return options->GetCellOptions()->FormatGroups;
}

}  // namespace

CFormatChoicePanel::CFormatChoicePanel(const platform::DialogTemplate& dialogTemplate, int choices)
    : Dialog(dialogTemplate), choiceCount(choices) {
  for (const auto& control : dialogTemplate.controls) {
    // The handler looks up onChoice at the time of the click, so the callback may be set or
    // replaced after construction.
    OnControl(control.id, platform::BN_CLICKED, [this] {
      if (onChoice) onChoice();
    });
  }
}

void CFormatChoicePanel::SelectForGroup(int group) { ShowForGroup(group, GroupFormat(group)); }

void CFormatChoicePanel::Create(QWidget* parent) {
  setParent(parent);
  // Qt::Widget makes the dialog an embedded child of parent instead of a window of its own.
  setWindowFlags(Qt::Widget);
  OnInitDialog();
}

int CFormatChoicePanel::GroupFormat(int group) const {
  const CFormatGroupsDisplayOptions* formats = Formats(options);
  return formats != nullptr ? formats->GetGroupFormat(group) : 0;
}

void CFormatChoicePanel::ClearChecks(std::initializer_list<std::uint32_t> ids) {
  for (std::uint32_t id : ids) {
    auto* button = Item<QAbstractButton>(id);
    // Ids without a button on the panel are skipped.
    if (button == nullptr) continue;
    // Radio buttons of a group cannot all be unchecked while exclusive.
    const bool exclusive = button->autoExclusive();
    button->setAutoExclusive(false);
    button->setChecked(false);
    // The old setting is put back so that later clicks are exclusive again.
    button->setAutoExclusive(exclusive);
  }
}

void CFormatChoicePanel::Check(std::uint32_t id) { CheckDlgButton(id, 1); }

// ---- radix panel ---------------------------------------------------------------------

CRadixFormatPanel::CRadixFormatPanel()
    : CFormatChoicePanel({kTemplate,
                          "",
                          {},
                          {{kHex, ControlKind::RadioButton, "Hexadecimal", {}},
                           {kDec, ControlKind::RadioButton, "Decimal", {}},
                           {kBin, ControlKind::RadioButton, "Binary", {}},
                           {kAscii, ControlKind::RadioButton, "ASCII", {}}}},
                         4) {}

// Bit (format - 1) of the allowed mask enables a format's button: a mask of 5 enables Hex (1) and
// Bin (4). Without options the mask is 0 and all four are disabled. The current format is checked
// even if its button is disabled.
void CRadixFormatPanel::ShowForGroup(int group, int format) {
  const CFormatGroupsDisplayOptions* formats = Formats(options);
  const int allowed = formats != nullptr ? formats->GetAllowedFormats(group) : 0;
  EnableItem(kHex, (allowed & 1) != 0);
  EnableItem(kDec, (allowed & 2) != 0);
  EnableItem(kBin, (allowed & 4) != 0);
  EnableItem(kAscii, (allowed & 8) != 0);
  // Clearing first matters for format 0 or an unknown code, which then leaves no button checked
  // instead of the previous group's.
  ClearChecks({kHex, kDec, kBin, kAscii});
  switch (format) {
    case 1: Check(kHex); break;
    case 2: Check(kDec); break;
    case 3: Check(kBin); break;
    case 4: Check(kAscii); break;
    default: break;
  }
}

void CRadixFormatPanel::StoreIntoGroup(int group, const int* value) {
  CFormatGroupsDisplayOptions* formats = Formats(options);
  if (formats == nullptr) return;
  // Stays 0 when no value is passed and no button is checked.
  int format = 0;
  if (value != nullptr) {
    format = *value;
  } else if (IsDlgButtonChecked(kHex) != 0) {
    format = 1;
  } else if (IsDlgButtonChecked(kBin) != 0) {
    format = 3;
  } else if (IsDlgButtonChecked(kDec) != 0) {
    format = 2;
  } else if (IsDlgButtonChecked(kAscii) != 0) {
    format = 4;
  }
  formats->SetGroupFormat(group, format);
}

// Lists the enabled buttons only, so positions in the lists are not format codes. With a mask of 5
// and Bin checked, names is Hex, Bin, values is 1, 3, current is 1 and the result is 2. A checked
// but disabled button is left out, and current stays -1.
int CRadixFormatPanel::ListChoices(std::vector<std::string>& names, std::vector<int>& values, int& current) {
  struct Choice {
    std::uint32_t id;
    const char* name;
    int value;
  };
  static constexpr Choice kChoices[] = {{kHex, "Hex", 1}, {kDec, "Dec", 2}, {kBin, "Bin", 3}, {kAscii, "ASCII", 4}};
  names.clear();
  values.clear();
  current = -1;
  for (const Choice& choice : kChoices) {
    QWidget* button = GetDlgItem(choice.id);
    if (button == nullptr || !button->isEnabled()) continue;
    // Taken before the name is appended, when the size is still the index this choice is about to
    // get.
    if (IsDlgButtonChecked(choice.id) != 0) current = static_cast<int>(names.size());
    names.emplace_back(choice.name);
    values.push_back(choice.value);
  }
  return static_cast<int>(names.size());
}

std::string CRadixFormatPanel::CurrentText(int group) {
  return CFormatGroupsDisplayOptions::GetFormatName(GroupFormat(group));
}

// ---- idle-time panel -----------------------------------------------------------------

CIdleTimeFormatPanel::CIdleTimeFormatPanel()
    : CFormatChoicePanel({kTemplate,
                          "",
                          {},
                          {{kTime, ControlKind::RadioButton, "Time", {}},
                           {kBitTime, ControlKind::RadioButton, "Bit Time", {}}}},
                         2) {}

// The mode belongs to the options as a whole, so group and format are ignored. Mode 2 is bit time;
// other modes, or no options, show as Time.
void CIdleTimeFormatPanel::ShowForGroup(int, int) {
  const bool bitTime = options != nullptr && options->IdleTimeMode == 2;
  CheckRadioButton(kTime, kBitTime, bitTime ? kBitTime : kTime);
}

void CIdleTimeFormatPanel::StoreIntoGroup(int, const int* value) {
  if (options == nullptr) return;
  options->SetIdleTimeMode(value != nullptr ? *value : (IsDlgButtonChecked(kBitTime) != 0 ? 2 : 1));
}

int CIdleTimeFormatPanel::ListChoices(std::vector<std::string>& names, std::vector<int>& values, int& current) {
  names = {"Time", "Bit Time"};
  values = {1, 2};
  // An unchecked Bit Time counts as Time, so this panel does not report -1.
  current = IsDlgButtonChecked(kBitTime) != 0 ? 1 : 0;
  return 2;
}

std::string CIdleTimeFormatPanel::CurrentText(int) {
  return options != nullptr && options->IdleTimeMode == 2 ? "Bit Time" : "Time";
}

// ---- end-of-packet time panel ----------------------------------------------------------

CEopTimeFormatPanel::CEopTimeFormatPanel()
    : CFormatChoicePanel({kTemplate, "", {}, {{kBitTime, ControlKind::CheckBox, "Bit Time", {}}}}, 2) {}

namespace {
// The cast gives null both for a null pointer and for options of another kind, so the callers'
// null test covers the two cases.
CUsbDisplayOptions* Usb(CDisplayOptions* options) { return dynamic_cast<CUsbDisplayOptions*>(options); }
}  // namespace

void CEopTimeFormatPanel::ShowForGroup(int, int) {
  const CUsbDisplayOptions* usb = Usb(options);
  // One box stands for two choices: checked is mode 2, unchecked is Time.
  CheckDlgButton(kBitTime, usb != nullptr && usb->EopTimeMode == 2 ? 1 : 0);
}

void CEopTimeFormatPanel::StoreIntoGroup(int, const int* value) {
  CUsbDisplayOptions* usb = Usb(options);
  // Options that are not USB options are left untouched.
  if (usb == nullptr) return;
  usb->SetEopTimeMode(value != nullptr ? *value : (IsDlgButtonChecked(kBitTime) != 0 ? 2 : 1));
}

int CEopTimeFormatPanel::ListChoices(std::vector<std::string>& names, std::vector<int>& values, int& current) {
  names = {"Time", "Bit Time"};
  values = {1, 2};
  current = IsDlgButtonChecked(kBitTime) != 0 ? 1 : 0;
  return 2;
}

std::string CEopTimeFormatPanel::CurrentText(int) {
  const CUsbDisplayOptions* usb = Usb(options);
  return usb != nullptr && usb->EopTimeMode == 2 ? "Bit Time" : "Time";
}

// ---- time-stamp panel -----------------------------------------------------------------

CTimeStampFormatPanel::CTimeStampFormatPanel()
    : CFormatChoicePanel({kTemplate,
                          "",
                          {},
                          {{kDecFrame, ControlKind::RadioButton, "&Dec uFrame", {}},
                           {kHexFrame, ControlKind::RadioButton, "&Hex uFrame", {}},
                           {kNanosecs, ControlKind::RadioButton, "&Nanosecs", {}},
                           {kDateTime, ControlKind::RadioButton, "Date && T&ime", {}}}},
                         4) {}

// Unit 0 means micro-frames, where the group's format picks hexadecimal (1) or decimal (the rest).
// Unit 1 is nanoseconds and other units are date and time. Without USB options the unit counts as
// 0.
void CTimeStampFormatPanel::ShowForGroup(int group, int format) {
  const CUsbDisplayOptions* usb = Usb(options);
  const int unit = usb != nullptr ? usb->TimeStampUnits : 0;
  std::uint32_t id = kDateTime;
  if (unit == 0) {
    id = format == 1 ? kHexFrame : kDecFrame;
  } else if (unit == 1) {
    id = kNanosecs;
  }
  (void)group;
  CheckRadioButton(kDecFrame, kDateTime, id);
}

void CTimeStampFormatPanel::StoreIntoGroup(int group, const int* value) {
  CUsbDisplayOptions* usb = Usb(options);
  CFormatGroupsDisplayOptions* formats = Formats(options);
  // Both targets are checked before either is written, since the choice is stored as a pair of
  // unit and format.
  if (usb == nullptr || formats == nullptr) return;
  int index = 0;
  if (value != nullptr) {
    // Listed values start at 1, the index at 0: value 2 gives index 1, stored as format 1 with
    // unit 0.
    index = *value - 1;
  } else {
    const std::uint32_t ids[] = {kDecFrame, kHexFrame, kNanosecs, kDateTime};
    for (int i = 0; i < 4; ++i) {
      if (IsDlgButtonChecked(ids[i]) != 0) index = i;
    }
  }
  // Decimal micro-frames are the fallback for an index outside 1 to 3. Nanoseconds and date and
  // time keep format 2, so choosing either replaces a stored hexadecimal format.
  int format = 2, unit = 0;
  switch (index) {
    case 1: format = 1; unit = 0; break;
    case 2: unit = 1; break;
    case 3: unit = 2; break;
    default: break;
  }
  usb->TimeStampUnits = unit;
  formats->SetGroupFormat(group, format);
}

int CTimeStampFormatPanel::ListChoices(std::vector<std::string>& names, std::vector<int>& values, int& current) {
  names = {"Dec uFrame", "Hex uFrame", "Nanosecs", "Date & Time"};
  values = {1, 2, 3, 4};
  current = -1;
  // The ids must stay in the order of the names above, because the loop index becomes current.
  const std::uint32_t ids[] = {kDecFrame, kHexFrame, kNanosecs, kDateTime};
  for (int i = 0; i < 4; ++i) {
    if (IsDlgButtonChecked(ids[i]) != 0) current = i;
  }
  return 4;
}

// Decodes unit and format by the same rules as ShowForGroup; the two must change together.
std::string CTimeStampFormatPanel::CurrentText(int group) {
  const CUsbDisplayOptions* usb = Usb(options);
  const int unit = usb != nullptr ? usb->TimeStampUnits : 0;
  if (unit == 0) return GroupFormat(group) == 1 ? "Hex uFrame" : "Dec uFrame";
  if (unit == 1) return "Nanosecs";
  return "Date & Time";
}

// Searching backwards lets a later entry override an earlier one with the same key. The result is
// the entry's own index member, not its position in the table, and a miss looks the same as a
// match whose index is 0.
int FindFormatPanel(const std::vector<FormatPanelEntry>& table, int formatGroup) {
  for (auto it = table.rbegin(); it != table.rend(); ++it) {
    if (it->key == formatGroup) return it->index;
  }
  return 0;
}
