// Record access: the block index, record reads, the two-channel merge and
// time order, and lines over a view.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "legacy/CDecodedItemList.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/OlderRecord.h"
#include "legacy/tests/LegacyTestSupport.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;

namespace {

struct Rec {
  int channel;
  double ns;
  std::uint8_t flags;
};

// A document of ACK records with exactly these times and flags.
std::unique_ptr<CScrutanelDoc> Doc(const std::vector<Rec>& records) {
  GeneratorTextResult result;
  std::vector<std::uint8_t> secondary;
  std::vector<std::uint16_t> secondaryTable;
  for (const Rec& r : records) {
    std::uint8_t head[10] = {r.flags, 0x18, 0, 0, 0, 0, 0, 0, 0x01, 0x4B};
    EncodeTimestamp(head, r.ns);
    auto& data = r.channel ? secondary : result.data;
    auto& table = r.channel ? secondaryTable : result.lengthTable;
    data.insert(data.end(), head, head + 10);
    table.push_back(2);
    (r.channel ? result.secondaryCount : result.primaryCount)++;
  }
  result.data.insert(result.data.end(), secondary.begin(), secondary.end());
  result.lengthTable.insert(result.lengthTable.end(), secondaryTable.begin(), secondaryTable.end());
  auto doc = std::make_unique<CScrutanelDoc>();
  EXPECT_TRUE(doc->InstallGeneratorText(std::move(result), "t.utg"));
  return doc;
}

std::string Repeat(const char* line, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += line;
  return text;
}

}  // namespace

TEST(RecordAccess, BlockIndexFrom10001Packets) {
  auto at10000 = legacytest::MemoryDoc(Repeat("ACK\n", 10000));
  EXPECT_TRUE(at10000->BlockIndex().empty());
  auto at10001 = legacytest::MemoryDoc(Repeat("ACK\n", 10001));
  ASSERT_EQ(at10001->BlockIndex().size(), 1u);
  EXPECT_EQ(at10001->BlockIndex()[0], 10000u * 10);
  // A 30000-packet trace of two record sizes: offsets from the index agree
  // with summing from the start.
  auto doc = legacytest::MemoryDoc(Repeat("ACK\nSOF 3\n", 15000));
  ASSERT_EQ(doc->BlockIndex().size(), 3u);
  EXPECT_EQ(doc->GetRecordFileOffset(10000), doc->DataStart() + doc->BlockIndex()[0]);
  EXPECT_EQ(doc->GetRecordFileOffset(10001), doc->DataStart() + 5000u * 22 + 10);
  EXPECT_EQ(doc->GetRecordFileOffset(29999), doc->DataStart() + 14999u * 22 + 10);
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(doc->ReadRecord(20001, bytes));
  EXPECT_EQ(bytes[9], 0xA5);  // SOF
}

TEST(RecordAccess, MergeWindowOf583Ns) {
  // Stamps count 83.333 ns ticks: 6 ticks (500 ns) is the last distance
  // below 583 ns, 7 ticks (583.3 ns) the first at or above it.
  struct Case {
    int ticksAfter;
    std::uint8_t primaryFlags, secondaryFlags;
    bool secondaryFirst;
  };
  const Case cases[] = {
      {6, 0x00, 0x01, true},   {7, 0x00, 0x01, false}, {6, 0x00, 0x00, false},
      {0, 0x00, 0x00, false},  {-1, 0x00, 0x00, true}, {-6, 0x01, 0x00, false},
      {-6, 0x01, 0x01, false}, {-7, 0x01, 0x00, true},
  };
  for (const Case& c : cases) {
    const double after = (c.ticksAfter + 0.5) * rec::kTickNs;  // stamps truncate to ticks
    auto doc = Doc({{0, 100000, c.primaryFlags}, {0, 200000, 0}, {1, 100000 + after, c.secondaryFlags}});
    // Secondary first: primary 0's entry names it.
    EXPECT_EQ(doc->MergeTable()[0] == 2, c.secondaryFirst) << c.ticksAfter << " " << int(c.secondaryFlags);
    EXPECT_EQ(doc->IsBefore(2, 0), c.secondaryFirst);
    EXPECT_EQ(doc->firstShown, c.secondaryFirst ? 2u : 0u);
  }
}

