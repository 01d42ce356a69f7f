// The rows of USB packets and bus conditions: each packet kind's cells in
// order, the cells forced into view by errors, generator statements, and
// who sent a packet.
#include <gtest/gtest.h>

#include "traceview/CUsbCell.h"
#include "traceview/tests/UsbRowTestSupport_p.h"

namespace {

using Texts = std::vector<std::string>;

// The cells between the packet number and the time stamp.
Texts Fields(CTraceLine& row) {
  // The number and the time stamp are dropped by text prefix, not by position, so a channel tag in
  // front of them would be kept.
  Texts all = CellTexts(row);
  Texts out;
  for (const std::string& t : all) {
    if (t.rfind("Packet=", 0) == 0 || t.rfind("Time Stamp=", 0) == 0) continue;
    out.push_back(t);
  }
  return out;
}

bool AnyError(CTraceLine& row) {
  bool error = false;
  row.ForEachCell([&](CCell& cell) {
    cell.PrepareDraw();
    error = error || cell.IsError() || cell.IsWarning();
  });
  return error;
}

// Google Test makes a new fixture object for each test, so records and view switches start at
// their defaults, and the UsbRowFixture constructor clears the origin state left by the test
// before.
class UsbPacketRowsTest : public ::testing::Test, public UsbRowFixture {};

TEST_F(UsbPacketRowsTest, EachPacketKindBuildsItsRow) {
  struct Case {
    const char* line;
    Texts cells;
  };
  // PID values are written with the first bit on the wire leftmost: the IN PID, 0x69 in the USB
  // standard's usual notation, goes out low bit first and reads 0x96 here. The cases share one
  // record source and one origin state, so their order matters: DATA0 follows the SOF and its
  // direction is "?", while right after the IN it would be "<--".
  const Case cases[] = {
      {"IN 1 2", {"Dir=-->", "F=S", "Sync=00000001", "IN=0x96", "ADDR=1", "ENDP=2", "CRC5=0x03",
                  "EOP=250.000 ns"}},
      {"SOF 1234", {"Dir=-->", "F=S", "Sync=00000001", "SOF=0xA5", "Frame #=1234", "CRC5=0x00",
                    "EOP=250.000 ns"}},
      {"DATA0 80 06", {"Dir=?", "F=S", "Sync=00000001", "DATA0=0xC3", "Data=2 bytes", "CRC16=0xF8B1",
                       "EOP=250.000 ns"}},
      {"NAK", {"Dir=<--", "F=S", "Sync=00000001", "NAK=0x5A", "EOP=250.000 ns"}},
      {"PRE", {"Dir=-->", "F=S", "Sync=00000001", "PRE=0x3C"}},
      {"speed hs\nSPLIT 2 3 start et=bulk",
       {"Dir=-->", "H=S", "SPLIT=0x1E", "SC=0", "Hub Addr=2", "Port=3", "S=0", "E=0", "ET=Bulk", "CRC5=0x05",
        "Pkt Len=9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto row = RowOf(c.line);
    EXPECT_EQ(Fields(*row), c.cells);
    EXPECT_FALSE(AnyError(*row));
    EXPECT_EQ(CellTexts(*row).front(), "Packet=" + std::to_string(ItemIndex(row->GetItem())));
    EXPECT_EQ(CellTexts(*row).back().rfind("Time Stamp=0000", 0), 0u);
  }
}

TEST_F(UsbPacketRowsTest, BusConditionRowsShowTheirConditionCell) {
  struct Case {
    std::vector<std::uint8_t> record;
    Texts cells;
  };
  records.channelSpeed[0] = 1;
  std::vector<std::uint8_t> vbus = EventRecord(44, 6.0);
  // Durations are in nanoseconds and the unit follows their size: 50.0 reads "50 ns", 1500.0 reads
  // 1.500 µs, 5e6 reads 5.000 ms and 2.5e9 reads 2.500 sec. Codes 44 and 40 show no duration. The
  // bytes \xC2\xB5 are the micro sign in UTF-8.
  const Case cases[] = {
      {EventRecord(7, 50.0), {"Dir=-->", "SE0=50 ns"}},
      {EventRecord(6, 1500.0), {"Dir=-->", "SE1=  1.500 \xC2\xB5s"}},
      {EventRecord(4, 5e6), {"Dir=-->", "Suspend=  5.000 ms"}},
      {EventRecord(5, 2.5e9), {"Dir=?", "Resume= 2.500 sec"}},
      {EventRecord(0, 2e6), {"Dir=?", "Chirp K=  2.000 ms"}},
      {EventRecord(3, 4e6), {"Dir=?", "Full Speed J (Suspend)=  4.000 ms"}},
      {vbus, {"Dir=?", "VBus Voltage=Rising above 4.40 Volts"}},
      {EventRecord(40, 1.0), {"Dir=-->", "Bad PID=8 bytes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cells[1]);
    auto row = Row(Add(c.record));
    EXPECT_EQ(Fields(*row), c.cells);
  }
}

TEST_F(UsbPacketRowsTest, ABusConditionTooShortToHoldItsDurationShowsNoneOfTheNextRecord) {
  // Two bytes of the duration recorded, then the next record's header.
  struct Case {
    int code;
    Texts cells;
  };
  const Case cases[] = {{0, {"Dir=?", "Chirp K=0 ns"}}, {4, {"Dir=-->", "Suspend=0 ns"}}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> cut = EventRecord(c.code, 5e6);
    // The duration is an eight-byte double at offset 10, so a length of 12 keeps two bytes of it.
    cut.resize(12);
    const LevelItemId item = Add(cut);
    std::vector<std::uint8_t> next = EventRecord(6, 1.0);
    // Were the other six duration bytes read from this record, the double's top bytes would be
    // 0x41 0x41 on a little-endian machine. That is about 2.26e6, so the cell would show some 2.26
    // ms instead of 0 ns.
    std::fill(next.begin() + 1, next.begin() + 10, 0x41);
    Add(next);
    EXPECT_EQ(Fields(*Row(item)), c.cells);
  }
}

TEST_F(UsbPacketRowsTest, ErrorsForceHiddenCellsIntoView) {
  view.options.SetCellHidingState(UsbCellKind::kSync, 1);
  view.options.SetCellHidingState(UsbCellKind::kCrc5, 1);
  // Sync and CRC5 hidden: a clean token shows neither.
  auto clean = RowOf("OUT 3 1");
  EXPECT_EQ(FindCell(*clean, UsbCellKind::kSync), nullptr);
  EXPECT_EQ(FindCell(*clean, UsbCellKind::kCrc5), nullptr);
  // A bit-stuff error brings the sync cell back, a bad CRC5 the CRC cell.
  auto stuffed = RowOf("OUT 3 1 stuff=00");
  ASSERT_NE(FindCell(*stuffed, UsbCellKind::kSync), nullptr);
  EXPECT_TRUE(FindCell(*stuffed, UsbCellKind::kSync)->IsError());
  // The option replaces the CRC in the record, while the row works out 0x07 from address 3 and
  // endpoint 1. The cell's text carries the recorded value, its description the calculated one.
  auto badCrc = RowOf("OUT 3 1 crc5=0x00");
  CCell* crc = FindCell(*badCrc, UsbCellKind::kCrc5);
  ASSERT_NE(crc, nullptr);
  std::string text;
  crc->WriteText(text, 80, 0);
  EXPECT_EQ(text, "CRC5(0x00)-BAD ");
  EXPECT_EQ(crc->CaptionDescription(), "Bad CRC. Calculated=0x07");
}

TEST_F(UsbPacketRowsTest, GeneratorStatementsStandInForTheSync) {
  view.usb.generator = true;
  // A host PID statement: expected-PID cell, PID, address and endpoint only.
  auto token = RowOf("IN 1 2 status=4");
  EXPECT_EQ(Fields(*token), (Texts{"Dir=-->", "F=S", "Expected=Host PID", "IN=0x96", "ADDR=1", "ENDP=2"}));
  auto sof = RowOf("SOF 9 status=5");
  EXPECT_EQ(Fields(*sof), (Texts{"Dir=-->", "F=S", "Possible=Host PID", "SOF=0xA5"}));
  // A suspend statement has no duration of its own.
  std::vector<std::uint8_t> suspend = EventRecord(4, 5e6);
  // The header's top bit and six bytes after the duration make the event record a statement. The
  // 5e6 ns are still in the record, yet the cell's value must be empty.
  suspend[0] |= 0x80;
  suspend.insert(suspend.end(), {6, 0, 6, 0, 0, 0});
  auto bus = Row(Add(suspend));
  EXPECT_EQ(Fields(*bus), (Texts{"Dir=-->", "Expected=Bus Cond", "Suspend="}));
  // A low-speed SE0 statement of keep-alive length.
  view.usb.fileSpeed = 2;
  // A low-speed bit lasts about 667 ns at 1.5 Mb/s, so 1333 ns is two bit times, the SE0 length of
  // a keep-alive. 2500 ns is well past that and gets the general description.
  for (const auto& [duration, description] :
       {std::pair{1333.0, "'frame=KEEP_ALIVE'"}, std::pair{2500.0, "host driven bus condition"}}) {
    std::vector<std::uint8_t> se0 = EventRecord(7, duration);
    se0[0] |= 0x80;
    se0.insert(se0.end(), {6, 0, 6, 0, 0, 0});
    auto keepAlive = Row(Add(se0));
    CCell* cell = FindCell(*keepAlive, UsbCellKind::kExpectedPid);
    ASSERT_NE(cell, nullptr);
    EXPECT_NE(cell->CaptionDescription().find(description), std::string::npos) << duration;
  }
}

TEST_F(UsbPacketRowsTest, DataPacketsCutByTheRecordingShowTheirCrcBytesAsData) {
  // Three data bytes and two CRC bytes give "5 bytes", and the ">" marks the count as a lower
  // bound. No CRC16 or EOP cell follows.
  auto row = RowOf("DATA1 01 02 03 truncated=1 eop=0");
  EXPECT_EQ(Fields(*row), (Texts{"Dir=?", "F=S", "Sync=00000001", "DATA1=0xD2", "Data=>5 bytes"}));
  CCell* pid = FindCell(*row, UsbCellKind::kData1);
  ASSERT_NE(pid, nullptr);
  EXPECT_TRUE(pid->IsWarning());
  EXPECT_NE(pid->CaptionDescription().find("\nLast Packet: may have been truncated during recording."),
            std::string::npos);
}

TEST_F(UsbPacketRowsTest, TheSearchMatchSelectsDataAndMarksTheItem) {
  const LevelItemId item = AddLine("DATA0 11 22 33 44");
  view.matchItem = item;
  // Offset 1 and length 2 cover the bytes 22 33. Match and flag are set before the cells are
  // built, and the data block flag makes the cell list its bytes instead of a count.
  view.matchStart = 1;
  view.matchLength = 2;
  view.flags[item] = CTraceLine::kDataBlockFlag;
  auto row = Row(item);
  row->EnsureCells();
  EXPECT_EQ(view.matchFlagged, item);
  CCell* data = FindCell(*row, CellKind::kData);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->ValueText(), "11 22 33 44");
}

TEST_F(UsbPacketRowsTest, OriginFollowsTheTransactionFlow) {
  const LevelItemId first = AddLine("IN 1 1");
  AddLine("DATA1 01");
  AddLine("ACK");
  AddLine("OUT 1 2");
  AddLine("DATA0 02");
  AddLine("ACK");
  // The device sends the data of an IN and the handshake of an OUT; the host sends the rest. The
  // loop must visit the rows in trace order, because each origin is worked out from the packets
  // seen before.
  const char* expected[] = {"-->", "<--", "-->", "-->", "-->", "<--"};
  for (int i = 0; i < 6; ++i) {
    auto row = Row(first + static_cast<LevelItemId>(i));
    CCell* direction = FindCell(*row, UsbCellKind::kDirection);
    ASSERT_NE(direction, nullptr);
    EXPECT_EQ(direction->ValueText(), expected[i]) << i;
  }
  // Out of order (not the packet after the last one seen) and without
  // decoded transactions, a data packet's origin is unknown.
  auto again = Row(first + 1);
  EXPECT_EQ(FindCell(*again, UsbCellKind::kDirection)->ValueText(), "?");
}

TEST_F(UsbPacketRowsTest, APacketAfterPreIsJudgedByThePacketBeforeIt) {
  const LevelItemId first = AddLine("speed ls\nIN 1 1");
  AddLine("PRE");
  AddLine("speed ls\nDATA1 01");
  // This pass builds all three rows and lets them go, then the reset clears the origin state they
  // share. The second pass must find the origin again, so the IN and PRE cells are built before
  // the data row is asked.
  for (int i = 0; i < 3; ++i) Row(first + static_cast<LevelItemId>(i))->EnsureCells();
  CPacketLine::ResetOriginState();
  auto in = Row(first);
  in->EnsureCells();
  auto pre = Row(first + 1);
  pre->EnsureCells();
  auto data = Row(first + 2);
  EXPECT_EQ(FindCell(*data, UsbCellKind::kDirection)->ValueText(), "<--");
}

TEST_F(UsbPacketRowsTest, TwoChannelTracesTagTheChannelAndTimeTheIdle) {
  view.usb.channelMask = 3;
  view.usb.channelCount = 2;
  view.usb.twoChannel = true;
  const LevelItemId first = AddLine("IN 1 1");
  const LevelItemId second = AddLine("gap 2us\nNAK");
  // The view keeps a plain pointer to the next row, so this one must stay alive while the cells of
  // the first row are read.
  auto next = Row(second);
  view.nextRow = next.get();
  auto row = Row(first);
  const Texts cells = CellTexts(*row);
  ASSERT_GE(cells.size(), 3u);
  EXPECT_EQ(cells.front(), "0=");
  CCell* idle = FindCell(*row, CellKind::kIdle);
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(idle->CaptionText(), "Idle");
  EXPECT_NE(idle->CaptionDescription().find("\nThis packet's duration was approximately"), std::string::npos);
}

}  // namespace
