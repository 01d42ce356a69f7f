#include "documents/CUsbTraceFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "documents/CUsbErrorIndex.h"
#include "documents/UsbErrorTypes.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CTraPool.h"

namespace {

std::string TempPath(const std::string& name) { return testsupport::ProcessPath(name); }

std::string Write(const std::string& name, const std::string& text, int productType = 0) {
  const std::string path = TempPath(name);
  std::string error;
  EXPECT_TRUE(WriteUsbSynthTrace(text, path, productType, &error)) << error;
  return path;
}

int Tool(const std::vector<std::string>& args, std::string& out) {
  std::ostringstream o, e;
  const int rc = RunTraceTool(args, o, e);
  out = o.str() + e.str();
  return rc;
}

const char kControlAndBulk[] =
    "SOF 7\n"
    "SETUP 0 0\nDATA0 80 06 00 01 00 00 40 00\nACK\n"
    "IN 5 1\nDATA1 11 22 33\nACK\n"
    "OUT 5 1\nDATA0 44\nACK\n"
    "IN 5 2\nNAK\n"
    "IN 6 3\n"
    "gap 3us\nSOF 8\n"
    "IN 1 1 pid=0x11\n";

TEST(UsbErrorTypes, FifteenTypesInTheProgramsOrder) {
  const UsbErrorType* t = GetUsbErrorTypes();
  const std::uint32_t bits[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 2048, 4096, 1024, 8192, 0x4000, 0};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(t[i].bit, bits[i]) << i;
  EXPECT_STREQ(t[7].longName, "Babble End (LOA)");
  EXPECT_STREQ(t[7].shortName, "BadEnd");
  EXPECT_STREQ(t[12].longName, "Analyzer Internal Error");
  EXPECT_STREQ(t[14].shortName, "BadOTGSigVal");
  EXPECT_EQ(t[0].flag, 1);
  EXPECT_EQ(t[15].longName[0], '\0');
  EXPECT_EQ(GetUsbErrorTypeTable().size(), 15u);
}

TEST(CUsbTraceFile, OpensDecodesAndListsWhatTheTraceHolds) {
  const std::string path = Write("control.usb", kControlAndBulk);
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->GetPacketCount(), 15u);
  EXPECT_EQ(doc->GetInfoBlock()->version, 11u);
  EXPECT_EQ(doc->GetChannelSpeed(0), 1);
  EXPECT_EQ(doc->GetChannelSpeed(1), 3);
  ASSERT_TRUE(DecodeUsbLevels(*doc, 1));
  CTraPool& store = *doc->GetStore();
  ASSERT_EQ(store.GetItemCount(1), 5u);
  EXPECT_EQ(doc->GetFrameCount(), 2);
  EXPECT_TRUE(doc->HasPacketClasses());
  EXPECT_EQ(doc->GetPacketClass(0), 5);
  EXPECT_EQ(doc->GetPacketClass(14), UsbPacketClass::kUnclassified);
  EXPECT_EQ(doc->GetDecodingTable().valid, 1);

