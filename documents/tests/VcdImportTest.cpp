// The VCD import: a dump written from known packets comes back as exactly
// those packets, conditions become the right records, the tokeniser takes
// the dump as the standard writes it, and the import never harms a file it
// did not create.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "documents/CUsbVCDtoTraceFile.h"
#include "documents/CUsbTraceFile.h"
#include "documents/VcdImport.h"
#include "documents/tests/VcdWriter_p.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/HookGuard.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CBusTimeStamp.h"
#include "trace/ProgressReporter.h"
#include "trace/UsbPacketRecord.h"

namespace {

VcdImportParams QuietParams() {
  VcdImportParams p;
  p.keepIntermediateFiles = 0;
  return p;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> Record(CAnalyzerDoc& doc, std::uint32_t index) {
  const LevelItemId item = MakeItemId(0, index);
  std::vector<std::uint8_t> bytes(doc.GetRecordLength(item));
  doc.ReadItemBytes(item, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return bytes;
}

std::uint8_t Reverse(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) r = static_cast<std::uint8_t>(r | (0x80 >> i));
  return r;
}

double EventDurationNs(const std::vector<std::uint8_t>& r) {
  double d = 0;
  std::memcpy(&d, r.data() + UsbRecord::kHeaderSize, 8);
  return d;
}

std::int64_t TimeUnits(const std::vector<std::uint8_t>& r) {
  BusPosition p = BusPosition::FromBytes(r.data() + 4, 6);
  return BusPositionToTime(p);
}

const std::vector<std::vector<std::uint8_t>> kPackets = {
    {0x2D, 0x00, 0x10},                                          // SETUP
    {0xC3, 0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x40, 0x00, 0xDD, 0x94},  // DATA0
    {0xD2},                                                      // ACK
    {0x4B, 0xFF, 0xFF, 0xFF, 0x7E, 0x3F},                        // DATA1, much stuffing
};

}  // namespace

TEST(VcdImport, KnownPacketsComeBackWithTheirResetAndEop) {
  testsupport::TestFolder folder;
  platform::RecordingMessageBoxes boxes;
  vcdtest::VcdWriter w;
  w.Idle(2e6);
  const double resetStart = w.Now();
  w.Level(0, 10e9 / w.BitPs());  // a 10 ms reset
  w.Idle(1e6);
  for (const auto& p : kPackets) {
    w.Packet(p);
    w.Idle(500e3);
  }
  const std::string vcd = folder / "probe.vcd";
  WriteFile(vcd, w.Finish());

  int records = 0;
  EXPECT_EQ(ImportVcdFile(vcd, QuietParams(), &records), vcd + ".usb");
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
  EXPECT_GT(records, 0);
  EXPECT_FALSE(platform::FileExists(vcd + ".sig.dat"));  // not kept when asked so

  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(vcd + ".usb");
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->GetHeader()->GetItemCount(), 1 + kPackets.size());
  const std::vector<std::uint8_t> reset = Record(*doc, 0);
  EXPECT_EQ(reset[0], 15);  // SE0 event on channel 0
  EXPECT_NEAR(EventDurationNs(reset), 10e6, 100);
  EXPECT_NEAR(static_cast<double>(TimeUnits(reset)), resetStart / 10, 1);  // 0.01 ns units
  for (std::size_t i = 0; i < kPackets.size(); ++i) {
    const std::vector<std::uint8_t> r = Record(*doc, static_cast<std::uint32_t>(i + 1));
    ASSERT_EQ(r.size(), kPackets[i].size() + 11) << i;
    EXPECT_EQ(r[0], UsbRecord::kFullSpeed);
    EXPECT_EQ(UsbRecordEopField(r.data()), 10) << i;  // 2 bit times, times 5
    EXPECT_TRUE(r[1] & UsbRecord::kEopValidBit);
    EXPECT_TRUE(r[1] & UsbRecord::kSyncBit);
    for (std::size_t k = 0; k < kPackets[i].size(); ++k)
      EXPECT_EQ(r[UsbRecord::kHeaderSize + k], Reverse(kPackets[i][k])) << i << ":" << k;
    EXPECT_EQ(r.back(), 6);  // seven SYNC zero bits
  }
  EXPECT_EQ(doc->GetHeader()->GetText(TraceHeaderField::kSourceName, 64).size(), std::min<std::size_t>(vcd.size(), 60));
}

