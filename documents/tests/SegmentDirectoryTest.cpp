// Saved higher-level segments: the directory's layout in the file, the
// level ids and links as stored and as read back, the checks of a damaged
// directory, and saved ranges of a trace that has segments.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "documents/CTraceFile.h"
#include "documents/CUsbTraceFile.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "search/CScriptFieldSearch.h"
#include "search/SearchTrace.h"
#include "tools/testsupport/HookGuard.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraPool.h"

namespace {

// Each SOF carries its own frame number, 100 to 109, so the records of two packets differ and a
// comparison of record bytes tells which packet a saved item was copied from.
std::string TenPackets() {
  std::string text = "channel 0\n";
  for (int i = 0; i < 10; ++i) text += "gap 1us\nSOF " + std::to_string(100 + i) + "\n";
  return text;
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Puts four little-endian bytes together. The cast to uint8_t keeps a char of 0x80 or more from
// being sign-extended over the higher bytes, and the sum is built unsigned so that the shift by 24
// cannot overflow; FF FF FF FF comes back as -1. The caller must make sure that four bytes exist
// at the offset.
std::int32_t I32At(const std::string& bytes, std::int64_t at) {
  std::uint32_t v = 0;
  for (int b = 0; b < 4; ++b) v |= std::uint32_t{static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(at + b)])} << (8 * b);
  return static_cast<std::int32_t>(v);
}

// The inverse of I32At. It overwrites four bytes in place and leaves the string's length alone, so
// a patched file differs from the good one in a single field.
void SetI32At(std::string& bytes, std::int64_t at, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) bytes[static_cast<std::size_t>(at + b)] = static_cast<char>(v >> (8 * b));
}

// Asks for the length first and sizes the buffer to it, so the result holds the whole record and
// nothing more; comparing two results therefore compares lengths as well as bytes.
std::vector<std::uint8_t> Record(CAnalyzerDoc& doc, LevelItemId item) {
  std::vector<std::uint8_t> bytes(doc.GetRecordLength(item));
  doc.ReadItemBytes(item, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return bytes;
}

// The link names the item that the new one follows in display order. The record goes to the
// segment that BeginSegment opened, so a call belongs between BeginSegment and EndSegment.
bool Append(CAnalyzerDoc& doc, const std::vector<std::uint8_t>& record, LevelItemId link) {
  return doc.AppendSegmentRecord(record.data(), static_cast<std::uint32_t>(record.size()), link);
}

// Ten packets with two saved levels: transactions 0 and 1 after packets 1
// and 5 (records of packets 0 and 4), transfers 0 and 1 after transaction
// 0 and after transfer 0 (records of packets 2 and 3).
class Segments : public ::testing::Test {
 protected:
  // Leaves the finished file closed: the document is local and is destroyed on return, and the
  // tests then read or reopen the file by its path. A failed ASSERT here keeps the test body from
  // running.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(WriteUsbSynthTrace(TenPackets(), path, 0, &error)) << error;
    std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
    ASSERT_TRUE(doc);
    // Taken before a segment exists, as the place where the directory is expected to start.
    level0IndexEnd = doc->GetHeader()->SectionEnd(TraceSection::kLevel0Index);
    ASSERT_TRUE(doc->BeginSegment(1));
    EXPECT_FALSE(doc->BeginSegment(3)) << "one segment open at a time";
    ASSERT_TRUE(Append(*doc, Record(*doc, MakeItemId(0, 0)), MakeItemId(0, 1)));
    ASSERT_TRUE(Append(*doc, Record(*doc, MakeItemId(0, 4)), MakeItemId(0, 5)));
    doc->EndSegment();
    EXPECT_FALSE(doc->BeginSegment(1)) << "a level is saved once";
    ASSERT_TRUE(doc->BeginSegment(3));
    ASSERT_TRUE(Append(*doc, Record(*doc, MakeItemId(0, 2)), MakeItemId(1, 0)));
    // This link points into the segment still being written, at the transfer appended just before.
    ASSERT_TRUE(Append(*doc, Record(*doc, MakeItemId(0, 3)), MakeItemId(3, 0)));
    doc->EndSegment();
  }

  testsupport::TestFolder folder;
  // Initialised from folder, so it has to stay declared after it.
  std::string path = folder / "segments.usb";
  std::int64_t level0IndexEnd = 0;
};

