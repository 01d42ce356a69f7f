// The packet search's per-list match steps and the record facts the search
// reads inline: the steps follow criteria changed after a search ran, the
// inline payload length is the accessor's, the channel asked late is the
// record's.
#include <gtest/gtest.h>

#include <algorithm>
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

TEST(PacketMatchSteps, AByteListAnswersAsItsElementsForEveryByte) {
  // Lists of byte tests with masks other than 0xFF, one shared position or
  // several, a negative position, and no element: the list's answer for
  // every byte value at every position of a 3-byte payload is the answer of
  // its elements asked one by one.
  struct Test {
    std::uint8_t mask, value;
    std::int32_t position;
  };
  const std::vector<std::vector<Test>> lists = {
      {{0xFF, 0xC3, 0}, {0xFF, 0xD2, 0}},                  // DATA0 or DATA1
      {{0x0F, 0x03, 0}},                                   // low nibble only
      {{0xF0, 0x00, 1}, {0x81, 0x81, 1}, {0x00, 0x00, 1}}, // the last one takes every byte
      {{0x3C, 0x14, 2}, {0xC0, 0x80, 2}},
      {{0xFF, 0x10, 0}, {0xFF, 0x20, 1}},                  // two positions
      {{0xFF, 0x10, -1}},
      {{0x0F, 0x1F, 0}},                                   // a value outside its mask: never
      {},
  };
  for (std::size_t n = 0; n < lists.size(); ++n) {
    CMethodListCMM_BYTE list;
    for (const Test& t : lists[n]) list.Add(new CMMBYTE(t.mask, t.value, t.position));
    for (std::uint32_t length : {0u, 1u, 2u, 3u})
      for (int at = 0; at < 3; ++at)
        for (unsigned value = 0; value < 256; ++value) {
          std::uint8_t data[3] = {0x5A, 0xA5, 0x3C};
          data[at] = static_cast<std::uint8_t>(value);
          int expected = 0;
          for (const auto& item : list.Items) expected |= item->MatchData(data, length);
          ASSERT_EQ(list.MatchData(data, length), expected)
              << "list " << n << " length " << length << " byte " << at << " value " << value;
        }
    EXPECT_EQ(list.MatchData(nullptr, 0), 0);
  }
}

TEST(PacketMatchSteps, APidListEditedAfterASearchIsAnsweredAsItIsNow) {
  SynthSearchTrace trace(kTraffic);
  CUsbSearchOptions options;
  auto* pids = new CMethodListCMM_BYTE;
  pids->Add(new CMMBYTE(0xFF, 0xC3, 0));  // DATA0
  options.AddSearchableThing(new CPacketSearchableThing(UsbCriterion::kPids, pids));
  EXPECT_EQ(trace.Matches(options), (Indexes{4, 10}));

  // Emptied and refilled with as many elements (the same storage).
  pids->RemoveAll();
  pids->Add(new CMMBYTE(0xFF, 0xD2, 0));  // DATA1
  EXPECT_EQ(trace.Matches(options), (Indexes{1, 7}));

  // Copied from another list.
  CMethodListCMM_BYTE handshakes;
  handshakes.Add(new CMMBYTE(0xFF, 0x4B, 0));  // ACK
  pids->CopyFrom(handshakes);
  EXPECT_EQ(trace.Matches(options), (Indexes{2, 5, 8}));

  // An element changed in place, then the criteria re-planned: a mask that
  // is not 0xFF (stored, IN is 0x96 and OUT 0x87: bits 2-3 are 01 in both
  // and in no other PID here).
  pids->Items.front()->Mask = 0x0C;
  pids->Items.front()->Value = 0x04;
  options.Recalc();
  EXPECT_EQ(trace.Matches(options), (Indexes{0, 3, 6, 9}));

  // Changed in place and told so, with no re-planning.
  pids->Items.front()->Position = 1;
  pids->Items.front()->Mask = 0;
  pids->Items.front()->Value = 0;
  pids->ElementsChanged();
  EXPECT_EQ(trace.Matches(options), (Indexes{0, 1, 3, 4, 6, 7, 9, 10}));  // every packet with a second byte
}

