#include "trace/UsbPacketTimes.h"

#include <typeinfo>

#include "trace/CTraceRecordSource.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/UsbPacketRecord.h"

namespace {
constexpr double kFullSpeedSyncTimeNs = 2000.0 / 3;   // 8 full-speed bit times
constexpr double kLowSpeedSyncTimeNs = 16000.0 / 3;   // 8 low-speed bit times
}  // namespace

std::int64_t UsbPacketTimeValue(const std::uint8_t* record, const BusPosition& offset, int slowClockDivider) {
  BusPosition position = AddBusPositionOffset(UsbRecordStampTicks(record), UsbRecordStampSeconds(record), offset);
  const std::int64_t time = BusPositionToTime(position);
  const std::uint8_t flags = record[0];
  if (flags & UsbRecord::kEventBit) return time;
  const int speed = flags & UsbRecord::kSpeedMask;
  if (speed != UsbRecord::kFullSpeed && speed != UsbRecord::kLowSpeed) return time;
  const int d = slowClockDivider == 0 ? 1 : slowClockDivider;
  // Towards zero, as ShiftTime moves a stamp.
  const double ns = d * (speed == UsbRecord::kFullSpeed ? kFullSpeedSyncTimeNs : kLowSpeedSyncTimeNs);
  return time - static_cast<std::int64_t>(ns * 100.0);
}

CUsbPacketTimeReader::CUsbPacketTimeReader(CTraceRecordSource* document)
    : document_(document),
      offset_(document != nullptr ? document->GetTimeOffset() : BusPosition{}),
      divider_(document != nullptr ? document->GetSlowClockDivider() : 0) {}

std::int64_t CUsbPacketTimeReader::TimeOf(CTraceEntity& entity) const {
  if (entity.GetRecordBytes() != nullptr && entity.GetDocument() == document_) {
    // The walker hands out one accessor for all its records: its type is
    // checked once.
    if (packetEntity_ != &entity && typeid(entity) == typeid(CUsbPacketEntity)) packetEntity_ = &entity;
    if (packetEntity_ == &entity) return PacketTimeValue(entity.GetRecordBytes());
  }
  return entity.GetPacketTimeValue();
}