TEST_F(Segments, LayoutLevelIdsAndLinksInTheFile) {
  const std::string bytes = Bytes(path);
  TraceFileHeader header;
  std::memcpy(header.Data(), bytes.data(), TraceFileHeader::kSize);
  EXPECT_FALSE(header.IsBeingWritten());
  const TraceSectionEntry entry = header.GetSection(TraceSection::kSegments);
  EXPECT_EQ(entry.offset, level0IndexEnd);
  const std::int64_t block = entry.offset;
  EXPECT_EQ(I32At(bytes, block), 2);
  // The block is a count of 4 bytes followed by entries of 28 bytes. Room for 32 entries gives 4 +
  // 32 * 28 = 900, where the offset and length of the level names stand, and the block ends at
  // 908.
  const std::int64_t first = block + 4, second = block + 4 + 28;
  EXPECT_EQ(I32At(bytes, first + 0), 2);
  EXPECT_EQ(I32At(bytes, first + 4), block + 908) << "records begin right after the block";
  // Segments lie back to back: the second one's records start where the first one's link table
  // (offset at +20, length at +24) ends.
  EXPECT_EQ(I32At(bytes, second + 4), I32At(bytes, first + 20) + I32At(bytes, first + 24));
  // Two items with a link of four bytes each.
  EXPECT_EQ(I32At(bytes, second + 24), 8);

  // Links in file ids: the packet level 0, level 1 id 1, level 3 id 2.
  const std::int64_t links1 = I32At(bytes, first + 20), links3 = I32At(bytes, second + 20);
  EXPECT_EQ(I32At(bytes, links1), MakeItemId(0, 1));
  EXPECT_EQ(I32At(bytes, links1 + 4), MakeItemId(0, 5));
  EXPECT_EQ(I32At(bytes, links3), MakeItemId(1, 0));
  // SetUp passed MakeItemId(3, 0) for this link. The stored level is 2 because ids in the file
  // count the levels present, while level 2 in memory is one this trace does not hold.
  EXPECT_EQ(I32At(bytes, links3 + 4), MakeItemId(2, 0));

  // The level names end the entry; the signature block follows them.
  const std::int32_t names = I32At(bytes, block + 900), namesLength = I32At(bytes, block + 904);
  EXPECT_EQ(std::int64_t{names} + namesLength, entry.End());
  EXPECT_EQ(header.GetSignatureSection().offset, entry.End());
  platform::File file(path, platform::File::modeRead);
  file.Seek(names, platform::File::begin);
  CLevelNameTable table;
  table.Read(file);
  // A name's position matches the file id used in the links above: 0 for packets, 1 for level 1
  // and 2 for level 3.
  ASSERT_EQ(table.Pairs().size(), 3u);
  EXPECT_EQ(table.Pairs()[0].name, "Packet");
  EXPECT_EQ(table.Pairs()[1].name, "Transaction");
  EXPECT_EQ(table.Pairs()[2].name, "Transfer");
}

TEST_F(Segments, ReadBackIntoTheRecordStoreInDisplayOrder) {
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->GetSegmentCount(), 2);
  EXPECT_EQ(doc->GetChannelSettings(), nullptr);
  EXPECT_EQ(doc->GetLevelItemCount(1), 2u);
  EXPECT_EQ(doc->GetLevelItemCount(3), 2u);
  // SetUp copied the record of packet 4 into transaction 1, so equal bytes show that the segment's
  // offsets and sizes were read back correctly.
  EXPECT_EQ(Record(*doc, MakeItemId(1, 1)), Record(*doc, MakeItemId(0, 4)));
  EXPECT_EQ(Record(*doc, MakeItemId(3, 0)), Record(*doc, MakeItemId(0, 2)));
  const CTraPool* store = doc->GetTraPool();
  ASSERT_NE(store, nullptr);
  // An item linked to another comes directly after it, and the chain returns to the packets once
  // the linked items are used up: packet 1, transaction 0, the two transfers, then packet 2.
  const std::vector<LevelItemId> expected = {MakeItemId(0, 1), MakeItemId(1, 0), MakeItemId(3, 0),
                                             MakeItemId(3, 1), MakeItemId(0, 2)};
  for (std::size_t i = 0; i + 1 < expected.size(); ++i)
    EXPECT_EQ(store->GetNextLinked(expected[i]), expected[i + 1]) << i;
  EXPECT_EQ(store->GetNextLinked(MakeItemId(0, 5)), MakeItemId(1, 1));
  EXPECT_EQ(store->GetNextLinked(MakeItemId(1, 1)), MakeItemId(0, 6));

  // A file open for reading only takes no further segment.
  doc->SetFile(nullptr);
  doc->SetFile(std::make_unique<platform::File>(path, platform::File::modeRead), true);
  // Level 2 has not been saved yet, so this refusal comes from the read-only file and not from the
  // rule that a level is saved once.
  EXPECT_FALSE(doc->BeginSegment(2));
}

