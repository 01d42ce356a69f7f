/*
 * Asks the user for the kind of 1394 bus reset and has the USB unit issue it. PerformBusReset runs
 * the prompt, probes the unit with a small vendor request, and then sends the request that belongs
 * to the kind. Inside the dialog, the flag for the expanded part decides which controls are shown
 * and enabled, so it is set before the enabling is worked out. OK copies the controls into public
 * fields, and the prompt turns those into a kind after the dialog has closed.
 */
#include "legacy/dravo/CBusResetDlg.h"

#include <cerrno>
#include <cstdlib>

#include <QTimer>

#include "device/DravoUSB.h"
#include "device/DriverTransport.h"
#include "legacy/DravoRecorder.h"
#include "legacy/dravo/DialogControls_p.h"
#include "platform/core/MessageBox.h"
#include "platform/core/System.h"

namespace legacy {

using dialog_controls::C;
using platform::ControlKind;

CBusResetDlg::CBusResetDlg(const std::string& title, const std::string& text, QWidget* parent)
    : platform::Dialog(
          platform::DialogTemplate{
              kTemplateId,
              "Tree Retrieving",
              {},
              {C(kIdcText, ControlKind::Static, "To retrieve a tree, choose Reset type and press OK"),
               C(kIdcGroup, ControlKind::GroupBox, "Reset type"),
               C(kIdcP1394a, ControlKind::RadioButton, "&P1394a Reset (default)"),
               C(kIdc1995, ControlKind::RadioButton, "1394 199&5 Reset"),
               C(kIdcExternal, ControlKind::RadioButton, "&External Reset"),
               platform::GroupEnd(),
               // Beside the group; what it expands opens below it.
               platform::Beside(C(kIdcAdvanced, ControlKind::Button, "&Advanced >>")),
               C(kIdcSendPhyConfig, ControlKind::CheckBox,
                 " First send PHY configuration\n packet with gap count equal to:"),
               platform::Beside(C(kIdcGapCount, ControlKind::Edit, "")),
               C(kIdcForceRoot, ControlKind::CheckBox, "Force root become cycle master"),
               C(platform::IDOK, ControlKind::DefButton, "OK"), C(platform::IDCANCEL, ControlKind::Button, "Cancel")}},
          parent),
      title_(title),
      text_(text) {
  OnControl(kIdcAdvanced, platform::BN_CLICKED, [this] {
    if (expanded_) Collapse();
    else Expand();
  });
  // The advanced settings go with the 1394-1995 reset alone. If the part was left expanded under
  // another choice, UpdateEnabling() switches its controls on again.
  OnControl(kIdc1995, platform::BN_CLICKED, [this] {
    EnableItem(kIdcAdvanced, true);
    UpdateEnabling();
  });
  for (std::uint32_t id : {static_cast<std::uint32_t>(kIdcP1394a), static_cast<std::uint32_t>(kIdcExternal)}) {
    OnControl(id, platform::BN_CLICKED, [this] {
      // The expansion stays; only its controls are switched off.
      for (std::uint32_t off : {kIdcAdvanced, kIdcSendPhyConfig, kIdcGapCount, kIdcForceRoot}) EnableItem(off, false);
    });
  }
  OnControl(kIdcSendPhyConfig, platform::BN_CLICKED, [this] { UpdateEnabling(); });
}

bool CBusResetDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  CheckRadioButton(kIdcP1394a, kIdcExternal, kIdcP1394a);
  SetDlgItemInt(kIdcGapCount, 63);
  // P1394a is preselected, so the button starts disabled, as a click on that choice would leave
  // it.
  EnableItem(kIdcAdvanced, false);
  if (!title_.empty()) setWindowTitle(QString::fromStdString(title_));
  if (!text_.empty()) SetDlgItemText(kIdcText, text_);
  // Comes last so that the window is fitted to the caller's text as well.
  Collapse();
  return true;
}

void CBusResetDlg::Collapse() {
  // Below the button only its margin remains: the advanced controls hide.
  for (std::uint32_t id : {kIdcSendPhyConfig, kIdcGapCount, kIdcForceRoot}) ShowItem(id, false);
  expanded_ = false;
  UpdateEnabling();
  SetDlgItemText(kIdcAdvanced, "&Advanced >>");
  adjustSize();
}

