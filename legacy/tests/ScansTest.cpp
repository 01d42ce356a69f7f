// Passes over the trace: hiding by the display options, device lists and
// menus, endpoint data and the packet search.
#include <gtest/gtest.h>

#include "legacy/CScrutanelDoc.h"
#include "legacy/LegacyIds.h"
#include "legacy/tests/LegacyTestSupport.h"

using namespace legacy;

namespace {

// Returns the hidden packet numbers in ascending order, so a test can compare them directly with a
// literal list.
std::vector<std::uint32_t> Hidden(const TraceViewState& view) {
  std::vector<std::uint32_t> hidden;
  for (std::uint32_t i = 0; i < view.flags.size(); ++i)
    if (view.flags[i] & vf::kHidden) hidden.push_back(i);
  return hidden;
}

}  // namespace

// The NAK decides for the whole group, so token, data and any PRE packets are hidden with it.
// Hiding goes by transaction and not by endpoint: IN 1 2 is hidden at 4-5, where it is NAKed, but
// kept at 14-16, where it is acknowledged.
TEST(Scans, NakRingHidesTheNakedTransactions) {
  auto doc = legacytest::MemoryDoc(
      "SOF 1\n"
      "OUT 1 1\nDATA0 01\nNAK\n"          // 1-3: OUT with data
      "IN 1 2\nNAK\n"                      // 4-5: IN
      "speed ls\nPRE\nIN 2 1\nspeed fs\nNAK\n"  // 6-8: low-speed IN behind PRE
      "speed ls\nPRE\nOUT 2 1\nPRE\nDATA1 05\nspeed fs\nNAK\n"  // 9-13: low-speed OUT
      "IN 1 2\nDATA0 07\nACK\n");          // 14-16: kept
  LegacyDisplayOptions options;
  options.hideNak = true;
  TraceViewState view;
  // The view is entered in the document's list here because this test also checks the hint it
  // receives; the other tests in this group pass an unlisted view and look at its flags alone.
  doc->views.push_back(&view);
  doc->ApplyHiding(options, view, false);
  EXPECT_EQ(Hidden(view), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  // Of 17 packets 13 are hidden, which leaves the SOF at 0 and the acknowledged transaction at
  // 14-16.
  EXPECT_EQ(view.shownLines, 4u);
  EXPECT_EQ(view.hints, std::vector<int>{kHintDisplayRecomputed});
}

TEST(Scans, HiddenDevicesHideWholeTransactionsIncludingTheLast) {
  // The device's transactions end with a single-packet group and with the
  // last group of the trace: both are judged.
  auto doc = legacytest::MemoryDoc(
      "SOF 1\n"
      "IN 5 1\nDATA0 01\nACK\n"   // 1-3 device 5
      "IN 6 1\nNAK\n"             // 4-5 another device
      "OUT 5 2\n"                 // 6 a lone token of device 5
      "SOF 2\n"                   // 7
      "SETUP 5 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n");  // 8-10: the last group
  LegacyDisplayOptions options;
  options.userHide = true;  // hidden devices are a part of the user-defined hiding
  // The address sits in the high byte. The low byte 0x80 covers all endpoints, so this one entry
  // hides traffic to endpoints 1, 2 and 0 of device 5.
  options.hiddenDevices.push_back((5 << 8) | 0x80);
  TraceViewState view;
  doc->ApplyHiding(options, view, false);
  EXPECT_EQ(Hidden(view), (std::vector<std::uint32_t>{1, 2, 3, 6, 8, 9, 10}));
  // The speed and SOF rules hide single packets.
  LegacyDisplayOptions sof;
  sof.hideSof = true;
  doc->ApplyHiding(sof, view, false);
  // The same view is used again, and packets 1-3 are visible once more: a pass replaces the hidden
  // flags of the one before it instead of adding to them.
  EXPECT_EQ(Hidden(view), (std::vector<std::uint32_t>{0, 7}));
}

TEST(Scans, DeviceListsAndMenus) {
  std::string text;
  // Only device 7 sends seven bytes and the others send one, so 25 data packets give just two
  // distinct lengths for the length menu below.
  for (int a = 1; a <= 25; ++a) text += "IN " + std::to_string(a) + " 1\nDATA0 " + (a == 7 ? "01 02 03 04 05 06 07\n" : "01\n");
  auto doc = legacytest::MemoryDoc(text);
  std::vector<MenuItem> menu;
  LegacyDisplayOptions options;
  doc->FillDeviceMenu(menu, kCmdAddrEndpFirst, options);
  // Each device yields an endpoint row and an all-endpoints row, 50 in total. The menu stops after
  // 20 of them and adds the "More" entry, which makes 21.
  ASSERT_EQ(menu.size(), 21u);
  EXPECT_EQ(menu[0].text, "0x01      0x1");
  EXPECT_EQ(menu[0].command, 4000);
  EXPECT_EQ(menu[1].text, "0x01      <all endpoints>");
  EXPECT_EQ(menu[20].text, "M&ore...");
  EXPECT_EQ(menu[20].command, kCmdAddrEndpMore);
  menu.clear();
  options.addressFormat = 1;
  // This entry names address 1 with endpoint 1, so the endpoint row is checked while the
  // all-endpoints row of the same device stays unchecked.
  options.hiddenDevices.push_back((1 << 8) | 1);
  doc->FillDeviceMenu(menu, kCmdHideDevicesFirst, options);
  EXPECT_EQ(menu[0].text, "001       1");
  EXPECT_TRUE(menu[0].checked);
  EXPECT_FALSE(menu[1].checked);
  EXPECT_EQ(menu.back().text, "Show &All Devices");
  EXPECT_TRUE(menu[menu.size() - 2].separator);
  menu.clear();
  doc->FillDeviceMenu(menu, kCmdDataLengthFirst, options);
  EXPECT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].text, "1");
  EXPECT_EQ(menu[1].text, "7");
  // Truncated recordings list no length above 6.
  auto truncated = legacytest::MemoryDoc(text);
  truncated->fileInfo->options->controlWord = 1;
  menu.clear();
  truncated->FillDeviceMenu(menu, kCmdDataLengthFirst, options);
  // One entry fewer than the three above, because length 7 is dropped.
  EXPECT_EQ(menu.size(), 2u);
  auto empty = legacytest::MemoryDoc("SOF 1\n");
  menu.clear();
  empty->FillDeviceMenu(menu, kCmdAddrEndpFirst, options);
  ASSERT_EQ(menu.size(), 1u);
  EXPECT_EQ(menu[0].text, "None");
  // The placeholder's command is one below 4000, the first real entry's, so it cannot be taken for
  // a device row.
  EXPECT_EQ(menu[0].command, 3999);
  EXPECT_TRUE(menu[0].grayed);
}

