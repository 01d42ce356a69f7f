// dravotool end to end: generated traffic saved through the document and
// read back by a reader written from the file format alone; tshark checks
// the packets, the reports count them.
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "legacy/tests/LegacyTestSupport.h"
#include "platform/core/File.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"

namespace {

// The answer key for the generated traffic: one entry per packet, in the order the script text
// names them. Entry i is later set against packet i read from the saved file and row i printed by
// tshark, so a script line that yields a packet must push exactly one entry, or the comparisons
// after it shift.
struct Expected {
  // The whole PID byte with its check bits, not the 4-bit code: SOF is code 5 and shows as 0xa5.
  std::string pid;   // as tshark shows it
  std::string data;  // data bytes in hex, DATA packets only
  bool bad = false;  // written with a wrong CRC
};

// Deterministic traffic: frames with control, IN and OUT transactions,
// some NAKed, a few packets with wrong CRCs.
std::string Generate(std::vector<Expected>& expected, int* transactions) {
  // Builds the script and the answer key side by side. A frame is one SOF, one transaction of a
  // randomly drawn kind and a 20 us gap, so the transaction count equals the frame count.
  std::string text;
  unsigned seed = 12345;
  // Steps the generator, then yields bits 16 to 30 of the new seed, a value from 0 to 32767. The
  // fixed seed repeats the same traffic on each run; adding, dropping or reordering a call changes
  // everything drawn after it.
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  char line[256];
  *transactions = 0;
  // Writes one DATA line and its key entry from the same random bytes: upper case with spaces for
  // the script, lower case without separators for tshark's form. A bad packet gets the fixed CRC
  // 0x1234, which counts as wrong as long as the payload's real CRC differs from it.
  auto data = [&](const char* name, const char* pid, int n, bool bad) {
    std::string bytes, hex;
    for (int i = 0; i < n; ++i) {
      const unsigned b = next() & 0xFF;
      std::snprintf(line, sizeof line, " %02X", b);
      bytes += line;
      std::snprintf(line, sizeof line, "%02x", b);
      hex += line;
    }
    text += std::string(name) + bytes + (bad ? " crc16=0x1234" : "") + "\n";
    expected.push_back({pid, hex, bad});
  };
  // Sixty SOFs, the figure the report is later expected to give as its total of frames.
  for (int frame = 0; frame < 60; ++frame) {
    std::snprintf(line, sizeof line, "SOF %d\n", frame);
    text += line;
    expected.push_back({"0xa5", "", false});
    const int kind = static_cast<int>(next() % 4);
    const int address = 1 + static_cast<int>(next() % 5);
    // About one draw in nine. It takes effect for SETUP tokens and IN data; the other two kinds
    // draw it too but stay correct, so their key entries say false.
    const bool bad = next() % 9 == 0;
    if (kind == 0) {
      std::snprintf(line, sizeof line, "SETUP %d 0%s\n", address, bad ? " crc5=0x00" : "");
      text += line;
      expected.push_back({"0x2d", "", bad});
      // A SETUP carries an 8-byte request, hence the fixed length.
      data("DATA0", "0xc3", 8, false);
      text += "ACK\n";
      expected.push_back({"0xd2", "", false});
    } else if (kind == 1) {
      std::snprintf(line, sizeof line, "IN %d 1\n", address);
      text += line;
      expected.push_back({"0x69", "", false});
      // 1 to 64 bytes, so a packet that may get a wrong CRC here has data to show in the key.
      data("DATA1", "0x4b", 1 + static_cast<int>(next() % 64), bad);
      text += "ACK\n";
      expected.push_back({"0xd2", "", false});
    } else if (kind == 2) {
      std::snprintf(line, sizeof line, "OUT %d 2\n", address);
      text += line;
      expected.push_back({"0xe1", "", false});
      // 0 to 15 bytes. At 0 the key's data is empty although this is a DATA packet, so empty data
      // alone does not mark a token or handshake.
      data("DATA0", "0xc3", static_cast<int>(next() % 16), false);
      text += "NAK\n";
      expected.push_back({"0x5a", "", false});
    } else {
      // One piece of text with two script lines, hence two key entries.
      std::snprintf(line, sizeof line, "IN %d 3\nNAK\n", address);
      text += line;
      expected.push_back({"0x69", "", false});
      expected.push_back({"0x5a", "", false});
    }
    ++*transactions;
    text += "gap 20us\n";
  }
  return text;
}

// Copies the bytes in the host's order, which gives the little-endian value on a little-endian
// machine. memcpy allows unaligned offsets such as 22; a read past the end yields 0.
std::uint32_t U32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Mirrors the bits of a byte: 0x06 becomes 0x60. Stored packet bytes have the opposite bit order
// from the one tshark expects.
std::uint8_t Reverse(std::uint8_t v) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (v & (1 << i)) r |= static_cast<std::uint8_t>(0x80 >> i);
  return r;
}

