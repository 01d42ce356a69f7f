// The compiler into the generator memory image: bit stream packing, packet
// bits, command words, the statement rules, and whole scripts decoded back
// independently through the trace tool's utg-compile.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "GenUsbDecode.h"
#include "generator/CGenBitStream.h"
#include "generator/CGenCompiler.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/TraceTool.h"

using namespace gen;

namespace {

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::uint32_t> Words(const CGenBitStream& s) { return {s.Words(), s.Words() + s.Count()}; }

const char kFullHeader[] = "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=FULL\n";

// Compiles a script as the download does (pre-scan, then the full pass).
struct Compiled {
  std::unique_ptr<CGenCompiler> compiler;
  std::vector<std::string> messages;
  bool failed = true;
};
Compiled Compile(const std::string& path, bool cadenzor = true, bool check = false, int divider = 1) {
  platform::RecordingMessageBoxes boxes;
  Compiled c;
  if (!check) {
    CGenCompiler pre(path, cadenzor, divider, false, false, 0);
    pre.Compile(true);
    if (pre.Failed()) {
      c.messages = boxes.Texts();
      return c;
    }
  }
  c.compiler = std::make_unique<CGenCompiler>(path, cadenzor, divider, check, false, 0);
  c.compiler->Compile(false);
  c.failed = c.compiler->Failed();
  c.messages = boxes.Texts();
  return c;
}

std::string RunTool(const std::vector<std::string>& args, int* rc = nullptr) {
  std::ostringstream out, err;
  const int result = RunTraceTool(args, out, err);
  if (rc) *rc = result;
  return out.str();
}

}  // namespace

TEST(GenBitStream, SymbolAndCellPacking) {
  CGenBitStream s;
  s.Init(16);
  std::uint8_t symbols[13];
  for (int i = 0; i < 13; ++i) symbols[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 2 : 1);
  EXPECT_EQ(s.AppendSymbols(symbols, 13, 0x1000000, false, 0), 5);
  ASSERT_EQ(s.Count(), 1);
  EXPECT_EQ(s.Words()[0] & 0xFFFF0000u, 0x81080000u);
  // Symbol k: D+ in bit k, D- in bit k + 8.
  EXPECT_EQ(s.Words()[0] & 0xFFFF, 0x49u | (0xB6u << 8));
  EXPECT_EQ(s.FlushPartial(true, 1), 5);
  ASSERT_EQ(s.Count(), 2);
  EXPECT_EQ(s.Words()[1] & 0xFFFF0000u, 0x01050000u);
  EXPECT_EQ(s.Words()[1] & 0xE0E0u, 0u);  // three SE0 slots

  CGenBitStream cells;
  cells.Init(16);
  std::vector<std::uint8_t> bits(50, 0);
  EXPECT_EQ(cells.AppendCells(bits.data(), 50, 0x1000000, 0), 0);
  ASSERT_EQ(cells.Count(), 4);
  EXPECT_EQ(cells.Words()[0], 0x81000000u);
  EXPECT_EQ(cells.Words()[1], 0x01000000u);
  EXPECT_EQ(cells.Words()[3], 0x01040000u | 0xFFFCu);

  CGenBitStream slow;
  slow.Init(16);
  const std::uint8_t one = 2;
  slow.AppendSymbols(&one, 1, 0x1000000, true, 0);  // a low-speed symbol on a full-speed bus: 8 times
  ASSERT_EQ(slow.Count(), 1);
  EXPECT_EQ(slow.Words()[0], 0x810800FFu);
}

TEST(GenBitStream, GrowthFailureSetsOutOfMemory) {
  CGenBitStream s;
  s.Init(4);
  s.capacityLimit = 8;
  for (int i = 0; i < 10; ++i) s.AppendWord(static_cast<std::uint32_t>(i));
  EXPECT_EQ(s.Count(), 8);
  EXPECT_EQ(s.Capacity(), 8);
  EXPECT_EQ(s.outOfMemory, 1);
}

