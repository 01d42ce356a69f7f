#include "trace/CUsbPacketEntity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "trace/UsbCrc.h"
#include "trace/UsbPacketRecord.h"
#include "trace/tests/PacketRecordTestSource_p.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A header with the time stamp: ticks, seconds, microframe.
Bytes Header(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, unsigned ticks = 0,
             unsigned seconds = 0, unsigned microframe = 0) {
  Bytes h{b0, b1, b2, b3, 0, 0, 0, 0, 0, 0};
  SetUsbRecordStamp(h.data(), static_cast<std::uint16_t>(ticks), seconds | (microframe << 19));
  return h;
}
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes EventRecord(std::uint8_t b0, double value) {
  Bytes r = Header(b0, 0, 0, 0);
  r.resize(18);
  std::memcpy(r.data() + 10, &value, 8);
  return r;
}
Bytes ViewBytes(const CByteBuffer* view) { return Bytes(view->Bytes(), view->Bytes() + view->ByteCount()); }
std::int64_t Units(double ns) { return static_cast<std::int64_t>(ns * 100); }

constexpr double kTick = 1000.0 / 60;
constexpr double kFsBit = 1000.0 / 12;

TEST(UsbPacketEntity, HighSpeedDataRecordOfADurationCountingUnit) {
  MemoryRecordSource source;  // hardware family 2: bytes 1-2 hold the duration count
  Bytes record = Header(0x00, UsbRecord::kEopValidBit, 0, 0, 100, 1, 3);
  SetUsbRecordDurationCount(record.data(), 12);
  record = Cat(record, {0xC3, 0x00, 0x80, 0x40, 0xC0, 0xF7, 0x5E});
  const LevelItemId item = source.Add(record);
  CUsbPacketEntity entity(&source);
  entity.LoadRecord(item);

  EXPECT_EQ(entity.GetRecordLength(), 17u);
  EXPECT_EQ(entity.GetSpeedKind(), 0);
  EXPECT_EQ(entity.GetChannel(), 0);
  EXPECT_EQ(entity.GetPayloadLength(), 7u);
  EXPECT_EQ(entity.GetEopCount(), 0);
  ASSERT_NE(entity.GetEopBytes(), nullptr);
  EXPECT_EQ(entity.GetEopBytes()->count, 0);
  EXPECT_EQ(entity.HasSyncByte(), 0);
  EXPECT_EQ(entity.GetSyncBytes(), nullptr);
  EXPECT_EQ(entity.GetFlagBlockLength(), 0);
  EXPECT_EQ(entity.GetExternalData(), nullptr);
  EXPECT_EQ(entity.GetTrailerLength(), 0);
  EXPECT_EQ(entity.GetEventCode(), -1);
  EXPECT_EQ(ViewBytes(entity.GetPayloadView(false)), (Bytes{0xC3, 0x00, 0x80, 0x40, 0xC0, 0xF7, 0x5E}));
  EXPECT_TRUE(UsbCheckDataCrc16(entity.GetPayloadView(false)->Bytes(), 7));
  EXPECT_NEAR(entity.GetDuration(), 12 * kTick, 1e-9);
  EXPECT_EQ(entity.GetFullByteCount(), 7u);

  CBusTimeStamp start;
  entity.GetTime(start, false);
  EXPECT_EQ(start.Time(), 100000000000LL + 3 * 12500000LL + 166666);
  EXPECT_EQ(start.Position().Ticks(), 100u);
  EXPECT_EQ(start.Position().Microframe(), 3u);
}

TEST(UsbPacketEntity, ShortHighSpeedRecordsKeepTheirPidByte) {
  MemoryRecordSource source;
  const LevelItemId pidOnly = source.Add(Cat(Header(0, 0, 0, 0), {0x4B}));
  const LevelItemId headerOnly = source.Add(Header(0, 0, 0, 0));
  CUsbPacketEntity entity(&source);
  entity.LoadRecord(pidOnly);
  EXPECT_EQ(entity.GetPayloadLength(), 1u);
  entity.LoadRecord(headerOnly);
  EXPECT_EQ(entity.GetPayloadLength(), 1u);
}

// A record too short for its PID byte shows the invalid PID 0x00: neither the
// next record's first byte nor a byte an earlier record left in the buffer.
TEST(UsbPacketEntity, RecordsWithoutAPidByteShowAnInvalidPid) {
  MemoryRecordSource source;
  const LevelItemId ack = source.Add(Cat(Header(0, 0, 0, 0), {0x4B, 0x7F, 0x7F, 0x7F}));
  const LevelItemId headerOnly = source.Add(Header(0, 0, 0, 0));
  source.Add(Cat(Header(0x0D, 0, 0, 0), {0xD2}));
  CUsbPacketEntity entity(&source);
  for (const LevelItemId item : {headerOnly, LevelItemId{99}, kNoItem}) {
    entity.LoadRecord(ack);
    EXPECT_EQ(ViewBytes(entity.GetPayloadView(false)), (Bytes{0x4B, 0x7F, 0x7F, 0x7F}));
    entity.LoadRecord(item);
    EXPECT_EQ(entity.GetPayloadLength(), 1u) << item;
    EXPECT_EQ(ViewBytes(entity.GetPayloadView(true)), Bytes{0x00}) << item;
    EXPECT_EQ(ViewBytes(entity.GetFullView(false)), Bytes{0x00}) << item;
  }
  // An accessor whose first record is empty reads no byte past its buffer.
  CUsbPacketEntity fresh(&source);
  fresh.LoadRecord(kNoItem);
  EXPECT_EQ(ViewBytes(fresh.GetPayloadView(false)), Bytes{0x00});
  CUsbPacketEntity copied(nullptr);
  copied.SetRecord(nullptr, 0, kNoItem, true);
  EXPECT_EQ(ViewBytes(copied.GetStuffedView(true)), Bytes{0x00});
}

TEST(UsbPacketEntity, FullSpeedTokenWithSyncEopAndSlowClock) {
  MemoryRecordSource source;
  // OUT to address 0 endpoint 0, CRC5 of the token; EOP of 9 ticks; SYNC 7.
  Bytes packet{0x87, 0x00, 0x00};
  packet[2] = UsbTokenCrc5(packet.data(), 0);
  Bytes record = Cat(Header(0x01, UsbRecord::kEopValidBit | UsbRecord::kSyncBit | 9, 0, 0, 4000, 2, 10), packet);
  record.push_back(7);
  const LevelItemId item = source.Add(record);
  CUsbPacketEntity entity(&source);
  entity.LoadRecord(item);

  EXPECT_EQ(entity.GetPayloadLength(), 3u);
  EXPECT_EQ(entity.GetEopCount(), 0);          // full speed keeps no EOP bytes
  EXPECT_EQ(entity.GetEopBytes(), nullptr);
  EXPECT_EQ(entity.GetSyncByte(), 7);
  EXPECT_EQ(ViewBytes(entity.GetFullView(false)), (Bytes{0x01, 0x87, 0x00, packet[2]}));
  const std::uint32_t bits = entity.GetStuffedView(false)->BitCount();
  EXPECT_EQ(bits, 8u + 24u);  // no six 1s in a row
  const double nominal = bits * kFsBit + 14 * kTick;
  EXPECT_NEAR(entity.GetDuration(), nominal, 1e-6);

  CBusTimeStamp plain;
  entity.GetTime(plain, false);
  source.divider = 4;
  entity.LoadRecord(item);
  EXPECT_NEAR(entity.GetDuration(), 4 * nominal, 1e-6);
  CBusTimeStamp slow;
  entity.GetTime(slow, false);
  CBusTimeStamp stamp;
  entity.GetStartTime(stamp);
  EXPECT_EQ(stamp.Time() - slow.Time(), Units(4 * 2000.0 / 3));  // 2666.667 ns earlier
  EXPECT_EQ(stamp.Time() - plain.Time(), Units(2000.0 / 3));
}

