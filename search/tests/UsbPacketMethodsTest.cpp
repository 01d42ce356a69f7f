// The USB search methods on packet records of small synthesized traces.
#include <gtest/gtest.h>

#include "search/CMaskedTests.h"
#include "search/CMethodList.h"
#include "search/CSearchTwoPacketsInARow.h"
#include "search/CUsbSearchOptions.h"
#include "search/CUsbSearchableThings.h"
#include "search/tests/SynthSearchTrace.h"
#include "trace/UsbCrc.h"

namespace {

using Indexes = std::vector<std::int32_t>;

// Options with one criterion.
std::unique_ptr<CUsbSearchOptions> With(CSearchableThing* thing, int intersection = 1) {
  auto options = std::make_unique<CUsbSearchOptions>();
  options->Intersection = intersection;
  options->AddSearchableThing(thing);
  return options;
}

// Each PID becomes its own test of payload byte 0 under the full mask 0xFF. The tests are
// alternatives: a packet passes if its stored PID equals one of them.
CPacketSearchableThing* PidsThing(std::initializer_list<std::uint8_t> storedPids) {
  auto* list = new CMethodListCMM_BYTE;
  for (std::uint8_t pid : storedPids) list->Add(new CMMBYTE(0xFF, pid, 0));
  return new CPacketSearchableThing(UsbCriterion::kPids, list);
}

// The numbers at the right are the packet indexes the tests expect. Speed and channel lines make
// no record, so they have none; adding or removing a packet line shifts the indexes after it and
// the expectations with them.
const char* const kControlTraffic =
    "speed fs\n"
    "SOF 1234\n"                           // 0
    "SETUP 3 0\n"                          // 1
    "DATA0 80 06 00 01 00 00 40 00\n"      // 2
    "ACK\n"                                // 3
    "IN 3 1\n"                             // 4
    "DATA1 12 34 56\n"                     // 5
    "NAK\n"                                // 6
    "OUT 5 2\n"                            // 7
    "DATA0 aa bb\n"                        // 8
    "ACK\n"                                // 9
    "channel 1\n"
    "PING 3 1\n"                           // 10
    "ACK\n"                                // 11
    "SPLIT 2 3 start\n"                    // 12
    "IN 3 1\n";                            // 13

}  // namespace

TEST(UsbPacketSearch, PidsAndDataLength) {
  SynthSearchTrace trace(kControlTraffic);
  // The options made by With live until the end of the whole statement, so the reference passed to
  // Matches stays valid during the walk.
  EXPECT_EQ(trace.Matches(*With(PidsThing({0xB4, 0x96}))), (Indexes{1, 4, 13}));  // SETUP, IN
  auto* lengths = new CMethodListCUsbDatalenSearchMethod;
  lengths->Add(new CUsbDatalenSearchMethod(8));
  // The two lengths are alternatives as well: packet 2 carries 8 bytes and packet 8 carries 2,
  // while packet 5 with its 3 bytes is left out.
  lengths->Add(new CUsbDatalenSearchMethod(2));
  EXPECT_EQ(trace.Matches(*With(new CPacketSearchableThing(UsbCriterion::kDataLength, lengths))), (Indexes{2, 8}));
}

TEST(UsbPacketSearch, TokenAddressAndEndpointAsStoredBytes) {
  // The address/endpoint page's packet criterion: masked bytes in stored bit
  // order (address 3, endpoint 1).
  SynthSearchTrace trace(kControlTraffic);
  const std::uint8_t address = 3, endpoint = 1;
  // Reversing the 7-bit address leaves bit 0 free for the endpoint's lowest bit: address 3 becomes
  // 0xC0, and endpoint 1 makes it 0xC1.
  const std::uint8_t byte1 = static_cast<std::uint8_t>(ReverseByteBits(address) | (endpoint & 1));
  // The shift drops the endpoint's lowest bit, which byte 1 already holds, and puts its other
  // three bits into bits 7 to 5. Endpoint 1 gives 0x80, then 0x100, and 0 after the mask; endpoint
  // 2 would give 0x80.
  const std::uint8_t byte2 = static_cast<std::uint8_t>((ReverseByteBits(endpoint) << 1) & 0xE0);
  // Mask 0xE0 leaves out the low five bits of the second byte, where a token carries its CRC5.
  const std::uint8_t masks[] = {0xFF, 0xE0}, values[] = {byte1, byte2};
  // These positions count from the PID at 0, unlike those of the on-record tests, which count the
  // 10 header bytes too.
  const std::int32_t positions[] = {1, 2};
  auto* action = new CSearchActionPacketMethodListCMMArray_BYTE;
  action->Id = UsbCriterion::kAddrEndp;
  auto* list = new CMethodListCMMArray_BYTE;
  auto* test = new CMMArrayBYTE;
  test->SetTests(2, masks, values, positions);
  list->Add(test);
  action->SetMethod(list);
  // Both criteria must hold. The PID list keeps the address bytes from being compared in packets
  // that are not tokens, where the same positions hold other data.
  auto options = With(PidsThing({0xB4, 0x96, 0x87, 0x2D}));
  options->AddSearchableThing(action);
  // SETUP at 1 has the right address but endpoint 0, so its byte 1 is 0xC0 and not 0xC1; OUT at 7
  // goes to address 5.
  EXPECT_EQ(trace.Matches(*options), (Indexes{4, 10, 13}));
}

