// The older ".usb" file byte for byte: header, file information placement,
// record sizes, both marker forms, in-place updates and damaged files.
#include <cstring>

#include <gtest/gtest.h>

#include "legacy/CScrutanelDoc.h"
#include "legacy/OldestConverter.h"
#include "legacy/OlderRecord.h"
#include "legacy/tests/LegacyTestSupport.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;
using legacytest::ReadFile;
using legacytest::WriteFile;

namespace {

const char kTraffic[] =
    "SOF 1\n"
    "SETUP 2 0\n"
    "DATA0 80 06 00 01 00 00 12 00\n"
    "ACK\n"
    "IN 2 0\n"
    "DATA1 12 01\n"
    "ACK\n";

std::uint32_t U32(const std::string& bytes, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

void PutU32(std::string& bytes, std::size_t at, std::uint32_t v) { std::memcpy(&bytes[at], &v, 4); }

}  // namespace

TEST(OlderFileFormat, FullSaveHeaderAndRecFileInfoAt222) {
  testsupport::TestFolder folder;
  auto doc = legacytest::FileDoc(kTraffic, folder / "a.usb", 1);
  const std::string bytes = ReadFile(folder / "a.usb");
  EXPECT_EQ(bytes.substr(0, 22), std::string("\x15ZEDAUSBDravoScrulFile"));
  EXPECT_EQ(U32(bytes, 22), 7u);           // packets
  EXPECT_EQ(U32(bytes, 30), 1u);           // trigger
  EXPECT_EQ(U32(bytes, 54), 50u);          // header length
  for (int q = 12; q < 50; ++q) EXPECT_EQ(U32(bytes, 22 + 4 * q), 0xFFFFFFFFu) << q;
  // The file information follows the 50 quadlets with its class introduction.
  EXPECT_EQ(bytes.substr(222, 6), std::string("\xFF\xFF\x07\x00\x0B\x00", 6));
  EXPECT_EQ(bytes.substr(228, 11), "RecFileInfo");
  EXPECT_EQ(doc->fileInfo->schemaRead, 7u);
  // The comment position is its first character, behind the length byte.
  EXPECT_EQ(static_cast<unsigned char>(bytes[doc->fileInfo->commentPosition - 1]), 100);
  // The length table sits at quadlet 1 and the marker list after it.
  const std::uint32_t end = U32(bytes, 26);
  EXPECT_EQ(U32(bytes, 34), end + 2 * 7);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[end]), 4);  // SOF: 4 bytes
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[end + 1]), 0x20);
  EXPECT_EQ(bytes.substr(doc->DataStart() - 13, 13), std::string("\x0C") + "DocHeaderEnd");
}

TEST(OlderFileFormat, ShortHeaderPutsRecFileInfoAt70) {
  // The converter writes a 12-quadlet header with quadlet 8 = -1.
  testsupport::TestFolder folder;
  std::string source(100, ' ');
  std::memcpy(&source[0], "ZEDAUSBKQ1.25,0,011 ", 20);
  source[50] = 'c';
  source[51] = 0;
  PutU32(source, 46, 0);
  WriteFile(folder / "old.dat", source);
  ASSERT_TRUE(ConvertOldTrace(folder / "old.dat", folder / "c.usb"));
  const std::string bytes = ReadFile(folder / "c.usb");
  EXPECT_EQ(U32(bytes, 54), 0xFFFFFFFFu);
  EXPECT_EQ(bytes.substr(70, 2), std::string("\xFF\xFF", 2));
  EXPECT_EQ(bytes.substr(76, 11), "RecFileInfo");
  CScrutanelDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(folder / "c.usb"));
  EXPECT_EQ(doc.GetPacketCount(), 0u);
  EXPECT_EQ(doc.fileInfo->markerListOffset, static_cast<std::int32_t>(bytes.size()));
}

