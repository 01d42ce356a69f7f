/*
 * Builds the dialog from an inline template and keeps its controls in step with the chosen kind of
 * data. OnInitDialog connects the three radio buttons to Choose, which checks one of them and
 * enables the fields that fit it. The size check box is driven separately, by changes in its edit
 * field.
 */
#include "legacy/recopts/CExport1394DataDlg.h"

#include "legacy/dravo/DialogControls_p.h"

namespace legacy {

namespace {
using dialog_controls::C;
using platform::ControlKind;
}  // namespace

CExport1394DataDlg::CExport1394DataDlg(QWidget* parent)
    : platform::Dialog(platform::DialogTemplate{185, "Export Data", {},
                                                {C(kIso, ControlKind::RadioButton, "&Iso"),
                                                 C(kAsyncWrite, ControlKind::RadioButton, "Async &Write"),
                                                 C(kAsyncRead, ControlKind::RadioButton, "Async &Read"),
                                                 C(0, ControlKind::Static, "Channel:"),
                                                 C(kChannel, ControlKind::Edit, ""),
                                                 C(kExcludeCip, ControlKind::CheckBox, "E&xlude CIP headers"),
                                                 C(0, ControlKind::Static, "Dest:"), C(kDest, ControlKind::Edit, ""),
                                                 C(0, ControlKind::Static, "Src:"), C(kSrc, ControlKind::Edit, ""),
                                                 C(kContinuity, ControlKind::CheckBox, "&Check address continuity"),
                                                 C(kSizeBox, ControlKind::CheckBox, "&Size (KB) :"),
                                                 C(kSizeEdit, ControlKind::Edit, ""),
                                                 C(platform::IDOK, ControlKind::DefButton, "OK"),
                                                 C(platform::IDCANCEL, ControlKind::Button, "Cancel")}},
                       parent) {}

bool CExport1394DataDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  // The id is captured by value, so each handler keeps its own after the loop variable is gone.
  for (std::uint32_t id : {kIso, kAsyncWrite, kAsyncRead}) OnControl(id, platform::BN_CLICKED, [this, id] { Choose(id); });
  OnControl(kSizeEdit, platform::EN_CHANGE, [this] {
    // Typing a size ticks the box for the user; emptying the field leaves the tick as it was.
    if (!GetDlgItemText(kSizeEdit).empty()) CheckDlgButton(kSizeBox, 1);
  });
  return true;
}

void CExport1394DataDlg::Choose(std::uint32_t id) {
  // One id is checked and the rest of the range cleared, so the three ids must stay consecutive
  // (1207 to 1209) with these two at the ends.
  CheckRadioButton(kIso, kAsyncRead, id);
  const bool iso = id == kIso;
  // The two loops use opposite flags: kIso enables the channel and CIP controls and disables these
  // three, kAsyncRead does the reverse.
  for (std::uint32_t c : {kDest, kSrc, kContinuity}) EnableItem(c, !iso);
  for (std::uint32_t c : {kChannel, kExcludeCip}) EnableItem(c, iso);
}

}  // namespace legacy