TEST(GenBitStream, LargeStreamsGrowAndKeepTheirWords) {
  // From about 1 MB on the words live in a mapping that grows by remapping.
  CGenBitStream s;
  s.Init(300000);
  const int count = 1000000;
  for (int i = 0; i < count; ++i) s.AppendWord(static_cast<std::uint32_t>(i) * 2654435761u & 0x7FFFFFFFu);
  ASSERT_EQ(s.Count(), count);
  EXPECT_EQ(s.outOfMemory, 0);
  EXPECT_EQ(s.allocations, 4);
  bool same = true;
  for (int i = 0; i < count; ++i) same = same && s.Words()[i] == (static_cast<std::uint32_t>(i) * 2654435761u & 0x7FFFFFFFu);
  EXPECT_TRUE(same);
  s.Init(16);  // frees the mapping
  EXPECT_EQ(s.Capacity(), 0);
}

TEST(GenPacketBits, SyncStuffingNrziAndEop) {
  CGenCompiler c("unused.utg", true, 1, false, false, 0);
  c.SetSpeedForTest(1);
  CGenStatement& r = c.Record();
  r.pid = 0xC3;  // DATA0
  r.dataLength = 8;
  for (int i = 0; i < 8; ++i) r.data[i] = static_cast<std::uint8_t>(i == 2 ? 0x3F : i);
  c.BuildPacketBits();
  ASSERT_EQ(c.RawBitCount(), 8 + 8 + 64 + 16);
  EXPECT_EQ(std::vector<int>(c.RawBits(), c.RawBits() + 8), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 1}));
  c.StuffBits(false);
  EXPECT_EQ(c.StuffedBitCount(), c.RawBitCount() + 1);  // six ones of 0x3F get one inserted 0
  c.EncodeNrzi();
  c.AppendEop();
  const auto* s = c.Symbols();
  EXPECT_EQ(s[0], 1);  // the first SYNC zero toggles J to K
  EXPECT_EQ(std::vector<int>(s + c.EopCount() - 3, s + c.EopCount()), (std::vector<int>{0, 0, 2}));
  r.eopLength = 1;
  c.AppendEop();
  EXPECT_EQ(c.EopCount(), c.StuffedBitCount() + 1);  // eop=1: only the J

  // High speed: sync=8 gives 1, seven 0, then 1; sync=9 nine 0 then 1.
  c.SetSpeedForTest(0);
  r.Reset();
  r.pid = 0x4B;
  r.syncBits = 8;
  c.BuildPacketBits();
  EXPECT_EQ(std::vector<int>(c.RawBits(), c.RawBits() + 9), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 1}));
  r.syncBits = 9;
  c.BuildPacketBits();
  EXPECT_EQ(std::vector<int>(c.RawBits(), c.RawBits() + 10), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  // End of packet: 0 and 7 ones; 0 and 39 ones for an SOF.
  c.StuffBits(false);
  c.AppendHighSpeedEop();
  EXPECT_EQ(c.EopCount() - c.StuffedBitCount(), 8);
  r.pid = 0xA5;
  r.frameNumber = 3;
  r.syncBits = -1;
  c.BuildPacketBits();
  c.StuffBits(false);
  c.AppendHighSpeedEop();
  EXPECT_EQ(c.EopCount() - c.StuffedBitCount(), 40);
  EXPECT_EQ(c.StuffedBits()[c.StuffedBitCount()], 0);
  EXPECT_EQ(c.StuffedBits()[c.EopCount() - 1], 1);
}

