// Reports: timing and bus usage, the transaction summary and the error
// analysis with its text.
#include <cmath>

#include <gtest/gtest.h>

#include "legacy/CScrutanelDoc.h"
#include "legacy/OlderRecord.h"
#include "legacy/TransactionStatsEntry.h"
#include "legacy/tests/LegacyTestSupport.h"

using namespace legacy;

TEST(Reports, TimingCountsEachTransactionsOwnPackets) {
  auto doc = legacytest::MemoryDoc(
      "SOF 1\n"                        // 0
      "speed ls\nPRE\nIN 2 1\nDATA0 01\nACK\n"  // 1-4 low-speed IN behind a PRE
      "speed fs\nOUT 3 1\nDATA0 02\nACK\n"      // 5-7
      "IN 3 1\nNAK\n"                  // 8-9
      "SOF 2\n");                      // 10
  TimingRequest q;
  q.startPacket = 0;
  q.endPacket = 10;
  q.device = 1;
  q.address = 3;
  q.endpoint = 128;
  ASSERT_EQ(doc->CalculateTiming(q), 0);
  // Bits of each record: SYNC+PID+fields with stuffing.
  auto bits = [&](std::uint32_t i) {
    std::vector<std::uint8_t> r;
    doc->ReadRecord(i, r);
    return static_cast<double>(CountBitTimesWithStuffing(r.data() + 8, doc->GetPayloadLength(i)));
  };
  auto at = [&](std::uint32_t i) {
    std::vector<std::uint8_t> r;
    doc->ReadRecord(i, r);
    return RecordTimeNs(r.data());
  };
  double all = 0;
  for (std::uint32_t i = 0; i < 10; ++i) all += bits(i);
  EXPECT_DOUBLE_EQ(q.bits[0], all);
  // Each transaction holds its own packets, up to the one before the token
  // that opens the next: the low-speed IN with the PRE's 16 bits, the OUT
  // without the IN token after it. The IN at 8 is still open at the end
  // packet.
  const double lowIn = 16 + bits(2) + bits(3) + bits(4);
  const double out = bits(5) + bits(6) + bits(7);
  EXPECT_DOUBLE_EQ(q.bits[3], lowIn + out);
  EXPECT_DOUBLE_EQ(q.bits[4], out);  // device 3: its OUT transaction
  EXPECT_DOUBLE_EQ(q.bits[5], std::max(0.0, bits(6) - 32));
  // The time with idle of a transaction runs from its first packet (the
  // PRE in front of a low-speed token) to the end of its last.
  const double ackNs = bits(7) * rec::kTickNs + 12 * rec::kQuarterBitNs;
  const double lowAckNs = bits(4) * rec::kTickNs * 8 + 12 * rec::kQuarterBitNs;
  const double outIdle = at(7) + ackNs - at(5);
  EXPECT_NEAR(q.timesWithIdle[4], outIdle, 0.01);
  EXPECT_NEAR(q.timesWithIdle[3], outIdle + at(4) + lowAckNs - at(1), 0.01);
  // No share above the whole.
  EXPECT_LE(q.times[3], q.times[0]);
  EXPECT_LE(q.times[3], q.timesWithIdle[3]);
  EXPECT_LE(q.timesWithIdle[3], q.totalTime);
  // Equal start and end packets give nothing; a one-byte record refuses.
  TimingRequest same;
  same.startPacket = same.endPacket = 5;
  ASSERT_EQ(doc->CalculateTiming(same), 0);
  EXPECT_EQ(same.bits[0], 0);
  EXPECT_EQ(same.totalTime, 0);
}