// Packets of an older ".usb" file, read from the format alone (one channel,
// no external signals): the bus bytes after the SYNC in true bit order.
std::vector<std::string> ReadPackets(const std::string& file) {
  std::vector<std::string> packets;
  // The packet count and the offset of the length table, which has one 16-bit entry per record.
  const std::uint32_t count = U32(file, 22), tableAt = U32(file, 26);
  // 0x0c is 12, the length of the name that follows. The literal is split because the D of
  // "DocHeaderEnd" is a hex digit and would otherwise be read as part of the escape. Records begin
  // right after these 13 bytes. Without the marker the list stays empty and the caller's size
  // check fails.
  const std::size_t marker = file.find("\x0c" "DocHeaderEnd");
  if (marker == std::string::npos) return packets;
  std::size_t at = marker + 13;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Little-endian pair of bytes. The casts to unsigned keep a byte of 0x80 or more from being
    // sign-extended over the other half.
    const std::uint16_t entry = static_cast<std::uint16_t>(static_cast<std::uint8_t>(file[tableAt + 2 * i]) |
                                                           (static_cast<std::uint8_t>(file[tableAt + 2 * i + 1]) << 8));
    // The low 11 bits hold the length, which counts the SYNC byte: a SOF is 4, for SYNC, PID and
    // two bytes.
    const std::size_t length = entry & 0x7FF;
    // Bytes a record takes beyond its length, normally an 8-byte head. With bit 0x8000 set and
    // 0x1000 clear it is length + 7 instead: length 4 gives 11 extra and a record of 15 bytes,
    // against 12 otherwise. A wrong size here would misplace the records that follow.
    std::size_t extra = 8;
    if (!(entry & 0x1000) && (entry & 0x8000)) extra = length < 2 ? 0 : length + 7;
    const std::uint8_t flags = static_cast<std::uint8_t>(file[at]);
    // A record of length 8 with one of these flag bits set is left out of the result. Both
    // conditions are needed, since an ordinary packet can also be 8 long.
    if (!((flags & 0xF2) && length == 8)) {
      std::string bytes;
      // Starts at 1 to pass over the SYNC byte, which sits at at + 8 behind the head.
      for (std::size_t k = 1; k < length; ++k) bytes.push_back(static_cast<char>(Reverse(static_cast<std::uint8_t>(file[at + 8 + k]))));
      packets.push_back(bytes);
    }
    // Runs for skipped records too, so that the next table entry still meets its own record.
    at += length + extra;
  }
  return packets;
}

// Writes a classic pcap file: a 24-byte header, then a 16-byte head and the bytes for each packet.
// Packets must start at the PID, as ReadPackets returns them, because this link type carries no
// SYNC.
void WritePcap(const std::string& path, const std::vector<std::string>& packets) {
  std::string out;
  // Appends the first n bytes of v as they lie in memory. For n = 2 these are the low half on a
  // little-endian host, so the version fields rely on that order.
  auto put = [&out](std::uint32_t v, int n) { out.append(reinterpret_cast<const char*>(&v), static_cast<std::size_t>(n)); };
  put(0xa1b2c3d4, 4);
  put(2, 2);
  put(4, 2);
  put(0, 4);
  put(0, 4);
  put(65535, 4);
  put(288, 4);  // USB 2.0 link layer
  for (std::size_t i = 0; i < packets.size(); ++i) {
    put(0, 4);
    // The packet index serves as the microseconds, which keeps the timestamps distinct and rising.
    put(static_cast<std::uint32_t>(i), 4);
    put(static_cast<std::uint32_t>(packets[i].size()), 4);
    put(static_cast<std::uint32_t>(packets[i].size()), 4);
    out += packets[i];
  }
  legacytest::WriteFile(path, out);
}

// Returns one row per packet with four fields: PID, CRC5 status, CRC16 status and data. If the
// pipe cannot be opened the result is empty; tshark's own messages are discarded, so its failure
// shows up as a wrong row count.
std::vector<std::vector<std::string>> Tshark(const std::string& pcap) {
  std::vector<std::vector<std::string>> rows;
  const std::string command = "tshark -r '" + pcap +
                              "' -T fields -e usbll.pid -e usbll.crc5.status -e usbll.crc16.status -e usbll.data "
                              "2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return rows;
  char buffer[4096];
  // A line must fit in 4095 characters or it would become two rows. The 64-byte payloads need 128
  // hex digits, well within that.
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) fields.push_back(field);
    // getline yields no field after a final tab, so a row whose last columns are empty comes out
    // short. Padding to four lets callers index any column.
    fields.resize(4);
    rows.push_back(fields);
  }
  ::pclose(pipe);
  return rows;
}