TEST(GenCompiler, CommandWords) {
  testsupport::TestFolder dir;
  // 70,000 idle bit times (70,002 less the inter-packet overhead of 2):
  // two Idle words; the end blocks close the segment.
  Write(dir / "idle.utg", std::string(kFullHeader) + "pid=ACK idle=70002\npid=ACK idle=0x4\n");
  Compiled c = Compile(dir / "idle.utg");
  ASSERT_FALSE(c.failed) << (c.messages.empty() ? "" : c.messages[0]);
  const auto w = Words(c.compiler->Segment(0));
  const auto at = std::find(w.begin(), w.end(), 0x8200FFFFu);
  ASSERT_NE(at, w.end());
  EXPECT_EQ(*(at + 1), 0x02001171u);
  ASSERT_EQ(w.size() % 16, 0u);
  EXPECT_EQ(std::vector<std::uint32_t>(w.end() - 4, w.end()), std::vector<std::uint32_t>(4, 0x8A000000u));
  EXPECT_EQ(w[w.size() - 5], 0x89000000u);
  const GenSegmentTableEntry& t = c.compiler->SegmentTable(0);
  EXPECT_EQ(t.start, 0);
  EXPECT_EQ(t.end, static_cast<int>(w.size()) / 4 - 1);
  EXPECT_EQ(t.wrapEnd, t.end - 4);

  // Wait Time of 10 us at low speed: 15 counts.
  Write(dir / "low.utg", "file_type=QMXS\nfile_version=4\nfile_speed=LOW\nresume=10\n");
  c = Compile(dir / "low.utg");
  ASSERT_FALSE(c.failed);
  const auto lw = Words(c.compiler->Segment(0));
  EXPECT_EQ(lw[0], 0x810100FFu);
  EXPECT_EQ(lw[1], 0x8800000Fu);

  // A default idle between two OUT packets at FULL speed: 4 - 2 = 2.
  Write(dir / "gap.utg", std::string(kFullHeader) + "pid=OUT addr=1 endp=1\npid=OUT addr=1 endp=1\n");
  c = Compile(dir / "gap.utg");
  ASSERT_FALSE(c.failed);
  const auto gw = Words(c.compiler->Segment(0));
  EXPECT_NE(std::find(gw.begin(), gw.end(), 0x82000002u), gw.end());

  // A segment that ends on a block boundary after the first NOP: 12 NOP and 4 Last Block.
  Write(dir / "block.utg", std::string(kFullHeader) + "gen_block=0x89000000\n" + std::string(14, '\n') +
                               "gen_block=1\ngen_block=2\ngen_block=3\ngen_block=4\ngen_block=5\ngen_block=6\n"
                               "gen_block=7\ngen_block=8\ngen_block=9\ngen_block=10\ngen_block=11\ngen_block=12\n"
                               "gen_block=13\ngen_block=14\n");
  c = Compile(dir / "block.utg");
  ASSERT_FALSE(c.failed);
  const auto bw = Words(c.compiler->Segment(0));
  ASSERT_EQ(bw.size(), 32u);
  EXPECT_EQ(std::count(bw.begin() + 16, bw.end(), 0x89000000u), 12);
}

