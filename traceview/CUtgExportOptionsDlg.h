// The "Export to Generator Text" dialog of the trace view's export of a
// packet range as a generator script (host traffic or device emulation),
// and the command that runs the export. User-interface thread.
#pragma once

#include <cstdint>

#include "generator/CUtgExporter.h"
#include "platform/ui/Dialog.h"

class CUsbTraceFile;

// The dialog template and its controls.
namespace utg_dlg_ids {
constexpr std::uint32_t kIddUtgExport = 11279;
constexpr std::uint32_t kIdcUtgFromPacket = 15264;
constexpr std::uint32_t kIdcUtgToPacket = 15265;
constexpr std::uint32_t kIdcUtgIncludeNaks = 15266;
constexpr std::uint32_t kIdcUtgIncludeDeviceSide = 15267;
constexpr std::uint32_t kIdcUtgAutoFrames = 15268;
constexpr std::uint32_t kIdcUtgKeepFrames = 15269;
constexpr std::uint32_t kIdcUtgChannel0 = 15270;
constexpr std::uint32_t kIdcUtgChannel1 = 15271;
constexpr std::uint32_t kIdcUtgExactEop = 15288;
}  // namespace utg_dlg_ids

class CUtgExportOptionsDlg : public platform::Dialog {
  Q_OBJECT

 public:
  explicit CUtgExportOptionsDlg(QWidget* parent = nullptr);

  bool OnInitDialog() override;
  void DoDataExchange(platform::DataExchange& dx) override;

  int frameNumbering = -1;  // 0 generate automatically, 1 keep original values
  int fromPacket = 0;
  int toPacket = 0;
  bool includeDeviceSide = false;
  bool includeNaks = false;
  bool exactEop = false;
  int channel = -1;
  bool deviceEmulation = false;
  bool disableOtherChannel = false;
};

// Commands 33075 (host traffic, mode 0) and 33076 (device emulation, mode
// 1): the options dialog, the save dialog and the export.
void ExportUtgFromTrace(CUsbTraceFile& document, int mode, int selectedPacket, QWidget* parent);
