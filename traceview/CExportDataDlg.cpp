/*
 * Builds the data export dialog and carries its choices to and from settings_, which may be null.
 * The constructor ties the controls to two rules, and OnInitDialog shows the settings and then
 * runs both rules to bring the boxes into line. The rules write headers and toScreen as soon as a
 * control changes, while OnOK checks the input and writes the remaining choices.
 */
#include "traceview/CExportDataDlg.h"

#include <QLineEdit>

#include <cstdlib>
#include <vector>

#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "platform/ui/DialogColumns.h"

namespace {

platform::DialogTemplate ExportDataTemplate() {
  using platform::ControlKind;
  using D = CExportDataDlg;
  platform::DialogTemplate t;
  t.id = D::kIdd;
  t.caption = "Export Data";
  auto hidden = [](std::uint32_t id, ControlKind kind, const char* text) {
    platform::ControlTemplate c{id, kind, text, {}};
    // Disabled as well as hidden, so that these controls take no input. Their shared id 0 means
    // that no handler here addresses them.
    c.hidden = c.disabled = true;
    return c;
  };
  // The address and endpoint with their notes, then the three groups side
  // by side, each with the boxes that go with it.
  t.controls = {
      {0, ControlKind::Static, "Addr:", {}},
      platform::Beside({D::kAddressEdit, ControlKind::Edit, "", {}}),
      platform::Beside({0, ControlKind::Static, "(Decimal)", {}}),
      {0, ControlKind::Static, "EndP:", {}},
      platform::Beside({D::kEndpointEdit, ControlKind::Edit, "", {}}),
      platform::Beside({0, ControlKind::Static, "(Blank EndP selects all)", {}}),
      platform::ColumnsEnd(),
      {D::kOtgGroup, ControlKind::GroupBox, "OTG Host", {}},
      {D::kOtgA, ControlKind::RadioButton, "&A", {}},
      {D::kOtgB, ControlKind::RadioButton, "&B", {}},
      platform::GroupEnd(),
      platform::ColumnBreak(),
      {0, ControlKind::GroupBox, "Direction", {}},
      {D::kEither, ControlKind::RadioButton, "Eithe&r", {}},
      {D::kOut, ControlKind::RadioButton, "&Out", {}},
      {D::kIn, ControlKind::RadioButton, "&In", {}},
      platform::GroupEnd(),
      {D::kNoHeaders, ControlKind::CheckBox, "Don't Print Data Headers", {}},
      platform::ColumnBreak(),
      {0, ControlKind::GroupBox, "Save Options", {}},
      {D::kBinary, ControlKind::RadioButton, "Bi&nary", {}},
      {D::kText, ControlKind::RadioButton, "&Text", {}},
      platform::GroupEnd(),
      {D::kToScreen, ControlKind::CheckBox, "To Scr&een", {}},
      {D::kSizeCheck, ControlKind::CheckBox, "Si&ze (KB) :", {}},
      platform::Beside({D::kSizeEdit, ControlKind::Edit, "", {}}),
      platform::ColumnsEnd(),
      // Kept from the layout; they have no function.
      hidden(0, ControlKind::GroupBox, "Acknowledgement"),
      hidden(0, ControlKind::CheckBox, "&Setup"),
      hidden(0, ControlKind::CheckBox, "In"),
      hidden(0, ControlKind::CheckBox, "&Out"),
      hidden(0, ControlKind::CheckBox, "Qualify &Handshake"),
      hidden(0, ControlKind::CheckBox, "&NAK"),
      hidden(0, ControlKind::CheckBox, "&ACK"),
      {platform::IDOK, ControlKind::DefButton, "O&K", {}},
      {platform::IDCANCEL, ControlKind::Button, "&Cancel", {}},
  };
  return t;
}

// A decimal number of at most the given value; -1 when empty or not one.
int SmallNumber(const std::string& text, int max) {
  if (text.empty()) return -1;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // When strtol consumes nothing, end still points at the start, which tells "no digits" from a
  // real 0. Values out of range also give -1: 130 with a maximum of 127 does, while 127 is
  // returned.
  if (end == text.c_str() || v < 0 || v > max) return -1;
  return static_cast<int>(v);
}

}  // namespace

