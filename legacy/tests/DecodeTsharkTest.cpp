// The decoded transactions and transfers of an uploaded trace against
// tshark: generated traffic is written as a pcap, encoded as the older
// unit's recording memory, uploaded with "record --memory", decoded with
// "decode --dump" and compared with what tshark reads from the pcap.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "documents/RecordingOptions.h"
#include "legacy/tests/LegacyTestSupport.h"
#include "platform/core/Archive.h"
#include "platform/core/File.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"

namespace {

// Sends one list of packets along two paths and compares the results. BusPackets takes the list
// from a synthesized trace; WritePcap hands it to tshark, while Memory encodes it for the upload.
// The uploaded packets are checked first, so a later mismatch points at the decoding. Expected
// transactions come from tshark's rows, and the test groups them into expected transfers itself.
// Reverse mirrors the bits of a byte, 0x2D becoming 0xB4, because trace records and recording
// memory hold bus bytes in the opposite bit order; applied twice it restores the byte.
std::uint8_t Reverse(std::uint8_t v) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (v & (1 << i)) r |= static_cast<std::uint8_t>(0x80 >> i);
  return r;
}

// Runs the tool inside the test process. A nonzero result is a nonfatal failure that carries the
// error text, so the test goes on with whatever output there was.
std::string Tool(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  EXPECT_EQ(RunDravoTool(args, out, err), 0) << err.str();
  return out.str();
}

// Bus bytes after the SYNC of every packet record of a trace, in order.
std::vector<std::string> BusPackets(const std::string& path) {
  auto doc = std::make_unique<legacy::CScrutanelDoc>();
  std::vector<std::string> packets;
  // A trace that does not open yields an empty list, which the callers' size checks turn into a
  // failure.
  if (!doc->OnOpenDocument(path)) return packets;
  for (std::uint32_t i = 0; i < doc->GetPacketCount(); ++i) {
    std::vector<std::uint8_t> record;
    doc->ReadRecord(i, record);
    const int length = doc->GetPayloadLength(i);
    std::string bytes;
    // The payload starts at record[8] with the SYNC, so k begins at 1 to leave it out. The second
    // bound guards against a record shorter than its stated payload. A handshake of length 2 gives
    // one byte, its PID.
    for (int k = 1; k < length && 8 + k < static_cast<int>(record.size()); ++k) bytes.push_back(static_cast<char>(Reverse(record[8 + k])));
    packets.push_back(bytes);
  }
  return packets;
}

// The recording memory holding the packets: per packet a word with the bit
// time and the SYNC, one with the milliseconds and the PID, one with the
// seconds and the next byte, then two bytes a word (the last may hold one).
std::vector<std::uint32_t> Memory(const std::vector<std::string>& packets) {
  std::vector<std::uint32_t> words;
  int time = 0;
  auto add = [&](const std::string& bus) {
    // b holds the packet in the memory's bit order with the SYNC in front, so b[1] is the PID and
    // b[2] the byte after it.
    std::vector<std::uint8_t> b{0x80};
    for (char c : bus) b.push_back(Reverse(static_cast<std::uint8_t>(c)));
    // Time is counted in bit times, 12000 to the millisecond. Packets start 400 apart whatever
    // their length, so the 31st, at 12000, is written as bit time 0 of millisecond 1.
    const std::uint32_t bits = static_cast<std::uint32_t>(time % 12000), ms = static_cast<std::uint32_t>(time / 12000);
    time += 400;
    // The two top bits tell the words apart: 11, 10 and 01 for the first three, 00 for the data
    // words. The bit time stays below 12000 and so fits under them.
    words.push_back(0xC0000000u | (bits << 16) | b[0]);
    words.push_back(0x80000000u | (ms << 16) | b[1]);
    // A handshake is a PID alone and ends after two words.
    if (b.size() < 3) return;
    words.push_back(0x40000000u | b[2]);
    for (std::size_t k = 3; k < b.size(); k += 2) {
      // The first byte sits in the low bits and the second from bit 16 up; 0x400 marks a word with
      // one byte. The leading frame has four bytes with its SYNC, so its fourth word is 0x400 with
      // b[3].
      const bool one = k + 1 >= b.size();
      words.push_back((one ? 0x400u : 0u) | b[k] | (one ? 0u : static_cast<std::uint32_t>(b[k + 1]) << 16));
    }
  };
  add(std::string("\xA5\x01\x00", 3));  // a frame before the traffic
  for (const std::string& p : packets) add(p);
  add(std::string("\xA5\x02\x00", 3));  // closes the last packet
  return words;
}

