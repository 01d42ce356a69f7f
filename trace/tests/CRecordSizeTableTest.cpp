#include "trace/CRecordSizeTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <thread>
#include <utility>

#include "platform/core/File.h"
#include "tools/testsupport/TestFolder.h"
#include "trace/CRecordReadCache.h"
#include "trace/tests/CTraPoolTestEnv.h"

namespace {

CRecordSizeTable DocumentTable() {
  CRecordSizeTable table(CRecordSizeTable::kRecordsPerBlock, CRecordSizeTable::kSizeMask, 0);
  table.SetChannelBits(CRecordSizeTable::kChannelMask, CRecordSizeTable::kChannelShift);
  return table;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(CRecordSizeTable, SizesGiveOffsetsAcrossBlocks) {
  CRecordSizeTable table = DocumentTable();
  table.Append(20, 0);
  table.Append(30, 0);
  table.Append(40, 0);
  EXPECT_EQ(table.GetRecordOffset(0), 0u);
  EXPECT_EQ(table.GetRecordOffset(1), 20u);
  EXPECT_EQ(table.GetRecordOffset(2), 50u);
  EXPECT_EQ(table.GetTotal(), 90u);

  CRecordSizeTable big = DocumentTable();
  std::uint64_t sum = 0;
  for (std::uint32_t i = 0; i < 10001; ++i) {
    const std::uint32_t size = 10 + i % 50;
    if (i < 10000) {
      sum += size;
    }
    big.Append(size, 0);
  }
  EXPECT_EQ(big.GetRecordOffset(10000), sum);  // the 10001st record starts a new block
  EXPECT_EQ(big.GetValue(10000), 10u + 10000 % 50);
  EXPECT_EQ(big.GetRecordOffset(9999) + big.GetValue(9999), sum);
}

TEST(CRecordSizeTable, WordBitsHoldChannelAndErrorMark) {
  CRecordSizeTable table = DocumentTable();
  table.Append(100, 0x4000);
  table.Append(100, 0x3000);
  table.Append(100, 0x0FFF);  // value bits in the extra bits are dropped
  EXPECT_EQ(table.GetValue(0), 100u);
  EXPECT_EQ(table.GetChannel(0), 2);
  EXPECT_EQ(table.GetValue(1), 100u);
  EXPECT_EQ(table.GetWordBits(1), 0x3000);
  EXPECT_EQ(table.GetChannel(1), 1);
  table.SetWordBits(1, 0x1000, 0);
  EXPECT_EQ(table.GetWordBits(1), 0x2000);
  EXPECT_EQ(table.GetValue(2), 100u);
  EXPECT_EQ(*table.GetWordAddress(2), 100u);
  EXPECT_EQ(table.GetValue(3), 0u);  // past the end
}

TEST(CRecordSizeTable, OffsetsLeaveOutTheBitsMarkedBesideTheSizes) {
  // Sizes up to the largest value, the channel bits, and the has-errors
  // mark set afterwards on every third record (as the transaction analysis
  // does while the window reads offsets): each offset is the plain sum.
  CRecordSizeTable table = DocumentTable();
  std::vector<std::uint64_t> offsets;
  std::uint64_t sum = 0;
  for (std::uint32_t i = 0; i < 10050; ++i) {
    const std::uint32_t size = i % 5 == 0 ? CRecordSizeTable::kSizeMask : (i * 37) % 4096;
    offsets.push_back(sum);
    sum += size;
    table.Append(size, static_cast<std::uint16_t>((i % 4) << CRecordSizeTable::kChannelShift));
  }
  const std::vector<std::uint32_t> probes = {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 4097u, 9999u, 10000u, 10001u, 10049u};
  std::thread analysis([&table] {
    for (std::uint32_t i = 0; i < 10050; i += 3) {
      table.SetWordBits(i, CRecordSizeTable::kHasErrorsBit, CRecordSizeTable::kHasErrorsBit);
    }
  });
  bool offsetsHeld = true;
  for (int round = 0; round < 50; ++round) {
    for (std::uint32_t i : probes) offsetsHeld = offsetsHeld && table.GetRecordOffset(i) == offsets[i];
  }
  analysis.join();
  EXPECT_TRUE(offsetsHeld);
  for (std::uint32_t i : probes) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table.GetRecordOffset(i), offsets[i]);
    EXPECT_EQ(table.GetWordBits(i) & CRecordSizeTable::kHasErrorsBit, i % 3 == 0 ? CRecordSizeTable::kHasErrorsBit : 0);
    EXPECT_EQ(table.GetChannel(i), static_cast<int>(i % 4));
  }
  EXPECT_EQ(table.GetRecordOffset(10050), sum);
}