void CBusResetDlg::Expand() {
  for (std::uint32_t id : {kIdcSendPhyConfig, kIdcGapCount, kIdcForceRoot}) ShowItem(id, true);
  expanded_ = true;
  UpdateEnabling();
  SetDlgItemText(kIdcAdvanced, "<< &Advanced");
  adjustSize();
}

// The gap count needs both the expanded part and a ticked check box, so this runs again after a
// change to either.
void CBusResetDlg::UpdateEnabling() {
  EnableItem(kIdcSendPhyConfig, expanded_);
  EnableItem(kIdcForceRoot, expanded_);
  EnableItem(kIdcGapCount, expanded_ && IsDlgButtonChecked(kIdcSendPhyConfig) != 0);
}

void CBusResetDlg::OnOK() {
  radio = IsDlgButtonChecked(kIdc1995) ? kIdc1995 : IsDlgButtonChecked(kIdcExternal) ? kIdcExternal : kIdcP1394a;
  gapCount = 0;
  if (expanded_ && IsDlgButtonChecked(kIdcSendPhyConfig)) {
    const std::string text = GetDlgItemText(kIdcGapCount);
    char* end = nullptr;
    // strtoul sets errno on failure and leaves it alone on success, so an old error has to be
    // cleared first. "63" gives 63; "6x" stops at the x and leaves the count at 0.
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    // Not a number (empty, letters or out of range): no gap count.
    if (!text.empty() && end != nullptr && *end == '\0' && errno == 0 && value <= 0xFFFFFFFFul && text[0] != '-')
      gapCount = static_cast<unsigned>(value);
  }
  forceRoot = IsDlgButtonChecked(kIdcForceRoot) != 0;
  // The fields are filled before this, as the caller reads them once DoModal() returns.
  EndDialog(platform::IDOK);
}

// On Cancel the caller's gapCount is left as it was.
int RunBusResetPrompt(const std::string& title, const std::string& text, unsigned& gapCount, QWidget* parent) {
  CBusResetDlg dialog(title, text, parent);
  if (dialog.DoModal() != platform::IDOK) return 0;
  gapCount = dialog.gapCount;
  // The forced root counts for the 1394-1995 kind alone, where it makes 3 out of 2.
  switch (dialog.radio) {
    case CBusResetDlg::kIdc1995: return dialog.forceRoot ? 3 : 2;
    case CBusResetDlg::kIdcExternal: return 4;
    default: return 1;
  }
}

int PerformBusReset(const std::string& title, const std::string& text, QWidget* parent) {
  unsigned gap = 0;
  const int kind = RunBusResetPrompt(title, text, gap, parent);
  if (kind == 0) return 0;
  const std::uint32_t zero = 0;
  // Writes four zero bytes to learn whether the unit answers: 0 means not connected, -1 not ready,
  // and other results go on. It comes after the prompt, so a cancelled prompt sends nothing to the
  // unit.
  const int probe = dravo_usb::DeviceWriteVendorRequest(8, 0, 0, 4, &zero, true);
  if (probe == 0) {
    platform::MessageBox("The analyzer device is not connected!", platform::MB_OK, "No device");
    return 0;
  }
  if (probe == -1) {
    platform::MessageBox(kDeviceNotReadyText, platform::MB_OK, "Device not ready");
    return 0;
  }
  DeviceSleep(100);
  // The gap count travels as the request's index; it is 0 when none was entered. Kind 1 does not
  // send it.
  const auto index = static_cast<std::uint16_t>(gap);
  int result = 0;
  // Kinds 1, 2 and 3 become requests 3, 4 and 5. For an external reset nothing is sent, and
  // closing the message counts as done.
  switch (kind) {
    case 1: result = dravo_usb::DeviceWriteVendorRequest(0, 0, 3, 0, nullptr, false); break;
    case 2: result = dravo_usb::DeviceWriteVendorRequest(0, index, 4, 0, nullptr, false); break;
    case 3: result = dravo_usb::DeviceWriteVendorRequest(0, index, 5, 0, nullptr, false); break;
    default:
      platform::MessageBox("Perform external bus reset and press the button", platform::MB_OK,
                           "Manual 1394 Bus Reset");
      return 1;
  }
  // Here 0 is a success, unlike in the probe above. A failure is told by a beep, without a box.
  if (result >= 0) return 1;
  platform::Beep();
  return 0;
}

}  // namespace legacy
