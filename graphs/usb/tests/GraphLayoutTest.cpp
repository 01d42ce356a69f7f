// The graph layout stream: its bytes, reading it back, and the refusals
// that keep the frame's areas when a stream is of another version or
// damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "graphs/CBUFrame.h"
#include "graphs/CGraphLayoutBlock.h"
#include "graphs/GraphLayoutIo.h"
#include "graphs/usb/CUsbBUGraphBuilders.h"
#include "graphs/usb/UsbGraphRegistration.h"
#include "platform/core/File.h"
#include "tools/testsupport/TestFolder.h"

namespace {

// Keeps a range as its state, like the trace manager.
class RangeManager : public CBUGraphManager {
 public:
  int Start() override { return 1; }
  int Stop() override { return 1; }
  void ResetTime() override {}
  int LoadState(LayoutReader& in) override {
    first = in.I32();
    last = in.I32();
    return 1;
  }
  void SaveState(LayoutWriter& out) override {
    out.I32(first);
    out.I32(last);
  }
  std::size_t GetStateSize() const override { return 8; }
  int Compute(const GraphList&, int) override { return 1; }
  int BuildMarkers(CBUGraph&, CGraphMarkerList&) override { return 1; }
  std::int64_t GetSampleCapacity(const CBUGraphBuilder&) override { return 16; }
  std::int32_t first = 3, last = 9;
};

struct Frame {
  CBUFrame frame;
  RangeManager* manager;
  Frame() {
    InitUsbGraphBuilderClasses();
    auto m = std::make_unique<RangeManager>();
    manager = m.get();
    frame.SetGraphManager(std::move(m));
    for (int id = 1; id <= 5; ++id) {
      std::unique_ptr<CGraphValueType> v(MakeTraceValueType(id));
      frame.AddValueType(v);
    }
    std::unique_ptr<CBUGraphBuilder> b[] = {std::make_unique<CUsbBUPacketLengthBuilder>(),
                                            std::make_unique<CUsbBUDataLengthBuilder>(),
                                            std::make_unique<CUsbBUPercentUsedGraphBuilder>()};
    for (auto& x : b) frame.AddGraphBuilder(x);
    frame.AddGraphArea(std::make_unique<CBUView>(), true, 0)->AddGraphById(1, "Packet length", 0x9B00, 0, 1);
    frame.AddGraphArea(std::make_unique<CBUView>(), false, 0)->AddGraphById(2, "Data length", 0x9B0000, 0, 1);
    frame.AddGraphArea(std::make_unique<CBUView>(), true, 0)->AddGraphById(3, "Bus usage", 0x9B9B00, 1, 1);
  }
  CBUGraph& Graph(int area) { return *frame.Areas()[area]->Graphs()[0]; }
};

void PutI32(std::vector<std::uint8_t>& v, std::int32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(x) >> (8 * i)));
}
void PutText(std::vector<std::uint8_t>& v, const char* t) { v.insert(v.end(), t, t + std::strlen(t)); }
std::int32_t I32At(const std::vector<std::uint8_t>& v, std::size_t at) {
  std::int32_t x;
  std::memcpy(&x, v.data() + at, 4);
  return x;
}
void SetI32At(std::vector<std::uint8_t>& v, std::size_t at, std::int32_t x) { std::memcpy(v.data() + at, &x, 4); }

