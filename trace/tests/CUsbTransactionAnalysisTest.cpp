/*
 * Decodes short text traces into transactions and checks which data toggle and handshake faults
 * the analysis reports. Findings are looked for in two places: the error code of the transaction
 * record, where 5 marks a wrong toggle and 6 a missing or late response, and the document's error
 * index, which names the packet. Decode() replaces both the document and the decoder, so
 * expectations refer to the latest trace. Transactions and packets count from 0, and a bus event
 * takes a packet number too.
 */
#include "trace/CUsbTransactionAnalysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace/tests/AnalysisDocument_p.h"
#include "trace/tests/CTraPoolTestEnv.h"

namespace {

class TransactionAnalysisTest : public StoreTestEnv {
 protected:
  AnalysisDocument& Decode(const std::string& text, UsbDecoderSettings settings = {}, std::uint32_t channels = 1) {
    // Settings and channel mask must be in place before DecodeTransactions runs, because they
    // decide which toggles are reported.
    doc_ = std::make_unique<AnalysisDocument>(text);
    doc_->settings = settings;
    doc_->channelMask = channels;
    decoder_ = DecodeTransactions(*doc_);
    return *doc_;
  }
  // The transactions whose packet error code is the given one.
  std::vector<std::uint32_t> WithErrorCode(int code) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t t = 0; t < doc_->store->GetItemCount(1); ++t) {
      if (TransactionRecord(*doc_, t).GetErrorCode() == code) out.push_back(t);
    }
    return out;
  }

  std::unique_ptr<AnalysisDocument> doc_;
  // Declared after doc_, so it is destroyed before the document it was built from.
  std::unique_ptr<CUsbTransactionDecoder> decoder_;
};

using Transactions = std::vector<std::uint32_t>;
using Packets = std::vector<std::int32_t>;

// One complete SETUP stage of three packets. Text appended to it therefore starts at packet 3 and
// transaction 1.
const char kGetDescriptor[] = "SETUP 3 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n";

