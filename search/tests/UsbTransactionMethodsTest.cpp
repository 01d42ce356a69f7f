// The USB search methods on hand-made decoded records of transactions, split
// transactions and transfers, and the stored USB criteria.
#include <gtest/gtest.h>

#include "platform/core/MessageBox.h"
#include "search/CUsbSearchOptions.h"
#include "search/CUsbSearchableThings.h"
#include "search/tests/SearchTestSupport.h"

namespace {

// Token bits of byte 1 and handshake bits of byte 2.
constexpr std::uint8_t kSetup = 1, kIn = 2, kOut = 4, kPing = 8;
constexpr std::uint8_t kAck = 1, kNak = 2, kStall = 4;

// Lays out an 8-byte record: the host role in bit 7 of byte 1, the endpoint in the high half of
// byte 3, and the length word low byte first in bytes 4 and 5. Endpoint 0x8 is thus stored as
// 0x80.
std::vector<std::uint8_t> Transaction(std::uint8_t address, std::uint8_t tokens, std::uint8_t handshakes,
                                      std::uint8_t endpoint, std::uint16_t lengthWord, int host = 0) {
  return {address, static_cast<std::uint8_t>(tokens | (host << 7)), handshakes, static_cast<std::uint8_t>(endpoint << 4),
          static_cast<std::uint8_t>(lengthWord & 0xFF), static_cast<std::uint8_t>(lengthWord >> 8), 0, 0};
}

// Marks the record with bit 7 of byte 0 and appends hub and port as bytes 8 and 9. Address 0x60
// becomes 0xE0, so an address comparison must leave that bit out.
std::vector<std::uint8_t> Split(std::vector<std::uint8_t> transaction, std::uint8_t hub, std::uint8_t port) {
  transaction[0] |= 0x80;
  transaction.push_back(hub);
  transaction.push_back(port);
  return transaction;
}

// Here bit 7 of byte 0 is the direction, the endpoint sits in the low bits of byte 1 below the
// host role, and the type fills bits 5 to 7 of byte 2. The length is 32 bits wide, low byte first:
// 138 is stored as 8A 00 00 00.
std::vector<std::uint8_t> Transfer(std::uint8_t address, int in, std::uint8_t endpoint, int type, std::uint32_t length,
                                   int host = 0) {
  return {static_cast<std::uint8_t>(address | (in << 7)), static_cast<std::uint8_t>(endpoint | (host << 7)),
          static_cast<std::uint8_t>(type << 5), 0, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
          static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}

// The length occupies the upper 11 bits, so it must not exceed 2047. 8 gives 0x0100 and 64 gives
// 0x0800.
std::uint16_t LengthWord(int length) { return static_cast<std::uint16_t>(length << 5); }

// The first number is the level: 1 for transactions, 2 for split transactions, 3 for transfers.
// Bit n of a level mask stands for level n.
const ItemHandle kInTra = MakeItemId(1, 0), kOutTra = MakeItemId(1, 1), kPingTra = MakeItemId(1, 2),
                 kSplitTra = MakeItemId(2, 0), kControl = MakeItemId(3, 0), kBulkIn = MakeItemId(3, 1),
                 kHostBTra = MakeItemId(1, 3), kSetupTra = MakeItemId(1, 4);

// Builds a new set for each test, so one test's added or changed items do not reach another. Most
// items share address 0x60 and endpoint 0x8, which leaves token, handshake, length, host role and
// level to tell them apart.
FakeTrace Records() {
  FakeTrace t;
  t.items[kInTra] = Transaction(0x60, kIn, kNak, 0x8, LengthWord(64));
  t.items[kOutTra] = Transaction(0x60, kOut, kAck, 0x8, LengthWord(8));
  t.items[kPingTra] = Transaction(0x60, kPing, kAck, 0x8, 0xFF80);
  t.items[kHostBTra] = Transaction(0x60, kIn, kStall, 0x8, 0xFF60, 1);
  t.items[kSetupTra] = Transaction(0x60, kSetup, kAck, 0x0, LengthWord(8));
  t.items[kSplitTra] = Split(Transaction(0x60, kIn, kAck, 0x8, LengthWord(3)), 0x05, 0x02);
  t.items[kControl] = Transfer(0x60, 1, 0x8, 0, 64);
  t.items[kBulkIn] = Transfer(0x60, 1, 0x8, 2, 138);
  return t;
}

// Expected lists must follow this order, because the vectors are compared element by element.
std::vector<ItemHandle> AllItems() { return {kInTra, kOutTra, kPingTra, kHostBTra, kSetupTra, kSplitTra, kControl, kBulkIn}; }

std::vector<ItemHandle> Matching(CSearchMethod& method, FakeTrace& trace) {
  std::vector<ItemHandle> found;
  for (ItemHandle item : AllItems())
    if (method.MatchTransaction(item, &trace)) found.push_back(item);
  return found;
}

using Items = std::vector<ItemHandle>;

}  // namespace

TEST(UsbTransactionSearch, AddressAndEndpoint) {
  FakeTrace trace = Records();
  // The arguments are host role, address, endpoint, direction selector and level mask, where mask
  // 0 sets no limit. Selector 4 takes IN, OUT and PING transactions, but of the two transfers only
  // the control one; the bulk IN transfer is found with selector 3.
  CTraAddrEndpSearchMethod either(0, 0x60, 0x8, 4, 0);
  EXPECT_EQ(Matching(either, trace), (Items{kInTra, kOutTra, kPingTra, kSplitTra, kControl}));
  CTraAddrEndpSearchMethod in(0, 0x60, 0x8, 3, 0);
  EXPECT_EQ(Matching(in, trace), (Items{kInTra, kSplitTra, kControl, kBulkIn}));
  CTraAddrEndpSearchMethod out(0, 0x60, 0x8, 2, 0);
  // Selector 2 covers PING as well as OUT. The control transfer appears although its direction bit
  // says IN.
  EXPECT_EQ(Matching(out, trace), (Items{kOutTra, kPingTra, kControl}));
  CTraAddrEndpSearchMethod hostB(1, 0x60, 0x8, 3, 0);
  EXPECT_EQ(Matching(hostB, trace), (Items{kHostBTra}));
  CTraAddrEndpSearchMethod transfersOnly(0, 0x60, 0x8, 4, 1 << 3);
  EXPECT_EQ(Matching(transfersOnly, trace), (Items{kControl}));
  EXPECT_TRUE(transfersOnly.MatchesParameters(0, 0x60, 0x8, 4, 3));
  // The last argument is a level number, not a mask: 3 passes because bit 3 is set, 1 fails, and
  // -1 skips the level comparison.
  EXPECT_TRUE(transfersOnly.MatchesParameters(0, 0x60, 0x8, 4, -1));
  EXPECT_FALSE(transfersOnly.MatchesParameters(0, 0x60, 0x8, 4, 1));
  EXPECT_FALSE(transfersOnly.MatchesParameters(0, 0x61, 0x8, 4, 3));
}

TEST(UsbTransactionSearch, AControlTransferHasAllThreeTypeBitsClear) {
  // Byte 2 bits 5-7 hold the transfer type; only all three clear is a
  // control transfer, whose direction is not compared and whose data
  // begins with the 8 request bytes.
  FakeTrace trace;
  const ItemHandle item = MakeItemId(3, 0);
  trace.items[item] = Transfer(0x60, 0, 0x8, 0, 2);
  // Type 4 sets only bit 7 and leaves bits 5 and 6 clear, so a test of those two bits alone would
  // take this for a control transfer.
  trace.items[item][2] = 0x80;  // type bits 5-7: 4
  trace.itemData[item] = {0xAB, 0xCD};
  CTraAddrEndpSearchMethod in(0, 0x60, 0x8, 3, 0);
  EXPECT_EQ(in.MatchTransaction(item, &trace), 0);  // an OUT transfer
  CTraAddrEndpSearchMethod out(0, 0x60, 0x8, 2, 0);
  EXPECT_EQ(out.MatchTransaction(item, &trace), 1);
  platform::RecordingMessageBoxes boxes;
  const std::uint8_t masks[] = {0xFF, 0xFF}, values[] = {0xAB, 0xCD};
  CTraDataPatternSearchMethod pattern(0, 2, masks, values, nullptr);
  // Taken for a control transfer, the item would need 8 + 2 = 10 bytes, and FakeTrace refuses to
  // read more than the 2 stored.
  EXPECT_EQ(pattern.MatchTransaction(item, &trace), 1);  // 2 bytes, no request
  EXPECT_EQ(pattern.MatchStart, 0);
  EXPECT_TRUE(boxes.Texts().empty());
}

TEST(UsbTransactionSearch, SplitHandshakeLengthAndOtg) {
  FakeTrace trace = Records();
  CTraSplitSearchMethod split(0x05, 0x02, 0);
  EXPECT_EQ(Matching(split, trace), (Items{kSplitTra}));
  CTraSplitSearchMethod otherPort(0x05, 0x03, 0);
  EXPECT_EQ(Matching(otherPort, trace), (Items{}));

  CTraHandshakeSearchMethod none;  // code 255
  EXPECT_EQ(Matching(none, trace), (Items{}));
  CTraHandshakeSearchMethod nak(10, 0);
  EXPECT_EQ(Matching(nak, trace), (Items{kInTra}));
  // Mask 1 << 2 admits level 2 only. OUT, PING and SETUP are acknowledged too, but they are on
  // level 1.
  CTraHandshakeSearchMethod ack(11, 1 << 2);
  EXPECT_EQ(Matching(ack, trace), (Items{kSplitTra}));

  CTraDatalenSearchMethod longForm(2047, 0);  // 0xFF80 counts as 2047, not 2044
  EXPECT_EQ(Matching(longForm, trace), (Items{kPingTra}));
  // 0xFF60 holds 2043 in its length bits and counts as just that. The next value up, 2044 or
  // 0xFF80, is the one that stands for 2047.
  CTraDatalenSearchMethod almost(2043, 0);
  EXPECT_EQ(Matching(almost, trace), (Items{kHostBTra}));
  CTraDatalenSearchMethod transfer(138, 0);
  EXPECT_EQ(Matching(transfer, trace), (Items{kBulkIn}));
  CTraDatalenSearchMethod eight(8, 0);
  EXPECT_EQ(Matching(eight, trace), (Items{kOutTra, kSetupTra}));

  // Built without arguments, the method does not accept a length of 2047; given 2046 below, it
  // accepts that length.
  CTraOTGProtocolSearchMethod byDefault;
  trace.items[MakeItemId(1, 9)] = Transaction(0, 0, 0, 0, LengthWord(2047));
  EXPECT_EQ(byDefault.MatchTransaction(MakeItemId(1, 9), &trace), 0);
  trace.items[MakeItemId(1, 10)] = Transaction(0, 0, 0, 0, LengthWord(2046));
  CTraOTGProtocolSearchMethod hnp(2046);
  EXPECT_EQ(hnp.MatchTransaction(MakeItemId(1, 10), &trace), 1);
  // The same bytes under a level 2 item, so only the level can make the result differ.
  trace.items[MakeItemId(2, 10)] = trace.items[MakeItemId(1, 10)];
  EXPECT_EQ(hnp.MatchTransaction(MakeItemId(2, 10), &trace), 0);  // level 1 only
}

TEST(UsbTransactionSearch, DataPatternInTransactionsAndTransfers) {
  platform::RecordingMessageBoxes boxes;
  FakeTrace trace = Records();
  // The control transfer's data is searched with its 8 request bytes first.
  std::vector<std::uint8_t> control(72, 0x00);
  control[0] = 0x80;
  control[1] = 0x06;
  // The transfer length is 64, but with the request in front 72 bytes are searched. The pattern
  // fills the last two, 70 and 71, which a search of only 64 bytes would miss.
  control[70] = 0xAB;
  control[71] = 0xCD;
  trace.itemData[kControl] = control;
  // Exactly 2043 bytes are stored, and FakeTrace fails a longer read, so a match also proves that
  // no more were asked for.
  trace.itemData[kHostBTra] = std::vector<std::uint8_t>(2043, 0x11);
  trace.itemData[kHostBTra][100] = 0xAB;
  trace.itemData[kHostBTra][101] = 0xCD;
  const std::uint8_t masks[] = {0xFF, 0xFF}, values[] = {0xAB, 0xCD};
  CTraDataPatternSearchMethod pattern(0, 2, masks, values, nullptr);
  EXPECT_EQ(pattern.MatchTransaction(kControl, &trace), 1);
  EXPECT_EQ(pattern.MatchStart, 70);
  EXPECT_EQ(pattern.MatchEnd, 71);
  EXPECT_EQ(pattern.MatchTransaction(kHostBTra, &trace), 1);  // 0xFF60: 2043 bytes are searched
  EXPECT_EQ(pattern.MatchStart, 100);
  trace.itemData[kPingTra] = std::vector<std::uint8_t>(2044, 0xAB);
  EXPECT_EQ(pattern.MatchTransaction(kPingTra, &trace), 0);  // 0xFF80: skipped
  const std::uint8_t request[] = {0x80, 0x06};
  CTraDataPatternSearchMethod requestPattern(1 << 3, 2, masks, request, nullptr);
  EXPECT_EQ(requestPattern.MatchTransaction(kControl, &trace), 1);
  // Offsets count from the first request byte, so a match in the request itself starts at 0.
  EXPECT_EQ(requestPattern.MatchStart, 0);
  EXPECT_TRUE(boxes.Texts().empty());

  // Items the search buffer cannot take.
  trace.items[MakeItemId(3, 5)] = Transfer(0x60, 1, 0x8, 2, 200000001);
  EXPECT_EQ(pattern.MatchTransaction(MakeItemId(3, 5), &trace), 0);
  // Now the trace refuses to reserve the 138 bytes of the bulk transfer, which leads to the second
  // message.
  trace.maxBuffer = 100;
  EXPECT_EQ(pattern.MatchTransaction(kBulkIn, &trace), 0);
  // Stops the test if a box is missing, before the entries are indexed below.
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(boxes.Shown()[0].text,
            "Transfer Size too big to search: 200000001 bytes.\n\nMax allowed: 200000000.\n\nUse packet leve search instead.");
  EXPECT_EQ(boxes.Shown()[0].icon(), platform::MB_ICONWARNING);
  EXPECT_EQ(boxes.Shown()[1].text,
            "Memory Manager could not allocate 138 bytes for search buffer.\n\nSearch cannot continue.");
}

TEST(UsbTransactionSearch, MatchedTransferDataOpensInTheView) {
  FakeTrace trace = Records();
  // All 72 bytes fit the one-byte pattern, so the match is the first byte and both ends of its
  // span are 0.
  trace.itemData[kControl] = std::vector<std::uint8_t>(72, 0x5A);
  trace.opensTransferData = true;
  CUsbSearchOptions options;
  auto* thing = new CUsbTraDataPatternSearchableThing;
  const std::uint8_t masks[] = {0xFF}, values[] = {0x5A};
  thing->Methods()->Add(new CTraDataPatternSearchMethod(1 << 3, 1, masks, values, nullptr));
  options.AddSearchableThing(thing);
  options.LevelMask = 1 << 3;
  ASSERT_EQ(options.MatchTransaction(&trace, kControl), 1u);
  FakeViewSettings view;
  options.OnMatchFound(kControl, -1, &trace, &view);
  // Only SetOpenMatchedTransferData sets this flag, so true shows that OnMatchFound called it
  // while the active view opens transfer data.
  EXPECT_TRUE(trace.openMatchedTransferData);
  EXPECT_EQ(view.lastItem, kControl);
  EXPECT_EQ(view.lastFirst, 0);
  EXPECT_EQ(view.lastLast, 0);
  EXPECT_EQ(options.FirstMatch.handle, kControl);
}

TEST(UsbTransactionSearch, TokenAndHandshakeThing) {
  FakeTrace trace = Records();
  CUsbSearchOptions options;
  options.AddSearchableThing(new CUsbTra0AckSearchableThing(-1, 8));  // STALL'ed: another rule
  options.AddSearchableThing(new CUsbTra0AckSearchableThing(-1, 10));
  // Finds the criterion with code 10 although the one with code 8 was added first.
  auto* nak = options.FindTra0AckThing();
  ASSERT_NE(nak, nullptr);
  EXPECT_EQ(nak->HandshakeCode, 10);
  std::vector<ItemHandle> found;
  for (ItemHandle item : AllItems())
    if (nak->Match(&trace, item)) found.push_back(item);
  EXPECT_EQ(found, (Items{kInTra}));
  CUsbTra0AckSearchableThing inAck(6, 11);
  EXPECT_EQ(inAck.Match(&trace, kSplitTra), 1);
  // The IN transaction has a NAK, so a criterion asking for ACK must turn it down, while the split
  // IN with its ACK passes.
  EXPECT_EQ(inAck.Match(&trace, kInTra), 0);
  // Carries the same IN token and NAK as kInTra, so only its level keeps it from matching.
  trace.items[MakeItemId(3, 7)] = Transaction(0x60, kIn, kNak, 0x8, 0);
  EXPECT_EQ(nak->Match(&trace, MakeItemId(3, 7)), 0);  // levels 3 and above
}

TEST(UsbStoredCriteria, HidingCriteriaComeBackWhole) {
  CUsbSearchOptions options;
  auto* pids = new CMethodListCMM_BYTE;
  pids->Add(new CMMBYTE(0xFF, 0xA5, 0));
  options.AddSearchableThing(new CPacketSearchableThing(UsbCriterion::kPids, pids));
  auto* devices = new CUsbTraAddrEndpSearchableThing;
  // Level mask 6 sets bits 1 and 2, which is why the check with level 1 succeeds after loading.
  devices->Methods()->Add(new CTraAddrEndpSearchMethod(1, 0x60, 0x8, 3, 6));
  options.AddSearchableThing(devices);
  auto* conditions = new CBusCondSearchableThing;
  // The highest bit is set as well, so the mask has to come back with all 32 bits intact.
  static_cast<CUsbBusCondSearchMethod*>(conditions->Method)->SetConditionMask(0x80000100);
  options.AddSearchableThing(conditions);
  auto* channel = new CChannelSearchableThing;
  static_cast<CUsbChannelSearchMethod*>(channel->Method)->ChannelMask = 2;
  options.AddSearchableThing(channel);
  options.AddSearchableThing(new CUsbTra0AckSearchableThing(-1, 10));
  auto* handshakes = new CUsbTraHandshakeSearchableThing;
  handshakes->Methods()->Add(new CTraHandshakeSearchMethod(10, 2));
  options.AddSearchableThing(handshakes);
  auto* splits = new CUsbTraSplitSearchableThing;
  splits->Methods()->Add(new CTraSplitSearchMethod(5, 2, 4));
  options.AddSearchableThing(splits);

  const auto bytes = StoreOptions(options);
  auto back = LoadOptions(bytes);
  ASSERT_NE(back, nullptr);
  auto* readDevices = dynamic_cast<CUsbTraAddrEndpSearchableThing*>(back->FindTraThing(UsbCriterion::kAddrEndp));
  // A criterion that came back as another class makes the cast null; the test stops here instead
  // of reading through it.
  ASSERT_NE(readDevices, nullptr);
  ASSERT_EQ(readDevices->Methods()->Items.size(), 1u);
  EXPECT_TRUE(readDevices->Methods()->Items[0]->MatchesParameters(1, 0x60, 0x8, 3, 1));
  // Every bit except bit 0 is set, which leaves out level 0, the packets.
  EXPECT_EQ(readDevices->ThingLevelMask, ~1u);
  auto* readConditions = back->FindPacketThing(UsbCriterion::kBusConditions);
  ASSERT_NE(readConditions, nullptr);
  EXPECT_EQ(static_cast<CUsbBusCondSearchMethod*>(readConditions->Method)->ConditionMask, 0x80000100u);
  auto* readChannel = back->FindPacketThing(UsbCriterion::kChannel);
  EXPECT_EQ(static_cast<CUsbChannelSearchMethod*>(readChannel->Method)->ChannelMask, 2u);
  auto* readNak = dynamic_cast<CUsbTra0AckSearchableThing*>(back->FindTraThing(UsbCriterion::kTokenHandshake));
  ASSERT_NE(readNak, nullptr);
  EXPECT_EQ(readNak->HandshakeCode, 10);
  auto* readSplits = dynamic_cast<CUsbTraSplitSearchableThing*>(back->FindTraThing(UsbCriterion::kSplit));
  ASSERT_EQ(readSplits->Methods()->Items.size(), 1u);
  EXPECT_EQ(readSplits->Methods()->Items[0]->HubAddress, 5);
  // Handshake methods keep their values in memory only: they come back with their defaults.
  auto* readHandshakes = dynamic_cast<CUsbTraHandshakeSearchableThing*>(back->FindTraThing(UsbCriterion::kHandshake));
  ASSERT_EQ(readHandshakes->Methods()->Items.size(), 1u);
  EXPECT_EQ(readHandshakes->Methods()->Items[0]->Handshake, 255);
  // Storing the loaded options again must give the same bytes. The handshake value that came back
  // as 255 does not disturb this, since the 10 was never among the stored bytes.
  EXPECT_EQ(StoreOptions(*back), bytes);
}
