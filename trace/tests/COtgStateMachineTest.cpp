#include "trace/COtgStateMachine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/core/Folders.h"
#include "trace/CUsbSplitDecoder.h"
#include "trace/CUsbTransferDecoder.h"
#include "trace/tests/AnalysisDocument_p.h"
#include "trace/tests/CTraPoolTestEnv.h"

namespace {

class OtgTest : public StoreTestEnv {
 protected:
  AnalysisDocument& Decode(const std::string& text, bool dualRole = true, UsbDecoderSettings settings = {}) {
    doc_ = std::make_unique<AnalysisDocument>(text);
    doc_->otgUsb.otgSetup = true;
    doc_->otgUsb.dualRole = dualRole;
    doc_->settings = settings;
    decoder_ = DecodeTransactions(*doc_);
    return *doc_;
  }
  std::vector<std::int32_t> Children(std::uint32_t t) const {
    std::vector<std::int32_t> out;
    for (CChildIterator it(*doc_->store, MakeItemId(1, t)); it.IsValid(); it.Next()) out.push_back(ItemIndex(it.Current()));
    return out;
  }
  std::vector<int> HostRoles() {
    std::vector<int> out;
    for (std::uint32_t t = 0; t < doc_->store->GetItemCount(1); ++t) out.push_back(TransactionRecord(*doc_, t).GetHostRole());
    return out;
  }