TEST_F(TransactionAnalysisTest, DataToggleSequences) {
  struct Case {
    const char* name;
    std::string text;
    Transactions bad;
    // Indexes count packets over the whole trace. In the bus reset case the first OUT is 0-2, the
    // reset event is 3 and the second OUT is 4-6, so its DATA1 is packet 5 of transaction 1.
    Packets entered;   // the data packets entered as "Bad Data Toggle"
  };
  // In the first case only byte 03 is reported: DATA0 was due there. DATA1 04 and DATA0 05 then
  // fit the sequence as if it had been sent, so one wrong PID does not make the following ones
  // wrong.
  const Case cases[] = {
      {"repeated DATA1 on bulk OUT",
       "OUT 3 1\nDATA0 01\nACK\nOUT 3 1\nDATA1 02\nACK\nOUT 3 1\nDATA1 03\nACK\n"
       "OUT 3 1\nDATA1 04\nACK\nOUT 3 1\nDATA0 05\nACK\n",
       {2}, {7}},
      {"a NAKed packet is retried with the same PID",
       "OUT 3 1\nDATA0 01\nNAK\nOUT 3 1\nDATA0 01\nACK\nOUT 3 1\nDATA1 02\nACK\n", {}, {}},
      {"control read with its status stage",
       std::string(kGetDescriptor) + "IN 3 0\nDATA1 01 02\nACK\nIN 3 0\nDATA0 03\nACK\nOUT 3 0\nDATA1\nACK\n", {}, {}},
      {"status stage with DATA0",
       std::string(kGetDescriptor) + "IN 3 0\nDATA1 01 02\nACK\nIN 3 0\nDATA0 03\nACK\nOUT 3 0\nDATA0\nACK\n", {3},
       {10}},
      {"SETUP with DATA1", "SETUP 3 0\nDATA1 80 06 00 01 00 00 12 00\nACK\nIN 3 0\nDATA1 01\nACK\n", {0}, {1}},
      {"CLEAR_FEATURE(ENDPOINT_HALT) of 0x81, then DATA1",
       "IN 3 1\nDATA0 01\nACK\nSETUP 3 0\nDATA0 02 01 00 00 81 00 00 00\nACK\nIN 3 0\nDATA1\nACK\n"
       "IN 3 1\nDATA1 02\nACK\n",
       {3}, {10}},
      {"CLEAR_FEATURE(ENDPOINT_HALT) of 0x81, then DATA0",
       "IN 3 1\nDATA0 01\nACK\nSETUP 3 0\nDATA0 02 01 00 00 81 00 00 00\nACK\nIN 3 0\nDATA1\nACK\n"
       "IN 3 1\nDATA0 02\nACK\n",
       {}, {}},
      {"SET_CONFIGURATION lets an endpoint start over",
       "OUT 3 2\nDATA0 01\nACK\nSETUP 3 0\nDATA0 00 09 01 00 00 00 00 00\nACK\nIN 3 0\nDATA1\nACK\n"
       "OUT 3 2\nDATA0 02\nACK\n",
       {}, {}},
      {"control read of a full-speed device behind a hub, in splits",
       "speed hs\nSPLIT 2 3 start\nSETUP 5 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n"
       "SPLIT 2 3 complete\nSETUP 5 0\nACK\nSPLIT 2 3 start\nIN 5 0\nACK\n"
       "SPLIT 2 3 complete\nIN 5 0\nDATA1 12 01 00 02\nSPLIT 2 3 start\nOUT 5 0\nDATA1\nACK\n"
       "SPLIT 2 3 complete\nOUT 5 0\nACK\n",
       {}, {}},
      {"a bus reset wants DATA0 next",
       "OUT 3 1\nDATA0 01\nACK\nevent reset 10ms\nOUT 3 1\nDATA1 02\nACK\n", {1}, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decode(c.text);
    // Both lists are compared whole, so an extra report fails a case just as a missing one does.
    EXPECT_EQ(WithErrorCode(5), c.bad);
    EXPECT_EQ(doc_->errorIndex.toggles, c.entered);
  }
}

TEST_F(TransactionAnalysisTest, WhatSwitchesToggleReportsOff) {
  // The same trace is reported under default settings in the bus reset case above, so silence here
  // comes from the setting or the channel mask.
  const std::string resetThenData1 = "OUT 3 1\nDATA0 01\nACK\nevent reset 10ms\nOUT 3 1\nDATA1 02\nACK\n";
  UsbDecoderSettings any;
  any.anyToggleAfterReset = true;
  Decode(resetThenData1, any);
  EXPECT_TRUE(WithErrorCode(5).empty());
  // Two recorded channels: anything may follow a reset.
  Decode(resetThenData1, {}, 3);
  EXPECT_TRUE(WithErrorCode(5).empty());

  const std::string repeated = "OUT 3 1\nDATA0 01\nACK\nOUT 3 1\nDATA0 02\nACK\n";
  UsbDecoderSettings off;
  off.toggleReportsOff = true;
  Decode(repeated, off);
  EXPECT_TRUE(WithErrorCode(5).empty());
  UsbDecoderSettings generator;
  generator.generatorDocument = true;
  Decode(repeated, generator);
  EXPECT_TRUE(WithErrorCode(5).empty());
  // A device that never answered is not blamed.
  Decode("OUT 3 1\nDATA0 01\nOUT 3 1\nDATA0 02\nSOF 1\n");
  // Neither OUT was acknowledged, so the second DATA0 can be a retry and does not count as a
  // repeated toggle.
  EXPECT_TRUE(doc_->errorIndex.toggles.empty());
}

TEST_F(TransactionAnalysisTest, EndpointZeroWithoutSetupGetsAControlTracker) {
  Decode("IN 3 0\nDATA1 01\nACK\n");
  // Stops the test here if the list is empty, because the next line takes element 0.
  ASSERT_EQ(decoder_->GetAnalysis().GetTrackers().size(), 1u);
  const auto& t = decoder_->GetAnalysis().GetTrackers()[0];
  EXPECT_EQ(t.mode, 0);
  EXPECT_TRUE(t.control);
}

TEST_F(TransactionAnalysisTest, MissingAndLateResponses) {
  // The second OUT gets no handshake from an endpoint that answered before.
  Decode("OUT 3 1\nDATA0 01\nACK\nOUT 3 1\nDATA1 02\nIN 3 2\nNAK\n");
  // The closing IN to endpoint 2 matters: without further packets the missing handshake is not
  // reported, as the next trace shows.
  EXPECT_EQ(WithErrorCode(6), Transactions{1});
  ASSERT_EQ(doc_->errorIndex.turnarounds.size(), 1u);
  // With no handshake to point at, the entry names the data packet: 0-2 are the first OUT, 3 is
  // the second token and 4 its DATA1.
  EXPECT_EQ(doc_->errorIndex.turnarounds[0], std::make_pair(std::int32_t{4}, false));

  // Not when the trace ends with its last packet.
  Decode("OUT 3 1\nDATA0 01\nACK\nOUT 3 1\nDATA1 02\n");
  EXPECT_TRUE(doc_->errorIndex.turnarounds.empty());

  // Not for an endpoint that never answered.
  Decode("OUT 3 1\nDATA0 01\nOUT 3 1\nDATA1 02\nIN 3 2\nNAK\n");
  EXPECT_TRUE(doc_->errorIndex.turnarounds.empty());

  // A late handshake is entered with its late flag.
  Decode("speed hs\ngap 100ns\nOUT 1 1\ngap 100ns\nDATA0 01 02\ngap 1600ns\nACK\n");
  ASSERT_EQ(doc_->errorIndex.turnarounds.size(), 1u);
  // A late handshake exists, so here the entry names the ACK itself, packet 2, and not the data
  // packet before it.
  EXPECT_EQ(doc_->errorIndex.turnarounds[0], std::make_pair(std::int32_t{2}, true));
  EXPECT_EQ(WithErrorCode(6), Transactions{0});

  // In a two-channel trace, a packet of the other channel between the
  // unanswered data packet and the token that closes its transaction takes
  // no entry: the one missing handshake is entered once, on the data packet.
  Decode("SOF 1\nOUT 3 1\nDATA0 01\nACK\n"            // 0-3
         "SOF 2\nOUT 3 1\nDATA1 02\n"                  // 4-6: no handshake
         "channel 1\nSOF 7\n"                           // 7
         "channel 0\nOUT 3 1\nDATA1 02\nACK\nSOF 3\n",  // 8-11
         {}, 3);
  // Transaction 1 consists of packets 5 and 6. The SOF of channel 1 is packet 7 and must not be
  // entered in their place.
  EXPECT_EQ(WithErrorCode(6), Transactions{1});
  ASSERT_EQ(doc_->errorIndex.turnarounds.size(), 1u);
  EXPECT_EQ(doc_->errorIndex.turnarounds[0], std::make_pair(std::int32_t{6}, false));
}

}  // namespace
