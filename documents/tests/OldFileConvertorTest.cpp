// The conversion of the two older trace formats into a current trace: the
// older program's archived files and the oldest bit-stream recordings, and
// the conversion offer of the trace document.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "documents/COlderFileReader.h"
#include "documents/CUsbOldFileConvertor.h"
#include "documents/CUsbTraceFile.h"
#include "documents/UsbInfoBlock.h"
#include "documents/tests/OlderProgramFile_p.h"
#include "platform/core/Archive.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CBusTimeStamp.h"
#include "trace/UsbPacketRecord.h"

namespace {

using oldertest::OlderFile;

// The stream is a temporary, so the file is complete and closed when the statement ends, and a
// convertor can open it at once.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads one whole record, header included. The buffer is sized from the record length first,
// because packets and events differ in size.
std::vector<std::uint8_t> Record(CAnalyzerDoc& doc, std::uint32_t index) {
  const LevelItemId item = MakeItemId(0, index);
  std::vector<std::uint8_t> bytes(doc.GetRecordLength(item));
  doc.ReadItemBytes(item, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return bytes;
}

// Duration of an event record in nanoseconds, stored as a double right behind the header. It is
// copied out because that place need not be aligned for a double.
double Duration(const std::vector<std::uint8_t>& r) {
  double d = 0;
  std::memcpy(&d, r.data() + UsbRecord::kHeaderSize, 8);
  return d;
}

// Start time of a record in nanoseconds. The position is the six bytes from offset 4, and the
// division by 100 means that BusPositionToTime counts in steps of 10 ps.
double TimeNs(const std::vector<std::uint8_t>& r) {
  BusPosition p = BusPosition::FromBytes(r.data() + 4, 6);
  return static_cast<double>(BusPositionToTime(p)) / 100;
}

}  // namespace

// Converts a complete file of the older program and checks header, info block, packets, events and
// markers of the result. The convertor's last argument is true for this format and false for the
// oldest one.
TEST(OldFileConvertor, OlderProgramFileUpToTheSecondChannel) {
  testsupport::TestFolder folder;
  WriteBytes(folder / "old.usb", OlderFile().Build());
  platform::RecordingMessageBoxes boxes;
  boxes.QueueAnswer(platform::IDNO);  // a low-speed branch
  {
    // The convertor lives in its own scope, so it is gone before its output is opened as a
    // document.
    CUsbOldFileConvertor convertor(folder / "old.usb", folder / "convert.usb", true);
    EXPECT_TRUE(convertor.Succeeded());
    // This is an index, not a count: 120 converted packets end at 119.
    EXPECT_EQ(convertor.GetLastConvertedPacket(), 119);
  }
  // Exactly one question is asked, and the queued No to it is what makes channelSpeed[1] come out
  // as 2 below.
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{CUsbOldFileConvertor::kFullSpeedQuestionText});
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(folder / "convert.usb");
  ASSERT_TRUE(doc);
  const TraceFileHeader& h = *doc->GetHeader();
  EXPECT_EQ(h.GetItemCount(), 120u);  // word 9: the second channel starts at 120
  EXPECT_EQ(h.GetTriggerItem(), 8);
  EXPECT_EQ(h.GetText(TraceHeaderField::kComment, 128), "Bus of the printer");
  EXPECT_EQ(h.GetText(TraceHeaderField::kSourceName, 64), "old.usb");
  EXPECT_EQ(h.GetU16(TraceHeaderField::kSerialNumber), 0x1234);
  EXPECT_EQ(h.GetU16(TraceHeaderField::kFirmwareVersion), 0x0203);
  EXPECT_EQ(h.GetU16(TraceHeaderField::kEngineVersion), 0x0130);
  EXPECT_EQ(h.GetU8(TraceHeaderField::kTrafficGeneration), 1);
  EXPECT_EQ(h.GetU8(TraceHeaderField::kChannel), 1);
  EXPECT_EQ(doc->GetInfoBlock()->channelSpeed[1], 2u);
  EXPECT_EQ(doc->GetInfoBlock()->origin, 2u);

