/*
 * Asks for the options of a generator text export and then runs it. ExportUtgFromTrace fills the
 * dialog's public fields, shows it modally, copies the fields into gen::UtgExportOptions and hands
 * them to the exporter. Inside the dialog, OnInitDialog first adjusts the fields to the mode and
 * then loads the controls, and DoDataExchange moves values both ways. Fields therefore have to be
 * set before DoModal and read after it returns OK.
 */
#include "traceview/CUtgExportOptionsDlg.h"

#include <algorithm>

#include <QGroupBox>

#include "documents/CUsbTraceFile.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "platform/ui/CommonDialogs.h"

namespace {

platform::DialogTemplate ExportTemplate() {
  using platform::ControlKind;
  platform::DialogTemplate t;
  t.id = utg_dlg_ids::kIddUtgExport;
  t.caption = "Export to Generator Text";
  // Controls with id 0 are never addressed by the code. The two frame buttons stand between the
  // group box and GroupEnd, which OnInitDialog relies on when it hides the group through the
  // button's parent.
  t.controls = {
      {0, ControlKind::GroupBox, "Frame Numbers", {}},
      {utg_dlg_ids::kIdcUtgAutoFrames, ControlKind::RadioButton, "&Generate Automatically", {}},
      {utg_dlg_ids::kIdcUtgKeepFrames, ControlKind::RadioButton, "&Keep Original Values", {}},
      platform::GroupEnd(),
      {0, ControlKind::Static, "From Packet", {}},
      {utg_dlg_ids::kIdcUtgFromPacket, ControlKind::Edit, "", {}},
      {0, ControlKind::Static, "To Packet", {}},
      {utg_dlg_ids::kIdcUtgToPacket, ControlKind::Edit, "", {}},
      {utg_dlg_ids::kIdcUtgIncludeDeviceSide, ControlKind::CheckBox, "Include &Device Side Packets", {}},
      {utg_dlg_ids::kIdcUtgIncludeNaks, ControlKind::CheckBox, "Include &NAK'ed Transactions", {}},
      {utg_dlg_ids::kIdcUtgExactEop, ControlKind::CheckBox, "Include &Exact EOP values (takes longer!)", {}},
      {utg_dlg_ids::kIdcUtgChannel0, ControlKind::RadioButton, "Channel 0", {}},
      {utg_dlg_ids::kIdcUtgChannel1, ControlKind::RadioButton, "Channel 1", {}},
      {platform::IDOK, ControlKind::DefButton, "OK", {}},
      {platform::IDCANCEL, ControlKind::Button, "Cancel", {}},
  };
  return t;
}

}  // namespace

CUtgExportOptionsDlg::CUtgExportOptionsDlg(QWidget* parent) : platform::Dialog(ExportTemplate(), parent) {}

// The caller's fields must be complete by now, since they decide which controls are hidden or
// disabled.
bool CUtgExportOptionsDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  if (deviceEmulation) {
    // Device emulation always numbers frames itself and keeps the device's packets.
    includeDeviceSide = true;
    frameNumbering = 0;
    for (std::uint32_t id : {utg_dlg_ids::kIdcUtgAutoFrames, utg_dlg_ids::kIdcUtgKeepFrames, utg_dlg_ids::kIdcUtgIncludeDeviceSide}) {
      EnableItem(id, false);
      ShowItem(id, false);
    }
    // The numbering group goes with its buttons.
    if (QWidget* automatic = GetDlgItem(utg_dlg_ids::kIdcUtgAutoFrames))
      if (auto* group = qobject_cast<QGroupBox*>(automatic->parentWidget())) group->hide();
  } else if (frameNumbering < 0) {
    // The default of -1 means not chosen. It has to be settled before the controls are loaded,
    // because DoDataExchange would check neither button for it.
    frameNumbering = 0;
  }
  // Locks the button of the channel that was not chosen: channel 0 disables "Channel 1", and any
  // other value disables "Channel 0".
  if (disableOtherChannel) EnableItem(channel == 0 ? utg_dlg_ids::kIdcUtgChannel1 : utg_dlg_ids::kIdcUtgChannel0, false);
  // Must follow the changes above, as it copies the fields to the controls as they are at this
  // moment.
  UpdateData(false);
  return true;
}

