// Decoded transactions and transfers: grouping, the saved blocks in the
// trace file, loading them back, and the view marks.
#include <cstdio>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "legacy/CScrutanelDoc.h"
#include "legacy/WalkProgress.h"
#include "legacy/tests/LegacyTestSupport.h"
#include "platform/core/MessageBox.h"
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

// A memory trace decoded into transactions and transfers.
struct DecodedBothLevels {
  explicit DecodedBothLevels(const std::string& traffic)
      : doc(legacytest::MemoryDoc(traffic)), transactions(*doc, nullptr), transfers(*doc, &transactions) {
    transactions.Decode(1);
    transfers.Decode(2);
  }
  std::unique_ptr<CScrutanelDoc> doc;
  CDecodedItemList transactions, transfers;
};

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
// (off the control endpoint) direction, whatever else is open meanwhile. The
// short OUT ends the transfer its full one opened; the NAKed transactions
// after it open nothing and join nothing.
TEST(DecodedLevels, TransfersGroupByAddressEndpointAndDirection) {
  const char kInterleaved[] =
      "SETUP 2 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n"  // T0 control read of address 2
      "SETUP 4 0\nDATA0 00 09 01 00 00 00 00 00\nACK\n"  // T1 control write of address 4
      "OUT 3 2\nDATA0 01 02 03 04 05 06 07 08\nACK\n"    // T2 full packet: a transfer stays open
      "IN 3 2\nNAK\n"                                    // T3 no IN transfer is open on 3/2
      "IN 2 0\nDATA1 12 01 00 02 00 00 00 08\nACK\n"     // T4 data stage of T0
      "IN 4 0\nDATA1\nACK\n"                             // T5 status stage of T1
      "OUT 2 0\nDATA1\nACK\n"                            // T6 status stage of T0
      "OUT 3 2\nDATA1 03 04\nACK\n"                      // T7 short: ends the transfer of T2
      "OUT 3 2\nDATA0 01 02 03 04 05 06 07 08\nNAK\n"    // T8 no ACK: opens nothing
      "OUT 3 2\nNAK\n"                                   // T9 no open transfer takes it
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
  EXPECT_EQ(groups, (std::vector<std::vector<std::uint32_t>>{{0, 4, 6}, {1, 5}, {2, 7}}));
  EXPECT_EQ(transfers->Item(0).flags & 0x10, 0x10);  // both control transfers complete
  EXPECT_EQ(transfers->Item(1).flags & 0x10, 0x10);
  EXPECT_EQ(transfers->Item(0).byteCount, 8);
  EXPECT_EQ(transfers->Item(0).address, 2);
  EXPECT_EQ(transfers->Item(1).address, 4);
  EXPECT_EQ(transfers->Item(2).endpoint, 2);
}

// Transfers grouped over a transaction list loaded without its hidden
// transactions are saved with the saved positions of their transactions,
// so that they read back as the same transactions.
TEST(DecodedLevels, TransfersOverDroppedTransactionsSaveSavedPositions) {
  testsupport::TestFolder folder;
  LegacyDisplayOptions options;
  {
    auto doc = legacytest::FileDoc(kTraffic, folder / "a.usb");
    TraceViewState view;
    doc->LayOutDecodingLevel(1, view, options);  // the transactions block only
  }
  std::vector<std::vector<std::uint32_t>> grouped;
  {
    CScrutanelDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder / "a.usb"));
    TraceViewState view;
    view.flags.assign(doc.GetPacketCount(), 0);
    view.flags[4] = vf::kHidden;  // the token of the first IN of the control read
    doc.LayOutDecodingLevel(2, view, options);
    ASSERT_NE(doc.Transactions(), nullptr);
    ASSERT_EQ(doc.Transactions()->Remap(), (std::vector<std::int32_t>{0, -1, 1, 2, 3, 4}));
    ASSERT_NE(doc.Transfers(), nullptr);
    for (std::size_t i = 0; i < doc.Transfers()->Count(); ++i) grouped.push_back(doc.Transfers()->Packets(i));
  }
  CScrutanelDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(folder / "a.usb"));
  ASSERT_EQ(doc.LoadSavedTransactions(1), 1);
  ASSERT_EQ(doc.LoadSavedTransfers(), 1);
  std::vector<std::vector<std::uint32_t>> loaded;
  for (std::size_t i = 0; i < doc.Transfers()->Count(); ++i) loaded.push_back(doc.Transfers()->Packets(i));
  EXPECT_EQ(loaded, grouped);
  ASSERT_GE(grouped.size(), 2u);
  EXPECT_EQ(grouped[1], (std::vector<std::uint32_t>{14, 15, 16}));
}

