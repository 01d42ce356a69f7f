// The search definition's matcher on single records, and the stateful
// checks of the protocol-error analysis.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "legacy/CScrutanelDoc.h"
#include "legacy/CSearchOptions.h"
#include "legacy/OlderRecord.h"
#include "legacy/tests/LegacyTestSupport.h"
#include "platform/core/ArchiveObjects.h"
#include "trace/UsbCrc.h"

using namespace legacy;

namespace {

// A stored packet record: head (EOP captured, length 8), sync, then the
// packet bytes as stored, stamped at `ns`.
std::vector<std::uint8_t> Packet(std::vector<std::uint8_t> bytes, double ns = 1000, std::uint8_t event = 0) {
  std::vector<std::uint8_t> r(8, 0);
  r[0] = event;
  r[1] = 0x18;
  EncodeTimestamp(r.data(), ns);
  r.push_back(0x01);
  r.insert(r.end(), bytes.begin(), bytes.end());
  return r;
}

// A token of the given stored PID to an address and endpoint, CRC good.
std::vector<std::uint8_t> Token(std::uint8_t pid, int address, int endpoint, double ns = 1000) {
  const std::uint32_t stored = ReverseBits(static_cast<std::uint32_t>(address | (endpoint << 7)), 11) << 5;
  auto r = Packet({pid, static_cast<std::uint8_t>(stored >> 8), static_cast<std::uint8_t>(stored)}, ns);
  r[11] |= TokenCrc5(r.data() + 8);
  return r;
}

std::vector<std::uint8_t> Data(std::uint8_t pid, std::vector<std::uint8_t> payload, double ns = 1000) {
  payload.insert(payload.begin(), pid);
  payload.push_back(0);
  payload.push_back(0);
  auto r = Packet(payload, ns);
  const std::uint16_t crc = DataCrc16(r.data() + 8, static_cast<int>(r.size()) - 8);
  r[r.size() - 2] = static_cast<std::uint8_t>(crc >> 8);
  r[r.size() - 1] = static_cast<std::uint8_t>(crc);
  return r;
}

// A bus event record: flags in byte 0, its duration in 20.8 ns units.
std::vector<std::uint8_t> Event(std::uint8_t flags, double units, double ns = 1000) {
  std::vector<std::uint8_t> r(16, 0);
  r[0] = flags;
  EncodeTimestamp(r.data(), ns);
  std::memcpy(r.data() + 8, &units, sizeof units);
  return r;
}

int Match(CSearchOptions& s, const std::vector<std::uint8_t>& r, std::uint32_t* marks = nullptr, int packet = 0) {
  std::uint32_t m = 0;
  const int hit = s.MatchPacket(r.data(), static_cast<std::uint32_t>(r.size()), 8, packet, &m);
  if (marks) *marks = m;
  return hit;
}

CMaskMatch Byte(std::uint8_t mask, std::uint8_t value, int offset) {
  CMaskMatch m;
  m.mask = mask;
  m.value = value;
  m.offset = offset;
  return m;
}

constexpr std::uint8_t kAck = 0x4B, kNak = 0x5A, kIn = 0x96, kOut = 0x87, kSof = 0xA5, kData0 = 0xC3, kData1 = 0xD2;

}  // namespace

TEST(SearchDefinition, DefaultsCopiesAndDeviceTokens) {
  CSearchOptions s;
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.direction, 1);
  EXPECT_EQ(s.origin, 1);
  EXPECT_EQ(s.intersection, 0);
  EXPECT_EQ(s.patternPos, -1);
  s.pidOn = 1;
  s.pidList.items.push_back(Byte(0xFF, kAck, 9));
  s.CopyFrom(s);
  ASSERT_EQ(s.pidList.items.size(), 1u);
  auto copy = std::make_unique<CSearchOptions>();
  {
    CSearchOptions source;
    source.CopyFrom(s);
    source.toggleKey = 5;
    copy->CopyFrom(source);
  }  // the source is gone; the copy keeps its own elements
  ASSERT_EQ(copy->pidList.items.size(), 1u);
  EXPECT_EQ(copy->pidList.items[0].value, kAck);
  EXPECT_EQ(copy->toggleKey, 0xFFFFFF);  // tracker state is not copied
  EXPECT_FALSE(copy->IsEmpty());

  // A device token element matches every token kind to that device only.
  CSearchOptions device;
  device.AddDeviceToken(3, 128);
  std::uint32_t marks = 0;
  EXPECT_EQ(Match(device, Token(kIn, 3, 1), &marks), 1);
  EXPECT_EQ(marks, role::kToken);
  EXPECT_EQ(Match(device, Token(0xB4, 3, 0)), 1);
  EXPECT_EQ(Match(device, Token(kOut, 4, 1)), 0);
  CSearchOptions endpoint;
  endpoint.AddDeviceToken(3, 2);
  EXPECT_EQ(Match(endpoint, Token(kOut, 3, 2)), 1);
  EXPECT_EQ(Match(endpoint, Token(kOut, 3, 1)), 0);
}

