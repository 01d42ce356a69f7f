/*
 * Feeds small text scripts to the synthesizer and checks the binary records that come out, mostly
 * by reading them back through a packet entity. Build makes the trace, LoadRecord moves the entity
 * to one record, and Payload and StartTime read whichever record was loaded last. Raw bytes are
 * compared as well where the exact layout matters. Times are compared in hundredths of a
 * nanosecond, while durations are in nanoseconds, hence the factors of 100. The last test covers
 * scripts that must be refused.
 */
#include "tools/tracesynth/TraceSynth.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "trace/CUsbPacketEntity.h"
#include "trace/UsbCrc.h"
#include "trace/UsbPacketRecord.h"

namespace {

using tracesynth::SynthesizeTrace;
using tracesynth::SynthOptions;
using tracesynth::SynthTrace;
using Bytes = std::vector<std::uint8_t>;

// Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value.
// After a failure the null trace is still returned, so a test that wants to stop there needs its
// own ASSERT_TRUE.
std::unique_ptr<SynthTrace> Build(const char* text, SynthOptions options = {}) {
  std::string error;
  auto trace = SynthesizeTrace(text, &error, options);
  EXPECT_TRUE(trace) << error;
  return trace;
}
// Copies the bytes out, so the result stays valid after the entity moves to another record.
Bytes Payload(CUsbPacketEntity& entity) {
  const CByteBuffer* view = entity.GetPayloadView(false);
  return Bytes(view->Bytes(), view->Bytes() + view->ByteCount());
}
// An event's value is a double right behind the 10 header bytes. That offset is not aligned for a
// double, so it is copied out instead of read through a cast pointer.
double EventValue(const Bytes& record) {
  double value;
  std::memcpy(&value, record.data() + 10, 8);
  return value;
}
std::int64_t StartTime(CUsbPacketEntity& entity) {
  CBusTimeStamp t;
  entity.GetTime(t, false);
  return t.Time();
}

// One period of a 60 MHz clock in nanoseconds, about 16.67. The tolerance of 1667 used below is
// the same tick in hundredths of a nanosecond.
constexpr double kTick = 1000.0 / 60;

TEST(TraceSynth, FullSpeedPacketsOfEveryKind) {
  auto trace = Build(
      "# a control transfer\n"
      "SOF 1234\n"
      "SETUP 0 0\n"
      "DATA0 00 01 02 03\n"
      "ACK\n"
      "IN 21 14   # address 0x15, endpoint 0xE\n"
      "NAK\n"
      "OUT 1 2\nSTALL\nPING 3 4\nNYET\nDATA1\nDATA2 FF\nMDATA 7e\nPRE\nERR\n");
  ASSERT_TRUE(trace);
  ASSERT_EQ(trace->RecordCount(), 15u);
  CUsbPacketEntity entity(trace.get());

  // The pid is the byte as stored, bit-reversed from its wire value: SETUP is 0x2D on the bus and
  // 0xB4 here. The length counts PID, data and CRC, so DATA0 with four bytes gives 1 + 4 + 2 = 7.
  struct Expect { std::uint8_t pid; int length; };
  const Expect expect[] = {{0xA5, 3}, {0xB4, 3}, {0xC3, 7}, {0x4B, 1}, {0x96, 3}, {0x5A, 1}, {0x87, 3}, {0x78, 1},
                           {0x2D, 3}, {0x69, 1}, {0xD2, 3}, {0xE1, 4}, {0xF0, 4}, {0x3C, 1}, {0x3C, 1}};
  for (std::uint32_t i = 0; i < trace->RecordCount(); ++i) {
    entity.LoadRecord(i);
    const Bytes& record = trace->Records()[i].bytes;
    EXPECT_EQ(record[0], 0x01) << i;  // full speed, channel 0
    // The low bits hold the EOP count, 10 unless the script says otherwise.
    EXPECT_EQ(record[1], UsbRecord::kEopValidBit | UsbRecord::kSyncBit | 10) << i;
    EXPECT_EQ(record[2], 0) << i;
    EXPECT_EQ(record[3], 0) << i;
    // The header takes 10 bytes and one more byte follows the payload, so the SOF record is 10 + 3
    // + 1 = 14 bytes long.
    EXPECT_EQ(entity.GetRecordLength(), 10u + expect[i].length + 1) << i;
    EXPECT_EQ(entity.GetPayloadLength(), static_cast<std::uint32_t>(expect[i].length)) << i;
    EXPECT_EQ(Payload(entity)[0], expect[i].pid) << i;
    EXPECT_EQ(entity.GetSyncByte(), 7) << i;
    EXPECT_EQ(entity.GetChannel(), 0) << i;
    EXPECT_EQ(trace->Records()[i].line, static_cast<int>(i) + 2);
  }
  // SOF: frame number in wire order with a good CRC5.
  entity.LoadRecord(0);
  const Bytes sof = Payload(entity);
  // The 11 frame bits fill byte 1 and the top three bits of byte 2, lowest bit first. For 1234
  // these are 0x4B and 001, joined to 0x259, which reverses to 0x4D2 = 1234.
  EXPECT_EQ(ReverseBits((sof[1] << 3) | (sof[2] >> 5), 11), 1234u);
  EXPECT_TRUE(UsbCheckTokenCrc5(sof.data(), 0));
  // The worked data example.
  entity.LoadRecord(2);
  // Each data byte is stored bit-reversed, so 01 02 03 appear as 80 40 C0; the last two bytes are
  // the CRC16.
  EXPECT_EQ(Payload(entity), (Bytes{0xC3, 0x00, 0x80, 0x40, 0xC0, 0xF7, 0x5E}));
  // IN 0x15 0xE: the published CRC5 10111.
  entity.LoadRecord(4);
  const Bytes in = Payload(entity);
  EXPECT_EQ(ReverseBits(in[1] >> 1, 7), 0x15u);
  // The endpoint straddles two bytes: its first bit is the lowest of byte 1, the other three are
  // the top of byte 2. For 0xE that is 0 and 111, and 0111 reversed is 1110.
  EXPECT_EQ(ReverseBits(((in[1] << 3) & 8) | (in[2] >> 5), 4), 0xEu);
  EXPECT_EQ(in[2] & 0x1F, 0b10111);
  // Empty data: two zero CRC bytes.
  entity.LoadRecord(10);
  EXPECT_EQ(Payload(entity), (Bytes{0xD2, 0x00, 0x00}));
  EXPECT_TRUE(UsbCheckDataCrc16(Payload(entity).data(), 3));
}

TEST(TraceSynth, TimesAdvanceByDurationAndGap) {
  auto trace = Build("SETUP 0 0\ngap 2us\nDATA0 00\nACK\n");
  CUsbPacketEntity entity(trace.get());
  entity.LoadRecord(0);
  EXPECT_EQ(StartTime(entity), 0);  // the stamp is the end of the SYNC, the time its start
  // Comes to about 2916.67 ns: 32 bits at 12 Mb/s take 2666.67 ns and the 15 ticks add 250 ns.
  const double setupNs = entity.GetDuration();
  // SYNC 8 + 24 bits, EOP of 10 ticks.
  EXPECT_NEAR(setupNs, 32 * 1000.0 / 12 + 15 * kTick, 1e-6);
  CBusTimeStamp end;
  entity.GetTime(end, true);
  entity.LoadRecord(1);
  const std::int64_t dataStart = StartTime(entity);
  EXPECT_NEAR(static_cast<double>(dataStart), (setupNs + 2000) * 100, 1667);  // within a tick
  // A record's end time is the start of the next one, so it includes the gap and is later than
  // start plus duration.
  EXPECT_EQ(end.Time(), dataStart);
  const double dataNs = entity.GetDuration();
  entity.LoadRecord(2);
  EXPECT_NEAR(static_cast<double>(StartTime(entity) - dataStart), (dataNs + 500) * 100, 1667);  // default fs gap
  // The last record's end time is where the trace ends.
  entity.GetTime(end, true);
  EXPECT_NEAR(static_cast<double>(end.Time() - StartTime(entity)), entity.GetDuration() * 100, 1667);
}

TEST(TraceSynth, LowSpeedAndSlowClock) {
  SynthOptions options;
  // The divider stretches a packet's duration and its stamp by four, but not the gap between
  // packets, as the start of the second record shows.
  options.slowClockDivider = 4;
  auto slow = Build("speed ls\nIN 1 1\nNAK\n", options);
  auto normal = Build("speed ls\nIN 1 1\nNAK\n");
  CUsbPacketEntity a(slow.get()), b(normal.get());
  a.LoadRecord(0);
  b.LoadRecord(0);
  EXPECT_EQ(a.GetRecordBytes()[0], 0x02);
  EXPECT_NEAR(a.GetDuration(), 4 * b.GetDuration(), 1e-6);
  EXPECT_EQ(StartTime(a), 0);
  // The stamp sits 4 x 5333.333 ns after the start.
  CBusTimeStamp stamp;
  a.GetStartTime(stamp);
  // 5333.333 ns is the 8 SYNC bits at 1.5 Mb/s, written here in hundredths of a nanosecond.
  EXPECT_NEAR(static_cast<double>(stamp.Time()), 4 * 533333.3, 1000);
  const double slowIn = a.GetDuration();
  a.LoadRecord(1);
  EXPECT_NEAR(static_cast<double>(StartTime(a)), slowIn * 100 + 400000, 1667);  // default ls gap 4 us
  b.LoadRecord(1);
  EXPECT_GT(StartTime(a), StartTime(b));
}

TEST(TraceSynth, HighSpeedRecordsOfEachUnitFamily) {
  const char* text = "speed hs\nSOF 100\nIN 2 1\nDATA1 01 02\nACK\n";
  // Family 2 (product type 12): a duration count of the bytes on the wire.
  auto measured = Build(text);
  CUsbPacketEntity entity(measured.get());
  // Payload bytes plus SYNC and EOP. A high-speed SYNC is 4 bytes long; the EOP is 5 bytes after
  // an SOF and 1 after other packets, which gives the 9 and the 5. At 480 Mb/s a byte lasts one
  // tick, so the SOF takes 12 ticks or 200 ns.
  const int counts[] = {3 + 9, 3 + 5, 5 + 5, 1 + 5};
  for (std::uint32_t i = 0; i < 4; ++i) {
    entity.LoadRecord(i);
    EXPECT_EQ(entity.GetRecordBytes()[0], 0x00);
    EXPECT_EQ(UsbRecordDurationCount(entity.GetRecordBytes()), counts[i]) << i;
    EXPECT_EQ(entity.HasSyncByte(), 0);
    EXPECT_NEAR(entity.GetDuration(), counts[i] * kTick, 1e-9);
  }
  // Family 1 (product type 10): the EOP bytes are stored.
  SynthOptions options;
  options.productType = 10;
  auto stored = Build(text, options);
  CUsbPacketEntity old(stored.get());
  old.LoadRecord(0);
  EXPECT_EQ(old.GetEopCount(), 5);
  const RecordByteRange* eop = old.GetEopBytes();
  ASSERT_NE(eop, nullptr);
  EXPECT_EQ(Bytes(eop->address, eop->address + eop->count), (Bytes{0x7F, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(old.GetPayloadLength(), 3u);
  old.LoadRecord(2);
  EXPECT_EQ(old.GetEopCount(), 1);
  EXPECT_EQ(old.GetPayloadLength(), 5u);
  // The 5 payload bytes and the single EOP byte; the payload length alone leaves the EOP out.
  EXPECT_EQ(old.GetFullByteCount(), 6u);
  EXPECT_EQ(stored->GetChannelSpeed(0), 0);
  // No packet was put on channel 1, and it answers 3 instead of a packet speed.
  EXPECT_EQ(stored->GetChannelSpeed(1), 3);
}

TEST(TraceSynth, SplitTokens) {
  auto trace = Build("speed hs\nSPLIT 2 3 start\nSPLIT 2 3 complete s=1 e=1 et=interrupt\nSPLIT 5 4 start et=2\n");
  CUsbPacketEntity entity(trace.get());
  entity.LoadRecord(1);
  const Bytes split = Payload(entity);
  // One byte longer than an ordinary token. The CRC5 therefore sits in byte 3, which the second
  // argument of UsbCheckTokenCrc5 selects below.
  ASSERT_EQ(split.size(), 4u);
  EXPECT_EQ(split[0], 0x1E);
  EXPECT_EQ(ReverseBits(split[1] >> 1, 7), 2u);         // hub address
  EXPECT_EQ(split[1] & 1, 1);                            // complete
  EXPECT_EQ(ReverseBits(split[2] >> 1, 7), 3u);         // port
  EXPECT_EQ(split[2] & 1, 1);                            // S
  EXPECT_EQ(split[3] >> 7, 1);                           // E
  EXPECT_EQ(ReverseBits((split[3] >> 5) & 3, 2), 3u);   // interrupt
  EXPECT_TRUE(UsbCheckTokenCrc5(split.data(), 1));
  entity.LoadRecord(2);
  // A number is accepted for et as well as a word; 2 is stored like any other type, lowest bit
  // first.
  EXPECT_EQ(ReverseBits((Payload(entity)[3] >> 5) & 3, 2), 2u);
  EXPECT_EQ(Payload(entity)[1] & 1, 0);
}

TEST(TraceSynth, BusEvents) {
  auto trace = Build(
      "event reset 10ms\nevent keep alive 1333ns\nevent se0 100\nevent se1 50ns\nevent suspend 3ms\n"
      "event resume 20ms\nevent chirp 2ms\nevent chirpj 50us\nevent fsk 1us\nevent fsj 4ms\nevent vbus 6\n"
      "channel 1\nevent 45 1us status=6\n");
  ASSERT_TRUE(trace);
  struct Expect { int code; double value; };
  // Reset, keep alive and se0 share code 7 and differ only in duration. A duration without a unit,
  // as in se0 100, counts as nanoseconds. For vbus the value is the level code 6, and GetDuration
  // returns that same number.
  const Expect expect[] = {{7, 1e7}, {7, 1333}, {7, 100}, {6, 50}, {4, 3e6}, {5, 2e7},
                           {0, 2e6}, {1, 5e4},  {2, 1e3}, {3, 4e6}, {44, 6}, {45, 1e3}};
  CUsbPacketEntity entity(trace.get());
  // Below zero so that a first event starting at time 0 still passes the strict comparison.
  std::int64_t previous = -1;
  for (std::uint32_t i = 0; i < 12; ++i) {
    entity.LoadRecord(i);
    const Bytes& record = trace->Records()[i].bytes;
    EXPECT_EQ(entity.GetEventCode(), expect[i].code) << i;
    EXPECT_EQ(entity.GetSpeedKind(), 3) << i;
    EXPECT_DOUBLE_EQ(EventValue(record), expect[i].value) << i;
    EXPECT_DOUBLE_EQ(entity.GetDuration(), expect[i].value) << i;
    EXPECT_EQ(entity.GetPayloadLength(), 8u) << i;
    EXPECT_GT(StartTime(entity), previous);
    previous = StartTime(entity);
  }
  // The event bit 0x08 joined with code 7.
  EXPECT_EQ(trace->Records()[0].bytes[0], 0x0F);
  EXPECT_EQ(trace->Records()[10].bytes[0], 0x2C);
  entity.LoadRecord(11);
  // Code 45 supplies 0x20, 0x08 and 5; 0x80 marks the status trailer and 0x10 is channel 1.
  EXPECT_EQ(entity.GetRecordBytes()[0], 0x80 | 0x20 | 0x10 | 0x08 | 5);
  EXPECT_EQ(entity.GetChannel(), 1);
  EXPECT_EQ(trace->Records()[11].wordBits, 0x2000);
  EXPECT_EQ(entity.GetStatusByte(), 6);
  // 10 header bytes, 8 for the value and 6 for the trailer that carries the status.
  EXPECT_EQ(entity.GetRecordLength(), 24u);
  // The reset lasts 10 ms: the next record starts 10 ms and a gap later.
  entity.LoadRecord(0);
  const std::int64_t reset = StartTime(entity);
  entity.LoadRecord(1);
  // 10 ms is 1e9 hundredths of a nanosecond, and the default full-speed gap of 500 ns adds 50000.
  EXPECT_NEAR(static_cast<double>(StartTime(entity) - reset), 1e9 + 50000, 1667);
}

TEST(TraceSynth, OverridesAndTrailingSections) {
  SynthOptions options;
  options.saveExternalInputs = true;
  auto trace = Build(
      "IN 1 1 crc5=0x00\nDATA0 01 02 crc16=0x1234\nACK pid=0x5a\nDATA1 01 02 03 04 05 06 07 inputs=5C stuff=A0A1\n"
      "NAK status=5 truncated=1 sync=3 eop=12\n",
      options);
  ASSERT_TRUE(trace);
  CUsbPacketEntity entity(trace.get());
  entity.LoadRecord(0);
  EXPECT_EQ(Payload(entity)[2] & 0x1F, 0);
  EXPECT_FALSE(UsbCheckTokenCrc5(Payload(entity).data(), 0));
  EXPECT_EQ(entity.GetExternalDataLength(), 1);  // every packet carries inputs here
  entity.LoadRecord(1);
  // An overridden CRC16 goes into the record as written, high byte first and without bit reversal.
  // The pid override below is stored as given too.
  EXPECT_EQ(Payload(entity)[3], 0x12);
  EXPECT_EQ(Payload(entity)[4], 0x34);
  entity.LoadRecord(2);
  EXPECT_EQ(Payload(entity)[0], 0x5A);
  entity.LoadRecord(3);
  EXPECT_EQ(entity.GetPayloadLength(), 10u);
  ASSERT_NE(entity.GetExternalData(), nullptr);
  EXPECT_EQ(*entity.GetExternalData()->address, 0x5C);
  EXPECT_EQ(entity.GetFlagBlockLength(), 3);
  const Bytes& record = trace->Records()[3].bytes;
  // The flag block closes the record: the two bytes from the script, then a zero byte.
  EXPECT_EQ(Bytes(record.end() - 3, record.end()), (Bytes{0xA0, 0xA1, 0x00}));
  entity.LoadRecord(4);
  EXPECT_EQ(entity.GetStatusByte(), 5);
  EXPECT_EQ(entity.GetTrailerLength(), 6);
  EXPECT_EQ(entity.GetPayloadLength(), 1u);
  EXPECT_EQ(entity.GetSyncByte(), 3);
  EXPECT_EQ(UsbRecordEopField(entity.GetRecordBytes()), 12);
  // The truncated key shows up as this flag in byte 2; the payload still has its one PID byte.
  EXPECT_EQ(entity.GetRecordBytes()[2] & UsbRecord::kTerminatedBit, 1);
}

TEST(TraceSynth, StreamIsTheRecordsBackToBack) {
  auto trace = Build("channel 1\nSETUP 0 0\nchannel 0\nDATA0 00\nACK\n");
  const Bytes stream = trace->Stream();
  std::size_t total = 0;
  for (std::uint32_t i = 0; i < trace->RecordCount(); ++i) {
    const auto& record = trace->Records()[i];
    EXPECT_EQ(trace->RecordOffset(i), total);
    // Comparing the slice as well as the offset catches padding or reordering that matching sizes
    // would hide.
    EXPECT_EQ(Bytes(stream.begin() + total, stream.begin() + total + record.bytes.size()), record.bytes);
    total += record.bytes.size();
  }
  EXPECT_EQ(stream.size(), total);
  EXPECT_EQ(trace->Records()[0].wordBits, 0x2000);
  EXPECT_EQ(trace->Records()[0].bytes[0], 0x11);
  EXPECT_EQ(trace->Records()[1].wordBits, 0);
  // One bit per channel: 1 for channel 0 plus 2 for channel 1.
  EXPECT_EQ(trace->GetRecordedChannels(), 3u);
}

TEST(TraceSynth, RefusedLines) {
  struct Case { const char* text; const char* error; };
  const Case cases[] = {
      {"HELLO", "line 1: unknown packet or command 'HELLO'"},
      {"SOF 1\nIN 1", "line 2: IN needs an address and an endpoint"},
      {"IN 128 0", "line 1: bad addr '128' (0 to 127)"},
      {"OUT 1 16", "line 1: bad endp '16' (0 to 15)"},
      {"DATA0 1G", "line 1: bad data byte '1G' (hex)"},
      {"ACK 1", "line 1: ACK takes no values"},
      {"IN 1 1 crc16=1", "line 1: unknown key 'crc16' for this line"},
      {"speed xs", "line 1: unknown speed 'xs' (ls, fs, hs or none)"},
      {"gap soon", "line 1: bad gap 'soon' (a number with ns, us, ms or s)"},
      {"channel 2", "line 1: channel must be 0 or 1"},
      {"event reset", "line 1: event reset needs a duration"},
      {"event bang 1ms", "line 1: unknown event 'bang'"},
      {"event vbus", "line 1: event vbus needs a level code (0-7)"},
      {"SPLIT 1 2 middle", "line 1: SPLIT is start or complete, not 'middle'"},
      {"SPLIT 1 2 start et=fast", "line 1: bad et 'fast' (control, iso, bulk, interrupt or 0-3)"},
  };
  // Each script must yield no trace at all and exactly this message. The second case has a good
  // first line, which shows that the number names the offending line and that records already
  // accepted are not returned.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(SynthesizeTrace(c.text, &error), nullptr) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
