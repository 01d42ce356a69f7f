// dravotool rows and print: the rows of generated traffic carry the
// packets' fields, and "-BAD " marks exactly the packets with a bad CRC.
#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "legacy/CScrutanelDoc.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"

namespace {

// Drives dravotool in process: a test writes traffic as text, has synth turn it into a .usb trace,
// then runs further commands on that trace and checks exit codes, output and files. Expected holds
// what one generated packet must show. Entry i is compared with row i, so the list has to grow in
// the order the packets are written. A number left at -1 or an empty data string means the row is
// not checked for that field. Each test works in a TestFolder of its own, and its synth step must
// succeed before the other commands have a trace to read.
struct Expected {
  std::string pid;
  int address = -1, endpoint = -1, frame = -1;
  std::string data;  // "80 06 ..." upper case
  bool bad = false;
};

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the tool opens it.
void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The streams are new for each call and both strings are replaced, so a test sees only the last
// command's output and messages.
int Tool(const std::vector<std::string>& args, std::string& out, std::string& err) {
  std::ostringstream o, e;
  const int result = RunDravoToolWithView(args, o, e);
  out = o.str();
  err = e.str();
  return result;
}

// Twelve rounds of SOF, token, data and ACK give 48 rows. The bad CRCs fall on tokens in rounds 3
// and 8 and on data in rounds 2, 6 and 10, so no round has both.
TEST(DravoToolRows, RowsCarryThePacketsFields) {
  testsupport::TestFolder folder;
  std::string text;
  std::vector<Expected> expected;
  for (int i = 0; i < 12; ++i) {
    // Round 4 gives address 148 % 128 = 20 and endpoint 4. The modulus keeps the address within
    // the seven bits of a USB token.
    const int address = (i * 37) % 128, endpoint = i % 16;
    text += "SOF " + std::to_string(100 + i * 77) + "\n";
    expected.push_back({"SOF", -1, -1, 100 + i * 77, "", false});
    const bool badToken = i % 5 == 3;
    text += std::string(i % 2 ? "IN " : "OUT ") + std::to_string(address) + " " + std::to_string(endpoint) +
            (badToken ? " crc5=0x1f" : "") + "\n";
    expected.push_back({i % 2 ? "IN" : "OUT", address, endpoint, -1, "", badToken});
    std::string payload, shown;
    // Payloads grow from 3 bytes in round 0 to 36 in round 11, so short and long data cells are
    // both covered.
    for (int b = 0; b < 3 + i * 3; ++b) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02X", (b * 29 + i) & 0xFF);
      payload += std::string(" ") + hex;
      shown += (shown.empty() ? "" : " ") + std::string(hex);
    }
    const bool badData = i % 4 == 2;
    text += std::string(i % 3 ? "DATA1" : "DATA0") + payload + (badData ? " crc16=0x1234" : "") + "\n";
    expected.push_back({i % 3 ? "DATA1" : "DATA0", -1, -1, -1, shown, badData});
    text += "ACK\n";
    expected.push_back({"ACK", -1, -1, -1, "", false});
  }
  Write(folder / "t.txt", text);
  std::string out, err;
  ASSERT_EQ(Tool({"synth", folder / "t.txt", "-o", folder / "t.usb"}, out, err), 0) << err;
  ASSERT_EQ(Tool({"rows", folder / "t.usb"}, out, err), 0) << err;

  const std::string rule = "_______|_______________________________________________________________________\n";
  std::vector<std::string> rows;
  // Cuts the output at each rule. Text after the last rule would land in no row and shows only in
  // the size check below.
  for (std::size_t at = 0, next; (next = out.find(rule, at)) != std::string::npos; at = next + rule.size())
    rows.push_back(out.substr(at, next - at));
  EXPECT_EQ(out.size(), [&] {
    std::size_t n = 0;
    for (const auto& r : rows) n += r.size() + rule.size();
    return n;
  }());  // nothing but rows and rules
  ASSERT_EQ(rows.size(), expected.size());
  const std::regex pidCell(R"((SOF|IN|OUT|SETUP|DATA0|DATA1|ACK|NAK|STALL)\(0x)");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& row = rows[i];
    const Expected& e = expected[i];
    std::smatch m;
    ASSERT_TRUE(std::regex_search(row, m, pidCell)) << row;
    EXPECT_EQ(m[1], e.pid) << row;
    // With position 0 rfind can match only at the start of the row. The underscore ends the
    // number, so a row "10_" does not pass for row 1.
    EXPECT_EQ(row.rfind(std::to_string(i) + "_", 0), 0u) << row;
    if (e.address >= 0) {
      char a[32], p[32];
      std::snprintf(a, sizeof a, "ADDR(0x%02X)", e.address);
      std::snprintf(p, sizeof p, "ENDP(0x%01X)", e.endpoint);
      EXPECT_NE(row.find(a), std::string::npos) << row;
      EXPECT_NE(row.find(p), std::string::npos) << row;
    }
    if (e.frame >= 0) EXPECT_NE(row.find("Frame #(" + std::to_string(e.frame) + ")"), std::string::npos) << row;
    if (!e.data.empty()) {
      std::smatch d;
      ASSERT_TRUE(std::regex_search(row, d, std::regex(R"(DATA\(([^)]*)\))"))) << row;
      // A wrapped data cell continues after a line break, two underscores and a four-digit number.
      // This prefix has to go before white space is collapsed, because the pattern needs the line
      // break and both trailing spaces.
      std::string bytes = std::regex_replace(d[1].str(), std::regex(R"(\n__ \d{4}:  )"), " ");
      bytes = std::regex_replace(bytes, std::regex(R"(\s+)"), " ");
      bytes = std::regex_replace(bytes, std::regex(R"(^ | $)"), "");
      EXPECT_EQ(bytes, e.data) << row;
    }
    // Comparing the two truth values fails a mark on a good packet as well as a missing mark on a
    // bad one.
    EXPECT_EQ(row.find("-BAD ") != std::string::npos, e.bad) << row;
  }
}