namespace {

std::string Data(int count, int first = 0) {
  std::string text;
  char byte[4];
  for (int i = 0; i < count; ++i) {
    std::snprintf(byte, sizeof byte, " %02X", (first + i) & 0xFF);
    text += byte;
  }
  return text;
}

// The transactions as "error/handshake" and the transfers as "type dir
// [transactions] complete error", each separated by "; ".
struct Levels {
  std::string transactions, transfers;
};

Levels Decoded(const std::string& traffic) {
  auto doc = legacytest::MemoryDoc(traffic);
  TraceViewState view;
  LegacyDisplayOptions options;
  doc->LayOutDecodingLevel(2, view, options);
  Levels levels;
  static const char* const kTypes[] = {"control", "iso", "bulk", "interrupt"};
  const CDecodedItemList* t = doc->Transactions();
  for (std::size_t i = 0; t && i < t->Count(); ++i) {
    const CDecodedItem& item = t->Item(i);
    const char* hs = (item.flags & 0x40) ? "NAK" : (item.flags & 0x20) ? "STALL" : (item.flags & 0x10) ? "ACK" : "-";
    levels.transactions += (i ? "; " : "") + std::string((item.flags & 0x04) ? "E" : "ok") + "/" + hs;
  }
  const CDecodedItemList* x = doc->Transfers();
  for (std::size_t i = 0; x && i < x->Count(); ++i) {
    const CDecodedItem& item = x->Item(i);
    std::string members;
    for (std::uint32_t v : item.values) members += (members.empty() ? "" : ",") + std::to_string(v & 0xFFFFFF);
    levels.transfers += (i ? "; " : "") + std::string(kTypes[item.type & 3]) + ((item.type & 0x80) ? " IN [" : " OUT [") +
                        members + "] " + ((item.flags & 0x10) ? "c" : "-") + ((item.flags & 0x04) ? "e" : "-") +
                        " " + std::to_string(item.byteCount);
  }
  return levels;
}

}  // namespace

// The grouping cases: the error and handshake bits of transactions, and
// where transfers begin and end and what type they get.
TEST(DecodedLevels, GroupingCases) {
  const std::string full = Data(64), eight = Data(8);
  struct Case {
    const char* what;
    std::string traffic;
    const char* transactions;
    const char* transfers;
  };
  const Case cases[] = {
      {"SETUP data of DATA1 is an error", "SETUP 1 0\nDATA1 00 09 01 00 00 00 00 00\nACK\n", "E/ACK",
       "control OUT [0] -- 0"},
      {"SETUP data of 7 bytes is an error", "SETUP 1 0\nDATA0 00 09 01 00 00 00 00\nACK\n", "E/ACK",
       "control OUT [0] -- 0"},
      {"a device-to-host request", "SETUP 1 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nIN 1 0\nDATA1 12 01\nACK\nOUT 1 0\nDATA1\nACK\n",
       "ok/ACK; ok/ACK; ok/ACK", "control IN [0,1,2] c- 2"},
      {"NAK after SETUP or a bare OUT is an error, after IN not",
       "SETUP 1 0\nNAK\nOUT 2 1\nNAK\nIN 2 1\nNAK\n", "E/NAK; E/NAK; ok/NAK", "control OUT [0] -- 0"},
      {"an ACK without data takes no handshake", "OUT 2 1\nACK\nIN 2 1\nACK\n", "ok/-; ok/-", ""},
      {"a status stage with data completes with an error",
       "SETUP 1 0\nDATA0 00 09 01 00 00 00 00 00\nACK\nIN 1 0\nDATA1 05\nACK\n", "ok/ACK; ok/ACK",
       "control OUT [0,1] ce 0"},
      {"a second SETUP replaces the open control transfer",
       "SETUP 1 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nSETUP 1 0\nDATA0 00 09 01 00 00 00 00 00\nACK\nIN 1 0\nDATA1\nACK\n",
       "ok/ACK; ok/ACK; ok/ACK", "control IN [0] -- 0; control OUT [1,2] c- 0"},
      {"64-byte packets stay open until a short one",
       "OUT 2 2\nDATA0" + full + "\nACK\nOUT 2 2\nDATA1" + full + "\nACK\nOUT 2 2\nDATA0 01 02 03\nACK\n",
       "ok/ACK; ok/ACK; ok/ACK", "bulk OUT [0,1,2] c- 131"},
      {"other lengths end the transfer at once", "IN 2 1\nDATA0 01 02 03\nACK\nIN 2 1\nDATA1" + eight + "\nACK\n",
       "ok/ACK; ok/ACK", "interrupt IN [0] c- 3; interrupt IN [1] -- 8"},
      {"a bulk transfer ends at the second SOF without traffic",
       "SOF 1\nOUT 2 2\nDATA0" + eight + "\nACK\nOUT 2 2\nDATA1" + eight + "\nACK\nSOF 2\nSOF 3\nSOF 4\n",
       "ok/ACK; ok/ACK", "bulk OUT [0,1] c- 16"},
      {"an interrupt transfer does not end that way", "SOF 1\nIN 2 1\nDATA0" + eight + "\nACK\nSOF 2\nSOF 3\nSOF 4\n",
       "ok/ACK", "interrupt IN [0] -- 8"},
      {"two isochronous candidates in one frame make the endpoint bulk",
       "SOF 1\nIN 2 3\nDATA0 01 02 03\nIN 2 3\nDATA0 04 05\nSOF 2\n", "ok/-; ok/-", "bulk IN [0,1] ce 0"},
      {"one isochronous packet per frame", "SOF 1\nIN 2 3\nDATA0 01 02 03\nSOF 2\nIN 2 3\nDATA0 04 05\nSOF 3\nSOF 4\n",
       "ok/-; ok/-", "iso IN [0,1] c- 5"},
  };
  for (const Case& c : cases) {
    const Levels levels = Decoded(c.traffic);
    EXPECT_EQ(levels.transactions, c.transactions) << c.what;
    EXPECT_EQ(levels.transfers, c.transfers) << c.what;
  }
}