  // EOP code 14 gives 17, kept at 15; a full-speed packet keeps its SYNC count.
  const std::vector<std::uint8_t> first = Record(*doc, 0);
  EXPECT_EQ(first[0], 0x11);  // full speed, channel 1
  // The low four bits hold the EOP length, here at its limit of 15. The upper bits, 0x60, are the
  // same as in the second packet's 0x65.
  EXPECT_EQ(first[1], 0x6F);
  EXPECT_EQ(std::vector<std::uint8_t>(first.begin() + UsbRecord::kHeaderSize, first.end()),
            (std::vector<std::uint8_t>{0xA5, 0x01, 0x28, 6}));
  const std::vector<std::uint8_t> second = Record(*doc, 1);
  EXPECT_EQ(second[1], 0x65);  // EOP code 4: 5 quarter bits, valid, SYNC byte present
  // One millisecond after the start, given in nanoseconds with 1 ns of tolerance for rounding.
  EXPECT_NEAR(TimeNs(second), 1e6, 1);
  // The suspend lasts until the next packet.
  const std::vector<std::uint8_t> suspend = Record(*doc, 10);
  ASSERT_EQ(suspend.size(), 18u);
  EXPECT_EQ(UsbRecordEventCode(suspend.data()), UsbRecord::kSuspend);
  EXPECT_NEAR(Duration(suspend), 1e6, 1);
  // A marker past the last converted packet ends the list.
  ASSERT_EQ(doc->GetMarkerList().GetCount(), 1u);
  EXPECT_EQ(doc->GetMarkerList().GetMarker(0).text, "five");
}

// Uses the reader through its base class, once on a good file and once on a missing one, without a
// convertor around it.
TEST(OldFileConvertor, ReaderIsTheSourceFileBaseOfItsFile) {
  testsupport::TestFolder folder;
  WriteBytes(folder / "old.usb", OlderFile().Build());
  // The file stays open elsewhere while it is read, as the document that
  // offered the conversion keeps it.
  platform::File holder;
  // Sharing must deny nothing here, or the reader could not open the file a second time while this
  // handle is held.
  ASSERT_TRUE(holder.Open(folder / "old.usb", platform::File::modeRead | platform::File::shareDenyNone));
  COlderFileReader reader(folder / "old.usb");
  CSourceFileBase& base = reader;
  EXPECT_EQ(base.IsOpen(), 1);
  EXPECT_EQ(base.ReadHeader(), 1);
  EXPECT_TRUE(reader.IsValid());
  // The reader reports all 130 packets of the file. Stopping at the second channel, packet 120, is
  // left to the conversion.
  EXPECT_EQ(reader.GetPacketCount(), 130);

  platform::RecordingMessageBoxes boxes;
  COlderFileReader missing(folder / "missing.usb");
  // Opening a missing file is not reported to the user by the reader: the cause is kept in
  // OpenError() and no message box appears, so the caller decides what to show.
  CSourceFileBase& none = missing;
  EXPECT_EQ(none.IsOpen(), 0);
  EXPECT_EQ(none.OpenError().cause(), platform::FileException::fileNotFound);
  EXPECT_FALSE(missing.IsValid());
  EXPECT_TRUE(boxes.Texts().empty());
}