  // The error index, filled while the records were written.
  CUsbErrorIndex* index = doc->GetUsbErrorIndex();
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->GetOccurrenceCount(UsbErrorBit::kBadPid, 0), 1);
  EXPECT_EQ(index->FindEntry(UsbErrorBit::kBadPid, 0)[0], 14);
  // Endpoint 0 of device 0 (control), endpoint 1 of device 5 with IN and
  // OUT (an IN and an OUT entry), endpoint 2 of 5 and endpoint 3 of 6.
  const std::vector<std::uint32_t>& endpoints = index->GetEndpointList();
  ASSERT_EQ(endpoints.size(), 5u);
  auto kind = [](std::uint32_t e) { return (e >> 13) & 7; };
  EXPECT_EQ(endpoints[0] & 0x1FFF, 0u);
  EXPECT_EQ(kind(endpoints[0]), 4u);
  EXPECT_EQ(endpoints[1] & 0x1FFF, 5u | (1u << 8));
  EXPECT_EQ(kind(endpoints[1]), 3u);
  EXPECT_EQ(endpoints[1] & CUsbErrorIndex::kOutSeen, 0u);
  EXPECT_EQ(kind(endpoints[2]), 2u);
  EXPECT_EQ(endpoints[2] & CUsbErrorIndex::kInSeen, 0u);
  EXPECT_EQ((endpoints[1] >> 20) & 3, 1u);  // full speed
  EXPECT_EQ(index->GetDataLengthList(), (std::vector<std::int32_t>{1, 3, 8}));
  EXPECT_EQ(index->GetPidMask() & (1u << 5), 1u << 5);
  EXPECT_EQ(index->GetRecordKindMask() & 0xF, 2u);
  EXPECT_EQ(index->UploadCounters()[0], 40u);
}

// The decoder writes the classes straight into the document's table: every
// packet gets its own (PID code, 254 for a bad PID) and the spare entries
// past the last packet stay "not classified yet".
TEST(CUsbTraceFile, DecodingClassifiesEveryPacketInTheDocumentsTable) {
  const std::string path = Write("classes.usb", kControlAndBulk);
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  ASSERT_TRUE(doc);
  ASSERT_TRUE(DecodeUsbLevels(*doc, 1));
  std::int32_t count = 0;
  ASSERT_NE(doc->GetPacketClassTable(count), nullptr);
  EXPECT_EQ(count, 15 + 4);
  std::vector<int> classes;
  for (std::int32_t i = 0; i < count; ++i) classes.push_back(doc->GetPacketClass(i));
  const int spare = UsbPacketClass::kNotYetClassified;
  EXPECT_EQ(classes, (std::vector<int>{5, 4, 3, 11, 6, 2, 11, 7, 3, 11, 6, 10, 6, 5, UsbPacketClass::kUnclassified,
                                       spare, spare, spare, spare}));
}

// A packet count past the 32-bit range reaches the table as a negative
// count: the table is empty (no fill through a null buffer) and answers
// "not classified yet"; a later decode gets its table as usual.
TEST(CUsbTraceFile, ANegativePacketCountGivesAnEmptyClassTable) {
  CUsbTraceFile doc;
  EXPECT_EQ(doc.CreatePacketClasses(-1), -1);
  EXPECT_EQ(doc.CreatePacketClasses(INT32_MIN), -1);
  doc.SetPacketClass(0, 5);
  EXPECT_EQ(doc.GetPacketClass(0), UsbPacketClass::kNotYetClassified);
  doc.CreatePacketClasses(16);
  doc.SetPacketClass(3, 5);
  EXPECT_EQ(doc.GetPacketClass(3), 5);
  EXPECT_EQ(doc.GetPacketClass(4), UsbPacketClass::kNotYetClassified);
}

// Decoding again starts a fresh packet-class table on the job thread while
// the user-interface thread may scan it for a go-to (F3 during "Refresh
// Decoding"): the scan reads "not classified yet", never freed memory.
TEST(CUsbTraceFile, PacketClassesStayReadableWhileDecodingStartsAgain) {
  CUsbTraceFile doc;
  constexpr std::int32_t kPackets = 4096;
  doc.CreatePacketClasses(kPackets);
  std::atomic<bool> done{false};
  std::thread decoder([&] {
    for (int run = 0; run < 300; ++run) {
      doc.CreatePacketClasses(kPackets);
      for (std::int32_t i = 0; i < kPackets; i += 64) doc.SetPacketClass(i, 5);
    }
    done = true;
  });
  int odd = 0;
  while (!done) {
    for (std::int32_t i = 0; i < kPackets; i += 64) {
      const std::uint8_t c = doc.GetPacketClass(i);
      if (c != 5 && c != UsbPacketClass::kNotYetClassified) ++odd;
    }
  }
  decoder.join();
  EXPECT_EQ(odd, 0);
}