  std::unique_ptr<AnalysisDocument> doc_;
  std::unique_ptr<CUsbTransactionDecoder> decoder_;
};

// A host negotiation from A to B and back, with a transaction before,
// between and after.
std::string HostNegotiation(const char* firstSe0) {
  return std::string(
             "SOF 1\nIN 1 1\nNAK\n"               // 0-2: A is host
             "event suspend 5ms\n"                // 3: state 1
             "event se0 ") + firstSe0 + "\n"      // 4: state 2
         "gap 100us\nevent se0 20ms\n"            // 5: the B-device resets the bus
         "SOF 5\nIN 2 1\nNAK\n"                   // 6-8: B is host
         "event suspend 10ms\n"                   // 9: state 6
         "event se0 3ms\n"                        // 10: back to A
         "SOF 9\nIN 1 1\nNAK\n";                  // 11-13
}

TEST_F(OtgTest, HostNegotiationFollowedWithTheHostRoleInEachTransaction) {
  Decode(HostNegotiation("2ms"));
  ASSERT_EQ(doc_->store->GetItemCount(1), 5u);
  EXPECT_EQ(HostRoles(), (std::vector<int>{0, 0, 1, 1, 0}));
  // The negotiation records: A to B with its three bus conditions, B to A
  // with the suspend that started it.
  const CUsbTransactionRecord aToB = TransactionRecord(*doc_, 1);
  EXPECT_EQ(aToB.GetDataLength(), 2046);
  EXPECT_EQ(aToB.GetSpeedCode(), 1);
  EXPECT_EQ(aToB.GetErrorCode(), 0);
  EXPECT_EQ(Children(1), (std::vector<std::int32_t>{3, 4, 5}));
  EXPECT_EQ(TransactionRecord(*doc_, 3).GetDataLength(), 2046);
  EXPECT_EQ(Children(3), (std::vector<std::int32_t>{9}));
  EXPECT_EQ(Children(2), (std::vector<std::int32_t>{7, 8}));
  // The packets carry the host role as their mark; the notices are raised.
  EXPECT_EQ(doc_->otgUsb.GetItemMark(7), 1);
  EXPECT_EQ(doc_->otgUsb.GetItemMark(12), 0);
  EXPECT_EQ(doc_->otgUsb.notices[0], 1);
  EXPECT_EQ(doc_->otgUsb.notices[1], 0);
  EXPECT_EQ(doc_->otgUsb.notices[2], 1);
  EXPECT_EQ(doc_->otgUsb.notices[3], 1);
  EXPECT_TRUE(doc_->errorIndex.otg.empty());
  EXPECT_TRUE(doc_->errorIndex.otgListBuilt);
}

TEST_F(OtgTest, TheBusResetsOfANegotiationResetTheDataToggles) {
  // The bus resets that end each negotiation are followed by its On-The-Go
  // record: the A-device, host again, starts its endpoint over with DATA0.
  Decode("SOF 1\nOUT 1 1\nDATA0 01\nACK\n"   // 0-3: A is host, DATA1 comes next
         "event suspend 5ms\n"                  // 4: state 1
         "event se0 2ms\n"                      // 5: state 2
         "gap 100us\nevent se0 20ms\n"         // 6: the B-device resets the bus
         "SOF 5\nIN 2 1\nNAK\n"               // 7-9: B is host
         "event suspend 10ms\n"                 // 10: state 6
         "event se0 3ms\n"                      // 11: back to A, a bus reset
         "SOF 9\nOUT 1 1\nDATA0 01\nACK\n"); // 12-15
  ASSERT_EQ(doc_->store->GetItemCount(1), 5u);
  EXPECT_EQ(TransactionRecord(*doc_, 3).GetDataLength(), 2046);
  EXPECT_EQ(TransactionRecord(*doc_, 4).GetErrorCode(), 0);
  EXPECT_TRUE(doc_->errorIndex.toggles.empty());
}

TEST_F(OtgTest, AFirstSe0TooLongIsABadSignalValue) {
  Decode(HostNegotiation("4ms"));
  const CUsbTransactionRecord aToB = TransactionRecord(*doc_, 1);
  EXPECT_EQ(aToB.bytes[0], 4);       // parameter 4: at most 3 ms
  EXPECT_EQ(aToB.bytes[3], 0x18);    // bit 3, distance 1
  EXPECT_EQ(doc_->errorIndex.otg, (std::vector<std::int32_t>{4}));
}

TEST_F(OtgTest, StartingWithTheBDeviceAsHost) {
  UsbDecoderSettings settings;
  settings.startAsBHost = true;
  Decode("IN 2 1\nNAK\n", true, settings);
  EXPECT_EQ(HostRoles(), (std::vector<int>{1}));
  // The error index's role-swap flag turns it round.
  doc_ = std::make_unique<AnalysisDocument>("IN 2 1\nNAK\n");
  doc_->otgUsb.otgSetup = true;
  doc_->settings = settings;
  doc_->errorIndex.roleSwap = 1;
  decoder_ = DecodeTransactions(*doc_);
  EXPECT_EQ(HostRoles(), (std::vector<int>{0}));
}

TEST_F(OtgTest, SessionRequest) {
  Decode("event vbus 2\n"            // 0: not recorded, no session yet
         "event se0 3ms\n"           // 1: state 1
         "event suspend 4ms\n"       // 2: state 2
         "event vbus 7\n"            // 3: recorded during the session
         "event se0 1ms\n"           // 4: state 3
         "gap 1ms\nevent se0 20ms\n" // 5: state 5
         "SOF 1\nIN 1 1\nNAK\n",     // 6-8
         false);
  ASSERT_EQ(doc_->store->GetItemCount(1), 2u);
  const CUsbTransactionRecord srp = TransactionRecord(*doc_, 0);
  EXPECT_EQ(srp.GetDataLength(), 2045);
  EXPECT_EQ(srp.GetHostRole(), 0);
  EXPECT_EQ(srp.GetErrorCode(), 0);
  EXPECT_EQ(Children(0), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(doc_->otgUsb.notices[1], 1);
  EXPECT_EQ(Children(1), (std::vector<std::int32_t>{7, 8}));
}

TEST_F(OtgTest, ABusConditionThatEndsBothSequencesStaysInTheFirst) {
  // The suspend of the negotiation back to A is also the suspend of a
  // session request that ends two records later: it stays a child of the
  // negotiation, and the session request takes the rest.
  Decode("event suspend 5ms\n"     // 0: negotiation A to B, state 1
         "event se0 50us\n"        // 1: state 2
         "event se0 200ms\n"       // 2: B is host
         "event resume 100ns\n"    // 3: A to B complete
         "event se0 200ms\n"       // 4: session request, state 1
         "event suspend 5ms\n"     // 5: back to A, state 6; session state 2
         "event reset 10ms\n"      // 6: state 9; session state 3
         "event se0 2ms\n"         // 7: B to A complete; session state 5
         "event se0 50us\n");      // 8: session request complete
  ASSERT_EQ(doc_->store->GetItemCount(1), 3u);
  EXPECT_EQ(TransactionRecord(*doc_, 1).GetDataLength(), 2046);
  EXPECT_EQ(Children(1), (std::vector<std::int32_t>{5}));
  EXPECT_EQ(TransactionRecord(*doc_, 2).GetDataLength(), 2045);
  EXPECT_EQ(Children(2), (std::vector<std::int32_t>{4, 6, 7}));
  EXPECT_EQ(doc_->store->GetParent(MakeItemId(0, 5)), MakeItemId(1, 1));
}

TEST_F(OtgTest, OnTheGoRecordsJoinNoSplitTransactionOrTransfer) {
  // A session request whose first SE0 is too short (error 17 at distance
  // 0) ends in the middle of a control transfer to the device whose address
  // reads 17 in the records (68): its record carries no address or
  // endpoint and stays outside the transfer.
  Decode("SETUP 68 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n"  // 0-2
         "event se0 1ms\n"                                    // 3: state 1
         "event suspend 4ms\n"                                // 4: state 2
         "event se0 1ms\n"                                    // 5: state 3
         "gap 1ms\nevent se0 20ms\n"                          // 6: state 5
         "SOF 1\n"                                            // 7: complete
         "IN 68 0\nDATA1 12 01\nACK\n"                        // 8-10
         "OUT 68 0\nDATA1\nACK\n",                             // 11-13
         false);
  CTraPool& store = *doc_->store;
  ASSERT_EQ(store.GetItemCount(1), 4u);
  const CUsbTransactionRecord srp = TransactionRecord(*doc_, 1);
  ASSERT_EQ(srp.GetDataLength(), 2045);
  ASSERT_EQ(srp.GetAddress(), 17);
  ASSERT_EQ(srp.GetEndpoint(), 0);
  for (int level = 2; level <= 3; ++level) {
    for (int source = 1; source < level; ++source) store.InitLevelTables(source, level);
    ASSERT_TRUE(store.SetupDerivedLevel(level, store.GetItemCount(1)));
    if (level == 2) {
      CUsbSplitDecoder(doc_.get(), &store, store.GetRecordMemory(2)).Run();
    } else {
      CUsbTransferDecoder(doc_.get(), &store, store.GetRecordMemory(3)).Run();
    }
    store.MarkLevelComplete(level);
  }
  ASSERT_EQ(store.GetItemCount(3), 1u);
  std::vector<LevelItemId> children;
  for (CChildIterator it(store, MakeItemId(3, 0)); it.IsValid(); it.Next()) children.push_back(it.Current());
  EXPECT_EQ(children, (std::vector<LevelItemId>{MakeItemId(1, 0), MakeItemId(1, 2), MakeItemId(1, 3)}));
  EXPECT_EQ(store.GetParent(MakeItemId(1, 1)), kNoItem);
}

TEST_F(OtgTest, VbusHistoryModes) {
  COtgStateMachine m;
  m.fileStatus = 2;
  m.parameters[38] = 2;
  m.StepSrp(true, 7, 0, 3e6, 0);    // SE0: state 1
  m.StepSrp(true, 44, 4e6, 2, 1);   // level 2, history empty: not kept
  EXPECT_EQ(m.historyCount, 0);
  m.StepSrp(true, 44, 5e6, 4, 2);   // bit 2 set: kept
  EXPECT_EQ(m.historyCount, 1);
  m.StepSrp(true, 44, 6e6, 2, 3);   // history no longer empty
  EXPECT_EQ(m.historyCount, 2);
  EXPECT_EQ(m.lastRecordedVbus, 2);
  EXPECT_EQ(m.GetHistoryItem(10, 1), 3);
  EXPECT_EQ(m.GetHistoryItem(3, 1), -1);
}

TEST_F(OtgTest, ParameterFileLines) {
  COtgStateMachine m;
  m.ApplyParameterLine("12 0.5");
  EXPECT_DOUBLE_EQ(m.parameters[12], 0.5);
  m.ApplyParameterLine("; 4 1");
  m.ApplyParameterLine("60 5");
  m.ApplyParameterLine("4 -1");
  m.ApplyParameterLine("junk");
  EXPECT_DOUBLE_EQ(m.parameters[4], 3e6);
  EXPECT_EQ(m.checksEnabled, 1);
  m.ApplyParameterLine("0 0");
  EXPECT_EQ(m.checksEnabled, 0);

  // The file in the data folder is read on the first step; with the checks
  // off a too-long SE0 is grouped but not reported.
  {
    std::ofstream file(platform::UserDataPath(COtgStateMachine::kParameterFileName));
    file << "; timing overrides\n\n0 0\n";
  }
  Decode(HostNegotiation("4ms"));
  EXPECT_EQ(decoder_->GetOtgMachine(0).fileStatus, 2);
  EXPECT_EQ(TransactionRecord(*doc_, 1).GetDataLength(), 2046);
  EXPECT_EQ(TransactionRecord(*doc_, 1).bytes[0], 0);
  EXPECT_TRUE(doc_->errorIndex.otg.empty());
}

}  // namespace