// Rows count from 0 and both ends of a range are included: 1 to 2 shows frames 2 and 3. A start
// past the four packets returns 1, while print without a range and zoom returns 2.
TEST(DravoToolRows, RangeAndGeneratorForm) {
  testsupport::TestFolder folder;
  Write(folder / "t.txt", "SOF 1\nSOF 2\nSOF 3\nSOF 4\n");
  std::string out, err;
  ASSERT_EQ(Tool({"synth", folder / "t.txt", "-o", folder / "t.usb"}, out, err), 0) << err;
  ASSERT_EQ(Tool({"rows", folder / "t.usb", "--from", "1", "--to", "2"}, out, err), 0) << err;
  EXPECT_EQ(out.rfind("1______| FS Sync(00000001) SOF(0xA5) Frame #(2) ", 0), 0u) << out;
  EXPECT_NE(out.find("_______________\n2______| "), std::string::npos);  // row 2 follows row 1's rule
  EXPECT_EQ(out.find("3______|"), std::string::npos);
  ASSERT_EQ(Tool({"rows", folder / "t.usb", "--from", "3", "--generator"}, out, err), 0) << err;
  EXPECT_EQ(out.rfind("\npid=5 speed=SS00 Sync=00000001 SOF=0xA5 Frame #=4 ", 0), 0u) << out;
  EXPECT_EQ(Tool({"rows", folder / "t.usb", "--from", "9"}, out, err), 1);
  EXPECT_EQ(Tool({"print", folder / "t.usb", "-o", folder / "t.pdf"}, out, err), 2);
}

// The tool only reads a trace: it reads one that USBDravo has open (for
// reading and writing, denying writes to others), and leaves it as it was.
TEST(DravoToolRows, EveryCommandReadsATraceTheProgramHasOpen) {
  testsupport::TestFolder folder;
  Write(folder / "t.txt", "SOF 1\nSETUP 1 0\nDATA0 80 06 00 01 00 00 40 00\nACK\nSOF 2\nIN 1 1\nNAK\n");
  std::string out, err;
  ASSERT_EQ(Tool({"synth", folder / "t.txt", "-o", folder / "t.usb"}, out, err), 0) << err;
  std::ifstream in(folder / "t.usb", std::ios::binary);
  const std::string before{std::istreambuf_iterator<char>(in), {}};
  // Lives until the end of the test, so the trace stays open during every command and during the
  // final read.
  legacy::CScrutanelDoc program;
  ASSERT_TRUE(program.OnOpenDocument(folder / "t.usb"));
  // The traffic has seven packets, 0 to 6, so export covers the whole trace and save-range its
  // first four. Both write to files other than the trace.
  const std::vector<std::vector<std::string>> commands = {
      {"header", folder / "t.usb"},
      {"info", folder / "t.usb"},
      {"records", folder / "t.usb"},
      {"errors", folder / "t.usb"},
      {"report", folder / "t.usb", "--transactions"},
      {"decode", "--dump", "1", folder / "t.usb"},
      {"rows", folder / "t.usb"},
      {"export", folder / "t.usb", "--text", "--from", "0", "--to", "6", "-o", folder / "e.txt"},
      {"save-range", folder / "t.usb", "-o", folder / "part.usb", "--from", "0", "--to", "3"},
  };
  for (const std::vector<std::string>& args : commands) {
    EXPECT_EQ(Tool(args, out, err), 0) << args[0] << ": " << err;
    EXPECT_EQ(err.find("sharing violation"), std::string::npos) << args[0] << ": " << err;
  }
  std::ifstream after(folder / "t.usb", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), before);
}

TEST(DravoToolPrint, WritesAPdf) {
  testsupport::TestFolder folder;
  Write(folder / "t.txt", "SOF 1\nSETUP 1 0\nDATA0 80 06 00 01 00 00 40 00\nACK\n");
  std::string out, err;
  ASSERT_EQ(Tool({"synth", folder / "t.txt", "-o", folder / "two.usb"}, out, err), 0) << err;
  ASSERT_EQ(Tool({"print", folder / "two.usb", "--from", "0", "--to", "3", "-o", folder / "t.pdf", "--zoom", "3"}, out,
                err),
            0)
      << err;
  std::ifstream pdf(folder / "t.pdf", std::ios::binary);
  // Filled with zero bytes, so a missing or empty PDF leaves a value that differs from the
  // signature.
  std::string head(4, '\0');
  pdf.read(head.data(), 4);
  EXPECT_EQ(head, "%PDF");
}

}  // namespace