TEST(CUsbTraceFile, RefusesForeignFilesWithTheProgramsTexts) {
  platform::RecordingMessageBoxes boxes;
  const std::string other = Write("other.usb", "SOF 1\n", 5);
  CUsbTraceFile doc;
  doc.SetAutoDelete(false);
  EXPECT_FALSE(doc.OnOpenDocument(other));
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], "Incorrect File Format!\r\n\r\nThis file is produced by another Varnel Analyzer, USBVantix");

  boxes.Clear();
  CUsbTraceFile second;
  second.SetAutoDelete(false);
  EXPECT_FALSE(second.OnOpenDocument(TempPath("trace.usbx")));
  EXPECT_FALSE(second.OnOpenDocument(TempPath("missing.USB")));
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Not a trace file", "Unable to open file " + TempPath("missing.USB") +
                                                                               " (No such file or directory)"}));

  // A file with neither magic is refused with its name; an older format
  // is offered for conversion, and No leaves it.
  boxes.Clear();
  std::ofstream(TempPath("plain.usb")) << "nothing of a trace here, just some text";
  EXPECT_FALSE(second.OnOpenDocument(TempPath("plain.usb")));
  EXPECT_EQ(boxes.Texts(),
            (std::vector<std::string>{TempPath("plain.usb") + "\n\nis not a trace file of a known format."}));
  boxes.Clear();
  std::ofstream(TempPath("old.usb")) << "xxZEDAUSBKQ1.0,2,000 and ZEDAUSBDravoScrulFile";
  boxes.QueueAnswer(platform::IDNO);
  EXPECT_FALSE(second.OnOpenDocument(TempPath("old.usb")));
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_NE(boxes.Texts()[0].find("recorded using the Varnel USB Dravo analyzer"), std::string::npos);
  EXPECT_NE(boxes.Texts()[0].find("the USBVantix software"), std::string::npos);
}

TEST(CUsbTraceFile, FileInformationText) {
  const std::string path = Write("info.usb", "speed hs\nSOF 1\nchannel 1\nspeed fs\nSOF 2\n", 12);
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->GetFileInfoText(),
            "Recorded on Channel number :   0\r\n   while Recording other Channels : 1 \r\n"
            "\r\nChannel 0  is High Speed.\r\nChannel 1  is Full Speed."
            "\r\nRecorded on product : USBVantix Classic  QMXS 4100H\r\n");
  std::string run;
  doc->AppendRunInfoText(run);
  EXPECT_EQ(run, "The name of the application run by user:  USBVantix.exe");
}