// With saveAndValidate false the fields go to the controls; otherwise the controls are read back
// into the fields.
void CUtgExportOptionsDlg::DoDataExchange(platform::DataExchange& dx) {
  if (!dx.saveAndValidate) {
    CheckDlgButton(utg_dlg_ids::kIdcUtgAutoFrames, frameNumbering == 0);
    CheckDlgButton(utg_dlg_ids::kIdcUtgKeepFrames, frameNumbering == 1);
    SetDlgItemInt(utg_dlg_ids::kIdcUtgFromPacket, fromPacket);
    SetDlgItemInt(utg_dlg_ids::kIdcUtgToPacket, toPacket);
    CheckDlgButton(utg_dlg_ids::kIdcUtgIncludeDeviceSide, includeDeviceSide);
    CheckDlgButton(utg_dlg_ids::kIdcUtgIncludeNaks, includeNaks);
    CheckDlgButton(utg_dlg_ids::kIdcUtgExactEop, exactEop);
    CheckDlgButton(utg_dlg_ids::kIdcUtgChannel0, channel == 0);
    CheckDlgButton(utg_dlg_ids::kIdcUtgChannel1, channel == 1);
    return;
  }
  // Reading one button is enough: if "Keep" isn't checked, numbering is automatic.
  frameNumbering = IsDlgButtonChecked(utg_dlg_ids::kIdcUtgKeepFrames) ? 1 : 0;
  bool ok = true;
  fromPacket = GetDlgItemInt(utg_dlg_ids::kIdcUtgFromPacket, &ok);
  bool ok2 = true;
  toPacket = GetDlgItemInt(utg_dlg_ids::kIdcUtgToPacket, &ok2);
  // Both numbers are parsed before the check, so one message covers either field. Setting
  // dx.failed reports the failure, and the early return leaves the fields below it unchanged.
  if (!ok || !ok2) {
    platform::MessageBox("Please enter an integer.");
    dx.failed = true;
    return;
  }
  includeDeviceSide = IsDlgButtonChecked(utg_dlg_ids::kIdcUtgIncludeDeviceSide) != 0;
  includeNaks = IsDlgButtonChecked(utg_dlg_ids::kIdcUtgIncludeNaks) != 0;
  exactEop = IsDlgButtonChecked(utg_dlg_ids::kIdcUtgExactEop) != 0;
  channel = IsDlgButtonChecked(utg_dlg_ids::kIdcUtgChannel1) ? 1 : 0;
}

// Mode 1 is device emulation and other values export host traffic. Each step that is refused or
// cancelled ends the command before a file is written.
void ExportUtgFromTrace(CUsbTraceFile& document, int mode, int selectedPacket, QWidget* parent) {
  std::unique_ptr<gen::UtgExportSource> source = gen::MakeTraceSource(document);
  if (document.HasDecodedLevels()) platform::MessageBox("This will export only Packets, NOT Transactions.");
  const int count = static_cast<int>(source->PacketCount());
  CUtgExportOptionsDlg dlg(parent);
  dlg.deviceEmulation = mode == 1;
  dlg.fromPacket = selectedPacket;
  // Packet numbers start at 0 and the range includes its end, so 500 packets give 499 as the
  // default.
  dlg.toPacket = count - 1;
  gen::UtgChannelChoice choice;
  // The channel is settled before the dialog opens, because its result presets the channel buttons
  // and locks one of them.
  if (!gen::ChooseExportChannel(*source, choice)) return;
  dlg.channel = choice.channel;
  dlg.disableOtherChannel = choice.otherDisabled;
  if (dlg.DoModal() != platform::IDOK) return;

  gen::UtgExportOptions options;
  options.deviceEmulation = mode == 1;
  options.includeNaks = dlg.includeNaks;
  options.exactEop = dlg.exactEop;
  // Mode 1 forces device packets and automatic frames here as well, so the options hold whatever
  // the dialog fields say.
  options.includeDeviceSide = mode == 1 || dlg.includeDeviceSide;
  options.autoFrames = mode == 1 || dlg.frameNumbering == 0;
  options.channel = dlg.channel;
  options.from = dlg.fromPacket;
  options.to = dlg.toPacket;
  if (!gen::PrepareExport(*source, options)) return;

  platform::FileDialogRequest request;
  request.open = false;
  request.defaultExtension = "utg";
  request.filter = "USBVantix Generator Text Files (*.utg)|*.utg|";
  request.overwritePrompt = true;
  request.title = platform::StrFormat("Save packets %i to %i in Generator Text File format", options.from, options.to);
  const std::vector<std::string> paths = platform::RunFileDialog(request);
  if (paths.empty()) return;
  gen::CUtgExporter exporter(*source, options);
  // The completion message depends on WriteFile returning true; a false result adds no message
  // here.
  if (exporter.WriteFile(paths.front(), options.from, options.to))
    platform::MessageBox("Export to Generator File (.utg) Completed.");
}
