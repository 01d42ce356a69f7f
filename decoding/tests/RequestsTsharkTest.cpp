// The request texts of "tracetool requests" checked against an independent
// decoder: tshark's USB dissector. The requests of an enumeration are
// written once as a trace and once as a USB capture (usbmon format); for
// every request the direction, type, recipient, request name and wLength,
// and for every descriptor each field that tshark shows, must agree with
// the texts. Skipped when tshark is not installed. (The items of HID
// report descriptors are compared with tshark's HID dissector by the
// plug-in's own tests, on the listing these texts carry.)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"

namespace {

// Builds one enumeration from kRequests in two forms, a synthetic bus trace and a usbmon capture,
// runs tracetool on the first and tshark on the second, and compares what the two report. Request
// i gives one text block and two capture frames: frame 2i is its submission with the setup bytes,
// frame 2i+1 its completion with the data. This pairing by position means that TraceText and
// Capture must both walk kRequests in the same order and leave nothing out. Setup fields are
// checked for each request, descriptor contents just for the standard descriptor reads that
// tshark's usb fields cover.
struct Request {
  int address;
  std::vector<std::uint8_t> setup;
  std::vector<std::uint8_t> data;  // the IN data stage
};

// Splits at white space and reads each piece as hexadecimal, so "80 06" gives the two bytes 0x80
// and 0x06. std::stoul throws on a piece that is no number, which would end the program during the
// initialisation of kRequests.
std::vector<std::uint8_t> Bytes(const std::string& hex) {
  std::vector<std::uint8_t> out;
  std::istringstream in(hex);
  for (std::string b; in >> b;) out.push_back(static_cast<std::uint8_t>(std::stoul(b, nullptr, 16)));
  return out;
}

// Puts a space before each byte, so the result can follow a word such as DATA0 directly. The end
// is cut to the size of the vector: callers may ask for a full 64-byte packet when fewer bytes are
// left.
std::string Hex(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to) {
  std::string out;
  char b[4];
  for (std::size_t i = from; i < to && i < bytes.size(); ++i) {
    std::snprintf(b, sizeof b, " %02X", bytes[i]);
    out += b;
  }
  return out;
}

// The data may be shorter than the wLength in setup bytes 6 and 7, as when 255 bytes are asked for
// and 4 come back. An entry with data must be an IN request, because TraceText sends its data in
// IN packets.
const std::vector<Request> kRequests = {
    {0, Bytes("80 06 00 01 00 00 12 00"), Bytes("12 01 10 01 00 00 00 40 6D 04 2B C5 10 01 01 02 00 01")},
    {0, Bytes("00 05 01 00 00 00 00 00"), {}},
    {1, Bytes("80 06 00 02 00 00 22 00"),
     Bytes("09 02 22 00 01 01 00 A0 32 09 04 00 00 01 03 01 02 00 09 21 11 01 00 01 22 32 00 "
           "07 05 81 03 04 00 0A")},
    {1, Bytes("80 06 00 03 00 00 FF 00"), Bytes("04 03 09 04")},
    {1, Bytes("80 06 02 03 09 04 FF 00"), Bytes("08 03 55 00 53 00 42 00")},
    {1, Bytes("00 09 01 00 00 00 00 00"), {}},
    {1, Bytes("21 0A 00 00 00 00 00 00"), {}},
    {1, Bytes("81 06 00 22 00 00 32 00"),
     Bytes("05 01 09 02 A1 01 09 01 A1 00 05 09 19 01 29 03 15 00 25 01 95 03 75 01 81 02 95 01 75 05 81 03 "
           "05 01 09 30 09 31 15 81 25 7F 75 08 95 02 81 06 C0 C0")},
};

// The requests as full-speed traffic: SETUP, the data stage in packets of
// 64 bytes, the status stage.
std::string TraceText() {
  std::string text = "speed fs\n";
  int frame = 100;
  for (const Request& r : kRequests) {
    const std::string a = std::to_string(r.address) + " 0\n";
    text += "SOF " + std::to_string(frame++) + "\nSETUP " + a + "DATA0" + Hex(r.setup, 0, 8) + "\nACK\n";
    // The SETUP packet carries DATA0, so the data stage starts with DATA1 and alternates from
    // there.
    bool toggle = true;
    for (std::size_t at = 0; at < r.data.size(); at += 64) {
      text += "IN " + a + (toggle ? "DATA1" : "DATA0") + Hex(r.data, at, at + 64) + "\nACK\n";
      toggle = !toggle;
    }
    // The status stage runs against the direction of the data stage: OUT after IN data, IN when
    // there was no data. It is an empty DATA1 packet whatever the toggle has reached.
    text += r.data.empty() ? "IN " + a + "DATA1\nACK\n" : "OUT " + a + "DATA1\nACK\n";
  }
  return text + "SOF " + std::to_string(frame) + "\n";
}

// Writes the lowest byte first: 0xA1B2C3D4 in 4 bytes becomes D4 C3 B2 A1. The count must not
// exceed 8, the width of the value.
void Put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One usbmon record (64-byte header) of a control transfer on endpoint 0.
std::string UsbmonRecord(std::uint64_t id, char type, const Request& r, std::uint32_t second) {
  const bool in = (r.setup[0] & 0x80) != 0;
  // Data belongs to the completion alone; the submission of an IN transfer has none yet.
  const std::vector<std::uint8_t> data = type == 'C' ? r.data : std::vector<std::uint8_t>();
  std::string p;
  Put(p, id, 8);
  p += type;
  p += '\x02';
  p += static_cast<char>(in ? 0x80 : 0x00);
  p += static_cast<char>(r.address);
  Put(p, 1, 2);
  // A zero byte here says that the setup bytes are present, and the next one does the same for the
  // data; another character marks them as absent.
  p += type == 'S' ? '\0' : '-';
  p += data.empty() ? '<' : '\0';
  Put(p, second, 8);
  Put(p, 0, 4);
  // The cast keeps the negative status as a 32-bit pattern, written as 8D FF FF FF.
  Put(p, type == 'C' ? 0 : static_cast<std::uint32_t>(-115), 4);
  // This is the length asked for, the next field the length present. For the string request they
  // are 255 and 0 on submission, 255 and 4 on completion.
  Put(p, r.setup[6] | r.setup[7] << 8, 4);
  Put(p, data.size(), 4);
  // The setup area takes 8 bytes in either case. With the 40 bytes before it and the 16 after it
  // the header comes to 64, the offset where the data must start.
  if (type == 'S') p.append(r.setup.begin(), r.setup.end());
  else p.append(8, '\0');
  p.append(16, '\0');
  p.append(data.begin(), data.end());
  std::string record;
  Put(record, second, 4);
  Put(record, 0, 4);
  // Captured and original length are the same, since no record is cut short.
  Put(record, p.size(), 4);
  Put(record, p.size(), 4);
  return record + p;
}

// Writes the pcap file header (magic number, version 2.4, snapshot length, link type) and then the
// records. Link type 220 is the one for usbmon records with the 64-byte header; with another type
// tshark would read the records differently.
std::string Capture() {
  std::string out;
  Put(out, 0xA1B2C3D4, 4);
  Put(out, 2, 2);
  Put(out, 4, 2);
  Put(out, 0, 8);
  Put(out, 65535, 4);
  Put(out, 220, 4);
  std::uint32_t second = 1;
  for (std::size_t i = 0; i < kRequests.size(); ++i) {
    // Both records of a request carry the same id, which lets tshark join a completion to its
    // submission and know which descriptor was asked for. The seconds rise with each record.
    out += UsbmonRecord(i + 1, 'S', kRequests[i], second++);
    out += UsbmonRecord(i + 1, 'C', kRequests[i], second++);
  }
  return out;
}

struct Field {
  std::string name, showname, show;
  int pos = 0;
};

// tshark's usb fields of every frame, in order.
std::vector<std::vector<Field>> Dissect(const std::string& capture) {
  const std::string command = "tshark -r '" + capture + "' -T pdml 2>/dev/null";
  std::string pdml;
  // If the pipe cannot be opened the text stays empty, no frames result, and the test fails at its
  // frame count.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) pdml.append(buffer, n);
    pclose(pipe);
  }
  std::vector<std::vector<Field>> frames;
  // Relies on tshark writing a field on one line with its attributes in this order. The position
  // comes before the shown value, hence the swapped groups 4 and 3 below.
  static const std::regex kField(
      R"re(<field name="(usb(?:hid)?\.[^"]+)" showname="([^"]*)" size="\d+" pos="(\d+)" show="([^"]*)")re");
  std::istringstream lines(pdml);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("<packet>") != std::string::npos) frames.emplace_back();
    std::smatch m;
    if (!frames.empty() && std::regex_search(line, m, kField))
      frames.back().push_back({m[1], m[2], m[4], std::stoi(m[3])});
  }
  return frames;
}