TEST(GraphLayout, StreamBytes) {
  Frame f;
  const std::vector<std::uint8_t> bytes = f.frame.WriteLayout();
  std::vector<std::uint8_t> want;
  PutI32(want, 0);
  PutI32(want, 7);
  PutI32(want, 0);
  PutI32(want, 3);
  // First area: id 0, visible bit, linear, template 1, one graph.
  PutI32(want, 0);
  PutI32(want, 268435456);
  PutI32(want, 0);
  PutI32(want, 1);
  PutI32(want, 1);
  want.push_back(1);                 // builder graph id
  want.push_back(0);                 // producer's graph
  want.insert(want.end(), 3, 0);     // key
  std::vector<std::uint8_t> name(60, 0);
  std::memcpy(name.data(), "Packet length", 13);
  want.insert(want.end(), name.begin(), name.end());
  PutI32(want, 0x9B00);
  PutI32(want, 1);
  PutI32(want, 0);
  // The builder: new-class tag, schema 0, name length, class name.
  want.insert(want.end(), {0xFF, 0xFF, 0x00, 0x00, 25, 0x00});
  PutText(want, "CUsbBUPacketLengthBuilder");
  // Then its display options, announced in full.
  want.insert(want.end(), {0xFF, 0xFF, 0x05, 0x00, 18, 0x00});
  PutText(want, "CUsbDisplayOptions");
  ASSERT_GT(bytes.size(), want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes.begin()));
  // The end: form view not shown, then the manager's range.
  const std::size_t n = bytes.size();
  EXPECT_EQ(I32At(bytes, n - 12), 0);
  EXPECT_EQ(I32At(bytes, n - 8), 3);
  EXPECT_EQ(I32At(bytes, n - 4), 9);
  // The hidden second area is stored with visible 0.
  Frame g;
  EXPECT_EQ(g.frame.WriteLayout(), bytes);
}

TEST(GraphLayout, ReadsBackWithAndWithoutTheLeadingZero) {
  Frame source;
  source.Graph(0).name = "Mine";
  source.Graph(0).colour = 0x123456;
  source.Graph(2).style = 2;
  source.frame.Areas()[1]->visible = true;
  source.frame.Areas()[2]->yScaleType = 1;
  source.manager->first = 20;
  const std::vector<std::uint8_t> bytes = source.frame.WriteLayout();
  const std::vector<std::uint8_t> noZero(bytes.begin() + 4, bytes.end());
  for (const auto* stream : {&bytes, &noZero}) {
    Frame f;
    ASSERT_EQ(f.frame.ReadLayout(*stream), 1);
    EXPECT_EQ(f.Graph(0).name, "Mine");
    EXPECT_EQ(f.Graph(0).colour, 0x123456u);
    EXPECT_EQ(f.Graph(2).style, 2);
    EXPECT_TRUE(f.frame.Areas()[1]->visible);
    EXPECT_EQ(f.frame.Areas()[2]->yScaleType, 1);
    EXPECT_EQ(f.manager->first, 20);
    // The companion keeps the producer's defaults.
    EXPECT_EQ(f.Graph(0).GetCompanion()->name, "Packet length");
    EXPECT_EQ(f.frame.WriteLayout(), bytes);
  }
}

// A frame whose first graph was renamed and whose range moved: a refused
// stream must leave both.
void ExpectRefused(const std::vector<std::uint8_t>& stream, const char* what) {
  SCOPED_TRACE(what);
  Frame f;
  f.Graph(0).name = "Kept";
  f.frame.Areas()[1]->visible = true;
  f.manager->first = 5;
  EXPECT_EQ(f.frame.ReadLayout(stream), 0);
  EXPECT_EQ(f.Graph(0).name, "Kept");
  EXPECT_TRUE(f.frame.Areas()[1]->visible);
  EXPECT_EQ(f.manager->first, 5);
  EXPECT_EQ(f.frame.Areas().size(), 3u);
}

TEST(GraphLayout, OtherVersionsAndDamagedStreamsAreRefused) {
  Frame source;
  source.Graph(0).name = "Stored";
  const std::vector<std::uint8_t> bytes = source.frame.WriteLayout();
  for (int version : {6, 8}) {
    std::vector<std::uint8_t> v = bytes;
    SetI32At(v, 4, version);
    ExpectRefused(v, "version");
    std::vector<std::uint8_t> w(v.begin() + 4, v.end());
    ExpectRefused(w, "version without the leading 0");
  }
  std::vector<std::uint8_t> kind = bytes;
  SetI32At(kind, 8, 1);
  ExpectRefused(kind, "frame kind");
  for (std::size_t cut : {std::size_t{3}, std::size_t{30}, std::size_t{130}, bytes.size() / 2, bytes.size() - 5})
    ExpectRefused(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + cut), "cut short");
  ExpectRefused({}, "empty");
  // A class that is not a graph builder, and an unknown class, in place of
  // the first builder (names of the same length).
  const std::size_t at = 16 + 20 + 77 + 6;
  ASSERT_EQ(std::string(bytes.begin() + at, bytes.begin() + at + 25), "CUsbBUPacketLengthBuilder");
  for (const char* name : {"CUsbDisplayOptionsXXXXXXX", "CSomethingElseEntirely123"}) {
    std::vector<std::uint8_t> v = bytes;
    std::memcpy(v.data() + at, name, 25);
    ExpectRefused(v, name);
  }
  std::vector<std::uint8_t> count = bytes;
  SetI32At(count, 12, 0x7FFFFFFF);
  ExpectRefused(count, "area count");
  std::vector<std::uint8_t> graphs = bytes;
  SetI32At(graphs, 32, -1);
  ExpectRefused(graphs, "graph count");
}