TEST(GenCompiler, StatementRulesAndMessages) {
  testsupport::TestFolder dir;
  const std::string prefix5 = "Error in .utg file near line: 5\n\n";
  struct Case {
    const char* body;
    bool fails;
    const char* message;  // start of the first message after the prefix, or empty
  } cases[] = {
      {"pid=OUT addr=1 endp=2 ; comment idle=0\n", false, ""},
      {"pid=OUT addr=1 endp=2;idle=0\n", false, ""},
      {"pid=DATA0 data=(01 02\n 03)\n", false, ""},
      {"pid=DATA0 data=()\n", false, ""},  // no values: an empty packet
      {"suspend=2999\n", true, "suspend=<> value too low."},
      {"suspend=3000\n", false, ""},
      {"frame=5\n", true, "Downloading stopped.\nFrame=5 invalid when using Cadenzor mode."},
      {"direction=IN\n", true, "direction= or config_endpoint= \nkey is illegal"},
      {"begin_config=HERE\nend_config=HERE\nbegin_config=HERE\n", true, "'begin_config=here' must be declared once"},
      {"wait_resume=HERE\npid=ACK\n", true, "wait_resume=HERE must be followed immediately by a resume=<>"},
      {"hub_addr=3\n", true, "Cannot continue downloading.utg file because\n\n     \"hub_addr=\""},
      {"pid=DATA0 data=(1 2 3 ; x)\n", true, "Comments not allowed within brackets"},
      {"bogus=1\n", true, "Bad key string."},
      {"pid=SETUP addr=1 endp=0 idle=bytes_in_10\npid=ACK idle=bogus\n", true, "Bad value string after \n\n    idle="},
      // Idle times too long to hold (more bits than an int has).
      {"pid=ACK idle=bytes_in_999999999\n", true, "Bad value string after \n\n    idle="},
      {"pid=ACK idle=ls_bytes_in_99999999\n", true, "Bad value string after \n\n    idle="},
      {"pid=ACK idle=bytes_in_268435449\n", false, ""},
      // Refused as the row refuses it, not read as its first 9 digits.
      {"pid=ACK idle=bytes_in_1000000000\n", true, "Bad value string after \n\n    idle="},
  };
  for (const Case& k : cases) {
    Write(dir / "a.utg", std::string(kFullHeader) + k.body);
    Compiled c = Compile(dir / "a.utg");
    EXPECT_EQ(c.failed, k.fails) << k.body;
    if (k.message[0] != 0) {
      ASSERT_FALSE(c.messages.empty()) << k.body;
      const std::string& m = c.messages[0];
      const std::string expected(k.message);
      const bool plain = m.rfind(expected, 0) == 0;
      const bool prefixed = m.rfind("Error in .utg file near line: ", 0) == 0 && m.find("\n\n" + expected) != std::string::npos;
      EXPECT_TRUE(plain || prefixed) << m;
    }
  }
  // The prefix carries the line of the statement.
  Write(dir / "b.utg", std::string(kFullHeader) + "suspend=1\n");
  Compiled c = Compile(dir / "b.utg");
  ASSERT_FALSE(c.messages.empty());
  EXPECT_EQ(c.messages[0].substr(0, prefix5.size()), prefix5);
}

TEST(GenCompiler, ValuesListsAndDataLimits) {
  testsupport::TestFolder dir;
  Write(dir / "v.utg", std::string(kFullHeader) +
                           "vorn_trace=0x1\npid=ACK idle=010\npid=ACK idle=bytes_in_10\npid=ACK idle=ls_bytes_in_10\n"
                           "pid=DATA0 data=(10)\n");
  Compiled c = Compile(dir / "v.utg");
  c.compiler.reset();
  CGenCompiler full(dir / "v.utg", true, 1, false, false, 0);
  full.SetListingFolder(dir.path());
  {
    platform::RecordingMessageBoxes boxes;
    full.Compile(false);
  }
  ASSERT_FALSE(full.Failed());
  std::ifstream in(dir / "v_i_GenParse.txt");
  std::string listing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(listing.find("NEXTIdle:8 bits"), std::string::npos);
  EXPECT_NE(listing.find("NEXTIdle:128 bits"), std::string::npos);
  EXPECT_NE(listing.find("NEXTIdle:1024 bits"), std::string::npos);
  EXPECT_NE(listing.find("DataLength:1"), std::string::npos);
  EXPECT_NE(listing.find(" ( 10)"), std::string::npos);

  auto dataOf = [](int n) {
    std::string s = "pid=DATA0 data=(";
    for (int i = 0; i < n; ++i) s += "AA ";
    return s + ")\n";
  };
  Write(dir / "d.utg", std::string(kFullHeader) + dataOf(1049));
  EXPECT_FALSE(Compile(dir / "d.utg").failed);
  Write(dir / "d.utg", std::string(kFullHeader) + dataOf(1050));
  c = Compile(dir / "d.utg");
  EXPECT_TRUE(c.failed);
  ASSERT_FALSE(c.messages.empty());
  EXPECT_NE(c.messages[0].find("Too many values in array.\n\nBytes found: 1050\nMax allowed is 1049\n"),
            std::string::npos);
  // Far beyond the record's buffer: refused without being stored.
  Write(dir / "d.utg", std::string(kFullHeader) + dataOf(3999));
  EXPECT_TRUE(Compile(dir / "d.utg").failed);
}