TEST(CUsbTraceFile, InformationBlockVersionsAndLengths) {
  const std::string path = Write("block.usb", "SOF 1\n");
  // Entry 1 rewritten as a version-4 block of speeds 3, 3: read as 0, 3.
  {
    platform::File file;
    ASSERT_TRUE(file.Open(path, platform::File::modeReadWrite));
    TraceFileHeader header;
    file.ReadAt(0, header.Data(), TraceFileHeader::kSize);
    const TraceSectionEntry entry = header.GetSection(TraceSection::kInfoBlock);
    EXPECT_EQ(entry.length, 96);
    UsbInfoBlock block = UsbInfoBlock::Defaults();
    block.version = 4;
    auto bytes = block.ToBytes();
    file.Seek(entry.offset, platform::File::begin);
    file.Write(bytes.data(), 96);
  }
  CUsbTraceFile doc;
  doc.SetAutoDelete(false);
  ASSERT_TRUE(doc.ReadHeader(path));
  EXPECT_EQ(doc.GetInfoBlock()->version, 4u);
  EXPECT_EQ(doc.GetChannelSpeed(0), 0);
  EXPECT_EQ(doc.GetChannelSpeed(1), 3);
  EXPECT_EQ(doc.GetInfoBlock()->externalInputCount, 2u);
  EXPECT_EQ(doc.GetInfoBlock()->daughterboardId, 64u);

  // An entry 1 of 5 bytes is skipped: version 0, origin 2, the speeds of
  // the first packet (full speed: channel 1), and every later field as an
  // older block leaves it.
  doc.GetHeader()->SetSectionLength(TraceSection::kInfoBlock, 5);
  doc.ReadInfoBlock(true);
  const UsbInfoBlock& shortBlock = *doc.GetInfoBlock();
  EXPECT_EQ(shortBlock.version, 0u);
  EXPECT_EQ(shortBlock.origin, 2u);
  EXPECT_EQ(doc.GetChannelSpeed(0), 3);
  EXPECT_EQ(doc.GetChannelSpeed(1), 1);
  EXPECT_EQ(shortBlock.externalInputCount, 2u);
  EXPECT_EQ(shortBlock.hiSpeedBoard, 0u);
  EXPECT_EQ(shortBlock.daughterboardId, 64u);

  // Builds 17 to 34 stored the recorded channels swapped.
  doc.GetHeader()->SetU32(TraceHeaderField::kRecordedChannels, 1);
  doc.GetHeader()->SetU32(TraceHeaderField::kSoftwareBuild, 17);
  EXPECT_EQ(doc.GetRecordedChannels(), 2u);
  doc.GetHeader()->SetU32(TraceHeaderField::kSoftwareBuild, 35);
  EXPECT_EQ(doc.GetRecordedChannels(), 1u);

  EXPECT_EQ(doc.EnsureWorkBuffer(10), 1);
  EXPECT_EQ(doc.GetWorkBufferSize(), 65536);
  EXPECT_EQ(doc.EnsureWorkBuffer(200000001), 0);
  EXPECT_NE(doc.GetWorkBuffer(), nullptr);
}

TEST(CUsbTraceFile, VeryLargeTracesAskAndStillPlanForEveryPacket) {
  platform::RecordingMessageBoxes boxes;
  CUsbTraceFile doc;
  doc.SetAutoDelete(false);
  doc.SetHeader(std::make_unique<TraceFileHeader>());
  doc.GetHeader()->SetItemCount(1u << 24);
  EXPECT_EQ(doc.EstimateItemCount(1), 1 << 24);
  EXPECT_TRUE(boxes.Texts().empty());
  doc.GetHeader()->SetItemCount((1u << 24) + 3);
  boxes.QueueAnswer(platform::IDNO);
  // A "No" no longer halves the plan: the level has room for every packet.
  EXPECT_EQ(doc.EstimateItemCount(1), (1 << 24) + 3);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0].rfind("This is an EXTREMELY large trace. (16777219 packets)\nHit 'Yes'", 0), 0u);
}

TEST(CUsbTraceFile, DecodersOfTheLevelsAndTheirProgress) {
  const std::string path = Write("factory.usb", "SOF 1\n");
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  ASSERT_TRUE(doc);
  EXPECT_NE(doc->CreateDecoder(1, 0), nullptr);
  EXPECT_EQ(doc->CreateDecoder(0, 0), nullptr);
  EXPECT_EQ(doc->CreateDecoder(4, 0), nullptr);
  EXPECT_EQ(doc->CreateDecoder(29, 0), nullptr);
  // A pass over 5000 items shows no percentage; one over 5001 does.
  EXPECT_EQ(CLevelDecoderJob::ProgressTotal(5000), 0u);
  EXPECT_EQ(CLevelDecoderJob::ProgressTotal(5001), 5001u);
  // Items and marks outside the trace are ignored.
  doc->SetItemMark(-1, 1);
  doc->SetItemMark(1, 1);
  EXPECT_FALSE(doc->AreItemMarksOn());
  doc->SetItemMark(0, 3);
  doc->SetItemMarksOn(1);
  EXPECT_EQ(doc->GetItemMark(0), 1);
  EXPECT_EQ(doc->GetItemMark(1), 0);
  std::string name;
  EXPECT_EQ(doc->GetDualRoleDeviceName(name, 2), "??");
  EXPECT_EQ(CountLowZeroBits(0x00, 0), 8);
  EXPECT_EQ(CountLowZeroBits(0x00, 1), 7);
  EXPECT_EQ(CountLowZeroBits(0x01, 1), 7);
  EXPECT_EQ(CountLowZeroBits(0x28, 0), 3);
}

