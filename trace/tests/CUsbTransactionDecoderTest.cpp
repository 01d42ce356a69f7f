#include "trace/CUsbTransactionDecoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "trace/CUsbTransactionRecord.h"
#include "trace/tests/CTraPoolTestEnv.h"
#include "trace/tests/SynthDocument_p.h"

namespace {

class TransactionDecoderTest : public StoreTestEnv {
 protected:
  // Decodes the trace into level 1.
  SynthDocument& Decode(const std::string& text, std::int64_t planned = -1) {
    doc_ = std::make_unique<SynthDocument>(text);
    EXPECT_TRUE(doc_->SetupLevel(1, planned));
    decoder_ = std::make_unique<CUsbTransactionDecoder>(doc_.get(), doc_->store.get(), doc_->store->GetRecordMemory(1));
    decoder_->Run();
    doc_->store->MarkLevelComplete(1);
    return *doc_;
  }
  std::uint32_t Count() const { return doc_->store->GetItemCount(1); }
  std::vector<std::int32_t> Children(std::uint32_t t) const {
    std::vector<std::int32_t> out;
    for (CChildIterator it(*doc_->store, MakeItemId(1, t)); it.IsValid(); it.Next()) out.push_back(ItemIndex(it.Current()));
    return out;
  }
  CUsbTransactionRecord Record(std::uint32_t t) const { return {doc_->store->GetRecordAddress(MakeItemId(1, t))}; }
  std::uint8_t Class(std::int32_t packet) const { return doc_->usb.GetPacketClass(packet); }