namespace {

std::vector<std::uint8_t> Stored(const CSearchOptions& s) {
  std::vector<std::uint8_t> bytes;
  platform::MemoryArchiveStream stream(&bytes);
  platform::Archive ar(platform::Archive::store, &stream);
  ar.WriteObject(&s);
  ar.Close();
  return bytes;
}

std::unique_ptr<CSearchOptions> Read(std::vector<std::uint8_t> bytes) {
  platform::MemoryArchiveStream stream(&bytes);
  platform::Archive ar(platform::Archive::load, &stream);
  return archiveio::ReadOwnedAs<CSearchOptions>(ar, &CSearchOptions::kSerialClass);
}

// Where the object's own bytes start: after the class tag, schema and name.
std::size_t Body(const std::vector<std::uint8_t>& bytes) {
  return 2 + 2 + 2 + std::string("CSearchOptions").size();
}

}  // namespace

TEST(SearchDefinition, StoredFormBySchema) {
  CSearchOptions s;
  s.direction = 0;
  s.origin = 3;
  s.exclusion = 1;
  s.pidOn = 1;
  s.pidList.items.push_back(Byte(0xFF, kAck, 9));
  s.frameNumberOn = 1;
  CMaskMatch frame;
  frame.SetValueAndMask(3, 0xFFFFE0, 0xA50020, 9);
  s.frameNumberList.items.push_back(frame);
  s.errorOn[err::kHandshakeTimeout] = 1;
  s.frameNumber = 7;
  s.lengthOn = 1;
  CMaskMatch length;
  length.wideMask = 0xFFFF;
  length.wideValue = 8;
  s.lengthList.items.push_back(length);
  const auto bytes = Stored(s);
  auto back = Read(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->origin, 3);
  EXPECT_EQ(back->pidList.items, s.pidList.items);
  ASSERT_EQ(back->frameNumberList.items.size(), 1u);
  // Wide fields are not stored: a data-length element reads back empty,
  // while the frame-number element is made again from the stored number
  // (the SOF of frame 7), so that the rule still finds that frame.
  ASSERT_EQ(back->lengthList.items.size(), 1u);
  EXPECT_EQ(back->lengthList.items[0].wideMask, 0u);
  EXPECT_EQ(back->lengthList.items[0].wideValue, 0u);
  EXPECT_EQ(back->frameNumberList.items[0].offset, 9);
  EXPECT_EQ(back->frameNumberList.items[0].wideMask, 0xE0FFFFu);
  EXPECT_EQ(back->frameNumberList.items[0].wideValue, 0xE0A5u);
  EXPECT_EQ(back->errorOn[err::kHandshakeTimeout], 1);
  EXPECT_EQ(back->frameNumber, 7);

  // Schema 2: direction, origin, hidden, exclusion, intersection only.
  std::vector<std::uint8_t> two(bytes.begin(), bytes.begin() + static_cast<long>(Body(bytes) + 20));
  two[2] = 2;
  back = Read(two);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->direction, 0);
  EXPECT_EQ(back->origin, 3);
  EXPECT_EQ(back->exclusion, 1);
  EXPECT_EQ(back->pidOn, 0);
  EXPECT_TRUE(back->pidList.items.empty());
  EXPECT_EQ(back->frameNumber, 0);

  // A schema this reader does not know, a damaged list count, a cut file:
  // refused with the archive's message.
  std::vector<std::uint8_t> unknown = bytes;
  unknown[2] = 9;
  EXPECT_THROW(Read(unknown), platform::ArchiveException);
  std::vector<std::uint8_t> count = bytes;
  // The first list (the empty data pattern) follows 22 words; its count
  // follows its own class tag.
  const std::size_t list = Body(bytes) + 22 * 4 + 2 + 2 + 2 + std::string("CMaskMatchSeq").size();
  count[list] = 0xFE;
  count[list + 1] = 0xFF;
  EXPECT_THROW(Read(count), platform::ArchiveException);
  std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 6);
  EXPECT_THROW(Read(cut), platform::ArchiveException);
}