// What a script or a user gets from tracetool on a file it cannot read or
// an option it does not know: the file and why, or the usage; never an
// option taken for a file name.
TEST(TraceTool, FailuresNameTheFileAndWhyAndUnknownOptionsAreUsageErrors) {
  const std::string gone = TempPath("gone.usb");
  const std::string empty = TempPath("empty.usb");
  const std::string trace = Write("merge-me.usb", "SOF 1\n");
  const std::string text = TempPath("notes.txt"), textUsb = TempPath("notes.usb"), longText = TempPath("long.txt");
  { std::ofstream touch(empty); }
  std::ofstream(text) << "not a trace\n";
  std::ofstream(textUsb) << "not a trace either\n";
  // Long enough to hold a trace file's whole header.
  std::ofstream(longText) << std::string(2000, 'x') << "\n";
  // Bytes of no format at all, and a trace of the older program.
  const std::string noise = TempPath("noise.usb"), older = TempPath("older.usb");
  {
    std::mt19937 random(99);
    std::string bytes(4096, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    std::ofstream(noise, std::ios::binary) << bytes;
  }
  std::ofstream(older) << "xxZEDAUSBDravoScrulFile 1.0" << std::string(2000, ' ');
  // A trace cut short in its header and one cut after it.
  std::ifstream in(trace, std::ios::binary);
  const std::string whole{std::istreambuf_iterator<char>(in), {}};
  const std::string cutHeader = TempPath("cut-header.usb"), cutRecords = TempPath("cut-records.usb");
  std::ofstream(cutHeader, std::ios::binary) << whole.substr(0, 700);
  std::ofstream(cutRecords, std::ios::binary) << whole.substr(0, 1500);
  const std::string wholeSize = std::to_string(whole.size());
  const auto unknown = [](const std::string& path) { return path + "\n\nis not a trace file of a known format."; };
  const std::string cutShort =
      "Unable to open file " + cutRecords + " (the file is shorter than its header says: 1500 of " + wholeSize + " bytes)";
  auto notFound = [](const std::string& path, const char* why) {
    return "File Not Found.\n\n\nFile:\n\n     " + path + "\n\n" + why + " \nCannot Merge.";
  };
  const struct {
    std::vector<std::string> args;
    int rc;
    std::string err;  // its first lines, up to a line end
  } cases[] = {
      {{"header", empty}, 1, "Unable to open file " + empty + " (the file is empty)"},
      {{"convert", gone, "-o", TempPath("c.usb")}, 1, "Unable to open file " + gone + " (No such file or directory)"},
      {{"records", "--bogus"}, 2, "tracetool: unknown option --bogus"},
      {{"synth", "--bogus", "-o", TempPath("s.usb")}, 2, "tracetool: unknown option --bogus"},
      {{"merge", gone, gone, "-o", TempPath("m.usb"), "-x"}, 2, "tracetool: unknown option -x"},
      // A merge looks at each file first, as the program's does.
      {{"merge", gone, trace, "-o", TempPath("m.usb")}, 1, notFound(gone, "cannot be found.")},
      {{"merge", text, trace, "-o", TempPath("m.usb")}, 1, notFound(text, "is not a .usb file.")},
      {{"merge", trace, gone, "-o", TempPath("m.usb")}, 1, notFound(gone, "cannot be found.")},
      // A file that is no trace, whatever it holds and however long: the
      // programs' words, which name the file.
      {{"info", textUsb}, 1, unknown(textUsb)},
      {{"records", textUsb}, 1, unknown(textUsb)},
      {{"errors", textUsb}, 1, unknown(textUsb)},
      {{"header", textUsb}, 1, unknown(textUsb)},
      {{"info", text}, 1, unknown(text)},
      {{"records", longText}, 1, unknown(longText)},
      {{"info", noise}, 1, unknown(noise)},
      {{"records", noise}, 1, unknown(noise)},
      {{"errors", noise}, 1, unknown(noise)},
      {{"header", noise}, 1, unknown(noise)},
      {{"decode", noise, "--dump", "1"}, 1, unknown(noise)},
      {{"info", older}, 1, older + "\n\nis a trace of an earlier analyzer: tracetool convert " + older + " -o NEW.usb converts it."},
      // A trace cut short: the file and that it is short.
      {{"header", cutHeader}, 1, "Unable to open file " + cutHeader + " (the file is shorter than a trace header: 700 of 1024 bytes)"},
      {{"info", cutHeader}, 1, "Unable to open file " + cutHeader + " (the file is shorter than a trace header: 700 of 1024 bytes)"},
      {{"records", cutRecords}, 1, cutShort},
      {{"header", cutRecords}, 1, cutShort},
      // A value out of range says which values count.
      {{"decode", trace, "--dump", "0"}, 2, "tracetool: --dump 0: LEVEL is 1-3"},
      {{"decode", trace, "--dump", "two"}, 2, "tracetool: --dump two: LEVEL is 1-3"},
      // No trace is written that every reader refuses.
      {{"synth", text, "-o", TempPath("p.usb"), "--product-type", "2"}, 2,
       "tracetool: --product-type 2: the programs read traces of product types 10-29 only"},
      {{"synth", text, "-o", TempPath("p.usb"), "--product-type", "12x"}, 2,
       "tracetool: --product-type 12x: the programs read traces of product types 10-29 only"},
      // An option in the command's place.
      {{"--bogus", trace}, 2, "tracetool: unknown option --bogus"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunTraceTool(c.args, out, err), c.rc) << c.args[1];
    const std::string said = err.str();
    EXPECT_EQ(said.substr(0, c.err.size()), c.err) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(said.size() > c.err.size() ? said.substr(c.err.size(), 1) : "", "\n") << said;
    if (c.rc == 2) EXPECT_NE(said.find("usage: tracetool"), std::string::npos);
  }
  // The program says the same of the same files.
  for (const std::string& path : {textUsb, noise, cutRecords}) {
    platform::RecordingMessageBoxes boxes;
    CUsbTraceFile doc;
    doc.SetAutoDelete(false);
    EXPECT_FALSE(doc.OnOpenDocument(path));
    ASSERT_EQ(boxes.Texts().size(), 1u) << path;
    std::ostringstream toolOut, toolErr;
    EXPECT_EQ(RunTraceTool({"info", path}, toolOut, toolErr), 1);
    EXPECT_EQ(toolErr.str(), boxes.Texts()[0] + "\n") << path;
  }
  EXPECT_FALSE(platform::FileExists(TempPath("m.usb")));
  EXPECT_FALSE(platform::FileExists(TempPath("p.usb")));
  // A script that cannot be opened: the interpreter's words and the reason.
  std::string out;
  EXPECT_EQ(Tool({"script", "call", TempPath("none.dec"), "F"}, out), 1);
  EXPECT_NE(out.find("errors=\\nError  : Unable to open input file: " + TempPath("none.dec") +
                     " (No such file or directory)\\n\n"),
            std::string::npos)
      << out;
}

// The file information as text: the link of the program's page that opens
// the recording options in a window is not text.
TEST(TraceTool, InfoIsPlainText) {
  std::string out;
  ASSERT_EQ(Tool({"info", Write("info.usb", "SOF 1\n")}, out), 0);
  EXPECT_NE(out.find("Recording Options :\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    Chirp Reset Time: 50 mSec\n\nRecorded on Channel number :   0\n"), std::string::npos) << out;
  EXPECT_EQ(out.find('<'), std::string::npos) << out;
  EXPECT_EQ(out.find("Open Recording Options"), std::string::npos) << out;
}

TEST(TraceTool, DecodeDumpOfLevelOne) {
  const std::string path = Write("dump.usb",
                                 "speed hs\nSOF 3\n"
                                 "OUT 4 2\nDATA1 01 02\nNYET\n"
                                 "SPLIT 2 3 complete et=bulk\nIN 1 1\nDATA0 0a\nACK\n"
                                 "PING 4 2\nNAK\n");
  std::string out;
  ASSERT_EQ(Tool({"decode", path, "--dump", "1"}, out), 0) << out;
  EXPECT_EQ(out,
            "0\t1\t3\tsplit=0\taddress=4\tendpoint=2\ttoken=OUT\tspeed=hs\tchannel=0\thost=0\thandshake=NYET"
            "\tlate=0\tmarks=3\terror=0\tlength=2\tdata=DATA1\tmsb=0\ttype=interrupt\n"
            "1\t4\t7\tsplit=1\taddress=1\tendpoint=1\ttoken=IN\tspeed=hs\tchannel=0\thost=0\thandshake=ACK"
            "\tlate=0\tmarks=0\terror=0\tlength=1\tdata=DATA0\tmsb=0\ttype=bulk\thub=2\tsc=complete\tport=3"
            "\tframe=3\tmicroframe=6\n"
            "2\t8\t9\tsplit=0\taddress=4\tendpoint=2\ttoken=PING\tspeed=hs\tchannel=0\thost=0\thandshake=NAK"
            "\tlate=0\tmarks=0\terror=0\tlength=-\ttype=control\n");

  ASSERT_EQ(Tool({"errors", path}, out), 0);
  EXPECT_EQ(out.substr(0, out.find('\n', out.find('\n') + 1)), "Bad PID\t0\nBad CRC5\t0");
  EXPECT_EQ(Tool({"decode", path, "--dump"}, out), 2);
}

// A transaction takes the error code of its packets that the error index
// lists: the decoder looks them up only for packets whose size-table word
// carries the has-errors mark, which the walk hands it with each packet.
TEST(TraceTool, DecodeDumpGivesTransactionsTheirPacketsErrors) {
  const std::string path = Write("crcerrors.usb",
                                 "speed hs\nSOF 3\n"
                                 "OUT 4 2\nDATA1 01 02 crc16=0x1234\nACK\n"
                                 "IN 4 1 crc5=0x00\nNAK\n"
                                 "IN 4 1\nDATA0 05\nACK\n");
  std::string out;
  ASSERT_EQ(Tool({"decode", path, "--dump", "1"}, out), 0) << out;
  EXPECT_EQ(out,
            "0\t1\t3\tsplit=0\taddress=4\tendpoint=2\ttoken=OUT\tspeed=hs\tchannel=0\thost=0\thandshake=ACK"
            "\tlate=0\tmarks=3\terror=3\tlength=0\tdata=DATA1\tmsb=0\ttype=interrupt\n"
            "1\t4\t5\tsplit=0\taddress=4\tendpoint=1\ttoken=IN\tspeed=hs\tchannel=0\thost=0\thandshake=NAK"
            "\tlate=0\tmarks=0\terror=2\tlength=-\ttype=control\n"
            "2\t6\t8\tsplit=0\taddress=4\tendpoint=1\ttoken=IN\tspeed=hs\tchannel=0\thost=0\thandshake=ACK"
            "\tlate=0\tmarks=0\terror=0\tlength=1\tdata=DATA0\tmsb=0\ttype=control\n");
}

// A level of many items goes out in several writes: the lines still come
// out whole, once each and in item order, as the item's own line reads.
TEST(TraceTool, DecodeDumpOfManyItemsKeepsTheirOrder) {
  std::string text = "speed fs\n";
  for (int frame = 0; frame < 300; ++frame) {
    text += "SOF " + std::to_string(frame) + "\n";
    for (int k = 0; k < 4; ++k) text += "IN " + std::to_string(1 + (frame + k) % 9) + " 1\nNAK\n";
    text += "OUT 2 3\nDATA0 " + std::to_string(10 + frame % 80) + "\nACK\n";
  }
  const std::string path = Write("many.usb", text);
  std::string out;
  ASSERT_EQ(Tool({"decode", path, "--dump", "1"}, out), 0) << out;

  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  ASSERT_TRUE(doc);
  ASSERT_TRUE(DecodeUsbLevels(*doc, 1));
  const std::uint32_t count = doc->GetStore()->GetItemCount(1);
  ASSERT_EQ(count, 1500u);  // some 200 KB of lines
  std::string expected;
  for (std::uint32_t i = 0; i < count; ++i) expected += FormatTransactionLine(*doc, MakeItemId(1, i)) + "\n";
  EXPECT_EQ(out, expected);
}

}  // namespace

