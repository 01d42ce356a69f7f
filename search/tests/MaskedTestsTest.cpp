// Masked byte, word and double-word tests, arrays, sliding patterns and
// method lists, matched and stored.
#include <gtest/gtest.h>

#include <random>

#include "search/CMaskedTests.h"
#include "search/CMethodList.h"
#include "search/tests/SearchTestSupport.h"

TEST(MaskedTests, SingleTestStaysInsideTheData) {
  const std::uint8_t data[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x34, 0x12};
  CMMBYTE last(0xFF, 0x12, 7);
  EXPECT_EQ(last.MatchData(data, 8), 1);
  CMMBYTE beyond(0x00, 0x00, 8);  // position equal to the length: outside
  EXPECT_EQ(beyond.MatchData(data, 8), 0);
  CMMBYTE masked(0xF0, 0x30, 2);
  EXPECT_EQ(masked.MatchData(data, 8), 1);
  CMMWORD word(0xFFFF, 0x1234, 3);  // bytes 6 and 7, little-endian
  EXPECT_EQ(word.MatchData(data, 8), 1);
  EXPECT_EQ(word.MatchData(data, 7), 0);
  CMMDWORD dword(0xFFFFFFFF, 0x40302010, 0);
  EXPECT_EQ(dword.MatchData(data, 8), 1);
  EXPECT_EQ(CMMBYTE(0, 0, 0).MatchData(nullptr, 0), 0);
  EXPECT_EQ(last.GetFlags(), 0x1000001u);
  EXPECT_EQ(word.GetFlags(), 0x1000002u);
}