TEST(CRecordSizeTable, StoredFormAndBothReadForms) {
  testsupport::TestFolder folder;
  CRecordSizeTable table = DocumentTable();
  table.Append(20, 0x2000);
  table.Append(30, 0);
  table.Append(40, 0x1000);
  EXPECT_EQ(table.GetSerializedSize(), 18u);
  {
    platform::File file(folder / "sizes.bin", platform::File::modeCreate | platform::File::modeWrite);
    table.Save(file);
  }
  EXPECT_EQ(ReadBytes(folder / "sizes.bin"),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 20, 0x20, 30, 0, 40, 0x10, 0, 0, 0, 0}));

  CRecordSizeTable loaded = DocumentTable();
  loaded.Append(7, 0);
  {
    platform::File file(folder / "sizes.bin", platform::File::modeRead);
    loaded.Load(file, 3);
  }
  EXPECT_EQ(loaded.GetCount(), 3u);
  EXPECT_EQ(loaded.GetRecordOffset(2), 50u);
  EXPECT_EQ(loaded.GetTotal(), 90u);
  EXPECT_EQ(loaded.GetChannel(0), 1);

  // The older form: bare words from the first byte.
  WriteBytes(folder / "old.bin", {20, 0, 30, 0x40, 40, 0});
  CRecordSizeTable old = DocumentTable();
  {
    platform::File file(folder / "old.bin", platform::File::modeRead);
    old.Load(file, 3);
  }
  EXPECT_EQ(old.GetCount(), 3u);
  EXPECT_EQ(old.GetValue(1), 30u);
  EXPECT_EQ(old.GetChannel(1), 2);
  EXPECT_EQ(old.GetRecordOffset(2), 50u);

  // A count beyond what the file holds reads what is there.
  CRecordSizeTable cut = DocumentTable();
  platform::File file(folder / "old.bin", platform::File::modeRead);
  cut.Load(file, 4000000000u);
  EXPECT_EQ(cut.GetCount(), 3u);
}

TEST(CRecordSizeTable, LoadedTableBuildsFullBlocks) {
  testsupport::TestFolder folder;
  CRecordSizeTable table = DocumentTable();
  for (std::uint32_t i = 0; i < 25000; ++i) {
    table.Append(1 + i % 7, 0);
  }
  {
    platform::File file(folder / "sizes.bin", platform::File::modeCreate | platform::File::modeWrite);
    table.Save(file);
  }
  CRecordSizeTable loaded = DocumentTable();
  platform::File file(folder / "sizes.bin", platform::File::modeRead);
  loaded.Load(file, 25000);
  for (std::uint32_t i : {0u, 9999u, 10000u, 19999u, 20000u, 24999u}) {
    EXPECT_EQ(loaded.GetRecordOffset(i), table.GetRecordOffset(i)) << i;
  }
  EXPECT_EQ(loaded.GetTotal(), table.GetTotal());
}