// Runs the tool inside the test process and hands back its exit code: in these tests 0 is success,
// 1 a refused file or request and 2 a usage error. A string passed in is overwritten on each call,
// even with empty output.
int Tool(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
  std::ostringstream o, e;
  const int rc = RunDravoTool(args, o, e);
  if (out) *out = o.str();
  if (err) *err = e.str();
  return rc;
}

}  // namespace

// The script goes through synth, and the saved file is then judged three ways: by ReadPackets, by
// the tool's reports and by tshark. The tshark part comes last because the skip ends the test;
// what precedes it runs on machines without tshark.
TEST(DravoTool, GeneratedTrafficMatchesTsharkAndTheReports) {
  testsupport::TestFolder folder;
  std::vector<Expected> expected;
  int transactions = 0;
  legacytest::WriteFile(folder / "t.txt", Generate(expected, &transactions));
  ASSERT_EQ(Tool({"synth", folder / "t.txt", "-o", folder / "t.usb"}), 0);

  const std::vector<std::string> packets = ReadPackets(legacytest::ReadFile(folder / "t.usb"));
  // Stops the test on a mismatch, since everything below pairs packets and key entries by index.
  ASSERT_EQ(packets.size(), expected.size());

  std::string report;
  ASSERT_EQ(Tool({"report", folder / "t.usb", "--transactions"}, &report), 0);
  EXPECT_NE(report.find("USB Packets:   " + std::to_string(expected.size()) + "\r\n"), std::string::npos);
  // Each transaction closes at the next SOF; the last one stays open.
  EXPECT_NE(report.find("Transactions:  " + std::to_string(transactions - 1) + "\r\n"), std::string::npos);
  EXPECT_NE(report.find("Total Frames:  60\r\n"), std::string::npos);
  std::string errors;
  ASSERT_EQ(Tool({"report", folder / "t.usb", "--errors"}, &errors), 0);
  // The packet lists as the error report prints them, with a space on both sides of a number:
  // packets 3 and 7 give " 3  7 ".
  std::string bad5, bad16;
  int n5 = 0, n16 = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (!expected[i].bad) continue;
    // Tokens carry a CRC5 and DATA packets a CRC16, so a bad entry belongs to one list or the
    // other. The PID is tested as well because a DATA packet may be empty.
    const bool data = !expected[i].data.empty() || expected[i].pid == "0xc3" || expected[i].pid == "0x4b";
    (data ? bad16 : bad5) += " " + std::to_string(i) + " ";
    ++(data ? n16 : n5);
  }
  // Guards the generator: if a changed seed or draw order produced no bad packet, the checks below
  // would compare empty lists and prove nothing.
  ASSERT_GT(n5 + n16, 0);
  EXPECT_NE(errors.find("--Bad CRC5 (" + std::to_string(n5) + "):\n" + bad5 + "\n"), std::string::npos) << errors;
  EXPECT_NE(errors.find("--Bad CRC16 (" + std::to_string(n16) + "):\n" + bad16 + "\n"), std::string::npos) << errors;

  if (std::system("tshark -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
  WritePcap(folder / "t.pcap", packets);
  const auto rows = Tshark(folder / "t.pcap");
  ASSERT_EQ(rows.size(), expected.size());
  // Totals per PID from both sides. When the row checks fail, these tell a wrong mix of packets
  // from a mere shift in order.
  std::map<std::string, int> ours, theirs;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ++ours[expected[i].pid];
    ++theirs[rows[i][0]];
    EXPECT_EQ(rows[i][0], expected[i].pid) << i;
    // tshark fills the CRC5 column for tokens and the CRC16 column for data, with 1 for correct
    // and 0 for wrong. Handshakes have neither, so both are empty and the check is passed over.
    const std::string& crc = !rows[i][1].empty() ? rows[i][1] : rows[i][2];
    if (!crc.empty()) EXPECT_EQ(crc, expected[i].bad ? "0" : "1") << i;
    if (!expected[i].data.empty()) EXPECT_EQ(rows[i][3], expected[i].data) << i;
  }
  EXPECT_EQ(ours, theirs);
}

