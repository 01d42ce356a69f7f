#include "traceview/CUtgExportOptionsDlg.h"

#include <algorithm>

#include "documents/CUsbTraceFile.h"
#include "generator/GenIds.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "platform/ui/CommonDialogs.h"

namespace {

platform::DialogTemplate ExportTemplate() {
  using platform::ControlKind;
  platform::DialogTemplate t;
  t.id = gen::kIddUtgExport;
  t.caption = "Export to Generator Text";
  t.controls = {
      {0, ControlKind::GroupBox, "Frame Numbers", {}},
      {gen::kIdcUtgAutoFrames, ControlKind::RadioButton, "&Generate Automatically", {}},
      {gen::kIdcUtgKeepFrames, ControlKind::RadioButton, "&Keep Original Values", {}},
      {0, ControlKind::Static, "From Packet", {}},
      {gen::kIdcUtgFromPacket, ControlKind::Edit, "", {}},
      {0, ControlKind::Static, "To Packet", {}},
      {gen::kIdcUtgToPacket, ControlKind::Edit, "", {}},
      {gen::kIdcUtgIncludeDeviceSide, ControlKind::CheckBox, "Include &Device Side Packets", {}},
      {gen::kIdcUtgIncludeNaks, ControlKind::CheckBox, "Include &NAK'ed Transactions", {}},
      {gen::kIdcUtgExactEop, ControlKind::CheckBox, "Include &Exact EOP values (takes longer!)", {}},
      {gen::kIdcUtgChannel0, ControlKind::RadioButton, "Channel 0", {}},
      {gen::kIdcUtgChannel1, ControlKind::RadioButton, "Channel 1", {}},
      {platform::IDOK, ControlKind::DefButton, "OK", {}},
      {platform::IDCANCEL, ControlKind::Button, "Cancel", {}},
  };
  return t;
}

}  // namespace

CUtgExportOptionsDlg::CUtgExportOptionsDlg(QWidget* parent) : platform::Dialog(ExportTemplate(), parent) {}

bool CUtgExportOptionsDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  if (deviceEmulation) {
    // Device emulation always numbers frames itself and keeps the device's packets.
    includeDeviceSide = true;
    frameNumbering = 0;
    for (std::uint32_t id : {gen::kIdcUtgAutoFrames, gen::kIdcUtgKeepFrames, gen::kIdcUtgIncludeDeviceSide}) {
      EnableItem(id, false);
      ShowItem(id, false);
    }
  } else if (frameNumbering < 0) {
    frameNumbering = 0;
  }
  if (disableOtherChannel) EnableItem(channel == 0 ? gen::kIdcUtgChannel1 : gen::kIdcUtgChannel0, false);
  UpdateData(false);
  return true;
}

void CUtgExportOptionsDlg::DoDataExchange(platform::DataExchange& dx) {
  if (!dx.saveAndValidate) {
    CheckDlgButton(gen::kIdcUtgAutoFrames, frameNumbering == 0);
    CheckDlgButton(gen::kIdcUtgKeepFrames, frameNumbering == 1);
    SetDlgItemInt(gen::kIdcUtgFromPacket, fromPacket);
    SetDlgItemInt(gen::kIdcUtgToPacket, toPacket);
    CheckDlgButton(gen::kIdcUtgIncludeDeviceSide, includeDeviceSide);
    CheckDlgButton(gen::kIdcUtgIncludeNaks, includeNaks);
    CheckDlgButton(gen::kIdcUtgExactEop, exactEop);
    CheckDlgButton(gen::kIdcUtgChannel0, channel == 0);
    CheckDlgButton(gen::kIdcUtgChannel1, channel == 1);
    return;
  }
  frameNumbering = IsDlgButtonChecked(gen::kIdcUtgKeepFrames) ? 1 : 0;
  bool ok = true;
  fromPacket = GetDlgItemInt(gen::kIdcUtgFromPacket, &ok);
  bool ok2 = true;
  toPacket = GetDlgItemInt(gen::kIdcUtgToPacket, &ok2);
  if (!ok || !ok2) {
    platform::MessageBox("Please enter an integer.");
    dx.failed = true;
    return;
  }
  includeDeviceSide = IsDlgButtonChecked(gen::kIdcUtgIncludeDeviceSide) != 0;
  includeNaks = IsDlgButtonChecked(gen::kIdcUtgIncludeNaks) != 0;
  exactEop = IsDlgButtonChecked(gen::kIdcUtgExactEop) != 0;
  channel = IsDlgButtonChecked(gen::kIdcUtgChannel1) ? 1 : 0;
}

void ExportUtgFromTrace(CUsbTraceFile& document, int mode, int selectedPacket, QWidget* parent) {
  std::unique_ptr<gen::UtgExportSource> source = gen::MakeTraceSource(document);
  if (document.HasDecodedLevels()) platform::MessageBox("This will export only Packets, NOT Transactions.");
  const int count = static_cast<int>(source->PacketCount());
  CUtgExportOptionsDlg dlg(parent);
  dlg.deviceEmulation = mode == 1;
  dlg.fromPacket = selectedPacket;
  dlg.toPacket = count - 1;
  const int s0 = source->ChannelSpeed(0), s1 = source->ChannelSpeed(1);
  if (s0 == 3 && s1 == 3) {
    platform::MessageBox("Cannot determine existence of trace data to export.  Aborting.");
    return;
  }
  dlg.channel = s0 == 3 ? 1 : 0;
  dlg.disableOtherChannel = s0 == 3 || s1 == 3;
  if (dlg.DoModal() != platform::IDOK) return;

  gen::UtgExportOptions options;
  options.deviceEmulation = mode == 1;
  options.includeNaks = dlg.includeNaks;
  options.exactEop = dlg.exactEop;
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
  if (exporter.WriteFile(paths.front(), options.from, options.to))
    platform::MessageBox("Export to Generator File (.utg) Completed.");
}