TEST(UsbPacketEntity, LowSpeedDurationIsEightTimesLonger) {
  MemoryRecordSource source;
  const Bytes packet{0x4B};
  const LevelItemId fs = source.Add(Cat(Header(0x01, UsbRecord::kEopValidBit | 10, 0, 0), packet));
  const LevelItemId ls = source.Add(Cat(Header(0x02, UsbRecord::kEopValidBit | 10, 0, 0), packet));
  CUsbPacketEntity entity(&source);
  entity.LoadRecord(fs);
  const double full = entity.GetDuration();
  EXPECT_NEAR(full, 8 * kFsBit + 15 * kTick, 1e-6);
  entity.LoadRecord(ls);
  EXPECT_NEAR(entity.GetDuration(), 8 * full, 1e-6);
  CBusTimeStamp start, stamp;
  entity.GetTime(start, false);
  entity.GetStartTime(stamp);
  EXPECT_EQ(stamp.Time() - start.Time(), Units(16000.0 / 3));
}

TEST(UsbPacketEntity, EventRecords) {
  MemoryRecordSource source;
  source.divider = 4;
  const LevelItemId resume = source.Add(EventRecord(0x0D, 20000000.0));
  const LevelItemId vbus = source.Add(EventRecord(0x2C, 6.0));
  const LevelItemId se0 = source.Add(EventRecord(0x0F, 10000000.0));
  CUsbPacketEntity entity(&source);

  entity.LoadRecord(resume);
  EXPECT_EQ(entity.GetEventCode(), 5);
  EXPECT_EQ(entity.GetSpeedKind(), 3);
  EXPECT_EQ(entity.IsKind3Record(), 0);
  EXPECT_EQ(entity.GetPayloadLength(), 8u);
  EXPECT_DOUBLE_EQ(entity.GetDuration(), 20000000.0);  // not scaled by the slow clock
  CBusTimeStamp start, stamp;
  entity.GetTime(start, false);
  entity.GetStartTime(stamp);
  EXPECT_EQ(start.Time(), stamp.Time());

  entity.LoadRecord(vbus);
  EXPECT_EQ(entity.GetEventCode(), 44);
  EXPECT_DOUBLE_EQ(entity.GetDuration(), 6.0);  // the VBus level code
  entity.LoadRecord(se0);
  EXPECT_EQ(entity.GetEventCode(), 7);
  EXPECT_EQ(entity.GetChannel(), 0);

  const LevelItemId channel1 = source.Add(EventRecord(UsbEventHeaderByte(UsbRecord::kSe0, 1), 100.0));
  entity.LoadRecord(channel1);
  EXPECT_EQ(entity.GetChannel(), 1);
}

TEST(UsbPacketEntity, NoSpeedRecordHasNoDuration) {
  MemoryRecordSource source;
  const LevelItemId item = source.Add(Cat(Header(0x03, 0, 0, 0), {0x4B}));
  CUsbPacketEntity entity(&source);
  entity.LoadRecord(item);
  EXPECT_EQ(entity.IsKind3Record(), 1);
  EXPECT_EQ(entity.GetSpeedKind(), 3);
  EXPECT_EQ(entity.GetDuration(), 0.0);
}

TEST(UsbPacketEntity, SyncPatterns) {
  struct Case { int value; Bytes bytes; };
  for (const Case& c : {Case{0, {0x80}}, Case{7, {0x01}}, Case{8, {0x00, 0x40}}, Case{14, {0x00, 0x01}},
                        Case{15, {0x00, 0x00}}, Case{31, {0x00, 0x00}}}) {
    Bytes record = Cat(Header(0x01, UsbRecord::kSyncBit, 0, 0), {0x4B});
    record.push_back(static_cast<std::uint8_t>(c.value));
    CUsbPacketEntity entity(nullptr);
    entity.SetRecord(record.data(), static_cast<std::uint32_t>(record.size()), kNoItem, true);
    const RecordByteRange* sync = entity.GetSyncBytes();
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(Bytes(sync->address, sync->address + sync->count), c.bytes) << c.value;
    EXPECT_EQ(entity.GetSyncByteCount(), static_cast<int>(c.bytes.size()));
  }
}

TEST(UsbPacketEntity, StuffBitAfterSixOnes) {
  // Payload bits 1,1,1,1,1,1,0,1: a stuff bit after the sixth 1.
  const Bytes record = Cat(Header(0x01, 0, 0, 0), {0xFD});
  CUsbPacketEntity entity(nullptr);
  entity.SetRecord(record.data(), static_cast<std::uint32_t>(record.size()), kNoItem, true);
  const CByteBuffer* view = entity.GetStuffedView(true);
  ASSERT_EQ(view->BitCount(), 9u);
  EXPECT_EQ(view->ByteCount(), 2u);
  EXPECT_EQ(ViewBytes(view), (Bytes{0xFC, 0x80}));
  const std::vector<std::uint32_t> expected{1, 1, 1, 1, 1, 1, 2, 0, 1, 7, 7};
  EXPECT_EQ(std::vector<std::uint32_t>(view->BitValues(), view->BitValues() + 11), expected);
  EXPECT_EQ(entity.GetStuffedByteCount(), 2u);

  // Thirteen 1s in a row get two stuff bits; the run restarts after each.
  const Bytes ones = Cat(Header(0x01, 0, 0, 0), {0xFF, 0xF8});
  entity.SetRecord(ones.data(), static_cast<std::uint32_t>(ones.size()), kNoItem, true);
  EXPECT_EQ(entity.GetStuffedView(false)->BitCount(), 18u);
  EXPECT_EQ(entity.GetStuffedView(true)->BitCount(), 18u);
}