TEST(MaskedTests, ArraysNeedEveryTest) {
  const std::uint8_t data[] = {0x87, 0x02, 0x10, 0x55};
  CMMArrayBYTE array;
  EXPECT_EQ(array.MatchData(nullptr, 0), 1);  // no tests: everything matches
  const std::uint8_t masks[] = {0xFF, 0xFE}, values[] = {0x87, 0x02};
  array.SetTests(2, masks, values, nullptr);
  EXPECT_EQ(array.Positions, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(array.MatchData(data, 4), 1);
  EXPECT_EQ(array.MatchData(data, 1), 0);
  const std::int32_t positions[] = {0, 3};
  array.SetTests(2, masks, values, positions);
  EXPECT_EQ(array.MatchData(data, 4), 0);
  EXPECT_EQ(array.GetFlags(), 0x2000001u);
  EXPECT_EQ(CMMArrayOnRecordWORD().GetFlags(), 0x42000002u);
}

TEST(MaskedTests, SlidingPatternReportsItsSpan) {
  const std::uint8_t data[] = {0xAA, 0x01, 0x11, 0x22, 0x9, 0x9};
  const std::uint8_t masks[] = {0xFF, 0xFF}, values[] = {0x11, 0x22};
  CMMDataPatternBYTE pattern(2, masks, values, nullptr);
  pattern.Start = 1;
  pattern.EndMargin = 2;
  EXPECT_EQ(pattern.MatchData(data, 6), 1);  // starts 1 and 2 are tried; 2 matches
  EXPECT_EQ(pattern.MatchStart, 1);
  EXPECT_EQ(pattern.MatchEnd, 2);
  pattern.EndMargin = 3;  // now only start 1 is tried
  EXPECT_EQ(pattern.MatchData(data, 6), 0);
  EXPECT_EQ(pattern.MatchStart, 1);  // the last match stays
  EXPECT_EQ(pattern.MatchData(nullptr, 0), 0);
  EXPECT_EQ(pattern.GetFlags(), 0x4000001u);

  const std::uint16_t wmasks[] = {0xFFFF}, wvalues[] = {0x2211};
  CMMDataPatternWORD words(1, wmasks, wvalues, nullptr);
  EXPECT_EQ(words.MatchData(data, 6), 1);
  EXPECT_EQ(words.MatchStart, 1);

  auto* clone = static_cast<CMMDataPatternBYTE*>(Clone(&pattern));
  EXPECT_EQ(clone->MatchStart, 1);
  EXPECT_EQ(clone->EndMargin, 3);
  EXPECT_EQ(clone->Values, pattern.Values);
  delete clone;
}

// The first start, from Start on, at which every element matches, or -1:
// the meaning of a sliding byte pattern, tried offset by offset.
int FirstMatchingStart(const std::vector<std::uint8_t>& data, const std::vector<std::uint8_t>& masks,
                       const std::vector<std::uint8_t>& values, const std::vector<std::int32_t>& positions, int start,
                       int endMargin) {
  const int n = static_cast<int>(data.size());
  for (int i = start; i < n - endMargin - positions.back(); ++i) {
    bool all = true;
    for (std::size_t j = 0; j < masks.size() && all; ++j) {
      const int at = i + positions[j];
      all = at >= 0 && at < n && (data[at] & masks[j]) == values[j];
    }
    if (all) return i;
  }
  return -1;
}

TEST(MaskedTests, SlidingBytePatternFindsTheFirstStartOfEveryShape) {
  // Near misses first: the fully masked element's value occurs where the
  // rest does not match, and a partly masked element comes before it.
  const std::vector<std::uint8_t> data = {0x22, 0x11, 0x22, 0x10, 0x33, 0x11, 0x22, 0x33, 0x1F, 0x22, 0x33, 0x00, 0x22};
  struct Shape {
    std::vector<std::uint8_t> masks, values;
    std::vector<std::int32_t> positions;
  };
  const Shape shapes[] = {
      {{0xFF, 0xFF, 0xFF}, {0x11, 0x22, 0x33}, {0, 1, 2}},
      {{0xF0, 0xFF, 0xFF}, {0x10, 0x22, 0x33}, {0, 1, 2}},  // candidates from the second element
      {{0x0F, 0x00, 0xFF}, {0x0F, 0x00, 0x22}, {0, 2, 3}},  // gaps; the only full mask is last
      {{0xFF, 0xFF}, {0x22, 0x22}, {0, 4}},
      {{0xF0}, {0x10}, {0}},                                // no full mask: every offset tried
      {{0xFF}, {0x44}, {0}},                                // the value never occurs
  };
  for (const Shape& shape : shapes) {
    for (int start = 0; start < 4; ++start) {
      for (int endMargin = 0; endMargin < 4; ++endMargin) {
        CMMDataPatternBYTE pattern(static_cast<std::int32_t>(shape.masks.size()), shape.masks.data(),
                                   shape.values.data(), shape.positions.data());
        pattern.Start = start;
        pattern.EndMargin = endMargin;
        const int expected = FirstMatchingStart(data, shape.masks, shape.values, shape.positions, start, endMargin);
        SCOPED_TRACE(testing::Message() << "values[0] " << int{shape.values[0]} << " start " << start << " margin "
                                        << endMargin);
        EXPECT_EQ(pattern.MatchData(data.data(), static_cast<std::uint32_t>(data.size())), expected >= 0 ? 1 : 0);
        if (expected >= 0) {
          EXPECT_EQ(pattern.MatchStart, expected - start);
          EXPECT_EQ(pattern.MatchEnd, expected - start + shape.positions.back());
        }
      }
    }
  }
}

TEST(MaskedTests, SlidingBytePatternInLongDataFindsTheFirstStart) {
  // Data of 0 to 90 bytes over a small alphabet, so that the fully masked
  // elements' values recur at near misses; the pattern planted at a random
  // start or not at all. Shapes: one and two full masks, full masks inside
  // the pattern, a position past the last element's and a negative one
  // (read by the slower scan), starts and end margins that cut the data.
  struct Shape {
    std::vector<std::uint8_t> masks;
    std::vector<std::int32_t> positions;
  };
  const Shape shapes[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF}, {0, 1, 2, 3}},
      {{0x0F, 0xFF, 0xF0, 0xFF, 0x00}, {0, 1, 3, 6, 7}},
      {{0xFF}, {0}},
      {{0xF0, 0xFF, 0x3C}, {0, 2, 5}},
      {{0xFF, 0xFF}, {9, 4}},
      {{0xFF, 0xFF, 0xFF}, {-1, 0, 2}},
  };
  std::mt19937 rng(22);
  for (const Shape& shape : shapes) {
    for (int round = 0; round < 400; ++round) {
      const int n = static_cast<int>(rng() % 91);
      std::vector<std::uint8_t> data(n);
      for (auto& b : data) b = static_cast<std::uint8_t>(0x40 + rng() % 3);
      std::vector<std::uint8_t> values(shape.masks.size());
      for (std::size_t j = 0; j < values.size(); ++j)
        values[j] = static_cast<std::uint8_t>((0x40 + rng() % 3) & shape.masks[j]);
      if (n > 0 && rng() % 2 == 0) {
        const int at = static_cast<int>(rng() % n);
        for (std::size_t j = 0; j < values.size(); ++j)
          if (at + shape.positions[j] >= 0 && at + shape.positions[j] < n)
            data[at + shape.positions[j]] = static_cast<std::uint8_t>(values[j] | (data[at] & ~shape.masks[j]));
      }
      const int start = static_cast<int>(rng() % 20);
      const int endMargin = static_cast<int>(rng() % 6);
      CMMDataPatternBYTE pattern(static_cast<std::int32_t>(values.size()), shape.masks.data(), values.data(),
                                 shape.positions.data());
      pattern.Start = start;
      pattern.EndMargin = endMargin;
      const int expected = FirstMatchingStart(data, shape.masks, values, shape.positions, start, endMargin);
      SCOPED_TRACE(testing::Message() << "length " << n << " start " << start << " margin " << endMargin);
      ASSERT_EQ(pattern.MatchData(data.data(), static_cast<std::uint32_t>(n)), expected >= 0 ? 1 : 0);
      if (expected >= 0) {
        EXPECT_EQ(pattern.MatchStart, expected - start);
      }
    }
  }
}