// A saved block that names a packet beyond the trace, or whose items run
// past its end, is damaged: nothing of it is loaded. Saved positions never
// read count as dropped.
TEST(DecodedLevels, DamagedValuesLeaveTheListEmpty) {
  testsupport::TestFolder folder;
  {
    auto doc = legacytest::FileDoc(kTraffic, folder / "a.usb");
    TraceViewState view;
    LegacyDisplayOptions options;
    doc->LayOutDecodingLevel(2, view, options);
  }
  const std::string good = legacytest::ReadFile(folder / "a.usb");
  std::uint32_t offset = 0;
  std::memcpy(&offset, good.data() + 46, 4);
  struct Damage {
    const char* what;
    std::size_t at;
    std::uint32_t value;
  };
  const Damage damages[] = {
      {"a packet beyond the trace", offset + 44, 0x40000000u | 5000},  // the first transaction's first value
      {"an item count beyond the block", offset + 40, 0x0000011Fu},    // 15 values, the count word missing
      {"a header word of another kind", offset + 40, 0x00000213u},
  };
  for (const Damage& d : damages) {
    std::string bytes = good;
    std::memcpy(&bytes[d.at], &d.value, 4);
    legacytest::WriteFile(folder / "b.usb", bytes);
    CScrutanelDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(folder / "b.usb"));
    EXPECT_EQ(doc.LoadSavedTransactions(1), 0) << d.what;
    EXPECT_EQ(doc.Transactions(), nullptr) << d.what;
  }
  CScrutanelDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(folder / "a.usb"));
  ASSERT_EQ(doc.LoadSavedTransactions(1), 1);
  EXPECT_EQ(doc.Transactions()->Remap(), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
}

// A full arena stops the grouping with a message; what was built stays.
TEST(DecodedLevels, FullArenaKeepsWhatWasBuilt) {
  std::string traffic;
  for (int i = 0; i < 300; ++i) traffic += "IN 2 1\nNAK\n";
  auto doc = legacytest::MemoryDoc(traffic);
  std::vector<std::string> shown;
  auto previous = platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest& r) {
    shown.push_back(r.text);
    return platform::IDOK;
  });
  CDecodedItemList list(*doc, nullptr, 2);  // two pages
  EXPECT_EQ(list.Decode(1), 1);
  platform::SetMessageBoxHandler(previous);
  EXPECT_TRUE(list.Truncated());
  ASSERT_GT(list.Count(), 50u);
  ASSERT_LT(list.Count(), 300u);
  EXPECT_EQ(list.Packets(list.Count() - 1).size(), 2u);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], CDecodedItemList::ArenaFullText(1, list.Count()));
  EXPECT_EQ(shown[0].rfind("Not enough memory for more decoded transactions.", 0), 0u);
}