TEST(OlderFileFormat, RecordExtraSizes) {
  struct Case {
    std::uint16_t entry;
    int mode;
    int extra;
    int appended;
  };
  const Case cases[] = {
      {0x1000 | 0x8000 | 10, 1, 8, 18},  // head only wins over bit 15
      {10, 1, 8, 0},
      {0x8000 | 1, 1, 0, 9},
      {0x8000 | 10, 1, 17, 18},
      {0x8000 | 10, 3, 19, 22},
      {0x8000 | 3, 3, 10, 11},
      {0x8000 | 1, 3, 0, 0},
      {10, 3, 10, 0},
      {3, 3, 8, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecordExtraSize(c.entry, c.mode), c.extra) << std::hex << c.entry << " mode " << c.mode;
    if (!(c.entry & 0x1000)) EXPECT_EQ(AppendedBlockOffset(c.entry, c.mode), c.appended) << std::hex << c.entry;
  }
  EXPECT_EQ(SignalSampleCount(10, 3), 4);
  EXPECT_EQ(SignalBlockOffset(10, 3), 18);
}

TEST(OlderFileFormat, BothMarkerFormsReadBackTheSame) {
  testsupport::TestFolder folder;
  // In-place updates: each marker through an archive of its own.
  {
    auto doc = legacytest::FileDoc(kTraffic, folder / "m.usb");
    doc->SetMarker(4, "second", false);
    doc->SetMarker(1, "first", false);
    doc->SetMarker(6, "gone", false);
    doc->SetMarker(6, "", true);
    doc->SetMarker(5, "", true);  // nothing on 5: the list is written again unchanged
  }
  const std::string inPlace = ReadFile(folder / "m.usb");
  const std::uint32_t offset = U32(inPlace, 34);
  EXPECT_EQ(U32(inPlace, 38), 2u);
  EXPECT_EQ(inPlace.substr(offset, 2), std::string("\xFF\xFF", 2));
  CScrutanelDoc reopened;
  ASSERT_TRUE(reopened.OnOpenDocument(folder / "m.usb"));
  ASSERT_EQ(reopened.fileInfo->markers.size(), 2u);
  EXPECT_EQ(reopened.fileInfo->markers[0].packet, 1);
  EXPECT_EQ(reopened.fileInfo->markers[0].text, "first");
  EXPECT_EQ(reopened.fileInfo->markers[1].text, "second");

  // A full save: class references after the first marker.
  auto memory = legacytest::MemoryDoc(kTraffic);
  memory->SetMarker(1, "first", false);
  memory->SetMarker(4, "second", false);
  ASSERT_TRUE(memory->OnSaveDocument(folder / "full.usb"));
  memory.reset();  // it keeps the saved file open for writing
  const std::string full = ReadFile(folder / "full.usb");
  const std::uint32_t fullOffset = U32(full, 34);
  const std::size_t second = fullOffset + 2 + 2 + 2 + 10 + 4 + 1 + 5;
  // Classes 1 and 3 are the file information and the recording options.
  EXPECT_EQ(full.substr(second, 2), std::string("\x05\x80", 2));
  CScrutanelDoc saved;
  ASSERT_TRUE(saved.OnOpenDocument(folder / "full.usb"));
  ASSERT_EQ(saved.fileInfo->markers.size(), 2u);
  EXPECT_EQ(saved.fileInfo->markers[1].packet, 4);
  EXPECT_EQ(saved.fileInfo->markers[1].text, "second");
}

TEST(OlderFileFormat, MarkerOfUnknownSchemaEndsTheList) {
  testsupport::TestFolder folder;
  {
    auto doc = legacytest::FileDoc(kTraffic, folder / "u.usb");
    doc->SetMarker(1, "one", false);
    doc->SetMarker(2, "two", false);
  }
  std::string bytes = ReadFile(folder / "u.usb");
  const std::uint32_t offset = U32(bytes, 34);
  // The second record's schema word becomes 2.
  const std::size_t second = offset + 2 + 2 + 2 + 10 + 4 + 4;
  ASSERT_EQ(bytes.substr(second + 6, 10), "MarkerInfo");
  bytes[second + 2] = 2;
  WriteFile(folder / "u.usb", bytes);
  CScrutanelDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(folder / "u.usb"));
  ASSERT_EQ(doc.fileInfo->markers.size(), 1u);
  EXPECT_EQ(doc.fileInfo->markers[0].text, "one");
}

