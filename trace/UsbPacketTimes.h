// Start times of USB packet records for walks that ask the time of many
// records of one document: the document's time offset and slow-clock
// divider are read once, when the reader is made, so that each record's
// time is the arithmetic on its own stamp. The answers are those of
// CUsbPacketEntity::GetPacketTimeValue, which computes through the same
// function. A reader serves one walk; a time offset changed after it was
// made is not seen.
#pragma once

#include <cstdint>

#include "trace/CBusTimeStamp.h"

class CTraceEntity;
class CTraceRecordSource;

// The time (10-picosecond units) of a packet record's start: its stamp
// moved by the offset; full- and low-speed packets moved back to the start
// of their SYNC at the divider's clock (0 counts as 1).
std::int64_t UsbPacketTimeValue(const std::uint8_t* record, const BusPosition& offset, int slowClockDivider);

class CUsbPacketTimeReader {
 public:
  // A null document reads times without an offset.
  explicit CUsbPacketTimeReader(CTraceRecordSource* document);

  CTraceRecordSource* GetDocument() const { return document_; }
  std::int64_t PacketTimeValue(const std::uint8_t* record) const {
    return UsbPacketTimeValue(record, offset_, divider_);
  }
  // The time of the record an accessor holds: from the reader when the
  // accessor reads USB packet records of the reader's document, else the
  // accessor's own GetPacketTimeValue.
  std::int64_t TimeOf(CTraceEntity& entity) const;

 private:
  CTraceRecordSource* document_;
  BusPosition offset_;
  int divider_;
  mutable const CTraceEntity* packetEntity_ = nullptr;  // known to read USB packet records
};
