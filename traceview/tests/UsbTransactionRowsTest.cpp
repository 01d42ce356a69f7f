// Transaction rows over a synthesized trace decoded into transactions:
// tokens, address and endpoint, the request fields of a SETUP, handshakes,
// split-token fields, the not-completed note and error notes.
#include <QMenu>
#include <gtest/gtest.h>

#include "trace/tests/LevelDecodeFixture_p.h"
#include "traceview/CUsbCell.h"
#include "traceview/tests/UsbRowTestSupport_p.h"

namespace {

using Texts = std::vector<std::string>;

// Unlike the packet row fixture, this one sets the document's pool, so the document reports its
// transactions as decoded. The view points into the decoded document that the base class holds.
class UsbTransactionRowsTest : public LevelDecodeTest {
 protected:
  // Decodes the trace into levels 1 to top and shows it in the view.
  void Show(const std::string& text, int top = 1) {
    Decode(text, top);
    view.usb.pool = doc_->store.get();
    view.usb.source = doc_->trace.get();
  }
  // The index counts within its level: level 1 holds transactions, level 2 split transactions and
  // level 3 transfers. Show must have decoded up to that level first.
  std::unique_ptr<CTraLine> Row(std::uint32_t index, int level = 1) {
    auto row = std::make_unique<CTraLine>(MakeItemId(level, index), 0, false, 0);
    row->SetView(&view);
    return row;
  }
  // This is the stored record itself, not a copy, so writing through it changes what rows built
  // afterwards show.
  std::uint8_t* Record(std::uint32_t transaction) { return doc_->store->GetRecordAddress(MakeItemId(1, transaction)); }
  // The cells after the item number.
  Texts Fields(CTraceLine& row) {
    Texts all = CellTexts(row);
    if (!all.empty()) all.erase(all.begin());
    return all;
  }

  FieldNamesInstalled names;
  FakeUsbView view;
};

TEST_F(UsbTransactionRowsTest, TransactionsShowTokensDataAndHandshakes) {
  Show(
      "SETUP 0 0\nDATA0 80 06 00 01 00 00 40 00\nACK\n"  // 0
      "IN 5 1\nNAK\n"                                    // 1
      "OUT 5 2\nDATA1 11 22\nACK\n");                    // 2
  auto setup = Row(0);
  EXPECT_EQ(CellTexts(*setup).front(), "Transaction=0");
  // The request cells come from the eight data bytes, with 16-bit fields low byte first: 80 gives
  // D->H, Tp=S and R=D, 00 01 gives wValue 0x0100, and 40 00 gives wLength 64. They take the place
  // of a data cell.
  EXPECT_EQ(Fields(*setup), (Texts{"F=S", "SETUP=0xB4", "ADDR=0", "ENDP=0", "T=0", "D=D->H", "Tp=S", "R=D",
                                   "bRequest=0x06", "wValue=0x0100", "wIndex=0x0000", "wLength=64", "ACK=0x4B"}));
  auto nak = Row(1);
  EXPECT_EQ(Fields(*nak), (Texts{"F=S", "IN=0x96", "ADDR=5", "ENDP=1", "NAK=0x5A"}));
  view.flags[MakeItemId(1, 2)] = CTraceLine::kDataBlockFlag;
  auto out = Row(2);
  EXPECT_EQ(Fields(*out), (Texts{"F=S", "OUT=0x87", "ADDR=5", "ENDP=2", "T=1", "Data=11 22", "ACK=0x4B"}));
  // The SETUP data read for the cells are the request's bytes in USB order.
  std::string caption;
  // GetCaption gives the handshake cell's general caption, while CaptionText, which CellTexts
  // uses, gives "ACK" for the same cell.
  FindCell(*setup, UsbCellKind::kAck)->GetCaption(caption);
  EXPECT_EQ(caption, "Hand");
}

TEST_F(UsbTransactionRowsTest, KnownRequestsAreNamed) {
  Show("SETUP 0 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n");
  // The same kind of request shows as bRequest=0x06 and wValue=0x0100 while the host knows no
  // definition. The switch is set before the row is made so that its cells are built with the
  // names.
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
  // The IN to address 6 gets no answer before the SOF, so transaction 0 stays open. The NAKed IN
  // is transaction 1, whose record the error cases below change.
  Show("IN 6 3\ngap 3us\nSOF 8\nIN 5 1\nNAK\n");
  // The note about an unconnected address is expected with a filled device table and no traffic
  // from the address. Once traffic is seen, the plain text remains.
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
    // The error code is the low nibble of byte 3. The mask clears the code of the previous case
    // and keeps the high nibble, since the change stays in the store. Code 12 still yields an
    // error cell, but with no text.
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
  Show("OUT 5 2\nDATA0 44\nACK\n");
  // The packets still hold a DATA0, but the row goes by the decoded record: with these two bytes
  // overwritten it must show neither the data PID nor the data, and keep the handshake.
  Record(0)[4] = 0x80;
  Record(0)[5] = 0xFF;
  auto row = Row(0);
  EXPECT_EQ(FindCell(*row, CellKind::kData), nullptr);
  EXPECT_EQ(FindCell(*row, UsbCellKind::kData0), nullptr);
  EXPECT_NE(FindCell(*row, UsbCellKind::kAck), nullptr);
}

TEST_F(UsbTransactionRowsTest, SplitTransactionsShowTheirSplitToken) {
  Show(
      "speed hs\nSPLIT 2 3 start et=interrupt s=1\nIN 5 1\nNAK\n"
      "speed hs\nSPLIT 2 3 start et=iso\nOUT 5 2\nDATA0 01 02\n");
  auto interrupt = Row(0);
  const Texts fields = Fields(*interrupt);
  ASSERT_GE(fields.size(), 4u);
  EXPECT_EQ(Texts(fields.begin() + 1, fields.begin() + 5), (Texts{"SSplit=Int", "Hub Addr=2", "Port=3", "Speed=Low"}));
  auto iso = Row(1);
  // The SPLIT line gives neither s nor e, and both are then 0. For an isochronous OUT that means a
  // middle piece of the data.
  CCell* position = FindCell(*iso, UsbCellKind::kPosition);
  ASSERT_NE(position, nullptr);
  EXPECT_EQ(position->ValueText(), "Middle");
}

}  // namespace