void WritePcap(const std::string& path, const std::vector<std::string>& packets) {
  std::string out;
  // Copies the first n bytes of v as they lie in memory, so the two-byte fields depend on a
  // little-endian host.
  auto put = [&out](std::uint32_t v, int n) { out.append(reinterpret_cast<const char*>(&v), static_cast<std::size_t>(n)); };
  for (std::uint32_t v : {0xa1b2c3d4u}) put(v, 4);
  put(2, 2);
  put(4, 2);
  put(0, 4);
  put(0, 4);
  put(65535, 4);
  put(288, 4);  // USB 2.0 link layer
  for (std::size_t i = 0; i < packets.size(); ++i) {
    // The record header is seconds, microseconds, captured length and original length. Using the
    // index as microseconds keeps the timestamps rising in packet order.
    put(0, 4);
    put(static_cast<std::uint32_t>(i), 4);
    put(static_cast<std::uint32_t>(packets[i].size()), 4);
    put(static_cast<std::uint32_t>(packets[i].size()), 4);
    out += packets[i];
  }
  legacytest::WriteFile(path, out);
}

std::vector<std::vector<std::string>> Tshark(const std::string& pcap, const std::string& fields) {
  std::vector<std::vector<std::string>> rows;
  FILE* pipe = ::popen(("tshark -r '" + pcap + "' -T fields " + fields + " 2>/dev/null").c_str(), "r");
  if (!pipe) return rows;
  char buffer[8192];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::vector<std::string> row;
    std::stringstream ss(line);
    for (std::string field; std::getline(ss, field, '\t');) row.push_back(field);
    // getline gives no field after a trailing tab, so rows with empty last columns come out short.
    // Padding lets the test index column 4 on any row.
    row.resize(8);
    rows.push_back(row);
  }
  ::pclose(pipe);
  return rows;
}

// Splits a dump line at its tabs. The first column is stored under "#", the others under the name
// before their first equals sign; a column without one is dropped.
std::map<std::string, std::string> Fields(const std::string& line) {
  std::map<std::string, std::string> fields;
  std::stringstream ss(line);
  std::string field;
  std::getline(ss, field, '\t');
  fields["#"] = field;
  while (std::getline(ss, field, '\t')) {
    const std::size_t eq = field.find('=');
    if (eq != std::string::npos) fields[field.substr(0, eq)] = field.substr(eq + 1);
  }
  return fields;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Repeatable payload text that varies with the seed: Hex(2, 1) gives " 1F 26". The leading space
// lets it follow DATA0 or DATA1 directly.
std::string Hex(int count, int seed) {
  std::string text;
  char byte[4];
  for (int i = 0; i < count; ++i) {
    std::snprintf(byte, sizeof byte, " %02X", (seed * 31 + i * 7) & 0xFF);
    text += byte;
  }
  return text;
}

}  // namespace