// Each case spoils one thing in an otherwise good file. The conversion must then fail with the
// right message last and leave no target file behind.
TEST(OldFileConvertor, RefusedFilesWriteNothing) {
  struct Case {
    const char* name;
    void (*spoil)(OlderFile&);
    const char* message;  // null: the file is said to be short
    // Three meanings: 0 keeps the whole file, 1 drops just the last byte, and another value is the
    // number of bytes kept, so 60 leaves the first 60 bytes.
    std::size_t cut = 0;  // bytes of the file kept (0: all)
  };
  const Case cases[] = {
      {"magic", [](OlderFile& f) { f.magic = "ZEDAUSBDravoScrulFilf"; }, COlderFileReader::kNotUsbFileText},
      {"table past the end", [](OlderFile& f) { f.words[1] = 0x7FFFFFF0; }, nullptr},
      {"more packets than data", [](OlderFile& f) { f.words[0] = 100000; }, nullptr},
      {"second channel past the count", [](OlderFile& f) { f.words[9] = 131; }, CTraceFile::kReadErrorText},
      {"header length", [](OlderFile& f) { f.words[8] = 60; }, CTraceFile::kReadErrorText},
      {"cut in the head", [](OlderFile&) {}, nullptr, 60},
      // Cut in the marker list, at the end: read once the packets are.
      {"cut at its end", [](OlderFile&) {}, nullptr, 1},
  };
  for (const Case& c : cases) {
    testsupport::TestFolder folder;
    OlderFile file;
    c.spoil(file);
    std::vector<std::uint8_t> bytes = file.Build();
    // A cut of 1 keeps all but the last byte.
    if (c.cut != 0) bytes.resize(c.cut == 1 ? bytes.size() - 1 : c.cut);
    WriteBytes(folder / "old.usb", bytes);
    platform::RecordingMessageBoxes boxes;
    CUsbOldFileConvertor convertor(folder / "old.usb", folder / "convert.usb", true);
    EXPECT_FALSE(convertor.Succeeded()) << c.name;
    // The text for a short file names its path and its real size, so it is built from the cut
    // bytes and not from the full ones.
    const std::string shortText = COlderFileReader::ShortFileText(folder / "old.usb", bytes.size());
    ASSERT_FALSE(boxes.Texts().empty()) << c.name;
    // Only the last text is compared, since the case cut at its end has the speed question ahead
    // of the refusal.
    EXPECT_EQ(boxes.Texts().back(), c.message ? c.message : shortText) << c.name;
    // Only a file whose packets were read asks the packets' question first.
    EXPECT_EQ(boxes.Texts().size(), c.cut == 1 ? 2u : 1u) << c.name;
    EXPECT_FALSE(platform::FileExists(folder / "convert.usb")) << c.name;
  }
}

// The failure comes late, after the packets are read and the question is answered. A target that
// existed before must still hold its old bytes, so a failed conversion may not replace it.
TEST(OldFileConvertor, DamagedMarkerListKeepsTheTargetAsItWas) {
  testsupport::TestFolder folder;
  OlderFile file;
  file.words[4] = 1000;  // more markers than the file can hold
  WriteBytes(folder / "old.usb", file.Build());
  // Three known bytes stand in for an earlier file at the target path.
  WriteBytes(folder / "convert.usb", {1, 2, 3});
  platform::RecordingMessageBoxes boxes;
  boxes.QueueAnswer(platform::IDYES);
  CUsbOldFileConvertor convertor(folder / "old.usb", folder / "convert.usb", true);
  EXPECT_FALSE(convertor.Succeeded());
  // A marker count the file cannot hold is reported in the same words as a file that was cut.
  EXPECT_EQ(boxes.Texts().back(), COlderFileReader::ShortFileText(folder / "old.usb", file.Build().size()));
  EXPECT_EQ(ReadFile(folder / "convert.usb"), std::string("\x01\x02\x03"));
}

// The size depends on the flag bits of the entry and on the mode, not on the low count alone. With
// mode 3 and count 8, a plain entry takes 18 bytes and one with 0x8000 takes 25, while 0x8000 with
// count 1 takes a single byte in both modes.
TEST(OldFileConvertor, PacketSizesByModeAndFlags) {
  struct Case {
    std::uint16_t entry;
    int mode;
    std::int32_t size;
  };
  const Case cases[] = {
      {4, 2, 12},           {0x1000 | 4, 3, 12},  {0x8000 | 1, 2, 1},   {0x8000 | 3, 2, 13},
      {0x8000 | 1, 3, 1},   {0x8000 | 3, 3, 13},  {0x8000 | 8, 3, 25},  {8, 3, 18},
      {3, 3, 11},
  };
  for (const Case& c : cases)
    EXPECT_EQ(COlderFileReader::PacketSize(c.entry, c.mode), c.size) << std::hex << c.entry << " mode " << c.mode;
}