// The stuffed bit count of payloads with runs of 1s that start, end and
// cross every place of the 8-byte steps the count takes, against a count
// bit by bit.
TEST(UsbPacketEntity, StuffedBitCountOfLongPayloads) {
  auto reference = [](const Bytes& payload) {
    std::uint32_t bits = 0;
    int ones = 0;
    for (std::uint8_t byte : payload) {
      for (int b = 7; b >= 0; --b) {
        ++bits;
        ones = (byte >> b) & 1 ? ones + 1 : 0;
        if (ones == 6) {
          ++bits;
          ones = 0;
        }
      }
    }
    return bits;
  };
  std::mt19937 rng(7);
  CUsbPacketEntity entity(nullptr);
  for (int length = 1; length <= 40; ++length) {
    for (int shape = 0; shape < 120; ++shape) {
      Bytes payload(static_cast<std::size_t>(length));
      for (auto& b : payload) b = static_cast<std::uint8_t>(rng());
      // One to three runs of 1s of 1-20 bits from random bits on (several
      // long runs can share an 8-byte step), or a payload mostly 1s.
      for (int r = 0; r <= shape % 3; ++r) {
        const int from = static_cast<int>(rng() % (8 * length));
        const int run = 1 + static_cast<int>(rng() % 20);
        for (int bit = from; bit < from + run && bit < 8 * length; ++bit) payload[bit / 8] |= 0x80 >> (bit % 8);
      }
      if (shape % 10 == 9) {
        for (auto& b : payload) b |= static_cast<std::uint8_t>(rng() | rng());
      }
      // A time stamp of all 1s in front of the payload: a short payload's
      // count reads the header bytes with it and must leave them out.
      const Bytes record = Cat(Header(0x01, 0, 0, 0, 0xFFFF, 0xFFFFFFFF), payload);
      entity.SetRecord(record.data(), static_cast<std::uint32_t>(record.size()), kNoItem, true);
      // The count from the record bytes (the duration's), then the view's.
      ASSERT_NEAR(entity.GetDuration(), reference(payload) * kFsBit, 1e-6) << length << " " << shape;
      ASSERT_EQ(entity.GetStuffedView(false)->BitCount(), reference(payload)) << length << " " << shape;
    }
  }
}