// A transaction counts only when the record that begins the next group
// lies before the end packet, and only with a packet after its token.
TEST(Reports, ATransactionOpenAtTheEndPacketOrALoneTokenAddsNothing) {
  auto doc = legacytest::MemoryDoc(
      "SOF 1\nOUT 3 1\nDATA0 01 02 03 04\nACK\nOUT 3 1\nDATA0 01 02 03 04\nACK\nSOF 2\nIN 3 1\nSOF 3\nSOF 4\n");
  // OUT (32 bits), DATA0 with four bytes (64), ACK (16) each; the IN at 8
  // has nothing after it.
  for (const auto& [end, bits] : {std::pair{4u, 0.0}, std::pair{7u, 112.0}, std::pair{8u, 224.0},
                                  std::pair{10u, 224.0}}) {
    TimingRequest q;
    q.startPacket = 1;
    q.endPacket = end;
    q.device = 1;
    q.address = 3;
    q.endpoint = 1;
    ASSERT_EQ(doc->CalculateTiming(q), 0);
    EXPECT_DOUBLE_EQ(q.bits[3], bits) << end;
    EXPECT_DOUBLE_EQ(q.bits[4], bits) << end;
    EXPECT_LE(q.timesWithIdle[3], q.totalTime) << end;
  }
}

TEST(Reports, PreAddsSixteenBitsAndItsTime) {
  auto doc = legacytest::MemoryDoc("speed ls\nPRE\nIN 2 1\nNAK\nspeed fs\nSOF 1\nSOF 2\n");
  TimingRequest q;
  q.startPacket = 0;
  q.endPacket = 4;
  ASSERT_EQ(doc->CalculateTiming(q), 0);
  // The IN and its NAK; the PRE stands in as 16 bits.
  std::vector<std::uint8_t> r;
  double bits = 0, ns = 0;
  for (std::uint32_t i = 1; i <= 2; ++i) {
    doc->ReadRecord(i, r);
    const int b = CountBitTimesWithStuffing(r.data() + 8, doc->GetPayloadLength(i));
    bits += b;
    ns += b * rec::kTickNs * ((r[0] & rec::kLowSpeed) ? 8 : 1) + 12 * rec::kQuarterBitNs;
  }
  EXPECT_DOUBLE_EQ(q.bits[3], bits + 16);
  EXPECT_NEAR(q.times[3], ns + 1333.333, 0.01);
}