TEST(PacketMatcher, UnionIntersectionAndExclusion) {
  // PID group (ACK) and data-length group (2 bytes) against three records.
  const auto ack = Packet({kAck});
  const auto data2 = Data(kData0, {1, 2});
  const auto data3 = Data(kData0, {1, 2, 3});
  const struct {
    int intersection, exclusion;
    int ack, data2, data3, nothingOn;
  } cases[] = {
      {0, 0, 1, 1, 0, 0},
      {0, 1, 0, 0, 1, 1},
      {1, 0, 0, 0, 0, 1},
      {1, 1, 1, 1, 1, 0},
  };
  for (const auto& c : cases) {
    CSearchOptions s;
    s.intersection = c.intersection;
    s.exclusion = c.exclusion;
    EXPECT_EQ(Match(s, ack), c.nothingOn) << c.intersection << c.exclusion;
    s.pidOn = 1;
    s.pidList.items.push_back(Byte(0xFF, kAck, 9));
    s.lengthOn = 1;
    CMaskMatch two;  // as the Events page makes it: the length itself
    two.wideMask = 0xFFFF;
    two.wideValue = 2;
    s.lengthList.items.push_back(two);
    std::uint32_t marks = 0;
    EXPECT_EQ(Match(s, ack, &marks), c.ack) << c.intersection << c.exclusion;
    EXPECT_EQ(marks, role::kAck);
    EXPECT_EQ(Match(s, data2, &marks), c.data2) << c.intersection << c.exclusion;
    EXPECT_EQ(marks, role::kDataLength);
    EXPECT_EQ(Match(s, data3), c.data3) << c.intersection << c.exclusion;
  }
}

TEST(PacketMatcher, BusConditionsResetSe0AndKeepAlive) {
  CSearchOptions reset, se0;
  for (CSearchOptions* s : {&reset, &se0}) {
    s->busCondOn = 1;
    s->busCondList.items.push_back(Byte(0x80, 0x80, 0));
  }
  reset.busCondFlags = 0x2;
  se0.busCondFlags = 0x4;
  EXPECT_EQ(Match(reset, Event(0x80, 130)), 1);
  EXPECT_EQ(Match(se0, Event(0x80, 130)), 0);
  EXPECT_EQ(Match(reset, Event(0x80, 50)), 0);
  EXPECT_EQ(Match(se0, Event(0x80, 50)), 1);

  // A low-speed SE0 of 1000 ns (48 units) is a keep-alive, unless it ends a
  // resume.
  CSearchOptions markers;
  markers.busCondFlags = 0x1;
  const auto keepAlive = Event(0x84, 48);
  EXPECT_EQ(Match(markers, Event(0x20, 5000)), 0);  // a suspend
  EXPECT_EQ(Match(markers, keepAlive), 1);
  EXPECT_EQ(Match(markers, Event(0x10, 1000)), 0);  // a resume (code 1)
  EXPECT_EQ(Match(markers, keepAlive), 0);
  EXPECT_EQ(Match(markers, keepAlive), 1);
  // Neither does the SE0 search take a keep-alive.
  EXPECT_EQ(Match(se0, keepAlive), 0);
}

TEST(PacketMatcher, PerPacketErrors) {
  CSearchOptions s;
  s.errorsOn = 1;
  s.SelectAllErrors(true);
  std::uint32_t marks = 0;
  EXPECT_EQ(Match(s, Token(kIn, 1, 1), &marks), 0);
  EXPECT_EQ(marks, 0u);
  // Nibble 14 (a later revision's SPLIT) is no PID of this bus.
  EXPECT_EQ(Match(s, Packet({0x1E, 0, 0}), &marks), 1);
  EXPECT_EQ(s.errorHit[err::kBadPid], 1);
  EXPECT_EQ(marks, role::kError);
  // 1028 data bytes (len 1032) is a bad length without truncation.
  EXPECT_EQ(Match(s, Data(kData1, std::vector<std::uint8_t>(1028, 0x55))), 1);
  EXPECT_EQ(s.errorHit[err::kBadLength], 1);
  EXPECT_EQ(s.errorHit[err::kBadCrc16], 0);
  EXPECT_EQ(Match(s, Data(kData1, std::vector<std::uint8_t>(1023, 0x55))), 0);
  auto badCrc = Token(kOut, 2, 0);
  badCrc[11] ^= 0x01;
  EXPECT_EQ(Match(s, badCrc), 1);
  EXPECT_EQ(s.errorHit[err::kBadCrc5], 1);
  auto sync = Packet({kAck});
  sync[8] = 0x03;
  sync[1] = 0x12;  // and an EOP of two quarter bits
  EXPECT_EQ(Match(s, sync), 1);
  EXPECT_EQ(s.errorHit[err::kImperfectSync], 1);
  EXPECT_EQ(s.errorHit[err::kEopTooShort], 1);
}