// Pins the exact records listing for mixed speeds, events and two channels, then the exit code and
// message of commands that must fail.
TEST(DravoTool, RecordsAndExitCodes) {
  testsupport::TestFolder folder;
  legacytest::WriteFile(folder / "t.txt",
                        "SOF 1\nspeed ls\nPRE\nIN 2 1\nevent keepalive 1us\nspeed fs\nevent suspend 3ms\nchannel 1\nSOF 9\n");
  ASSERT_EQ(Tool({"synth", folder / "t.txt", "-o", folder / "t.usb", "--trigger", "1"}), 0);
  std::string out;
  // The columns include packet number, channel (P or S), speed, time in ns, name, length and a
  // word whose low 11 bits repeat the length: 0x2008 gives 8. The first time, 666.667, is eight
  // full-speed bits of 83.333 ns.
  ASSERT_EQ(Tool({"records", folder / "t.usb"}, &out), 0);
  EXPECT_EQ(out,
            "0\tP\tFS\t666.667\tSOF\t4\t0x2004\n"
            // 2916.667 end of the SOF, 4 us low-speed gap, 8 low-speed bits
            "1\tP\tLS\t12250.000\tPRE\t2\t0x4002\n"
            "2\tP\tLS\t28916.667\tIN\t4\t0x0004\n"
            "3\tP\tLS\t47416.667\tKEEPALIVE\t8\t0x2008\n"
            "4\tP\tFS\t48916.667\tSUSPEND\t8\t0x2008\n"
            "5\tS\tFS\t3050000.000\tSOF\t4\t0x2004\n");
  ASSERT_EQ(Tool({"header", folder / "t.usb"}, &out), 0);
  EXPECT_NE(out.find("trigger=1\n"), std::string::npos);
  // Records 0 to 4 are on the primary channel, the two events included, so the first secondary one
  // is 5.
  EXPECT_NE(out.find("first_secondary=5\n"), std::string::npos);
  std::string err;
  EXPECT_EQ(Tool({"records"}, &out, &err), 2);
  EXPECT_EQ(Tool({"frobnicate", "x"}, &out, &err), 2);
  legacytest::WriteFile(folder / "hs.txt", "speed hs\nSOF 1\n");
  EXPECT_EQ(Tool({"synth", folder / "hs.txt", "-o", folder / "hs.usb"}, &out, &err), 1);
  EXPECT_EQ(err, "line 2: the older program records no high speed\n");
  // A file the program refuses is named after its words; an option no
  // command knows is named before the usage.
  const std::string junk = folder / "junk.dat";
  legacytest::WriteFile(junk, "junk");
  // A ".usb" of bytes of no format, which USBDravo offers to convert before
  // it says so (a question the tool cannot ask); and a trace of the oldest
  // analyzers, which the tool's convert converts.
  const std::string noise = folder / "noise.usb", oldest = folder / "oldest.usb";
  {
    std::string bytes(4096, '\0');
    std::uint32_t state = 99;
    // Takes the top byte of the state, as the low bits of such a generator repeat after short
    // cycles. The fixed start makes the noise the same on each run.
    for (char& b : bytes) b = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    legacytest::WriteFile(noise, bytes);
  }
  legacytest::WriteFile(oldest, legacytest::OldestSource());
  const std::string olderAnalyzer =
      "This trace file was recorded using USB Quasivant or USB Scrutanel anayzer,\nthe earlier versions of ZEDA "
      "analyzers. This file format is not supported directly. (" + oldest + ")\ndravotool convert " + oldest +
      " -o OUT.usb converts it.\n";
  // Exit code 1 is paired with the complete error text. Exit code 2 is paired with its beginning,
  // so the rest of the usage text can change without touching this table.
  const struct {
    std::vector<std::string> args;
    int rc;
    std::string err;  // the whole (a usage error: its first line(s))
  } cases[] = {
      {{"info", junk}, 1, "Unexpected file format. (" + junk + ")\n"},
      {{"records", junk}, 1, "Unexpected file format. (" + junk + ")\n"},
      {{"convert", junk, "-o", folder / "c.usb"}, 1, "Unexpected file format. (" + junk + ")\n"},
      {{"info", noise}, 1, "Unexpected file format. (" + noise + ")\n"},
      {{"records", noise}, 1, "Unexpected file format. (" + noise + ")\n"},
      {{"header", noise}, 1, "Unexpected file format. (" + noise + ")\n"},
      {{"info", oldest}, 1, olderAnalyzer + "Unexpected file format. (" + oldest + ")\n"},
      {{"info", "--bogus"}, 2, "dravotool: unknown option --bogus\nusage: dravotool"},
      {{"--bogus", folder / "t.usb"}, 2, "dravotool: unknown option --bogus\nusage: dravotool"},
      {{"report", folder / "t.usb", "--errors", "-e"}, 2, "dravotool: unknown option -e\nusage: dravotool"},
  };
  // The failure message prints the first two arguments, so a case needs at least two.
  for (const auto& c : cases) {
    EXPECT_EQ(Tool(c.args, &out, &err), c.rc) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(c.rc == 2 ? err.substr(0, c.err.size()) : err, c.err) << c.args[0] << " " << c.args[1];
  }
  // Refusing the oldest trace must not leave a converted copy behind in the folder.
  EXPECT_FALSE(platform::FileExists(folder / "convert.usb"));
}