#include "documents/CErrorRangeWalker.h"
#include "documents/tests/TestDocuments_p.h"
#include "trace/CUsbPacketEntity.h"

namespace {

// An index of three leaves over 0-99, 100-199 and 200-249.
struct RangeTree {
  CTestErrorIndex root;
  RangeTree() {
    root.SetSizeMapEntry(1, 100);
    CUsbPacketEntity reader(nullptr);
    for (std::uint32_t i = 0; i < 250; ++i) root.AddItemAt(reader, MakeItemId(0, i));
    root.Close();
    root.SetCompletion(0);
  }
};

std::vector<std::pair<std::int32_t, std::int32_t>> Ranges(const CErrorIndex& root, std::int32_t from,
                                                          std::int32_t to, ErrorNodeFilter filter = {}) {
  std::vector<std::pair<std::int32_t, std::int32_t>> out;
  for (CErrorRangeWalker w(&root, from, to, std::move(filter)); w.IsValid(); w.Advance())
    out.emplace_back(w.First(), w.Last());
  return out;
}

TEST(ErrorRangeWalker, LeafRangesWithinTheWalkBothWaysAndFiltered) {
  RangeTree tree;
  ASSERT_EQ(tree.root.Children().size(), 3u);
  using R = std::vector<std::pair<std::int32_t, std::int32_t>>;
  EXPECT_EQ(Ranges(tree.root, 50, 220), (R{{50, 99}, {100, 199}, {200, 220}}));
  EXPECT_EQ(Ranges(tree.root, 220, 50), (R{{220, 200}, {199, 100}, {99, 50}}));
  EXPECT_EQ(Ranges(tree.root, 120, 130), (R{{120, 130}}));
  // The middle leaf refused: its items are not visited.
  auto notMiddle = [](const CErrorIndex& n) { return n.GetFirstItem() != 100; };
  EXPECT_EQ(Ranges(tree.root, 0, 249, notMiddle), (R{{0, 99}, {200, 249}}));

  // A range search over level 0 through the index.
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(Write("ranges.usb", std::string(300, '\n') + "SOF 1\n"));
  ASSERT_TRUE(doc);
  CErrorIndexRangeSource source(&tree.root, notMiddle);
  EXPECT_TRUE(source.CoversEveryItem());
  TraceWalkSpec spec;
  spec.document = doc.get();
  spec.levels = LevelMask::OfLevel(0);
  spec.errorRanges = &source;
  spec.end = {MakeItemId(0, 0), -1};
  auto walker = CreateTraceItemWalker(spec);
  ASSERT_NE(dynamic_cast<CRangeSearchWalker*>(walker.get()), nullptr);
  EXPECT_EQ(walker->GetIndex(), 0);
}

}  // namespace