TEST(PacketMatcher, DataPatternAndDeviceRequest) {
  CSearchOptions s;
  s.patternOn = 1;
  for (int i = 0; i < 3; ++i) s.patternSeq.items.push_back(Byte(0xFF, static_cast<std::uint8_t>(0x10 + i), i));
  std::uint32_t marks = 0;
  EXPECT_EQ(Match(s, Data(kData0, {0x10, 0x11}), &marks), 0);
  EXPECT_EQ(s.patternPos, -1);
  EXPECT_EQ(Match(s, Data(kData0, {0x00, 0x10, 0x11, 0x12}), &marks), 1);
  EXPECT_EQ(s.patternPos, 1);
  EXPECT_EQ(marks, role::kDataPattern);

  // A request anchored on SETUP reads the record after it; on the last
  // record there is none and nothing matches.
  auto doc = legacytest::MemoryDoc("SETUP 1 0\nDATA0 80 06 00 01 00 00 40 00\nACK\nSETUP 1 0\n");
  CSearchOptions request;
  request.document = doc.get();
  request.requestOn = 1;
  request.requestAnchor.items.push_back(Byte(0xFF, 0xB4, 9));
  request.requestSeq.items.push_back(Byte(0xFF, kData0, 9));
  request.requestSeq.items.push_back(Byte(0xFF, ReverseByteBits(0x06), 11));  // bRequest GET_DESCRIPTOR
  std::vector<std::uint8_t> r;
  for (std::uint32_t i : {0u, 3u}) {
    ASSERT_TRUE(doc->ReadRecord(i, r));
    r.resize(static_cast<std::size_t>(doc->GetPayloadLength(i) + doc->GetRecordExtraSize(i)));
    const int hit = request.MatchPacket(r.data(), static_cast<std::uint32_t>(r.size()),
                                        doc->GetRecordExtraSize(i), static_cast<int>(i), &marks);
    EXPECT_EQ(hit, i == 0 ? 1 : 0) << i;
    EXPECT_EQ(marks, i == 0 ? role::kRequest : 0u) << i;
  }
}

namespace {

// A definition running the second analysis pass over hand-made records.
struct Analysis {
  std::vector<std::uint8_t> table = std::vector<std::uint8_t>(4096, 0);
  CSearchOptions s;
  Analysis() {
    s.errorsOn = 1;
    s.SelectAllErrors(true);
    s.endpointTable = table.data();
    s.endpointTableSize = 4096;
    s.toggleKey = 0xFFFFFF;
    s.analysisMode = 2;
  }
  int Key(int address, int endpoint) const {
    return static_cast<int>(ReverseBits(static_cast<std::uint32_t>(address | (endpoint << 7)), 11));
  }
  bool Hit(const std::vector<std::uint8_t>& r, int kind) {
    Match(s, r);
    return s.errorHit[kind] != 0;
  }
};

}  // namespace

TEST(ErrorChecks, FrameLengthAndBabble) {
  Analysis a;
  EXPECT_FALSE(a.Hit(Token(kSof, 0, 0, 1'000'000), err::kBadFrameLength));
  EXPECT_FALSE(a.Hit(Token(kSof, 0, 0, 2'000'000), err::kBadFrameLength));
  EXPECT_TRUE(a.Hit(Token(kSof, 0, 0, 2'996'400), err::kBadFrameLength));
  EXPECT_TRUE(a.Hit(Token(kSof, 0, 0, 4'000'000), err::kBadFrameLength));  // 1 003 600 after
  Match(a.s, Event(0x80, 200, 4'500'000));  // after a bus event the next SOF is not measured
  EXPECT_FALSE(a.Hit(Token(kSof, 0, 0, 4'600'000), err::kBadFrameLength));

  // A packet ending 500 ns before a SOF is babble end there (EOF2 10 bit
  // times); 1500 ns before (EOF1 32), babble start.
  for (const double gap : {500.0, 1500.0}) {
    Analysis b;
    const auto ack = Packet({kAck}, 10'000'000);
    const double end = 10'000'000 + PacketDurationNs(ack.data(), 2);
    Match(b.s, ack);
    Match(b.s, Token(kSof, 0, 0, end + gap));
    EXPECT_EQ(b.s.errorHit[err::kBabbleEnd], gap == 500.0) << gap;
    EXPECT_EQ(b.s.errorHit[err::kBabbleStart], gap == 1500.0) << gap;
  }
}