// Back-to-back transactions: each holds its own packets, so the shares of
// the bus stay within the whole, and an OUT directly followed by an IN
// token is listed as an OUT.
TEST(DravoTool, TimingAndSummaryOfBackToBackTransactions) {
  testsupport::TestFolder folder;
  legacytest::WriteFile(folder / "t.txt",
                        "speed fs\nSOF 100\nSETUP 0 0\nDATA0 80 06 00 01 00 00 40 00\nACK\ngap 2us\nIN 0 0\nNAK\n"
                        "IN 0 0\nDATA1 12 01 00 02 00 00 00 40 34 12 78 56 00 01 01 02 03 01\nACK\nOUT 0 0\nDATA1\n"
                        "ACK\nSOF 101\nOUT 3 1\nDATA0 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 "
                        "17 18 19 1a 1b 1c 1d 1e 1f 20 21 22 23 24 25 26 27 28\nACK\nIN 3 2 crc5=0x00\nNAK\nSOF 102\n");
  ASSERT_EQ(Tool({"synth", folder / "t.txt", "-o", folder / "t.usb"}), 0);
  std::string out;
  ASSERT_EQ(Tool({"timing", folder / "t.usb", "--from", "0", "--to", "18", "--device", "3:1"}, &out), 0);
  std::map<std::string, double> v;
  std::stringstream lines(out);
  // Reads the output as name=number lines; stod throws on any line whose value is not a number. A
  // name that is absent reads as 0 from the map, which the exact checks below would catch.
  for (std::string line; std::getline(lines, line);) v[line.substr(0, line.find('='))] = std::stod(line.substr(line.find('=') + 1));
  EXPECT_EQ(v["global_bits"], 1008);
  // Bits count the SYNC but not the end of packet: a token is 32, a handshake 16, data of n bytes
  // 8 * (n + 4). The four transactions at address 0 take 144 + 48 + 224 + 80 = 496, the OUT at
  // address 3 takes 400. The IN with the wrong CRC5 and its NAK, 48 bits, are not in the sum.
  EXPECT_EQ(v["transactions_bits"], 896);
  EXPECT_EQ(v["device_bits"], 400);  // OUT 3 1, DATA0 of 40 bytes, ACK
  // 40 payload bytes of the chosen device and endpoint, without SYNC, PID or CRC.
  EXPECT_EQ(v["data_only_bits"], 320);
  EXPECT_NEAR(v["transactions_idle_ns"], 82750, 0.001);
  EXPECT_NEAR(v["total_ns"], 98916.667, 0.001);
  // Order relations that hold whatever the traffic: a part cannot exceed the whole, and adding
  // idle time cannot shorten it.
  EXPECT_LE(v["transactions_ns"], v["global_ns"]);
  EXPECT_LE(v["transactions_ns"], v["transactions_idle_ns"]);
  EXPECT_LE(v["transactions_idle_ns"], v["total_ns"]);
  EXPECT_LE(v["device_idle_ns"], v["transactions_idle_ns"]);
  ASSERT_EQ(Tool({"report", folder / "t.usb", "--transactions"}, &out), 0);
  EXPECT_NE(out.find("\r\n     3    1   OUT       1       0       1       0       0         40         40\r\n"),
            std::string::npos)
      << out;
  // The IN right after the OUT goes to endpoint 2, so an IN row for endpoint 1 would mean that its
  // token had been taken into the OUT transaction.
  EXPECT_EQ(out.find("     3    1    IN"), std::string::npos) << out;
}