TEST(DecodeAgainstTshark, UploadedTransactionsAndTransfers) {
  // Without tshark there is nothing to compare with, so the test is skipped, not failed.
  if (std::system("tshark -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
  testsupport::TestFolder folder;
  // Control reads and writes, bulk OUT transfers of full and short
  // packets, single-packet interrupt transfers, NAKed polls.
  std::string text;
  for (int frame = 0; frame < 24; ++frame) {
    text += "SOF " + std::to_string(frame + 10) + "\n";
    // Three addresses against four kinds of traffic share no common factor, so the 24 frames cover
    // each of the 12 combinations twice.
    const int address = 1 + frame % 3;
    switch (frame % 4) {
      case 0:
        text += "SETUP " + std::to_string(address) + " 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n";
        // The data stages carry 8, 8 and 2 bytes, together the 18 (0x12) that the request asks
        // for.
        text += "IN " + std::to_string(address) + " 0\nDATA1" + Hex(8, frame) + "\nACK\n";
        text += "IN " + std::to_string(address) + " 0\nDATA0" + Hex(8, frame + 1) + "\nACK\n";
        text += "IN " + std::to_string(address) + " 0\nDATA1" + Hex(2, frame + 2) + "\nACK\n";
        text += "OUT " + std::to_string(address) + " 0\nDATA1\nACK\n";
        break;
      case 1:
        text += "SETUP " + std::to_string(address) + " 0\nDATA0 00 09 01 00 00 00 00 00\nACK\n";
        text += "IN " + std::to_string(address) + " 0\nDATA1\nACK\n";
        break;
      case 2:
        text += "OUT " + std::to_string(address) + " 2\nDATA0" + Hex(64, frame) + "\nACK\n";
        text += "OUT " + std::to_string(address) + " 2\nDATA1" + Hex(64, frame + 1) + "\nACK\n";
        // This length runs from 12 to 32 bytes over the frames used, below the 64 of the packets
        // before it, so it ends the transfer.
        text += "OUT " + std::to_string(address) + " 2\nDATA0" + Hex(10 + frame, frame + 2) + "\nACK\n";
        break;
      default:
        text += "IN " + std::to_string(address) + " 1\nDATA0" + Hex(3, frame) + "\nACK\n";
        text += "IN " + std::to_string(address) + " 3\nNAK\n";
        break;
    }
  }
  legacytest::WriteFile(folder / "t.txt", text);
  Tool({"synth", folder / "t.txt", "-o", folder / "gen.usb"});
  const std::vector<std::string> packets = BusPackets(folder / "gen.usb");
  ASSERT_FALSE(packets.empty());
  WritePcap(folder / "t.pcap", packets);
  const auto words = Memory(packets);
  // The stream is a temporary, so the image is flushed and closed by the end of this statement,
  // before the tool reads it.
  std::ofstream(folder / "image.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
  {
    legacy::RecordingOptions options;
    // This path is where the upload writes its trace. The enclosing block closes the options file
    // before the tool opens it.
    options.traceFileName = folder / "t.usb";
    platform::File file(folder / "t.rec", platform::File::modeCreate | platform::File::modeWrite);
    platform::FileArchiveStream stream(&file);
    platform::Archive ar(platform::Archive::store, &stream);
    ar.WriteObject(&options);
    ar.Close();
  }
  Tool({"record", "--memory", folder / "image.dat", "--options", folder / "t.rec"});
  // The uploaded trace holds the pcap's packets (after the leading frame).
  const std::vector<std::string> uploaded = BusPackets(folder / "t.usb");
  ASSERT_GE(uploaded.size(), packets.size());
  // Skips the frame that Memory puts in front. It has number 1 while the traffic starts with frame
  // 10, so the two cannot be confused. If the first packet is never found, shift reaches the end
  // and the next assertion fails.
  std::size_t shift = 0;
  while (shift < uploaded.size() && uploaded[shift] != packets[0]) ++shift;
  ASSERT_LE(shift + packets.size(), uploaded.size());
  for (std::size_t i = 0; i < packets.size(); ++i) ASSERT_EQ(uploaded[shift + i], packets[i]) << i;

  // tshark's view of each packet: PID, address, endpoint, data.
  const auto rows = Tshark(folder / "t.pcap",
                           "-e usbll.pid -e usbll.device_addr -e usbll.endp -e usbll.data -e usb.bmRequestType.direction");
  ASSERT_EQ(rows.size(), packets.size());
  auto isToken = [](const std::string& pid) { return pid == "0x2d" || pid == "0x69" || pid == "0xe1"; };
  auto isData = [](const std::string& pid) { return pid == "0xc3" || pid == "0x4b"; };
  // A dash stands for a part that never came, matching the dump's notation, while an empty data
  // packet counts as "0".
  struct Transaction {
    std::size_t first;
    std::string token, address, endpoint, data = "-", handshake = "-";
    bool requestIn = false;
  };
  std::vector<Transaction> expected;
  // A token opens a transaction, and later data and handshakes go to the latest one. Frame packets
  // match no branch and are passed over.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& pid = rows[i][0];
    if (isToken(pid)) {
      expected.push_back({i, pid == "0x2d" ? "SETUP" : pid == "0x69" ? "IN" : "OUT", rows[i][1], rows[i][2]});
    } else if (!expected.empty() && isData(pid) && expected.back().data == "-") {
      std::string hex = rows[i][3];
      // The bytes may be separated by colons; without them two digits make a byte, so "12:01"
      // becomes "1201" and counts as 2.
      hex.erase(std::remove(hex.begin(), hex.end(), ':'), hex.end());
      expected.back().data = std::to_string(hex.size() / 2);
      expected.back().requestIn = rows[i][4] == "1";
    } else if (!expected.empty() && (pid == "0xd2" || pid == "0x5a" || pid == "0x1e")) {
      expected.back().handshake = pid == "0xd2" ? "ACK" : pid == "0x5a" ? "NAK" : "STALL";
    }
  }
  std::vector<std::map<std::string, std::string>> ours;
  // Lines whose token is a dash have no counterpart in the expected list, which starts every entry
  // from a token.
  for (const std::string& line : Lines(Tool({"decode", "--dump", "1", folder / "t.usb"})))
    if (Fields(line)["token"] != "-") ours.push_back(Fields(line));
  ASSERT_EQ(ours.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(ours[i]["token"], expected[i].token) << i;
    EXPECT_EQ(ours[i]["addr"], expected[i].address) << i;
    EXPECT_EQ(ours[i]["endp"], expected[i].endpoint) << i;
    EXPECT_EQ(ours[i]["data"], expected[i].data) << i;
    EXPECT_EQ(ours[i]["hs"], expected[i].handshake) << i;
  }

  // Transfers: the control transfers with tshark's request direction and
  // the bytes of their data stages; the bulk transfers of two full and one
  // short packet; the interrupt transfers of one packet.
  std::vector<std::string> control, bulk, interrupt;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Transaction& t = expected[i];
    if (t.token == "SETUP") {
      const std::string stage = t.requestIn ? "IN" : "OUT";
      int bytes = 0;
      // Sums the data stage: the walk stops at the next SETUP or a change of address or endpoint,
      // and at the first token of the other direction, the status stage. Frame 0 gives 8 + 8 + 2,
      // so "IN 1 18"; frame 1 meets its IN at once and gives "OUT 2 0".
      for (std::size_t k = i + 1; k < expected.size() && expected[k].token != "SETUP" && expected[k].endpoint == "0" &&
                                  expected[k].address == t.address;
           ++k) {
        if (expected[k].token != stage) break;
        bytes += std::stoi(expected[k].data == "-" ? "0" : expected[k].data);
      }
      control.push_back(stage + " " + t.address + " " + std::to_string(bytes));
    } else if (t.token == "OUT" && t.endpoint == "2" && (i == 0 || expected[i - 1].endpoint != "2")) {
      int bytes = 0;
      std::size_t k = i;
      // Takes the whole run on endpoint 2, which the condition above enters only at its start.
      // Frame 2 gives three transactions of 64, 64 and 12 bytes, so "3 3 140".
      for (; k < expected.size() && expected[k].endpoint == "2"; ++k) bytes += std::stoi(expected[k].data);
      bulk.push_back(t.address + " " + std::to_string(k - i) + " " + std::to_string(bytes));
    } else if (t.token == "IN" && t.endpoint == "1") {
      interrupt.push_back(t.address + " " + t.data);
    }
  }
  std::vector<std::string> ourControl, ourBulk, ourInterrupt;
  for (const std::string& line : Lines(Tool({"decode", "--dump", "2", folder / "t.usb"}))) {
    auto f = Fields(line);
    // The members are listed with commas between them, so their number is one more than the
    // commas.
    const std::size_t members = 1 + std::count(f["transactions"].begin(), f["transactions"].end(), ',');
    if (f["type"] == "control") {
      EXPECT_EQ(f["complete"], "1") << line;
      ourControl.push_back(f["dir"] + " " + f["addr"] + " " + f["bytes"]);
    } else if (f["type"] == "bulk") {
      EXPECT_EQ(f["complete"], "1") << line;
      ourBulk.push_back(f["addr"] + " " + std::to_string(members) + " " + f["bytes"]);
    } else if (f["type"] == "interrupt" && f["endp"] == "1") {
      EXPECT_EQ(members, 1u) << line;
      ourInterrupt.push_back(f["addr"] + " " + f["bytes"]);
    }
  }
  EXPECT_EQ(ourControl, control);
  EXPECT_EQ(ourBulk, bulk);
  EXPECT_EQ(ourInterrupt, interrupt);
  // Fixed counts keep two empty lists from passing as equal. Of the 24 frames, six of each control
  // kind make 12 and six carry bulk traffic.
  EXPECT_EQ(control.size(), 12u);
  EXPECT_EQ(bulk.size(), 6u);
}
