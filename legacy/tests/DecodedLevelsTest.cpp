// Decoded transactions and transfers: grouping, the saved blocks in the
// trace file, loading them back, and the view marks.
#include <cstring>

#include <gtest/gtest.h>

#include "legacy/CScrutanelDoc.h"
#include "legacy/tests/LegacyTestSupport.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;

namespace {

const char kTraffic[] =
    "SOF 1\n"                                                  // 0
    "SETUP 2 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n"          // 1-3
    "IN 2 0\nDATA1 12 01 00 02 00 00 00 40\nACK\n"             // 4-6
    "IN 2 0\nDATA0 00 00 00 00 00 00 00 00\nACK\n"             // 7-9
    "OUT 2 0\nDATA1\nACK\n"                                    // 10-12
    "SOF 2\n"                                                  // 13
    "IN 3 1\nDATA0 01 02 03\nACK\n"                            // 14-16 a short bulk/interrupt transfer
    "IN 3 1\nNAK\n"                                            // 17-18
    "SOF 3\n";                                                 // 19

}  // namespace

TEST(DecodedLevels, TransactionsAndTransfers) {
  auto doc = legacytest::MemoryDoc(kTraffic);
  TraceViewState view;
  LegacyDisplayOptions options;
  options.showTransactions = true;
  doc->LayOutDecodingLevel(2, view, options);
  const CDecodedItemList* transactions = doc->Transactions();
  ASSERT_NE(transactions, nullptr);
  ASSERT_EQ(transactions->Count(), 6u);
  EXPECT_EQ(transactions->Packets(0), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(transactions->Item(0).TokenKind(), 1);
  EXPECT_EQ(transactions->Item(0).address, 2);
  EXPECT_EQ(transactions->Item(1).DataLength(), 8);
  EXPECT_EQ(transactions->Item(5).flags & 0x40, 0x40);  // NAKed
  const CDecodedItemList* transfers = doc->Transfers();
  ASSERT_NE(transfers, nullptr);
  ASSERT_GE(transfers->Count(), 2u);
  // The control transfer: setup, two data stages, the status stage.
  EXPECT_EQ(transfers->Item(0).values.size(), 4u);
  EXPECT_EQ(transfers->Item(0).byteCount, 16);
  EXPECT_EQ(transfers->Item(0).flags & 0x10, 0x10);  // complete
  EXPECT_EQ(transfers->Item(0).type & 0x80, 0x80);   // device to host
  EXPECT_EQ(transfers->FirstPacket(1), 14);
  // Marks: first packets of transfers and transactions; packets hidden in
  // their collapsed items.
  EXPECT_EQ(view.flags[1] & (vf::kTransferFirst | vf::kTransactionFirst | vf::kDecoded),
            vf::kTransferFirst | vf::kTransactionFirst | vf::kDecoded);
  EXPECT_TRUE(view.flags[2] & vf::kHidden);
  EXPECT_EQ(view.flags[0] & vf::kDecoded, 0);
}

TEST(DecodedLevels, SavedLevelsAreLoadedAndNotWrittenAgain) {
  testsupport::TestFolder folder;
  LegacyDisplayOptions options;
  options.showTransactions = true;
  std::size_t transactions = 0, transfers = 0;
  {
    auto doc = legacytest::FileDoc(kTraffic, folder / "a.usb");
    doc->SetMarker(14, "bulk", false);
    TraceViewState view;
    doc->LayOutDecodingLevel(2, view, options);
    transactions = doc->Transactions()->Count();
    transfers = doc->Transfers()->Count();
    EXPECT_NE(doc->savedTransactionsOffset, -1);
    EXPECT_NE(doc->savedTransfersOffset, -1);
  }
  const std::string saved = legacytest::ReadFile(folder / "a.usb");
  {
    CScrutanelDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder / "a.usb"));
    ASSERT_EQ(doc.fileInfo->markers.size(), 1u);  // the markers moved behind the levels
    EXPECT_EQ(doc.fileInfo->markers[0].text, "bulk");
    ASSERT_EQ(doc.LoadSavedTransactions(1), 1);
    ASSERT_EQ(doc.LoadSavedTransfers(), 1);
    EXPECT_EQ(doc.Transactions()->Count(), transactions);
    EXPECT_EQ(doc.Transfers()->Count(), transfers);
    EXPECT_EQ(doc.Transactions()->Packets(1), (std::vector<std::uint32_t>{4, 5, 6}));
    EXPECT_EQ(doc.Transfers()->Item(0).byteCount, 16);
    TraceViewState view;
    doc.LayOutDecodingLevel(2, view, options);
    EXPECT_TRUE(view.flags[14] & vf::kTransferFirst);
  }
  EXPECT_EQ(legacytest::ReadFile(folder / "a.usb"), saved);
  // Discarding the transfers keeps the transactions and the markers.
  {
    CScrutanelDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder / "a.usb"));
    doc.DiscardSavedLevels(true);
    EXPECT_EQ(doc.savedTransfersOffset, -1);
  }
  CScrutanelDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(folder / "a.usb"));
  EXPECT_EQ(doc.savedTransfersOffset, -1);
  EXPECT_EQ(doc.LoadSavedTransactions(1), 1);
  EXPECT_EQ(doc.fileInfo->markers.size(), 1u);
}