TEST(DravoTool, SaveRangeActsAsSaveAsWithARange) {
  testsupport::TestFolder folder;
  legacytest::WriteFile(folder / "t.txt", "SOF 1\nIN 2 1\nNAK\nSOF 2\n");
  ASSERT_EQ(Tool({"synth", folder / "t.txt", "-o", folder / "t.usb"}), 0);
  std::string out, err;
  // A range beyond the trace is refused with the program's message and
  // leaves no file: not an empty trace reported as saved.
  EXPECT_EQ(Tool({"save-range", folder / "t.usb", "-o", folder / "none.usb", "--from", "50", "--to", "60"}, &out, &err), 1);
  // With one channel the numbers appear in the message as they were given.
  EXPECT_EQ(err, "The packets you specified (50 S-60 S)\ndo not exist in this document (4 packets).\n");
  EXPECT_FALSE(platform::FileExists(folder / "none.usb"));
  // On two channels the numbers count from the first secondary packet.
  legacytest::WriteFile(folder / "two.txt", "SOF 1\nSOF 2\nchannel 1\nSOF 1\nSOF 2\n");
  ASSERT_EQ(Tool({"synth", folder / "two.txt", "-o", folder / "two.usb"}), 0);
  EXPECT_EQ(Tool({"save-range", folder / "two.usb", "-o", folder / "none.usb", "--from", "50", "--to", "60"}, &out, &err), 1);
  // Two primary packets come first, so 50 and 60 turn into 48 and 58. The total of 4 still counts
  // both channels.
  EXPECT_EQ(err, "The packets you specified (48 S-58 S)\ndo not exist in this document (4 packets).\n");
  // The two numbers are put in time order.
  ASSERT_EQ(Tool({"save-range", folder / "t.usb", "-o", folder / "p.usb", "--from", "2", "--to", "1"}, &out, &err), 0);
  ASSERT_EQ(Tool({"records", folder / "p.usb"}, &out, &err), 0) << err;
  // The saved trace is numbered anew: packets 1 and 2 of the source, the IN and its NAK, become 0
  // and 1, and there is no packet 2.
  EXPECT_NE(out.find("0\tP\tFS\t"), std::string::npos);
  EXPECT_NE(out.find("\tIN\t"), std::string::npos);
  EXPECT_NE(out.find("1\tP\tFS\t"), std::string::npos);
  EXPECT_NE(out.find("\tNAK\t"), std::string::npos);
  EXPECT_EQ(out.find("2\tP"), std::string::npos);
  // A trace without packets lists nothing; it is not a damaged file.
  legacytest::WriteFile(folder / "empty.txt", "");
  ASSERT_EQ(Tool({"synth", folder / "empty.txt", "-o", folder / "empty.usb"}), 0);
  EXPECT_EQ(Tool({"records", folder / "empty.usb"}, &out, &err), 0) << err;
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}

namespace {

// A control transfer, bulk IN transactions with a toggle error and a late
// answer, and a token and a data packet whose CRCs the text sets.
const char kGeneratorText[] =
    "frame=auto\n"
    "pid=setup addr=1 endp=0\npid=data0 data=(80 06 00 01 00 00 12 00)\npid=ack\n"
    "pid=in addr=1 endp=0\npid=data1 data=(12 01)\npid=ack\n"
    "pid=out addr=1 endp=0\npid=data1 data=()\npid=ack idle=to_eof\n"
    "frame=auto\n"
    "pid=in addr=2 endp=1\npid=data0 data=(01 02 03)\npid=ack\n"
    "pid=in addr=2 endp=1\npid=data1 data=(04)\npid=ack idle=to_eof\n"
    "frame=auto\n"
    "pid=in addr=2 endp=1\npid=data1 data=(05)\npid=ack\n"          // 18-20: DATA1 where DATA0 is due
    "pid=in addr=2 endp=1 idle=20\npid=data0 data=(06)\npid=ack idle=to_eof\n"  // 21-23: answered late
    "frame=auto\n"
    "pid=out addr=3 endp=2 crc=0\npid=data0 data=(aa 55) crc=0x1234\npid=ack idle=to_eof\n"
    "frame=auto\n";

}  // namespace