namespace {

// A file of the oldest format: a region with one full-speed packet, then
// a region of 451 idle bytes and a resume.
std::vector<std::uint8_t> OldestFile(const char* text, std::uint32_t trigger) {
  // Sixteen one bits of idle come first, then the SYNC in 0x01 and the three packet bytes 0x69,
  // 0x82 and 0x18.
  std::vector<std::uint8_t> stream = {0xFF, 0xFF, 0x01, 0x69, 0x82, 0x18};
  // Region ends are offsets into the whole stream, not lengths: the first is 6, the second 6 + 451
  // + 1 + 1100 = 1558.
  const std::uint32_t firstEnd = static_cast<std::uint32_t>(stream.size());
  stream.insert(stream.end(), 451, 0xFF);
  stream.push_back(0xEF);  // a single zero bit after the idle: a resume
  stream.insert(stream.end(), 1100, 0x00);
  const std::uint32_t secondEnd = static_cast<std::uint32_t>(stream.size());
  // The head is 100 bytes: program text at 0, trigger at 42, number of regions at 46 and comment
  // at 50. The zero fill ends the texts, as they are copied without a terminator.
  std::vector<std::uint8_t> bytes(100, 0);
  std::memcpy(bytes.data(), text, std::strlen(text));
  std::memcpy(bytes.data() + 42, &trigger, 4);
  const std::uint32_t n = 2;
  std::memcpy(bytes.data() + 46, &n, 4);
  std::memcpy(bytes.data() + 50, "Hub port 2", 10);
  for (std::uint32_t end : {firstEnd, secondEnd}) {
    // A table entry is four bytes with the end offset in the last two, low byte first. The stream
    // must therefore stay below 65536 bytes; 1558 is written as 0x16, 0x06.
    const std::uint8_t entry[4] = {0, 0, static_cast<std::uint8_t>(end), static_cast<std::uint8_t>(end >> 8)};
    bytes.insert(bytes.end(), entry, entry + 4);
  }
  // The stream follows the table directly, so with two regions it begins at byte 108.
  bytes.insert(bytes.end(), stream.begin(), stream.end());
  return bytes;
}

}  // namespace

