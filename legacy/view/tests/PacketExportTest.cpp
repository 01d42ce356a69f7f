// Packet exports: the generator text of bus timing and events, and the
// files dravotool export writes (read back by a small reader of the
// generator text's statements), with their CR LF line ends.
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "legacy/view/PacketExport.h"
#include "legacy/view/tests/ViewTestSupport.h"
#include "platform/core/File.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;

namespace {

// The generator text body of a whole document.
std::string Body(CScrutanelDoc& doc, bool leaveOutNaks = true, bool leaveOutDevice = true) {
  GeneratorTextWriter writer(doc, true, leaveOutNaks, leaveOutDevice);
  std::string out;
  for (CScrutanelDoc::PacketIterator it(doc, 0, true, nullptr, false); it.More(); it.Next())
    writer.AddRecord(it.Current(), it.Record(), it.Payload(), out);
  writer.Finish(out);
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int Tool(const std::vector<std::string>& args, std::string& err) {
  std::ostringstream o, e;
  const int result = RunDravoToolWithView(args, o, e);
  err = e.str();
  return result;
}

TEST(GeneratorText, StatementsOfBusTiming) {
  struct Case {
    const char* traffic;
    const char* expected;  // a piece of the body
    bool includeAll;
  };
  const Case cases[] = {
      // 2 us between two full-speed packets: 24 bit times.
      {"OUT 1 1\ngap 2us\nDATA0 01\n", "addr=1 endp=1 eop=3 idle=24\npid=DATA0", true},
      {"SOF 1\nevent suspend 3ms\ngap 0ns\nSOF 2\n", "\nsuspend=3000\nframe=auto", false},
      {"SOF 1\nevent se0 10us\n", "\nreset=10", false},
      {"SOF 1\nevent se0 2700ns\n", "\nreset=3", false},
      {"SOF 1\nevent se0 500ns\n", "\nreset=1", false},
      {"SOF 1\nevent resume 20ms\nevent se0 1us\n", "\nresume=20000 idle=6\nreset=LS_EOP  speed=low", false},
      {"SOF 1\nevent se0 1us\n", " idle=TO_EOF \nframe=keep_alive speed=low", false},
      // A NAK'ed IN leaves nothing; the host's ACK of an IN is written.
      {"IN 3 1\nNAK\nIN 3 1\nDATA0 05\nACK\nSOF 1\n", "\npid=ACK ", false},
  };
  for (const Case& c : cases) {
    auto doc = viewtest::Doc(c.traffic);
    ASSERT_NE(doc, nullptr) << c.traffic;
    const std::string body = Body(*doc, !c.includeAll, !c.includeAll);
    EXPECT_NE(body.find(c.expected), std::string::npos) << c.traffic << "\n---\n" << body;
  }
  auto naked = viewtest::Doc("IN 3 1\nNAK\nIN 3 1\nDATA0 05\nACK\nSOF 1\n");
  const std::string body = Body(*naked);
  EXPECT_EQ(body.find("pid=NAK"), std::string::npos) << body;
  EXPECT_EQ(body.find("pid=IN"), body.rfind("pid=IN")) << "one IN written:\n" << body;
  EXPECT_EQ(body.find("pid=DATA0"), std::string::npos) << body;
  // A NAK'ed transaction that ends the trace is left out too.
  for (const bool includeDevice : {false, true}) {
    auto cut = viewtest::Doc("SOF 1\nIN 3 1\nNAK\n");
    ASSERT_NE(cut, nullptr);
    const std::string tail = Body(*cut, true, !includeDevice);
    EXPECT_EQ(tail.find("pid=IN"), std::string::npos) << tail;
    EXPECT_EQ(tail.find("pid=NAK"), std::string::npos) << tail;
  }
}

TEST(GeneratorText, FortyDataBytesAndAQuotedMarker) {
  std::string data;
  for (int i = 0; i < 40; ++i) data += " " + std::to_string(10 + i % 10);
  auto doc = viewtest::Doc("OUT 1 2\nDATA0" + data + "\nACK\n");
  ASSERT_NE(doc, nullptr);
  doc->SetMarker(1, "say \"hi\"", false);
  const std::string body = Body(*doc, false, false);
  std::string first, second;
  for (int i = 0; i < 40; ++i) (i < 32 ? first : second) += std::to_string(10 + i % 10) + " ";
  EXPECT_NE(body.find("\n  data=(\n    " + first + "\n    " + second + "\n    )\n "), std::string::npos) << body;
  EXPECT_NE(body.find("\n  marker=\"say 'hi'\"\n "), std::string::npos) << body;
}

TEST(GeneratorText, LowSpeedTrafficMarksTheFileAndGetsCrLf) {
  testsupport::TestFolder folder;
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace("speed ls\nevent keep-alive 1us\nIN 1 1\nNAK\nevent keep-alive 1us\n",
                                   folder / "ls.usb", -1, &error))
      << error;
  ASSERT_EQ(Tool({"export", folder / "ls.usb", "--generator", "--from", "0", "--to", "3", "-o", folder / "ls.utg"},
                 error),
            0)
      << error;
  const std::string text = ReadFile(folder / "ls.utg");
  EXPECT_EQ(text.rfind(";  File ", 0), 0u) << text;
  EXPECT_NE(text.find(";  Packets 0 to 3.\r\n\r\nfile_speed=low \r\n"), std::string::npos) << text;
  EXPECT_EQ(std::regex_search(text, std::regex("[^\r]\n")), false) << "every line ends in CR LF";
}

// Generated traffic across several walker blocks, read back statement by
// statement: the packets in order with their fields, "crc=" exactly on
// the bad packets, "idle=TO_EOF" before each SOF, and the other idles
// within 1.5 bit times of the gaps the traffic was made with.
TEST(GeneratorText, ExportOfGeneratedTrafficReadsBack) {
  testsupport::TestFolder folder;
  struct Packet {
    std::string kind;
    int address = -1, endpoint = -1;
    std::string data;
    bool bad = false;
    double gapNs = -1;  // the gap before it, -1 when not given
  };
  std::vector<Packet> packets;
  std::string traffic;
  const int groups = 4000;  // 20000 packets
  for (int i = 0; i < groups; ++i) {
    const int a = (i * 7) % 128, e = i % 16;
    const double gap = 500 + (i % 9) * 250;
    const std::string bytes = i % 3 == 0 ? "" : "0A 1B 2C";
    // (An empty data field's CRC16 is 0x0000: a bad one needs data.)
    const bool badToken = i % 13 == 5, badData = i % 17 == 4 && !bytes.empty();
    char line[160];
    traffic += "SOF " + std::to_string(i % 2048) + "\n";
    packets.push_back({"frame", -1, -1, "", false});
    std::snprintf(line, sizeof line, "gap %.0fns\nOUT %d %d%s\n", gap, a, e, badToken ? " crc5=0x00" : "");
    traffic += line;
    packets.push_back({"OUT", a, e, "", badToken, gap});
    std::snprintf(line, sizeof line, "gap %.0fns\nDATA0 %s%s\n", gap, bytes.c_str(), badData ? " crc16=0x0000" : "");
    traffic += line;
    packets.push_back({"DATA0", -1, -1, bytes.empty() ? "" : bytes + " ", badData, gap});
    traffic += "ACK\nIN " + std::to_string(a) + " " + std::to_string(e) + "\n";
    packets.push_back({"ACK"});
    packets.push_back({"IN", a, e});
  }
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace(traffic, folder / "g.usb", -1, &error)) << error;
  const std::string last = std::to_string(packets.size() - 1);
  ASSERT_EQ(Tool({"export", folder / "g.usb", "--generator", "--from", "0", "--to", last, "-o", folder / "g.utg",
                  "--include-naks", "--include-device"},
                 error),
            0)
      << error;
  std::string text = ReadFile(folder / "g.utg");
  text = std::regex_replace(text, std::regex("\r\n"), "\n");
  // Statements start at a line beginning "pid=" or "frame="; the text up to
  // the next statement belongs to it, except a trailing " idle=" which is
  // the next one's.
  const std::regex start("\n(pid=|frame=)");
  std::vector<std::size_t> starts;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), start); it != std::sregex_iterator(); ++it)
    starts.push_back(static_cast<std::size_t>(it->position()) + 1);
  ASSERT_EQ(starts.size(), packets.size());
  const std::regex idle(" idle=(TO_EOF|\\d+)\\s*$");
  for (std::size_t k = 0; k < packets.size(); ++k) {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 1 : text.size();
    std::string statement = text.substr(starts[k], end - starts[k]);
    std::smatch m;
    std::string nextIdle;
    if (std::regex_search(statement, m, idle)) {
      nextIdle = m[1];
      statement = statement.substr(0, static_cast<std::size_t>(m.position()));
    }
    const Packet& p = packets[k];
    if (p.kind == "frame") {
      EXPECT_EQ(statement.rfind("frame=auto", 0), 0u) << k << ": " << statement;
    } else {
      EXPECT_EQ(statement.rfind("pid=" + p.kind, 0), 0u) << k << ": " << statement;
    }
    if (p.address >= 0) {
      EXPECT_NE(statement.find(" addr=" + std::to_string(p.address) + " endp=" + std::to_string(p.endpoint)),
                std::string::npos)
          << k << ": " << statement;
    }
    if (p.kind == "DATA0") EXPECT_NE(statement.find("data=(\n    " + p.data + "\n    )"), std::string::npos) << k;
    EXPECT_EQ(statement.find(" crc=0x") != std::string::npos, p.bad) << k << ": " << statement;
    if (k + 1 < packets.size()) {
      const Packet& next = packets[k + 1];
      if (next.kind == "frame") {
        EXPECT_EQ(nextIdle, "TO_EOF") << k;
      } else if (next.gapNs >= 0) {
        ASSERT_FALSE(nextIdle.empty()) << k;
        EXPECT_NEAR(std::stod(nextIdle) * 1000.0 / 12.0, next.gapNs, 1.5 * 1000.0 / 12.0) << k;
      }
    }
  }

  // The view text: two header lines and one row per packet.
  ASSERT_EQ(Tool({"export", folder / "g.usb", "--text", "--from", "0", "--to", "99", "-o", folder / "g.txt"}, error),
            0)
      << error;
  const std::string rows = ReadFile(folder / "g.txt");
  EXPECT_EQ(rows.rfind("  File " + (folder / "g.usb") + ".\r\n  Packets 0 to 99.\r\n\r\nPacket#\r\n", 0), 0u);
  std::size_t count = 0;
  for (std::size_t at = rows.find("\r\n_______|___"); at != std::string::npos; at = rows.find("\r\n_______|___", at + 1))
    ++count;
  EXPECT_EQ(count, 101u);  // under the header and under each of the 100 rows
}

