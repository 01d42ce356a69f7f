// The export of a trace range as a generator script: statement texts from
// records, the file writing, and a recorded trace back through the compiler.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "GenUsbDecode.h"
#include "generator/CUtgExporter.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/TraceTool.h"
#include "trace/UsbCrc.h"

using namespace gen;

namespace {

// Serves the exporter records held in memory. Packet and Event append them on one running clock,
// so a test sets the idle time between two rows through the gap it passes with the first. The
// records are public, so a test can add a marker or an end-of-packet pattern once Packet has
// pushed the row.
class FakeSource : public UtgExportSource {
 public:
  std::vector<UtgRecord> records;
  // 1 exports as file_speed=FULL and 0 is high speed. Packet copies the value into its record, so
  // a test that changes it does so before its first packet.
  int speed = 1;
  std::string path = "fake.usb";
  std::uint32_t PacketCount() override { return static_cast<std::uint32_t>(records.size()); }
  // Channel 0 alone carries the speed under test; another channel answers 3.
  int ChannelSpeed(int channel) override { return channel == 0 ? speed : 3; }
  int Divider() override { return 1; }
  std::string Path() override { return path; }
  // An index past the last record returns false and leaves r as it was.
  bool Read(std::uint32_t index, UtgRecord& r) override {
    if (index >= records.size()) return false;
    r = records[index];
    return true;
  }

  // Start time of the next record in nanoseconds. Packet and Event share it, so rows stay in time
  // order however the two are mixed.
  double now = 0;
  // A packet with the transmission-order PID byte; its time advances by
  // duration plus the gap after it.
  void Packet(std::uint8_t pid, double duration, double gapAfter, std::vector<std::uint8_t> fields = {}) {
    UtgRecord r;
    r.speed = speed;
    // Ten header bytes stand before the packet, the first holding the speed, so the PID lands at
    // offset 10.
    r.bytes.assign(10, 0);
    r.bytes[0] = static_cast<std::uint8_t>(speed);
    r.bytes.push_back(pid);
    r.bytes.insert(r.bytes.end(), fields.begin(), fields.end());
    // The length counts the PID and the fields but not the header: a frame start with two field
    // bytes gives 3 in a record of 13 bytes.
    r.payloadLength = static_cast<std::uint32_t>(1 + fields.size());
    r.startNs = now;
    r.durationNs = duration;
    records.push_back(r);
    now += duration + gapAfter;
  }
  void Event(int code, double duration, double gapAfter) {
    UtgRecord r;
    r.event = true;
    r.eventCode = code;
    r.bytes.assign(18, 0);
    // The mask keeps three bits of the code, so code 7 gives 0x0F here, while eventCode holds the
    // code unmasked.
    r.bytes[0] = static_cast<std::uint8_t>(0x08 | (code & 7));
    r.startNs = now;
    r.durationNs = duration;
    records.push_back(r);
    now += duration + gapAfter;
  }
};

// PID bytes with the first transmitted bit at the top: ACK is 0xD2 in the usual notation and 0x4B
// reversed, while 0xA5 reads the same both ways.
constexpr std::uint8_t kSof = 0xA5, kAck = 0x4B;

// Drops the heading comments, which name the file and the range, so that a test can compare the
// statements exactly. A text without file_speed= makes substr throw, which fails the test.
std::string Body(const std::string& text) { return text.substr(text.find("file_speed=")); }

}  // namespace

