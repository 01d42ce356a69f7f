// The "Export Data" dialog (11036): which endpoint's data the trace view
// exports and how (address, endpoint, direction, OTG channel, text or
// binary, to a file or the screen, data headers, a size limit).
// User-interface thread.
#pragma once

#include <cstdint>

#include "platform/ui/Dialog.h"

// The trace view's export settings, as the dialog reads and writes them.
struct ExportDataSettings {
  int valid = 0;          // non-zero: holds a previous choice
  int channel = 0;        // OTG channel: 0 A, 1 B
  int otg = 0;            // non-zero: the trace has an OTG host channel choice
  std::uint16_t address = 0;
  std::uint16_t endpoint = 0;  // 128: all endpoints
  int direction = 1;      // 1 either, 2 OUT, 3 IN
  int fixedOne = 0;       // set to 1 on opening
  int fixedBlock = 0;     // set to 2048 on opening
  int headers = 1;        // 1: print data headers
  int sizeLimit = -1;     // bytes, -1: no limit
  int binary = 0;
  int toScreen = 0;
  int token = 0;          // token of the preset packet: 0x10 SETUP, 0x40 IN, 0x80 OUT
};

class CExportDataDlg : public platform::Dialog {
 public:
  static constexpr int kIdd = 11036;
  static constexpr std::uint32_t kAddressEdit = 33065;
  static constexpr std::uint32_t kEndpointEdit = 33066;
  static constexpr std::uint32_t kNoHeaders = 33068;
  static constexpr std::uint32_t kText = 33069;
  static constexpr std::uint32_t kBinary = 33070;
  static constexpr std::uint32_t kToScreen = 33071;
  static constexpr std::uint32_t kSizeCheck = 33072;
  static constexpr std::uint32_t kSizeEdit = 33073;
  static constexpr std::uint32_t kEither = 15281;
  static constexpr std::uint32_t kOut = 15282;
  static constexpr std::uint32_t kIn = 15283;
  static constexpr std::uint32_t kOtgA = 15361;
  static constexpr std::uint32_t kOtgB = 15362;
  static constexpr std::uint32_t kOtgGroup = 15363;

  explicit CExportDataDlg(QWidget* parent = nullptr);
  void SetSettings(ExportDataSettings* settings) { settings_ = settings; }

  bool OnInitDialog() override;
  void OnOK() override;

 private:
  // "Don't Print Data Headers" only for one valid address and endpoint in
  // one direction.
  void ApplyHeadersRule();
  // "To Scr&een" only for text output.
  void ApplyScreenRule();

  ExportDataSettings* settings_ = nullptr;
};
