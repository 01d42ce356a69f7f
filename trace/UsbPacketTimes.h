// Start times and durations of USB packet records for walks that ask them
// of many records of one document: the document's time offset and
// slow-clock divider are read once, when the reader is made, so that each
// record's time is the arithmetic on its own stamp (the answers of
// CUsbPacketEntity::GetPacketTimeValue, which computes through the same
// function); a duration, which depends on the record's bytes other than
// its stamp and on the document, is kept for the records met again with
// the same bytes. A reader serves one walk on one thread; a document
// changed after it was made is not seen.
#pragma once

#include <cstdint>
#include <memory>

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
  // The duration (ns) GetDuration gives for the record an accessor holds.
  double DurationOf(CTraceEntity& entity) const;

 private:
  // The accessor reads USB packet records of the reader's document.
  bool ReadsPackets(const CTraceEntity& entity) const;

  // Durations by record bytes, stamp left out: short records only.
  static constexpr std::uint32_t kMemoRecordBytes = 32;
  static constexpr std::uint32_t kMemoSlots = 1024;
  struct DurationSlot {
    std::uint8_t key[kMemoRecordBytes];
    std::uint32_t length;  // 0: empty
    double duration;
  };

  CTraceRecordSource* document_;
  BusPosition offset_;
  int divider_;
  mutable const CTraceEntity* packetEntity_ = nullptr;  // known to read USB packet records
  mutable std::unique_ptr<DurationSlot[]> durations_;    // made on first use
};