namespace {

TEST_F(UsbTransactionRowsTest, ControlTransfersShowTheRequestAndTheDataStage) {
  // Setup, data and status stages become one transfer. The empty DATA1 is the zero-length status
  // stage and adds no data: the count is the 4 bytes of the IN, although wLength, from 12 00,
  // asked for 18.
  Show(
      "SETUP 1 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n"
      "IN 1 0\nDATA1 12 01 00 02\nACK\n"
      "OUT 1 0\nDATA1\nACK\n",
      3);
  ASSERT_GE(Count(3), 1u);
  auto transfer = Row(0, 3);
  EXPECT_EQ(CellTexts(*transfer).front(), "Transfer=0");
  EXPECT_EQ(Fields(*transfer), (Texts{"F=S", "Control=GET", "ADDR=1", "ENDP=0", "D=D->H", "Tp=S", "R=D",
                                      "bRequest=0x06", "wValue=0x0100", "wIndex=0x0000", "wLength=18", "Data=4 bytes",
                                      "ACK=0x4B"}));
}

TEST_F(UsbTransactionRowsTest, DataTransfersAndTheirType) {
  Show("IN 5 1\nDATA0 01 02 03\nACK\nIN 5 1\nDATA1 04\nACK\n", 3);
  ASSERT_GE(Count(3), 1u);
  auto transfer = Row(0, 3);
  CCell* type = FindCell(*transfer, UsbCellKind::kTransferIn);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->CaptionText(), "Interrupt");
  EXPECT_EQ(type->ValueText(), "IN");
  // The decoders did not learn the endpoint's type: it may be changed.
  EXPECT_NE(type->CaptionDescription().find("Due to decoding ambiguities"), std::string::npos);
  // The document's default of -1 stands for a type that is not known, which brings the note about
  // ambiguities. With type 3, interrupt, only the plain description is left.
  view.usb.endpointType = 3;
  EXPECT_EQ(FindCell(*Row(0, 3), UsbCellKind::kTransferIn)->CaptionDescription(), "Interrupt Transfer");
}

TEST_F(UsbTransactionRowsTest, SplitTransactionsAndSplitTransfersNameHubAndPort) {
  // The start split with its ACK and the complete split with its data join into a single row at
  // level 2. Hub address 2 and port 3 in the descriptions come from the SPLIT lines.
  Show("speed hs\nSOF 10\n"
       "SPLIT 2 3 start et=bulk\nIN 5 1\nACK\nSPLIT 2 3 complete et=bulk\nIN 5 1\nDATA0 01 02\n",
       3);
  ASSERT_GE(Count(2), 1u);
  auto split = Row(0, 2);
  CCell* speed = FindCell(*split, UsbCellKind::kFullSpeed);
  ASSERT_NE(speed, nullptr);
  EXPECT_EQ(speed->ValueText(), "H");
  EXPECT_EQ(speed->CaptionDescription(),
            "This Full speed transaction is executed on\nHigh speed bus using splits.\nThe device is attached to port 3 "
            "on hub with address 2");
  ASSERT_GE(Count(3), 1u);
  auto transfer = Row(0, 3);
  CCell* transferSpeed = FindCell(*transfer, UsbCellKind::kFullSpeed);
  ASSERT_NE(transferSpeed, nullptr);
  EXPECT_EQ(transferSpeed->CaptionDescription(),
            "This Full speed transfer is executed on\nHigh speed bus using split transactions.\nThe device is attached "
            "to port 3 on hub with address 2");
}

}  // namespace

namespace {

TEST_F(UsbTransactionRowsTest, TimeToTheNextRowOnTwoChannelTraces) {
  Show("IN 5 1\nNAK\ngap 10us\nIN 5 1\nNAK\n");
  view.usb.channelCount = 2;
  auto first = Row(0);
  auto second = Row(1);
  // The time runs from this row to the one in view.nextRow, a plain pointer, so both rows are kept
  // in variables while the cells are read.
  view.nextRow = second.get();
  CCell* time = FindCell(*first, CellKind::kIdle);
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->CaptionText(), "Time");
  EXPECT_EQ(time->CaptionDescription(),
            "This time is measured from the beginning of the first packet in this \ntransaction to the beginning of "
            "the first packet in the next transaction on the screen");
  // IN, its NAK and the 10 µs gap before the next IN.
  EXPECT_EQ(time->ValueText(), " 15.000 \xC2\xB5s");
  // A next row that started earlier gives a negative time and says why.
  view.nextRow = first.get();
  auto later = Row(1);
  CCell* negative = FindCell(*later, CellKind::kIdle);
  ASSERT_NE(negative, nullptr);
  EXPECT_NE(negative->CaptionDescription().find("\nIt is negative because this transaction started later\nthen the "
                                                "next transaction on the screen"),
            std::string::npos);
  // One channel without a second configuration word: no time cell.
  view.usb.channelCount = 1;
  // A next row is set here too, so the absent cell is due to the channel count and not to the lack
  // of a row to measure to.
  view.nextRow = second.get();
  EXPECT_EQ(FindCell(*Row(0), CellKind::kIdle), nullptr);
}

}  // namespace