TEST(OlderFileFormat, DamagedFilesAreRefusedWithTheFormatMessage) {
  testsupport::TestFolder folder;
  { legacytest::FileDoc(kTraffic, folder / "good.usb"); }
  const std::string good = ReadFile(folder / "good.usb");
  // A file that ends before what its head gives (cut short, or a head
  // that points past the end) is named and said to be short; the rest is
  // the format message.
  struct Damage {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    std::size_t cut;
    bool pastTheEnd;
  };
  const Damage damages[] = {
      {"header length above 50", 54, 60, 0, false},
      {"header length below 12", 54, 11, 0, false},
      {"packet count beyond the table", 22, 0x10000000, 0, true},
      {"table beyond the file", 26, 0x7FFFFFF0, 0, true},
      {"huge marker count", 38, 0x7FFFFFFF, 0, true},
      {"marker list beyond the file", 34, 0x7FFFFFF0, 0, true},
      {"secondary start beyond the count", 58, 1000, 0, false},
      {"association block beyond the file", 42, 0x7FFFFFF0, 0, true},
      {"file cut in the header", 0, 0, 100, true},
      {"file cut in the records", 0, 0, 300, true},
      {"file cut in the length table", 0, 0, good.size() - 3, true},
  };
  for (const Damage& d : damages) {
    std::string bytes = good;
    if (d.cut) bytes.resize(d.cut);
    else PutU32(bytes, d.at, d.value);
    if (std::string(d.what) == "huge marker count" || std::string(d.what) == "marker list beyond the file")
      PutU32(bytes, 38, std::string(d.what) == "huge marker count" ? 0x7FFFFFFF : 1);
    WriteFile(folder / "bad.usb", bytes);
    platform::RecordingMessageBoxes boxes;
    legacytest::BeepCounter beeps;
    CScrutanelDoc doc;
    EXPECT_FALSE(doc.OnOpenDocument(folder / "bad.usb")) << d.what;
    // A damaged file ends in one message (the cut header first offers no
    // conversion: its magic is still ours).
    const std::string shortText = "Unable to open file " + folder / "bad.usb" +
                                  " (the file is shorter than its header says; it ends after " +
                                  std::to_string(bytes.size()) + " bytes)";
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{d.pastTheEnd ? shortText : "Unexpected file format."}) << d.what;
    EXPECT_EQ(doc.GetPacketCount(), 0u) << d.what;
  }
}

TEST(OlderFileFormat, CommentIsRewrittenInPlace) {
  testsupport::TestFolder folder;
  {
    auto doc = legacytest::FileDoc(kTraffic, folder / "c.usb");
    doc->fileInfo->SetComment(std::string(120, 'x'));
    EXPECT_EQ(doc->fileInfo->comment.size(), 100u);
    doc->fileInfo->SetComment("short");
    doc->SaveComment();
  }
  CScrutanelDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(folder / "c.usb"));
  EXPECT_EQ(doc.fileInfo->comment, "short" + std::string(95, ' '));
}

TEST(OlderFileFormat, TimestampsRoundTrip) {
  std::uint8_t head[8] = {};
  EncodeTimestamp(head, 12.0 * 1e9 + 345.0 * 1e6 + 1000.0);
  EXPECT_NEAR(RecordTimeNs(head), 12.0 * 1e9 + 345.0 * 1e6 + 1000.0, 84);
  EncodeTimestamp(head, 70000.0 * 1e9);  // seconds beyond 16 bits of the low word
  EXPECT_NEAR(RecordTimeNs(head), 70000.0 * 1e9, 1);
}