// Four IN transactions offer 32 bytes to a 16-byte buffer. The second data packet fills it
// exactly, so the copy has to end there, before the remaining INs and the closing OUT.
TEST(Scans, EndpointDataStopsAtTheCallersBuffer) {
  std::string text = "SETUP 4 0\nDATA0 80 06 00 01 00 00 40 00\nACK\n";
  for (int i = 0; i < 4; ++i) text += "IN 4 0\nDATA1 01 02 03 04 05 06 07 08\nACK\n";
  text += "OUT 4 0\nDATA1\nACK\n";
  auto doc = legacytest::MemoryDoc(text);
  EndpointDataRequest setup;
  setup.startPacket = 0;
  setup.mode = 1;
  setup.tokenPid = 0xB4;
  ASSERT_EQ(doc->CollectEndpointData(setup), 1);
  EXPECT_EQ(setup.setupBytes[0], 0x80);
  EXPECT_EQ(setup.setupBytes[6], 0x40);

  std::vector<std::uint8_t> buffer(16 + 8, 0xEE);  // 8 guard bytes
  std::vector<std::uint8_t> record;
  ASSERT_TRUE(doc->ReadRecord(3, record));
  EndpointDataRequest data;
  data.startPacket = 3;
  data.mode = 2;
  data.tokenPid = 0xB4;
  // Byte 9 of a record is the PID, behind the eight header bytes and the SYNC; bytes 10 and 11
  // carry the address, endpoint and CRC5 of the token.
  data.tokenBytes[0] = record[9];
  data.tokenBytes[1] = record[10];
  data.tokenBytes[2] = record[11];
  data.closingPid = 0x87;
  data.maxPacketSize = 8;
  data.buffer = buffer.data();
  data.bufferSize = 16;
  EXPECT_EQ(doc->CollectEndpointData(data), 1);
  EXPECT_EQ(data.byteCount, 16);
  EXPECT_EQ(buffer[15], 0x08);
  // The first guard byte is untouched, so nothing was written past bufferSize.
  EXPECT_EQ(buffer[16], 0xEE);
}

