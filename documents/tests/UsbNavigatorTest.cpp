// The USB trace's navigator pane and bus utilisation, through tracetool as
// a user of the program would run them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "documents/CUsbTraceFile.h"
#include "documents/UsbBusUtilization.h"
#include "documents/tests/UsbCapture_p.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CTraceEntity.h"

namespace {

// Gives the path back even when the writing fails: the EXPECT records the failure with the error
// text and the test runs on.
std::string Write(const std::string& name, const std::string& text) {
  const std::string path = testsupport::ProcessPath(name);
  std::string error;
  EXPECT_TRUE(WriteUsbSynthTrace(text, path, 0, &error)) << error;
  return path;
}

// Replaces out with what the tool printed, standard output first and errors after it, so a failed
// assertion that streams out also shows the tool's own message.
int Tool(const std::vector<std::string>& args, std::string& out) {
  std::ostringstream o, e;
  const int rc = RunTraceTool(args, o, e);
  out = o.str() + e.str();
  return rc;
}

// A reader of the navigator section written apart from the program's: the
// sample masks of pane 10 as stored in the trace file.
std::vector<std::uint32_t> StoredTrafficMasks(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Copies the four bytes out because the fields lie at odd offsets such as 0xB3, where a direct
  // 32-bit read would be misaligned.
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, file.data() + at, 4);
    return v;
  };
  // The file header holds the section's offset at 0xB3 and its size at 0xB7. Both are used again
  // at the end to check the walk.
  const std::uint32_t offset = u32(0xB3);
  const std::uint32_t size = u32(0xB7);
  EXPECT_LE(std::size_t{offset} + size, file.size());
  std::size_t at = offset;
  EXPECT_EQ(u32(at), 2u);
  const std::uint32_t panes = u32(at + 4);
  at += 8;
  int trafficIndex = -1;
  for (std::uint32_t p = 0; p < panes; ++p) {
    // Only the position of pane 10 is noted here, because the sample masks come after the
    // descriptions of all panes, in the same order.
    if (u32(at) == 10) trafficIndex = static_cast<int>(p);
    at += 8;
    // Strings are stored as a 32-bit length and then their bytes, so a name of 16 characters moves
    // the position by 20.
    at += 4 + u32(at);  // name
    at += 4 + u32(at);  // description
    at += 4;            // shown
    const std::uint32_t groups = u32(at);
    at += 4;
    for (std::uint32_t g = 0; g < groups; ++g) {
      // A group is 13 fixed bytes followed by a string with its length in front.
      at += 13;
      at += 4 + u32(at);
    }
    // Each pane's description ends with 3000 more bytes, which are skipped; without this step the
    // next pane's id would be read from the wrong place.
    at += 3000;
  }
  EXPECT_GE(trafficIndex, 0);
  std::vector<std::uint32_t> masks(3000);
  // One block per pane, 3000 samples of 4 bytes, hence 12000. With pane 10 in third place, its
  // masks start 24000 bytes after the last description.
  std::memcpy(masks.data(), file.data() + at + 12000 * trafficIndex, 12000);
  // The blocks must end exactly where the section ends, so a wrong step anywhere in the walk shows
  // up here.
  EXPECT_EQ(at + 12000 * panes, std::size_t{offset} + size);
  return masks;
}