TEST(VcdImport, GlitchesVanishAndLowSpeedDecodes) {
  struct Case {
    int speed;
    bool glitch;
  } cases[] = {{1, true}, {2, false}, {2, true}};
  for (const Case& c : cases) {
    testsupport::TestFolder folder;
    platform::RecordingMessageBoxes boxes;
    vcdtest::VcdWriter w(c.speed);
    w.Idle(100 * w.BitPs());
    if (c.glitch) {
      // 0.05 bit times of K between two J states.
      w.Hold(w.K(), 0.05 * w.BitPs());
      w.Idle(100 * w.BitPs());
    }
    w.Packet({0x69, 0x82, 0x18});
    w.Idle(100 * w.BitPs());
    const std::string vcd = folder / "g.vcd";
    WriteFile(vcd, w.Finish());
    VcdImportParams params = QuietParams();
    params.speed = c.speed;
    ASSERT_FALSE(ImportVcdFile(vcd, params).empty()) << c.speed;
    EXPECT_TRUE(boxes.Texts().empty()) << c.speed << " " << boxes.Texts()[0];
    std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(vcd + ".usb");
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->GetHeader()->GetItemCount(), 1u);
    const std::vector<std::uint8_t> r = Record(*doc, 0);
    EXPECT_EQ(r[0], c.speed);
    EXPECT_EQ(r[UsbRecord::kHeaderSize], Reverse(0x69));
  }
}

// A state held for an absurd time (a damaged time line) is a long run of
// bits, not a number past what a long holds: the import ends with the
// packets before it.
TEST(VcdImport, AStateHeldForAnAbsurdTimeEndsTheImportWithWhatCameBefore) {
  testsupport::TestFolder folder;
  platform::RecordingMessageBoxes boxes;
  vcdtest::VcdWriter w;
  w.Idle(100 * w.BitPs());
  w.Packet({0x69, 0x82, 0x18});
  w.Idle(100 * w.BitPs());
  w.Hold(w.K(), 5e30);
  w.Idle(100 * w.BitPs());
  const std::string vcd = folder / "absurd.vcd";
  WriteFile(vcd, w.Finish());
  ASSERT_FALSE(ImportVcdFile(vcd, QuietParams()).empty());
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(vcd + ".usb");
  ASSERT_TRUE(doc);
  ASSERT_GE(doc->GetHeader()->GetItemCount(), 1u);
  const std::vector<std::uint8_t> first = Record(*doc, 0);
  ASSERT_EQ(first.size(), 3u + 11);
  EXPECT_EQ(first[UsbRecord::kHeaderSize], Reverse(0x69));
}