TEST(MethodLists, AnyElementMatches) {
  CMethodListCMM_BYTE list;
  EXPECT_EQ(list.GetFlags(), 0x80000000u);
  const TestRecord in = TestRecord::Packet(0, {0x96, 0x02, 0x10});
  const TestRecord out = TestRecord::Packet(1, {0x87, 0x02, 0x10});
  const TestRecord ack = TestRecord::Packet(2, {0x4B});
  CPacketSearchableThing thing(1, new CMethodListCMM_BYTE);
  EXPECT_EQ(thing.MatchPacket(in.View(), nullptr), 0);  // empty list: payload branch, no element
  auto* pids = static_cast<CMethodListCMM_BYTE*>(thing.Method);
  pids->Add(new CMMBYTE(0xFF, 0x96, 0));
  pids->Add(new CMMBYTE(0xFF, 0x87, 0));
  EXPECT_EQ(pids->GetFlags(), 0x81000001u);
  EXPECT_EQ(thing.MatchPacket(in.View(), nullptr), 1);
  EXPECT_EQ(thing.MatchPacket(out.View(), nullptr), 1);
  EXPECT_EQ(thing.MatchPacket(ack.View(), nullptr), 0);

  CMethodListCMM_BYTE copy;
  copy.CopyFrom(*pids);
  ASSERT_EQ(copy.Items.size(), 2u);
  EXPECT_EQ(copy.Flags, 0x81000001u);
  EXPECT_EQ(copy.Items[1]->Value, 0x87);
}