TEST(GenExport, StatementTexts) {
  FakeSource src;
  const double bit = 83.333;
  src.Packet(kAck, 100, 10.1 * bit);
  src.Packet(kAck, 100, 10.11 * bit);
  src.Packet(kAck, 100, 0);
  src.Event(7, 3000, 0);
  src.Event(7, 2000, 0);
  src.Event(7, 20, 0);
  UtgExportOptions options;
  options.includeDeviceSide = true;
  CUtgExporter exporter(src, options);
  const std::string text = exporter.BuildText(0, 5);
  EXPECT_EQ(Body(text),
            "file_speed=FULL \n\n\npid=ACK { idle=10 }\npid=ACK { idle=11 }\npid=ACK { idle=1 }\nreset=3 idle=1\nse0=2000 "
            "idle=1\nse0=34\n");
  EXPECT_NE(text.find(";  File fake.usb.\n;  Packets 0 to 5.\n\n;  Includes Device Side Packets \n"), std::string::npos);

  // A range of only frame starts at full speed: one empty_frames line.
  FakeSource frames;
  // 3000 ns of packet and 997000 ns of gap make exactly one full-speed frame of 1 ms, so the five
  // frame starts can be folded into one count.
  for (int i = 0; i < 5; ++i) frames.Packet(kSof, 3000, 997000, {0, 0});
  CUtgExporter frameExporter(frames, options);
  EXPECT_EQ(Body(frameExporter.BuildText(0, 4)), "file_speed=FULL \n\n\nempty_frames=5\n");
  // In device emulation the frame starts end at the frame's end too, and
  // such runs are dropped.
  UtgExportOptions deviceOptions;
  deviceOptions.deviceEmulation = true;
  deviceOptions.includeDeviceSide = true;
  CUtgExporter deviceExporter(frames, deviceOptions);
  EXPECT_EQ(Body(deviceExporter.BuildText(0, 4)), "file_speed=FULL \n\n\n");

  // Marker texts cannot end their value or add statements.
  EXPECT_EQ(CUtgExporter::SafeMarker("a\"b\r\nidle=1"), "a'b  idle=1");
  // A fraction of up to a tenth of a bit is dropped and a larger one rounds up, so small timing
  // noise in a recording does not add a bit to the idle time.
  EXPECT_EQ(CUtgExporter::RoundUpAboveTenth(10.1), 10);
  EXPECT_EQ(CUtgExporter::RoundUpAboveTenth(10.11), 11);
}

TEST(GenExport, ExactEopTexts) {
  FakeSource src;
  // Must come before Packet, which copies the speed into the record.
  src.speed = 0;
  src.Packet(kAck, 50, 1000);
  // The pattern goes onto the record just pushed. The second packet keeps an empty one and serves
  // as the successor that ends the range.
  src.records.back().hsEop = {0x7F, 0xFF};
  src.Packet(kAck, 50, 1000);
  UtgExportOptions options;
  options.exactEop = true;
  options.includeDeviceSide = true;
  CUtgExporter exporter(src, options);
  // The pattern is a bracket list, the only form the compiler reads.
  EXPECT_NE(exporter.BuildText(0, 1).find("pid=ACK { hi_eop=( 7F FF )"), std::string::npos);
}

TEST(GenExport, FailedWriteLeavesNoFile) {
  testsupport::TestFolder dir;
  FakeSource src;
  src.Packet(kAck, 100, 1000);
  src.Packet(kAck, 100, 1000);
  CUtgExporter exporter(src, UtgExportOptions{});
  // Collects the message boxes from here on, so it has to exist before the failing write whose
  // text is compared below.
  platform::RecordingMessageBoxes boxes;
  // The folder does not exist, so the output cannot be created: the call returns false and shows
  // one message.
  EXPECT_FALSE(exporter.WriteFile(dir / "missing/out.utg", 0, 1));
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Error: Unable to save packets in text format"}));
  // The same exporter writes again after the failure, which shows that the failed call left it
  // usable.
  EXPECT_TRUE(exporter.WriteFile(dir / "out.utg", 0, 1));
  std::ifstream in(dir / "out.utg");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 1000 ns divided by 83.333 ns is a hair over 12 bits, which the tenth rule takes down to 12.
  EXPECT_NE(text.find("pid=ACK { idle=12 }"), std::string::npos);
}