  std::unique_ptr<SynthDocument> doc_;
  std::unique_ptr<CUsbTransactionDecoder> decoder_;
};

TEST_F(TransactionDecoderTest, FullSpeedTransactionsAndTheirRecordFields) {
  Decode(
      "SOF 7\n"
      "IN 5 1\nDATA1 11 22 33\nACK\n"         // 1-3
      "OUT 5 2\nDATA0 44\nACK\n"              // 4-6
      "SETUP 0 0\nDATA0 80 06 00 01 00 00 40 00\nACK\n"  // 7-9
      "IN 5 1\nNAK\n"                         // 10-11
      "IN 6 3\n"                              // 12: nobody answers
      "gap 3us\nSOF 8\n");                    // 13
  ASSERT_EQ(Count(), 5u);
  EXPECT_EQ(Children(0), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(Children(1), (std::vector<std::int32_t>{4, 5, 6}));
  EXPECT_EQ(Children(2), (std::vector<std::int32_t>{7, 8, 9}));
  EXPECT_EQ(Children(3), (std::vector<std::int32_t>{10, 11}));
  EXPECT_EQ(Children(4), (std::vector<std::int32_t>{12}));

  struct Expect {
    std::uint8_t tokenBits, handshakeBits;
    int length, pidBits, msb;
    bool late;
  };
  const Expect expect[] = {
      {UsbTransaction::kInBit, UsbTransaction::kAckBit, 3, 2, 0, false},
      {UsbTransaction::kOutBit, UsbTransaction::kAckBit, 1, 3, 0, false},
      {UsbTransaction::kSetupBit, UsbTransaction::kAckBit, 8, 3, 1, false},
      {UsbTransaction::kInBit, UsbTransaction::kNakBit, 2047, 3, 1, false},
      {UsbTransaction::kInBit, 0, 2047, 3, 1, false},  // closed by the SOF before it is measured
  };
  for (std::uint32_t t = 0; t < 5; ++t) {
    SCOPED_TRACE(t);
    const CUsbTransactionRecord r = Record(t);
    EXPECT_FALSE(r.IsSplit());
    EXPECT_EQ(r.bytes[1] & 0x0F, expect[t].tokenBits);
    EXPECT_EQ(r.GetSpeedCode(), 1);
    EXPECT_EQ(r.GetChannel(), 0);
    EXPECT_EQ(r.bytes[2] & 0x1F, expect[t].handshakeBits);
    EXPECT_EQ((r.bytes[2] & UsbTransaction::kLateBit) != 0, expect[t].late);
    EXPECT_EQ(r.GetDataLength(), expect[t].length);
    if (expect[t].length != 2047) {
      EXPECT_EQ(r.GetDataPidBits(), expect[t].pidBits);
      EXPECT_EQ((r.GetWord45() >> 4) & 1, expect[t].msb);
    }
    EXPECT_EQ(r.GetErrorCode(), 0);
    EXPECT_EQ(r.bytes[6], 0);
    EXPECT_EQ(r.bytes[7], 0);
  }
  // Address 5 and endpoint 1 in wire bit order (address bit 0 in bit 6,
  // endpoint bit 0 in bit 7).
  EXPECT_EQ(Record(0).GetAddress(), 0x50);
  EXPECT_EQ(Record(0).GetEndpoint(), 0x8);
  EXPECT_EQ(Record(1).GetEndpoint(), 0x4);

  // Classes are the PID codes; two SOFs counted; the data packets carry the
  // data-packet mark; the devices that answered are known.
  const std::uint8_t classes[] = {5, 6, 2, 11, 7, 3, 11, 4, 3, 11, 6, 10, 6, 5};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(Class(i), classes[i]) << i;
  EXPECT_EQ(doc_->usb.frameCount, 2);
  EXPECT_EQ(doc_->store->GetUnitStartMask(MakeItemId(0, 2)) & 0x80000000u, 0x80000000u);
  EXPECT_EQ(doc_->store->GetUnitStartMask(MakeItemId(0, 1)) & 0x80000000u, 0u);
  ASSERT_TRUE(doc_->usb.decodingTable);
  EXPECT_EQ(doc_->usb.decodingTable->valid, 1);
  EXPECT_TRUE(doc_->usb.decodingTable->table[UsbDecodingTableBlock::Index(0, 0, 0x50, 0)] & 0x08);
  EXPECT_TRUE(doc_->usb.decodingTable->table[UsbDecodingTableBlock::Index(0, 0, 0x00, 0)] & 0x08);
  // The device that never answered has a classified transaction (bit 7)
  // but no answer (bit 3).
  EXPECT_EQ(doc_->usb.decodingTable->table[UsbDecodingTableBlock::Index(0, 0, 0x30, 0)], 0xF7);
  // The unanswered IN goes to the late list when the SOF closes its timing.
  ASSERT_FALSE(decoder_->GetLateResponses().empty());
  EXPECT_EQ(decoder_->GetLateResponses().back().transaction, 4);
}

TEST_F(TransactionDecoderTest, WhatATransactionAcceptsDecidesItsPackets) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::vector<std::int32_t>> transactions;
    std::uint8_t handshakeOfFirst;
  };
  const Case cases[] = {
      {"high-speed NYET to OUT", "speed hs\nOUT 1 1\nDATA0 01\nNYET\n", {{0, 1, 2}}, UsbTransaction::kNyetBit},
      {"full-speed NYET after DATA0 stays alone", "OUT 1 1\nDATA0 01\nNYET\n", {{0, 1}}, 0},
      {"high-speed PID 12 is ERR", "speed hs\nIN 1 1\nERR\n", {{0, 1}}, UsbTransaction::kErrBit},
      {"second DATA closes the transaction", "OUT 1 1\nDATA0 01\nDATA0 02\nACK\n", {{0, 1}}, 0},
      {"PRE joins on a full-speed channel",
       "PRE\nspeed ls\nIN 1 1\nDATA0 01\nspeed fs\nPRE\nACK\n", {{0, 1, 2, 3, 4}}, UsbTransaction::kAckBit},
      {"PRE stays out on a high-speed channel", "speed hs\nSOF 1\nspeed fs\nPRE\nspeed ls\nIN 1 1\nNAK\n",
       {{2, 3}}, UsbTransaction::kNakBit},
      {"handshake without a transaction", "ACK\nIN 1 1\nNAK\n", {{1, 2}}, UsbTransaction::kNakBit},
      {"bus event closes the transaction", "IN 1 1\nevent suspend 3ms\nNAK\n", {{0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decode(c.text);
    ASSERT_EQ(Count(), c.transactions.size());
    for (std::uint32_t t = 0; t < Count(); ++t) EXPECT_EQ(Children(t), c.transactions[t]);
    EXPECT_EQ(Record(0).bytes[2] & 0x1F, c.handshakeOfFirst);
  }
}

TEST_F(TransactionDecoderTest, SplitTransactionsTakeTheirFrameNumber) {
  Decode(
      "speed hs\n"
      "SPLIT 2 3 start et=interrupt\nIN 1 1\n"    // before the first SOF
      "SOF 0\n"
      "SPLIT 2 3 complete et=interrupt\nIN 1 1\nDATA0 01 02\nACK\n"
      "SOF 5\n"
      "SPLIT 2 3 complete\nIN 1 1\nNYET\n");
  ASSERT_EQ(Count(), 3u);
  EXPECT_EQ(Children(0), (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(Children(1), (std::vector<std::int32_t>{3, 4, 5, 6}));
  for (std::uint32_t t = 0; t < 3; ++t) {
    const CUsbTransactionRecord r = Record(t);
    EXPECT_TRUE(r.IsSplit());
    EXPECT_EQ(r.bytes[1] & 0x0F, UsbTransaction::kInBit);
  }
  EXPECT_EQ(Record(0).GetSplitFrameWord() >> 5, 2047);
  EXPECT_EQ(Record(1).GetSplitFrameWord() >> 5, 0);
  EXPECT_EQ(Record(2).GetSplitFrameWord() >> 5, 5);
  EXPECT_EQ(Record(0).bytes[8] & 1, 0);   // start split
  EXPECT_EQ(Record(1).bytes[8] & 1, 1);   // complete split
  EXPECT_EQ(Record(0).GetEndpointType(), 3);
  EXPECT_EQ(Record(1).GetDataLength(), 2);
  EXPECT_EQ(Record(1).bytes[2] & 0x1F, UsbTransaction::kAckBit);
}

TEST_F(TransactionDecoderTest, Se0ClassesDependOnLengthAndChannelSpeed) {
  Decode(
      "speed ls\nIN 1 1\nNAK\n"
      "event se0 2.6us\nevent se0 1.33us\nevent se0 600ns\n");
  EXPECT_EQ(Class(2), 199);
  EXPECT_EQ(Class(3), 151);
  EXPECT_EQ(Class(4), 135);
  EXPECT_EQ(decoder_->GetResetPoints(), (std::vector<std::int32_t>{1}));

  Decode("IN 1 1\nNAK\nevent se0 1.33us\nevent se0 600ns\nevent chirpk 10us\nevent vbus 3\n");
  EXPECT_EQ(Class(2), 135);
  EXPECT_EQ(Class(3), 135);
  EXPECT_EQ(Class(4), 128);
  EXPECT_EQ(Class(5), 128 + 44);
  EXPECT_EQ(decoder_->GetResetPoints(), (std::vector<std::int32_t>{1}));
}

TEST_F(TransactionDecoderTest, LateResponsesAreMarked) {
  for (int gap : {1400, 1600}) {
    SCOPED_TRACE(gap);
    Decode("speed hs\ngap 100ns\nOUT 1 1\ngap 100ns\nDATA0 01 02\ngap " + std::to_string(gap) + "ns\nACK\n");
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ((Record(0).bytes[2] & UsbTransaction::kLateBit) != 0, gap == 1600);
  }
}

// A transaction without a SPLIT token after a split transaction on the same
// channel is timed as any other: the split state of the earlier start
// split does not stay with the channel.
TEST_F(TransactionDecoderTest, ATransactionAfterASplitIsTimedAsAnyOther) {
  for (int gap : {1400, 1600}) {
    SCOPED_TRACE(gap);
    Decode("speed hs\nSPLIT 2 3 start\nOUT 5 1\nDATA0 01\nACK\n"
           "gap 100ns\nIN 1 1\ngap 100ns\nDATA0 01 02\ngap " + std::to_string(gap) + "ns\nACK\n");
    ASSERT_EQ(Count(), 2u);
    EXPECT_TRUE(Record(0).IsSplit());
    EXPECT_EQ((Record(1).bytes[2] & UsbTransaction::kLateBit) != 0, gap == 1600);
  }
}

TEST_F(TransactionDecoderTest, AFullLevelLeavesLaterPacketsOnLevelZero) {
  // Planned for two transactions (as after a "No" to the large-trace
  // question): the third and fourth find no room and are not built.
  Decode("IN 1 1\nNAK\nIN 1 1\nNAK\nIN 1 1\nNAK\nIN 1 1\nNAK\n", 2);
  EXPECT_EQ(Count(), 2u);
  EXPECT_TRUE(decoder_->WasLevelFull());
  EXPECT_EQ(Class(7), 10);
}

}  // namespace

TEST_F(TransactionDecoderTest, PacketsCutShortLeaveTheirMissingFieldsZero) {
  // A SETUP and a SOF recorded with nothing after their PID byte (written
  // here as their PID bytes on handshake lines): the bytes that follow in a
  // full-speed record are its end-of-packet bytes, no address, endpoint or
  // frame number.
  Decode(
      "SOF 300\n"
      "ACK pid=0x2D\nDATA0 00 05 01 00 00 00 00 00\nACK\n"   // SETUP cut short: 1-3
      "ACK pid=0xA5\n"                                         // SOF cut short: 4
      "speed hs\nSPLIT 2 3 start et=bulk\nOUT 5 2\nDATA0 01\nACK\n");  // 5-8
  ASSERT_EQ(Count(), 2u);
  const CUsbTransactionRecord setup = Record(0);
  EXPECT_EQ(setup.bytes[1] & 0x0F, UsbTransaction::kSetupBit);
  EXPECT_EQ(setup.GetAddress(), 0);
  EXPECT_EQ(setup.GetEndpoint(), 0);
  // The SOF without its frame number counts as frame 0.
  EXPECT_EQ(doc_->usb.frameCount, 2);
  EXPECT_EQ(Record(1).GetSplitFrameWord() >> 5, 0);
}