TEST(PacketThings, DispatchOnTheFlagWord) {
  const TestRecord sof = TestRecord::Packet(0, {0xA5, 0x12, 0x34});
  // An on-record array looks at the whole record: position 10 is the PID.
  auto* onRecord = new CMMArrayOnRecordBYTE;
  const std::uint8_t mask = 0xFF, value = 0xA5;
  const std::int32_t ten = 10;
  onRecord->SetTests(1, &mask, &value, &ten);
  CPacketSearchableThing frame(64, onRecord);
  EXPECT_EQ(frame.MatchPacket(sof.View(), nullptr), 1);
  // A fixed-offset test on a record whose payload is missing sees no data.
  TestRecord missing = sof;
  missing.payloadMissing = true;
  CPacketSearchableThing pid(1, new CMMBYTE(0, 0, 0));
  EXPECT_EQ(pid.MatchPacket(missing.View(), nullptr), 0);
  CPacketSearchableThing any(0, new CMMArrayBYTE);
  EXPECT_EQ(any.MatchPacket(missing.View(), nullptr), 1);
  // The matches-always bit answers without asking the method.
  auto* never = new CMMBYTE(0xFF, 0x00, 100);
  never->Flags |= SearchFlags::kMatchesAlways;
  CPacketSearchableThing always(0, never);
  EXPECT_EQ(always.MatchPacket(sof.View(), nullptr), 1);
  // A transaction thing whose method lacks the item-test bit answers 0.
  FakeTrace trace;
  trace.items[MakeItemId(1, 0)] = std::vector<std::uint8_t>(10, 0);
  CTraSearchableThing tra(1, new CMMBYTE);
  EXPECT_EQ(tra.Match(&trace, MakeItemId(1, 0)), 0);
}

TEST(MaskedTests, StoredAndReadBack) {
  CSearchOptions options;
  auto* list = new CMethodListCMMArray_WORD;
  auto* array = new CMMArrayWORD;
  const std::uint16_t masks[] = {0xFFFF, 0x00F0}, values[] = {0x1234, 0x0050};
  const std::int32_t positions[] = {2, 5};
  array->SetTests(2, masks, values, positions);
  list->Add(array);
  options.AddSearchableThing(new CPacketSearchableThing(0x20000, list));
  auto* pattern = new CMMDataPatternDWORD;
  const std::uint32_t dmask[] = {0xFFFFFFFF}, dvalue[] = {0x77};
  pattern->SetTests(1, dmask, dvalue, nullptr);
  pattern->Start = 2;
  pattern->EndMargin = 1;
  options.AddSearchableThing(new CPacketSearchableThing(0x1000000, pattern));
  auto* action = new CSearchActionPacketMethodListCMM_BYTE;
  action->Items.push_back(std::make_unique<CMMBYTE>(0x0F, 0x05, 1));
  action->SetMethod(new CMethodListCMM_BYTE);
  options.AddSearchableThing(action);

  const auto bytes = StoreOptions(options);
  auto back = LoadOptions(bytes);
  ASSERT_EQ(back->PacketThings().size(), 3u);
  auto* readList = dynamic_cast<CMethodListCMMArray_WORD*>(back->PacketThings()[0]->Method);
  ASSERT_NE(readList, nullptr);
  ASSERT_EQ(readList->Items.size(), 1u);
  EXPECT_EQ(readList->Items[0]->Positions, (std::vector<std::int32_t>{2, 5}));
  EXPECT_EQ(readList->Items[0]->Values[1], 0x0050);
  auto* readPattern = dynamic_cast<CMMDataPatternDWORD*>(back->PacketThings()[1]->Method);
  ASSERT_NE(readPattern, nullptr);
  EXPECT_EQ(readPattern->Start, 2);
  EXPECT_EQ(readPattern->EndMargin, 1);
  auto* readAction = dynamic_cast<CSearchActionPacketMethodListCMM_BYTE*>(back->PacketThings()[2].get());
  ASSERT_NE(readAction, nullptr);
  ASSERT_EQ(readAction->Items.size(), 1u);
  EXPECT_EQ(readAction->Items[0]->Position, 1);
  EXPECT_EQ(StoreOptions(*back), bytes);
}
