// The packet search's per-list match steps and the record facts the search
// reads inline: the steps follow criteria changed after a search ran, the
// inline payload length is the accessor's, the channel asked late is the
// record's.
#include <gtest/gtest.h>

#include <cstring>

#include "search/CMaskedTests.h"
#include "search/CMethodList.h"
#include "search/CSearchTwoPacketsInARow.h"
#include "search/CUsbSearchOptions.h"
#include "search/CUsbSearchableThings.h"
#include "search/tests/SynthSearchTrace.h"
#include "trace/UsbPacketRecord.h"

namespace {

using Indexes = std::vector<std::int32_t>;

std::uint8_t StoredBits(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | (((b >> i) & 1) << (7 - i)));
  return r;
}

CMMDataPatternBYTE* BytePattern(std::initializer_list<std::uint8_t> bytes, std::initializer_list<std::uint8_t> masks) {
  std::vector<std::uint8_t> values, m(masks);
  for (std::uint8_t b : bytes) values.push_back(StoredBits(b));
  for (std::size_t i = 0; i < values.size(); ++i) values[i] &= m[i];
  return new CMMDataPatternBYTE(static_cast<std::int32_t>(values.size()), m.data(), values.data(), nullptr);
}

const char* const kTraffic =
    "speed fs\n"
    "IN 3 1\n"                          // 0
    "DATA1 11 22 33 44\n"               // 1
    "ACK\n"                             // 2
    "OUT 3 2\n"                         // 3
    "DATA0 44 55\n"                     // 4
    "ACK\n"                             // 5
    "channel 1\n"
    "IN 3 1\n"                          // 6
    "DATA1 22 33 44 55 66\n"            // 7
    "ACK\n"                             // 8
    "channel 0\n"
    "IN 3 1\n"                          // 9
    "DATA0 33\n";                       // 10

}  // namespace

TEST(PacketMatchSteps, FollowCriteriaChangedAfterASearch) {
  SynthSearchTrace trace(kTraffic);
  CUsbSearchOptions options;
  auto* pattern = new CPacketSearchableThing(UsbCriterion::kPacketDataPattern, BytePattern({0x22, 0x33}, {0xFF, 0xFF}));
  options.AddSearchableThing(pattern);
  EXPECT_EQ(trace.Matches(options), (Indexes{1, 7}));

  // A new method of the same class, then of another class, then none.
  pattern->SetMethod(BytePattern({0x44}, {0xFF}));
  EXPECT_EQ(trace.Matches(options), (Indexes{1, 4, 7}));
  auto* pids = new CMethodListCMM_BYTE;
  pids->Add(new CMMBYTE(0xFF, 0xC3, 0));  // DATA0
  pattern->SetMethod(pids);
  EXPECT_EQ(trace.Matches(options), (Indexes{4, 10}));
  // The list edited in place, and its flag word changed in place.
  pids->Add(new CMMBYTE(0xFF, 0xD2, 0));  // DATA1
  EXPECT_EQ(trace.Matches(options), (Indexes{1, 4, 7, 10}));
  pids->Flags |= SearchFlags::kMatchesAlways;
  EXPECT_EQ(trace.Matches(options).size(), 11u);
  pattern->SetMethod(nullptr);
  EXPECT_EQ(trace.Matches(options), Indexes{});

}

TEST(PacketMatchSteps, TheChannelAskedLateIsTheRecordsChannel) {
  // Pairs of DATA1 packets are looked for per channel: the one on channel 1
  // has no partner, the two on channel 0 do.
  SynthSearchTrace trace(kTraffic);
  auto walk = [&](bool channelUpFront) {
    CUsbSearchOptions options;
    auto* data = new CMethodListCMM_BYTE;
    data->Add(new CMMBYTE(0xFF, 0xD2, 0));
    data->Add(new CMMBYTE(0xFF, 0xC3, 0));
    options.AddSearchableThing(new CSearchTwoPacketsInARow(UsbCriterion::kPids, data, 0));
    Indexes found;
    for (std::uint32_t i = 0; i < trace.trace->RecordCount(); ++i) {
      trace.entity->LoadRecord(MakeItemId(0, i));
      SearchRecord record = MakeSearchRecord(*trace.entity, &trace);
      if (channelUpFront) {
        record.channel = trace.entity->GetChannel() & 1;
        record.channelSource = nullptr;
      }
      std::int32_t index = static_cast<std::int32_t>(i);
      if (options.MatchPacketRecord(&index, record, nullptr)) found.push_back(index);
    }
    return found;
  };
  EXPECT_EQ(trace.entity->GetChannel(), 0);
  const Indexes expected = walk(true);
  EXPECT_EQ(walk(false), expected);
  EXPECT_FALSE(expected.empty());
}

TEST(PacketMatchSteps, InlinePayloadLengthIsTheAccessorsForEveryKindOfRecord) {
  // Header byte 0: speed/event, trailer bit; byte 1: SYNC, EOP-valid and
  // external-input bits; byte 3: the stuff-flag bit. Lengths around the
  // header size, with and without a trailer.
  struct Case {
    std::uint8_t b0, b1, b3;
    std::uint32_t length;
    std::uint8_t trailer;
  };
  std::vector<Case> cases;
  for (std::uint8_t speed : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}, UsbRecord::kEventBit})
    for (std::uint8_t b1 : {0, 0x40, 0x20, 0x60, 0x80, 0xA0})
      for (std::uint8_t b3 : {0, 0x80})
        for (std::uint32_t length : {0u, 4u, 9u, 10u, 11u, 12u, 20u, 75u})
          for (std::uint8_t trailer : {0, 2, 30}) cases.push_back({speed, b1, b3, length, trailer});
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes(std::max<std::uint32_t>(c.length, 10) + 10, 0);
    bytes[0] = static_cast<std::uint8_t>(c.b0 | (c.trailer ? UsbRecord::kTrailerBit : 0));
    bytes[1] = c.b1;
    bytes[3] = c.b3;
    if (c.trailer && c.length >= 4) bytes[c.length - 4] = c.trailer;
    if (c.length > 10) bytes[10] = 0xC3;
    CUsbPacketEntity general(nullptr), inlined(nullptr);
    general.AttachRecord(bytes.data(), c.length, MakeItemId(0, 1));
    inlined.AttachRecord(bytes.data(), c.length, MakeItemId(0, 1));
    const std::uint32_t expected = general.GetPayloadLength();
    SCOPED_TRACE(testing::Message() << "b0 " << int(bytes[0]) << " b1 " << int(c.b1) << " b3 " << int(c.b3)
                                    << " length " << c.length);
    EXPECT_EQ(inlined.GetPayloadLengthInline(), expected);
    EXPECT_EQ(inlined.GetPayloadLength(), expected);  // the fact it kept
  }
}
