/*
 * Turns a record's stamp into a start time and answers repeated duration questions from a small
 * table. Times are computed afresh for each call, while a duration is asked of the accessor once
 * and then found again by the record's bytes. Both paths first check that the accessor reads USB
 * packets of the reader's own document, and otherwise fall back on the accessor's own answer.
 */
#include "trace/UsbPacketTimes.h"

#include <cstring>
#include <typeinfo>

#include "trace/CTraceRecordSource.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/UsbPacketRecord.h"

namespace {
constexpr double kFullSpeedSyncTimeNs = 2000.0 / 3;   // 8 full-speed bit times
constexpr double kLowSpeedSyncTimeNs = 16000.0 / 3;   // 8 low-speed bit times
}  // namespace

std::int64_t UsbPacketTimeValue(const std::uint8_t* record, const BusPosition& offset, int slowClockDivider) {
  // A named copy, because BusPositionToTime normalises the position it is given.
  BusPosition position = AddBusPositionOffset(UsbRecordStampTicks(record), UsbRecordStampSeconds(record), offset);
  const std::int64_t time = BusPositionToTime(position);
  const std::uint8_t flags = record[0];
  if (flags & UsbRecord::kEventBit) return time;
  const int speed = flags & UsbRecord::kSpeedMask;
  if (speed != UsbRecord::kFullSpeed && speed != UsbRecord::kLowSpeed) return time;
  const int d = slowClockDivider == 0 ? 1 : slowClockDivider;
  // Towards zero, as ShiftTime moves a stamp.
  const double ns = d * (speed == UsbRecord::kFullSpeed ? kFullSpeedSyncTimeNs : kLowSpeedSyncTimeNs);
  // At divider 1 a full-speed packet moves back 66666 units (666.67 ns) and a low-speed one
  // 533333.
  return time - static_cast<std::int64_t>(ns * 100.0);
}

CUsbPacketTimeReader::CUsbPacketTimeReader(CTraceRecordSource* document)
    : document_(document),
      offset_(document != nullptr ? document->GetTimeOffset() : BusPosition{}),
      divider_(document != nullptr ? document->GetSlowClockDivider() : 0) {}

bool CUsbPacketTimeReader::ReadsPackets(const CTraceEntity& entity) const {
  if (entity.GetRecordBytes() == nullptr || entity.GetDocument() != document_) return false;
  // A walker hands out one accessor for all its records: its type is
  // checked once.
  if (packetEntity_ != &entity && typeid(entity) == typeid(CUsbPacketEntity)) packetEntity_ = &entity;
  return packetEntity_ == &entity;
}

std::int64_t CUsbPacketTimeReader::TimeOf(CTraceEntity& entity) const {
  return ReadsPackets(entity) ? PacketTimeValue(entity.GetRecordBytes()) : entity.GetPacketTimeValue();
}

double CUsbPacketTimeReader::DurationOf(CTraceEntity& entity) const {
  const std::uint32_t length = entity.GetRecordLength();
  const std::uint8_t* record = entity.GetRecordBytes();
  // The duration reads the flags (bytes 0-3) and what follows the stamp;
  // a trailer's length byte of a short record could lie in the stamp.
  if (length <= UsbRecord::kHeaderSize || length > kMemoRecordBytes || !ReadsPackets(entity) ||
      (record[0] & UsbRecord::kTrailerBit) != 0)
    return entity.GetDuration();
  // Bytes 4-9 stay zero, so records that differ only in their stamp share a key. The unused tail
  // is zero too, which is why the length is compared separately.
  std::uint8_t key[kMemoRecordBytes] = {};
  std::memcpy(key, record, 4);
  std::memcpy(key + UsbRecord::kHeaderSize, record + UsbRecord::kHeaderSize, length - UsbRecord::kHeaderSize);
  std::uint64_t words[kMemoRecordBytes / 8];
  std::memcpy(words, key, sizeof words);
  std::uint64_t hash = length;
  for (std::uint64_t w : words) hash = (hash ^ w) * 0x9E3779B97F4A7C15ull;
  if (!durations_) {
    durations_ = std::make_unique<DurationSlot[]>(kMemoSlots);
    for (std::uint32_t i = 0; i < kMemoSlots; ++i) durations_[i].length = 0;
  }
  // Takes the slot from the product's upper bits, which depend on more of the input than the low
  // ones.
  DurationSlot& slot = durations_[(hash >> 40) % kMemoSlots];
  // The whole key is compared, so two records that fall on one slot replace each other but never
  // get each other's duration. An empty slot cannot match, as the length here is above 10.
  if (slot.length == length && std::memcmp(slot.key, key, sizeof key) == 0) return slot.duration;
  slot.duration = entity.GetDuration();
  slot.length = length;
  std::memcpy(slot.key, key, sizeof key);
  return slot.duration;
}
