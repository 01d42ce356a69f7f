// Recording memory to packet records: packets, conditions and the words
// that carry over between blocks, as a two-channel unit sends them (each
// 32-bit half byte-swapped).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "documents/UsbRecordingParser.h"

namespace {

constexpr std::uint32_t kStart = 0xC0000000u;
constexpr std::uint32_t kLast = 1u << 29;

struct Memory {
  std::vector<std::uint8_t> bytes;
  Memory& Word(std::uint32_t w0, std::uint32_t w1) {
    for (std::uint32_t w : {w0, w1})
      for (int b = 3; b >= 0; --b) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
    return *this;
  }
};

struct Parsed {
  std::vector<std::vector<std::uint8_t>> records;
  std::array<std::uint32_t, 40> counters{};
};

// Feeds the blocks in turn, collecting every delivered record.
Parsed Parse(const std::vector<Memory>& blocks, int channel = 0) {
  Parsed out;
  UsbRecordingParser parser;
  parser.Configure(2, 2, channel, 1, 8, false);
  parser.SetCounters(out.counters.data());
  for (const Memory& m : blocks) {
    const std::uint8_t* data = m.bytes.data();
    auto length = static_cast<std::uint32_t>(m.bytes.size());
    const std::uint8_t* record = nullptr;
    std::uint32_t recordLength = 0;
    while (parser.Parse(data, length, record, recordLength)) out.records.emplace_back(record, record + recordLength);
  }
  return out;
}

std::uint8_t Rev(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) r |= static_cast<std::uint8_t>(0x80 >> i);
  return r;
}

}  // namespace

TEST(UsbRecordingParser, AFullSpeedPacketGetsItsBytesEopAndSyncCount) {
  Memory m;
  m.Word(0x00000000, 0x11).Word(0x00010000, 0x22);  // skipped: no record in progress
  m.Word(kStart | 0x0100, 0x0100 | 0x80);          // full speed, SYNC 0x80
  m.Word((3u << 16), 0x44332211);
  m.Word(kLast | (1u << 16) | (2u << 24), 0x6655);
  m.Word(kStart | 0x0200, 0x0100 | 0x80);  // the next packet finishes it
  Parsed p = Parse({m});
  ASSERT_EQ(p.records.size(), 1u);
  const auto& r = p.records[0];
  ASSERT_EQ(r.size(), 10u + 6 + 1);
  EXPECT_EQ(r[0] & 0x0F, 1);                       // full speed packet
  EXPECT_EQ(r[1] & 0x60, 0x60);                    // EOP count valid, SYNC present
  EXPECT_EQ(r[1] & 0x0F, 2);                       // EOP count
  EXPECT_EQ(r[10], Rev(0x11));
  EXPECT_EQ(r[15], Rev(0x66));
  EXPECT_EQ(r[16], 7);                             // zero bits below the SYNC's one
  EXPECT_EQ(p.counters[15], 2u);
  EXPECT_EQ(p.counters[2], 2u);
}

TEST(UsbRecordingParser, ARecordGoesOnInTheNextBlock) {
  Memory a, b;
  a.Word(kStart, 0x00E1);  // high-speed packet, PID 0xE1 (OUT)
  b.Word(0x00020000, 0x00332211).Word(kLast | 9, 0).Word(kStart, 0x00E1);
  Parsed p = Parse({a, b});
  ASSERT_EQ(p.records.size(), 1u);
  EXPECT_EQ(p.records[0].size(), 14u);  // PID and three bytes
  EXPECT_EQ(p.records[0][10], Rev(0xE1));
  // The length count 9 is kept (at least payload + 3).
  EXPECT_EQ((p.records[0][1] & 0x1F) | ((p.records[0][2] >> 2) << 5), 9);
}

TEST(UsbRecordingParser, AShortHighSpeedStartOfFrameLengthIsRaised) {
  Memory m;
  m.Word(kStart, 0x00A5);  // SOF
  m.Word(0x00010000, 0x2211).Word(kLast | 2, 0).Word(kStart, 0x00A5);
  Parsed p = Parse({m});
  ASSERT_EQ(p.records.size(), 1u);
  // Payload 3 (PID and two bytes): a length below 3 + 7 becomes 3 + 9.
  EXPECT_EQ((p.records[0][1] & 0x1F) | ((p.records[0][2] >> 2) << 5), 12);
  EXPECT_EQ(p.counters[12], 1u);
}

TEST(UsbRecordingParser, ASaturatedEopTakesTheFollowingSe0) {
  Memory m;
  m.Word(kStart | 0x0100, 0x0100 | 0x80);
  m.Word(kLast | (15u << 24), 0x11);
  m.Word(kStart | 0x0200, 0x0700 | 20);  // SE0 of 20 byte times
  m.Word(kStart | 0x0300, 0x0100 | 0x80);
  m.Word(kStart | 0x0400, 0x0100 | 0x80);
  Parsed p = Parse({m});
  ASSERT_EQ(p.records.size(), 2u);  // the SE0 made no record of its own
  EXPECT_EQ((p.records[0][1] & 0x0F) | ((p.records[0][2] >> 2) & 3) << 4, 20);
  EXPECT_EQ(p.counters[6], 1u);
  EXPECT_EQ(p.counters[11], 1u);
}

TEST(UsbRecordingParser, AContinuingConditionIsOneRecord) {
  Memory m;
  m.Word(kStart | 0x0100, 0x0800 | 255);  // chirp K, still going on
  m.Word(kStart | 0x0900, 0x0800 | 255);  // chirp K again
  m.Word(kStart | 0x1000, 0x0100 | 0x80);  // finishes it
  Parsed p = Parse({m});
  ASSERT_EQ(p.records.size(), 1u);
  EXPECT_EQ(p.records[0][0] & 0x08, 0x08);
  EXPECT_EQ(p.records[0].size(), 18u);  // header and the duration
  EXPECT_EQ(p.counters[10], 1u);
  EXPECT_EQ(p.counters[17], 1u);
}

TEST(UsbRecordingParser, WordsOfTheOtherChannelAreSkipped) {
  Memory m;
  m.Word(kStart, 0x1000 | 0x00E1);  // channel 1
  m.Word(0x00100000, 0x11);         // channel 1 data
  m.Word(kStart, 0x00E1);           // channel 0
  m.Word(kLast | 5, 0);
  m.Word(kStart, 0x00E1);
  Parsed p = Parse({m}, 0);
  ASSERT_EQ(p.records.size(), 1u);
  EXPECT_EQ(p.counters[20], 2u);  // the channel-1 start word and its data word
  EXPECT_EQ(p.records[0].size(), 11u);
}

TEST(UsbRecordingParser, ARecordNeverOutgrowsItsBuffer) {
  Memory m;
  m.Word(kStart | 0x0100, 0x0100 | 0x80);
  for (int i = 0; i < 600; ++i) m.Word((3u << 16) | 0x0F, 0xFFFFFFFF);  // stuff flags on every word
  m.Word(kStart, 0x00E1);
  Parsed p = Parse({m});
  ASSERT_GE(p.records.size(), 1u);
  EXPECT_LE(p.records[0].size(), 2000u + 1 + 261 + 261);
  EXPECT_EQ(p.counters[14], 1u);
}
