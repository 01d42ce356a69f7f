/*
 * Checks how USB records are sorted into packet kinds and what the handler of each kind answers.
 * Records come either from synthesised trace text, loaded by index, or from hand-built bytes set
 * on an entity directly. Each then goes through GetPacketKind, whose handler is asked for lengths,
 * PID code, frame number and errors, while the field tests read the layouts of the entity's bit
 * views. A handler is shared by all records of its kind on a thread, so the tests call
 * GetPacketKind again after each change of record.
 */
#include "packetkinds/CPacketKind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/tracesynth/TraceSynth.h"
#include "trace/CBitFieldLayout.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/UsbCrc.h"
#include "trace/UsbPacketRecord.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using K = CPacketKind;

// Turns trace text into an in-memory trace. A failed synthesis reports the error text through
// EXPECT, since the ASSERT forms need a function that returns void.
std::unique_ptr<tracesynth::SynthTrace> Build(const std::string& text, tracesynth::SynthOptions options = {}) {
  std::string error;
  auto trace = tracesynth::SynthesizeTrace(text, &error, options);
  EXPECT_TRUE(trace) << error;
  return trace;
}

// Returns the kind and not the handler, because the handler stays bound to the local entity, which
// ends with this call.
K::Kind KindOf(Bytes record) {
  CUsbPacketEntity entity(nullptr);
  entity.SetRecord(record.data(), static_cast<std::uint32_t>(record.size()), kNoItem, true);
  return GetPacketKind(&entity, nullptr)->GetKind();
}
// Puts a 10-byte header before the payload, zero except for its first byte, so the PID byte lands
// at index 10 of the record.
Bytes Packet(std::uint8_t b0, Bytes payload) {
  Bytes record{b0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  record.insert(record.end(), payload.begin(), payload.end());
  return record;
}

// Reduces a layout to width and name pairs, in declaration order, so that a whole layout compares
// in one step.
std::vector<std::pair<int, std::string>> Fields(const CBitFieldLayout& layout) {
  std::vector<std::pair<int, std::string>> fields;
  for (int i = 0; i < layout.GetFieldCount(); ++i) fields.emplace_back(layout.GetField(i).width, layout.GetField(i).name);
  return fields;
}

// PID bytes are in stored bit order, the reverse of the usual notation: IN, 0x69, appears as 0x96.
// The two halves of a valid byte complement each other, as 9 and 6 do. 0x0F passes that test but
// is reserved, while 0x55 and 0x00 fail it; all three are bad.
TEST(PacketKind, ClassificationByPidByte) {
  struct Case { std::uint8_t pid; K::Kind kind; };
  for (const Case c : {Case{0x2D, K::kToken}, Case{0xB4, K::kToken}, Case{0x96, K::kToken}, Case{0x87, K::kToken},
                       Case{0xA5, K::kSof}, Case{0xC3, K::kData}, Case{0xD2, K::kData}, Case{0xE1, K::kData},
                       Case{0xF0, K::kData}, Case{0x4B, K::kHandshake}, Case{0x5A, K::kHandshake},
                       Case{0x78, K::kHandshake}, Case{0x69, K::kHandshake}, Case{0x3C, K::kPre},
                       Case{0x1E, K::kSplit}, Case{0x0F, K::kBad}, Case{0x55, K::kBad}, Case{0x00, K::kBad}}) {
    EXPECT_EQ(KindOf(Packet(0x01, {c.pid, 0, 0})), c.kind) << std::hex << int{c.pid};
  }
}

// The first header byte decides the kind here, as the payload is all zeros. Bit 0x20 changes the
// meaning of a code: 0x0C is suspend but 0x2C is VBus, and 0x0D is resume but 0x2D is bad. Bit
// 0x10 makes no difference in the pairs tried, 0x0F with 0x1F and 0x03 with 0x13.
TEST(PacketKind, ClassificationOfEventsAndOddRecords) {
  struct Case { std::uint8_t b0; K::Kind kind; };
  for (const Case c : {Case{0x08, K::kChirp}, Case{0x09, K::kChirp}, Case{0x0A, K::kFsOnHs}, Case{0x0B, K::kFsOnHs},
                       Case{0x0C, K::kSuspend}, Case{0x0D, K::kResume}, Case{0x0E, K::kSe0Se1},
                       Case{0x0F, K::kSe0Se1}, Case{0x2C, K::kVBus}, Case{0x28, K::kBad}, Case{0x2D, K::kBad},
                       Case{0x1F, K::kSe0Se1}}) {
    EXPECT_EQ(KindOf(Packet(c.b0, Bytes(8, 0))), c.kind) << std::hex << int{c.b0};
  }
  // A packet of no stated speed is the null kind whatever its PID byte.
  EXPECT_EQ(KindOf(Packet(0x03, {0x4B})), K::kNull);
  EXPECT_EQ(KindOf(Packet(0x13, {0xC3, 0, 0})), K::kNull);
  // A record of length 1 that is no bus condition.
  CUsbPacketEntity entity(nullptr);
  // The buffer holds a whole ACK, but the stated size of 1 is what counts, so the PID byte is out
  // of reach.
  const Bytes one = Packet(0x00, {0x4B});
  entity.SetRecord(one.data(), 1, kNoItem, true);
  EXPECT_EQ(GetPacketKind(&entity, nullptr)->GetKind(), K::kShortRecord);
  EXPECT_EQ(GetPacketKind(nullptr, nullptr)->GetKind(), K::kBad);
}

// Records that end early, each in a buffer of exactly its size (so that the
// AddressSanitizer build sees any read past the record).
TEST(PacketKind, RecordsEndingBeforeTheirBytesAreReadNoFurther) {
  struct Case {
    Bytes bytes;
    K::Kind kind;
    int pid, frame;
    bool lengthError;
  };
  // Bus conditions and packets without a speed are recognised from the first byte alone; other
  // records need 11 bytes to reach the PID. A token or SOF cut after its PID has a length error
  // but no CRC error, as there is no complete CRC to check. A SPLIT has no length rule, so even
  // one byte raises nothing.
  const Case cases[] = {
      {{}, K::kShortRecord, -1, -1, false},                               // level-0 size 0
      {{0x01}, K::kShortRecord, -1, -1, false},
      {{0x08}, K::kChirp, -1, -1, false},                                 // an event byte, nothing more
      {{0x03}, K::kNull, -1, -1, false},                                  // no stated speed, nothing more
      {Bytes(10, 0x01), K::kShortRecord, -1, -1, false},                  // header only
      {Packet(0x01, {0x96}), K::kToken, 6, -1, true},                     // IN without address or CRC
      {Packet(0x01, {0xA5, 0x12}), K::kSof, 5, -1, true},                 // SOF cut in its frame number
      {Packet(0x00, {0x1E}), K::kSplit, 14, -1, false},                   // SPLIT of its PID only
  };
  for (const Case& c : cases) {
    const std::size_t size = c.bytes.size();
    // A vector may own more memory than its size, which would hide a read past the end; this array
    // has exactly the record's bytes.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[size]);
    std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
    CUsbPacketEntity entity(nullptr);
    entity.AttachRecord(exact.get(), static_cast<std::uint32_t>(size), kNoItem);
    CPacketKind* kind = GetPacketKind(&entity, nullptr);
    EXPECT_EQ(kind->GetKind(), c.kind) << size;
    EXPECT_EQ(kind->GetPidCode(), c.pid) << size;
    EXPECT_EQ(kind->GetFrameNumber(), c.frame) << size;
    EXPECT_EQ(kind->HasLengthError(), c.lengthError) << size;
    EXPECT_FALSE(kind->HasCrcError()) << size;
    EXPECT_FALSE(kind->HasComputedCrcError()) << size;
  }
}

// One record of each kind that has its own answers, plus two ways to be bad: event code 45, which
// is 0x2D, and a data packet with PID byte 0x55. The table follows the order of the text, and the
// loop index ties the two together.
TEST(PacketKind, AnswersOfEachKind) {
  auto trace = Build(
      "IN 3 2\nSOF 1234\nDATA0 00 01 02 03\nACK\nPRE\nSPLIT 2 3 start\nevent se0 200ns\nevent suspend 3ms\n"
      "event resume 20ms\nevent chirpk 2ms\nevent fsj 1ms\nevent vbus 4\nevent 45 1us\nDATA1 01 pid=0x55\n");
  struct Expect {
    K::Kind kind;
    int fixed, dataLength, pid, frame;
  };
  // Data length is packet length - fixed length + 8, which gives -2 for whole packets without
  // data: a token has 3 - 13 + 8, a bus condition 8 - 18 + 8. DATA0 with four bytes has 7 - 11 + 8
  // = 4, and the bad event 8 - 11 + 8 = 5. The PID code is the low half of the stored byte, so
  // ACK, 0x4B, reads 11. Frame 1234 reads 601, its 11 bits reversed.
  const Expect expect[] = {
      {K::kToken, 13, -2, 6, -1},       {K::kSof, 13, -2, 5, static_cast<int>(ReverseBits(1234, 11))},
      {K::kData, 11, 4, 3, -1},         {K::kHandshake, 11, -2, 11, -1},
      {K::kPre, 11, -2, 12, -1},        {K::kSplit, 14, -2, 14, -1},
      {K::kSe0Se1, 18, -2, -1, -1},     {K::kSuspend, 18, -2, -1, -1},
      {K::kResume, 18, -2, -1, -1},     {K::kChirp, 18, -2, -1, -1},
      {K::kFsOnHs, 18, -2, -1, -1},     {K::kVBus, 18, -2, -1, -1},
      {K::kBad, 11, 5, -1, -1},         {K::kBad, 11, 1, -1, -1},
  };
  CUsbPacketEntity entity(trace.get());
  for (std::uint32_t i = 0; i < trace->RecordCount(); ++i) {
    entity.LoadRecord(i);
    CPacketKind* kind = GetPacketKind(&entity, trace.get());
    EXPECT_EQ(kind->GetKind(), expect[i].kind) << i;
    EXPECT_EQ(kind->GetFixedLength(), expect[i].fixed) << i;
    EXPECT_EQ(kind->GetDataLength(), expect[i].dataLength) << i;
    EXPECT_EQ(kind->GetPidCode(), expect[i].pid) << i;
    EXPECT_EQ(kind->GetFrameNumber(), expect[i].frame) << i;
    EXPECT_FALSE(kind->HasCrcError()) << i;
    EXPECT_FALSE(kind->HasLengthError()) << i;
    EXPECT_EQ(kind->GetRecordBytes(), entity.GetRecordBytes());
    EXPECT_EQ(kind->GetPacketBytes()[0], entity.GetRecordBytes()[10]);
    EXPECT_EQ(kind->GetPacketLength(), static_cast<int>(entity.GetPayloadLength()));
    EXPECT_EQ(kind->GetDocument(), trace.get());
  }
  entity.LoadRecord(2);
  CPacketKind* data = GetPacketKind(&entity, trace.get());
  // The data starts at index 11, right after the PID byte at index 10.
  EXPECT_EQ(data->GetVariablePart(), entity.GetRecordBytes() + 11);
  EXPECT_EQ(data->GetVariablePart()[1], 0x80);  // data byte 1, bit-reversed
}

// The loaded record is a real ACK, yet its handler ignores the binding, so lengths are 0 and
// pointers null. Callers must check the pointers before reading through them.
TEST(PacketKind, NullKindAnswersNothing) {
  auto trace = Build("speed none\nACK\n");
  CUsbPacketEntity entity(trace.get());
  entity.LoadRecord(0);
  CPacketKind* kind = GetPacketKind(&entity, trace.get());
  ASSERT_EQ(kind->GetKind(), K::kNull);
  EXPECT_EQ(kind->GetFixedLength(), 0);
  EXPECT_EQ(kind->GetDataLength(), 0);
  EXPECT_EQ(kind->GetPacketLength(), 0);
  EXPECT_EQ(kind->GetPacketBytes(), nullptr);
  EXPECT_EQ(kind->GetRecordBytes(), nullptr);
  EXPECT_EQ(kind->GetPidCode(), -1);
  EXPECT_EQ(kind->GetFrameNumber(), -1);
  EXPECT_FALSE(kind->HasCrcError());
}

// HasCrcError prefers the analyzer's report and falls back on the computed result, while
// HasComputedCrcError ignores the report. The two therefore differ wherever a report contradicts
// the bytes, as in records 1, 2, 6 and 7.
TEST(PacketKind, CrcRules) {
  auto trace = Build(
      "IN 1 1 crc5=0\n"                 // 0: bad CRC5, no report
      "IN 1 1 crc5=0 crcflags=1\n"      // 1: the analyzer reported a CRC16 error: no CRC5 error
      "IN 1 1 crcflags=2\n"             // 2: the analyzer reported a CRC5 error
      "SOF 7 crc5=0\n"                  // 3
      "speed hs\nSPLIT 1 1 start crc5=0\n"  // 4
      "DATA0 01 02 crc16=0\n"           // 5: bad CRC16
      "DATA0 01 02 crc16=0 crcflags=3\n"  // 6: reported good
      "DATA0 01 02 crcflags=1\n"        // 7: reported bad
      "DATA0 01 02 crc16=0 crcflags=1\n");  // 8
  CUsbPacketEntity entity(trace.get());
  struct Expect { bool crc, computed; };
  // Each pair holds the HasCrcError result first, then the computed one. The speed line adds no
  // record, so nine packets match nine pairs.
  const Expect expect[] = {{true, true},  {false, true}, {true, false}, {true, true}, {true, true},
                           {true, true},  {false, true}, {true, false}, {true, true}};
  for (std::uint32_t i = 0; i < 9; ++i) {
    entity.LoadRecord(i);
    CPacketKind* kind = GetPacketKind(&entity, trace.get());
    EXPECT_EQ(kind->HasCrcError(), expect[i].crc) << i;
    EXPECT_EQ(kind->HasComputedCrcError(), expect[i].computed) << i;
  }
  // A data packet that the recording cut short (byte 3 low nibble 15) never
  // has a CRC error.
  const Bytes record = Packet(0x01, {0xC3, 0x80, 0x12, 0x34});
  Bytes cut = record;
  cut[3] = 0x1F;
  entity.SetRecord(cut.data(), static_cast<std::uint32_t>(cut.size()), kNoItem, true);
  EXPECT_FALSE(GetPacketKind(&entity, nullptr)->HasCrcError());
  EXPECT_FALSE(GetPacketKind(&entity, nullptr)->HasComputedCrcError());
  // The same bytes without the cut mark do show an error, which proves that the mark alone
  // silenced it above.
  entity.SetRecord(record.data(), static_cast<std::uint32_t>(record.size()), kNoItem, true);
  EXPECT_TRUE(GetPacketKind(&entity, nullptr)->HasCrcError());
}

// The packet has 1 PID byte, 1024 data bytes and 2 CRC bytes, 1027 in all. High speed allows 1024
// data bytes but full speed at most 1023, so the same packet passes in one trace and fails in the
// other.
TEST(PacketKind, LengthRules) {
  std::string data1024 = "DATA0";
  for (int i = 0; i < 1024; ++i) data1024 += " 5a";
  auto hs = Build("speed hs\n" + data1024 + "\n");
  auto fs = Build(data1024 + "\nDATA0 01 crc16=0\n");
  CUsbPacketEntity entity(hs.get());
  entity.LoadRecord(0);
  EXPECT_EQ(entity.GetPayloadLength(), 1027u);
  EXPECT_FALSE(GetPacketKind(&entity, hs.get())->HasLengthError());
  EXPECT_FALSE(GetPacketKind(&entity, hs.get())->HasCrcError());
  CUsbPacketEntity full(fs.get());
  full.LoadRecord(0);
  EXPECT_TRUE(GetPacketKind(&full, fs.get())->HasLengthError());

  // A data packet of 2 bytes; a token of 2; a handshake of 2.
  const Bytes shortData = Packet(0x01, {0xC3, 0x00});
  full.SetRecord(shortData.data(), static_cast<std::uint32_t>(shortData.size()), kNoItem, true);
  EXPECT_TRUE(GetPacketKind(&full, nullptr)->HasLengthError());
  const Bytes shortToken = Packet(0x01, {0x96, 0x00});
  full.SetRecord(shortToken.data(), static_cast<std::uint32_t>(shortToken.size()), kNoItem, true);
  EXPECT_TRUE(GetPacketKind(&full, nullptr)->HasLengthError());
  const Bytes longAck = Packet(0x01, {0x4B, 0x00});
  full.SetRecord(longAck.data(), static_cast<std::uint32_t>(longAck.size()), kNoItem, true);
  EXPECT_TRUE(GetPacketKind(&full, nullptr)->HasLengthError());
}

TEST(PacketKind, HeaderFieldsOfTheBitViews) {
  using F = std::vector<std::pair<int, std::string>>;
  auto trace = Build(
      "IN 1 1\nSOF 5\nDATA0 11 22\nNAK\nPRE\nSPLIT 1 2 complete\nSPLIT 1 2 start\nevent suspend 3ms\nACK pid=0x55\n");
  CUsbPacketEntity entity(trace.get());
  // The widths of a sound packet add up to its length in bits: a token has 8 + 7 + 4 + 5 = 24, a
  // SPLIT 32. Data fields are named by their index. The third SPLIT field is named C or S after
  // the packet's type, a bus condition declares nothing, and a bad PID leaves just the Pid field.
  const F expect[] = {
      {{8, "Pid"}, {7, "Address"}, {4, "Endpoint"}, {5, "CRC5"}},
      {{8, "Pid"}, {11, "Frame #"}, {5, "CRC5"}},
      {{8, "Pid"}, {8, "0"}, {8, "1"}, {16, "CRC16"}},
      {{8, "Pid"}},
      {{8, "Pid"}},
      {{8, "Pid"}, {7, "Hub Address"}, {1, "C"}, {7, "Port"}, {1, "S"}, {1, "E"}, {2, "ET"}, {5, "CRC5"}},
      {{8, "Pid"}, {7, "Hub Address"}, {1, "S"}, {7, "Port"}, {1, "S"}, {1, "E"}, {2, "ET"}, {5, "CRC5"}},
      {},
      {{8, "Pid"}},
  };
  for (std::uint32_t i = 0; i < trace->RecordCount(); ++i) {
    entity.LoadRecord(i);
    EXPECT_EQ(Fields(entity.GetPayloadView(true)->Layout()), expect[i]) << i;
  }
  // The full view adds SYNC; the stuffed view widens fields by stuff bits.
  entity.LoadRecord(0);
  EXPECT_EQ(Fields(entity.GetFullView(true)->Layout()),
            (F{{8, "SYNC"}, {8, "Pid"}, {7, "Address"}, {4, "Endpoint"}, {5, "CRC5"}}));
  // A data packet whose CRC16 is not known carries no CRC16 field.
  const Bytes unverified = Packet(0x01, {0xC3, 0x80, 0x12, 0x34});
  entity.SetRecord(unverified.data(), static_cast<std::uint32_t>(unverified.size()), kNoItem, true);
  // The 16 bits after the data byte stay without a field, so a layout may cover fewer bits than
  // its view.
  EXPECT_EQ(Fields(entity.GetPayloadView(true)->Layout()), (F{{8, "Pid"}, {8, "0"}}));
}

TEST(PacketKind, StuffedViewFieldsOfAData0xFFPacket) {
  auto trace = Build("DATA0 FF FF\n");
  CUsbPacketEntity entity(trace.get());
  entity.LoadRecord(0);
  const CByteBuffer* stuffed = entity.GetStuffedView(true);
  const CBitFieldLayout& layout = stuffed->Layout();
  ASSERT_EQ(layout.GetFieldCount(), 5);  // SYNC Pid 0 1 CRC16
  int total = 0;
  for (int i = 0; i < layout.GetFieldCount(); ++i) total += layout.FieldAt(i).width;
  // The widths must account for each bit of the view, so a stuff bit that no field took in would
  // show here.
  EXPECT_EQ(static_cast<std::uint32_t>(total), stuffed->BitCount());
  // Sixteen 1s after C3's two trailing 1s: a stuff bit inside "0", one
  // inside "1" and one right after "1", which widens it as well.
  EXPECT_EQ(layout.FieldAt(2).width, 9);
  EXPECT_EQ(layout.FieldAt(3).width, 10);
}

// The second thread uses an entity of its own and checks its handler while it runs. After the join
// only the address is compared, as the handler belongs to the other thread's table.
TEST(PacketKind, EachThreadHasItsOwnHandlers) {
  auto trace = Build("ACK\n");
  CUsbPacketEntity entity(trace.get());
  entity.LoadRecord(0);
  CPacketKind* here = GetPacketKind(&entity, trace.get());
  CPacketKind* there = nullptr;
  std::thread([&] {
    CUsbPacketEntity other(trace.get());
    other.LoadRecord(0);
    there = GetPacketKind(&other, trace.get());
    EXPECT_EQ(there->GetKind(), K::kHandshake);
  }).join();
  EXPECT_NE(here, there);
  // Binding again on this thread returns the same object, the one in the thread's table, so a kept
  // pointer follows the latest binding of its kind.
  EXPECT_EQ(here, GetPacketKind(&entity, trace.get()));
  EXPECT_EQ(here, &CPacketKindTable::ForThisThread().Get(K::kHandshake));
}

}  // namespace
