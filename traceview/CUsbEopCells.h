// The timing fields at the end and the frame of a packet: the end of packet
// of a full- or low-speed packet (in bit times or as a time), the recorded
// end-of-packet bytes of a high-speed packet with their judgement, and the
// frame number of an SOF with its microframe and sequence check.
// User-interface thread.
#pragma once

#include <cstdint>

#include "traceview/CUsbCell.h"

class CUsbEopCell : public CUsbCell {
 public:
  CUsbEopCell(CTraceLine* row, std::uint8_t headerByte1);
  void PrepareText() override;
  void AppendCaptionFormatMenu(QMenu& menu) override;
  void ApplyCaptionFormat(std::uint32_t id) override;
  void UpdateCaptionFormatUI(platform::CmdUI& ui) override;

 private:
  std::uint8_t byte1_;
};

class CUsbHighSpeedEopCell : public CUsbCell {
 public:
  // sof: the packet is an SOF (whose EOP is the 40-bit form); lastPacket:
  // the last packet of the recording.
  CUsbHighSpeedEopCell(CTraceLine* row, std::uint8_t headerByte1, bool sof, bool lastPacket);
  void PrepareText() override;

 private:
  std::uint8_t byte1_;
  bool sof_;
  bool last_;
};

class CUsbFrameNumberCell : public CUsbCell {
 public:
  // frameBits: the 11 frame-number bits as stored; errorFlags: the row's
  // decoder error word.
  CUsbFrameNumberCell(CTraceLine* row, std::uint32_t frameBits, std::uint32_t errorFlags);
  void PrepareText() override;

 private:
  std::string suffix_;
  int speed_;
};