TEST(UsbPacketEntity, HighSpeedRecordWithStoredEopBytes) {
  MemoryRecordSource source;
  source.family = 1;
  // SOF with a 40-bit EOP: 7F FF FF FF FF.
  const Bytes record = Cat(Header(0x00, UsbRecord::kEopValidBit | 5, 0, 0), {0xA5, 0x12, 0x34, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF});
  const LevelItemId item = source.Add(record);
  CUsbPacketEntity entity(&source);
  entity.LoadRecord(item);
  EXPECT_EQ(entity.GetEopCount(), 5);
  EXPECT_EQ(entity.GetPayloadLength(), 3u);
  const RecordByteRange* eop = entity.GetEopBytes();
  ASSERT_NE(eop, nullptr);
  EXPECT_EQ(Bytes(eop->address, eop->address + eop->count), (Bytes{0x7F, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(ViewBytes(entity.GetFullView(false)), (Bytes{0xA5, 0x12, 0x34, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF}));
  const std::uint32_t bits = entity.GetStuffedView(false)->BitCount();
  EXPECT_EQ(bits, 24u + 40u);
  EXPECT_NEAR(entity.GetDuration(), (bits + 22) * (1000.0 / 480), 1e-6);

  // A daughterboard of the 5x family keeps no EOP bytes; in mode 3 an SOF
  // is 48 bits longer.
  source.board = 0x52;
  source.boardMode = 3;
  Bytes measured = Cat(Header(0x00, UsbRecord::kEopValidBit, 0, 0), {0xA5, 0x12, 0x34});
  SetUsbRecordDurationCount(measured.data(), 12);
  const LevelItemId sof = source.Add(measured);
  entity.LoadRecord(sof);
  EXPECT_EQ(entity.GetEopCount(), 0);
  EXPECT_EQ(entity.GetPayloadLength(), 3u);
  EXPECT_NEAR(entity.GetDuration(), (24 + 22 + 48) * (1000.0 / 480), 1e-6);
  // In mode 2 it measures the duration count instead.
  source.boardMode = 2;
  entity.LoadRecord(sof);
  EXPECT_NEAR(entity.GetDuration(), 12 * kTick, 1e-9);
}

TEST(UsbPacketEntity, DamagedHeaderClaimsNoBytesBeyondTheRecord) {
  MemoryRecordSource source;
  source.family = 1;  // high-speed records keep their EOP bytes
  // A PID byte only, but the header claims 63 EOP bytes and a SYNC byte.
  const LevelItemId item = source.Add(
      Cat(Header(0x00, UsbRecord::kEopValidBit | UsbRecord::kSyncBit | 0x0F, 0x0C, 0), {0x4B}));
  CUsbPacketEntity entity(&source);
  entity.LoadRecord(item);
  EXPECT_EQ(entity.GetEopCount(), 63);
  EXPECT_EQ(entity.GetPayloadLength(), 1u);
  ASSERT_NE(entity.GetEopBytes(), nullptr);
  EXPECT_EQ(entity.GetEopBytes()->count, 0);
  EXPECT_EQ(entity.GetSyncByte(), 0);
  EXPECT_EQ(ViewBytes(entity.GetFullView(true)), (Bytes{0x80, 0x4B}));
  EXPECT_EQ(entity.GetStuffedView(true)->BitCount(), 16u);
}

TEST(UsbPacketEntity, ExternalInputBlockPrecedesFlagBlock) {
  MemoryRecordSource source;
  source.family = 2;
  source.inputs = 2;
  // Full-speed DATA0 of 7 data bytes (payload 10), SYNC, 1 byte of inputs,
  // 3 bytes of stuff flags.
  Bytes payload{0xC3, 1, 2, 3, 4, 5, 6, 7, 0x11, 0x22};
  Bytes record = Cat(Header(0x01, UsbRecord::kEopValidBit | UsbRecord::kSyncBit | UsbRecord::kExternalBit | 10, 0,
                            UsbRecord::kBitStuffBit),
                     payload);
  record.push_back(7);     // SYNC
  record.push_back(0x5C);  // samples 01 01 11 00
  record = Cat(record, {0xA0, 0xA1, 0xA2});
  const LevelItemId item = source.Add(record);
  CUsbPacketEntity entity(&source);
  entity.LoadRecord(item);

  EXPECT_EQ(entity.GetPayloadLength(), 10u);
  EXPECT_EQ(entity.GetFlagBlockLength(), 3);
  EXPECT_EQ(entity.GetExternalDataLength(), 1);
  const RecordByteRange* inputs = entity.GetExternalData();
  ASSERT_NE(inputs, nullptr);
  EXPECT_EQ(inputs->address, entity.GetRecordBytes() + 21);
  EXPECT_EQ(*inputs->address, 0x5C);
  int count = 0, width = 0;
  EXPECT_EQ(entity.GetExternalInputs(count, width), inputs->address);
  EXPECT_EQ(count, 3);  // 10 / 4 + 1
  EXPECT_EQ(width, 2);
  std::string text;
  EXPECT_TRUE(entity.FormatExternalInputs(text, false));
  EXPECT_EQ(text, "X1");
  EXPECT_TRUE(entity.FormatExternalInputs(text, true));
  EXPECT_EQ(text, "0xX");
  EXPECT_EQ(entity.GetExternalSampleByte(2), 9);
  EXPECT_EQ(entity.GetExternalInputsLabel(), "TRIGGER IN 0,1");
  // The SYNC byte is still found after the payload.
  EXPECT_EQ(entity.GetSyncByte(), 7);
}

TEST(UsbPacketEntity, ExternalInputsOfHighSpeedAndOlderTraces) {
  MemoryRecordSource source;
  source.inputs = 8;
  // High speed, 9 data bytes after the PID: 3 samples of 8 bits.
  Bytes record = Cat(Header(0x00, UsbRecord::kEopValidBit | UsbRecord::kExternalBit, 0, 0),
                     {0xC3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x2A, 0x2A, 0x2A});
  SetUsbRecordDurationCount(record.data(), 15);
  const LevelItemId hs = source.Add(record);
  CUsbPacketEntity entity(&source);
  entity.LoadRecord(hs);
  EXPECT_EQ(entity.GetPayloadLength(), 10u);
  EXPECT_EQ(entity.GetExternalDataLength(), 3);
  std::string text;
  EXPECT_FALSE(entity.FormatExternalInputs(text, false));
  EXPECT_EQ(text, "00101010");
  entity.FormatExternalInputs(text, true);
  EXPECT_EQ(text, "0x2A");
  EXPECT_EQ(entity.GetExternalInputsLabel(), "DATA 7 - DATA 0");
  EXPECT_EQ(entity.GetExternalInputsDescription(),
            "DATA 7 through DATA 0 (External Inputs, as marked on Breakout Board.)\n"
            "Leftmost bit is DATA 7, rightmost is DATA 0");

  // Older product: 4-bit samples, ceil((n - 2) / 4) bytes, sampled at 5 + 2i.
  source.origin = 2;
  const LevelItemId old = source.Add(Cat(Header(0x01, UsbRecord::kExternalBit, 0, 0), {0xC3, 1, 2, 3, 4, 5, 0x9F, 0x00}));
  entity.LoadRecord(old);
  EXPECT_EQ(entity.GetPayloadLength(), 6u);
  EXPECT_EQ(entity.GetExternalDataLength(), 1);
  int count = 0, width = 0;
  entity.GetExternalInputs(count, width);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(count, 3);  // more than the block holds: only two are read
  EXPECT_TRUE(entity.FormatExternalInputs(text, false));
  EXPECT_EQ(text, "1XX1");  // 1001 then 1111
  EXPECT_EQ(entity.GetExternalSampleByte(1), 7);
  EXPECT_EQ(entity.GetExternalInputsLabel(), "IN: 3...0");

  source.origin = 0;
  source.family = 3;
  EXPECT_EQ(entity.GetExternalInputsLabel(), "Inputs not supported.");
  source.family = 1;
  EXPECT_EQ(entity.GetExternalInputsLabel(), "G.P. IN, TRIG IN");
  EXPECT_EQ(entity.GetExternalInputsDescription(),
            "G.P. IN,  TRIG IN (External Inputs, as marked on Breakout Board.)\nFirst entry is G.P., second is TRIG");
}

// Records as recordings have always stored them: with 2 or 4 inputs a
// sample the recording writes the bytes the samples fill and one more, so a
// packet whose data words fill whole bytes of samples carries a spare byte.
// Sizing the block exactly would read such a record as a packet one byte
// longer. A record cut inside its block keeps its block inside the record.
TEST(UsbPacketEntity, ExternalInputBlocksOfRecordedTraces) {
  struct Case {
    int speed, inputs, payload;
    Bytes block;  // as the recording stored it
  };
  const Case cases[] = {
      {UsbRecord::kFullSpeed, 2, 13, {0xA5, 0x00}},         // 4 data words, spare byte
      {UsbRecord::kFullSpeed, 4, 5, {0x5A, 0x00}},          // 2 data words, spare byte
      {UsbRecord::kHighSpeed, 2, 14, {0x1B, 0x00}},         // PID and 4 data words
      {UsbRecord::kFullSpeed, 8, 6, {0x81, 0x7E}},          // one byte a sample, no spare
      {UsbRecord::kFullSpeed, 2, 12, {0xE4}},               // 3 data words
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.inputs) + " inputs, payload " + std::to_string(c.payload));
    const bool fullSpeed = c.speed == UsbRecord::kFullSpeed;
    MemoryRecordSource source;
    source.inputs = c.inputs;
    Bytes payload{0xC3};
    for (int k = 1; k < c.payload; ++k) payload.push_back(static_cast<std::uint8_t>(0x10 + k));
    Bytes record = Cat(Header(static_cast<std::uint8_t>(c.speed),
                              UsbRecord::kEopValidBit | UsbRecord::kExternalBit | (fullSpeed ? UsbRecord::kSyncBit : 0),
                              0, 0),
                       payload);
    if (fullSpeed) record.push_back(7);  // SYNC
    else SetUsbRecordDurationCount(record.data(), c.payload + 6);
    record = Cat(record, c.block);
    CUsbPacketEntity entity(&source);
    entity.LoadRecord(source.Add(record));
    ASSERT_EQ(entity.GetPayloadLength(), static_cast<std::uint32_t>(c.payload));
    EXPECT_EQ(Bytes(entity.GetRecordBytes() + 10, entity.GetRecordBytes() + 10 + c.payload), payload);
    if (fullSpeed) EXPECT_EQ(entity.GetSyncByte(), 7);
    const RecordByteRange* block = entity.GetExternalData();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Bytes(block->address, block->address + block->count), c.block);

    // The same record with its last byte lost.
    record.pop_back();
    entity.LoadRecord(source.Add(record));
    block = entity.GetExternalData();
    ASSERT_NE(block, nullptr);
    EXPECT_LE(block->address + block->count, entity.GetRecordBytes() + record.size());
  }
}

// High-speed packets of converted older traces with a stuff-flag block: the
// flag block skips the PID byte, so 4k + 1 payload bytes take k flag bytes.
TEST(UsbPacketEntity, OlderTraceHighSpeedPacketsWithStuffFlagsKeepTheirLastByte) {
  MemoryRecordSource source;
  source.origin = 2;
  CUsbPacketEntity entity(&source);
  for (const int n : {5, 9, 13, 1025}) {
    Bytes payload(static_cast<std::size_t>(n), 0x33);
    payload.front() = 0xC3;
    payload.back() = 0xEE;
    Bytes record = Cat(Header(0x00, 0, 0, UsbRecord::kBitStuffBit), payload);
    record.resize(record.size() + static_cast<std::size_t>((n - 1 + 3) / 4), 0xFF);  // the flags
    entity.LoadRecord(source.Add(record));
    EXPECT_EQ(entity.GetPayloadLength(), static_cast<std::uint32_t>(n)) << n;
    EXPECT_EQ(entity.GetFlagBlockLength(), (n - 1 + 3) / 4) << n;
    EXPECT_EQ(ViewBytes(entity.GetPayloadView(false)), payload) << n;
  }
}