TEST(UsbPacketSearch, ErrorsChannelAndHostRole) {
  SynthSearchTrace trace(kControlTraffic);
  trace.errors[5] = 0x4;    // bad CRC16
  trace.errors[8] = 0x800;  // bad data toggle
  auto* errors = new CErrorSearchableThing;
  // The mask shares bit 0x4 with packet 5 but no bit with the 0x800 of packet 8.
  static_cast<CUsbErrorSearchMethod*>(errors->Method)->ErrorMask = 0x4 | 0x2;
  EXPECT_EQ(trace.Matches(*With(errors)), (Indexes{5}));

  auto* channel = new CChannelSearchableThing;
  // The mask has one bit per channel, so 2 means channel 1 alone.
  static_cast<CUsbChannelSearchMethod*>(channel->Method)->ChannelMask = 2;
  EXPECT_EQ(trace.Matches(*With(channel)), (Indexes{10, 11, 12, 13}));

  trace.hostB = {10, 11, 12, 13};
  auto* host = new CUsbOTGHostSearchableThing;
  static_cast<CUsbOTGHostSearchMethod*>(host->Method)->OtgHost = 1;
  EXPECT_EQ(trace.Matches(*With(host)), (Indexes{10, 11, 12, 13}));

  // Token address and endpoint with the host role: IN and PING to 3/1 of host B.
  auto* hostAddr = new CUsbOTGHostIdAddrEndpSearchableThing;
  auto* method = new COTGHostIdAddrEndpSearchMethod;
  // The arguments are host role, address, endpoint and token selector. IN at index 4 has the same
  // address and endpoint but is absent from hostB, so it must not be found.
  method->SetHostAddrEndp(1, 3, 1, 4);
  static_cast<CMethodListCOTGHostIdAddrEndpSearchMethod*>(hostAddr->Method)->Add(method);
  auto options = With(hostAddr);
  EXPECT_EQ(trace.Matches(*options), (Indexes{10, 13}));
  // The options hold this same method object, so changing its selector in place is enough to
  // search again with other tokens.
  method->TokenSelector = 3;  // IN only
  EXPECT_EQ(trace.Matches(*options), (Indexes{13}));
  method->TokenSelector = 2;  // OUT or PING
  EXPECT_EQ(trace.Matches(*options), (Indexes{10}));
}