TEST(GenCompiler, HighSpeedFramesInBitstreamMode) {
  testsupport::TestFolder dir;
  std::string body = "file_type=QMXS\nfile_version=4\nfile_speed=HIGH\nvorn_trace=1\n";
  for (int i = 0; i < 9; ++i) body += "frame=AUTO idle=TO_EOF\n";
  body += "frame=5\nframe=AUTO\n";
  Write(dir / "hs.utg", body);
  CGenCompiler c(dir / "hs.utg", false, 1, false, false, 0);
  c.SetListingFolder(dir.path());
  platform::RecordingMessageBoxes boxes;
  c.Compile(false);
  ASSERT_FALSE(c.Failed());
  std::ifstream in(dir / "hs_b_GenParse.txt");
  std::string line, frames;
  while (std::getline(in, line)) {
    const auto at = line.find("Frame#:");
    if (at != std::string::npos) frames += line.substr(at + 7, line.find(' ', at) - at - 7) + ",";
  }
  EXPECT_EQ(frames, "0,0,0,0,0,0,0,0,1,5,5,");
}

// The block listing (vorn_trace bit 2, every word with bit 4) shows each
// full- and low-speed symbol word with the bits its symbols stand for: an
// ACK's SYNC and PID read as they go over the line, the end of packet as
// line states; the first symbol after no symbol word is unknown too.
TEST(GenCompiler, BlockListingShowsTheBitsOfEachSymbolWord) {
  testsupport::TestFolder dir;
  const std::regex symbolLine(R"(^ *\d+  [0-9A-F]{2} [0-9A-F]{2} [0-9A-F]{4} =(?: [0-3]){8}     ([01?]{8})(  \(\d bits valid\))?$)");
  for (const char* speed : {"FULL", "LOW"}) {
    SCOPED_TRACE(speed);
    Write(dir / "ack.utg", std::string("file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=") + speed +
                               "\nvorn_trace=0x14\npid=ACK\n");
    CGenCompiler compiler(dir / "ack.utg", true, 1, false, false, 0);
    compiler.SetListingFolder(dir.path());
    platform::RecordingMessageBoxes boxes;
    compiler.Compile(false);
    ASSERT_FALSE(compiler.Failed()) << ::testing::PrintToString(boxes.Texts());
    std::ifstream in(dir / "ack_i_GenBlockStream.txt", std::ios::binary);
    std::string bits;
    int lines = 0;
    for (std::string line; std::getline(in, line, '\n');) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::smatch m;
      if (!std::regex_match(line, m, symbolLine)) continue;
      bits += m[1].str();
      ++lines;
    }
    ASSERT_GE(lines, 3);
    // SYNC 00000001 and ACK (0xD2, least significant bit first), then the
    // two SE0 of the end of packet.
    EXPECT_EQ(bits.substr(0, 18), "?000000101001011??");
  }
}