TEST(GraphLayout, SixtyCharacterNamesHaveNoTerminator) {
  const std::string sixty(60, 'N');
  Frame source;
  source.Graph(0).name = sixty;
  const std::vector<std::uint8_t> bytes = source.frame.WriteLayout();
  const std::size_t field = 16 + 20 + 5;
  EXPECT_EQ(std::string(bytes.begin() + field, bytes.begin() + field + 60), sixty);
  EXPECT_EQ(bytes[field + 60], 0x00);  // the colour's low byte follows at once
  Frame f;
  ASSERT_EQ(f.frame.ReadLayout(bytes), 1);
  EXPECT_EQ(f.Graph(0).name, sixty);
}

TEST(GraphLayout, EntriesWithoutTheirAreaAreSkippedInStep) {
  Frame source;
  source.Graph(2).name = "Last";
  const std::vector<std::uint8_t> bytes = source.frame.WriteLayout();
  // Stream: area count 5, then a template area of an unknown template and
  // a producer area this frame does not have, both with a graph record,
  // then the stored three areas.
  LayoutWriter extra;
  for (auto [id, tmpl] : {std::pair{-1, 99}, std::pair{7, 1}}) {
    extra.I32(id);
    extra.I32(268435456);
    extra.I32(0);
    extra.I32(tmpl);
    WriteGraphRecords(extra, source.frame.Areas()[0]->Graphs());
  }
  std::vector<std::uint8_t> v(bytes.begin(), bytes.begin() + 12);
  PutI32(v, 5);
  v.insert(v.end(), extra.Data().begin(), extra.Data().end());
  v.insert(v.end(), bytes.begin() + 16, bytes.end());
  Frame f;
  ASSERT_EQ(f.frame.ReadLayout(v), 1);
  EXPECT_EQ(f.frame.Areas().size(), 3u);
  EXPECT_EQ(f.Graph(2).name, "Last");
}

TEST(GraphLayout, UserGraphsAreCreatedAndATemplateAreaIsMade) {
  Frame source;
  CBUView* area = source.frame.Areas()[0].get();
  const CBUGraphBuilder* builder = source.frame.FindBuilder(1);
  auto user = std::make_unique<CBUGraph>(*builder, "Added", 0x11, 2, 16, 1, 1);
  user->key = 0x123456;
  ASSERT_TRUE(area->InsertGraph(std::move(user)));
  auto made = source.frame.Templates()[0]->MakePrototype();
  CBUView* fromTemplate = source.frame.AddGraphArea(std::move(made), true, -1);
  fromTemplate->AddGraphById(3, "Template graph", 0x22, 2, 1);
  const std::vector<std::uint8_t> bytes = source.frame.WriteLayout();

  Frame f;
  ASSERT_EQ(f.frame.ReadLayout(bytes), 1);
  ASSERT_EQ(f.frame.Areas()[0]->Graphs().size(), 2u);
  const CBUGraph& added = *f.frame.Areas()[0]->Graphs()[1];
  EXPECT_EQ(added.name, "Added");
  EXPECT_EQ(added.secondary, 1);
  EXPECT_EQ(added.key, 0x123456);
  ASSERT_EQ(f.frame.Areas().size(), 4u);
  EXPECT_EQ(f.frame.Areas()[3]->areaId, -1);
  // A template area's producer graphs are matched by position; the new
  // area has none, so nothing of it is kept but the area.
  EXPECT_TRUE(f.frame.Areas()[3]->Graphs().empty());
}