CExportDataDlg::CExportDataDlg(QWidget* parent) : platform::Dialog(ExportDataTemplate(), parent) {
  // The address and endpoint fields start at one x.
  std::vector<std::vector<QWidget*>> names;
  for (QWidget* label : platform::LabelsReading(*this, {"Addr:", "EndP:"})) names.push_back({label});
  platform::LineUpColumns(names);
  // Both fields take part in the headers rule, so each edit can enable or disable the box.
  OnControl(kAddressEdit, platform::EN_CHANGE, [this] { ApplyHeadersRule(); });
  OnControl(kEndpointEdit, platform::EN_CHANGE, [this] { ApplyHeadersRule(); });
  for (std::uint32_t id : {kEither, kOut, kIn}) OnControl(id, platform::BN_CLICKED, [this] { ApplyHeadersRule(); });
  // A switch between text and binary changes whether the screen box may be used, so these controls
  // run the screen rule too.
  for (std::uint32_t id : {kText, kBinary, kToScreen})
    OnControl(id, platform::BN_CLICKED, [this] {
      ApplyHeadersRule();
      ApplyScreenRule();
    });
  // Typing a size ticks its box and emptying the field unticks it. OnOK reads the size only while
  // the box is ticked.
  OnControl(kSizeEdit, platform::EN_CHANGE,
            [this] { CheckDlgButton(kSizeCheck, GetDlgItemText(kSizeEdit).empty() ? 0 : 1); });
  // The check box and the headers flag follow the box as the user ticks it.
  OnControl(kNoHeaders, platform::BN_CLICKED, [this] { ApplyHeadersRule(); });
}

bool CExportDataDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  if (auto* e = Item<QLineEdit>(kAddressEdit)) e->setMaxLength(3);
  if (auto* e = Item<QLineEdit>(kEndpointEdit)) e->setMaxLength(2);
  // Four digits bound the size: 9999 KB is 10238976 bytes, which fits an int.
  if (auto* e = Item<QLineEdit>(kSizeEdit)) e->setMaxLength(4);
  if (settings_ != nullptr) {
    if (settings_->valid) {
      // Address 5 shows as 005. OnOK reads it back in base 10, so the leading zeros don't make it
      // octal.
      SetDlgItemText(kAddressEdit, platform::StrFormat("%03d", settings_->address));
      // "All endpoints" shows as the blank that chose it (the edit holds two
      // digits, so 128 would read back as endpoint 12).
      if (settings_->endpoint <= 99) SetDlgItemText(kEndpointEdit, platform::StrFormat("%02d", settings_->endpoint));
    }
    settings_->fixedOne = 1;
    settings_->fixedBlock = 2048;
    const int d = settings_->direction;
    // Directions 2 and 3 select Out and In; any other value, including the 1 that OnOK stores for
    // both, falls back to Either.
    CheckRadioButton(kEither, kIn, d == 2 ? kOut : d == 3 ? kIn : kEither);
    if (settings_->otg) {
      CheckRadioButton(kOtgA, kOtgB, settings_->channel == 1 ? kOtgB : kOtgA);
    } else {
      // Without OTG the host choice is hidden and disabled, and OnOK then stores channel 0.
      for (std::uint32_t id : {kOtgA, kOtgB}) {
        ShowItem(id, false);
        EnableItem(id, false);
      }
      ShowItem(kOtgGroup, false);
    }
  }
  // The dialog starts with text output and no screen output, whatever the settings held from
  // before.
  CheckRadioButton(kText, kBinary, kText);
  CheckDlgButton(kToScreen, 0);
  // The rules run last because they read the fields and buttons set above.
  ApplyHeadersRule();
  ApplyScreenRule();
  return true;
}