// 1000 packets, fewer than the 3000 samples: each covers three samples.
TEST(UsbNavigator, ThousandPacketsSpreadOverThreeSamplesEach) {
  std::string text = "speed hs\n";
  for (int k = 0; k < 1000; ++k) text += k % 10 == 0 ? "SOF 1\n" : "PING 1 1\n";
  const std::string path = Write("nav1000.usb", text);
  std::string out;
  ASSERT_EQ(Tool({"navigator", path}, out), 0) << out;
  EXPECT_NE(out.find("pane\t10\tTypes of traffic\t1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("group\t10\t2\tNAK'ed Transaction\t2\n"), std::string::npos) << out;
  std::vector<std::uint32_t> masks = StoredTrafficMasks(path);
  // Samples 30 to 32 belong to packet 10, an SOF, and have bit 0 set; sample 33 belongs to packet
  // 11, a PING, and has it clear.
  for (int s = 0; s < 3000; ++s) ASSERT_EQ(masks[s] & 1u, (s / 3) % 10 == 0 ? 1u : 0u) << s;
}

// More packets than samples: Start-of-Frame packets and NAKed transactions
// mark the nearest sample of their packet (of the transaction's first).
TEST(UsbNavigator, StartOfFrameAndNakedTransactionsMarkTheirSamples) {
  std::string text = "speed hs\n";
  std::vector<int> sofs, naks;
  int k = 0;
  // i counts the items written and k the packets. They drift apart because a NAKed IN takes two
  // packets, and its token's index is noted before k moves on.
  for (int i = 0; k < 6100; ++i) {
    if (i % 37 == 0) {
      sofs.push_back(k++);
      text += "SOF 2\n";
    } else if (i % 53 == 0) {
      naks.push_back(k);
      k += 2;
      text += "IN 3 1\nNAK\n";
    } else {
      ++k;
      text += "PING 1 1\n";
    }
  }
  const std::string path = Write("navsof.usb", text);
  std::string out;
  ASSERT_EQ(Tool({"navigator", path}, out), 0) << out;
  std::vector<std::uint32_t> masks = StoredTrafficMasks(path);
  std::vector<std::uint32_t> expected(3000);
  // Rounds 3000 * index / k to the nearest sample, with k the final packet count. For k = 6100 the
  // last packet, 6099, comes to 3000, one past the end, so the result is capped at 2999.
  auto sample = [&](int index) { return std::min(2999, static_cast<int>((6000.0 * index + k) / (2.0 * k))); };
  // Marks are combined with OR because about two packets share a sample, and one sample can carry
  // both kinds.
  for (int s : sofs) expected[sample(s)] |= 1u;
  for (int n : naks) expected[sample(n)] |= 4u;
  for (int s = 0; s < 3000; ++s) ASSERT_EQ(masks[s] & 5u, expected[s]) << s;
  // A second run reads the stored pane and leaves it.
  ASSERT_EQ(Tool({"navigator", path}, out), 0) << out;
  EXPECT_EQ(StoredTrafficMasks(path), masks);
}

// The same traffic as a capture: the samples that pane 10 marks with "Start
// of Frame" and "NAK'ed Transaction" are those of the SOF packets and of the
// first packets of the NAKed transactions that tshark finds in the capture.
TEST(UsbNavigator, TrafficPaneMarksWhatTsharkFindsInTheCapture) {
  if (!usbcapture::TsharkInstalled()) GTEST_SKIP() << "tshark is not installed";
  usbcapture::Capture capture;
  std::string text = "speed hs\n";
  // A fixed seed makes each run produce the same traffic.
  std::uint32_t seed = 7;
  int frame = 0;
  while (capture.Frames() < 7000) {
    seed = seed * 1103515245u + 12345u;
    const int kind = static_cast<int>((seed >> 16) % 6);
    const int address = 1 + static_cast<int>((seed >> 8) % 5);
    const std::string token = " " + std::to_string(address) + " 1\n";
    // Each case adds the same packets to the synth text and to the capture, in the same order. The
    // comparison relies on this: packet n of the trace must be frame n of the capture, counted
    // from zero.
    switch (kind) {
      case 0:
        text += "SOF " + std::to_string(frame) + "\n";
        capture.Sof(frame);
        // SOF frame numbers have 11 bits, so 2047 is followed by 0.
        frame = (frame + 1) % 2048;
        break;
      case 1:
        text += "IN" + token + "NAK\n";
        capture.Token(0x69, address, 1);
        capture.Handshake(0x5A);
        break;
      case 2:
        text += "OUT" + token + "DATA0 01 02\nNAK\n";
        capture.Token(0xE1, address, 1);
        capture.Data(0xC3, {0x01, 0x02});
        capture.Handshake(0x5A);
        break;
      case 3:
        text += "IN" + token + "DATA1 03\nACK\n";
        capture.Token(0x69, address, 1);
        capture.Data(0x4B, {0x03});
        capture.Handshake(0xD2);
        break;
      // Kinds 4 and 5 both land here, so about a third of the items are OUT transactions with an
      // empty data packet.
      default:
        text += "OUT" + token + "DATA1\nACK\n";
        capture.Token(0xE1, address, 1);
        capture.Data(0x4B, {});
        capture.Handshake(0xD2);
        break;
    }
  }
  const std::string path = Write("navpcap.usb", text);
  const std::string pcap = testsupport::ProcessPath("navpcap.pcap");
  ASSERT_TRUE(capture.Write(pcap));
  std::string out;
  ASSERT_EQ(Tool({"navigator", path}, out), 0) << out;
  const std::vector<std::uint32_t> masks = StoredTrafficMasks(path);

  const auto packets = usbcapture::TsharkFields(pcap, "usbll", {"frame.number", "usbll.pid"});
  ASSERT_EQ(static_cast<int>(packets.size()), capture.Frames());
  const long long count = static_cast<long long>(packets.size());
  // The same rounding in whole numbers: with 7000 packets the last index, 6999, gives 42001000 /
  // 14000 = 3000 and is capped to 2999.
  auto sample = [&](long long index) { return std::min(2999LL, (6000 * index + count) / (2 * count)); };
  std::vector<std::uint32_t> expected(3000);
  long long lastToken = -1;
  int sofs = 0, naks = 0;
  for (const auto& p : packets) {
    ASSERT_EQ(p.size(), 2u);
    // tshark numbers frames from 1, the samples are worked out from 0.
    const long long index = std::stoll(p[0]) - 1;
    const unsigned pid = static_cast<unsigned>(std::stoul(p[1], nullptr, 0));
    if (pid == 0xA5) {
      expected[sample(index)] |= 1u;
      ++sofs;
    } else if (pid == 0x69 || pid == 0xE1 || pid == 0x2D || pid == 0xB4) {
      lastToken = index;
    } else if (pid == 0x5A) {
      ASSERT_GE(lastToken, 0);
      expected[sample(lastToken)] |= 4u;
      ++naks;
    }
  }
  // Makes sure that the comparison below has plenty of both marks to check.
  EXPECT_GT(sofs, 300);
  EXPECT_GT(naks, 300);
  for (int s = 0; s < 3000; ++s) ASSERT_EQ(masks[s] & 5u, expected[s]) << s;
}

TEST(UsbBusUtilization, RowTextsAndAnEmptyTotal) {
  // A high-speed packet of 100 ns over 1000 ns.
  EXPECT_EQ(busutil::FormatPercent(100, 1000), "10.000 %");
  // At 480 Mb/s 100 ns carry 48 bits, and 48 bits in 1000 ns are 48 Mb/s. The second argument of
  // PacketBits selects the speed: 0 is high, 2 is low, and 3 yields no bits.
  EXPECT_EQ(busutil::FormatRate(busutil::PacketBits(100, 0), 1000), "48.000 Mb/s");
  EXPECT_EQ(busutil::FormatRate(busutil::PacketBits(1000, 2), 1000), "1.500 Mb/s");
  EXPECT_EQ(busutil::PacketBits(1000, 3), 0.0);
  // No elapsed time: no share of it either.
  EXPECT_EQ(busutil::FormatPercent(100, 0), "");
  EXPECT_EQ(busutil::FormatRate(48, 0), "");
  EXPECT_EQ(busutil::FormatTotal(1500), "1500.000");
  EXPECT_EQ(busutil::FormatTotal(1.5), "1.500");
  EXPECT_EQ(busutil::FormatTotal(3000000), "3000000");
}

TEST(UsbBusUtilization, TheGlobalRowSumsThePacketDurationsUpToTheToPacket) {
  const std::string path = Write("busutil.usb",
                                 "speed fs\nSOF 1\nIN 1 1\nDATA0 01 02 03\nACK\nspeed hs\ngap 2us\nSOF 2\n"
                                 "OUT 2 1\nDATA1 05\nNAK\ngap 1us\nSOF 3\n");
  std::string out;
  // The packets are given in reverse, yet the result must match the range 1 to 8 computed below.
  ASSERT_EQ(Tool({"busutil", path, "--from", "8", "--to", "1"}, out), 0) << out;
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  ASSERT_TRUE(doc);
  double duration = 0, bits = 0;
  // Packet 8, the last SOF, only closes the range: its own duration is not counted.
  for (int k = 1; k < 8; ++k) {
    auto reader = doc->GetItemReader(MakeItemId(0, k));
    duration += reader->GetDuration();
    // Bits are summed packet by packet because the range mixes full and high speed; the low three
    // bits of the record's first byte give the speed.
    bits += busutil::PacketBits(reader->GetDuration(), reader->GetRecordBytes()[0] & 7);
  }
  // The factor 0.01 brings the elapsed time to the unit of the packet durations, which
  // FormatPercent sets against it.
  const double total = static_cast<double>(busutil::ComputeTime(*doc, 1, 8)) * 0.01;
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "total\t" + busutil::FormatTotal(total));
  std::getline(lines, line);
  EXPECT_EQ(line, "0\t" + busutil::FormatPercent(duration, total) + "\t" + busutil::FormatRate(bits, total));
  // Rows 0 to 5 are filled by default; the device rows are not.
  int rows = 1;
  while (std::getline(lines, line)) ++rows;
  EXPECT_EQ(rows, 6);
  doc.reset();
  // An empty range ends with code 1 and a message, a packet number that cannot be read with code
  // 2.
  EXPECT_EQ(Tool({"busutil", path, "--from", "3", "--to", "3"}, out), 1);
  EXPECT_EQ(out, "From and To are identical.\n\nTry something more interesting, please.\n");
  EXPECT_EQ(Tool({"busutil", path, "--from", "x", "--to", "3"}, out), 2);
}

}  // namespace