TEST(GraphLayout, BlockKeepsIdenticalBytesUnmodified) {
  Frame f;
  CGraphLayoutBlock block;
  f.frame.SaveLayoutToBlock(block);
  EXPECT_TRUE(block.IsModified());
  EXPECT_EQ(block.GetLayoutVersion(), 7);
  block.SetModified(false);
  f.frame.SaveLayoutToBlock(block);
  EXPECT_FALSE(block.IsModified());
  f.Graph(1).colour = 0x10;
  f.frame.SaveLayoutToBlock(block);
  EXPECT_TRUE(block.IsModified());
  Frame g;
  ASSERT_EQ(g.frame.LoadLayoutFromBlock(block), 1);
  EXPECT_EQ(g.Graph(1).colour, 0x10u);

  // A block whose first word is not 0 names its version there.
  std::vector<std::uint8_t> v;
  PutI32(v, 6);
  block.SetData(v);
  EXPECT_EQ(block.GetLayoutVersion(), 6);
}

TEST(GraphLayout, BlockReadsItsVersionAndRefusesALengthBeyondTheFile) {
  const std::string path = testsupport::ProcessPath("layout-block.bin");
  {
    platform::File file(path, platform::File::modeCreate | platform::File::modeWrite);
    std::vector<std::uint8_t> v;
    PutI32(v, 0);
    PutI32(v, 7);
    PutI32(v, 0);
    file.Write(v.data(), static_cast<std::uint32_t>(v.size()));
  }
  platform::File file(path, platform::File::modeRead);
  CGraphLayoutBlock block;
  EXPECT_THROW(block.Read(file, 13), platform::FileException);
  EXPECT_EQ(block.GetSize(), 0u);
  file.SeekToBegin();
  block.Read(file, 12);
  EXPECT_EQ(block.GetSize(), 12u);
  EXPECT_EQ(block.GetLayoutVersion(), 7);
  EXPECT_FALSE(block.IsModified());
}

TEST(GraphLayout, ProfileValueRoundTrip) {
  Frame source;
  source.frame.profileSection = "BU";
  source.Graph(0).name = "From the profile";
  source.frame.SaveLayoutToRegistry();
  Frame f;
  f.frame.profileSection = "BU";
  ASSERT_EQ(f.frame.LoadLayoutFromRegistry(), 1);
  EXPECT_EQ(f.Graph(0).name, "From the profile");
  Frame none;
  none.frame.profileSection = "Nothing here";
  EXPECT_EQ(none.frame.LoadLayoutFromRegistry(), 0);
}

}  // namespace

namespace {

// A stream is outside input: reading a record touches the record, not all
// the bytes that follow it. The rest of the stream is mapped without access
// here, so a reader that copied or scanned it would fault.
TEST(GraphLayout, RecordsAreReadWithoutCopyingTheRestOfTheStream) {
  Frame source;
  LayoutWriter one;
  WriteGraphRecords(one, source.frame.Areas()[0]->Graphs());
  const std::vector<std::uint8_t> record(one.Data().begin() + 4, one.Data().end());
  const int count = 200;
  std::vector<std::uint8_t> records;
  PutI32(records, count);
  for (int i = 0; i < count; ++i) records.insert(records.end(), record.begin(), record.end());
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t head = (records.size() + page - 1) / page * page;
  const std::size_t rest = std::size_t{64} << 20;  // what follows: other areas, state
  void* map = mmap(nullptr, head + rest, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* bytes = static_cast<std::uint8_t*>(map);
  ASSERT_EQ(mprotect(bytes + head, rest, PROT_NONE), 0);
  std::uint8_t* stream = bytes + head - records.size();  // the records end where the rest starts
  std::memcpy(stream, records.data(), records.size());
  const std::size_t size = records.size() + rest;
  EXPECT_EXIT(
      {
        LayoutReader in(stream, size);
        const std::vector<StoredGraph> graphs = ReadGraphRecords(in);
        // _exit: the forked child must not run the test program's exit
        // handlers (they remove its throwaway folders).
        _exit(graphs.size() == static_cast<std::size_t>(count) && in.Left() == rest ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  munmap(map, head + rest);
}

}  // namespace
