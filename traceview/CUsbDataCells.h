// The data cells of USB packet rows: the payload of a data packet, and the
// payload of a packet whose PID byte is illegal (or of a record too short
// to hold one). User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "traceview/CDataFieldCell.h"

// How USB records hold data bytes: in wire bit order (least significant
// bit first).
DataFieldFormat UsbDataFormat();

class CUsbDataCell : public CDataFieldCell {
 public:
  // truncated: the block is the cut end of the recording.
  CUsbDataCell(CTraceLine* row, const std::uint8_t* data, int count, bool truncated);
  void GetCaption(std::string& out) override { out = "Data"; }
};

class CUsbBadPidCell : public CDataFieldCell {
 public:
  // count: payload bytes; checkByte: the PID byte (or the sync byte of a
  // short record).
  CUsbBadPidCell(CTraceLine* row, int count, int checkByte);
  void PrepareText() override;
  void LoadCaption() override;
  void GetCaption(std::string& out) override { out = "Pid"; }

 private:
  int count_;
  int check_;
};