TEST(GenExport, RangeWithoutSelectedRowStartsAtFirstPacket) {
  FakeSource src;
  for (int i = 0; i < 3; ++i) src.Packet(kAck, 100, 1000);
  UtgExportOptions options;
  options.includeDeviceSide = true;
  options.from = -1;  // no selected row
  options.to = 2;
  // PrepareExport corrects the range in place, here from -1 to 0, so the exporter and BuildText
  // take the options after this call.
  ASSERT_TRUE(PrepareExport(src, options));
  EXPECT_EQ(options.from, 0);
  EXPECT_EQ(options.to, 2);
  CUtgExporter exporter(src, options);
  // The third ACK closes the range with nothing to measure a gap to, so its braces stay empty.
  EXPECT_EQ(Body(exporter.BuildText(options.from, options.to)),
            "file_speed=FULL \n\n\npid=ACK { idle=12 }\npid=ACK { idle=12 }\npid=ACK { }\n");
}

TEST(GenExport, MarkerTextStaysOneValueForBothReaders) {
  // Brackets, comment characters and "/*" in a recorded marker, and line
  // ends in the trace's file name, must neither add packets nor hide or fail
  // the rest of the script.
  testsupport::TestFolder dir;
  FakeSource src;
  for (int i = 0; i < 3; ++i) src.Packet(kAck, 100, 1000);
  // The flag and the text are set together. Written out unchanged, the bracket in this text would
  // close the marker value and turn the NAK into a packet of its own.
  src.records[0].hasMarker = true;
  src.records[0].marker = "x) pid=NAK { idle=5 } (y";
  src.records[1].hasMarker = true;
  src.records[1].marker = "a/*b ;c #d";
  src.path = "trace\nfile_mode=DEVICE\r\npid=NAK {}.usb";  // a file name with line ends
  UtgExportOptions options;
  options.includeDeviceSide = true;
  CUtgExporter exporter(src, options);
  ASSERT_TRUE(exporter.WriteFile(dir / "m.utg", 0, 2));

  std::ostringstream loaded, loadErrors;
  // The first reader is the document loader. Exit code 0 and no error row mean that it took the
  // whole script.
  EXPECT_EQ(RunTraceTool({"utg-load", dir / "m.utg"}, loaded, loadErrors), 0) << loaded.str() << loadErrors.str();
  EXPECT_EQ(loaded.str().find("error\t"), std::string::npos) << loaded.str();

  std::ostringstream words, errors;
  // The second reader is the compiler, which is checked through its output words and not through
  // its exit code alone.
  ASSERT_EQ(RunTraceTool({"utg-compile", dir / "m.utg", "--mode", "bitstream", "--words"}, words, errors), 0)
      << errors.str();
  std::string names;
  for (const auto& p : gentest::DecodeFullSpeed(gentest::SymbolsOf(gentest::ParseWords(words.str(), 0))))
    names += gentest::PidName(p.pid) + " ";
  // A NAK here would mean that marker or path text had become a statement, and a missing ACK that
  // part of the script was hidden.
  EXPECT_EQ(names, "ACK ACK ACK ");
}

