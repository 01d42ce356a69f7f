/*
 * These tests write short USB traces as text, decode them through the fixture, and check how start
 * splits, complete splits and downstream transactions at level 1 are grouped into split
 * transactions at level 2. Each test calls Decode first, then reads counts, child indexes, parents
 * and raw records from the result. The same level-2 bytes are viewed through CUsbTransactionRecord
 * for the merged transaction and through CUsbSplitTransactionRecord for the hub fields and the way
 * it ended. The last two tests check the transfer boundary marks placed on split transactions.
 */
#include "trace/CUsbSplitDecoder.h"

#include <gtest/gtest.h>

#include "trace/CUsbSplitTransactionRecord.h"
#include "trace/CUsbTransactionRecord.h"
#include "trace/UsbCrc.h"
#include "trace/tests/LevelDecodeFixture_p.h"

namespace {

using Split = LevelDecodeTest;

// A start or complete split with its token, then the given lines.
std::string SplitLine(const char* sc, const char* et, const std::string& more = "") {
  // Hub address 2 and port 3 are fixed, so lines built here belong to the same hub port. A case
  // that needs another port, or the s and e flags, has to spell out its SPLIT line.
  return std::string("SPLIT 2 3 ") + sc + " et=" + et + "\n" + more;
}

TEST_F(Split, BulkOutStartAndCompleteSplitsMakeOneSplitTransaction) {
  Decode("speed hs\nSOF 10\n" +
         SplitLine("start", "bulk", "OUT 5 1\nDATA0" + Bytes(8) + "\nACK\n") +
         SplitLine("complete", "bulk", "OUT 5 1\nNYET\n") +
         SplitLine("complete", "bulk", "OUT 5 1\nACK\n"));
  // The SOF adds nothing to level 1; each SPLIT with its token, data and handshake counts as one
  // transaction.
  ASSERT_EQ(Count(1), 3u);
  ASSERT_EQ(Count(2), 1u);
  EXPECT_EQ(ChildIndexes(2, 0), (std::vector<std::int32_t>{0, 1, 2}));
  CUsbTransactionRecord r{Record(2, 0)};
  EXPECT_TRUE(r.IsSplit());
  // The five low bits must equal the ACK bit alone: the NYET of the first complete split means
  // "not yet" and leaves no trace in the merged result.
  EXPECT_EQ(r.bytes[2] & 0x1F, UsbTransaction::kAckBit);
  EXPECT_EQ(r.bytes[1] & 0x0F, UsbTransaction::kOutBit);
  EXPECT_EQ(r.GetSpeedCode(), 1);   // the full-speed device behind the hub
  EXPECT_EQ(r.GetEndpointType(), 2);
  EXPECT_EQ(r.GetDataLength(), 8);
  // Addresses are compared in bit-reversed form over seven bits: 5 is 0000101, which reversed is
  // 1010000, or 80. The hub address and port below follow the same rule.
  EXPECT_EQ(r.GetAddress(), static_cast<int>(ReverseBits(5, 7)));
  CUsbSplitTransactionRecord split{Record(2, 0)};
  EXPECT_EQ(split.GetHubAddress(), static_cast<int>(ReverseBits(2, 7)));
  EXPECT_EQ(split.GetHubPort(), static_cast<int>(ReverseBits(3, 7)));
  EXPECT_FALSE(split.EndedWithStallOrErr());
  EXPECT_FALSE(split.EndedWithoutResponse());
  // Only the start split that opened the split transaction is marked.
  EXPECT_EQ(Record(1, 0)[2] & UsbSplitTransaction::kStartSplitMark, UsbSplitTransaction::kStartSplitMark);
  EXPECT_EQ(Record(1, 1)[2] & UsbSplitTransaction::kStartSplitMark, 0);
}

TEST_F(Split, OutcomesOfSplitTransactions) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::vector<std::int32_t>> items;   // level-1 children of each split transaction
    std::uint8_t handshakes;                        // byte 2 bits 0-4 of the first
    int length;                                     // data length of the first (2047 none)
    // Both flags are false for a normal finish and also for a split transaction that is still
    // pending, so they don't tell those two apart.
    bool stallOrErr, noResponse;
  };
  // Interrupt IN expects the ACK bit although its trace has no ACK line, because data in the
  // complete split counts as success. A NAK on the start split sets no handshake bit. Isochronous
  // lengths are sums: 188 + 188 + 20 = 396 for OUT, where the next s=1 opens a second item, and
  // 100 + 50 = 150 for IN. In the last case the complete splits run NYET, NYET, miss, miss, NYET,
  // and all five stay attached.
  const Case cases[] = {
      {"interrupt IN completes with the data of its complete split",
       SplitLine("start", "interrupt", "IN 5 1\n") + SplitLine("complete", "interrupt", "IN 5 1\nDATA0" + Bytes(5) + "\n"),
       {{0, 1}}, UsbTransaction::kAckBit, 5, false, false},
      {"three complete splits without response end it; a fourth is not attached",
       SplitLine("start", "bulk", "IN 5 1\nACK\n") + SplitLine("complete", "bulk", "IN 5 1\n") +
           SplitLine("complete", "bulk", "IN 5 1\n") + SplitLine("complete", "bulk", "IN 5 1\n") +
           SplitLine("complete", "bulk", "IN 5 1\n"),
       {{0, 1, 2, 3}}, 0, 2047, false, true},
      {"a STALL ends it",
       SplitLine("start", "control", "SETUP 5 0\nDATA0" + Bytes(8) + "\nACK\n") +
           SplitLine("complete", "control", "SETUP 5 0\nSTALL\n"),
       {{0, 1}}, UsbTransaction::kStallBit, 8, true, false},
      {"bulk IN NAKed by the device completes with the NAK",
       SplitLine("start", "bulk", "IN 5 1\nACK\n") + SplitLine("complete", "bulk", "IN 5 1\nNYET\n") +
           SplitLine("complete", "bulk", "IN 5 1\nNAK\n"),
       {{0, 1, 2}}, UsbTransaction::kNakBit, 2047, false, false},
      {"a complete split before the start split is acknowledged continues nothing",
       SplitLine("start", "bulk", "OUT 5 1\nDATA0 01\nNAK\n") + SplitLine("complete", "bulk", "OUT 5 1\nACK\n"),
       {{0}}, 0, 1, false, false},
      {"a complete split of another port is no part of it",
       SplitLine("start", "bulk", "IN 5 1\nACK\n") + "SPLIT 2 4 complete et=bulk\nIN 5 1\nDATA0 01\n",
       {{0}}, 0, 2047, false, false},
      {"isochronous OUT: begin, middle and end start splits add up",
       "SPLIT 2 3 start et=iso s=1 e=0\nOUT 5 2\nDATA0" + Bytes(188) + "\n"
       "SPLIT 2 3 start et=iso s=0 e=0\nOUT 5 2\nDATA0" + Bytes(188) + "\n"
       "SPLIT 2 3 start et=iso s=0 e=1\nOUT 5 2\nDATA0" + Bytes(20) + "\n"
       "SPLIT 2 3 start et=iso s=1 e=0\nOUT 5 2\nDATA0" + Bytes(10) + "\n",
       {{0, 1, 2}, {3}}, 0, 396, false, false},
      {"isochronous IN: MDATA continues, DATA0 completes",
       SplitLine("start", "iso", "IN 5 2\n") + SplitLine("complete", "iso", "IN 5 2\nMDATA" + Bytes(100) + "\n") +
           SplitLine("complete", "iso", "IN 5 2\nDATA0" + Bytes(50) + "\n"),
       {{0, 1, 2}}, 0, 150, false, false},
      {"interrupt OUT: three NYETs after two misses end it without response",
       SplitLine("start", "interrupt", "OUT 5 1\nDATA0 01\n") + SplitLine("complete", "interrupt", "OUT 5 1\nNYET\n") +
           SplitLine("complete", "interrupt", "OUT 5 1\nNYET\n") + SplitLine("complete", "interrupt", "OUT 5 1\n") +
           SplitLine("complete", "interrupt", "OUT 5 1\n") + SplitLine("complete", "interrupt", "OUT 5 1\nNYET\n"),
       {{0, 1, 2, 3, 4, 5}}, 0, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases share one fixture, so the counts below hold only if each Decode replaces the previous
    // result.
    Decode("speed hs\nSOF 10\n" + c.text);
    // This must be an ASSERT: the child lookups and Record(2, 0) below need the items to exist. A
    // failure leaves the whole test, so later cases don't run.
    ASSERT_EQ(Count(2), c.items.size());
    for (std::size_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(ChildIndexes(2, static_cast<std::uint32_t>(i)), c.items[i]);
    CUsbTransactionRecord r{Record(2, 0)};
    EXPECT_EQ(r.bytes[2] & 0x1F, c.handshakes);
    EXPECT_EQ(r.GetDataLength(), c.length);
    EXPECT_EQ(CUsbSplitTransactionRecord{r.bytes}.EndedWithStallOrErr(), c.stallOrErr);
    EXPECT_EQ(CUsbSplitTransactionRecord{r.bytes}.EndedWithoutResponse(), c.noResponse);
    // Transactions not taken stay without a level-2 parent.
    std::uint32_t taken = 0;
    for (const auto& item : c.items) taken += static_cast<std::uint32_t>(item.size());
    // Checks the links from the child's side too. In the case with four silent complete splits,
    // transactions 0 to 3 need a parent and 4 must have none.
    for (std::uint32_t t = 0; t < Count(1); ++t) {
      bool inItem = false;
      for (const auto& item : c.items)
        for (std::int32_t child : item) inItem |= child == static_cast<std::int32_t>(t);
      EXPECT_EQ(Parent(MakeItemId(1, t)) != kNoItem, inItem) << t;
    }
  }
}

TEST_F(Split, DownstreamTransactionOfATwoChannelTraceJoinsThePendingSplit) {
  // The full-speed transaction on channel 1 lies between the start and the complete split, so it
  // becomes the middle child, index 1.
  Decode("speed hs\nSOF 10\n" + SplitLine("start", "bulk", "IN 5 1\nACK\n") +
         "channel 1\nspeed fs\nIN 5 1\nDATA0 01 02 03\nACK\n"
         "channel 0\nspeed hs\n" + SplitLine("complete", "bulk", "IN 5 1\nDATA0 01 02 03\n"),
         2, 3);
  ASSERT_EQ(Count(1), 3u);
  ASSERT_EQ(Count(2), 1u);
  EXPECT_EQ(ChildIndexes(2, 0), (std::vector<std::int32_t>{0, 1, 2}));
  CUsbTransactionRecord r{Record(2, 0)};
  // The same three bytes appear downstream and again in the complete split; they count once,
  // giving 3 and not 6.
  EXPECT_EQ(r.GetDataLength(), 3);
  EXPECT_EQ(r.bytes[2] & 0x1F, UsbTransaction::kAckBit);
}

TEST_F(Split, FinishedSplitTransactionsGetTransferMarks) {
  // Bulk IN of 64, 64 and 10 bytes: first, middle, last; interrupt data is
  // a transfer by itself; control gets no marks.
  auto bulkIn = [](const char* pid, int n) {
    return SplitLine("start", "bulk", "IN 5 1\nACK\n") +
           SplitLine("complete", "bulk", std::string("IN 5 1\n") + pid + Bytes(n) + "\n");
  };
  Decode("speed hs\nSOF 10\n" + bulkIn("DATA0", 64) + bulkIn("DATA1", 64) + bulkIn("DATA0", 10) +
         bulkIn("DATA1", 64) +
         SplitLine("start", "interrupt", "IN 6 1\n") + SplitLine("complete", "interrupt", "IN 6 1\nDATA0 01\n") +
         SplitLine("start", "control", "SETUP 7 0\nDATA0" + Bytes(8) + "\nACK\n") +
         SplitLine("complete", "control", "SETUP 7 0\nACK\n"));
  ASSERT_EQ(Count(2), 6u);
  // Mark 1 is first, 2 is last and 3 is both. The 10-byte packet is shorter than the 64 before it
  // and ends the transfer, so the fourth bulk item starts a new one and gets 1. Zero stands both
  // for a middle item and for unmarked control.
  const int marks[] = {1, 0, 2, 1, 3, 0};
  for (std::uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(CUsbTransactionRecord{Record(2, i)}.GetBoundaryMarks(), marks[i]) << i;
  }
}

TEST_F(Split, IsochronousRunsEndAtAFrameGap) {
  // Each call puts its own SOF in front, so the frame number alone decides whether neighbours are
  // consecutive.
  auto isoIn = [](int frame) {
    return "SOF " + std::to_string(frame) + "\n" + SplitLine("start", "iso", "IN 5 2\n") +
           SplitLine("complete", "iso", "IN 5 2\nDATA0" + Bytes(20) + "\n");
  };
  Decode("speed hs\n" + isoIn(10) + isoIn(11) + isoIn(13) + isoIn(14));
  ASSERT_EQ(Count(2), 4u);
  // Frame 12 is missing, so 11 closes the first run and 13 opens the next. Frame 14 stays 0
  // because the trace stops there and nothing after it shows that the run has ended.
  const int marks[] = {1, 2, 1, 0};
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(CUsbTransactionRecord{Record(2, i)}.GetBoundaryMarks(), marks[i]) << i;
  }
}

}  // namespace
