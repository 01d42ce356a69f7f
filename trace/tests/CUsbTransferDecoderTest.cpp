/*
 * Builds transfers (level 3) from the transactions (level 1) and split transactions (level 2) of
 * text traces, then checks which children each transfer takes and what its record says. Most tests
 * let Decode() run up to level 3, compare child lists and read the raw record through a small
 * wrapper. A control transfer runs from its SETUP to its status stage, a bulk one until a packet
 * shorter than the full size. The last test runs levels 2 and 3 by hand, with a logging progress
 * reporter, to see what a cancelled pass leaves behind.
 */
#include "trace/CUsbTransferDecoder.h"

#include <gtest/gtest.h>

#include "trace/CUsbTransactionRecord.h"
#include "trace/CUsbTransferRecord.h"
#include "trace/ProgressReporter.h"
#include "trace/UsbCrc.h"
#include "trace/tests/LevelDecodeFixture_p.h"
#include "trace/tests/RecordingErrorIndex_p.h"

namespace {

using Transfer = LevelDecodeTest;

CUsbTransferRecord TransferRecord(std::uint8_t* bytes) { return {bytes}; }

// Yields three packets that form a single level-1 transaction, so each call moves the numbers of
// later transactions on by one.
std::string SetupStage(const char* bytes) { return std::string("SETUP 1 0\nDATA0 ") + bytes + "\nACK\n"; }

TEST_F(Transfer, ControlReadIsOneTransferFromSetupToStatus) {
  Decode(SetupStage("80 06 00 01 00 00 12 00") + "IN 1 0\nDATA1" + Bytes(18) + "\nACK\nOUT 1 0\nDATA1\nACK\n", 3);
  ASSERT_EQ(Count(1), 3u);
  ASSERT_EQ(Count(3), 1u);
  EXPECT_EQ(Children(3, 0), (std::vector<LevelItemId>{MakeItemId(1, 0), MakeItemId(1, 1), MakeItemId(1, 2)}));
  CUsbTransferRecord r = TransferRecord(Record(3, 0));
  EXPECT_EQ(r.GetType(), UsbTransfer::kControl);
  EXPECT_TRUE(r.IsIn());
  // Only the data stage counts; the 8 bytes of the SETUP packet are not included.
  EXPECT_EQ(r.GetLength(), 18u);
  EXPECT_TRUE(r.IsComplete());
  EXPECT_FALSE(r.HasBadStatus());
  EXPECT_FALSE(r.HasStall());
  // Records keep the address in wire bit order: 1 reversed over seven bits is 0x40.
  EXPECT_EQ(r.GetAddress(), static_cast<int>(ReverseBits(1, 7)));
  EXPECT_EQ(r.GetEndpoint(), 0);
  EXPECT_EQ(r.GetSpeedCode(), 1);
  EXPECT_FALSE(r.HasSplits());
}

TEST_F(Transfer, ControlTransferOutcomes) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::vector<std::int32_t>> transfers;  // level-1 children of each transfer
    // These flags and the length describe the first transfer only. They are not compared when the
    // case expects no transfer.
    bool in, complete, badStatus, stall;
    std::uint32_t length;
  };
  // Direction follows the top bit of the first SETUP byte: 0x80 reads, 0x00 writes. A bad status
  // stage or a STALL still completes the transfer, while a new SETUP before the status stage does
  // not. In the first case the length stays 18, because the two bytes sent in the status stage are
  // not counted.
  const Case cases[] = {
      {"a status stage with data is bad",
       SetupStage("80 06 00 01 00 00 12 00") + "IN 1 0\nDATA1" + Bytes(18) + "\nACK\nOUT 1 0\nDATA1 00 00\nACK\n",
       {{0, 1, 2}}, true, true, true, false, 18},
      {"a control write without data stage completes with the IN",
       SetupStage("00 05 07 00 00 00 00 00") + "IN 1 0\nNAK\nIN 1 0\nDATA1\nACK\n", {{0, 1, 2}}, false, true, false,
       false, 0},
      {"a STALL ends it",
       SetupStage("80 06 00 06 00 00 0a 00") + "IN 1 0\nSTALL\n", {{0, 1}}, true, true, false, true, 0},
      {"a new SETUP leaves the earlier transfer incomplete",
       SetupStage("80 06 00 01 00 00 40 00") + "IN 1 0\nDATA1" + Bytes(8) + "\nACK\n" + SetupStage("00 05 07 00 00 00 00 00") +
           "IN 1 0\nDATA1\nACK\n",
       {{0, 1}, {2, 3}}, true, false, false, false, 8},
      {"a data stage without its SETUP belongs to no transfer",
       "IN 1 0\nDATA1" + Bytes(8) + "\nACK\n", {}, false, false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decode(c.text, 3);
    ASSERT_EQ(Count(3), c.transfers.size());
    for (std::size_t i = 0; i < c.transfers.size(); ++i) {
      EXPECT_EQ(ChildIndexes(3, static_cast<std::uint32_t>(i)), c.transfers[i]);
    }
    if (c.transfers.empty()) {
      // The transaction itself is still decoded on level 1; it just has no parent.
      EXPECT_EQ(Parent(MakeItemId(1, 0)), kNoItem);
      continue;
    }
    CUsbTransferRecord r = TransferRecord(Record(3, 0));
    EXPECT_EQ(r.IsIn(), c.in);
    EXPECT_EQ(r.IsComplete(), c.complete);
    EXPECT_EQ(r.HasBadStatus(), c.badStatus);
    EXPECT_EQ(r.HasStall(), c.stall);
    EXPECT_EQ(r.GetLength(), c.length);
  }
}