// With an endpoint definition its packet size ends a transfer (16 bytes is
// short for 32-byte packets) and its interrupt value gives the type.
TEST(DecodedLevels, EndpointDefinitionDecidesEndAndType) {
  const std::string traffic = "OUT 2 2\nDATA0" + Data(32) + "\nACK\nOUT 2 2\nDATA1" + Data(32) + "\nACK\nOUT 2 2\nDATA0" +
                              Data(16) + "\nACK\nOUT 2 2\nDATA1" + Data(8) + "\nACK\n";
  for (bool interrupt : {false, true}) {
    auto doc = legacytest::MemoryDoc(traffic);
    auto definition = [interrupt](const CDecodedItem&, EndpointTraits& traits) {
      traits.maxPacketSize = 32;
      traits.interrupt = interrupt;
      return true;
    };
    CDecodedItemList transactions(*doc, nullptr);
    transactions.endpointDefinition = definition;
    transactions.Decode(1);
    CDecodedItemList transfers(*doc, &transactions);
    transfers.endpointDefinition = definition;
    ASSERT_EQ(transfers.Decode(2), 2);
    EXPECT_EQ(transfers.Item(0).values.size(), 3u);
    EXPECT_EQ(transfers.Item(0).byteCount, 80);
    EXPECT_EQ(transfers.Item(0).flags & 0x10, 0x10);
    EXPECT_EQ(transfers.Item(0).type & 3, interrupt ? 3 : 2);
    EXPECT_EQ(transfers.Item(1).byteCount, 8);  // 8 < 32: a transfer of its own
  }
}

// Rows of a decoded item under the view marks: the control transfer of
// kTraffic (transactions of packets 1-3, 4-6, 7-9, 10-12) walked both ways,
// with a collapsed transaction and a collapsed transfer.
TEST(DecodedLevels, RowsOfAnItemStepBothWays) {
  auto doc = legacytest::MemoryDoc(kTraffic);
  CDecodedItemList transactions(*doc, nullptr);
  transactions.Decode(1);
  CDecodedItemList transfers(*doc, &transactions);
  transfers.Decode(2);
  const CDecodedItem& x = transfers.Item(0);
  const CDecodedItem* t[4] = {&transactions.Item(0), &transactions.Item(1), &transactions.Item(2),
                              &transactions.Item(3)};
  std::vector<std::uint8_t> marks(doc->GetPacketCount(), 0);
  auto text = [](const CItemRef& r) {
    return r.kind == 0 ? "p" + std::to_string(r.packet) : (r.kind == 1 ? "t" : "x") + std::to_string(r.item->index);
  };
  auto forward = [&] {
    std::vector<std::string> rows;
    CItemRef pos = x.ItemPosition();
    do rows.push_back(text(pos));
    while (x.NextRow(pos, marks.data()));
    EXPECT_EQ(pos.top, &x);
    return rows;
  };
  auto backward = [&] {
    std::vector<std::string> rows;
    CItemRef pos;
    x.LastRow(pos, marks.data());
    do rows.insert(rows.begin(), text(pos));
    while (x.PrevRow(pos, marks.data()));
    return rows;
  };
  const std::vector<std::string> all{"x0", "t0", "p1", "p2", "p3", "t1", "p4", "p5", "p6",
                                     "t2", "p7", "p8", "p9", "t3", "p10", "p11", "p12"};
  EXPECT_EQ(forward(), all);
  EXPECT_EQ(backward(), all);
  EXPECT_EQ(x.CountRows(marks.data()), 17);
  EXPECT_EQ(text(x.RowAt(5, marks.data())), "t1");
  EXPECT_EQ(text(x.RowAt(99, marks.data())), "p12");
  EXPECT_EQ(x.RowIndexOf(CItemRef::Packet(4, &x), marks.data()), 6);
  EXPECT_FALSE(x.HasRow(CItemRef::Packet(14, &x), marks.data()));
  EXPECT_TRUE(x.HoldsPacket(11));
  EXPECT_FALSE(x.HoldsPacket(14));

  // The second transaction collapsed: its packets leave the walk.
  t[1]->ToggleCollapsed(marks.data(), marks.size());
  EXPECT_EQ(marks[5], vf::kCollapsedTransaction | vf::kHidden);
  const std::vector<std::string> folded{"x0", "t0", "p1", "p2", "p3", "t1", "t2", "p7",
                                        "p8", "p9", "t3", "p10", "p11", "p12"};
  EXPECT_EQ(forward(), folded);
  EXPECT_EQ(backward(), folded);
  EXPECT_EQ(x.CountRows(marks.data()), 14);

  // The transfer collapsed: one row whatever its transactions' marks.
  x.ToggleCollapsed(marks.data(), marks.size());
  EXPECT_TRUE(x.IsCollapsed(marks.data()));
  EXPECT_EQ(x.CountRows(marks.data()), 1);
  EXPECT_EQ(forward(), std::vector<std::string>{"x0"});
  EXPECT_EQ(x.RowIndexOf(x.ItemPosition(), marks.data()), 0);
  EXPECT_FALSE(x.HasRow(CItemRef::Of(*t[0], &x), marks.data()));
  // Expanding it again clears the transfer bit; the transaction stays collapsed.
  x.ToggleCollapsed(marks.data(), marks.size());
  EXPECT_EQ(marks[1], 0);
  EXPECT_EQ(marks[5], vf::kCollapsedTransaction | vf::kHidden);

  // A transaction's own rows; the item that holds a packet.
  EXPECT_EQ(t[3]->RowAt(2, nullptr), CItemRef::Packet(11, t[3]));
  CItemRef inside = CItemRef::Packet(5, nullptr);
  ASSERT_TRUE(transfers.FindItemContainingPacket(inside));
  EXPECT_EQ(inside.top, &x);
  CItemRef sof = CItemRef::Packet(0, nullptr);
  EXPECT_FALSE(transfers.FindItemContainingPacket(sof));
}