void CExportDataDlg::ApplyHeadersRule() {
  // Headers can be left out only for one endpoint in one direction. Address 5, endpoint 2 and In
  // enable the box; a blank endpoint or Either does not.
  const bool valid = SmallNumber(GetDlgItemText(kAddressEdit), 127) >= 0 &&
                     SmallNumber(GetDlgItemText(kEndpointEdit), 15) >= 0;
  if (!valid || IsDlgButtonChecked(kEither)) {
    // The tick is removed before the box is disabled, so an earlier choice can't linger in a box
    // the user can no longer change.
    CheckDlgButton(kNoHeaders, 0);
    EnableItem(kNoHeaders, false);
    if (settings_ != nullptr) settings_->headers = 1;
  } else {
    EnableItem(kNoHeaders, true);
    // The box says "Don't", so the flag is its inverse: ticked stores 0, unticked 1.
    if (settings_ != nullptr) settings_->headers = IsDlgButtonChecked(kNoHeaders) ? 0 : 1;
  }
}

void CExportDataDlg::ApplyScreenRule() {
  if (IsDlgButtonChecked(kText)) {
    EnableItem(kToScreen, true);
    if (settings_ != nullptr) settings_->toScreen = IsDlgButtonChecked(kToScreen) ? 1 : 0;
  } else {
    // Binary output never goes to the screen: the tick is dropped and the flag cleared, and
    // returning to text starts with the box unticked.
    CheckDlgButton(kToScreen, 0);
    EnableItem(kToScreen, false);
    if (settings_ != nullptr) settings_->toScreen = 0;
  }
}

void CExportDataDlg::OnOK() {
  // Brings the headers flag into line with the controls as they stand at the moment of OK.
  ApplyHeadersRule();
  const std::string address = GetDlgItemText(kAddressEdit);
  // A text that is no decimal number names no address: it is asked for
  // again as a missing one is, not read as address 0.
  if (address.empty() || address.find_first_not_of("0123456789") != std::string::npos) {
    platform::MessageBox("Please enter the Address !", platform::MB_OK, "Missing Input");
    return;
  }
  // Stays -1 when the size box is not ticked.
  int sizeLimit = -1;
  if (IsDlgButtonChecked(kSizeCheck)) {
    const std::string size = GetDlgItemText(kSizeEdit);
    if (size.empty()) {
      platform::MessageBox("Please enter the desired size.", platform::MB_OK, "Missing Input");
      return;
    }
    // The field is in KB and the setting in bytes: 64 becomes 65536.
    sizeLimit = static_cast<int>(std::strtol(size.c_str(), nullptr, 0)) * 1024;
  }
  // Both checks lie above this point, so a refused input keeps the dialog open with these settings
  // unchanged.
  if (settings_ != nullptr) {
    settings_->address = static_cast<std::uint16_t>(std::strtol(address.c_str(), nullptr, 10));
    const std::string endpoint = GetDlgItemText(kEndpointEdit);
    // 128 stands for all endpoints. It lies outside the endpoint range 0 to 15, and OnInitDialog
    // turns it back into a blank field.
    settings_->endpoint =
        endpoint.empty() ? 128 : static_cast<std::uint16_t>(std::strtol(endpoint.c_str(), nullptr, 10));
    settings_->channel = settings_->otg && IsDlgButtonChecked(kOtgB) ? 1 : 0;
    // Uses the same codes that OnInitDialog reads: 1 either, 2 out, 3 in.
    settings_->direction = IsDlgButtonChecked(kOut) ? 2 : IsDlgButtonChecked(kIn) ? 3 : 1;
    settings_->binary = IsDlgButtonChecked(kBinary) ? 1 : 0;
    settings_->sizeLimit = sizeLimit;
  }
  EndDialog(platform::IDOK);
}