TEST(VcdImport, RecordsOfConditionsAndPackets) {
  VcdPacketRecord idle;
  idle.kind = 254;
  idle.timePs = 5e9;
  idle.durationPs = 2.5e9;  // 2.5 ms: no record
  EXPECT_TRUE(CUsbVCDtoTraceFile::ConvertRecord(idle, 1).empty());
  idle.durationPs = 4e9;  // 4 ms: a suspend of 1 ms, 3 ms after the idle began
  std::vector<std::uint8_t> r = CUsbVCDtoTraceFile::ConvertRecord(idle, 1);
  ASSERT_EQ(r.size(), 18u);
  EXPECT_EQ(r[0], 12);
  EXPECT_NEAR(EventDurationNs(r), 1e6, 1e-3);
  EXPECT_EQ(TimeUnits(r), 800000000);  // 8 ms in 0.01 ns

  VcdPacketRecord packet;
  packet.kind = 255;
  packet.eop = 10;
  packet.syncBits = 6;
  packet.data = {0xA5};
  r = CUsbVCDtoTraceFile::ConvertRecord(packet, 2);
  ASSERT_EQ(r.size(), 12u);
  EXPECT_EQ(r[0], 2);
  EXPECT_EQ(UsbRecordEopField(r.data()), 10);
  EXPECT_TRUE(r[1] & UsbRecord::kEopValidBit);
  EXPECT_EQ(r[10], 0xA5);
  EXPECT_EQ(r[11], 6);
  packet.eop = 0;
  r = CUsbVCDtoTraceFile::ConvertRecord(packet, 1);
  EXPECT_FALSE(r[1] & UsbRecord::kEopValidBit);
  // A time beyond a 64-bit count of 0.01 ns (a damaged dump's) is stamped
  // as the last one counted, stored as every stamp is.
  std::uint8_t last[BusPosition::kStoredSize];
  TimeToBusPosition(9'200'000'000'000'000'000).ToBytes(last);
  packet.timePs = 1.6e44;
  r = CUsbVCDtoTraceFile::ConvertRecord(packet, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(r.begin() + 4, r.begin() + 10), std::vector<std::uint8_t>(last, last + 6));

  VcdPacketRecord se0;
  se0.kind = 7;
  se0.durationPs = 10e9;
  r = CUsbVCDtoTraceFile::ConvertRecord(se0, 1);
  EXPECT_EQ(r[0], 15);
  EXPECT_NEAR(EventDurationNs(r), 10e6, 1e-3);
  se0.kind = 9;
  EXPECT_TRUE(CUsbVCDtoTraceFile::ConvertRecord(se0, 1).empty());
}

TEST(VcdImport, TimescaleAndIdentifiersAsTheStandardWritesThem) {
  struct Case {
    const char* header;
    double ps;
  } cases[] = {
      {"$timescale 1ns $end\n", 1000},
      {"$timescale\n  10 ps\n$end\n", 10},
      {"$timescale 100 us $end\n", 1e8},
      {"$timescale 1s $end\n", 1e12},
      {"$timescale 100fs $end\n", 0.1},
  };
  for (const Case& c : cases) {
    testsupport::TestFolder folder;
    platform::RecordingMessageBoxes boxes;
    const std::string vcd = folder / "t.vcd";
    WriteFile(vcd, std::string(c.header) +
                       "$var wire 1 D+p Dp $end $var wire 1 D-m Dn $end\n$var reg 4 % nibble $end\n"
                       "$enddefinitions $end\n#0\n1D+p\n0D-m\nb1111 %\n#5\n");
    CVcdImporter importer(vcd, QuietParams());
    EXPECT_TRUE(importer.Run());
    EXPECT_DOUBLE_EQ(importer.TimescalePs(), c.ps) << c.header;
    EXPECT_TRUE(importer.FoundSignals()) << c.header;
    importer.DeleteIntermediateFiles();
  }
}

TEST(VcdImport, ParameterFileNamesAreBounded) {
  VcdImportParams p;
  p.speed = 2;
  p.dPlusName = "DPLUS_SIGNAL_WITH_A_LONG_NAME";
  std::vector<std::uint8_t> bytes = p.ToBytes();
  ASSERT_EQ(bytes.size(), 72u);
  EXPECT_EQ(bytes[28 + 19], 0);  // the stored name keeps its end
  // A file whose names fill their 20 bytes without a zero byte.
  std::memset(bytes.data() + 28, 'A', 20);
  std::memset(bytes.data() + 48, 'B', 20);
  VcdImportParams read;
  ASSERT_TRUE(read.FromBytes(bytes.data(), bytes.size()));
  EXPECT_EQ(read.speed, 2);
  EXPECT_EQ(read.dPlusName, std::string(19, 'A'));
  EXPECT_EQ(read.dMinusName, std::string(19, 'B'));
  bytes[68] ^= 1;  // another marker: the block is not used
  VcdImportParams other;
  EXPECT_FALSE(other.FromBytes(bytes.data(), bytes.size()));
  EXPECT_EQ(other.dPlusName, "Dp");
  EXPECT_FALSE(other.FromBytes(bytes.data(), 40));
}