// Load reads the words in runs of whole blocks: a table read back across
// several runs, in the document's form and in one of seven records a block
// with overflow sizes, answers every record as the table it was saved from;
// a file cut inside the second run gives the records it holds.
TEST(CRecordSizeTable, LoadedTableEqualsTheSavedOneAcrossReads) {
  testsupport::TestFolder folder;
  for (bool overflow : {false, true}) {
    CRecordSizeTable table = overflow ? CRecordSizeTable(7, 0x1F, 0x8000) : DocumentTable();
    // More words than two of Load's reads of either form.
    const std::uint32_t count = 1100000;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t size = i % 1013 == 17 ? 100 + i % 3000 : 1 + i % 29;
      table.Append(size, static_cast<std::uint16_t>(((i % 3) << 13) | (i % 11 == 4 ? 0x1000 : 0)));
    }
    const std::string path = folder / "sizes.bin";
    {
      platform::File file(path, platform::File::modeCreate | platform::File::modeWrite);
      table.Save(file);
    }
    // The whole file, then one cut 600,001 words in (an odd block end).
    for (std::uint32_t held : {count, 600001u}) {
      if (held != count) {
        std::vector<std::uint8_t> bytes = ReadBytes(path);
        bytes.resize(8 + std::size_t{held} * 2);
        WriteBytes(path, bytes);
      }
      CRecordSizeTable loaded = overflow ? CRecordSizeTable(7, 0x1F, 0x8000) : DocumentTable();
      platform::File file(path, platform::File::modeRead);
      loaded.Load(file, count);
      ASSERT_EQ(loaded.GetCount(), held) << overflow;
      // A cut file loses the overflow list: those sizes read as 0 then.
      const bool sizesKept = held == count || !overflow;
      std::uint64_t offset = 0;
      for (std::uint32_t i = 0; i < held; ++i) {
        const std::uint32_t expected = table.GetValue(i) > 0x1F && !sizesKept ? 0 : table.GetValue(i);
        ASSERT_EQ(loaded.GetValue(i), expected) << overflow << " " << held << " " << i;
        ASSERT_EQ(loaded.GetWordBits(i), table.GetWordBits(i)) << i;
        if (i % 997 == 0 || i % 7 == 6) {
          ASSERT_EQ(loaded.GetRecordOffset(i), offset) << i;
        }
        offset += expected;
      }
      EXPECT_EQ(loaded.GetTotal(), offset);
      EXPECT_EQ(loaded.GetRecordOffset(held), offset);
    }
  }
}

// The records that fit a run (what the read cache's forward fill holds),
// against adding the records' sizes one by one: both table forms, runs
// across block borders and past the count, zero sizes, exact fits.
TEST(CRecordSizeTable, CountFittingAgainstThePlainSum) {
  for (bool overflow : {false, true}) {
    CRecordSizeTable table = overflow ? CRecordSizeTable(7, 0x1F, 0x8000) : CRecordSizeTable(40, 0x0FFF, 0);
    std::vector<std::uint32_t> sizes;
    for (std::uint32_t i = 0; i < 300; ++i) {
      sizes.push_back(i % 23 == 3 ? 0 : i % 31 == 7 ? 60 + i : 1 + (i * 7) % 13);
      // Channel and has-errors bits beside the sizes.
      table.Append(sizes.back(), static_cast<std::uint16_t>((i % 7) << 12));
    }
    for (std::uint32_t first : {0u, 5u, 39u, 40u, 41u, 100u, 299u, 300u}) {
      for (std::uint32_t last : {first, first + 1, first + 15, first + 16, first + 17, first + 90, 299u, 310u}) {
        if (last < first) continue;
        for (std::uint64_t room : {0ull, 1ull, 13ull, 64ull, 100ull, 250ull, 1000ull, 100000ull}) {
          std::uint64_t sum = 0;
          std::uint32_t count = 0;
          for (std::uint32_t i = first; i <= last; ++i) {
            const std::uint32_t size = i < sizes.size() ? table.GetValue(i) : 0;
            if (sum + size > room) break;
            sum += size;
            ++count;
          }
          std::uint64_t bytes = 12345;
          EXPECT_EQ(table.CountFitting(first, last, room, bytes), count)
              << overflow << " " << first << "-" << last << " in " << room;
          EXPECT_EQ(bytes, sum) << overflow << " " << first << "-" << last << " in " << room;
        }
      }
    }
  }
}