TEST(GenCompiler, ScriptsDecodeBackInBothModes) {
  testsupport::TestFolder dir;
  Write(dir / "s.utg", std::string(kFullHeader) +
                           "frame=AUTO\n"
                           "pid=SETUP addr=3 endp=0\n"
                           "pid=DATA0 data=(80 06 00 01 00 00 40 00)\n"
                           "pid=ACK idle=TO_EOF\n"
                           "frame=AUTO\n"
                           "pid=IN addr=3 endp=1\n"
                           "pid=DATA1 data=(FF FF FF 7E 01)\n"
                           "pid=ACK idle=TO_EOF\n"
                           "frame=AUTO\n");
  for (const char* mode : {"cadenzor", "bitstream"}) {
    int rc = 0;
    const std::string output = RunTool({"utg-compile", dir / "s.utg", "--mode", mode, "--words"}, &rc);
    ASSERT_EQ(rc, 0) << mode;
    EXPECT_EQ(output.rfind("segment\t0\tstart=0\t", 0), 0u) << output.substr(0, 80);
    const auto packets = gentest::DecodeFullSpeed(gentest::SymbolsOf(gentest::ParseWords(output, 0)));
    std::string names;
    for (const auto& p : packets) {
      EXPECT_TRUE(p.syncOk && p.eopOk && p.crcOk) << mode << " " << gentest::PidName(p.pid);
      names += gentest::PidName(p.pid) + (p.address >= 0 ? ":" + std::to_string(p.address) + "." + std::to_string(p.endpoint) : "") + " ";
    }
    // Cadenzor frames are Send SOF commands; Bitstream mode carries the SOF packets.
    EXPECT_EQ(names, std::string(mode) == "cadenzor" ? "SETUP:3.0 DATA0 ACK IN:3.1 DATA1 ACK "
                                                     : "SOF SETUP:3.0 DATA0 ACK SOF IN:3.1 DATA1 ACK SOF ");
    if (std::string(mode) == "bitstream") {
      ASSERT_EQ(packets.size(), 9u);
      EXPECT_EQ(packets[4].start - packets[0].start, 12000);
      EXPECT_EQ(packets[8].start - packets[4].start, 12000);
      EXPECT_EQ(packets[0].frame + 1, packets[4].frame);
      EXPECT_EQ(packets[2].data, (std::vector<std::uint8_t>{0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x40, 0x00}));
    }
  }
  int rc = 0;
  RunTool({"utg-compile", dir / "s.utg", "--check"}, &rc);
  EXPECT_EQ(rc, 0);
  Write(dir / "bad.utg", std::string(kFullHeader) + "suspend=1\n");
  RunTool({"utg-compile", dir / "bad.utg"}, &rc);
  EXPECT_EQ(rc, 1);
}

TEST(GenCompiler, DeviceEmulationSegmentsAndAddresses) {
  testsupport::TestFolder dir;
  Write(dir / "dev.utg",
        "file_type=QMXS\nfile_version=4\nfile_mode=DEVICE\nfile_speed=FULL\n"
        "begin_config=HERE\n"
        "config_endpoint=CONTROL addr=0 endp=0 endp_mem_seg=1\n"
        "config_endpoint=BULK addr=5 endp=1 direction=IN endp_mem_seg=2 loop_count=0\n"
        "end_config=HERE\n"
        "wait_vbus=VALID\n"
        "host_exp_pid=SETUP addr=0 endp=0\ndevice_pid=ACK\n"
        "host_exp_pid=IN addr=5 endp=1\ndevice_pid=DATA0 data=(01 02)\n"
        + std::string(20, ' ') + "\n");
  int rc = 0;
  // Two segments of 32 words (8 units each): the first at 0..7 with its wrap
  // end at 3, the next one four units and a rounding later.
  EXPECT_EQ(RunTool({"utg-compile", dir / "dev.utg", "--emulation"}, &rc),
            "segment\t1\tstart=0\tend=7\twrap=0\twrapend=3\twords=32\n"
            "segment\t2\tstart=12\tend=19\twrap=12\twrapend=15\twords=32\n");
  EXPECT_EQ(rc, 0);
  // Without Device Emulation selected the script is refused.
  RunTool({"utg-compile", dir / "dev.utg"}, &rc);
  EXPECT_EQ(rc, 1);
}