// Here the packets come from the text that gentext prints, not from a saved file. tshark decodes
// them independently, and the CRC faults it finds become part of the text expected from the errors
// command.
TEST(DravoTool, GeneratorTextMatchesTsharkAndTheErrorChecks) {
  testsupport::TestFolder folder;
  legacytest::WriteFile(folder / "g.utg", kGeneratorText);
  std::string text;
  ASSERT_EQ(Tool({"gentext", folder / "g.utg"}, &text), 0);
  // One record a line; the packet bytes follow the 8-byte head and SYNC.
  std::vector<std::string> packets;
  std::stringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t at = line.find("bytes=");
    // Takes a line just when it is the record with the next number on channel 0. A missing or
    // misplaced record therefore stops the collection, and the count below fails.
    if (line.rfind("ch=0\tn=" + std::to_string(packets.size()) + "\tword=0x", 0) != 0 || at == std::string::npos) continue;
    std::string bytes;
    // Skips the 6 characters of "bytes=" and 18 hex digits, which are the 8 head bytes and the
    // SYNC. The condition on k + 1 keeps to complete digit pairs.
    for (std::size_t k = at + 6 + 18; k + 1 < line.size(); k += 2)
      bytes.push_back(static_cast<char>(Reverse(static_cast<std::uint8_t>(std::stoi(line.substr(k, 2), nullptr, 16)))));
    packets.push_back(bytes);
  }
  // Five SOFs and eight transactions of three packets.
  ASSERT_EQ(packets.size(), 29u);
  EXPECT_NE(text.find("\nwrap=-1,-1\nend=4\n"), std::string::npos);

  std::string errors;
  // Run before the possible skip, but its text is compared after it: without tshark just the exit
  // code is checked.
  ASSERT_EQ(Tool({"errors", folder / "g.utg"}, &errors), 0);
  if (std::system("tshark -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
  WritePcap(folder / "g.pcap", packets);
  // Seven columns are wanted here, so the command is built separately instead of going through
  // Tshark, which reads four.
  const std::string command = "tshark -r '" + std::string(folder / "g.pcap") +
                              "' -T fields -e usbll.pid -e usbll.device_addr -e usbll.endp -e usbll.frame_num "
                              "-e usbll.crc5.status -e usbll.crc16.status -e usbll.data 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> rows;
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, pipe)) rows.emplace_back(buffer);
  ::pclose(pipe);
  ASSERT_EQ(rows.size(), packets.size());
  // PID (as on the wire), address, endpoint, frame number, data.
  const char* const kExpected[29] = {
      "0xa5\t\t\t0", "0x2d\t1\t0", "0xc3\t\t\t\t\t\t8006000100001200", "0xd2", "0x69\t1\t0", "0x4b\t\t\t\t\t\t1201",
      "0xd2", "0xe1\t1\t0", "0x4b\t\t\t\t\t\t", "0xd2",
      "0xa5\t\t\t1", "0x69\t2\t1", "0xc3\t\t\t\t\t\t010203", "0xd2", "0x69\t2\t1", "0x4b\t\t\t\t\t\t04", "0xd2",
      "0xa5\t\t\t2", "0x69\t2\t1", "0x4b\t\t\t\t\t\t05", "0xd2", "0x69\t2\t1", "0xc3\t\t\t\t\t\t06", "0xd2",
      "0xa5\t\t\t3", "0xe1\t3\t2", "0xc3\t\t\t\t\t\taa55", "0xd2", "0xa5\t\t\t4"};
  // Packet numbers that tshark reports with a wrong CRC, joined by commas as the errors command
  // writes them.
  std::string bad5, bad16;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::vector<std::string> f;
    std::stringstream ss(rows[i].substr(0, rows[i].find('\n')));
    std::string field;
    while (std::getline(ss, field, '\t')) f.push_back(field);
    f.resize(7);
    std::vector<std::string> want;
    std::stringstream ws(kExpected[i]);
    while (std::getline(ws, field, '\t')) want.push_back(field);
    // The table rows stop at their last filled column, so they need the same padding as tshark's.
    want.resize(7);
    // Columns 4 and 5 are the CRC states. The table leaves them blank, and they are gathered into
    // the two lists instead of being compared here.
    for (int k : {0, 1, 2, 3, 6}) EXPECT_EQ(f[static_cast<std::size_t>(k)], want[static_cast<std::size_t>(k)]) << i << " field " << k;
    if (f[4] == "0") bad5 += (bad5.empty() ? "" : ",") + std::to_string(i);
    if (f[5] == "0") bad16 += (bad16.empty() ? "" : ",") + std::to_string(i);
  }
  // Packet 24 is the SOF of the fourth frame, so the OUT token with crc=0 is 25 and its data
  // packet with crc=0x1234 is 26.
  EXPECT_EQ(bad5, "25");
  EXPECT_EQ(bad16, "26");
  // A check that finds nothing still prints its name with an empty list. Packet 19 repeats the
  // DATA1 of packet 15 where DATA0 was due; packet 22 is the answer that follows idle=20.
  EXPECT_EQ(errors,
            "Bad CRC16\t" + bad16 + "\nBad CRC5\t" + bad5 +
                "\nBad PID\t\nBit Stuffing\t\nBad Packet Length\t\nEOP Too Short\t\nBabble Start\t\nBabble End\t\n"
                "Bad Frame Length\t\nBad Data Toggle\t19\nHandshake Timeout\t22\nInternal Error\t\nImperfect Sync\t\n");
}

