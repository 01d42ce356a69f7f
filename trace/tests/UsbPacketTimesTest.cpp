#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "trace/CUsbPacketEntity.h"
#include "trace/UsbPacketRecord.h"
#include "trace/UsbPacketTimes.h"
#include "trace/tests/PacketRecordTestSource_p.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes StampedRecord(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, unsigned ticks,
                    unsigned seconds, const Bytes& rest) {
  Bytes r(UsbRecord::kHeaderSize + rest.size(), 0);
  r[0] = b0;
  r[1] = b1;
  r[2] = b2;
  r[3] = b3;
  SetUsbRecordStamp(r.data(), static_cast<std::uint16_t>(ticks), seconds | (5u << 19));
  for (std::size_t i = 0; i < rest.size(); ++i) r[UsbRecord::kHeaderSize + i] = rest[i];
  return r;
}

// Records whose durations come from every part the accessor reads: full-
// and low-speed packets with stuff bits and EOP counts, a high-speed packet
// of a duration-counting unit, an event, a short record with a trailer,
// one longer than the kept records, and pairs that differ only in their
// stamp (the kept duration serves) or in one payload byte (it must not).
std::vector<Bytes> Records() {
  const std::uint8_t eop = UsbRecord::kEopValidBit;
  Bytes event = StampedRecord(UsbRecord::kEventBit | 7, 0, 0, 0, 10, 1, Bytes(8, 0));
  const double se0 = 2750.5;
  std::memcpy(event.data() + 10, &se0, 8);
  Bytes longData{0xC3};
  for (int i = 0; i < 30; ++i) longData.push_back(0xFF);
  return {
      StampedRecord(0x01, eop | 9, 0, 0, 100, 1, {0x69, 0x03, 0x10}),
      StampedRecord(0x01, eop | 9, 0, 0, 7000, 2, {0x69, 0x03, 0x10}),
      StampedRecord(0x01, eop | 9, 0, 0, 7100, 2, {0x69, 0xFF, 0x1F}),
      StampedRecord(0x01, eop | 3, 0, 0, 200, 3, {0xC3, 0xFF, 0xFF, 0x7E, 0x3F, 0x12, 0x34}),
      StampedRecord(0x01, eop | 3, 0x04, 0, 300, 3, {0xC3, 0xFF, 0xFF, 0x7E, 0x3F, 0x12, 0x34}),
      StampedRecord(0x02, eop | 5, 0, 0, 400, 4, {0x4B, 0xFF, 0x00}),
      StampedRecord(0x00, 0x1F, 0xFC, 0, 500, 4, {0xC3, 1, 2, 3}),
      event,
      StampedRecord(0x81, eop | 10, 0, 0, 6, 5, {0x4B, 5, 0, 6, 0, 0, 0}),
      StampedRecord(0x81, eop | 10, 0, 0, 7, 5, {0xD2}),
      // Short records whose trailer length byte lies in the stamp: equal
      // outside the stamp, yet one leaves its payload byte to the trailer.
      StampedRecord(0x81, eop | 10, 0, 0, 8, 5, {0xD2}),
      StampedRecord(0x81, eop | 10, 0, 0, 8, 5 + 256, {0xD2}),
      StampedRecord(0x01, eop | 4, 0, 0, 700, 6, longData),
      StampedRecord(0x01, eop | 4, 0, 0, 800, 6, longData),
  };
}

TEST(UsbPacketTimeReader, TimesAndDurationsAreTheAccessorsOwn) {
  for (int divider : {0, 3}) {
    MemoryRecordSource source;
    source.divider = divider;
    source.timeOffset.ticks = 1234;
    source.timeOffset.secondsLow = 3;
    std::vector<LevelItemId> items;
    for (const Bytes& r : Records()) items.push_back(source.Add(r));
    source.SetTail(Bytes(10, 0));
    const CUsbPacketTimeReader reader(&source);
    CUsbPacketEntity entity(&source);
    // Twice: the second pass meets every record's bytes again.
    for (int pass = 0; pass < 2; ++pass)
      for (LevelItemId item : items) {
        entity.LoadRecord(item);
        EXPECT_EQ(reader.TimeOf(entity), entity.GetPacketTimeValue()) << "record " << item << " divider " << divider;
        EXPECT_EQ(reader.DurationOf(entity), entity.GetDuration()) << "record " << item << " divider " << divider;
      }
  }
}

TEST(UsbPacketTimeReader, AnotherDocumentsRecordsKeepTheirOwnConstants) {
  MemoryRecordSource first, second;
  second.timeOffset.secondsLow = 7;
  second.divider = 2;
  const Bytes record = StampedRecord(0x01, UsbRecord::kEopValidBit | 9, 0, 0, 100, 1, {0x69, 0x03, 0x10});
  first.Add(record);
  const LevelItemId item = second.Add(record);
  const CUsbPacketTimeReader reader(&first);
  CUsbPacketEntity entity(&second);
  entity.LoadRecord(item);
  EXPECT_EQ(reader.TimeOf(entity), entity.GetPacketTimeValue());
  EXPECT_NE(reader.TimeOf(entity), reader.PacketTimeValue(entity.GetRecordBytes()));
  EXPECT_EQ(reader.DurationOf(entity), entity.GetDuration());
}

}  // namespace