// A file of the oldest format cut short in its text block, its table or its
// bits is named and said to be short; nothing is written.
TEST(OldFileConvertor, AnOldestFileCutShortIsNamedAndSaidToBeShort) {
  testsupport::TestFolder folder;
  const std::vector<std::uint8_t> whole = OldestFile("ZEDAUSBKQ1.40,0,001 ", 0x20202020u);
  std::uint32_t entries = 0;
  // The count is taken from the built file, so the last cut below stays just behind the table if
  // the number of regions changes.
  std::memcpy(&entries, whole.data() + 46, 4);
  ASSERT_GT(entries, 1u);
  // With two regions, 60 ends inside the 100-byte head, 102 inside the table at 100 to 107, and
  // 109 leaves a single byte of the stream.
  for (const std::size_t cut : {std::size_t{60}, std::size_t{102}, std::size_t{100 + 4 * entries + 1}}) {
    WriteBytes(folder / "old.usb", std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    platform::RecordingMessageBoxes boxes;
    CUsbOldFileConvertor convertor(folder / "old.usb", folder / "convert.usb", false);
    EXPECT_FALSE(convertor.Succeeded()) << cut;
    // The whole list is compared, so the message about the short file must be the only one and no
    // question may come before it.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{COlderFileReader::ShortFileText(folder / "old.usb", cut)}) << cut;
    EXPECT_FALSE(platform::FileExists(folder / "convert.usb")) << cut;
  }
}

// Follows the two regions of OldestFile into four records: the packet, the suspend from the 451
// idle bytes, the resume, and the SE0 that closes it.
TEST(OldFileConvertor, OldestFormatPacketSuspendResumeAndSe0) {
  testsupport::TestFolder folder;
  WriteBytes(folder / "old.usb", OldestFile("ZEDAUSBKQ1.40,0,001 ", 0x20202020u));
  platform::RecordingMessageBoxes boxes;
  {
    CUsbOldFileConvertor convertor(folder / "old.usb", folder / "convert.usb", false);
    ASSERT_TRUE(convertor.Succeeded());
  }
  // Unlike the older program's files, this format is converted without asking for the speed;
  // channel 1 is recorded as full speed, value 1.
  EXPECT_TRUE(boxes.Texts().empty());
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(folder / "convert.usb");
  ASSERT_TRUE(doc);
  const TraceFileHeader& h = *doc->GetHeader();
  ASSERT_EQ(h.GetItemCount(), 4u);
  EXPECT_EQ(h.GetText(TraceHeaderField::kComment, 128), "Hub port 2");
  // The trigger value 0x20202020 given to OldestFile comes out as no trigger item, -1.
  EXPECT_EQ(h.GetTriggerItem(), -1);
  EXPECT_EQ(doc->GetInfoBlock()->origin, 0u);
  EXPECT_EQ(doc->GetInfoBlock()->timingUnchecked, 1u);
  EXPECT_EQ(doc->GetInfoBlock()->channelSpeed[1], 1u);
  const std::vector<std::uint8_t> packet = Record(*doc, 0);
  // The three bytes of the stream come through unchanged, with one more byte, 7, appended behind
  // them.
  EXPECT_EQ(std::vector<std::uint8_t>(packet.begin() + UsbRecord::kHeaderSize, packet.end()),
            (std::vector<std::uint8_t>{0x69, 0x82, 0x18, 7}));
  EXPECT_EQ(packet[0], 0x11);
  EXPECT_EQ(packet[1], 0x68);
  // The SYNC's first bit is bit 16; a packet is timed 8 bits later.
  EXPECT_NEAR(TimeNs(packet), 24 * 1000.0 / 12, 0.5);
  // Nanoseconds in one byte of the stream: 32 steps of 20.83 ns are 666.67 ns, which is eight bits
  // at 12 Mbit/s.
  const double f = 32 * 20.833333333;
  const std::vector<std::uint8_t> suspend = Record(*doc, 1), resume = Record(*doc, 2), se0 = Record(*doc, 3);
  EXPECT_EQ(UsbRecordEventCode(suspend.data()), UsbRecord::kSuspend);
  // The idle run alone counts: 451 bytes of 666.67 ns are about 300.7 microseconds.
  EXPECT_NEAR(Duration(suspend), 451 * f, 1e-3);
  EXPECT_EQ(UsbRecordEventCode(resume.data()), UsbRecord::kResume);
  // The second region is 451 + 1 + 1100 = 1552 bytes long. What is left after the idle is 1101
  // bytes, or 734 microseconds, and it includes the byte with the single zero bit.
  EXPECT_NEAR(Duration(resume), (1552 - 451) * f, 1e-3);
  EXPECT_EQ(UsbRecordEventCode(se0.data()), UsbRecord::kSe0);
  // Two stream bytes' worth of time, 64 steps of 20.833333333 ns. The expected value carries the
  // rounding of that step, which the narrow tolerance needs.
  EXPECT_NEAR(Duration(se0), 1333.333333312, 1e-6);
}

// The version is read from the text in the head and stored with its decimal digits as hex digits.
// A single digit after the point counts as tenths, so 1.5 gives 0x0150 and not 0x0105.
TEST(OldFileConvertor, OldestFormatProgramVersion) {
  struct Case {
    const char* text;
    std::uint32_t trigger;
    std::uint16_t version;
  };
  const Case cases[] = {
      {"ZEDAUSBKQ1.5,0,011 ", 0x20202020u, 0x0150},
      {"ZEDAUSBKQ1.25,0,011 ", 0x20202020u, 0x0125},
      {"ZEDAUSBKQ1.25,0,011 ", 0, 0x0090},  // 1.25 with a trigger is 0.9
      {"ZEDAUSBKQ2.10,0,011 ", 0, 0x0210},
  };
  for (const Case& c : cases) {
    testsupport::TestFolder folder;
    WriteBytes(folder / "old.usb", OldestFile(c.text, c.trigger));
    platform::RecordingMessageBoxes boxes;
    { CUsbOldFileConvertor convertor(folder / "old.usb", folder / "convert.usb", false); }
    std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(folder / "convert.usb");
    ASSERT_TRUE(doc) << c.text;
    // The last case shows that the trigger changes the result for 1.25 only: 2.10 with the same
    // trigger value 0 stays 0x0210.
    EXPECT_EQ(doc->GetHeader()->GetU16(TraceHeaderField::kSoftwareVersion), c.version) << c.text;
  }
}

// Goes through the document's own offer instead of the convertor: the first opening converts, the
// second must leave a converted file alone that is open elsewhere.
TEST(OldFileConvertor, OfferWritesConvertUsbBesideTheSourceUnlessItIsHeld) {
  testsupport::TestFolder folder;
  WriteBytes(folder / "old.usb", OldestFile("ZEDAUSBKQ1.40,0,001 ", 0x20202020u));
  platform::RecordingMessageBoxes boxes;
  boxes.QueueAnswer(platform::IDYES);
  CUsbTraceFile opener;
  EXPECT_FALSE(opener.OnOpenDocument(folder / "old.usb"));  // only the converted file opens
  ASSERT_TRUE(platform::FileExists(folder / "convert.usb"));
  // A relative name would land in the working folder, so this checks that the target is placed by
  // the path of the source.
  EXPECT_FALSE(platform::FileExists("convert.usb"));

  // Keeps the converted file open for the rest of the test, which is what makes the second
  // conversion fail.
  std::unique_ptr<CUsbTraceFile> holder = OpenUsbTrace(folder / "convert.usb");
  ASSERT_TRUE(holder);
  const std::string before = ReadFile(folder / "convert.usb");
  // Drops the texts of the first attempt, so the count of two below covers the second one alone:
  // the offer and then the refusal.
  boxes.Clear();
  boxes.QueueAnswer(platform::IDYES);
  CUsbTraceFile again;
  EXPECT_FALSE(again.OnOpenDocument(folder / "old.usb"));
  ASSERT_EQ(boxes.Texts().size(), 2u);
  EXPECT_EQ(boxes.Texts()[1], CUsbTraceFile::kConvertSharingText);
  EXPECT_EQ(ReadFile(folder / "convert.usb"), before);
}

TEST(OldFileConvertor, OfferRefusesASourceThatIsItsOwnConvertUsb) {
  // The older file itself named "convert.usb": converting would replace it.
  testsupport::TestFolder folder;
  WriteBytes(folder / "convert.usb", OlderFile().Build());
  const std::string before = ReadFile(folder / "convert.usb");
  platform::RecordingMessageBoxes boxes;
  // Two answers are queued, but the two boxes expected are the offer and the refusal. The refusal
  // thus comes before the speed question could use the second answer.
  boxes.QueueAnswer(platform::IDYES);
  boxes.QueueAnswer(platform::IDYES);
  CUsbTraceFile opener;
  EXPECT_FALSE(opener.OnOpenDocument(folder / "convert.usb"));
  ASSERT_EQ(boxes.Texts().size(), 2u) << boxes.Texts().back();
  EXPECT_EQ(boxes.Texts()[1], CUsbTraceFile::kConvertSharingText);
  // Source and target are one file here, so unchanged bytes mean that the recording itself
  // survived.
  EXPECT_EQ(ReadFile(folder / "convert.usb"), before);
}

// The command line has nobody to ask, so the speed comes from its options: full speed by default,
// low speed with --low-speed. A missing -o returns 2, and a file that cannot be converted returns
// 1.
TEST(OldFileConvertor, TraceToolConvertAnswersTheSpeedQuestion) {
  testsupport::TestFolder folder;
  WriteBytes(folder / "old.usb", OlderFile().Build());
  OlderFile wrong;
  wrong.magic = "SOMETHING ELSE ENTIRELY";
  WriteBytes(folder / "wrong.usb", wrong.Build());
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::uint32_t speed;  // of channel 1 in the output; 0: no output
  };
  const Case cases[] = {
      {{"convert", folder / "old.usb", "-o", folder / "full.usb"}, 0, 1},
      {{"convert", folder / "old.usb", "-o", folder / "low.usb", "--low-speed"}, 0, 2},
      {{"convert", folder / "old.usb"}, 2, 0},
      {{"convert", folder / "wrong.usb", "-o", folder / "wrong-out.usb"}, 1, 0},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunTraceTool(c.args, out, err), c.rc) << err.str();
    // Cases without output stop here. This must come before args[3] is used, as the case without
    // -o has only two arguments.
    if (c.speed == 0) continue;
    std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(c.args[3]);
    ASSERT_TRUE(doc) << c.args[3];
    EXPECT_EQ(doc->GetInfoBlock()->channelSpeed[1], c.speed);
    EXPECT_EQ(doc->GetHeader()->GetItemCount(), 120u);
  }
  EXPECT_FALSE(platform::FileExists(folder / "wrong-out.usb"));
}