TEST(GenExport, RecordedTraceBackThroughTheCompiler) {
  testsupport::TestFolder dir;
  // Thirteen packets with host and device traffic. The two FF bytes in DATA1 hold more than six
  // ones in a row, so the way back also has to insert and remove stuffed bits.
  std::ofstream(dir / "t.txt") << "speed fs\n"
                                  "SOF 100\nSETUP 3 0\nDATA0 80 06 00 01 00 00 40 00\nACK\ngap 900us\n"
                                  "SOF 101\nOUT 3 2\nDATA1 01 02 03 FF FF\nACK\ngap 900us\n"
                                  "SOF 102\nIN 3 1\nNAK\ngap 900us\n"
                                  "SOF 103\nSOF 104\n";
  std::ostringstream out, err;
  ASSERT_EQ(RunTraceTool({"synth", dir / "t.txt", "-o", dir / "t.usb"}, out, err), 0) << err.str();
  // The upper bound of 16 is above the number of packets listed, so the range takes in the whole
  // trace.
  ASSERT_EQ(RunTraceTool({"utg-export", dir / "t.usb", "--from", "0", "--to", "16", "-o", dir / "t.utg"}, out, err), 0)
      << err.str();
  EXPECT_NE(err.str().find("Export to Generator File (.utg) Completed."), std::string::npos);
  // Both compiler modes get the same script, and the expected packets differ between them.
  for (const char* mode : {"cadenzor", "bitstream"}) {
    std::ostringstream words, errors;
    ASSERT_EQ(RunTraceTool({"utg-compile", dir / "t.utg", "--mode", mode, "--words"}, words, errors), 0)
        << mode << errors.str();
    // Undoes the compiler's work step by step: the printed words of channel 0 become line symbols,
    // and the symbols become packets that can be compared with the trace.
    const auto packets = gentest::DecodeFullSpeed(gentest::SymbolsOf(gentest::ParseWords(words.str(), 0)));
    std::string names;
    for (const auto& p : packets) {
      EXPECT_TRUE(p.syncOk && p.eopOk && p.crcOk) << mode;
      names += gentest::PidName(p.pid) + " ";
    }
    // The host's packets come back (the NAK'ed IN is filtered out; the
    // device's packets become waits).
    const std::string host = "SETUP DATA0 OUT DATA1 ";
    // The cadenzor words hold the token and data packets without frame starts; the bitstream also
    // carries the five SOFs of the trace.
    EXPECT_EQ(names, std::string(mode) == "cadenzor" ? host : "SOF SETUP DATA0 SOF OUT DATA1 SOF SOF SOF ") << mode;
    if (std::string(mode) == "bitstream") {
      // Stops the test before the fixed indexes below could run past the end. Counted from 0,
      // SETUP is packet 1, OUT is 4 and its DATA1 is 5.
      ASSERT_EQ(packets.size(), 9u);
      EXPECT_EQ(packets[5].data, (std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0xFF, 0xFF}));
      EXPECT_EQ(packets[1].address, 3);
      EXPECT_EQ(packets[4].address, 3);
      EXPECT_EQ(packets[4].endpoint, 2);
    }
  }
}

TEST(GenExport, EndpointConfigurationLetsDeviceEmulationCompile) {
  testsupport::TestFolder dir;
  // The traffic uses endpoint 0 both ways, endpoint 1 IN and endpoint 2 OUT at address 3. The
  // exporter has to derive the configuration block from these packets.
  std::ofstream(dir / "t.txt") << "speed fs\n"
                                  "SOF 100\nSETUP 3 0\nDATA0 80 06 00 01 00 00 40 00\nACK\ngap 900us\n"
                                  "SOF 101\nIN 3 0\nDATA1 12 01 00 02\nACK\ngap 900us\n"
                                  "SOF 102\nOUT 3 2\nDATA0 01 02 03\nACK\ngap 900us\n"
                                  "SOF 103\nIN 3 1\nDATA0 05 06\nACK\n";
  std::ostringstream out, err;
  ASSERT_EQ(RunTraceTool({"synth", dir / "t.txt", "-o", dir / "t.usb"}, out, err), 0) << err.str();
  ASSERT_EQ(RunTraceTool({"utg-export", dir / "t.usb", "--from", "0", "--to", "16", "--device", "-o", dir / "d.utg"},
                         out, err),
            0)
      << err.str();
  std::stringstream device;
  device << std::ifstream(dir / "d.utg").rdbuf();
  // Endpoint 0 and the two data endpoints; CONTROL OUT shares its segment.
  EXPECT_NE(device.str().find(
                "\n\nbegin_config=HERE"
                "\nconfig_endpoint=CONTROL     addr=  3 endp= 0 direction=OUT endp_mem_seg=1 loop_count=0"
                "\nconfig_endpoint=CONTROL     addr=  3 endp= 0 direction=IN  endp_mem_seg=1 loop_count=0"
                "\nconfig_endpoint=BULK        addr=  3 endp= 1 direction=IN  endp_mem_seg=2 loop_count=0"
                "\nconfig_endpoint=BULK        addr=  3 endp= 2 direction=OUT endp_mem_seg=3 loop_count=0"
                "\nend_config=HERE\n\nwait_vbus=VALID\ntermination=HERE\n\n"),
            std::string::npos)
      << device.str();
  std::ostringstream words, errors;
  EXPECT_EQ(RunTraceTool({"utg-compile", dir / "d.utg", "--emulation"}, words, errors), 0) << errors.str();
  // Segment 3 belongs to endpoint 2 OUT, the last line of the block, so its presence shows that
  // the configuration reached the compiled output.
  EXPECT_NE(words.str().find("segment\t3\t"), std::string::npos) << words.str();

  // Host mode at full speed: the retry settings of each type.
  ASSERT_EQ(RunTraceTool({"utg-export", dir / "t.usb", "--from", "0", "--to", "16", "-o", dir / "h.utg"}, out, err), 0);
  std::stringstream host;
  host << std::ifstream(dir / "h.utg").rdbuf();
  // A host script has no memory segments or loop counts; the lines carry retry settings instead.
  // The ping settings appear at high speed, as the last test here shows.
  EXPECT_NE(host.str().find("\nconfig_endpoint=BULK        addr=  3 endp= 2 direction=OUT retry=TRUE  "
                            "retry_next_frame=FALSE\nend_config=HERE\n\n"),
            std::string::npos)
      << host.str();
  EXPECT_EQ(RunTraceTool({"utg-compile", dir / "h.utg"}, words, errors), 0) << errors.str();
}