// Saving and loading show the progress window above their thresholds
// (100 transfers when saving); Esc while saving ends the block after the
// current item and the block reads back with the items written.
namespace {
struct ProgressLog {
  std::vector<std::string> captions;
  int steps = 0, abortAfter = -1;
};
class LoggingProgress : public WalkProgress {
 public:
  explicit LoggingProgress(ProgressLog& log) : log_(log) {}
  void Start(const std::string& caption, bool cancelEnabled, int upper, int, int) override {
    log_.captions.push_back(caption + (cancelEnabled ? " cancel " : " ") + std::to_string(upper));
  }
  void StepIt() override { ++log_.steps; }
  bool Aborted() const override { return log_.abortAfter >= 0 && log_.steps >= log_.abortAfter; }
  void Hide() override {}

 private:
  ProgressLog& log_;
};
std::string ShortInTransfers(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "IN 3 1\nDATA0 01\nACK\n";
  return text;
}
}  // namespace

TEST(DecodedLevels, SavingTransfersShowsProgressAboveAHundred) {
  testsupport::TestFolder folder;
  ProgressLog log;
  auto previous = SetWalkProgressFactory([&log] { return std::make_unique<LoggingProgress>(log); });
  for (int n : {100, 101}) {
    log = {};
    auto doc = legacytest::MemoryDoc(ShortInTransfers(n));
    CDecodedItemList transactions(*doc, nullptr);
    transactions.Decode(1);
    CDecodedItemList transfers(*doc, &transactions);
    ASSERT_EQ(transfers.Decode(2), n);
    platform::File file(folder / "blocks", platform::File::modeCreate | platform::File::modeReadWrite);
    transfers.Save(file, 64);
    EXPECT_EQ(log.captions, n == 100 ? std::vector<std::string>{}
                                     : std::vector<std::string>{"Saving transfers... 100"}) << n;
  }
  // Esc after ten steps: ten transfers written, the block still reads.
  log = {};
  log.abortAfter = 10;
  DecodedBothLevels levels(ShortInTransfers(150));
  platform::File file(folder / "blocks", platform::File::modeCreate | platform::File::modeReadWrite);
  const int words = levels.transfers.Save(file, 64);
  EXPECT_EQ(words, 10 + 10 * 3);
  CDecodedItemList loaded(*levels.doc, &levels.transactions);
  ASSERT_TRUE(loaded.Load(file, 64, true, nullptr));
  EXPECT_EQ(loaded.Count(), 10u);
  SetWalkProgressFactory(previous);
}