TEST(VcdImport, NothingFoundLeavesAnExistingTraceAlone) {
  testsupport::TestFolder folder;
  platform::RecordingMessageBoxes boxes;
  const std::string vcd = folder / "empty.vcd";
  WriteFile(vcd, "$timescale 1ps $end\n$var wire 1 ! clk $end\n#0\n1!\n#10\n0!\n#20\n");
  WriteFile(vcd + ".usb", "the user's own file");
  EXPECT_TRUE(ImportVcdFile(vcd, QuietParams()).empty());
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{
                               "Did not find symbol definitions for DPlus and DMinus\nPlease check your .vcd file for "
                               "the $var statements.",
                               "No packets found in source file.\nImport abandoned."}));
  EXPECT_EQ(ReadFile(vcd + ".usb"), "the user's own file");

  boxes.Clear();
  EXPECT_TRUE(ImportVcdFile(folder / "missing.vcd", QuietParams()).empty());
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Cannot open .vcd file.\nImport Aborted."});
}

TEST(VcdImport, ATraceHeldOpenIsNotReplaced) {
  testsupport::TestFolder folder;
  platform::RecordingMessageBoxes boxes;
  vcdtest::VcdWriter w;
  w.Packet({0xD2});
  w.Idle(1e6);
  const std::string vcd = folder / "held.vcd";
  WriteFile(vcd, w.Finish());
  ASSERT_FALSE(ImportVcdFile(vcd, QuietParams()).empty());
  const std::string before = ReadFile(vcd + ".usb");
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(vcd + ".usb");
  ASSERT_TRUE(doc);
  boxes.Clear();
  EXPECT_TRUE(ImportVcdFile(vcd, QuietParams()).empty());
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"File " + vcd + ".usb cannot be removed"});
  EXPECT_EQ(ReadFile(vcd + ".usb"), before);
}

TEST(VcdImport, KeptIntermediateFilesHoldTheTextsAndRecords) {
  testsupport::TestFolder folder;
  platform::RecordingMessageBoxes boxes;
  vcdtest::VcdWriter w;
  w.Idle(100 * w.BitPs());
  w.Packet({0x2D, 0x00, 0x10});
  w.Idle(100 * w.BitPs());
  const std::string vcd = folder / "kept.vcd";
  WriteFile(vcd, w.Finish());
  VcdImportParams params;  // keeps its files, with both texts
  ASSERT_EQ(ImportVcdFile(vcd, params), vcd + ".usb");
  EXPECT_TRUE(boxes.Texts().empty());
  const std::string parse = ReadFile(vcd + ".parse.txt");
  EXPECT_NE(parse.find("\nl:0003    bits_per_unit = 0.000012l:0014  1 0  1-J   0  120.00\n"
                       "l:0020  0 1  0-K   9999960  1.00\n"),
            std::string::npos)
      << parse;
  EXPECT_NE(parse.find("l:0099  0 0  SE0   12666616  2.00\nl:0102  1 0  1-J   12833282  "), std::string::npos) << parse;
  EXPECT_EQ(ReadFile(vcd + ".sig.dat").size() % 9, 0u);
  EXPECT_EQ(ReadFile(vcd + ".pkt.txt"),
            "     0 Idle   : 120.0 Bits   (10.000 uSec)\n"
            "     1 Packet S:7    3b   2D 00 10  EOP:2.00\n"
            "     2 Idle   : 0.0 Bits   (0.001 uSec)\n");  // the last state: 1000 ps
  std::FILE* pkt = std::fopen((vcd + ".pkt.dat").c_str(), "rb");
  ASSERT_TRUE(pkt);
  VcdPacketRecord record;
  std::vector<int> kinds;
  while (CVcdImporter::ReadPacketRecord(pkt, record)) kinds.push_back(record.kind);
  std::fclose(pkt);
  EXPECT_EQ(kinds, (std::vector<int>{254, 255, 254}));

  // Not kept: none of the four is left, and the trace is the same.
  const std::string trace = ReadFile(vcd + ".usb");
  params.keepIntermediateFiles = 0;
  ASSERT_EQ(ImportVcdFile(vcd, params), vcd + ".usb");
  for (const char* suffix : {".parse.txt", ".sig.dat", ".pkt.txt", ".pkt.dat"})
    EXPECT_FALSE(platform::FileExists(vcd + suffix)) << suffix;
  EXPECT_EQ(ReadFile(vcd + ".usb"), trace);
}