// A token or SOF cut after its PID names address, endpoint and frame 0:
// the bytes after its record are not its own.
TEST(GeneratorText, CutTokenReadsNoBytesPastItsRecord) {
  auto doc = viewtest::Doc("IN 5 3\nSOF 1\n");
  ASSERT_NE(doc, nullptr);
  for (const std::uint8_t pid : {std::uint8_t{0x96}, std::uint8_t{0xA5}}) {
    std::vector<std::uint8_t> record;
    for (CScrutanelDoc::PacketIterator it(*doc, 0, true, nullptr, false); it.More(); it.Next()) {
      record.assign(it.Record(), it.Record() + 8);
      break;
    }
    ASSERT_EQ(record.size(), 8u);
    record.push_back(1);
    record.push_back(pid);
    record.push_back(0xFF);  // what follows the cut record
    record.push_back(0xFF);
    GeneratorTextWriter writer(*doc, false, false, false);
    std::string out;
    writer.AddRecord(0, record.data(), 2, out);
    const char* expected = pid == 0x96 ? "\npid=IN addr=0 endp=0" : "\nframe=0";
    EXPECT_NE(out.find(expected), std::string::npos) << out;
  }
}

// The range is put in time order whichever way it is given, and an empty
// trace is an error, not an export.
TEST(GeneratorText, ExportOrdersTheRangeAndRefusesAnEmptyTrace) {
  testsupport::TestFolder folder;
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace(viewtest::Sofs(12), folder / "s.usb", -1, &error)) << error;
  for (const bool generator : {false, true}) {
    const std::string out = folder / (generator ? "s.utg" : "s.txt");
    ASSERT_EQ(Tool({"export", folder / "s.usb", generator ? "--generator" : "--text", "--from", "9", "--to", "5",
                    "-o", out},
                   error),
              0)
        << error;
    const std::string text = ReadFile(out);
    EXPECT_NE(text.find("Packets 5 to 9.\r\n"), std::string::npos) << text;
    std::size_t count = 0;
    const std::string mark = generator ? "\nframe=" : "\r\n_______|___";
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) ++count;
    EXPECT_EQ(count, generator ? 5u : 6u) << text;
  }
  // Exported again onto a full disk: the earlier export stays whole.
  for (const bool generator : {false, true}) {
    SCOPED_TRACE(generator);
    const std::string out = folder / (generator ? "s.utg" : "s.txt");
    const std::string before = ReadFile(out);
    platform::SimulatedFullDisk disk(folder.path(), 100);
    EXPECT_EQ(Tool({"export", folder / "s.usb", generator ? "--generator" : "--text", "--from", "0", "--to", "11",
                    "-o", out},
                   error),
              1);
    EXPECT_EQ(error, "Unable to save packets in text format\n");
    EXPECT_EQ(ReadFile(out), before);
  }
  // From = To is no range, as the program and its automation take it:
  // nothing is written, and the tool says why.
  for (const bool generator : {false, true}) {
    SCOPED_TRACE(generator);
    const std::string one = folder / (generator ? "one.utg" : "one.txt");
    EXPECT_EQ(Tool({"export", folder / "s.usb", generator ? "--generator" : "--text", "--from", "3", "--to", "3",
                    "-o", one},
                   error),
              1);
    EXPECT_EQ(error, "From and To are the same packet (3): nothing is written\n");
    EXPECT_FALSE(platform::FileExists(one));
  }
  ASSERT_TRUE(WriteDravoSynthTrace("", folder / "empty.usb", -1, &error)) << error;
  EXPECT_EQ(Tool({"export", folder / "empty.usb", "--text", "--from", "0", "--to", "0", "-o", folder / "e.txt"},
                 error),
            1);
  EXPECT_NE(error.find("no packets"), std::string::npos) << error;
}

TEST(GeneratorText, ExportRefusesBadUsage) {
  testsupport::TestFolder folder;
  std::string error;
  EXPECT_EQ(Tool({"export", folder / "none.usb", "--text", "--generator", "--from", "0", "--to", "1", "-o", "x"}, error),
            2);
  EXPECT_EQ(Tool({"export", folder / "none.usb", "--text", "--from", "0", "-o", "x"}, error), 2);
}

}  // namespace
