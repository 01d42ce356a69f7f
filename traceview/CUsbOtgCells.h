// The idle cell of the USB rows (with the packet duration and the notes on
// idles between chirps) and the three On-The-Go cells: which dual-role
// device is host, host negotiation and session request with their timing
// errors. User-interface thread.
#pragma once

#include <string>

#include "traceview/CIdleCell.h"
#include "traceview/CUsbCell.h"

class CUsbIdleCell : public CIdleCell {
 public:
  // chirpIdle: 1 a short idle between chirps, 2 a 40-60 µs idle between
  // K chirps; 0 none.
  CUsbIdleCell(CTraceLine* row, double nextStart, double duration, double bitTime, const std::string& unitName,
               const std::string& caption, const std::string& descriptionOverride, bool forceTime, int chirpIdle);
  void AppendCaptionFormatMenu(QMenu& menu) override;
  void ApplyCaptionFormat(std::uint32_t id) override;
  void UpdateCaptionFormatUI(platform::CmdUI& ui) override;
};

class CUsbOtgHostCell : public CUsbCell {
 public:
  // hostCode: 0 the A-device is host, 1 the B-device, -1 analysis not done.
  CUsbOtgHostCell(CTraceLine* row, int hostCode, const std::string& nameA, const std::string& nameB,
                  bool vbusColor);
  void GetValueText(std::string& out) override { out = host_ == 0 ? "A" : "B"; }
  void BuildContextMenu(QMenu& menu) override;

 private:
  int host_;
};

class CUsbHnpCell : public CUsbCell {
 public:
  // direction 0: A gives control to B; 1: B gives it back. The packet
  // number is first + second.
  CUsbHnpCell(CTraceLine* row, int direction, int first, int second, int errorCode);
  void GetValueText(std::string& out) override;

 private:
  int direction_;
  int errorCode_;
};

class CUsbSrpCell : public CUsbCell {
 public:
  CUsbSrpCell(CTraceLine* row, int first, int second, int errorCode);
  void GetValueText(std::string& out) override;

 private:
  int errorCode_;
};