TEST(DecodedLevels, DamagedBlockIsNotLoaded) {
  testsupport::TestFolder folder;
  {
    auto doc = legacytest::FileDoc(kTraffic, folder / "a.usb");
    TraceViewState view;
    LegacyDisplayOptions options;
    doc->LayOutDecodingLevel(1, view, options);
  }
  std::string bytes = legacytest::ReadFile(folder / "a.usb");
  std::uint32_t offset = 0;
  std::memcpy(&offset, bytes.data() + 46, 4);
  const std::uint32_t huge = 0x7FFFFFFF;
  std::memcpy(&bytes[offset + 20], &huge, 4);  // block size beyond the file
  legacytest::WriteFile(folder / "a.usb", bytes);
  CScrutanelDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(folder / "a.usb"));
  EXPECT_EQ(doc.LoadSavedTransactions(1), 0);
}

// Transfers take only the transactions of their own address, endpoint and
// (off the control endpoint) direction, whatever else is open meanwhile; a
// transaction without data joins every open transfer that can take it.
TEST(DecodedLevels, TransfersGroupByAddressEndpointAndDirection) {
  const char kInterleaved[] =
      "SETUP 2 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n"  // T0 control read of address 2
      "SETUP 4 0\nDATA0 00 09 01 00 00 00 00 00\nACK\n"  // T1 control write of address 4
      "OUT 3 2\nDATA0 01 02 03 04 05 06 07 08\nACK\n"    // T2 full packet: a transfer stays open
      "IN 3 2\nNAK\n"                                    // T3 no IN transfer is open on 3/2
      "IN 2 0\nDATA1 12 01 00 02 00 00 00 08\nACK\n"     // T4 data stage of T0
      "IN 4 0\nDATA1\nACK\n"                             // T5 status stage of T1
      "OUT 2 0\nDATA1\nACK\n"                            // T6 status stage of T0
      "OUT 3 2\nDATA1 03 04\nACK\n"                      // T7 short: a transfer of its own
      "OUT 3 2\nDATA0 01 02 03 04 05 06 07 08\nNAK\n"    // T8 opens another OUT transfer
      "OUT 3 2\nNAK\n"                                   // T9 joins both open OUT transfers
      "IN 3 2\nNAK\n";                                   // T10 joins none
  auto doc = legacytest::MemoryDoc(kInterleaved);
  TraceViewState view;
  LegacyDisplayOptions options;
  options.showTransactions = true;
  doc->LayOutDecodingLevel(2, view, options);
  ASSERT_NE(doc->Transactions(), nullptr);
  ASSERT_EQ(doc->Transactions()->Count(), 11u);
  const CDecodedItemList* transfers = doc->Transfers();
  ASSERT_NE(transfers, nullptr);
  std::vector<std::vector<std::uint32_t>> groups;
  for (std::size_t i = 0; i < transfers->Count(); ++i) {
    groups.emplace_back();
    for (std::uint32_t v : transfers->Item(i).values) groups.back().push_back(v & 0xFFFFFF);
  }
  EXPECT_EQ(groups, (std::vector<std::vector<std::uint32_t>>{{0, 4, 6}, {1, 5}, {2, 9}, {7}, {8, 9}}));
  EXPECT_EQ(transfers->Item(0).flags & 0x10, 0x10);  // both control transfers complete
  EXPECT_EQ(transfers->Item(1).flags & 0x10, 0x10);
  EXPECT_EQ(transfers->Item(0).byteCount, 8);
  EXPECT_EQ(transfers->Item(0).address, 2);
  EXPECT_EQ(transfers->Item(1).address, 4);
  EXPECT_EQ(transfers->Item(2).endpoint, 2);
}
