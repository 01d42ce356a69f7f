/*
 * Checks which type an endpoint is given from its traffic and where its transfers begin and end.
 * The fixture's Decode turns synthetic text into a document and runs the transaction decoder; the
 * tests then read back transaction records, the decoding table and the error index. Types are 0
 * control, 1 isochronous, 2 bulk and 3 interrupt. Boundary marks are 1 for the first transaction
 * of a transfer, 2 for the last, 3 for both and 0 for neither. The final test calls the
 * short-packet rule directly, without a document.
 */
#include "trace/CUsbEndpointClassifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace/UsbCrc.h"
#include "trace/tests/AnalysisDocument_p.h"
#include "trace/tests/CTraPoolTestEnv.h"

namespace {

// n payload bytes as synth text.
std::string Bytes(int n) {
  // Values run from 10 to 89 and then repeat, so each byte is two digits: Bytes(3) gives " 10 11
  // 12". The leading space lets the result follow a PID name directly.
  std::string out;
  for (int i = 0; i < n; ++i) out += " " + std::to_string(10 + i % 80);
  return out;
}

// The table is indexed by address and endpoint with their bits reversed, over 7 and 4 bits.
// Address 1 becomes 0x40 and endpoint 2 becomes 4, the same values the maximum packet size query
// below passes.
int Key(int address, int endpoint, int channel = 0) {
  return UsbDecodingTableBlock::Index(channel, 0, static_cast<int>(ReverseBits(static_cast<std::uint32_t>(address), 7)),
                                      static_cast<int>(ReverseBits(static_cast<std::uint32_t>(endpoint), 4)));
}

class EndpointClassifierTest : public StoreTestEnv {
 protected:
  AnalysisDocument& Decode(const std::string& text) {
    doc_ = std::make_unique<AnalysisDocument>(text);
    // The assignment has to be in the error index before decoding, because the types are settled
    // while the decoder runs.
    if (assignedKey_ >= 0) doc_->errorIndex.assigned[static_cast<std::size_t>(assignedKey_)] = assignedValue_;
    decoder_ = DecodeTransactions(*doc_);
    return *doc_;
  }
  CUsbTransactionRecord Record(std::uint32_t t) { return TransactionRecord(*doc_, t); }
  std::uint32_t Count() const { return doc_->store->GetItemCount(1); }
  std::vector<int> Marks() {
    std::vector<int> out;
    for (std::uint32_t t = 0; t < Count(); ++t) out.push_back(Record(t).GetBoundaryMarks());
    return out;
  }
  std::vector<int> Types() {
    std::vector<int> out;
    for (std::uint32_t t = 0; t < Count(); ++t) out.push_back(Record(t).GetEndpointType());
    return out;
  }
  // One byte holds both directions: bits 0-2 for OUT and bits 4-6 for IN. A document without a
  // table gives 0, the same number as control.
  int TableType(int key, bool in) const {
    const std::uint8_t b = doc_->otgUsb.decodingTable ? doc_->otgUsb.decodingTable->table[key] : 0;
    return in ? (b >> 4) & 7 : b & 7;
  }
  std::unique_ptr<AnalysisDocument> doc_;
  std::unique_ptr<CUsbTransactionDecoder> decoder_;
  // A negative key means that no type is assigned. Once set, it applies to later Decode calls of
  // the same test; gtest builds a new fixture for the next one.
  int assignedKey_ = -1;
  std::uint8_t assignedValue_ = 0xFF;
};

TEST_F(EndpointClassifierTest, FullSpeedBulkInOfShortPacketEndsOneTransfer) {
  // Two full packets of 64 bytes keep the transfer open and the 10-byte one closes it, so the
  // fourth transaction opens a new one.
  Decode("SOF 1\n"
         "IN 1 2\nDATA0" + Bytes(64) + "\nACK\n"
         "IN 1 2\nDATA1" + Bytes(64) + "\nACK\n"
         "IN 1 2\nDATA0" + Bytes(10) + "\nACK\n"
         "IN 1 2\nDATA1" + Bytes(64) + "\nACK\n"
         "SOF 2\n");
  ASSERT_EQ(Count(), 4u);
  // First, middle, last; the next transaction starts a second run.
  EXPECT_EQ(Marks(), (std::vector<int>{1, 0, 2, 1}));
  EXPECT_EQ(Types(), (std::vector<int>{2, 2, 2, 2}));
  // The decoding table says bulk in the IN direction.
  EXPECT_EQ(TableType(Key(1, 2), true), 2);
  // The learned maximum packet size stands for the endpoint now.
  EXPECT_EQ(decoder_->GetEndpointClassifier().GetDefinedMaxPacket(0, 0x40, true, 4), 64);
}

TEST_F(EndpointClassifierTest, TwoInterruptTransactionsInOneFrameMakeTheEndpointBulk) {
  const std::string text =
      "SOF 1\nIN 1 1\nDATA0" + Bytes(8) + "\nACK\n"
      "SOF 2\nIN 1 1\nDATA1" + Bytes(8) + "\nACK\n"
      "SOF 3\nIN 1 1\nDATA0" + Bytes(8) + "\nACK\nIN 1 1\nDATA1" + Bytes(8) + "\nACK\n"
      "SOF 4\n";
  // Frames 1 and 2 carry one transaction each, which fits an interrupt endpoint; the second one in
  // frame 3 rules that out.
  Decode(text);
  ASSERT_EQ(Count(), 4u);
  // Every earlier transaction is re-typed bulk.
  EXPECT_EQ(Types(), (std::vector<int>{2, 2, 2, 2}));
  EXPECT_EQ(TableType(Key(1, 1), true), 2);

  // An interrupt type that the user assigned stays.
  assignedKey_ = Key(1, 1);
  // The high nibble is the IN direction, and 3 there is interrupt. The same text is decoded again,
  // so the assignment alone accounts for the different result.
  assignedValue_ = 0x3F;
  Decode(text);
  EXPECT_EQ(Types(), (std::vector<int>{3, 3, 3, 3}));
  EXPECT_EQ(TableType(Key(1, 1), true), 3);
  // Each interrupt transaction of a short packet is a transfer of its own.
  EXPECT_EQ(Marks(), (std::vector<int>{3, 3, 3, 3}));
}

TEST_F(EndpointClassifierTest, HighSpeedIsochronousPositionsAndTheFourthPacket) {
  // At high speed a frame number repeats over the microframes, so the second SOF 10 closes the
  // first microframe. DATA2, DATA1, DATA0 is the USB sequence for three isochronous IN
  // transactions in one microframe.
  const std::string three = "speed hs\nSOF 10\nIN 1 3\nDATA2 01 02\nIN 1 3\nDATA1 01 02\nIN 1 3\nDATA0 01 02\n";
  Decode(three + "SOF 10\n");
  ASSERT_EQ(Count(), 3u);
  EXPECT_EQ(Types(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(Record(0).bytes[6], 3);  // first of the microframe, not DATA0
  EXPECT_EQ(Record(1).bytes[6], 2);
  EXPECT_EQ(Record(2).bytes[6], 2);
  EXPECT_EQ(Record(0).GetBoundaryMarks(), 1);
  // No missing handshake for isochronous transactions.
  EXPECT_EQ(Record(0).GetErrorCode(), 0);

  // A fourth transaction in the microframe makes the endpoint bulk.
  Decode(three + "IN 1 3\nDATA0 01 02\nSOF 10\n");
  EXPECT_EQ(TableType(Key(1, 3), true), 2);
  // The change to bulk also reaches back to the three transactions decoded before the fourth one.
  EXPECT_EQ(Types(), (std::vector<int>{2, 2, 2, 2}));
}

TEST_F(EndpointClassifierTest, AnIsochronousRunEndsBeforeASkippedFrame) {
  Decode("SOF 1\nOUT 1 4\nDATA0 01 02 03\n"
         "SOF 2\nOUT 1 4\nDATA0 01 02 03\n"
         "SOF 3\n"
         "SOF 4\nOUT 1 4\nDATA0 01 02 03\n"
         "SOF 5\n");
  ASSERT_EQ(Count(), 3u);
  EXPECT_EQ(Types(), (std::vector<int>{1, 1, 1}));
  // Frame 3 has no transaction for this endpoint, so the one in frame 2 is marked last and the one
  // in frame 4 starts a new run.
  EXPECT_EQ(Marks(), (std::vector<int>{1, 2, 1}));
  EXPECT_TRUE(doc_->errorIndex.turnarounds.empty());
}

TEST_F(EndpointClassifierTest, DataPacketsLongerThanTheEndpointMayCarry) {
  struct Case {
    const char* speed;
    int length;
    bool reported;
  };
  // The limits tested are 64 bytes at full speed and 8 at low speed, each with the longest allowed
  // packet and one byte more.
  const Case cases[] = {{"fs", 64, false}, {"fs", 65, true}, {"ls", 8, false}, {"ls", 9, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.speed) + " " + std::to_string(c.length));
    Decode(std::string("speed ") + c.speed +
           "\nSETUP 3 0\nDATA0 80 06 00 01 00 00 40 00\nACK\n"
           "IN 3 0\nDATA1" + Bytes(c.length) + "\nACK\nOUT 3 0\nDATA1\nACK\n");
    // The index stores the record number of the data packet: SETUP, DATA0 and ACK are 0-2, IN is 3
    // and its DATA1 is 4.
    EXPECT_EQ(doc_->errorIndex.lengths, c.reported ? std::vector<std::int32_t>{4} : std::vector<std::int32_t>{});
  }
}

TEST_F(EndpointClassifierTest, EndpointZeroIsAlwaysControl) {
  // Several INs in one frame and an IN that nobody acknowledges would make
  // another endpoint bulk or isochronous.
  Decode("SOF 1\nIN 3 0\nDATA1 01\nACK\nIN 3 0\nDATA0 01\nACK\nIN 3 0\nDATA1 01\nIN 3 0\nNAK\nSOF 2\n");
  // The four INs end in two ACKs, no handshake and a NAK; all stay control and get no boundary
  // marks.
  EXPECT_EQ(TableType(Key(3, 0), true), 0);
  EXPECT_EQ(Types(), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(Marks(), (std::vector<int>{0, 0, 0, 0}));
}

TEST(EndpointClassifierShortPacket, EndsTransfer) {
  using C = CUsbEndpointClassifier;
  // In declared and learned, -1 means that no size is known. Speeds are 0 high, 1 full and 2 low;
  // learnedAfter is the size the tracker must hold after the call.
  struct Case {
    int length, declared, speed, type, assigned, learned;
    bool ends;
    int learnedAfter;
  };
  // Without a declared size, full-speed bulk learns the smallest usual size that holds the packet:
  // 10 bytes learn 16 and end the transfer, 32 learn 32 and leave it open. A longer interrupt
  // packet raises the learned size, from 8 to 64 in one row, and a shorter one leaves it alone. A
  // declared size is compared directly and nothing is learned.
  const Case cases[] = {
      {2047, 64, 1, 2, 15, -1, false, -1},  // no data never ends
      {63, 64, 1, 2, 15, -1, true, -1},     // below the declared size
      {64, 64, 1, 2, 15, -1, false, -1},
      {512, -1, 0, 2, 15, -1, false, 512},  // high-speed bulk
      {100, -1, 0, 2, 15, -1, true, 512},
      {32, -1, 1, 2, 15, -1, false, 32},    // full-speed bulk learns 8, 16, 32
      {10, -1, 1, 2, 15, -1, true, 16},
      {65, -1, 1, 2, 15, -1, true, 64},
      {8, -1, 2, 2, 15, -1, true, -1},      // low-speed bulk always ends
      {8, -1, 1, 3, 15, 8, false, 8},       // interrupt: equal stays open
      {4, -1, 1, 3, 15, 8, true, 8},
      {64, -1, 1, 3, 15, 8, false, 64},
      {512, -1, 0, 3, 15, -1, false, 512},
      {512, -1, 0, 3, 3, -1, true, 512},
      {1024, -1, 0, 3, 3, -1, false, 1024},
      {0, -1, 1, 1, 15, -1, true, -1},      // other types end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " type " + std::to_string(c.type) + " speed " + std::to_string(c.speed));
    // A new tracker for each row keeps a size learned in one case from affecting the next.
    C::Tracker t;
    t.learnedMax = c.learned;
    // This call may change the tracker, so the learned size is compared after it.
    EXPECT_EQ(C::EndsTransfer(c.length, c.declared, t, c.speed, c.type, c.assigned), c.ends);
    EXPECT_EQ(t.learnedMax, c.learnedAfter);
  }
}

}  // namespace