TEST(UsbPacketEntity, TrailerAndStatusByte) {
  // A handshake with a 6-byte trailer: status 5 at length - 6, length 6 at length - 4.
  const Bytes record = Cat(Header(0x81, UsbRecord::kEopValidBit | 10, 0, 0), {0x4B, 5, 0, 6, 0, 0, 0});
  CUsbPacketEntity entity(nullptr);
  entity.SetRecord(record.data(), static_cast<std::uint32_t>(record.size()), kNoItem, true);
  EXPECT_EQ(entity.GetTrailerLength(), 6);
  EXPECT_EQ(entity.GetStatusByte(), 5);
  EXPECT_EQ(entity.GetPayloadLength(), 1u);
}

TEST(UsbPacketEntity, ChannelFromSizeTableOrRecordedChannels) {
  MemoryRecordSource source;
  const LevelItemId item = source.Add(Cat(Header(0x01, 0, 0, 0), {0x4B}), 1);
  CUsbPacketEntity entity(&source);
  entity.LoadRecord(item);
  EXPECT_EQ(entity.GetChannel(), 1);
  source.headerVersion = 1;
  struct Case { std::uint32_t mask; int speed0; int channel; };
  for (const Case c : {Case{2, 3, 1}, Case{1, 3, 0}, Case{3, 1, 1}, Case{3, 0, 0}, Case{0, 3, 0}}) {
    source.recordedChannels = c.mask;
    source.channelSpeed[0] = c.speed0;
    EXPECT_EQ(entity.GetChannel(), c.channel) << c.mask << " " << c.speed0;
  }
  CUsbPacketEntity detached(nullptr);
  detached.SetRecord(entity.GetRecordBytes(), entity.GetRecordLength(), item, true);
  EXPECT_EQ(detached.GetChannel(), 0);
}

TEST(UsbPacketEntity, TimeOffsetAndEndTime) {
  MemoryRecordSource source;
  source.Add(Cat(Header(0x00, UsbRecord::kEopValidBit, 0, 0, 7000, 5, 7999), {0x4B}));
  source.SetTail(Header(0x00, 0, 0, 0, 10, 6, 0));
  CUsbPacketEntity entity(&source);
  entity.LoadRecord(0);

  // A positive offset carries ticks into microframes and microframes into seconds.
  source.timeOffset.ticks = 1000;
  source.timeOffset.secondsLow = 1;
  CBusTimeStamp start;
  entity.GetTime(start, false);
  EXPECT_EQ(start.Position().Ticks(), 500u);
  EXPECT_EQ(start.Position().Microframe(), 0u);
  EXPECT_EQ(start.Position().Seconds(), 7u);

  CBusTimeStamp end;
  entity.GetTime(end, true);
  EXPECT_EQ(end.Position().Ticks(), 1010u);
  EXPECT_EQ(end.Position().Seconds(), 7u);

  // A negative offset larger than the record time gives the difference's size.
  source.timeOffset = BusPosition{};
  source.timeOffset.secondsLow = 10;
  source.timeOffset.secondsHigh = BusPosition::kSignBit;
  entity.GetTime(start, false);
  // 10 s - (5 s + 7999 microframes + 7000 ticks) = 4 s + 0 microframes + 500 ticks.
  EXPECT_EQ(start.Position().Seconds(), 4u);
  EXPECT_EQ(start.Position().Microframe(), 0u);
  EXPECT_EQ(start.Position().Ticks(), 500u);
  EXPECT_FALSE(start.Position().IsNegative());
}

TEST(UsbPacketEntity, AppendToDocumentMovesTheLoadedCopyOnly) {
  MemoryRecordSource source;
  const Bytes record = Cat(Header(0x00, 0, 0, 0, 7400, 3, 100), {0x4B});
  CUsbPacketEntity entity(&source);
  entity.AttachRecord(record.data(), static_cast<std::uint32_t>(record.size()), kNoItem);
  CBusTimeStamp offset;
  offset.SetTime(200 * 1666 + 100);  // 200 ticks and a bit
  entity.AppendToDocument(offset);
  EXPECT_EQ(UsbRecordStampTicks(entity.GetRecordBytes()), 100);
  EXPECT_EQ(UsbRecordStampSeconds(entity.GetRecordBytes()), 3u | (101u << 19));
  EXPECT_EQ(UsbRecordStampTicks(record.data()), 7400);  // the caller's bytes are unchanged

  CBusTimeStamp back;
  back.SetTime(-offset.Time());
  entity.AppendToDocument(back);
  EXPECT_EQ(UsbRecordStampTicks(entity.GetRecordBytes()), 7400);
  EXPECT_EQ(UsbRecordStampSeconds(entity.GetRecordBytes()), 3u | (100u << 19));

  CUsbPacketEntity detached(nullptr);
  detached.SetRecord(record.data(), static_cast<std::uint32_t>(record.size()), kNoItem, true);
  detached.AppendToDocument(offset);  // nothing without a document
  EXPECT_EQ(UsbRecordStampTicks(detached.GetRecordBytes()), 7400);
}

TEST(UsbPacketEntity, DataCrcUnverified) {
  struct Case { std::uint8_t pid, b1, b3; int expected; };
  for (const Case c : {Case{0xC3, 0, 0x00, 1}, Case{0xC3, UsbRecord::kEopValidBit, 0x00, 0},
                       Case{0xC3, 0, 0x30, 0}, Case{0xD2, UsbRecord::kEopValidBit, 0x0F, 1},
                       Case{0x87, 0, 0x00, 0}, Case{0xF0, 0, 0x10, 0}}) {
    const Bytes record = Cat(Header(0x01, c.b1, 0, c.b3), {c.pid, 0, 0});
    CUsbPacketEntity entity(nullptr);
    entity.SetRecord(record.data(), static_cast<std::uint32_t>(record.size()), kNoItem, true);
    EXPECT_EQ(entity.IsDataCrcUnverified(), c.expected) << std::hex << int{c.pid} << " " << int{c.b3};
  }
}

TEST(UsbPacketEntity, BinaryDigitsAsHex) {
  EXPECT_EQ(FormatBinaryDigitsAsHex("10"), "0x2");
  EXPECT_EQ(FormatBinaryDigitsAsHex("1010"), "0xA");
  EXPECT_EQ(FormatBinaryDigitsAsHex("10X0"), "0xX");
  EXPECT_EQ(FormatBinaryDigitsAsHex("01101111"), "0x6F");
  EXPECT_EQ(FormatBinaryDigitsAsHex("0110X111"), "0x6X");
  EXPECT_EQ(FormatBinaryDigitsAsHex("X1101111"), "0xXF");
  EXPECT_EQ(FormatBinaryDigitsAsHex("XXXXXXXX"), "0xXX");
  EXPECT_EQ(FormatBinaryDigitsAsHex("101"), "");
  EXPECT_EQ(FormatBinaryDigitsAsHex(""), "");
}