// Brings tshark's request names to tracetool's spelling: "GET DESCRIPTOR" becomes
// "GET_DESCRIPTOR".
std::string Upper(std::string text) {
  for (char& c : text) c = c == ' ' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Takes "0x0110" as 272 and "18" as 18. The base is given outright so that a leading zero does not
// mean octal.
long Number(const std::string& text) { return std::stol(text, nullptr, text.rfind("0x", 0) == 0 ? 16 : 10); }

// The value after a label of the setup text ("  bRequest:  NAME").
std::string After(const std::string& block, const std::string& label) {
  const std::size_t at = block.find(label);
  if (at == std::string::npos) return {};
  const std::size_t end = block.find('\n', at);
  // Without a line end the length is huge, and substr cuts it to the rest of the block.
  return block.substr(at + label.size(), end - at - label.size());
}

}  // namespace

TEST(TraceToolRequestsTest, AgreesWithTsharksUsbDissector) {
  if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
  setenv("ZEDA_DATA_DIR", ANALYZER_SOURCE_DIR "/data/", 1);
  testsupport::TestFolder folder;
  const std::string trace = folder / "enumeration.usb";
  std::string error;
  ASSERT_TRUE(WriteUsbSynthTrace(TraceText(), trace, 0, &error)) << error;
  const std::string capture = folder / "enumeration.pcap";
  // The temporary stream is closed at the end of this statement, so the capture is complete on
  // disk before tshark opens it.
  std::ofstream(capture, std::ios::binary) << Capture();

  std::ostringstream out, err;
  ASSERT_EQ(RunTraceTool({"requests", trace}, out, err), 0) << err.str();
  std::vector<std::string> blocks;
  const std::string text = out.str();
  for (std::size_t at = text.find("packet="); at != std::string::npos;) {
    // Later blocks are found by "packet=" at the start of a line; the same word inside a line does
    // not split a block.
    const std::size_t next = text.find("\npacket=", at);
    blocks.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at));
    at = next == std::string::npos ? next : next + 1;
  }
  const std::vector<std::vector<Field>> frames = Dissect(capture);
  ASSERT_EQ(blocks.size(), kRequests.size()) << text;
  ASSERT_EQ(frames.size(), 2 * kRequests.size());

  static const std::regex kRow(R"re(^\s*\d+\s*\|\s*(\w+)\s*\|\s*(0x[0-9A-F]+)\s*\|)re");
  for (std::size_t i = 0; i < kRequests.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i) + "\n" + blocks[i]);
    const std::string& block = blocks[i];
    // The setup stage.
    for (const Field& f : frames[2 * i]) {
      if (f.name == "usb.bmRequestType.direction") {
        EXPECT_NE(f.showname.find(After(block, " Direction:  ")), std::string::npos) << f.showname;
      } else if (f.name == "usb.bmRequestType.type") {
        EXPECT_NE(f.showname.find("Type: " + After(block, "      Type:  ")), std::string::npos) << f.showname;
      } else if (f.name == "usb.bmRequestType.recipient") {
        EXPECT_NE(f.showname.find("Recipient: " + After(block, " Recipient:  ")), std::string::npos) << f.showname;
      } else if (f.name == "usb.setup.bRequest") {
        std::string name = f.showname.substr(std::string("bRequest: ").size());
        // Cuts off the number in parentheses at the end, as in "GET DESCRIPTOR (6)".
        name = name.substr(0, name.rfind(" ("));
        EXPECT_EQ(Upper(name), After(block, "  bRequest:  "));
      } else if (f.name == "usb.setup.wLength") {
        EXPECT_EQ(f.show, After(block, "   wLength:  "));
      }
    }
    // The data stage: descriptor tables, strings and LANGID lists.
    std::map<std::string, std::vector<long>> ours, theirs;
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      // A name can occur in several descriptors of one answer, so its values are gathered in order
      // of appearance and compared as a list.
      if (std::regex_search(line, m, kRow)) ours[m[1]].push_back(Number(m[2]));
    }
    // Goes on just for standard requests (type bits zero) with bRequest 6, and leaves out
    // descriptor type 0x22, the HID report.
    if ((kRequests[i].setup[0] & 0x60) != 0 || kRequests[i].setup[1] != 6 || kRequests[i].setup[3] == 0x22) continue;
    for (const Field& f : frames[2 * i + 1]) {
      // Positions below 64 lie in the usbmon header, not in the data stage.
      if (f.pos < 64) continue;
      // Descriptor fields: usb.NAME, the configuration's attributes and the
      // HID descriptor's fields (whose names tshark gives a prefix).
      static const std::regex kDescriptorField(R"re(^usb\.(\w+)$|^usb\.configuration\.(bmAttributes)$|)re"
                                               R"re(^usbhid\.descriptor\.hid\.(\w+)$)re");
      std::smatch m;
      if (!std::regex_match(f.name, m, kDescriptorField)) continue;
      const std::string name = m[1].matched ? m[1].str() : m[2].matched ? m[2].str() : m[3].str();
      if (name == "bString") {
        EXPECT_NE(block.find(f.show), std::string::npos) << f.show;
      } else if (name == "wLANGID") {
        char code[8];
        // Brings the value to the form of the text: 1033 becomes 0x0409.
        std::snprintf(code, sizeof code, "0x%04lX", Number(f.show));
        EXPECT_NE(block.find(code), std::string::npos) << code;
      } else if (!f.show.empty() && std::isdigit(static_cast<unsigned char>(f.show[0]))) {
        theirs[name].push_back(Number(f.show));
      }
    }
    if (kRequests[i].setup[3] == 3) continue;  // strings are no tables
    // Without this check the loop below would pass with nothing compared.
    ASSERT_FALSE(theirs.empty());
    // Goes one way: a field that tshark shows must be in our table, while rows known to tracetool
    // alone are not compared. A name missing from ours yields an empty list and so fails.
    for (const auto& [name, values] : theirs) EXPECT_EQ(ours[name], values) << name;
  }
}