TEST_F(Segments, DamagedDirectoriesAreRefusedWithTheReadError) {
  const std::string good = Bytes(path);
  TraceFileHeader header;
  std::memcpy(header.Data(), good.data(), TraceFileHeader::kSize);
  const std::int64_t block = header.GetSection(TraceSection::kSegments).offset;
  // The second entry starts 4 + 28 bytes into the block and holds its link table's offset at +20.
  const std::int64_t links3 = I32At(good, block + 4 + 28 + 20);
  struct Case {
    const char* what;
    std::int64_t at;
    std::uint32_t value;
  };
  // Each case breaks one rule by changing one value. The link table gets length 12 where two items
  // need 8, and the last case links to index 2 of a level whose items are 0 and 1.
  const Case cases[] = {
      {"a 33rd segment", block, 33},
      {"a negative count", block, 0xFFFFFFFFu},
      {"records before the block's end", block + 4 + 4, static_cast<std::uint32_t>(block)},
      {"a link table of another length", block + 4 + 28 + 24, 12},
      {"a size table past the entry", block + 4 + 12, static_cast<std::uint32_t>(good.size())},
      {"the level names past the entry", block + 900, static_cast<std::uint32_t>(good.size() - 2)},
      {"a link past its level's items", links3, static_cast<std::uint32_t>(MakeItemId(1, 2))},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    // The patched bytes lie behind the header, and the signature covers the header only, so the
    // file gets past that check without being signed again and reaches the directory checks.
    SetI32At(bytes, c.at, c.value);
    WriteBytes(path, bytes);
    platform::RecordingMessageBoxes boxes;
    CUsbTraceFile doc;
    // The document lives on the stack and must not delete itself when the opening fails.
    doc.SetAutoDelete(false);
    EXPECT_FALSE(doc.OnOpenDocument(path)) << c.what;
    // Comparing the whole list also demands that exactly one message was shown.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{CTraceFile::kReadErrorText}) << c.what;
  }
}

TEST_F(Segments, ALinkToALevelOfNoKnownNameStandsForNone) {
  std::string bytes = Bytes(path);
  TraceFileHeader header;
  std::memcpy(header.Data(), bytes.data(), TraceFileHeader::kSize);
  const std::int64_t block = header.GetSection(TraceSection::kSegments).offset;
  // Overwrites the link of transfer 0. The file names only the levels 0 to 2, so level 9 is
  // unknown; unlike an index past the end of a known level, this does not make the file
  // unreadable.
  SetI32At(bytes, I32At(bytes, block + 4 + 28 + 20), static_cast<std::uint32_t>(MakeItemId(9, 0)));
  WriteBytes(path, bytes);
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  ASSERT_TRUE(doc);
  const CTraPool* store = doc->GetTraPool();
  // Transfer 1 is linked to transfer 0 and moves away with it, so packet 2 now follows transaction
  // 0 directly.
  EXPECT_EQ(store->GetNextLinked(MakeItemId(1, 0)), MakeItemId(0, 2));
  EXPECT_EQ(store->GetFirstDun(), MakeItemId(3, 0)) << "linked after none: first in display order";
}

TEST_F(Segments, ASavedRangeKeepsTheSavedLevelsItHolds) {
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  ASSERT_TRUE(doc);
  const std::string out = folder / "range.usb";
  ASSERT_EQ(doc->SaveRangeAsNewDocument(out, MakeItemId(0, 1), MakeItemId(0, 6), MakeItemId(0, 6), false, nullptr), 1);
  std::unique_ptr<CUsbTraceFile> saved = OpenUsbTrace(out);
  ASSERT_TRUE(saved);
  // Both ends belong to the range: packets 1 to 6 are six items, renumbered 0 to 5.
  EXPECT_EQ(saved->GetHeader()->GetItemCount(), 6u);
  EXPECT_EQ(saved->GetSegmentCount(), 2);
  ASSERT_EQ(saved->GetLevelItemCount(1), 2u);
  ASSERT_EQ(saved->GetLevelItemCount(3), 2u);
  EXPECT_EQ(Record(*saved, MakeItemId(1, 1)), Record(*doc, MakeItemId(1, 1)));
  EXPECT_EQ(Record(*saved, MakeItemId(3, 1)), Record(*doc, MakeItemId(3, 1)));
  const CTraPool* store = saved->GetTraPool();
  // The links move with the packets: transaction 0 followed packet 1 and now follows packet 0, and
  // transaction 1 goes from packet 5 to packet 4. Links between saved levels keep their values.
  const std::vector<LevelItemId> expected = {MakeItemId(0, 0), MakeItemId(1, 0), MakeItemId(3, 0), MakeItemId(3, 1),
                                             MakeItemId(0, 1), MakeItemId(0, 2), MakeItemId(0, 3), MakeItemId(0, 4),
                                             MakeItemId(1, 1), MakeItemId(0, 5)};
  for (std::size_t i = 0; i + 1 < expected.size(); ++i)
    EXPECT_EQ(store->GetNextLinked(expected[i]), expected[i + 1]) << i;

  // A range after the saved items holds packets only.
  const std::string packets = folder / "packets.usb";
  // Transaction 1 hangs on packet 5, just before this range, so no saved item falls inside it.
  ASSERT_EQ(doc->SaveRangeAsNewDocument(packets, MakeItemId(0, 6), MakeItemId(0, 8), MakeItemId(0, 8), false, nullptr), 1);
  std::unique_ptr<CUsbTraceFile> plain = OpenUsbTrace(packets);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->GetSegmentCount(), 0);
  EXPECT_EQ(plain->GetHeader()->GetSection(TraceSection::kSegments).length, 0);
}

