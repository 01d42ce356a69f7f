/*
 * Lets the user set the parameters of a VCD import: bus speed, debugging switches, explicit idle
 * and the names of the two data lines. The template lays out the controls, and OnInitDialog limits
 * the length of the names. DoDataExchange then carries the values between params_ and the
 * controls, in the direction that saveAndValidate gives.
 */
#include "app/CImportVCDParamsDlg.h"

#include <QLineEdit>

namespace {

platform::DialogTemplate ImportTemplate() {
  using platform::ControlKind;
  using D = CImportVCDParamsDlg;
  // Controls that are read or set have ids of their own; group boxes and labels carry 0 because
  // nothing here looks them up.
  platform::DialogTemplate t;
  t.id = D::kIdd;
  t.caption = "Import Parameters";
  // The speed beside the debugging switches, the explicit-idle switch
  // under them, then the names of the two data lines.
  t.controls = {
      {0, ControlKind::GroupBox, "Recorded Branch Speed", {}},
      {D::kHigh, ControlKind::RadioButton, "&High", {}},
      {D::kFull, ControlKind::RadioButton, "&Full", {}},
      {D::kLow, ControlKind::RadioButton, "&Low", {}},
      platform::GroupEnd(),
      platform::ColumnBreak(),
      {0, ControlKind::GroupBox, "(Debugging Parameters)", {}},
      {D::kKeepFiles, ControlKind::CheckBox, "&Keep Intermediate Files", {}},
      {D::kPrintIgnored, ControlKind::CheckBox, "Print &Ignored Lines", {}},
      {D::kBitstreamText, ControlKind::CheckBox, "Create &Bitstream Text File", {}},
      {D::kPacketText, ControlKind::CheckBox, "Create &Packet Text File", {}},
      platform::GroupEnd(),
      {D::kExplicitIdle, ControlKind::CheckBox, "&Explicit Idle (Xcvr signal = 1 1)", {}},
      platform::ColumnsEnd(),
      {0, ControlKind::GroupBox, ".VCD file Variable Names", {}},
      {0, ControlKind::Static, "D Plus :", {}},
      platform::Beside({D::kDPlus, ControlKind::Edit, "", {}}),
      {0, ControlKind::Static, "D Minus :", {}},
      platform::Beside({D::kDMinus, ControlKind::Edit, "", {}}),
      platform::GroupEnd(),
      {platform::IDOK, ControlKind::DefButton, "&OK", {}},
      {platform::IDCANCEL, ControlKind::Button, "&Cancel", {}},
  };
  return t;
}

}  // namespace

CImportVCDParamsDlg::CImportVCDParamsDlg(const VcdImportParams& params, QWidget* parent)
    : platform::Dialog(ImportTemplate(), parent), params_(params) {}

bool CImportVCDParamsDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  // Limits typing to the length that DoDataExchange keeps, so that a typed name is not shortened
  // unnoticed on saving.
  for (std::uint32_t id : {kDPlus, kDMinus})
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id))) edit->setMaxLength(kNameLimit);
  return true;
}

void CImportVCDParamsDlg::DoDataExchange(platform::DataExchange& dx) {
  // The position in this array is the stored speed: 0 is High, 1 Full and 2 Low. With speed 1 the
  // loop below checks kFull and clears the other two, so the order must not change.
  const std::uint32_t speeds[] = {kHigh, kFull, kLow};
  if (!dx.saveAndValidate) {
    for (int i = 0; i < 3; ++i) CheckDlgButton(speeds[i], params_.speed == i);
    CheckDlgButton(kKeepFiles, params_.keepIntermediateFiles != 0);
    CheckDlgButton(kPrintIgnored, params_.printIgnoredLines != 0);
    CheckDlgButton(kBitstreamText, params_.bitstreamText != 0);
    CheckDlgButton(kPacketText, params_.packetText != 0);
    CheckDlgButton(kExplicitIdle, params_.explicitIdle != 0);
    // A name longer than kNameLimit is shown cut to its first kNameLimit characters; a shorter or
    // empty one is shown whole.
    SetDlgItemText(kDPlus, params_.dPlusName.substr(0, kNameLimit));
    SetDlgItemText(kDMinus, params_.dMinusName.substr(0, kNameLimit));
    return;
  }
  // With no button checked, speed keeps the value it had.
  for (int i = 0; i < 3; ++i)
    if (IsDlgButtonChecked(speeds[i])) params_.speed = i;
  // Switches are saved as exactly 1 or 0, so another nonzero value that was loaded comes back as
  // 1.
  params_.keepIntermediateFiles = IsDlgButtonChecked(kKeepFiles) ? 1 : 0;
  params_.printIgnoredLines = IsDlgButtonChecked(kPrintIgnored) ? 1 : 0;
  params_.bitstreamText = IsDlgButtonChecked(kBitstreamText) ? 1 : 0;
  params_.packetText = IsDlgButtonChecked(kPacketText) ? 1 : 0;
  params_.explicitIdle = IsDlgButtonChecked(kExplicitIdle) ? 1 : 0;
  params_.dPlusName = GetDlgItemText(kDPlus).substr(0, kNameLimit);
  params_.dMinusName = GetDlgItemText(kDMinus).substr(0, kNameLimit);
  // Reached on saving alone, because loading returns above; it marks that the values were taken
  // from the controls.
  params_.confirmed = 1;
}