TEST(Reports, TransactionCategories) {
  struct Case {
    std::uint32_t mask;
    int category;
  };
  const std::uint32_t setup = 1 << 4, in = 1 << 6, out = 1 << 7, data = 1 << 3, nak = 1 << 10, ack = 1 << 11;
  const Case cases[] = {
      {setup | data | nak, 9}, {setup | data | ack, 10}, {setup | data | nak | ack, 0}, {setup, 11},
      {in | data, 3},          {in | data | nak, 1},     {in | data | ack, 2},          {in, 1},
      {in | ack, 1},           {in | nak, 4},            {in | nak | ack, 0},           {out, 8},
      {out | data, 7},         {out | data | nak, 5},    {out | data | ack, 6},         {1 << 5, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TransactionStatsEntry::ClassifyTransaction(c.mask), c.category) << c.mask;
}

TEST(Reports, TransactionSummaryTables) {
  auto doc = legacytest::MemoryDoc(
      "SOF 1\nSOF 2\n"
      "SETUP 9 0\n"                         // a device that never answers: starred
      "SETUP 1 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n"
      "IN 1 0\nDATA1 12 01\n"               // no handshake: delivered
      "OUT 1 2\nDATA0 05 06\nNAK\n"         // NAKed: attempted only
      "speed ls\nevent keepalive 1333ns\nevent keepalive 2600ns\n"
      "speed fs\nSOF 3\n");
  std::string text;
  doc->BuildTransactionSummary(text, 0, 0);
  const std::string expected =
      "Transaction summary for the file generated.utg, packets 0 - 13.\r\n\r\n"
      "USB Packets:   12\r\n"
      "Transactions:  4\r\n"
      "Total Frames:  4\r\n"
      "Empty Frames:  1\r\n\r\n"
      "Transactions by Device:\r\n"
      "(* in 1st column indicates device probably not residing on bus under test)\r\n\r\n"
      "                     #Transactns        Acknowledgement            Bytes\r\n"
      "  Addr Endp  Type   Total   Error     ACK     NAK    None    Attempt    Success\r\n"
      "     1    0 SETUP       1       0       1       0       0          8          8\r\n"
      "     1    0    IN       1       0       0       0       1          2          2\r\n"
      "\r\n"
      "     1    2   OUT       1       0       0       1       0          2          0\r\n"
      "\r\n"
      "*    9    0 SETUP       1       0       0       0       0          0          0\r\n"
      "\r\n"
      "\r\n"
      "Control Transfers by Device:\r\n"
      "Addr Endp  Packet# Dir  Type     Recipient Request           Value Index Length\r\n"
      "   1    0        3 D->H Standard Device    GET_DESCRIPTOR      256     0     18\r\n"
      "\r\n"
      "   9    0        2 H->D Standard Device    GET_STATUS            0     0      0\r\n"
      "\r\n";
  EXPECT_EQ(text, expected);
}

// Transactions back to back: the record that opens the next group closes
// a transaction without joining it, so an OUT followed directly by an IN
// token stays an OUT and an IN followed by a SETUP stays an IN.
TEST(Reports, TransactionSummaryKeepsEachTransactionsOwnKind) {
  auto doc = legacytest::MemoryDoc(
      "SOF 1\nOUT 1 1\nDATA0 01 02\nACK\nIN 1 1\nDATA0 01\nACK\n"
      "SETUP 1 0\nDATA0 00 05 03 00 00 00 00 00\nACK\nSOF 2\n");
  std::string text;
  doc->BuildTransactionSummary(text, 0, 0);
  const std::string table = text.substr(text.find("     1    0 SETUP"));
  EXPECT_EQ(table,
            "     1    0 SETUP       1       0       1       0       0          8          8\r\n"
            "\r\n"
            "     1    1    IN       1       0       1       0       0          1          1\r\n"
            "     1    1   OUT       1       0       1       0       0          2          2\r\n"
            "\r\n"
            "\r\n"
            "Control Transfers by Device:\r\n"
            "Addr Endp  Packet# Dir  Type     Recipient Request           Value Index Length\r\n"
            "   1    0        7 H->D Standard Device    SET_ADDRESS           3     0      0\r\n"
            "\r\n")
      << text;
}

TEST(Reports, ErrorAnalysisListsTheBadPackets) {
  auto doc = legacytest::MemoryDoc(
      "SOF 1\n"
      "IN 1 1 crc5=0x00\n"                 // 1 bad CRC5
      "DATA0 01 02 crc16=0x1234\n"         // 2 bad CRC16
      "ACK pid=0x55\n"                     // 3 bad PID
      "OUT 1 1\nDATA1 03\nACK\n");
  ASSERT_EQ(doc->AnalyzeProtocolErrors(), 1);
  const ErrorSummary* s = doc->GetErrorSummary();
  EXPECT_EQ(s->lists[ErrorSummary::kBadCrc5], std::vector<std::uint32_t>{1});
  EXPECT_EQ(s->lists[ErrorSummary::kBadCrc16], std::vector<std::uint32_t>{2});
  EXPECT_EQ(s->lists[ErrorSummary::kBadPid], std::vector<std::uint32_t>{3});
  std::string text;
  doc->BuildErrorReportText(text);
  EXPECT_EQ(text.substr(0, 119),
            "--OLE generated error report for   generated.utg \r\n--Bad CRC5 (1):\n 1 \n--Bad CRC16 (1):\n 2 \n"
            "--Bad PID Packets (1):\n 3 \n");
}

TEST(Reports, FileInformationOfATwoChannelRecording) {
  auto doc = legacytest::MemoryDoc("SOF 1\nchannel 1\nSOF 1\nSOF 2\n", 1);
  doc->SetMarker(2, "mark", false);
  std::string text;
  doc->BuildFileInformationText(text);
  EXPECT_EQ(text,
            "File name:   generated.utg\r\n"
            "Secondary Channel Enabled during Recording\r\n"
            "Number of Primary packets :   1\r\n"
            "Number of Secondary packets :   2\r\n"
            "Trigger packet number :   1\r\n"
            "\r\nNumber of markers :   1\r\n\r\n"
            "This is a USB Dravo Generator Text File.");
  std::vector<MenuItem> menu;
  doc->fileInfo->FillMarkerMenu(menu);
  ASSERT_EQ(menu.size(), 1u);
  EXPECT_EQ(menu[0].text, "Packet # 1B (mark)");
}

TEST(Reports, BabbleAndFrameLength) {
  // SOFs start at 0, 1 and 2 ms and 5 us short of 3 ms (a SOF lasts
  // 2916.667 ns, an IN 2916.667 ns, a NAK 1583.333 ns); the NAK before the
  // second SOF ends 100 ns before it, inside the EOF2 window.
  auto doc = legacytest::MemoryDoc(
      "SOF 1\ngap 992483.333ns\n"
      "IN 1 1\ngap 0\nNAK\ngap 100ns\n"
      "SOF 2\ngap 997083.333ns\n"
      "SOF 3\ngap 992083.333ns\n"
      "SOF 4\n");
  ASSERT_EQ(doc->AnalyzeProtocolErrors(), 1);
  const ErrorSummary* s = doc->GetErrorSummary();
  EXPECT_EQ(s->lists[ErrorSummary::kBabbleEnd], std::vector<std::uint32_t>{3});
  EXPECT_TRUE(s->lists[ErrorSummary::kBabbleStart].empty());
  EXPECT_EQ(s->lists[ErrorSummary::kFrameLength], std::vector<std::uint32_t>{5});
  EXPECT_EQ(doc->errorBytes[3], 0x02);
  EXPECT_EQ(doc->errorBytes[5], 0x04);
}

TEST(Reports, DataToggleErrors) {
  auto doc = legacytest::MemoryDoc(
      // A control read: setup, IN DATA1, IN DATA1 again (the error), status.
      "SETUP 1 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n"  // 0-2
      "IN 1 0\nDATA1 01\nACK\n"                           // 3-5
      "IN 1 0\nDATA1 02\nACK\n"                           // 6-8: DATA0 expected
      "OUT 1 0\nDATA1\nACK\n"                             // 9-11
      // A bulk IN endpoint: DATA0, DATA1, DATA1 (the error).
      "IN 2 1\nDATA0 01\nACK\nIN 2 1\nDATA1 02\nACK\nIN 2 1\nNAK\n"  // 12-19
      "IN 2 1\nDATA1 03\nACK\n");                         // 20-22
  ASSERT_EQ(doc->AnalyzeProtocolErrors(), 1);
  EXPECT_EQ(doc->GetErrorSummary()->lists[ErrorSummary::kBadToggle], (std::vector<std::uint32_t>{7, 21}));
  EXPECT_EQ(doc->errorBytes[21], 0x20);
}

// An IN endpoint that NAKs is bulk or interrupt even when its only data
// packet was damaged and went unanswered: its NAKs are no toggle faults.
TEST(Reports, NaksOfABulkEndpointAreNoToggleFaults) {
  auto doc = legacytest::MemoryDoc(
      "SOF 1\nOUT 2 2\nDATA0 01 02\nACK\n"          // 0-3
      "IN 2 1\nDATA0 01 02 crc16=0x1234\n"           // 4-5: damaged, no handshake
      "SOF 2\nIN 2 1\nNAK\nIN 2 1\nNAK\n"            // 6-10
      "SOF 3\nIN 2 1\nNAK\n");                       // 11-13
  ASSERT_EQ(doc->AnalyzeProtocolErrors(), 1);
  EXPECT_EQ(doc->GetErrorSummary()->lists[ErrorSummary::kBadCrc16], (std::vector<std::uint32_t>{5}));
  EXPECT_EQ(doc->GetErrorSummary()->lists[ErrorSummary::kBadToggle], (std::vector<std::uint32_t>{}));
}