// A declarer that labels the PID and each following byte.
void DeclareTestFields(CUsbPacketEntity& entity) {
  CBitFieldLayout* layout = entity.GetPayloadFieldLayout();
  ASSERT_NE(layout, nullptr);
  layout->DeclareField(8, "Pid");
  for (std::uint32_t i = 1; i < entity.GetPayloadLength(); ++i) layout->DeclareField(8, std::to_string(i - 1));
}

TEST(UsbPacketEntity, FieldLayoutsOfTheViews) {
  SetPacketFieldDeclarer(&DeclareTestFields);
  // Full speed, SYNC 7, payload C3 FF F0: stuff bits after bits 13 and 19
  // of the payload (the first inside field "0", the second after its last
  // bit, which widens it too since "1" follows).
  const Bytes record = Cat(Header(0x01, UsbRecord::kSyncBit, 0, 0), {0xC3, 0xFF, 0xFC, 0x07});
  CUsbPacketEntity entity(nullptr);
  entity.SetRecord(record.data(), static_cast<std::uint32_t>(record.size()), kNoItem, true);
  const CBitFieldLayout& payload = entity.GetPayloadView(true)->Layout();
  ASSERT_EQ(payload.GetFieldCount(), 3);

  const CBitFieldLayout& full = entity.GetFullView(true)->Layout();
  ASSERT_EQ(full.GetFieldCount(), 4);
  EXPECT_EQ(full.FieldAt(0).name, "SYNC");
  EXPECT_EQ(full.FieldAt(0).width, 8);
  EXPECT_EQ(full.FieldAt(1).name, "Pid");

  const CByteBuffer* stuffed = entity.GetStuffedView(true);
  const CBitFieldLayout& layout = stuffed->Layout();
  ASSERT_EQ(layout.GetFieldCount(), 4);
  EXPECT_EQ(layout.FieldAt(1).width, 8);   // C3: 11000011 - no run of six
  // C3 ends with two 1s; FF adds eight: the run of six ends inside "0" and
  // again two bits later... counted by the view itself:
  int stuffBits = 0;
  for (std::uint32_t i = 0; i < stuffed->BitCount(); ++i) stuffBits += stuffed->BitValues()[i] == CByteBuffer::kStuffBit;
  EXPECT_EQ(layout.FieldAt(1).width + layout.FieldAt(2).width + layout.FieldAt(3).width, 24 + stuffBits);
  EXPECT_EQ(stuffed->BitCount(), 8u + 24u + stuffBits);
  SetPacketFieldDeclarer(nullptr);
}

TEST(UsbPacketEntity, StuffBitAfterTheLastFieldDoesNotWidenIt) {
  SetPacketFieldDeclarer(&DeclareTestFields);
  // Payload 87 3F: the last six bits are 1s, the stuff bit follows the
  // last field.
  const Bytes record = Cat(Header(0x01, 0, 0, 0), {0x87, 0x3F});
  CUsbPacketEntity entity(nullptr);
  entity.SetRecord(record.data(), static_cast<std::uint32_t>(record.size()), kNoItem, true);
  const CByteBuffer* stuffed = entity.GetStuffedView(true);
  EXPECT_EQ(stuffed->BitCount(), 17u);
  ASSERT_EQ(stuffed->Layout().GetFieldCount(), 2);
  EXPECT_EQ(stuffed->Layout().FieldAt(1).width, 8);
  SetPacketFieldDeclarer(nullptr);
}

TEST(UsbPacketEntity, LongRecordsAndBufferReuse) {
  MemoryRecordSource source;
  Bytes big = Header(0x01, 0, 0, 0);
  big.resize(3500, 0x55);  // beyond the usual record size: still read whole
  const LevelItemId first = source.Add(Cat(Header(0x01, 0, 0, 0), {0x4B}));
  const LevelItemId second = source.Add(big);
  CUsbPacketEntity entity(&source);
  entity.LoadRecord(first);
  EXPECT_EQ(entity.GetPayloadLength(), 1u);
  entity.LoadRecord(second);
  EXPECT_EQ(entity.GetPayloadLength(), 3490u);
  EXPECT_EQ(entity.GetPayloadView(false)->Bytes()[3489], 0x55);
  entity.LoadRecord(first);
  EXPECT_EQ(entity.GetPayloadLength(), 1u);
  EXPECT_EQ(entity.GetPayloadView(false)->Bytes()[0], 0x4B);
  // An unknown item reads as an empty record.
  entity.LoadRecord(99);
  EXPECT_EQ(entity.GetRecordLength(), 0u);
}

// The time alone equals the time of the full stamp: full and low speed
// moved back by their SYNC (times the slow-clock divider), high speed and
// events not moved.
TEST(UsbPacketEntity, PacketTimeValueMatchesThePacketTime) {
  struct Case {
    std::uint8_t flags;
    int divider;
  };
  const Case cases[] = {{0x01, 0}, {0x01, 4}, {0x02, 0}, {0x02, 3}, {0x00, 0}, {0x00, 2},
                        {UsbRecord::kEventBit | 2, 0}};
  for (const Case& c : cases) {
    MemoryRecordSource source;
    source.divider = c.divider;
    source.timeOffset.ticks = 1234;
    source.timeOffset.secondsLow = 3;
    const LevelItemId item = source.Add(Cat(Header(c.flags, UsbRecord::kEopValidBit | 9, 0, 0, 4000, 2, 10), {0x4B}));
    CUsbPacketEntity entity(&source);
    entity.LoadRecord(item);
    CBusTimeStamp stamp;
    entity.GetPacketTime(stamp);
    EXPECT_EQ(entity.GetPacketTimeValue(), stamp.Time()) << int{c.flags} << " divider " << c.divider;
  }
  CUsbPacketEntity empty(nullptr);
  EXPECT_EQ(empty.GetPacketTimeValue(), 0);
}

// What the accessor computes once per record is computed again for the next
// record, even one attached at the same address.
TEST(UsbPacketEntity, NextRecordAtTheSameAddressGetsItsOwnLength) {
  Bytes buffer = Cat(Header(0x01, UsbRecord::kEopValidBit | 9, 0, 0), {0xC3, 1, 2, 3, 4, 0, 0});
  CUsbPacketEntity entity(nullptr);
  entity.AttachRecord(buffer.data(), static_cast<std::uint32_t>(buffer.size()), MakeItemId(0, 0));
  EXPECT_EQ(entity.GetPayloadLength(), 7u);
  const double longer = entity.GetDuration();
  const Bytes shorter = Cat(Header(0x01, UsbRecord::kEopValidBit | 9, 0, 0), {0x4B});
  std::copy(shorter.begin(), shorter.end(), buffer.begin());
  entity.AttachRecord(buffer.data(), static_cast<std::uint32_t>(shorter.size()), MakeItemId(0, 1));
  EXPECT_EQ(entity.GetPayloadLength(), 1u);
  EXPECT_EQ(entity.GetStuffedByteCount(), 1u);
  EXPECT_LT(entity.GetDuration(), longer);
}