// The saved blocks keep their bytes word for word: a transactions block
// and a transfers block of a small trace, and the same blocks loaded back
// and saved again.
TEST(DecodedLevels, SavedBlockWords) {
  testsupport::TestFolder folder;
  DecodedBothLevels levels(kTraffic);
  platform::File file(folder / "blocks", platform::File::modeCreate | platform::File::modeReadWrite);
  const int first = levels.transactions.Save(file, 64);
  const int second = levels.transfers.Save(file, 64 + first * 4ull);
  auto words = [&file](std::uint64_t offset, int count) {
    std::vector<std::uint32_t> w(static_cast<std::size_t>(count));
    file.ReadAt(offset, w.data(), static_cast<std::uint32_t>(count * 4));
    return w;
  };
  const std::vector<std::uint32_t> a = words(64, first), b = words(64 + first * 4ull, second);
  EXPECT_EQ(a, (std::vector<std::uint32_t>{
                   0x6E617254, 0x74636173, 0x736E6F69, 0x000A0102, 0x00000006, 0x00000021, 0x00000011, 0, 0, 0,
                   0x20029513, 0x40000001, 0xA8000002, 0xC0000003,  // SETUP, its 8 bytes, ACK
                   0x20029913, 0x40000004, 0x88000005, 0xC0000006,  // IN
                   0x20029913, 0x40000007, 0x88000008, 0xC0000009,  // IN
                   0x20029D13, 0x4000000A, 0x8000000B, 0xC000000C,  // OUT, no data
                   0xF1039913, 0x4000000E, 0x8300000F, 0xC0000010,  // IN 3 1
                   0x0103D912, 0x40000011, 0xC0000012}));           // IN 3 1, NAK
  EXPECT_EQ(b, (std::vector<std::uint32_t>{0x6E617254, 0x74636173, 0x736E6F69, 0x000A0202, 0x00000002, 0x00000013,
                                           0x00000005, 0, 0, 0,
                                           0x00829224, 0x00000010, 0x01000000, 0x02000001, 0x02000002, 0x04000003,
                                           0x01839E21, 0x00000003, 0x00000004}));
  CDecodedItemList loaded1(*levels.doc, nullptr);
  CDecodedItemList loaded2(*levels.doc, &loaded1);
  ASSERT_TRUE(loaded1.Load(file, 64, true, nullptr));
  ASSERT_TRUE(loaded2.Load(file, 64 + first * 4ull, true, nullptr));
  platform::File again(folder / "again", platform::File::modeCreate | platform::File::modeReadWrite);
  EXPECT_EQ(loaded1.Save(again, 64), first);
  EXPECT_EQ(loaded2.Save(again, 64 + first * 4ull), second);
  std::vector<std::uint32_t> c(static_cast<std::size_t>(first + second));
  again.ReadAt(64, c.data(), static_cast<std::uint32_t>(c.size() * 4));
  std::vector<std::uint32_t> ab = a;
  ab.insert(ab.end(), b.begin(), b.end());
  EXPECT_EQ(c, ab);
}

// Transfers of two endpoints open at once take their transactions in turn:
// each keeps all of its own, in order, however its array had to grow.
TEST(DecodedLevels, InterleavedTransfersKeepTheirTransactions) {
  std::string full;
  for (int i = 0; i < 64; ++i) full += " 5A";
  std::string traffic;
  const int rounds = 40;
  for (int i = 0; i < rounds; ++i)
    for (int endpoint : {1, 2}) traffic += "IN 2 " + std::to_string(endpoint) + "\nDATA0" + full + "\nACK\n";
  traffic += "IN 2 1\nDATA0 01\nACK\nIN 2 2\nDATA0 02\nACK\n";
  auto doc = legacytest::MemoryDoc(traffic);
  CDecodedItemList transactions(*doc, nullptr);
  transactions.Decode(1);
  ASSERT_EQ(transactions.Count(), 2u * rounds + 2);
  CDecodedItemList transfers(*doc, &transactions);
  ASSERT_EQ(transfers.Decode(2), 2);
  for (std::size_t x = 0; x < 2; ++x) {
    std::vector<std::int64_t> members;
    for (std::uint32_t v : transfers.Item(x).values) members.push_back(v & 0xFFFFFF);
    std::vector<std::int64_t> expected;
    for (int i = 0; i <= rounds; ++i) expected.push_back(2 * i + static_cast<int>(x));
    EXPECT_EQ(members, expected) << x;
    EXPECT_EQ(transfers.Item(x).byteCount, 64 * rounds + 1) << x;
  }
}