// Whether a table holds a size above a limit, against each record's value.
TEST(CRecordSizeTable, HasValueAboveAgainstEveryRecord) {
  struct Case {
    const char* what;
    bool overflowForm;
    std::vector<std::uint32_t> sizes;
    std::uint32_t limit;
  };
  const Case cases[] = {
      {"document form at its mask", false, {1, 4095, 30}, 0x0FFF},
      {"document form, one above a lower limit", false, {1, 101, 30}, 100},
      {"document form, all at a lower limit", false, {1, 100, 30}, 100},
      {"overflow size above", true, {5, 4096, 31}, 0x0FFF},
      {"overflow size at the limit", true, {5, 4095, 32}, 0x0FFF},
      {"no records", true, {}, 0},
  };
  for (const Case& c : cases) {
    CRecordSizeTable table = c.overflowForm ? CRecordSizeTable(7, 0x1F, 0x8000) : DocumentTable();
    bool above = false;
    for (std::uint32_t size : c.sizes) {
      table.Append(size, 0);
      above = above || size > c.limit;
    }
    EXPECT_EQ(table.HasValueAbove(c.limit), above) << c.what;
  }
}

// A document whose level-0 records are bytes in memory: record i is filled
// with the byte i.
class FakeDocument : public CRecordReadSource {
 public:
  explicit FakeDocument(const std::vector<std::uint32_t>& sizes, CRecordSizeTable table = DocumentTable(),
                        const std::vector<std::uint16_t>& bits = {})
      : table_(std::move(table)) {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      table_.Append(sizes[i], i < bits.size() ? bits[i] : 0);
      data_.insert(data_.end(), sizes[i], static_cast<std::uint8_t>(i));
    }
  }
  const CRecordSizeTable* GetRecordSizeTable(int level) override { return level == 0 ? &table_ : nullptr; }
  const CRecordSizeTable& Table() const { return table_; }
  std::uint32_t ReadItemBytes(LevelItemId item, void* buffer, std::uint32_t count) override {
    ++reads;
    const std::uint64_t at = table_.GetRecordOffset(static_cast<std::uint32_t>(ItemIndex(item)));
    const std::uint64_t n = std::min<std::uint64_t>(count, data_.size() - at);
    std::memcpy(buffer, data_.data() + at, n);
    return static_cast<std::uint32_t>(n);
  }
  int reads = 0;

 private:
  CRecordSizeTable table_;
  std::vector<std::uint8_t> data_;
};

class CRecordReadCacheTest : public StoreTestEnv {};

TEST_F(CRecordReadCacheTest, RangeWithinTheBudgetIsOneRead) {
  FakeDocument doc({20, 30, 40, 50});
  CRecordReadCache cache(&doc, 0, 3, 0);
  EXPECT_EQ(cache.Capacity(), 140u + 10u);
  EXPECT_EQ(doc.reads, 1);
  std::vector<std::uint32_t> lengths;
  do {
    ASSERT_NE(cache.GetCurrentRecord(), nullptr);
    EXPECT_EQ(cache.GetCurrentRecord()[0], ItemIndex(cache.GetCurrentHandle()));
    EXPECT_EQ(cache.GetCurrentRecord()[cache.GetCurrentLength() - 1], ItemIndex(cache.GetCurrentHandle()));
    lengths.push_back(cache.GetCurrentLength());
  } while (cache.Advance() == 1);
  EXPECT_EQ(lengths, (std::vector<std::uint32_t>{20, 30, 40, 50}));
  EXPECT_EQ(cache.GetCurrentHandle(), kNoItem);
  EXPECT_EQ(cache.GetCurrentRecord(), nullptr);
  EXPECT_EQ(cache.GetCurrentLength(), 0u);
  EXPECT_EQ(doc.reads, 1);
}