// The answers a packet's lengths, channel and duration give, to compare an
// accessor that holds the document's facts with one that asks every time.
struct PacketAnswers {
  std::uint32_t payload;
  std::uint32_t stuffedBytes;
  std::uint32_t fullBytes;
  int eop;
  int channel;
  int inputBlock;
  std::int64_t duration;  // in 1/100 ns
  bool operator==(const PacketAnswers&) const = default;
};
PacketAnswers AnswersOf(CUsbPacketEntity& entity, LevelItemId item) {
  entity.LoadRecord(item);
  PacketAnswers a{};
  a.payload = entity.GetPayloadLength();
  entity.LoadRecord(item);  // the stuffed count first, before anything else is kept for the record
  a.stuffedBytes = entity.GetStuffedByteCount();
  a.duration = Units(entity.GetDuration());
  a.fullBytes = entity.GetFullByteCount();
  a.eop = entity.GetEopCount();
  a.channel = entity.GetChannel();
  a.inputBlock = entity.GetExternalDataLength();
  return a;
}

// A walk or pass holds the document's facts: its accessor answers with the
// facts of the hold's start until it takes them again, while an accessor
// without a hold follows every change of the header at once.
TEST(UsbPacketEntity, HeldFactsStayUntilTakenAgain) {
  MemoryRecordSource source;
  // A high-speed DATA0 whose duration count says 12 ticks, with 2 stored EOP
  // bytes; a full-speed record with external inputs and SYNC.
  Bytes hs = Header(0x00, UsbRecord::kEopValidBit, 0, 0);
  SetUsbRecordEopField(hs.data(), 2);
  hs = Cat(hs, {0xC3, 0xFF, 0xFF, 0x3F, 0x00, 0x00, 0xAA, 0xBB});
  const LevelItemId hsItem = source.Add(hs, 1);
  Bytes fs = Cat(Header(0x01, UsbRecord::kSyncBit | UsbRecord::kExternalBit, 0, 0),
                 {0xC3, 1, 2, 3, 4, 5, 6, 7, 0x11, 0x22, 7, 0x5C, 0x5C, 0x5C});
  const LevelItemId fsItem = source.Add(fs, 1);

  struct Change {
    const char* what;
    void (*apply)(MemoryRecordSource&);
  };
  const Change changes[] = {
      {"family 2 to 1", [](MemoryRecordSource& s) { s.family = 1; }},
      {"daughterboard 5 in mode 3", [](MemoryRecordSource& s) { s.family = 1, s.board = 0x52, s.boardMode = 3; }},
      {"slow clock", [](MemoryRecordSource& s) { s.divider = 3; }},
      {"inputs per sample", [](MemoryRecordSource& s) { s.inputs = 8; }},
      {"older product", [](MemoryRecordSource& s) { s.origin = UsbRecord::kOriginOlderProduct; }},
      {"header version 1", [](MemoryRecordSource& s) { s.headerVersion = 1, s.recordedChannels = 1; }},
  };
  // A unit that keeps a duration count for high-speed records.
  const auto countingUnit = [&source] {
    source.family = 2, source.board = 0x40, source.boardMode = 0, source.divider = 0, source.inputs = 2;
    source.origin = 0, source.headerVersion = 4;
  };
  for (const Change& change : changes) {
    countingUnit();
    CUsbPacketEntity asking(&source);
    CUsbPacketEntity holding(&source);
    holding.HoldDocumentFacts();
    const PacketAnswers hsBefore = AnswersOf(asking, hsItem);
    const PacketAnswers fsBefore = AnswersOf(asking, fsItem);
    EXPECT_EQ(AnswersOf(holding, hsItem), hsBefore) << change.what;
    EXPECT_EQ(AnswersOf(holding, fsItem), fsBefore) << change.what;

    change.apply(source);
    const PacketAnswers hsAfter = AnswersOf(asking, hsItem);
    const PacketAnswers fsAfter = AnswersOf(asking, fsItem);
    EXPECT_FALSE(hsAfter == hsBefore && fsAfter == fsBefore) << change.what << ": the change shows in no answer";
    EXPECT_EQ(AnswersOf(holding, hsItem), hsBefore) << change.what;
    EXPECT_EQ(AnswersOf(holding, fsItem), fsBefore) << change.what;
    // A new hold (the next walk) takes the changed facts, for the record
    // already loaded too; a released one asks the document again.
    holding.LoadRecord(hsItem);
    EXPECT_EQ(holding.GetPayloadLength(), hsBefore.payload) << change.what;
    EXPECT_EQ(holding.GetEopCount(), hsBefore.eop) << change.what;
    holding.HoldDocumentFacts();
    EXPECT_EQ(holding.GetPayloadLength(), hsAfter.payload) << change.what;
    EXPECT_EQ(holding.GetEopCount(), hsAfter.eop) << change.what;
    EXPECT_EQ(Units(holding.GetDuration()), hsAfter.duration) << change.what;
    EXPECT_EQ(AnswersOf(holding, hsItem), hsAfter) << change.what;
    EXPECT_EQ(AnswersOf(holding, fsItem), fsAfter) << change.what;
    change.apply(source);
    source.divider = source.divider == 0 ? 5 : 0;
    holding.ReleaseDocumentFacts();
    EXPECT_EQ(AnswersOf(holding, fsItem), AnswersOf(asking, fsItem)) << change.what;
  }
  // Released after holding a unit that keeps a duration count (its EOP
  // bytes are not stored), the accessor finds the EOP bytes of a unit that
  // stores them, as asking does.
  countingUnit();
  CUsbPacketEntity asking(&source);
  CUsbPacketEntity released(&source);
  released.HoldDocumentFacts();
  const PacketAnswers counted = AnswersOf(released, hsItem);
  EXPECT_EQ(counted.eop, 0);
  released.ReleaseDocumentFacts();
  source.family = 0;
  const PacketAnswers stored = AnswersOf(asking, hsItem);
  EXPECT_EQ(stored.eop, 2);
  EXPECT_EQ(stored.payload + 2, counted.payload);
  EXPECT_EQ(AnswersOf(released, hsItem), stored);
}