TEST(VcdImport, TenWarningsAreShownAndTheRestAreNot) {
  testsupport::TestFolder folder;
  platform::RecordingMessageBoxes boxes;
  vcdtest::VcdWriter w;
  w.Idle(100 * w.BitPs());
  for (int i = 0; i < 6; ++i) {  // two bad bit fractions each: 12 warnings
    w.Level(w.K(), 1.5);
    w.Level(w.J(), 1.5);
    w.Level(0, 2);
    w.Idle(100 * w.BitPs());
  }
  const std::string vcd = folder / "odd.vcd";
  WriteFile(vcd, w.Finish());
  ASSERT_FALSE(ImportVcdFile(vcd, QuietParams()).empty());
  const std::vector<std::string> texts = boxes.Texts();
  ASSERT_EQ(texts.size(), 10u);
  EXPECT_EQ(texts[0], "Index 1 in file " + vcd + "\nPacket 0\nBad bit fraction: 0.500000");
}

namespace {

// The dump grows after the import took its length, as when its writer is
// still running: the rest is appended when the parsing pass begins.
struct GrowingDump {
  static inline std::string path, rest;
  class Reporter : public ProgressReporter {
   public:
    void Begin(const std::string& caption, bool, std::uint32_t, CJobThread*) override {
      if (caption != "Parsing VCD file..." || rest.empty()) return;
      std::ofstream(path, std::ios::binary | std::ios::app) << rest;
      rest.clear();
    }
    int Advance(std::uint32_t) override { return 0; }
    void End() override {}
    int IsCancelled() const override { return 0; }
  };
};

}  // namespace

// A small dump's lines are read from a buffer of its own length; one that
// grew since is still read line by line, a long line whole (here the value
// changes of all the packets on one line, 20 kB).
TEST(VcdImport, ADumpThatGrowsWhileItIsImportedIsReadWhole) {
  testsupport::TestFolder folder;
  platform::RecordingMessageBoxes boxes;
  vcdtest::VcdWriter w;
  w.Idle(100 * w.BitPs());
  const std::string head = w.Text();
  for (int i = 0; i < 40; ++i) {
    w.Packet({0xC3, 0x80, 0x06, 0x00, 0x01});
    w.Idle(100 * w.BitPs());
  }
  std::string body = w.Finish().substr(head.size());
  std::replace(body.begin(), body.end() - 1, '\n', ' ');
  ASSERT_GT(body.size(), 16384u);
  const std::string vcd = folder / "growing.vcd";
  WriteFile(vcd, head + body);
  int wholeRecords = 0;
  ASSERT_FALSE(ImportVcdFile(vcd, QuietParams(), &wholeRecords).empty());
  ASSERT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
  ASSERT_EQ(wholeRecords, 40);
  const std::string whole = ReadFile(vcd + ".usb");

  // Hooked after a first import: that one may install the program's own
  // progress.
  WriteFile(vcd, head);
  GrowingDump::path = vcd;
  GrowingDump::rest = body;
  testsupport::HookGuard guard(&SetProgressReporterFactory, +[]() -> std::unique_ptr<ProgressReporter> {
    return std::make_unique<GrowingDump::Reporter>();
  });
  int records = 0;
  ASSERT_FALSE(ImportVcdFile(vcd, QuietParams(), &records).empty());
  EXPECT_TRUE(GrowingDump::rest.empty());
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
  EXPECT_EQ(records, 40);
  EXPECT_TRUE(ReadFile(vcd + ".usb") == whole);
}
