// USB forms of three generic cells: the time stamp as a bus position, in
// nanoseconds or as date and time; the expected-PID cell that stands in the
// sync field's place on rows a generator statement made; and the packet
// number with the script line of a generator document. User-interface
// thread.
#pragma once

#include <cstdint>

#include "traceview/CPacketNumberCell.h"
#include "traceview/CTimeStampCell.h"
#include "traceview/CUniformCell.h"

class CUsbTimeStampCell : public CTimeStampCell {
 public:
  // The item's bus position: the 32-bit seconds-and-microframe word and
  // the 16-bit tick word.
  CUsbTimeStampCell(CTraceLine* row, std::uint32_t secondsWord, std::uint16_t ticks, bool vbusColor);
  void PrepareText() override;
  void AppendCaptionFormatMenu(QMenu& menu) override;
  void ApplyCaptionFormat(std::uint32_t id) override;
  void UpdateCaptionFormatUI(platform::CmdUI& ui) override;

 private:
  bool vbusColor_;
};

class CUsbExpectedPidCell : public CUniformCell {
 public:
  // speedCode: 0 high, 1 full, 2 low, 3 bus condition; statement: 0
  // expected PID, 1 host PID or SOF, 2 bus condition; possible: the
  // statement marks traffic that may occur there.
  CUsbExpectedPidCell(CTraceLine* row, int speedCode, int statement, bool possible);
  void GetCaption(std::string& out) override { out = "Pid"; }
};

class CUsbPacketNumberCell : public CPacketNumberCell {
 public:
  CUsbPacketNumberCell(CTraceLine* row, bool vbusColor);
  void BuildContextMenu(QMenu& menu) override;
};