// A script level saved as a segment: its records are the level's field
// records (length minus 2 in the low four bits of byte 0, field n in bit
// n + 4). Read back, the store has no record memory for the level, and a
// script-field search reads the records from the segment.
TEST(SavedScriptLevel, AScriptFieldSearchTestsTheFieldRecordsOfTheReopenedTrace) {
  // Level 7 is a script's level over transactions, as a registered script
  // makes it, both when the trace is saved and when it is read again.
  CLevelDescriptor levels;
  ApplyUsbLevelValues(levels);
  levels.SetLevelSources(7, LevelMask::OfLevel(1));
  // Declared after levels and before the documents, so it is destroyed after the documents and
  // before the descriptor it points to.
  testsupport::HookGuard levelsHook(SetActiveLevelDescriptor, &levels, nullptr);
  testsupport::TestFolder folder;
  const std::string path = folder / "script.usb";
  std::string error;
  ASSERT_TRUE(WriteUsbSynthTrace(TenPackets(), path, 0, &error)) << error;
  // The low four bits give lengths 2, 2 and 3. 0x30 sets fields 0 and 1, 0x10 sets field 0, and
  // 0x20 in byte 2 is bit 21 of the record, which is field 17.
  const std::vector<std::vector<std::uint8_t>> records = {{0x30, 0x00}, {0x10, 0x00}, {0x01, 0x00, 0x20}};
  {
    // The inner scope closes the writing document before the file is opened again.
    std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->BeginSegment(1));
    // Saves one transaction as well, which the last check uses as an item without field records.
    ASSERT_TRUE(Append(*doc, Record(*doc, MakeItemId(0, 0)), MakeItemId(0, 0)));
    doc->EndSegment();
    ASSERT_TRUE(doc->BeginSegment(7));
    for (std::uint32_t i = 0; i < records.size(); ++i) ASSERT_TRUE(Append(*doc, records[i], MakeItemId(0, 2 * i + 1)));
    doc->EndSegment();
  }
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->GetLevelItemCount(7), 3u);
  // With no address in the store, the matches below can only come from records read through the
  // segment.
  ASSERT_EQ(doc->GetTraPool()->GetRecordAddress(MakeItemId(7, 0)), nullptr);
  std::unique_ptr<SearchTrace> trace = doc->CreateSearchTrace();
  ASSERT_TRUE(trace);
  // Field, then the verdict for items 0, 1 and 2: field 1 is bit 5 of byte
  // 0, field 17 bit 5 of byte 2 (in the 3-byte record only), field 30 lies
  // beyond every record.
  const struct {
    int field;
    std::vector<int> matches;
  } cases[] = {{0, {1, 1, 0}}, {1, {1, 0, 0}}, {17, {0, 0, 1}}, {30, {0, 0, 0}}};
  // Field 30 would be bit 34, in byte 4, and the longest record has three bytes, so it matches
  // nothing.
  for (const auto& c : cases) {
    CSearchMethod_Script method(c.field, 7);
    std::vector<int> matches;
    for (std::uint32_t i = 0; i < 3; ++i) matches.push_back(method.MatchTransaction(MakeItemId(7, i), trace.get()));
    EXPECT_EQ(matches, c.matches) << "field " << c.field;
  }
  // An item past the level's end, and the saved transactions (no field
  // records), have none.
  std::uint32_t length = 0;
  EXPECT_EQ(trace->GetItemRecord(MakeItemId(7, 3), &length), nullptr);
  EXPECT_EQ(trace->GetItemRecord(MakeItemId(1, 0), &length), nullptr);
}

}  // namespace