TEST(ErrorChecks, BulkTogglesAndResetRestart) {
  Analysis a;
  const int key = a.Key(2, 1);
  a.table[static_cast<std::size_t>(key)] = 0xC0;  // bulk IN
  const auto in = Token(kIn, 2, 1);
  EXPECT_FALSE(a.Hit(in, err::kBadToggle));
  EXPECT_FALSE(a.Hit(Data(kData0, {1}), err::kBadToggle));
  EXPECT_FALSE(a.Hit(Packet({kAck}), err::kBadToggle));
  EXPECT_EQ(a.table[static_cast<std::size_t>(key)] & 0x1F, 15);  // DATA1 next
  // From state 15 a NAK'd IN keeps DATA1 expected.
  EXPECT_FALSE(a.Hit(in, err::kBadToggle));
  EXPECT_FALSE(a.Hit(Packet({kNak}), err::kBadToggle));
  EXPECT_EQ(a.table[static_cast<std::size_t>(key)] & 0x1F, 15);
  EXPECT_FALSE(a.Hit(in, err::kBadToggle));
  EXPECT_TRUE(a.Hit(Data(kData0, {2}), err::kBadToggle));
  // After a bus reset every endpoint starts again: no error on the next data.
  EXPECT_FALSE(a.Hit(Packet({kAck}), err::kBadToggle));
  EXPECT_FALSE(a.Hit(in, err::kBadToggle));
  EXPECT_FALSE(a.Hit(Data(kData1, {3}), err::kBadToggle));
  EXPECT_FALSE(a.Hit(Packet({kAck}), err::kBadToggle));
  EXPECT_EQ(a.table[static_cast<std::size_t>(key)] & 0x1F, 14);  // an IN would expect DATA0
  Match(a.s, Event(0x80, 130));
  EXPECT_FALSE(a.Hit(in, err::kBadToggle));
  EXPECT_EQ(a.table[static_cast<std::size_t>(key)], 0xC0 | 4);
  EXPECT_FALSE(a.Hit(Data(kData1, {4}), err::kBadToggle));
}

TEST(ErrorChecks, HandshakeCodesAndNoTrackerBackward) {
  Analysis a;
  a.table[static_cast<std::size_t>(a.Key(2, 1))] = 0xC0;
  const auto in = Token(kIn, 2, 1, 100'000);
  const double inEnd = 100'000 + PacketDurationNs(in.data(), 4);
  // A DATA1 20 bit times after the IN's end is late (code 5); 500 ns is not.
  EXPECT_FALSE(a.Hit(in, err::kHandshakeTimeout));
  EXPECT_TRUE(a.Hit(Data(kData1, {1}, inEnd + 20 * 1000.0 / 12), err::kHandshakeTimeout));
  Analysis c;
  c.table[static_cast<std::size_t>(c.Key(2, 1))] = 0xC0;
  EXPECT_FALSE(c.Hit(in, err::kHandshakeTimeout));
  EXPECT_FALSE(c.Hit(Data(kData1, {1}, inEnd + 500), err::kHandshakeTimeout));
  // An IN followed by another IN: code 1.
  Analysis b;
  b.table[static_cast<std::size_t>(b.Key(2, 1))] = 0xC0;
  EXPECT_EQ(b.s.TrackHandshake(0, in.data()), 0);
  EXPECT_EQ(b.s.TrackHandshake(1, Token(kIn, 2, 1, 200'000).data()), 1);

  // Backward walks never run the trackers.
  Analysis back;
  back.s.direction = 0;
  back.table[static_cast<std::size_t>(back.Key(2, 1))] = 0xC0;
  EXPECT_EQ(back.s.TrackHandshake(0, in.data()), 0);
  EXPECT_EQ(back.s.TrackHandshake(1, Token(kIn, 2, 1, 200'000).data()), 0);
  EXPECT_EQ(back.s.TrackDataToggle(0, in.data() + 8), 0);
  EXPECT_EQ(back.table[static_cast<std::size_t>(back.Key(2, 1))], 0xC0);
}