// A device emulation of a range with two devices would write a script the
// program's reader and compiler refuse: the range is refused before a file
// is written; the host export of the same range goes on.
TEST(GenExport, DeviceEmulationOfSeveralDevicesIsRefusedBeforeWriting) {
  testsupport::TestFolder dir;
  // Packets 0 to 11. Address 3 is used in 1 to 3 and again from 9, and address 4 in 5 to 7.
  std::ofstream(dir / "t.txt") << "speed fs\n"
                                  "SOF 100\nSETUP 3 0\nDATA0 80 06 00 01 00 00 40 00\nACK\ngap 900us\n"
                                  "SOF 101\nSETUP 4 0\nDATA0 80 06 00 01 00 00 40 00\nACK\ngap 900us\n"
                                  "SOF 102\nIN 3 1\nDATA0 05 06\nACK\n";
  std::ostringstream out, err;
  ASSERT_EQ(RunTraceTool({"synth", dir / "t.txt", "-o", dir / "t.usb"}, out, err), 0) << err.str();
  // The tool shows the program's message boxes on its error stream.
  std::ostringstream refused;
  // This run gets an error stream of its own, because the text is compared as a whole and err may
  // already hold output of the synth command.
  EXPECT_EQ(RunTraceTool({"utg-export", dir / "t.usb", "--from", "0", "--to", "11", "--device", "-o", dir / "d.utg"},
                         out, refused),
            1);
  EXPECT_EQ(refused.str(),
            "Packets 0 to 11 hold more than 1 device address ( 3 and 4 ).\n"
            "Device Emulation emulates one device.\n\n"
            "Please select packets of one device and try again.\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "d.utg"));
  // The _tmp name is checked as well, so that a refusal leaves neither the script nor a
  // half-written file beside it.
  EXPECT_FALSE(std::filesystem::exists(dir / "d.utg_tmp"));
  // A range of one of them exports as before, and compiles.
  std::ostringstream done;
  // Packet 3 is the ACK of the first transfer, so this range ends before address 4 appears.
  EXPECT_EQ(RunTraceTool({"utg-export", dir / "t.usb", "--from", "0", "--to", "3", "--device", "-o", dir / "d.utg"},
                         out, done),
            0);
  EXPECT_NE(done.str().find("Export to Generator File (.utg) Completed."), std::string::npos);
  std::ostringstream words, errors;
  EXPECT_EQ(RunTraceTool({"utg-compile", dir / "d.utg", "--emulation"}, words, errors), 0) << errors.str();
  EXPECT_EQ(RunTraceTool({"utg-export", dir / "t.usb", "--from", "0", "--to", "11", "-o", dir / "h.utg"}, out, err), 0);
}

TEST(GenExport, TextIsWrittenInPiecesBelowTheFileLayersCount) {
  testsupport::TestFolder dir;
  const std::string text = "0123456789abcdefghij";
  {
    // The inner block destroys the file object before the text is read back, so no data can still
    // be waiting in it.
    platform::File f;
    ASSERT_TRUE(f.Open(dir / "p.txt", platform::File::modeCreate | platform::File::modeWrite));
    // Twenty characters with a limit of 7 do not divide evenly, so the last piece is a short one
    // of 6. A lost or repeated piece would show in the comparison.
    WriteInPieces(f, text, 7);
  }
  std::stringstream back;
  back << std::ifstream(dir / "p.txt").rdbuf();
  EXPECT_EQ(back.str(), text);
}

TEST(GenExport, ConfigurationBlockAtHighSpeedWithDescriptors) {
  // Adds a ready endpoint table and a descriptor to the source, so the configuration block can be
  // tested without traffic that would reveal the endpoints.
  class TableSource : public FakeSource {
   public:
    bool HasEndpointInfo() override { return true; }
    bool EndpointTable(int, int, int, UtgEndpointTable& table, const UtgPassStep&) override {
      // One byte for each address and endpoint, at address * 16 + endpoint. The low half describes
      // OUT and the high half IN, and 7 marks a direction without an endpoint, so 0x77 produces no
      // line.
      table.fill(0x77);
      table[5 * 16] = 0x08;       // address 5 active, endpoint 0 CONTROL both ways
      table[5 * 16 + 1] = 0x72;   // endpoint 1: BULK OUT
      table[5 * 16 + 2] = 0x37;   // endpoint 2: INTERRUPT IN
      table[9 * 16 + 3] = 0x71;   // inactive address, ISOCHRONOUS OUT: still written
      return true;
    }
    std::vector<UtgDescriptor> Descriptors() override {
      UtgDescriptor d;
      d.address = 5;
      // The top bit marks an IN endpoint, so 0x82 is endpoint 2 IN. The descriptor's values
      // therefore join the INTERRUPT line and no other.
      d.endpoint = 0x82;
      d.interfaceNumber = 1;
      d.classCode = 3;
      // Written in decimal in the script: 0x1234 becomes sd_vend=4660.
      d.vendor = 0x1234;
      return {d};
    }
  };
  TableSource src;
  src.speed = 0;
  // ACK packets carry neither address nor endpoint, so what the block says about endpoints comes
  // from the table.
  src.Packet(0x4B, 100, 0);
  src.Packet(0x4B, 100, 0);
  UtgExportOptions options;
  options.includeDeviceSide = true;
  CUtgExporter exporter(src, options);
  const std::string text = exporter.BuildText(0, 1);
  // The block lists each endpoint by address and number, OUT before IN for endpoint 0. The ping
  // settings are TRUE for CONTROL and BULK OUT, INTERRUPT is the type that retries in the next
  // frame, and ISOCHRONOUS does not retry.
  EXPECT_NE(text.find("\n\nbegin_config=HERE"
                      "\nconfig_endpoint=CONTROL     addr=  5 endp= 0 direction=OUT retry=TRUE  ping_on_retry=TRUE  "
                      "ping_after_nyet=TRUE  retry_next_frame=FALSE"
                      "\nconfig_endpoint=CONTROL     addr=  5 endp= 0 direction=IN  retry=TRUE  ping_on_retry=FALSE  "
                      "ping_after_nyet=FALSE  retry_next_frame=FALSE"
                      "\nconfig_endpoint=BULK        addr=  5 endp= 1 direction=OUT retry=TRUE  ping_on_retry=TRUE  "
                      "ping_after_nyet=TRUE  retry_next_frame=FALSE"
                      "\nconfig_endpoint=INTERRUPT   addr=  5 endp= 2 direction=IN  retry=TRUE  ping_on_retry=FALSE "
                      "ping_after_nyet=FALSE retry_next_frame=TRUE "
                      "\n                            sd_interface=1 sd_class_code=3 sd_vend=4660"
                      "\nconfig_endpoint=ISOCHRONOUS addr=  9 endp= 3 direction=OUT retry=FALSE ping_on_retry=FALSE "
                      "ping_after_nyet=FALSE retry_next_frame=FALSE"
                      "\nend_config=HERE\n\n"),
            std::string::npos)
      << text;
}
