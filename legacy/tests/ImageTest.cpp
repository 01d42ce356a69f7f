// The traffic image of a generator-text document.
#include <cstring>

#include <gtest/gtest.h>

#include "legacy/CScrutanelDoc.h"
#include "legacy/OlderRecord.h"
#include "legacy/tests/LegacyTestSupport.h"

using namespace legacy;

namespace {

// State of sample s of the image (3 released, 0 SE0, 1 A, 2 B).
int State(const std::vector<std::uint32_t>& words, long s) {
  const std::uint32_t w = words[static_cast<std::size_t>(s / 16)];
  const int k = static_cast<int>(s % 16);
  const int a = k < 8 ? k : k + 8, b = k < 8 ? k + 8 : k + 16;
  return ((w >> a) & 1) | (((w >> b) & 1) << 1);
}

std::vector<std::uint32_t> Image(CScrutanelDoc& doc) {
  std::vector<std::uint32_t> all, block(15000);
  int words = 0, sample = 0;
  for (int more = 1; more;) {
    more = doc.BuildTrafficBlock(block.data(), &words, &sample);
    all.insert(all.end(), block.begin(), block.begin() + words);
  }
  return all;
}

// A document of records with these heads (flags, byte 1, ns) and payloads.
struct Rec {
  std::uint8_t flags, byte1;
  double ns;
  std::vector<std::uint8_t> payload;
};
std::unique_ptr<CScrutanelDoc> Doc(const std::vector<Rec>& records) {
  GeneratorTextResult result;
  for (const Rec& r : records) {
    std::uint8_t head[8] = {r.flags, r.byte1};
    EncodeTimestamp(head, r.ns);
    result.data.insert(result.data.end(), head, head + 8);
    result.data.insert(result.data.end(), r.payload.begin(), r.payload.end());
    result.lengthTable.push_back(static_cast<std::uint16_t>(r.payload.size()));
    ++result.primaryCount;
  }
  auto doc = std::make_unique<CScrutanelDoc>();
  EXPECT_TRUE(doc->InstallGeneratorText(std::move(result), "i.utg"));
  return doc;
}

std::vector<std::uint8_t> Duration(double quarters) {
  std::vector<std::uint8_t> p(8);
  std::memcpy(p.data(), &quarters, 8);
  return p;
}

}  // namespace

TEST(Image, PacketThenGapOfReleasedSamples) {
  // An ACK: 8 SYNC and 8 PID samples, no recorded end of packet and one
  // idle sample; the next record starts 200 samples on.
  auto doc = Doc({{0x00, 0x00, 0, {0x01, 0x4B}}, {0x00, 0x00, 200.5 * rec::kTickNs, {0x01, 0x4B}}});
  const auto image = Image(*doc);
  // SYNC: seven zeros toggle the level from B, the closing one keeps it.
  EXPECT_EQ(State(image, 0), 1);
  EXPECT_EQ(State(image, 1), 2);
  // After 8 SYNC + 8 PID samples comes the idle data state, then released
  // samples up to the next record's start at 200.
  EXPECT_EQ(State(image, 16), 2);
  for (long s = 17; s < 200; ++s) ASSERT_EQ(State(image, s), 3) << s;
  EXPECT_NE(State(image, 200), 3);
}

TEST(Image, Se0EventThenOneDataSample) {
  // 480 quarter bit times (10 us) of SE0: 120 samples, one data-state
  // sample, then released samples to the next record.
  auto doc = Doc({{0x80, 0x00, 0, Duration(480)}, {0x00, 0x00, 300 * rec::kTickNs, {0x01, 0x4B}}});
  const auto image = Image(*doc);
  for (long s = 0; s < 120; ++s) ASSERT_EQ(State(image, s), 0) << s;
  EXPECT_EQ(State(image, 120), 2);
  EXPECT_EQ(State(image, 121), 3);
}

TEST(Image, RecordsCloserThanTheirLengthGetNoGap) {
  // The second record starts before the first could end: a negative gap
  // is taken as 0, and the image goes on with the next record.
  auto doc = Doc({{0x00, 0x00, 0, {0x01, 0x4B}}, {0x00, 0x00, 1 * rec::kTickNs, {0x01, 0x5A}},
                  {0x00, 0x00, 400 * rec::kTickNs, {0x01, 0x4B}}});
  const auto image = Image(*doc);
  EXPECT_EQ(State(image, 17), 1);  // the second packet's SYNC follows directly
  EXPECT_GE(image.size(), 25u);
}

TEST(Image, LowSpeedPacketUnderFullSpeedClockTakesEightSamplesABit) {
  auto doc = Doc({{0x04, 0x00, 0, {0x01, 0x4B}}, {0x00, 0x00, 400 * rec::kTickNs, {0x01, 0x4B}}});
  const auto image = Image(*doc);
  for (long s = 0; s < 8; ++s) EXPECT_EQ(State(image, s), 1) << s;
  EXPECT_EQ(State(image, 8), 2);
  EXPECT_EQ(State(image, 16 * 8), 2);  // the idle state after the packet, 8 samples
  EXPECT_EQ(State(image, 16 * 8 + 8), 3);
}

TEST(Image, BlocksSplitLongStatesAndTheCursorRestarts) {
  // A 50 ms suspend spans three blocks of 20 ms.
  auto doc = Doc({{0x00, 0x00, 0, {0x01, 0x4B}}, {0x20, 0x00, 100.5 * rec::kTickNs, Duration(0)},
                  {0x00, 0x00, 50e6, {0x01, 0x4B}}});
  std::vector<std::uint32_t> block(15000);
  int words = 0, sample = 0, blocks = 0;
  for (int more = 1; more; ++blocks) {
    more = doc->BuildTrafficBlock(block.data(), &words, &sample);
    ASSERT_LE(words, 15000);
  }
  EXPECT_EQ(blocks, 3);
  // Repeated runs start from packet 0 again.
  EXPECT_EQ(Image(*doc).size(), Image(*doc).size());
}