TEST(UsbPacketSearch, FramesAndEmptyFrames) {
  SynthSearchTrace trace(
      "SOF 1233\n"     // 0: followed by another SOF: an empty frame
      "SOF 1234\n"     // 1
      "IN 1 1\n"       // 2
      "NAK\n"          // 3
      "SOF 1235\n"     // 4: empty
      "SOF 1490\n");   // 5: differs from 1234 in bits 8-10 only
  // Frame number 1234 in stored order: bits 0-7 reversed in byte 1, bits 8-10 in bits 7-5 of byte 2.
  const std::uint16_t frame = 1234;
  const std::uint8_t masks[] = {0xFF, 0xFF, 0xE0};
  // 1234 is 0x4D2: the low byte 0xD2 reverses to 0x4B, and the high part 4 reverses to 0x20. 1490
  // is 0x5D2, with the same low byte but 0xA0 in the third place, so only that last test tells the
  // two frames apart.
  const std::uint8_t values[] = {0xA5, ReverseByteBits(static_cast<std::uint8_t>(frame & 0xFF)),
                                 static_cast<std::uint8_t>(ReverseByteBits(static_cast<std::uint8_t>(frame >> 8)) & 0xE0)};
  // Counted from the start of the record: the header takes 0 to 9, so the PID is at 10.
  const std::int32_t positions[] = {10, 11, 12};
  auto* frameTest = new CMMArrayOnRecordBYTE;
  frameTest->SetTests(3, masks, values, positions);
  EXPECT_EQ(trace.Matches(*With(new CPacketSearchableThing(UsbCriterion::kFrameNumber, frameTest))), (Indexes{1}));

  auto* sof = new CMMArrayOnRecordBYTE;
  // With a count of 1 only the first entry of each array is used, the PID test, so this matches an
  // SOF of any frame number.
  sof->SetTests(1, masks, values, positions);
  auto* empty = new CSearchTwoPacketsInARow(UsbCriterion::kEmptyFrames, sof, 1);
  auto options = With(empty, 0);
  CUsbSearchOptions run;
  // The walk uses a copy of the settings, so the pair criterion has to work after copying too.
  run.CopySettings(*options);
  // Packet 1 is followed by IN, and packet 5 has no successor to complete a pair, so neither
  // counts as empty.
  EXPECT_EQ(trace.Matches(run), (Indexes{0, 4}));
}

TEST(UsbPacketSearch, Se0EventsByDurationAndSpeed) {
  struct Case {
    const char* speed;
    const char* duration;
    // The one condition bit that must match this event; the other two bits tried must not.
    std::uint32_t bit;
  } cases[] = {
      {"ls", "669ns", BusCondition::kSe0},     {"ls", "670ns", BusCondition::kKeepAlive},
      {"ls", "2499ns", BusCondition::kKeepAlive}, {"ls", "2500ns", BusCondition::kReset},
      {"fs", "2499ns", BusCondition::kSe0},    {"fs", "2500ns", BusCondition::kReset},
      {"hs", "100ns", BusCondition::kReset},
  };
  for (const Case& c : cases) {
    // IN takes index 0, so the SE0 event is packet 1, the index expected below.
    SynthSearchTrace trace(std::string("speed ") + c.speed + "\nIN 1 1\nevent se0 " + c.duration + "\n");
    // Trying the three bits one by one checks both sides of each limit. At low speed 669 ns is
    // still SE0 and 670 ns a keep-alive, 2499 ns still a keep-alive and 2500 ns a reset.
    for (std::uint32_t bit : {BusCondition::kSe0, BusCondition::kKeepAlive, BusCondition::kReset}) {
      auto* thing = new CBusCondSearchableThing;
      static_cast<CUsbBusCondSearchMethod*>(thing->Method)->SetConditionMask(bit);
      EXPECT_EQ(trace.Matches(*With(thing)), bit == c.bit ? Indexes{1} : Indexes{})
          << c.speed << " " << c.duration << " mask " << std::hex << bit;
    }
  }
}

TEST(UsbPacketSearch, ChirpRunsAndOtherConditions) {
  SynthSearchTrace trace(
      "speed hs\n"
      "event chirpk 50us\n"   // 0
      "event chirpj 50us\n"   // 1
      "event chirpk 50us\n"   // 2
      "IN 1 1\n"              // 3
      "event suspend 3ms\n"   // 4
      "event resume 20ms\n"   // 5
      "event se1 100ns\n"     // 6
      "event fsk 1us\n"       // 7
      "event fsj 1us\n"       // 8
      "event vbus 3\n");      // 9
  // Each call builds a new criterion and new options, so nothing remembered from one walk reaches
  // the next.
  auto run = [&](std::uint32_t mask, bool backward = false) {
    auto* thing = new CBusCondSearchableThing;
    static_cast<CUsbBusCondSearchMethod*>(thing->Method)->SetConditionMask(mask);
    return trace.Matches(*With(thing), backward);
  };
  // Without kEveryChirp a run of chirps is reported once, at the packet the walk meets first: 0
  // going forward, 2 going backward.
  EXPECT_EQ(run(BusCondition::kChirp), (Indexes{0}));
  EXPECT_EQ(run(BusCondition::kChirp | BusCondition::kEveryChirp), (Indexes{0, 1, 2}));
  EXPECT_EQ(run(BusCondition::kChirp, true), (Indexes{2}));
  EXPECT_EQ(run(BusCondition::kHighSpeed), (Indexes{3}));
  // The trace runs at high speed, and the full-speed K and J events at 7 and 8 do not count as
  // full-speed traffic.
  EXPECT_EQ(run(BusCondition::kFullSpeed), (Indexes{}));
  // Bits joined in one mask are alternatives, so one search finds both kinds of event.
  EXPECT_EQ(run(BusCondition::kSuspend | BusCondition::kResume), (Indexes{4, 5}));
  EXPECT_EQ(run(BusCondition::kSe1), (Indexes{6}));
  EXPECT_EQ(run(BusCondition::kFullSpeedK), (Indexes{7}));
  EXPECT_EQ(run(BusCondition::kFullSpeedJ), (Indexes{8}));
  EXPECT_EQ(run(BusCondition::kVBusChange), (Indexes{9}));
}