TEST_F(CRecordReadCacheTest, WalksInRunsOfTheBudgetBothWays) {
  Settings().WriteInt("Misc", "ControlPacketIterator", 1);
  Settings().WriteInt("Misc", "BunchOfPacketsBufSizeBusUnits", 100);
  FakeDocument doc(std::vector<std::uint32_t>(10, 30));  // 300 bytes
  for (bool forward : {true, false}) {
    doc.reads = 0;
    const std::int32_t start = forward ? 0 : 9;
    const std::int32_t end = forward ? 9 : 0;
    CRecordReadCache cache(&doc, start, end, 0);
    EXPECT_EQ(cache.Capacity(), 100u);
    std::vector<std::int32_t> seen;
    for (;;) {
      seen.push_back(ItemIndex(cache.GetCurrentHandle()));
      EXPECT_EQ(cache.GetCurrentRecord()[0], seen.back());
      if (cache.Advance() == 0) {
        CRecordReadCache next(nullptr, 0, 0, 0);
        next.ContinueFrom(cache);
        if (next.IsExhausted()) {
          break;
        }
        std::swap(cache, next);
      }
    }
    std::vector<std::int32_t> expected(10);
    std::iota(expected.begin(), expected.end(), 0);
    if (!forward) {
      std::reverse(expected.begin(), expected.end());
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(doc.reads, 4);  // three records (90 + 10 bytes) a run
  }
}

// A walk reads each record's size and word bits from the size table's
// words: across blocks, through words that refer to overflow sizes, forwards and
// backwards, and on into the next run in the same cache as the
// information pass does.
TEST_F(CRecordReadCacheTest, SizesAndWordBitsAcrossBlocksAndOverflowWordsBothWays) {
  Settings().WriteInt("Misc", "ControlPacketIterator", 1);
  Settings().WriteInt("Misc", "BunchOfPacketsBufSizeBusUnits", 700);
  std::vector<std::uint32_t> sizes;
  // Channel and has-errors bits that change from record to record.
  std::vector<std::uint16_t> bits;
  for (std::uint32_t i = 0; i < 100; ++i) {
    sizes.push_back(i % 17 == 5 ? 40 + i : 1 + i % 9);
    bits.push_back(static_cast<std::uint16_t>(((i % 3) << 13) | (i % 5 == 1 ? 0x1000 : 0)));
  }
  sizes[50] = 0;  // a record of no bytes
  // Seven records a block; sizes over 31 go to the overflow list.
  for (bool overflow : {false, true}) {
    CRecordSizeTable table = overflow ? CRecordSizeTable(7, 0x1F, 0x8000) : CRecordSizeTable(7, 0x0FFF, 0);
    FakeDocument doc(sizes, std::move(table), bits);
    for (bool forward : {true, false}) {
      const std::int32_t start = forward ? 3 : 96;
      const std::int32_t end = forward ? 96 : 3;
      CRecordReadCache cache(&doc, start, end, 0);
      std::vector<std::int32_t> seen;
      for (;;) {
        const std::int32_t i = ItemIndex(cache.GetCurrentHandle());
        seen.push_back(i);
        ASSERT_EQ(cache.GetCurrentLength(), sizes[i]) << i;
        // The word bits the walk holds are the table's answer for the
        // record (an overflowed size keeps its flag there too).
        EXPECT_EQ(cache.GetCurrentWordBits(), doc.Table().GetWordBits(static_cast<std::uint32_t>(i))) << i;
        EXPECT_EQ(cache.GetCurrentWordBits() & 0x7FFF, bits[i]) << i;
        if (sizes[i] != 0) {
          EXPECT_EQ(cache.GetCurrentRecord()[0], i) << i;
          EXPECT_EQ(cache.GetCurrentRecord()[sizes[i] - 1], i) << i;
        }
        if (cache.Advance() == 0) {
          cache.ContinueFrom(cache);
          if (cache.IsExhausted()) break;
        }
      }
      std::vector<std::int32_t> expected(94);
      std::iota(expected.begin(), expected.end(), 3);
      if (!forward) std::reverse(expected.begin(), expected.end());
      EXPECT_EQ(seen, expected) << overflow << forward;
      EXPECT_EQ(cache.GetCurrentWordBits(), 0);  // none past the walk's end
    }
  }
}

}  // namespace