namespace {

// Stream pieces of the older program's archive: a new-class tag, numbers
// and short strings.
struct Stream {
  std::vector<std::uint8_t> bytes;
  // Writes 0xFFFF for a class not seen before, then the schema and the name length in two bytes
  // each, low byte first, then the name. The high length byte is fixed at 0, so a name can have at
  // most 255 characters. Each writer returns the stream so that calls can be chained.
  Stream& Tag(std::uint16_t schema, const std::string& name) {
    bytes.insert(bytes.end(), {0xFF, 0xFF, static_cast<std::uint8_t>(schema), static_cast<std::uint8_t>(schema >> 8),
                               static_cast<std::uint8_t>(name.size()), 0});
    bytes.insert(bytes.end(), name.begin(), name.end());
    return *this;
  }
  Stream& U16(std::uint16_t v) {
    bytes.insert(bytes.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    return *this;
  }
  Stream& I32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  // The length takes a single byte, which is enough for the short texts used here but not for one
  // above 255 characters.
  Stream& Str(const std::string& s) {
    bytes.push_back(static_cast<std::uint8_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
};

// Written right behind an object and read back after it. It matches only if the object took
// exactly its own bytes, no more and no fewer.
constexpr std::uint32_t kSentinel = 0x5EA1ED00;

// Recording options of a schema with `gated` values after the events.
Stream OptionsStream(std::uint16_t schema, std::uint16_t flags, int gated) {
  Stream s;
  s.Tag(schema, "RecordingOptions").I32(1).I32(20).I32(30).Str("Mine").Str("mine.usb");
  // Schema 1 ends after the three numbers and two strings; flags, events and gated values belong
  // to the later ones.
  if (schema == 1) return s;
  s.U16(flags);
  // Fifteen events of 36 bytes, 540 zero bytes in all, which the reader must step over to reach
  // the gated values.
  for (int e = 0; e < 15 * 36; ++e) s.bytes.push_back(0);
  // Every gated value is 1, so a field that is read can be told from one left at its default:
  // timestampMode is 2 by default and 1 once read.
  for (int g = 0; g < gated; ++g) s.I32(1);
  return s;
}

}  // namespace

TEST(OlderRecords, RecordingOptionsBySchema) {
  struct Case {
    std::uint16_t schema, flags;
    int gated;
    std::uint16_t controlWord;
    std::uint32_t timestampMode, twoChannelEngine;
    const char* name;
    bool message;
  };
  const Case cases[] = {
      {1, 0, 0, 0, 2, 0, "Mine", false},            // name and file only; the rest keeps its defaults
      {261, 0xFFFF, 6, 7, 1, 0, "Mine", false},     // flags: bits 0-2 only; G4 read and cleared
      {262, 0, 7, 0, 1, 0, "Mine", false},
      {263, 0, 8, 0, 1, 0, "Mine", false},          // one more value than 262
      {300, 0, 0, 0, 2, 0, "Default", true},        // unsupported: nothing read
  };
  for (const Case& c : cases) {
    // Schema 300 gets a tag and no body. The sentinel then follows at once, which proves that
    // nothing was read for it.
    Stream s = c.schema == 300 ? Stream().Tag(300, "RecordingOptions") : OptionsStream(c.schema, c.flags, c.gated);
    s.I32(kSentinel);
    platform::RecordingMessageBoxes boxes;
    platform::MemoryArchiveStream stream(&s.bytes);
    platform::Archive ar(platform::Archive::load, &stream);
    std::unique_ptr<legacy::RecordingOptions> options(ar.ReadObjectAs<legacy::RecordingOptions>());
    // Even an unsupported schema yields an object, one with its default values, so the caller gets
    // a message but no null pointer.
    ASSERT_TRUE(options) << c.schema;
    std::uint32_t after = 0;
    ar >> after;
    EXPECT_EQ(after, kSentinel) << c.schema;
    EXPECT_EQ(options->optionsName, c.name) << c.schema;
    EXPECT_EQ(options->controlWord, c.controlWord) << c.schema;
    EXPECT_EQ(options->timestampMode, c.timestampMode) << c.schema;
    EXPECT_EQ(options->twoChannelEngine, c.twoChannelEngine) << c.schema;
    EXPECT_EQ(boxes.Texts(), c.message ? std::vector<std::string>{"Unsupported version of Recording Options."}
                                       : std::vector<std::string>{})
        << c.schema;
  }
}

// The first part reads a hand-built record of schema 1. The second stores a current record, raises
// its schema by one and reads it back.
TEST(OlderRecords, FileInfoOfSchemaOneAndOfALaterSchema) {
  Stream one;
  one.Tag(1, "RecFileInfo").U16(0x0121).Str("An old comment").I32(kSentinel);
  {
    platform::MemoryArchiveStream stream(&one.bytes);
    platform::Archive ar(platform::Archive::load, &stream);
    std::unique_ptr<legacy::RecFileInfo> info(ar.ReadObjectAs<legacy::RecFileInfo>());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->applicationVersion, 0x0121);
    EXPECT_EQ(info->comment, "An old comment");
    // Schema 1 carries only a version and a comment, so the pointer to the options stays null.
    EXPECT_EQ(info->options, nullptr);
    std::uint32_t after = 0;
    ar >> after;
    EXPECT_EQ(after, kSentinel);
  }
  // A schema above 7 is read as 7, then reported.
  std::vector<std::uint8_t> later;
  {
    platform::MemoryArchiveStream stream(&later);
    platform::Archive ar(platform::Archive::store, &stream);
    legacy::RecFileInfo info;
    info.comment = "Later";
    ar.WriteObject(&info);
    ar << kSentinel;
    // The archive is closed before the bytes are looked at and changed, so that everything stored
    // is in the vector by then.
    ar.Close();
  }
  // Bytes 0 and 1 are the new-class tag and byte 2 is the low byte of the schema. The check makes
  // sure the next line changes the schema and nothing else.
  ASSERT_EQ(later[2], 7);
  later[2] = 8;
  platform::RecordingMessageBoxes boxes;
  platform::MemoryArchiveStream stream(&later);
  platform::Archive ar(platform::Archive::load, &stream);
  std::unique_ptr<legacy::RecFileInfo> info(ar.ReadObjectAs<legacy::RecFileInfo>());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->comment, "Later");
  std::uint32_t after = 0;
  ar >> after;
  // The body was stored as schema 7, so meeting the sentinel here shows that schema 8 was read
  // with the layout of 7 to its end.
  EXPECT_EQ(after, kSentinel);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Unsupported version of Rec File Info."});
}
