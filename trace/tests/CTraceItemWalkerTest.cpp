/*
 * Drives trace walkers over short synthetic traces and compares the positions they visit with
 * hand-written lists. A test builds a SynthDocument from text, then gets a walker from
 * CreateTraceItemWalker, a holder or a direct constructor. It loops on IsValid, reads the item and
 * calls Advance. The spec decides the kind of walker: the tests expect a cached walk for level 0,
 * a tree walker for level 1 and a range search when error ranges are given. Expected lists are
 * record indexes, so they depend on the order of lines in the trace text.
 */
#include "trace/CTraceItemWalker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace/CRecordSizeTable.h"
#include "trace/CUsbTransactionDecoder.h"
#include "trace/UsbPacketRecord.h"
#include "trace/tests/CTraPoolTestEnv.h"
#include "trace/tests/SynthDocument_p.h"

namespace {

// Gives ten records, 0 to 9: SOFs at 0 and 9, an IN transaction at 1-3, an OUT at 4-6 and a NAKed
// IN at 7-8. The tests below hard-code these positions, so a line added here shifts their expected
// lists.
const char* kTrace =
    "SOF 100\n"
    "IN 1 1\nDATA1 01 02\nACK\n"
    "OUT 1 2\nDATA0 03\nACK\n"
    "IN 1 1\nNAK\n"
    "SOF 101\n";

// Uses the walker up: it stands past its end afterwards. Positions are cast to signed so that ids
// of higher levels compare equal to expected values cast the same way.
std::vector<std::int32_t> Visit(CTraceItemWalker& walker) {
  std::vector<std::int32_t> seen;
  while (walker.IsValid()) {
    seen.push_back(static_cast<std::int32_t>(walker.GetPosition()));
    walker.Advance();
  }
  return seen;
}

class WalkerTest : public StoreTestEnv {};

TEST_F(WalkerTest, LevelZeroWalkVisitsEveryRecordWithItsBytes) {
  SynthDocument doc(kTrace);
  TraceWalkSpec spec;
  spec.document = &doc;
  spec.levels = LevelMask::OfLevel(0);
  auto walker = CreateTraceItemWalker(spec);
  ASSERT_NE(dynamic_cast<CCachedTraceItemWalker*>(walker.get()), nullptr);
  EXPECT_EQ(walker->GetItemCount(), 10);
  std::vector<std::int32_t> seen;
  while (walker->IsValid()) {
    const std::int32_t i = walker->GetIndex();
    seen.push_back(i);
    CTraceEntity* entity = walker->GetEntity();
    ASSERT_NE(entity, nullptr);
    // On level 0 the item id is the plain record index, with no level part to remove.
    EXPECT_EQ(entity->GetHandle(), static_cast<LevelItemId>(i));
    EXPECT_EQ(entity->GetRecordLength(), doc.trace->Records()[i].bytes.size());
    // Byte 10 is the first one after the 10-byte record header, so a walker handing out a
    // neighbouring record's bytes is noticed.
    EXPECT_EQ(entity->GetRecordBytes()[10], doc.trace->Records()[i].bytes[10]);
    walker->Advance();
  }
  EXPECT_EQ(seen, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Past the end the walker answers with null and kNoItem, so callers must test IsValid before
  // they use the entity.
  EXPECT_EQ(walker->GetEntity(), nullptr);
  EXPECT_EQ(walker->GetPosition(), kNoItem);
}

TEST_F(WalkerTest, EndBelowStartWalksBackwardsAndSmallBudgetsReadInRuns) {
  // Both settings are written before the document and walker are built, so that construction
  // already finds them.
  Settings().WriteInt("Misc", "ControlPacketIterator", 1);
  Settings().WriteInt("Misc", "BunchOfPacketsBufSizeBusUnits", 40);
  SynthDocument doc(kTrace);
  // Both ends are inclusive: 7 down to 2 gives six records.
  CCachedTraceItemWalker backwards(&doc, 7, 2, "", false, 0, nullptr);
  EXPECT_FALSE(backwards.IsForward());
  std::vector<std::int32_t> seen;
  while (backwards.IsValid()) {
    seen.push_back(backwards.GetIndex());
    EXPECT_EQ(backwards.GetEntity()->GetRecordBytes()[10], doc.trace->Records()[backwards.GetIndex()].bytes[10]);
    backwards.Advance();
  }
  EXPECT_EQ(seen, (std::vector<std::int32_t>{7, 6, 5, 4, 3, 2}));
  // One read could serve six short records; more than two reads show that the small budget split
  // the walk into runs.
  EXPECT_GT(doc.reads, 2);
}

// The transaction decoder takes each packet's channel and has-errors mark
// from the walk: the walker's word bits must be the document's, record for
// record, across the size table's blocks of 10000 and in runs, both ways.
TEST_F(WalkerTest, WordBitsOfTheWalkAreTheDocumentsAcrossBlocksBothWays) {
  Settings().WriteInt("Misc", "ControlPacketIterator", 1);
  Settings().WriteInt("Misc", "BunchOfPacketsBufSizeBusUnits", 300);
  std::string text;
  // Each turn adds three packets, so 7000 turns give 21000 of them, enough to pass two blocks of
  // 10000. Turns 3, 10, 17 and so on use channel 1, which mixes both channels within a block.
  for (int i = 0; i < 7000; ++i) {
    text += (i % 7 == 3) ? "channel 1\n" : "channel 0\n";
    text += "IN 1 1\nDATA1 01 02\nACK\n";
  }
  SynthDocument doc(text);
  const std::uint32_t count = doc.GetPacketCount();
  ASSERT_GT(count, 2 * CRecordSizeTable::kRecordsPerBlock);
  // Has-errors marks on some records, a block boundary among them.
  for (std::uint32_t i : {0u, 9999u, 10000u, 10001u, 10007u, count - 1}) {
    // The mark goes into the size table, not into the synthetic trace's own word bits.
    doc.sizes->SetWordBits(i, UsbRecord::kWordErrorBit, UsbRecord::kWordErrorBit);
  }
  for (bool forward : {true, false}) {
    // The forward walk starts ten records before the block boundary at 10000; the backward walk
    // covers the whole trace.
    const std::int32_t first = forward ? 9990 : static_cast<std::int32_t>(count - 1);
    const std::int32_t last = forward ? static_cast<std::int32_t>(count - 1) : 0;
    CCachedTraceItemWalker walker(&doc, first, last, "", false, 0, nullptr);
    std::int32_t expected = first;
    int marked = 0;
    while (walker.IsValid()) {
      const std::int32_t i = walker.GetIndex();
      ASSERT_EQ(i, expected);
      const std::uint16_t bits = doc.sizes->GetWordBits(static_cast<std::uint32_t>(i));
      ASSERT_EQ(walker.GetRecordWordBits(), bits) << i << forward;
      // The error bit is masked out because it was set in the size table alone; what remains must
      // match the trace.
      ASSERT_EQ(bits & ~UsbRecord::kWordErrorBit, doc.trace->GetRecordWordBits(MakeItemId(0, static_cast<std::uint32_t>(i))));
      if (bits & UsbRecord::kWordErrorBit) ++marked;
      expected += forward ? 1 : -1;
      walker.Advance();
    }
    EXPECT_EQ(expected, forward ? static_cast<std::int32_t>(count) : -1);
    // Six records are marked. The forward walk starts at 9990 and so misses record 0, leaving
    // five.
    EXPECT_EQ(marked, forward ? 5 : 6);
    EXPECT_EQ(walker.GetRecordWordBits(), 0);
  }
}

TEST_F(WalkerTest, LevelThirtyOneWithOpenEndsWalksThePackets) {
  SynthDocument doc(kTrace);
  TraceWalkSpec spec;
  spec.document = &doc;
  // Just bit 31 is set and level 0 is not named, yet the ten packets are expected.
  spec.levels = LevelMask(0x80000000u);
  auto walker = CreateTraceItemWalker(spec);
  EXPECT_EQ(Visit(*walker).size(), 10u);
}

TEST_F(WalkerTest, EmptyLevelsAndHolders) {
  SynthDocument doc(kTrace);
  // Level 1 is not built: a tree walker that stands on nothing.
  TraceWalkSpec spec;
  spec.document = &doc;
  spec.levels = LevelMask::OfLevel(1);
  auto tree = CreateTraceItemWalker(spec);
  ASSERT_NE(dynamic_cast<CTreeItemWalker*>(tree.get()), nullptr);
  EXPECT_FALSE(tree->IsValid());
  EXPECT_FALSE(tree->Advance());

  // The holder is valid only when the request names both ends.
  CWalkerHolder holder;
  spec.levels = LevelMask::OfLevel(0);
  spec.end = {MakeItemId(0, 3), -1};
  holder.Create(spec);
  // The holder's validity differs from its walker's: with no start named the holder is invalid,
  // while the walker inside already stands on an item.
  EXPECT_FALSE(holder.IsValid());
  EXPECT_TRUE(holder.Get()->IsValid());
  // Replaces the walker made above. No ends are passed here, yet the holder counts as valid and
  // the walk covers all ten packets.
  holder.CreateFromHandle(&doc, LevelMask::OfLevel(0), "", false, 0, nullptr);
  EXPECT_TRUE(holder.IsValid());
  EXPECT_EQ(Visit(*holder.Get()).size(), 10u);
}

TEST_F(WalkerTest, MergedWalkInterleavesTransactionsAndPacketsInTraceOrder) {
  SynthDocument doc(kTrace);
  // Order matters: the level is set up first, since the decoder is handed its record memory, and
  // it is marked complete after Run has filled it.
  ASSERT_TRUE(doc.SetupLevel(1));
  CUsbTransactionDecoder decoder(&doc, doc.store.get(), doc.store->GetRecordMemory(1));
  decoder.Run();
  doc.store->MarkLevelComplete(1);
  ASSERT_EQ(doc.store->GetItemCount(1), 3u);

  TraceWalkSpec spec;
  spec.document = &doc;
  // Mask 3 sets bits 0 and 1, so packets and transactions are merged: 10 + 3 = 13 items.
  spec.levels = LevelMask(3);
  auto walker = CreateTraceItemWalker(spec);
  EXPECT_EQ(walker->GetItemCount(), 13);
  // MakeItemId puts the level into the id, which keeps transaction 0 distinct from packet 0 in the
  // merged list.
  const LevelItemId t0 = MakeItemId(1, 0), t1 = MakeItemId(1, 1), t2 = MakeItemId(1, 2);
  // A stepped walker goes back behind walkers at the same place: each
  // transaction comes before its first packet.
  EXPECT_EQ(Visit(*walker), (std::vector<std::int32_t>{0, static_cast<std::int32_t>(t0), 1, 2, 3,
                                                        static_cast<std::int32_t>(t1), 4, 5, 6,
                                                        static_cast<std::int32_t>(t2), 7, 8, 9}));
}

// Ranges of an error index, as a fixed list.
class FixedRanges : public CErrorRangeSource {
 public:
  explicit FixedRanges(std::vector<std::pair<std::int32_t, std::int32_t>> ranges) : ranges_(std::move(ranges)) {}
  bool CoversEveryItem() const override { return true; }
  // Clips the ranges to from..to, both inclusive, and drops those wholly outside. With {1,2} and
  // {6,7}, a request for 2..6 yields 2..2 and then 6..6. The cursor owns its clipped copy, so it
  // does not refer back to this object. Ranges come out in the order given to the constructor;
  // nothing sorts them.
  std::unique_ptr<CErrorRangeCursor> WalkRanges(std::int32_t from, std::int32_t to) override {
    struct Cursor : CErrorRangeCursor {
      std::vector<std::pair<std::int32_t, std::int32_t>> list;
      std::size_t next = 0;
      bool NextRange(std::int32_t& first, std::int32_t& last) override {
        // At the end the output arguments keep their old values, so a caller must look at the
        // result first.
        if (next >= list.size()) return false;
        first = list[next].first;
        last = list[next].second;
        ++next;
        return true;
      }
    };
    auto cursor = std::make_unique<Cursor>();
    for (auto [a, b] : ranges_) {
      if (b < from || a > to) continue;
      cursor->list.emplace_back(std::max(a, from), std::min(b, to));
    }
    return cursor;
  }

 private:
  std::vector<std::pair<std::int32_t, std::int32_t>> ranges_;
};

TEST_F(WalkerTest, RangeSearchVisitsOnlyTheIndexedRanges) {
  SynthDocument doc(kTrace);
  FixedRanges ranges({{1, 2}, {6, 7}});
  TraceWalkSpec spec;
  spec.document = &doc;
  spec.levels = LevelMask::OfLevel(0);
  // The spec takes a plain pointer, so the ranges object has to outlive the walk; here it is a
  // local of the test.
  spec.errorRanges = &ranges;
  auto walker = CreateTraceItemWalker(spec);
  ASSERT_NE(dynamic_cast<CRangeSearchWalker*>(walker.get()), nullptr);
  EXPECT_EQ(Visit(*walker), (std::vector<std::int32_t>{1, 2, 6, 7}));

  // The range starts beyond record 9, so nothing is left to visit and the walker is invalid from
  // the start.
  FixedRanges none({{20, 30}});
  spec.errorRanges = &none;
  auto empty = CreateTraceItemWalker(spec);
  EXPECT_FALSE(empty->IsValid());
}

}  // namespace