TEST(RecordAccess, TimeOrderAcrossChannels) {
  // Primary at 10, 20, 30, 40 us; secondary at 5, 25, 26, 50 us.
  auto doc = Doc({{0, 10000, 0}, {0, 20000, 0}, {0, 30000, 0}, {0, 40000, 0},
                  {1, 5000, 0},  {1, 25000, 0}, {1, 26000, 0}, {1, 50000, 0}});
  EXPECT_EQ(doc->MergeTable(), (std::vector<std::uint32_t>{4, 4, 6, 6}));
  std::vector<std::int64_t> forward;
  for (std::int64_t i = doc->firstShown; i >= 0; i = doc->NextPacket(i)) forward.push_back(i);
  EXPECT_EQ(forward, (std::vector<std::int64_t>{4, 0, 1, 5, 6, 2, 3, 7}));
  std::vector<std::int64_t> backward;
  for (std::int64_t i = doc->lastShown; i >= 0; i = doc->PreviousPacket(i)) backward.push_back(i);
  EXPECT_EQ(backward, (std::vector<std::int64_t>{7, 3, 2, 6, 5, 1, 0, 4}));
  EXPECT_EQ(doc->lastShown, 7u);
  // A primary packet before which no secondary comes has entry 0.
  auto early = Doc({{0, 1000, 0}, {0, 9000, 0}, {1, 5000, 0}});
  EXPECT_EQ(early->MergeTable(), (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(early->NextPacket(0), 2);
  EXPECT_EQ(early->NextPacket(2), 1);
  EXPECT_EQ(early->NextPacket(1), -1);
  // Lines in time order skip hidden packets; beyond the last gives the last.
  TraceViewState view;
  view.flags.assign(8, 0);
  view.flags[0] = vf::kHidden;
  EXPECT_EQ(doc->LineToPosition(0, view), 4);
  EXPECT_EQ(doc->LineToPosition(1, view), 1);
  EXPECT_EQ(doc->LineToPosition(100, view), 7);
  EXPECT_EQ(doc->PositionToLine(5, view), 2);
  EXPECT_EQ(doc->CountShownLines(view), 7u);
}

// The packet walker's progress window: shown for walks of more than 3000
// packets with a caption, 20 steps over the trace, starting at the part
// already behind the walk; Esc or Cancel ends the walk.
namespace {

struct WindowLog {
  int starts = 0, steps = 0, hides = 0, position = -1, upper = 0;
  std::string caption;
  bool cancelEnabled = false;
  int abortAfter = -1;  // steps before the user cancels; -1 never
};

class FakeWindow : public WalkProgress {
 public:
  explicit FakeWindow(WindowLog& log) : log_(log) {}
  void Start(const std::string& caption, bool cancelEnabled, int upper, int, int position) override {
    ++log_.starts;
    log_.caption = caption;
    log_.cancelEnabled = cancelEnabled;
    log_.upper = upper;
    log_.position = position;
  }
  void StepIt() override { ++log_.steps; }
  bool Aborted() const override { return log_.abortAfter >= 0 && log_.steps >= log_.abortAfter; }
  void Hide() override { ++log_.hides; }

 private:
  WindowLog& log_;
};

struct FakeWindows {
  explicit FakeWindows(WindowLog& log) {
    SetWalkProgressFactory([&log] { return std::make_unique<FakeWindow>(log); });
  }
  ~FakeWindows() { SetWalkProgressFactory(nullptr); }
};

// The read calls this process has made so far (the kernel's count).
std::uint64_t ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string name;
  std::uint64_t value = 0;
  while (io >> name >> value)
    if (name == "syscr:") return value;
  return 0;
}

// Visits a walk to its end; returns the packets seen.
std::vector<std::uint32_t> Walk(const CScrutanelDoc& doc, std::uint32_t start, bool forward, const char* caption,
                                bool* cancelled = nullptr) {
  std::vector<std::uint32_t> seen;
  CScrutanelDoc::PacketIterator it(doc, start, forward, caption, true);
  for (; it.More(); it.Next()) seen.push_back(it.Current());
  if (cancelled) *cancelled = it.Cancelled();
  return seen;
}

}  // namespace

TEST(PacketWalker, ProgressWindowFor3001PacketsNotFor3000) {
  struct Case {
    int packets;
    const char* caption;
    int starts, steps;
  } cases[] = {{3000, "Walking...", 0, 0}, {3001, "Walking...", 1, 20}, {5000, nullptr, 0, 0}};
  for (const Case& c : cases) {
    WindowLog log;
    FakeWindows windows(log);
    auto doc = legacytest::MemoryDoc(Repeat("ACK\n", c.packets));
    EXPECT_EQ(Walk(*doc, 0, true, c.caption).size(), static_cast<std::size_t>(c.packets));
    EXPECT_EQ(log.starts, c.starts) << c.packets;
    EXPECT_EQ(log.steps, c.steps) << c.packets;
    EXPECT_EQ(log.hides, c.starts) << c.packets;  // hidden once when the walk ends
    if (c.starts) {
      EXPECT_EQ(log.caption, "Walking...");
      EXPECT_TRUE(log.cancelEnabled);
      EXPECT_EQ(log.upper, 20);
      EXPECT_EQ(log.position, 0);
    }
  }
  EXPECT_EQ(WalkProgressInterval(3001), 150u);
  EXPECT_EQ(WalkProgressInterval(19), 1u);  // 4/5 of it below 16
}

TEST(PacketWalker, WalkFromTheMiddleStartsAtItsTwentiethAndCancelStops) {
  auto doc = legacytest::MemoryDoc(Repeat("ACK\n", 8000));
  {
    WindowLog log;
    FakeWindows windows(log);
    EXPECT_EQ(Walk(*doc, 4000, true, "Walking...").size(), 4000u);
    EXPECT_EQ(log.position, 10);  // half of the trace is behind the walk
    EXPECT_EQ(log.steps, 10);
  }
  {
    WindowLog log;
    log.abortAfter = 2;
    FakeWindows windows(log);
    bool cancelled = false;
    const auto seen = Walk(*doc, 0, true, "Walking...", &cancelled);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(seen.size(), 2u * WalkProgressInterval(8000));
    EXPECT_EQ(log.hides, 1);
  }
}

TEST(PacketWalker, VisitsEveryRecordOnceAcrossBlocksBothWays) {
  testsupport::TestFolder folder;
  // 64-byte data packets: 3000 records pass the 200000-byte block.
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    text += "DATA0";
    for (int b = 0; b < 64; ++b) text += " " + std::to_string(10 + (i + b) % 90);
    text += "\n";
  }
  auto doc = legacytest::FileDoc(text, folder / "blocks.usb");
  ASSERT_EQ(doc->GetPacketCount(), 3000u);
  ASSERT_FALSE(doc->inMemory);
  // Either way the file is read in blocks of records (about 240000 bytes
  // here: two reads and a little), not a read per record.
  std::uint64_t reads = ReadCalls();
  const auto forward = Walk(*doc, 0, true, nullptr);
  EXPECT_LT(ReadCalls() - reads, 10u) << "forward";
  ASSERT_EQ(forward.size(), 3000u);
  for (std::uint32_t i = 0; i < forward.size(); ++i) ASSERT_EQ(forward[i], i);
  reads = ReadCalls();
  const auto backward = Walk(*doc, 2999, false, nullptr);
  EXPECT_LT(ReadCalls() - reads, 10u) << "backward";
  ASSERT_EQ(backward.size(), 3000u);
  for (std::uint32_t i = 0; i < backward.size(); ++i) ASSERT_EQ(backward[i], 2999 - i);
  // Records read across the boundary are the file's, whole, either way.
  for (const bool way : {false, true}) {
    CScrutanelDoc::PacketIterator it(*doc, way ? 10 : 2990, way, nullptr, false);
    std::vector<std::uint8_t> bytes;
    for (int k = 0; k < 2900 && it.More(); ++k, it.Next()) {
      ASSERT_TRUE(doc->ReadRecord(it.Current(), bytes));
      ASSERT_EQ(std::vector<std::uint8_t>(it.Record(), it.Record() + bytes.size()), bytes) << it.Current();
    }
  }
  // Backward from packet 0: packet 0, then the end.
  EXPECT_EQ(Walk(*doc, 0, false, nullptr), std::vector<std::uint32_t>{0});
}

// Grouping packets into transactions shows its window with Cancel disabled
// (only Esc stops it).
TEST(PacketWalker, TransactionDecodingWindowHasCancelDisabled) {
  WindowLog log;
  FakeWindows windows(log);
  auto doc = legacytest::MemoryDoc(Repeat("IN 3 1\nNAK\n", 1501));
  CDecodedItemList transactions(*doc, nullptr);
  transactions.Decode(1);
  EXPECT_EQ(transactions.Count(), 1501u);
  EXPECT_EQ(log.starts, 1);
  EXPECT_EQ(log.caption, "Decoding transactions...");
  EXPECT_FALSE(log.cancelEnabled);
}
