/*
 * Drives the analyzer's power and connection switches from a modeless window. Each click goes
 * through a function that takes the shared options and returns a result; Switch reports a missing
 * unit and then has OnRefresh set the controls from the options' control word. Pull-up clicks and
 * the unplug cycle handle their results themselves and do not refresh. Every way out, including
 * destruction, sends the connection defaults, so the options object must outlive the window.
 */
#include "legacy/recopts/CPowerConnectionDlg.h"

#include <QCloseEvent>

#include "device/DriverTransport.h"
#include "legacy/ControlWord.h"
#include "documents/RecordingOptions.h"
#include "legacy/dravo/DialogControls_p.h"
#include "platform/core/MessageBox.h"

namespace legacy {

namespace {

using dialog_controls::C;
using platform::Beside;
using platform::ControlKind;
using platform::GroupEnd;

constexpr std::uint32_t kPowerOn = 1335, kPowerOff = 1336, kVoltage = 1338, kUnplug = 1339, kDeviceDetach = 1340,
                        kDeviceAttach = 1341, kPullPlus = 1342, kPullMinus = 1343, kHostDetach = 1344,
                        kHostAttach = 1345, kRefresh = 1006, kDefaults = 1346;

// Shared warning for results whose low 16 bits are zero, which the callers take as no unit
// present.
void NotConnected(const char* text) {
  platform::MessageBox(text, platform::MB_OK | platform::MB_ICONWARNING, "No device");
}

}  // namespace

CPowerConnectionDlg::CPowerConnectionDlg(RecordingOptions& options, QWidget* parent)
    : platform::Dialog(platform::DialogTemplate{226, "Power and Connection", {},
                                                {C(0, ControlKind::GroupBox, "Device Power"),
                                                 C(0, ControlKind::Static, "Current Measure :"),
                                                 Beside(C(kPowerOn, ControlKind::RadioButton, "O&N")),
                                                 Beside(C(kPowerOff, ControlKind::RadioButton, "O&FF")),
                                                 GroupEnd(),
                                                 Beside(C(kVoltage, ControlKind::Static, "")),
                                                 C(0, ControlKind::GroupBox, "Device Connection"),
                                                 C(kDeviceDetach, ControlKind::RadioButton, "&Detach"),
                                                 Beside(C(kDeviceAttach, ControlKind::RadioButton, "&Attach")),
                                                 GroupEnd(),
                                                 Beside(C(kUnplug, ControlKind::Button, "Un&plug/Replug")),
                                                 C(0, ControlKind::GroupBox, "Internal Termination"),
                                                 C(kPullPlus, ControlKind::CheckBox, "D&+ Pull Up"),
                                                 Beside(C(kPullMinus, ControlKind::CheckBox, "D&-- Pull Up")),
                                                 GroupEnd(),
                                                 C(0, ControlKind::GroupBox, "Host Connection"),
                                                 C(0, ControlKind::Static, "( a detached host results in suspend )"),
                                                 C(kHostDetach, ControlKind::RadioButton, "D&etach"),
                                                 Beside(C(kHostAttach, ControlKind::RadioButton, "A&ttach")),
                                                 GroupEnd(),
                                                 C(kRefresh, ControlKind::Button, "&Refresh"),
                                                 C(kDefaults, ControlKind::Button, "Default&s"),
                                                 C(platform::IDOK, ControlKind::DefButton, "&Close")}},
                       parent),
      options_(options) {
  // Modeless, so the main window stays usable while this one is open.
  setModal(false);
}

// Covers destruction without a prior close. After a normal close the defaults are simply sent a
// second time.
CPowerConnectionDlg::~CPowerConnectionDlg() { RestoreDefaults(); }

bool CPowerConnectionDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  OnControl(kRefresh, platform::BN_CLICKED, [this] { OnRefresh(); });
  OnControl(kPowerOn, platform::BN_CLICKED, [this] { Switch(SetCurrentMeasure(options_, true)); });
  OnControl(kPowerOff, platform::BN_CLICKED, [this] { Switch(SetCurrentMeasure(options_, false)); });
  OnControl(kDeviceDetach, platform::BN_CLICKED, [this] { Switch(SetDeviceDetached(options_, true)); });
  OnControl(kDeviceAttach, platform::BN_CLICKED, [this] { Switch(SetDeviceDetached(options_, false)); });
  OnControl(kHostDetach, platform::BN_CLICKED, [this] { Switch(SetHostDetached(options_, true)); });
  OnControl(kHostAttach, platform::BN_CLICKED, [this] { Switch(SetHostDetached(options_, false)); });
  OnControl(kDefaults, platform::BN_CLICKED, [this] { Switch(RestoreConnectionDefaults(options_)); });
  OnControl(kPullPlus, platform::BN_CLICKED, [this] { PullUp(kPullPlus); });
  OnControl(kPullMinus, platform::BN_CLICKED, [this] { PullUp(kPullMinus); });
  OnControl(kUnplug, platform::BN_CLICKED, [this] {
    // Unplug and replug is a detach, a pause of 200 and an attach. The button is enabled only
    // while the device is attached, so a completed cycle ends in the state the window already
    // shows.
    const int r = SetDeviceDetached(options_, true);
    if ((r & 0xFFFF) == 0) {
      NotConnected("The analyzer device is not connected!");
      return;
    }
    // The attach follows only a positive result. A negative one such as -1 has a nonzero low word,
    // so it passes the test above without a message and stops here.
    if (r > 0) {
      DeviceSleep(200);
      SetDeviceDetached(options_, false);
    }
  });
  // Comes last so that the controls start from the unit's state, or disabled if it does not
  // answer.
  OnRefresh();
  return true;
}

