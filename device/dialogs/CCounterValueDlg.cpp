/*
 * Asks for a counter value and closes on OK only when it lies in 1..65535; otherwise the nearest
 * limit is put in the field for another try.
 */
#include "device/dialogs/CCounterValueDlg.h"

#include <QLineEdit>

#include "platform/core/Text.h"

using platform::ControlKind;

CCounterValueDlg::CCounterValueDlg(int value, QWidget* parent)
    : platform::Dialog({kTemplate,
                        "Input Counter Value",
                        {},
                        {{kLabel, ControlKind::Static, "Input Counter Value (1..15):", {}},
                         {kEdit, ControlKind::Edit, "", {}},
                         {platform::IDOK, ControlKind::DefButton, "OK", {}},
                         {platform::IDCANCEL, ControlKind::Button, "Cancel", {}}}},
                       parent),
      value_(value) {}

bool CCounterValueDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  // Replaces the "1..15" of the template with the range that OnOK enforces.
  SetDlgItemText(kLabel, platform::StrFormat("Input Counter Value (1..%d):", 65535));
  SetDlgItemInt(kEdit, value_);
  if (QWidget* edit = GetDlgItem(kEdit)) edit->setFocus();
  return true;
}

void CCounterValueDlg::OnOK() {
  const std::string text = GetDlgItemText(kEdit);
  long long value = 0;
  try {
    // Leading digits are enough, so "12abc" gives 12. Text without a number, or one too large for
    // long long, throws, counts as 0 and puts "1" in the field.
    value = std::stoll(text);
  } catch (...) {
    value = 0;
  }
  if (value <= 0) {
    SetDlgItemText(kEdit, "1");
    return;
  }
  if (value >= 65536) {
    SetDlgItemText(kEdit, "65535");
    return;
  }
  value_ = static_cast<int>(value);
  EndDialog(platform::IDOK);
}