TEST(GenCompiler, LowSpeedFrameKeepAliveIsImmedData) {
  testsupport::TestFolder dir;
  Write(dir / "ls.utg", "file_type=QMXS\nfile_version=4\nfile_speed=LOW\n"
                        "frame=KEEP_ALIVE\npid=SETUP addr=1 endp=0 idle=TO_EOF\nframe=KEEP_ALIVE\n");
  Compiled c = Compile(dir / "ls.utg");
  ASSERT_FALSE(c.failed) << (c.messages.empty() ? "" : c.messages[0]);
  for (std::uint32_t w : Words(c.compiler->Segment(0))) EXPECT_NE((w >> 24) & 0x1F, 0u) << std::hex << w;
  // The keep-alive's SE0 SE0 J (J = D- high at low speed) opens the image.
  const auto symbols = gentest::SymbolsOf(Words(c.compiler->Segment(0)));
  ASSERT_GE(symbols.size(), 3u);
  EXPECT_EQ(std::vector<int>(symbols.begin(), symbols.begin() + 3), (std::vector<int>{0, 0, 1}));
}

TEST(GenCompiler, LinesOverFourThousandCharactersReadInPieces) {
  testsupport::TestFolder dir;
  // A 1,000-byte data list on one line of about 5,000 characters, then a
  // statement with an error: its line number is the file's.
  std::string list = "pid=DATA0 { data=(";
  for (int i = 0; i < 1000; ++i) list += "A5   ";
  list += ") }\n";
  ASSERT_GT(list.size(), 4096u);
  Write(dir / "long.utg", std::string(kFullHeader) + list + "pid=ACK\n");
  Compiled c = Compile(dir / "long.utg");
  ASSERT_FALSE(c.failed) << (c.messages.empty() ? "" : c.messages[0]);
  EXPECT_EQ(c.compiler->PacketCount(), 2);

  Write(dir / "bad.utg", std::string(kFullHeader) + list + "pid=NOSUCH\n");
  c = Compile(dir / "bad.utg");
  ASSERT_TRUE(c.failed);
  ASSERT_FALSE(c.messages.empty());
  EXPECT_EQ(c.messages[0].rfind("Error in .utg file near line: 6\n", 0), 0u) << c.messages[0];

  // A comment longer than a piece runs on to its line's end.
  const std::string comment = "; " + std::string(5000, 'x') + " pid=NOSUCH\n";
  Write(dir / "comment.utg", std::string(kFullHeader) + comment + list + "pid=ACK\n");
  c = Compile(dir / "comment.utg");
  ASSERT_FALSE(c.failed) << (c.messages.empty() ? "" : c.messages[0]);
  EXPECT_EQ(c.compiler->PacketCount(), 2);
}

// What cannot be opened as a script (a folder, a file that is not there)
// is told as such, and a read that fails is an error, not the end of the
// file.
TEST(GenCompiler, ScriptsThatCannotBeReadAreRefused) {
  testsupport::TestFolder dir;
  for (const std::string& path : {dir.path(), dir / "missing.utg"}) {
    std::ostringstream out, err;
    EXPECT_EQ(RunTraceTool({"utg-compile", path}, out, err), 1) << path;
    // The program's words, then the file and why it cannot be read.
    const std::string why = path == dir.path() ? "Is a directory" : "No such file or directory";
    EXPECT_EQ(err.str(), "Selected .utg cannot be opened. (" + path + ": " + why + ")\n") << path;
  }

  // A file whose size is known and whose every read fails: the loopback
  // interface has no link speed to tell.
  const std::string unreadable = "/sys/class/net/lo/speed";
  const int fd = ::open(unreadable.c_str(), O_RDONLY);
  char byte = 0;
  const bool readFails = fd >= 0 && ::read(fd, &byte, 1) < 0;
  if (fd >= 0) ::close(fd);
  if (!readFails) GTEST_SKIP() << unreadable << " is readable here";
  std::ostringstream out, err;
  EXPECT_EQ(RunTraceTool({"utg-compile", unreadable}, out, err), 1);
  EXPECT_EQ(err.str(),
            "Error in .utg file near line: 1\n\nLine too long!\nLines limited to 250 characters.\nPlease edit .utg file "
            "and try again!\n");
}