TEST(PacketMatchSteps, APidListWhoseAlwaysMatchFlagIsClearedTestsItsBytes) {
  // The find-all frame clears the always-match flag of every element in
  // place (ClearAlwaysMatchFlags): the list's answer follows the flag at
  // once, re-planned or not.
  SynthSearchTrace trace(kTraffic);
  CUsbSearchOptions options;
  auto* pids = new CMethodListCMM_BYTE(SearchFlags::kMethodList);
  auto* data0 = new CMMBYTE(0xFF, 0xC3, 0);
  data0->Flags |= SearchFlags::kMatchesAlways;
  pids->Add(data0);
  options.AddSearchableThing(new CPacketSearchableThing(UsbCriterion::kPids, pids));
  EXPECT_EQ(trace.Matches(options).size(), 11u);  // every packet

  options.ClearAlwaysMatchFlags();
  EXPECT_EQ(trace.Matches(options), (Indexes{4, 10}));
  options.Recalc();
  EXPECT_EQ(trace.Matches(options), (Indexes{4, 10}));
}

TEST(PacketMatchSteps, APidListAndAPatternWithTheDataFieldWorkedOutInline) {
  // The same walk with the data field asked of the trace (the USB rule
  // behind the virtual call) and worked out inline: a trace that declares
  // the USB rule is never asked. Data packets with 0 to 5 bytes, tokens,
  // handshakes; patterns that fit, that start at the field's first and end
  // at its last byte, and one longer than every field; all criteria or any,
  // inverted or not, each the combination of the two single searches (the
  // PID list, asked first, decides most packets on its own).
  const std::string text = std::string(kTraffic) + "DATA1\nSOF 5\nDATA0 33 44\n";
  struct AskedTrace : SynthSearchTrace {
    using SynthSearchTrace::SynthSearchTrace;
    bool GetPacketDataField(const SearchRecord& record, PacketDataField* field) override {
      ++asked;
      return GetUsbPacketDataField(record, field);
    }
    int asked = 0;
  };
  struct InlineTrace : AskedTrace {
    explicit InlineTrace(const std::string& t) : AskedTrace(t) { usbPacketDataField_ = true; }
  };
  AskedTrace asked(text);
  InlineTrace inlined(text);
  const std::vector<std::vector<std::uint8_t>> patterns = {{0x33}, {0x11, 0x22}, {0x55, 0x66}, {0x33, 0x44},
                                                           {0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
  for (const auto& bytes : patterns)
    for (int combination = 0; combination < 4; ++combination) {
      // With the PID list, the pattern or both (combined as asked).
      auto walk = [&](AskedTrace& trace, bool withPids, bool withPattern) {
        CUsbSearchOptions options;
        auto* pids = new CMethodListCMM_BYTE;
        pids->Add(new CMMBYTE(0xFF, 0xC3, 0));
        if (withPids) options.AddSearchableThing(new CPacketSearchableThing(UsbCriterion::kPids, pids));
        else delete pids;
        std::vector<std::uint8_t> values, masks(bytes.size(), 0xFF);
        for (std::uint8_t b : bytes) values.push_back(StoredBits(b));
        auto* pattern = new CMMDataPatternBYTE(static_cast<std::int32_t>(values.size()), masks.data(),
                                               values.data(), nullptr);
        if (withPattern) options.AddSearchableThing(new CPacketSearchableThing(UsbCriterion::kPacketDataPattern, pattern));
        else delete pattern;
        if (withPids && withPattern) {
          options.Intersection = combination & 1;
          options.Exclusion = combination >> 1;
        }
        return trace.Matches(options);
      };
      SCOPED_TRACE(testing::Message() << "pattern of " << bytes.size() << " combination " << combination);
      const Indexes both = walk(inlined, true, true);
      EXPECT_EQ(both, walk(asked, true, true));
      // The combination of the two single-criterion searches.
      const Indexes pidMatches = walk(asked, true, false), patternMatches = walk(asked, false, true);
      Indexes expected;
      for (std::int32_t i = 0; i < static_cast<std::int32_t>(asked.trace->RecordCount()); ++i) {
        const bool p = std::count(pidMatches.begin(), pidMatches.end(), i) > 0;
        const bool q = std::count(patternMatches.begin(), patternMatches.end(), i) > 0;
        if (((combination & 1) ? (p && q) : (p || q)) != ((combination >> 1) != 0)) expected.push_back(i);
      }
      EXPECT_EQ(both, expected);
    }
  EXPECT_GT(asked.asked, 0);
  EXPECT_EQ(inlined.asked, 0);
}