TEST_F(Transfer, BulkInRunIsOneTransferOfItsDataBytes) {
  // 64, 64 and 10 bytes at full speed, NAKed INs between them; the next
  // data starts a new transfer.
  Decode("SOF 1\n"
         "IN 5 1\nDATA0" + Bytes(64) + "\nACK\n"                 // transaction 0
         "IN 5 1\nNAK\n"                                           // 1
         "IN 5 1\nDATA1" + Bytes(64) + "\nACK\n"                 // 2
         "IN 5 1\nNAK\n"                                           // 3
         "IN 5 1\nDATA0" + Bytes(10) + "\nACK\n"                 // 4
         "SOF 2\n"
         "IN 5 1\nDATA1" + Bytes(64) + "\nACK\n"                 // 5
         "SOF 3\n",
         3);
  // The SOFs are packets but not transactions, so the six INs are numbered 0 to 5 without gaps.
  ASSERT_EQ(Count(1), 6u);
  ASSERT_EQ(Count(3), 2u);
  // The NAKed INs 1 and 3 belong to the transfer although they add no bytes: 64 + 64 + 10 = 138.
  // The 10-byte packet is short and ends it.
  EXPECT_EQ(ChildIndexes(3, 0), (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
  CUsbTransferRecord r = TransferRecord(Record(3, 0));
  EXPECT_EQ(r.GetType(), UsbTransfer::kBulk);
  EXPECT_TRUE(r.IsIn());
  EXPECT_EQ(r.GetLength(), 138u);
  EXPECT_TRUE(r.IsComplete());
  EXPECT_EQ(ChildIndexes(3, 1), (std::vector<std::int32_t>{5}));
  // A single full 64-byte packet does not end a bulk transfer, and the trace stops before a short
  // one follows.
  EXPECT_FALSE(TransferRecord(Record(3, 1)).IsComplete());
}

// A bulk IN split transaction of n data bytes (or NAKed for n < 0).
std::string BulkInSplit(int n, const char* pid = "DATA0") {
  // The start and the complete split become two level-1 transactions joined by one level-2 item.
  // The complete split carries no handshake after its data. With a negative n the PID argument is
  // unused.
  std::string text = "SPLIT 2 3 start et=bulk\nIN 5 1\nACK\nSPLIT 2 3 complete et=bulk\nIN 5 1\n";
  if (n < 0) return text + "NAK\n";
  return text + pid + LevelDecodeTest::Bytes(n) + "\n";
}

TEST_F(Transfer, BulkSplitTransactionsMakeOneTransferAlongTheirMarks) {
  // NAKed split transactions between the data add nothing.
  Decode("speed hs\nSOF 10\n" + BulkInSplit(64) + BulkInSplit(-1) + BulkInSplit(64, "DATA1") + BulkInSplit(10) +
             BulkInSplit(20, "DATA1"),
         3);
  // Five calls give five split transactions, numbered in call order; number 1 is the NAKed one.
  ASSERT_EQ(Count(2), 5u);
  ASSERT_EQ(Count(3), 2u);
  // The children are level-2 items. Start and complete splits are not linked to the transfer
  // directly.
  EXPECT_EQ(Children(3, 0),
            (std::vector<LevelItemId>{MakeItemId(2, 0), MakeItemId(2, 1), MakeItemId(2, 2), MakeItemId(2, 3)}));
  CUsbTransferRecord r = TransferRecord(Record(3, 0));
  EXPECT_EQ(r.GetType(), UsbTransfer::kBulk);
  EXPECT_TRUE(r.IsIn());
  EXPECT_EQ(r.GetLength(), 138u);
  EXPECT_TRUE(r.IsComplete());
  EXPECT_TRUE(r.HasSplits());
  // The packets are recorded at high speed, yet the transfer carries code 1, the full-speed code.
  EXPECT_EQ(r.GetSpeedCode(), 1);
  EXPECT_EQ(r.GetEndpoint(), static_cast<int>(ReverseBits(1, 4)));
  // The next one starts and ends by itself (20 bytes end it at once).
  EXPECT_EQ(TransferRecord(Record(3, 1)).GetLength(), 20u);
  EXPECT_TRUE(TransferRecord(Record(3, 1)).IsComplete());
  // Start and complete splits hang under their split transactions only.
  for (std::uint32_t t = 0; t < Count(1); ++t) EXPECT_EQ(ItemLevel(Parent(MakeItemId(1, t))), 2) << t;
}

TEST_F(Transfer, DeclaredEndpointTypesDecideTheTypeOfANewTransfer) {
  // An interrupt split transaction is a transfer by itself; a declaration
  // as bulk makes it a bulk transfer.
  const std::string text =
      "speed hs\nSOF 1\nSPLIT 2 3 start et=interrupt\nIN 6 1\nSPLIT 2 3 complete et=interrupt\nIN 6 1\nDATA0 01\n";
  Decode(text, 3);
  ASSERT_EQ(Count(3), 1u);
  EXPECT_EQ(TransferRecord(Record(3, 0)).GetType(), UsbTransfer::kInterrupt);
  EXPECT_TRUE(TransferRecord(Record(3, 0)).IsComplete());
  EXPECT_EQ(TransferRecord(Record(3, 0)).GetLength(), 1u);

  // Replaces the fixture's way of making the decoder, so that the declaration is set before the
  // decoder is returned to be run. The level argument is ignored, as this always makes a transfer
  // decoder.
  maker_ = [](ChannelSynthDocument& doc, int) -> std::unique_ptr<CLevelDecoderJob> {
    auto decoder = std::make_unique<CUsbTransferDecoder>(&doc, doc.store.get(), doc.store->GetRecordMemory(3));
    // The key takes address and endpoint in wire bit order: 6 over seven bits is 0x30, 1 over four
    // bits is 8. Plain numbers would name another endpoint and leave the transfer an interrupt
    // one.
    decoder->SetDeclaredEndpointType(
        CUsbTransferDecoder::DefinitionKey(0, static_cast<int>(ReverseBits(6, 7)), true, static_cast<int>(ReverseBits(1, 4))),
        CUsbTransferDecoder::kDeclaredBulk);
    return decoder;
  };
  Decode(text, 3);
  ASSERT_EQ(Count(3), 1u);
  EXPECT_EQ(TransferRecord(Record(3, 0)).GetType(), UsbTransfer::kBulk);
}

TEST_F(Transfer, DownstreamCopiesOfATwoChannelTraceStayUnderTheirSplitTransactions) {
  const std::string downstream = "channel 1\nspeed fs\nIN 5 1\nDATA1" + Bytes(64) + "\nACK\nchannel 0\nspeed hs\n";
  // Mask 3 records channels 0 and 1. Transactions 0 and 1 are the first split pair, 2 is the
  // second start split, 3 the downstream copy on channel 1 and 4 the second complete split.
  Decode("speed hs\nSOF 10\n" + BulkInSplit(64) + "SPLIT 2 3 start et=bulk\nIN 5 1\nACK\n" + downstream +
             "SPLIT 2 3 complete et=bulk\nIN 5 1\nDATA1" + Bytes(64) + "\n",
         3, 3);
  ASSERT_EQ(Count(1), 5u);
  ASSERT_EQ(Count(3), 1u);
  EXPECT_EQ(Children(3, 0), (std::vector<LevelItemId>{MakeItemId(2, 0), MakeItemId(2, 1)}));
  EXPECT_EQ(ItemLevel(Parent(MakeItemId(1, 3))), 2);
  // 64 bytes from each complete split. Counting the downstream copy as well would give 192.
  EXPECT_EQ(TransferRecord(Record(3, 0)).GetLength(), 128u);
  EXPECT_FALSE(TransferRecord(Record(3, 0)).IsComplete());
}

// A progress reporter that logs the passes and cancels "Decoding
// Transfers..." after a number of items.
struct PassLog {
  std::vector<std::string> captions;
  std::vector<std::uint32_t> totals;
  std::vector<bool> cancellable;
  // The default is the largest value, so a pass is not cancelled unless a test lowers it.
  std::uint32_t cancelTransfersAfter = 0xFFFFFFFFu;
};
// Kept outside the reporters, which are handed over as unique_ptr and are out of the test's reach
// afterwards.
PassLog g_passes;

class LoggingReporter : public ProgressReporter {
 public:
  void Begin(const std::string& caption, bool cancellable, std::uint32_t total, CJobThread*) override {
    g_passes.captions.push_back(caption);
    g_passes.totals.push_back(total);
    g_passes.cancellable.push_back(cancellable);
    // Restricts the cancel to one pass, so the split pass before it runs to its end.
    cancels_ = caption == "Decoding Transfers...";
  }
  int Advance(std::uint32_t units) override {
    // Begin() does not reset this count, so the limit is measured over the reporter's whole life.
    done_ += units;
    // A nonzero result asks the pass to stop. IsCancelled() keeps answering 0, so this return
    // value is the only way the cancel is signalled.
    return cancels_ && done_ >= g_passes.cancelTransfersAfter;
  }
  void End() override {}
  int IsCancelled() const override { return 0; }

 private:
  bool cancels_ = false;
  std::uint32_t done_ = 0;
};

class TransferLengths : public RecordingErrorIndex {
 public:
  int AddTransferLength(std::int32_t length) override {
    transferLengths.push_back(length);
    return 0;
  }
  std::vector<std::int32_t> transferLengths;
};

TEST_F(Transfer, PassesShowTheirCaptionsAndACancelKeepsWhatWasDecoded) {
  // The log is global, so entries of an earlier run have to be cleared first.
  g_passes = {};
  g_passes.cancelTransfersAfter = 5;
  const ProgressReporterFactory previous =
      SetProgressReporterFactory([]() -> std::unique_ptr<ProgressReporter> { return std::make_unique<LoggingReporter>(); });
  // Three control transfers of three transactions each; the cancel comes
  // after the fifth transaction. Levels 2 and 3 are built here, with an
  // error index that keeps the transfer lengths.
  std::string text;
  for (int i = 0; i < 3; ++i) {
    text += SetupStage("80 06 00 01 00 00 02 00") + "IN 1 0\nDATA1 01 02\nACK\nOUT 1 0\nDATA1\nACK\n";
  }
  // Stops at level 1, which leaves time to attach the error index before the transfer pass reports
  // its lengths.
  Decode(text, 1);
  TransferLengths errors;
  doc_->errors = &errors;
  CTraPool& store = *doc_->store;
  // Level 2 has to be run and marked complete before level 3 starts, because transfers take
  // children from both lower levels. That is also why level 3 needs tables for levels 1 and 2.
  store.InitLevelTables(1, 2);
  ASSERT_TRUE(store.SetupDerivedLevel(2, Count(1)));
  CUsbSplitDecoder(doc_.get(), &store, store.GetRecordMemory(2)).Run();
  store.MarkLevelComplete(2);
  store.InitLevelTables(1, 3);
  store.InitLevelTables(2, 3);
  ASSERT_TRUE(store.SetupDerivedLevel(3, Count(1)));
  CUsbTransferDecoder(doc_.get(), &store, store.GetRecordMemory(3)).Run();
  // Put back before the checks, so that a failing ASSERT cannot leave the logging factory
  // installed for later tests.
  SetProgressReporterFactory(previous);

  const std::vector<std::string> captions = {"Decoding Split Transactions...", "Decoding Transfers...",
                                             "Analyzing Transfers..."};
  // Decoding level 1 may have logged passes of its own, so only the last three are compared. Fewer
  // than three would make end() - 3 invalid.
  ASSERT_GE(g_passes.captions.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(g_passes.captions.end() - 3, g_passes.captions.end()), captions);
  EXPECT_EQ(g_passes.cancellable[g_passes.cancellable.size() - 3], true);
  EXPECT_EQ(g_passes.cancellable[g_passes.cancellable.size() - 2], true);
  EXPECT_EQ(g_passes.cancellable.back(), false);
  EXPECT_EQ(g_passes.totals[g_passes.totals.size() - 2], 0u);   // 9 items: no percentage
  // Two transfers were begun before the cancel; both are analysed.
  EXPECT_EQ(Count(3), 2u);
  // Transactions 3 and 4 are the SETUP and IN of the second transfer. Its status stage,
  // transaction 5, comes after the cancel and is left out.
  EXPECT_EQ(ChildIndexes(3, 1), (std::vector<std::int32_t>{3, 4}));
  // The analysis pass still ran after the cancel and entered both lengths, including that of the
  // transfer without a status stage.
  EXPECT_EQ(errors.transferLengths, (std::vector<std::int32_t>{2, 2}));
}

}  // namespace
