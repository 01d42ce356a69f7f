// Save Portion and the data export.
#include <cstring>

#include <gtest/gtest.h>

#include "legacy/CScrutanelDoc.h"
#include "legacy/tests/LegacyTestSupport.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;

namespace {

// Ten packets, numbered in the order they are written, so the ranges, markers and triggers below
// can be read straight off the line comments. Packets 4 and 5 are the only NAK'd transaction,
// which the hiding test depends on.
const char kTraffic[] =
    "SOF 1\n"                      // 0
    "IN 2 1\nDATA0 01 02\nACK\n"   // 1-3
    "IN 2 1\nNAK\n"                // 4-5
    "SOF 2\n"                      // 6
    "OUT 3 1\nDATA1 09\nACK\n";    // 7-9

// Copies the bytes rather than casting the pointer, since offsets such as 22 and 30 are not
// multiples of four. The caller must make sure that four bytes exist at the offset, as nothing
// here checks it.
std::uint32_t U32(const std::string& bytes, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

}  // namespace

// Reads the saved header as raw words first, then opens the portion again, so the stored numbers
// and their interpretation are checked separately. The trigger is at packet 1 here, below the
// saved range.
TEST(Portions, TriggerBeforeTheRangeAndRenumberedMarkers) {
  testsupport::TestFolder folder;
  auto doc = legacytest::FileDoc(kTraffic, folder / "a.usb", 1);
  // Marker 0 lies below the range 4-8 and must be dropped. Marker 5 is kept and renumbered from
  // the range's start: 5 - 4 = 1.
  doc->SetMarker(0, "outside", false);
  doc->SetMarker(5, "nak", false);
  ASSERT_TRUE(doc->SavePortion(folder / "p.usb", 4, 8, false, nullptr));
  const std::string bytes = legacytest::ReadFile(folder / "p.usb");
  EXPECT_EQ(U32(bytes, 22), 5u);           // packets 4-8
  EXPECT_EQ(U32(bytes, 30), 0u);           // the trigger lay before the range
  EXPECT_EQ(U32(bytes, 38), 1u);           // one marker saved
  EXPECT_EQ(U32(bytes, 42), 0u);           // no association block
  EXPECT_EQ(U32(bytes, 58), 0xFFFFFFFFu);  // one channel
  EXPECT_EQ(U32(bytes, 66), 0xFFFFFFFFu);  // no hidden packets left out
  doc.reset();
  CScrutanelDoc portion;
  ASSERT_TRUE(portion.OnOpenDocument(folder / "p.usb"));
  ASSERT_EQ(portion.fileInfo->markers.size(), 1u);
  EXPECT_EQ(portion.fileInfo->markers[0].packet, 1);
  EXPECT_EQ(portion.fileInfo->markers[0].text, "nak");
  std::string info;
  portion.BuildFileInformationText(info);
  // The text describes the source, not the portion: its name, its 10 packets and the range in the
  // source's own numbering.
  EXPECT_NE(info.find("Saved as portion of the file \"a.usb\" ( 10 packets ) ,\r\nfrom packet # 4 to packet # 8.\r\n\r\n"),
            std::string::npos);
  // A trigger inside the range becomes the number of its first saved packet.
  auto source = legacytest::FileDoc(kTraffic, folder / "b.usb", 6);
  // Trigger 6 with a range starting at 4 is stored as 6 - 4 = 2.
  ASSERT_TRUE(source->SavePortion(folder / "q.usb", 4, 9, false, nullptr));
  EXPECT_EQ(U32(legacytest::ReadFile(folder / "q.usb"), 30), 2u);
}

// Hiding NAK'd traffic removes the IN as well as its NAK, packets 4 and 5, so 10 - 2 = 8 packets
// are saved. The information text still names packet 9 as the end, because the range counts hidden
// packets too.
TEST(Portions, HiddenPacketsLeftOut) {
  testsupport::TestFolder folder;
  auto doc = legacytest::FileDoc(kTraffic, folder / "a.usb");
  LegacyDisplayOptions options;
  options.hideNak = true;
  TraceViewState view;
  doc->ApplyHiding(options, view, false);
  CScrutanelDoc::SaveAsChoice choice;
  choice.path = folder / "all.usb";
  choice.first = 0;
  choice.last = 9;
  choice.skipHidden = true;
  choice.rename = false;
  ASSERT_TRUE(doc->SaveAs(choice, &view));
  doc.reset();
  CScrutanelDoc portion;
  ASSERT_TRUE(portion.OnOpenDocument(folder / "all.usb"));
  EXPECT_EQ(portion.GetPacketCount(), 8u);
  std::string info;
  portion.BuildFileInformationText(info);
  EXPECT_NE(info.find("to packet # 9.\r\nWithin this block some packets were hidden.\r\n\r\n"), std::string::npos);
}

TEST(Portions, PrimaryOnlyRangeOfTwoChannelsIsOneChannel) {
  testsupport::TestFolder folder;
  // Packets 0-2 are on the primary channel; 3 and 4, the two SOFs after the channel line, are
  // secondary.
  auto doc = legacytest::FileDoc("SOF 1\nIN 1 1\nNAK\ngap 50us\nchannel 1\nSOF 7\nSOF 8\n", folder / "two.usb");
  ASSERT_TRUE(doc->TwoChannels());
  ASSERT_TRUE(doc->SavePortion(folder / "one.usb", 0, 2, false, nullptr));
  CScrutanelDoc one;
  ASSERT_TRUE(one.OnOpenDocument(folder / "one.usb"));
  EXPECT_FALSE(one.TwoChannels());
  EXPECT_EQ(one.GetPacketCount(), 3u);
  // This range spans both channels: packets 1 and 2, then 3 and 4. The first secondary packet is
  // therefore renumbered 3 - 1 = 2.
  ASSERT_TRUE(doc->SavePortion(folder / "both.usb", 1, 4, false, nullptr));
  CScrutanelDoc both;
  ASSERT_TRUE(both.OnOpenDocument(folder / "both.usb"));
  EXPECT_TRUE(both.TwoChannels());
  EXPECT_EQ(both.FirstSecondary(), 2u);
}

TEST(Portions, ExportStopsOnceTheSizeIsOut) {
  auto doc = legacytest::MemoryDoc(
      "IN 4 1\nDATA0 01 02 03 04 05 06 07 08\nACK\n"
      "IN 4 1\nDATA1 11 12 13 14 15 16 17 18\nACK\n"
      "IN 4 1\nDATA0 21 22 23 24 25 26 27 28\nACK\n"
      "IN 5 1\nDATA0 99\nACK\n"
      "SOF 1\n");
  struct Case {
    std::int32_t size;
    std::size_t bytes;
  };
  // The size is a threshold, not an exact cut: transactions are exported whole. With 10, the first
  // gives 8 bytes, still short, so the second follows and the export stops at 16. Zero and -1 set
  // no limit and give all 24 bytes of address 4; the byte sent by address 5 is filtered out.
  for (const Case& c : {Case{10, 16}, Case{0, 24}, Case{-1, 24}}) {
    ExportRequest q;
    q.address = 4;
    q.binary = 1;
    q.sizeInBytes = c.size;
    std::vector<std::uint8_t> out;
    q.binarySink = &out;
    std::string text;
    doc->ExportData(0, doc->GetPacketCount() - 1, q, text);
    EXPECT_EQ(out.size(), c.bytes) << c.size;
  }
  // The first transaction reaches the size of 8 exactly, so the second must not appear.
  ExportRequest q;
  q.address = 4;
  q.printHeaders = 1;
  q.sizeInBytes = 8;
  std::string text;
  doc->ExportData(0, doc->GetPacketCount() - 1, q, text);
  EXPECT_EQ(text, "Transaction @ Packet #0, 8 bytes.  IN:ACKed\n01 02 03 04 05 06 07 08 \n\n");
  // Written to a text file, every line ends in CR LF.
  q.toScreen = 0;
  std::string file;
  q.textSink = &file;
  doc->ExportData(0, doc->GetPacketCount() - 1, q, text);
  EXPECT_EQ(file, "Transaction @ Packet #0, 8 bytes.  IN:ACKed\r\n01 02 03 04 05 06 07 08 \r\n\r\n");
}

// A transaction's kinds are those of its own packets: the token that ends
// it is the next transaction's, so an IN followed directly by an OUT token
// is exported with the INs only.
TEST(Portions, ExportTakesEachTransactionsOwnKind) {
  // Packets 0-2 are an IN, 3-5 an OUT and 6-8 an IN, all ACKed, so only the token mask separates
  // the cases.
  auto doc = legacytest::MemoryDoc(
      "IN 4 1\nDATA0 01 02\nACK\nOUT 4 1\nDATA0 05\nACK\nIN 4 1\nDATA1 03\nACK\nSOF 1\n");
  struct Case {
    std::uint32_t tokens;
    std::string text;
  };
  // The mask bit is the low nibble of the stored PID byte: 6 for IN (0x96), 7 for OUT (0x87). The
  // handshake mask below follows the same pattern, 2048 being 1 << 11 for ACK (0x4B).
  const Case cases[] = {
      {1u << 7, "Transaction @ Packet #3, 1 bytes.  OUT:ACKed\n05 \n\n"},
      {1u << 6, "Transaction @ Packet #0, 2 bytes.  IN:ACKed\n01 02 \n\n"
                "Transaction @ Packet #6, 1 bytes.  IN:ACKed\n03 \n\n"},
  };
  for (const Case& c : cases) {
    ExportRequest q;
    q.address = 4;
    q.tokenMask = c.tokens;
    q.qualifyHandshake = 1;
    q.handshakeMask = 2048;
    q.printHeaders = 1;
    std::string text;
    doc->ExportData(0, doc->GetPacketCount() - 1, q, text);
    EXPECT_EQ(text, c.text) << c.tokens;
  }
}

// The pair after b must not gain a second CR, while each of the two adjacent line feeds at the end
// gets its own.
TEST(Portions, CrLfConversionKeepsExistingPairs) {
  EXPECT_EQ(ToCrLf("a\nb\r\nc\n\n"), "a\r\nb\r\nc\r\n\r\n");
}