// The argument is the result of a command already sent. The refresh runs even after a failure, so
// a radio button the user just clicked does not go on showing a state the unit never took, and the
// switches are disabled if the unit is gone.
void CPowerConnectionDlg::Switch(int result) {
  if ((result & 0xFFFF) == 0) NotConnected("The analyzer is not connected!");
  OnRefresh();
}

// Runs after the click has changed the box. Ticking D+ while D- is ticked clears D- and sends
// minus off, plus on; unticking the only ticked box sends both off.
void CPowerConnectionDlg::PullUp(std::uint32_t id) {
  // The two pull-ups are exclusive.
  if (IsDlgButtonChecked(id)) CheckDlgButton(id == kPullPlus ? kPullMinus : kPullPlus, 0);
  // The minus state is passed before the plus state, the reverse of their order in the dialog.
  const int r = SetPullUps(options_, IsDlgButtonChecked(kPullMinus) != 0, IsDlgButtonChecked(kPullPlus) != 0);
  if ((r & 0xFFFF) == 0) NotConnected("The analyzer is not connected!");
}

void CPowerConnectionDlg::OnRefresh() {
  // The controls that need a unit. Refresh and Close are left out on purpose of use: they must
  // keep working when no unit answers, Refresh being the way to try again.
  static const std::uint32_t kSwitches[] = {kPowerOn, kPowerOff, kDeviceDetach, kDeviceAttach, kHostDetach, kHostAttach,
                                            kDefaults, kPullPlus,  kPullMinus,    kUnplug};
  // Zero and negative results both count as no answer. The control word is not read then, so the
  // check marks stay as they were, only disabled.
  if (RefreshConnectionStatus(options_) <= 0) {
    for (std::uint32_t id : kSwitches) EnableItem(id, false);
    SetDlgItemText(kVoltage, "");
    return;
  }
  // Everything is enabled first and then narrowed by the device state below; in the other order
  // this loop would undo the narrowing.
  for (std::uint32_t id : kSwitches) EnableItem(id, true);
  const std::uint16_t w = options_.controlWord;
  const bool detached = (w & kDeviceDetached) != 0;
  // The pull-ups can be switched only while the device is detached, and unplugging only while it
  // is attached, so the two groups are never enabled together.
  EnableItem(kPullPlus, detached);
  EnableItem(kPullMinus, detached);
  EnableItem(kUnplug, !detached);
  CheckRadioButton(kPowerOn, kPowerOff, (w & kCurrentMeasure) ? kPowerOn : kPowerOff);
  CheckRadioButton(kDeviceDetach, kDeviceAttach, detached ? kDeviceDetach : kDeviceAttach);
  CheckRadioButton(kHostDetach, kHostAttach, (w & kHostDetached) ? kHostDetach : kHostAttach);
  CheckDlgButton(kPullMinus, (w & kPullUpMinus) != 0);
  CheckDlgButton(kPullPlus, (w & kPullUpPlus) != 0);
  // Detached is tested first, so the voltage bit is ignored without a device: detached with
  // kVoltageBad set still shows N/A.
  SetDlgItemText(kVoltage, detached ? "Voltage: N/A" : (w & kVoltageBad) ? "Voltage: BAD" : "Voltage: GOOD");
}

// No message: closing ends current measuring and reattaches host and device
// even when the unit does not answer.
void CPowerConnectionDlg::RestoreDefaults() { RestoreConnectionDefaults(options_); }

// Also reached from the Close button, through OnOK. The window is hidden, not destroyed, so it can
// be shown again.
void CPowerConnectionDlg::OnCancel() {
  RestoreDefaults();
  hide();
}

void CPowerConnectionDlg::closeEvent(QCloseEvent* event) {
  RestoreDefaults();
  hide();
  // The window is already hidden; ignoring the event keeps Qt from carrying out the close itself,
  // which could delete the widget if it is set to delete on close.
  event->ignore();
}

}  // namespace legacy
