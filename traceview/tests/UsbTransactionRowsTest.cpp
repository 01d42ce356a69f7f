// Transaction rows over a synthesized trace decoded into transactions:
// tokens, address and endpoint, the request fields of a SETUP, handshakes,
// split-token fields, the not-completed note and error notes.
#include <QMenu>
#include <gtest/gtest.h>

#include "trace/CUsbTransactionDecoder.h"
#include "trace/tests/SynthDocument_p.h"
#include "traceview/CUsbCell.h"
#include "traceview/tests/UsbRowTestSupport_p.h"

namespace {

using Texts = std::vector<std::string>;

class UsbTransactionRowsTest : public ::testing::Test {
 protected:
  // Decodes the trace into transactions and shows it in the view.
  void Decode(const std::string& text) {
    doc_ = std::make_unique<SynthDocument>(text);
    ASSERT_TRUE(doc_->SetupLevel(1));
    CUsbTransactionDecoder decoder(doc_.get(), doc_->store.get(), doc_->store->GetRecordMemory(1));
    decoder.Run();
    doc_->store->MarkLevelComplete(1);
    view.usb.pool = doc_->store.get();
    view.usb.source = doc_->trace.get();
  }
  std::unique_ptr<CTraLine> Row(std::uint32_t transaction) {
    auto row = std::make_unique<CTraLine>(MakeItemId(1, transaction), 0, false, 0);
    row->SetView(&view);
    return row;
  }
  std::uint8_t* Record(std::uint32_t transaction) { return doc_->store->GetRecordAddress(MakeItemId(1, transaction)); }
  // The cells after the item number.
  Texts Fields(CTraceLine& row) {
    Texts all = CellTexts(row);
    if (!all.empty()) all.erase(all.begin());
    return all;
  }

  FieldNamesInstalled names;
  FakeUsbView view;
  std::unique_ptr<SynthDocument> doc_;
};

TEST_F(UsbTransactionRowsTest, TransactionsShowTokensDataAndHandshakes) {
  Decode(
      "SETUP 0 0\nDATA0 80 06 00 01 00 00 40 00\nACK\n"  // 0
      "IN 5 1\nNAK\n"                                    // 1
      "OUT 5 2\nDATA1 11 22\nACK\n");                    // 2
  auto setup = Row(0);
  EXPECT_EQ(CellTexts(*setup).front(), "Transaction=0");
  EXPECT_EQ(Fields(*setup), (Texts{"F=S", "SETUP=0xB4", "ADDR=0", "ENDP=0", "T=0", "D=D->H", "Tp=S", "R=D",
                                   "bRequest=0x06", "wValue=0x0100", "wIndex=0x0000", "wLength=64", "ACK=0x4B"}));
  auto nak = Row(1);
  EXPECT_EQ(Fields(*nak), (Texts{"F=S", "IN=0x96", "ADDR=5", "ENDP=1", "NAK=0x5A"}));
  view.flags[MakeItemId(1, 2)] = CTraceLine::kDataBlockFlag;
  auto out = Row(2);
  EXPECT_EQ(Fields(*out), (Texts{"F=S", "OUT=0x87", "ADDR=5", "ENDP=2", "T=1", "Data=11 22", "ACK=0x4B"}));
  // The SETUP data read for the cells are the request's bytes in USB order.
  std::string caption;
  FindCell(*setup, UsbCellKind::kAck)->GetCaption(caption);
  EXPECT_EQ(caption, "Hand");
}

TEST_F(UsbTransactionRowsTest, KnownRequestsAreNamed) {
  Decode("SETUP 0 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n");
  view.knowGetDescriptor = true;
  auto setup = Row(0);
  CCell* request = FindCell(*setup, UsbCellKind::kBRequest);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->ValueText(), "GET_DESCRIPTOR");
  EXPECT_EQ(FindCell(*setup, UsbCellKind::kWValue)->ValueText(), "DEVICE");
  // The request cells and the SETUP token carry the request decoding menu.
  QMenu menu;
  request->BuildContextMenu(menu);
  ASSERT_EQ(view.requestMenus.size(), 1u);
  EXPECT_EQ(view.requestMenus[0].first, 0);
  EXPECT_EQ(view.requestMenus[0].second, (UsbDecodeKey{0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(UsbTransactionRowsTest, UnansweredTransactionsAndErrorCodes) {
  Decode("IN 6 3\ngap 3us\nSOF 8\nIN 5 1\nNAK\n");
  view.usb.deviceTableEmpty = false;
  view.usb.trafficSeen = false;
  auto open = Row(0);
  CCell* note = FindCell(*open, UsbCellKind::kNotComplete);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->CaptionDescription(),
            "Transaction not completed\nNo traffic seen anywhere from this address,\nso it is probably not connected "
            "to the cable being analyzed.");
  view.usb.trafficSeen = true;
  EXPECT_EQ(FindCell(*Row(0), UsbCellKind::kNotComplete)->CaptionDescription(), "Transaction not completed");

  struct Case {
    int code;
    const char* value;
    const char* description;
  };
  const Case cases[] = {
      {2, "CRC5 Error", "CRC5 error in one of the packets"},
      {6, "Turnaround/Timeout Error", "Turnaround time too long or response completely missing"},
      {12, "", ""},
  };
  for (const Case& c : cases) {
    Record(1)[3] = static_cast<std::uint8_t>((Record(1)[3] & 0xF0) | c.code);
    auto row = Row(1);
    CCell* error = FindCell(*row, CellKind::kError);
    ASSERT_NE(error, nullptr) << c.code;
    EXPECT_EQ(error->CaptionText(), "Error");
    EXPECT_EQ(error->ValueText(), c.value);
    EXPECT_EQ(error->CaptionDescription(), c.description);
  }
}

TEST_F(UsbTransactionRowsTest, NoDataPhaseMeansNoDataCells) {
  Decode("OUT 5 2\nDATA0 44\nACK\n");
  Record(0)[4] = 0x80;
  Record(0)[5] = 0xFF;
  auto row = Row(0);
  EXPECT_EQ(FindCell(*row, CellKind::kData), nullptr);
  EXPECT_EQ(FindCell(*row, UsbCellKind::kData0), nullptr);
  EXPECT_NE(FindCell(*row, UsbCellKind::kAck), nullptr);
}

TEST_F(UsbTransactionRowsTest, SplitTransactionsShowTheirSplitToken) {
  Decode(
      "speed hs\nSPLIT 2 3 start et=interrupt s=1\nIN 5 1\nNAK\n"
      "speed hs\nSPLIT 2 3 start et=iso\nOUT 5 2\nDATA0 01 02\n");
  auto interrupt = Row(0);
  const Texts fields = Fields(*interrupt);
  ASSERT_GE(fields.size(), 4u);
  EXPECT_EQ(Texts(fields.begin() + 1, fields.begin() + 5), (Texts{"SSplit=Int", "Hub Addr=2", "Port=3", "Speed=Low"}));
  auto iso = Row(1);
  CCell* position = FindCell(*iso, UsbCellKind::kPosition);
  ASSERT_NE(position, nullptr);
  EXPECT_EQ(position->ValueText(), "Middle");
}

}  // namespace