// "decode --dump": one tab-separated line per transaction or transfer.
TEST(DravoTool, DecodeDumpLines) {
  testsupport::TestFolder folder;
  legacytest::WriteFile(folder / "t.txt",
                        "SOF 1\nSETUP 2 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nIN 2 0\nDATA1 12 01\nACK\n"
                        "OUT 2 0\nDATA1\nACK\nIN 3 1\nNAK\nSETUP 2 0\nDATA0 00 09 01 00 00 00 00 00\nSTALL\nSOF 2\n");
  ASSERT_EQ(Tool({"synth", folder / "t.txt", "-o", folder / "t.usb"}), 0);
  std::string out, err;
  ASSERT_EQ(Tool({"decode", "--dump", "1", folder / "t.usb"}, &out, &err), 0) << err;
  // The SOF is packet 0 and belongs to no transaction, so T0 starts at 1. data=- means there was
  // no data packet, while data=0 is an empty one. A NAK leaves error at 0; a STALL sets it.
  EXPECT_EQ(out,
            "T0\tpackets=1,2,3\ttoken=SETUP\taddr=2\tendp=0\tdata=8\ths=ACK\terror=0\n"
            "T1\tpackets=4,5,6\ttoken=IN\taddr=2\tendp=0\tdata=2\ths=ACK\terror=0\n"
            "T2\tpackets=7,8,9\ttoken=OUT\taddr=2\tendp=0\tdata=0\ths=ACK\terror=0\n"
            "T3\tpackets=10,11\ttoken=IN\taddr=3\tendp=1\tdata=-\ths=NAK\terror=0\n"
            "T4\tpackets=12,13,14\ttoken=SETUP\taddr=2\tendp=0\tdata=8\ths=STALL\terror=1\n");
  ASSERT_EQ(Tool({"decode", "--dump", "2", folder / "t.usb"}, &out, &err), 0) << err;
  // X0 joins the setup, data and status stages; its 2 bytes are those of the data stage. X1 ends
  // at the stalled SETUP: here stalled is set and error stays 0, unlike in the transaction line.
  // T3, the NAKed IN, appears in neither transfer.
  EXPECT_EQ(out,
            "X0\ttype=control\tdir=IN\taddr=2\tendp=0\tbytes=2\tcomplete=1\terror=0\tstalled=0\ttransactions=0,1,2\n"
            "X1\ttype=control\tdir=OUT\taddr=2\tendp=0\tbytes=0\tcomplete=0\terror=0\tstalled=1\ttransactions=4\n");
  // The rows need the trace view; wrong levels and options are usage errors.
  EXPECT_EQ(Tool({"decode", "--dump", "2", folder / "t.usb", "--rows"}, &out, &err), 2);
  EXPECT_EQ(Tool({"decode", "--dump", "3", folder / "t.usb"}, &out, &err), 2);
}

// "request": the "USB Request" window's texts, with the shipped definition
// files; a packet beyond the trace is refused.
TEST(DravoTool, RequestTexts) {
  testsupport::TestFolder folder;
  legacytest::WriteFile(folder / "t.txt",
                        "SETUP 2 0\nDATA0 80 06 00 01 00 00 02 00\nACK\nIN 2 0\nDATA1 12 01\nACK\nOUT 2 0\nDATA1\nACK\n");
  ASSERT_EQ(Tool({"synth", folder / "t.txt", "-o", folder / "t.usb"}), 0);
  std::string out, err;
  ASSERT_EQ(Tool({"request", folder / "t.usb", "--packet", "0"}, &out, &err), 0) << err;
  // The wValue text is cut out of the output itself and put back into the expected string, so its
  // wording is left open while everything around it up to the data part is exact. 13 is the length
  // of the label with its spaces.
  EXPECT_EQ(out.substr(0, out.find("[data]")),
            "caption: Standard Request (packet #0)\n[setup]\n"
            "Setup Data:  80 06 00 01 00 00 02 00 \n"
            "---------------------------------------\n"
            " Direction:  Device-to-host\n"
            "      Type:  Standard\n"
            " Recipient:  Device\n"
            "---------------------------------------\n"
            "  bRequest:  GET_DESCRIPTOR\n\n"
            "    wValue:  " +
                out.substr(out.find("    wValue:  ") + 13, out.find("\n", out.find("    wValue:  ")) - out.find("    wValue:  ") - 13) +
                "\n\n    wIndex:  0x0000\n\n   wLength:  2\n");
  EXPECT_NE(out.find("[data]\nData stage (2 bytes) :\n----------------------------------\n"), std::string::npos) << out;
  // The same packet under command 2600 gets a general caption, with wValue as a plain number
  // (bytes 00 01, low byte first, give 0x0100) and the data as hex bytes.
  ASSERT_EQ(Tool({"request", folder / "t.usb", "--packet", "0", "--command", "2600"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("caption: USB Device Request (packet #0)\n"), std::string::npos);
  EXPECT_NE(out.find("    wValue:  0x0100\n"), std::string::npos);
  EXPECT_NE(out.find("[data]\nData stage (2 bytes) :\n----------------------------------\n12 01 \n"), std::string::npos)
      << out;
  EXPECT_EQ(Tool({"request", folder / "t.usb", "--packet", "99"}, &out, &err), 1);
  // Nine packets, numbered 0 to 8. Exceeding them depends on the trace and gives 1, while a
  // missing --packet or the command number 2499 is a usage error and gives 2.
  EXPECT_EQ(err, "packet outside the trace (0 - 8)\n");
  EXPECT_EQ(Tool({"request", folder / "t.usb"}, &out, &err), 2);
  EXPECT_EQ(Tool({"request", folder / "t.usb", "--packet", "0", "--command", "2499"}, &out, &err), 2);
}