namespace {
// Matches a packet by its PID alone: the full mask compares the whole byte at record offset 9. The
// value has to be given in the record's bit order, for example 0x96 for IN, which is 0x69 with its
// bits reversed.
CMaskMatch PidElement(std::uint8_t pid) {
  CMaskMatch m;
  m.mask = 0xFF;
  m.value = pid;
  m.offset = 9;
  return m;
}
}  // namespace

// The last argument of SearchPackets tells whether the start packet itself may match. With false
// the search begins beside it, which is how a repeated search moves on from its last hit.
TEST(Scans, FrameSearches) {
  auto doc = legacytest::MemoryDoc(
      "SOF 1\nSOF 2\n"           // 0, 1: an empty frame at packet 0 is never reported
      "IN 1 1\nNAK\n"            // 2, 3
      "SOF 3\nSOF 4\nSOF 5\n"    // 4, 5, 6
      "OUT 1 1\nDATA0 01\nACK\n");  // 7-9
  CSearchOptions empty;
  empty.frameKindOn = 1;
  // Mode 2 finds SOFs followed directly by another SOF, here 4 and 5.
  empty.frameMode = 2;
  EXPECT_EQ(doc->SearchPackets(0, empty, nullptr, true), 4);
  EXPECT_EQ(doc->SearchPackets(4, empty, nullptr, false), 5);
  CSearchOptions busy;
  busy.frameKindOn = 1;
  // Mode 3 finds frames with traffic and reports them at their SOF: 1 for the IN and 6 for the
  // OUT.
  busy.frameMode = 3;
  EXPECT_EQ(doc->SearchPackets(0, busy, nullptr, true), 1);
  EXPECT_EQ(doc->SearchPackets(1, busy, nullptr, false), 6);
  busy.forward = false;
  EXPECT_EQ(doc->SearchPackets(9, busy, nullptr, false), 6);
  // A plain search for IN tokens, forward and backward, and past the end.
  CSearchOptions in;
  in.pidOn = 1;
  in.pidList.items.push_back(PidElement(0x96));
  EXPECT_EQ(doc->SearchPackets(0, in, nullptr, false), 2);
  // Packet 2 is the only IN token and the start is left out, so nothing remains to be found.
  EXPECT_EQ(doc->SearchPackets(2, in, nullptr, false), -1);
  in.forward = false;
  EXPECT_EQ(doc->SearchPackets(9, in, nullptr, false), 2);
  // Hidden packets never match.
  std::vector<std::uint8_t> flags(10, 0);
  flags[2] = vf::kHidden;
  EXPECT_EQ(doc->SearchPackets(9, in, flags.data(), false), -1);
}

// Packet numbers run on across the channels: 0-2 are primary and 3-5 secondary. Each channel holds
// one IN, at 1 and 4, so a search that crossed the border would return the other channel's IN
// instead of -1.
TEST(Scans, SearchStaysOnItsChannel) {
  auto doc = legacytest::MemoryDoc("SOF 1\nIN 1 1\nNAK\nchannel 1\nSOF 1\nIN 2 2\nNAK\n");
  CSearchOptions in;
  in.pidOn = 1;
  in.pidList.items.push_back(PidElement(0x96));
  in.forward = false;
  EXPECT_EQ(doc->SearchPackets(3, in, nullptr, false), -1);  // the first secondary packet
  in.forward = true;
  EXPECT_EQ(doc->SearchPackets(0, in, nullptr, false), 1);
  EXPECT_EQ(doc->SearchPackets(1, in, nullptr, false), -1);  // not into the secondary channel
  EXPECT_EQ(doc->SearchPackets(3, in, nullptr, false), 4);
}