TEST(UsbPacketSearch, SplitTokensAndPacketDataPattern) {
  SynthSearchTrace trace(kControlTraffic);
  // Split tokens by their stored PID byte.
  auto* split = new CPacketSearchableThing(UsbCriterion::kSplit, new CMMBYTE(0xFF, 0x1E, 0));
  EXPECT_EQ(trace.Matches(*With(split)), (Indexes{12}));

  // A data pattern in the packets' data fields (stored bit order: 0x34 0x56).
  const std::uint8_t masks[] = {0xFF, 0xFF};
  const std::uint8_t values[] = {ReverseByteBits(0x34), ReverseByteBits(0x56)};
  auto* pattern = new CMMDataPatternBYTE(2, masks, values, nullptr);
  auto options = With(new CPacketSearchableThing(UsbCriterion::kPacketDataPattern, pattern));
  // The pattern may start anywhere in the field: packet 5 holds 12 34 56, so it begins at the
  // second byte.
  EXPECT_EQ(trace.Matches(*options), (Indexes{5}));
  struct View : SearchViewSettings {
    void SetLastMatch(ItemHandle item, int first, int last) override { span = {item, first, last}; }
    void SetMatchFlag(ItemHandle, int) override {}
    std::tuple<ItemHandle, int, int> span{kNoItem, -1, -1};
  } view;
  options->OnMatchFound(MakeItemId(0, 5), -1, &trace, &view);
  // The span counts from the first data byte, not the PID, and includes its last byte: 34 56
  // within 12 34 56 is 1 to 2.
  EXPECT_EQ(view.span, std::make_tuple(MakeItemId(0, 5), 1, 2));
}

// The data field is asked of the trace only when a test reads it: PID
// criteria that reject a packet first leave it unread, and a packet whose
// field the trace cannot give fails the pattern as before.
TEST(UsbPacketSearch, DataFieldAskedOnlyWhenAPatternReadsIt) {
  struct CountingTrace : SynthSearchTrace {
    using SynthSearchTrace::SynthSearchTrace;
    bool GetPacketDataField(const SearchRecord& record, PacketDataField* field) override {
      // Counted before the answer is decided, so refused requests are included.
      ++asked;
      return hasFields && SynthSearchTrace::GetPacketDataField(record, field);
    }
    int asked = 0;
    bool hasFields = true;
  } trace(kControlTraffic);
  const std::uint8_t masks[] = {0xFF};
  const std::uint8_t values[] = {ReverseByteBits(0x56)};
  // The PID criterion is added ahead of the pattern; it has to reject the other 11 packets before
  // the pattern asks for their data.
  auto options = With(PidsThing({0xC3, 0xD2}));  // DATA0, DATA1
  options->AddSearchableThing(
      new CPacketSearchableThing(UsbCriterion::kPacketDataPattern, new CMMDataPatternBYTE(1, masks, values, nullptr)));
  EXPECT_EQ(trace.Matches(*options), (Indexes{5}));
  EXPECT_EQ(trace.asked, 3);  // the three data packets, once each

  // The counter runs on across searches, so it must be cleared for the second count to stand
  // alone.
  trace.asked = 0;
  trace.hasFields = false;
  EXPECT_EQ(trace.Matches(*options), (Indexes{}));
  // A refused field is asked for once per data packet and not tried again.
  EXPECT_EQ(trace.asked, 3);
}