// Holding the facts gives the same answers as asking, over records of
// every speed and section and units of every family, daughterboard, mode,
// origin and slow clock.
TEST(UsbPacketEntity, HeldFactsAnswerAsTheDocumentDoes) {
  MemoryRecordSource source;
  std::mt19937 random(20);
  std::vector<LevelItemId> items;
  for (int i = 0; i < 600; ++i) {
    const int speed = i % 5 == 4 ? 3 : i % 3;
    std::uint8_t b1 = static_cast<std::uint8_t>(random() & 0xFF);
    std::uint8_t b3 = static_cast<std::uint8_t>(random() & 0x80);
    const bool trailer = i % 7 == 0;
    Bytes record = Header(static_cast<std::uint8_t>(speed | (trailer ? UsbRecord::kTrailerBit : 0)), b1,
                          static_cast<std::uint8_t>(random() & 0xFF), b3);
    const int payload = static_cast<int>(random() % 70);
    for (int k = 0; k < payload; ++k) record.push_back(static_cast<std::uint8_t>(random() % 3 == 0 ? 0xFF : random()));
    if (trailer) record = Cat(record, {0, 0, 6, 0, 0, 0});
    items.push_back(source.Add(record, static_cast<int>(random() & 1)));
  }
  items.push_back(source.Add(EventRecord(UsbEventHeaderByte(UsbRecord::kSe0, 0), 3000.0)));
  for (int family = 0; family <= 4; ++family) {
    for (const std::uint32_t board : {0x40u, 0x52u}) {
      for (const std::uint32_t mode : {0u, 2u, 3u}) {
        source.family = family, source.board = board, source.boardMode = mode;
        source.origin = family == 0 ? UsbRecord::kOriginOlderProduct : 0;
        source.divider = family == 3 ? 4 : 0;
        source.inputs = family == 2 ? 6 : 2;
        CUsbPacketEntity asking(&source);
        CUsbPacketEntity holding(&source);
        holding.HoldDocumentFacts();
        for (const LevelItemId item : items) {
          EXPECT_EQ(AnswersOf(holding, item), AnswersOf(asking, item))
              << "family " << family << " board " << board << " mode " << mode << " item " << item;
        }
      }
    }
  }
}

}  // namespace

// Views belong to the record they were built for: after the next record is
// attached every view (with or without its fields) is built again from it.
TEST(UsbPacketEntity, ViewsBuiltForOneRecordAreNotTheNextRecords) {
  MemoryRecordSource source;
  const LevelItemId data = source.Add(Cat(Header(0x0D, 0, 0, 0), {0xC3, 0x11, 0x22, 0x33, 0x44}));
  const LevelItemId ack = source.Add(Cat(Header(0x0D, 0, 0, 0), {0x4B}));
  CUsbPacketEntity walked(&source), fresh(&source);
  fresh.LoadRecord(ack);
  const Bytes full = ViewBytes(fresh.GetFullView(true));
  const int fields = fresh.GetFullView(true)->Layout().GetFieldCount();
  const std::uint32_t stuffedBits = fresh.GetStuffedView(false)->BitCount();
  walked.LoadRecord(data);
  walked.GetFullView(true);
  walked.GetStuffedView(true);
  walked.LoadRecord(ack);
  EXPECT_EQ(walked.GetPayloadLengthInline(), 1u);
  EXPECT_EQ(ViewBytes(walked.GetPayloadView(false)), Bytes{0x4B});
  EXPECT_EQ(ViewBytes(walked.GetFullView(true)), full);
  EXPECT_EQ(walked.GetFullView(true)->Layout().GetFieldCount(), fields);
  EXPECT_EQ(walked.GetStuffedView(false)->BitCount(), stuffedBits);
}

// The walk's inline duration gives GetDuration's answer, to the bit, for
// every shape of record: the common full- and low-speed packets it works
// out itself (with a SYNC byte of one or two bytes, a trailer, EOP ticks,
// a slow clock, payloads of 0-67 bytes with long runs of 1s) and the ones it
// hands on (flag or input blocks, high speed, events, no stated speed, a
// record shorter than its header, a view built first, facts not held).
TEST(UsbPacketEntity, InlineDurationIsGetDurationsForEveryRecordShape) {
  struct Shape {
    const char* name;
    std::uint8_t b0, b1, b2, b3;
    int payload;        // payload bytes (0xFF-filled from the middle on)
    int sync;           // -1 none, else the SYNC byte
    int trailer;        // trailer bytes (0 none)
    bool cutHeader = false;
  };
  const Shape shapes[] = {
      {"fs token", 0x01, 0, 0, 0, 3, -1, 0},
      {"fs data 64", 0x01, 0, 0, 0, 67, -1, 0},
      {"fs data, sync 7, eop", 0x01, UsbRecord::kSyncBit | UsbRecord::kEopValidBit | 9, 0x04, 0, 67, 7, 0},
      {"fs sync of two bytes", 0x01, UsbRecord::kSyncBit, 0, 0, 9, 12, 0},
      {"fs trailer", 0x81, UsbRecord::kEopValidBit | 3, 0, 0, 18, -1, 6},
      {"fs trailer and sync", 0x81, UsbRecord::kSyncBit, 0, 0, 5, 7, 6},
      {"fs no payload", 0x01, UsbRecord::kEopValidBit | 2, 0, 0, 0, -1, 0},
      {"ls data", 0x02, UsbRecord::kEopValidBit | 5, 0, 0, 11, -1, 0},
      {"ls sync", 0x02, UsbRecord::kSyncBit, 0, 0, 3, 7, 0},
      {"fs stuff flags", 0x01, 0, 0, UsbRecord::kBitStuffBit, 20, -1, 0},
      {"fs external inputs", 0x01, UsbRecord::kExternalBit, 0, 0, 20, -1, 0},
      {"hs data", 0x00, 0, 0, 0, 35, -1, 0},
      {"hs eop", 0x00, UsbRecord::kEopValidBit | 2, 0, 0, 12, -1, 0},
      {"event", 0x0F, 0, 0, 0, 0, -1, 0},
      {"no speed", 0x03, 0, 0, 0, 4, -1, 0},
      {"short record", 0x01, 0, 0, 0, 0, -1, 0, true},
  };
  MemoryRecordSource source;
  source.family = 1;  // high-speed records counted by their bits
  for (const Shape& s : shapes) {
    Bytes record = Header(s.b0, s.b1, s.b2, s.b3, 1234, 56);
    for (int i = 0; i < s.payload; ++i) record.push_back(i >= s.payload / 2 ? 0xFF : static_cast<std::uint8_t>(i * 37 + 11));
    if (s.sync >= 0) record.push_back(static_cast<std::uint8_t>(s.sync));
    for (int i = 0; i < s.trailer; ++i) record.push_back(i == s.trailer - 4 ? static_cast<std::uint8_t>(s.trailer) : 0);
    if (s.cutHeader) record.resize(6);
    if (s.b0 & UsbRecord::kEventBit) record = EventRecord(s.b0, 3000.0);
    for (const int divider : {0, 3}) {
      source.divider = divider;
      const LevelItemId item = source.Add(record);
      CUsbPacketEntity plain(&source);
      plain.LoadRecord(item);
      const double expected = plain.GetDuration();
      CUsbPacketEntity held(&source);
      held.HoldDocumentFacts();
      held.LoadRecord(item);
      EXPECT_EQ(held.GetDurationInline(), expected) << s.name << " " << divider;
      held.GetPayloadView(false);
      EXPECT_EQ(held.GetDurationInline(), expected) << s.name << " " << divider << " view";
      plain.LoadRecord(item);
      EXPECT_EQ(plain.GetDurationInline(), expected) << s.name << " " << divider << " not held";
    }
  }
}
