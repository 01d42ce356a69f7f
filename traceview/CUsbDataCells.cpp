/*
 * Feeds payload bytes of USB packet rows to the general data field cell, with the USB bit order
 * and a shared limit. The cell for an illegal PID also words its own description from the byte
 * count and check byte.
 */
#include "traceview/CUsbDataCells.h"

#include "trace/UsbPacketRecord.h"
#include "traceview/CUsbCell.h"
#include "packetkinds/CFieldNameTable.h"

DataFieldFormat UsbDataFormat() {
  DataFieldFormat format;
  format.storedBitOrder = 2;
  return format;
}

namespace {
constexpr int kUsbDataLimit = 1024;

const std::uint8_t* PayloadOf(CTraceLine* row) {
  const std::uint8_t* record = UsbRecordOf(row);
  return record != nullptr ? record + UsbRecord::kHeaderSize : nullptr;
}
}  // namespace

CUsbDataCell::CUsbDataCell(CTraceLine* row, const std::uint8_t* data, int count, bool truncated)
    : CDataFieldCell(CellKind::kData, row, data, count, 1, truncated, 0, UsbDataFormat(), kUsbDataLimit, -1, -1) {}

// Without a record the base gets a null block and a length of 0, so the two always agree; count_
// still keeps the size passed in.
CUsbBadPidCell::CUsbBadPidCell(CTraceLine* row, int count, int checkByte)
    : CDataFieldCell(UsbCellKind::kBadPid, row, PayloadOf(row), PayloadOf(row) != nullptr ? count : 0, 1, false, 0,
                     UsbDataFormat(), kUsbDataLimit, -1, -1),
      count_(count),
      check_(checkByte) {}

void CUsbBadPidCell::LoadCaption() {
  const CFieldNameTable* names = GetFieldNameTable();
  captionText_ = names != nullptr ? names->GetName(captionKind_) : "Bad PID";
}

void CUsbBadPidCell::PrepareText() {
  CDataFieldCell::PrepareText();
  if (count_ != 0) {
    // The mask keeps two hex digits even if the int was sign-extended: -1 prints as 0xFF.
    captionDescription_ = UsbFormat("Packet has Illegal PID/Check value ( 0x%02X ). \nPacket size is %d bytes.",
                                    check_ & 0xFF, count_);
  } else {
    valueText_ = "0 bytes";
    captionDescription_ = "Packet is empty";
  }
}
