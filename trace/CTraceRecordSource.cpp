/*
 * Moves record time stamps by a signed offset and reads an item's channel from its size-table
 * word. Stamp and offset are both turned into one count of ticks, added or subtracted there, and
 * split again into seconds, microframe and ticks, so that one pair of divisions does all the
 * carrying.
 */
#include "trace/CTraceRecordSource.h"

#include "trace/UsbPacketRecord.h"

namespace {

constexpr std::uint64_t kTicksPerMicroframe = 7500;
constexpr std::uint64_t kMicroframesPerSecond = 8000;
constexpr std::uint64_t kTicksPerSecond = kTicksPerMicroframe * kMicroframesPerSecond;

// A position as a count of ticks; the fields are taken as they stand, so a
// tick or microframe value out of its range carries like any other.
std::uint64_t TicksOf(std::uint64_t seconds, std::uint32_t microframe, std::uint32_t ticks) {
  return seconds * kTicksPerSecond + std::uint64_t{microframe} * kTicksPerMicroframe + ticks;
}

}  // namespace

int CTraceRecordSource::GetItemChannel(LevelItemId item) {
  return (GetRecordWordBits(item) & UsbRecord::kWordChannelMask) >> UsbRecord::kWordChannelShift;
}

void CTraceRecordSource::OffsetBusPosition(std::uint8_t* record, std::uint32_t, const CBusTimeStamp& offset) {
  OffsetRecordBusPosition(record, offset.Position());
}

BusPosition AddBusPositionOffset(std::uint16_t ticks, std::uint32_t secondsWord, const BusPosition& offset) {
  // The word packs the microframe above the low 19 bits of the seconds.
  const std::uint64_t recordTicks = TicksOf(secondsWord & BusPosition::kLowSecondsMask, secondsWord >> 19, ticks);
  const std::uint64_t offsetTicks = TicksOf(offset.Seconds(), offset.Microframe(), offset.Ticks());
  std::uint64_t total;
  if (!offset.IsNegative()) {
    total = recordTicks + offsetTicks;
  } else {
    // The count is unsigned, so the smaller is taken from the larger: tick 4 moved by -10 gives 6.
    total = recordTicks >= offsetTicks ? recordTicks - offsetTicks : offsetTicks - recordTicks;
  }
  // Second 5, microframe 7999, tick 7000 plus 600 ticks comes to 60000100 ticks past second 5:
  // second 6, microframe 0, tick 100.
  const std::uint64_t seconds = total / kTicksPerSecond;
  const std::uint64_t rest = total % kTicksPerSecond;
  BusPosition result;
  result.ticks = static_cast<std::uint16_t>(rest % kTicksPerMicroframe);
  result.secondsLow = static_cast<std::uint32_t>(seconds & BusPosition::kLowSecondsMask) |
                      (static_cast<std::uint32_t>(rest / kTicksPerMicroframe) << 19);
  // Clearing the sign bit keeps the result from reading as a negative offset.
  result.secondsHigh = static_cast<std::uint32_t>((seconds & ~std::uint64_t{BusPosition::kLowSecondsMask}) &
                                                  ~std::uint64_t{BusPosition::kSignBit});
  return result;
}

void OffsetRecordBusPosition(std::uint8_t* record, const BusPosition& offset) {
  const BusPosition moved =
      AddBusPositionOffset(UsbRecordStampTicks(record), UsbRecordStampSeconds(record), offset);
  // The record keeps the low 19 bits of the seconds.
  SetUsbRecordStamp(record, moved.ticks, moved.secondsLow);
}
