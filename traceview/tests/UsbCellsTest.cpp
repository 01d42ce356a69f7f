// The texts, flags and menus of the USB cells for the examples their
// fields are known by: sync patterns, PIDs and their errors, CRC checks,
// end of packet, frame numbers, bus conditions, VBus, On-The-Go, splits,
// requests, transfers, time stamps and generator statements.
#include <QMenu>
#include <gtest/gtest.h>

#include "traceview/CCaptionMenu.h"
#include "traceview/CUsbBusConditionCells.h"
#include "traceview/CUsbDataCells.h"
#include "traceview/CUsbEopCells.h"
#include "traceview/CUsbItemCells.h"
#include "traceview/CUsbOtgCells.h"
#include "traceview/CUsbPacketCells.h"
#include "traceview/CUsbRequestCells.h"
#include "traceview/CUsbSplitCells.h"
#include "traceview/tests/UsbRowTestSupport_p.h"

namespace {

// gtest builds a new fixture object for every test, but within one test the view options and
// record settings keep what an earlier step set. That is why tests put values such as the divider
// back before going on to the next check.
class UsbCellsTest : public ::testing::Test, public UsbRowFixture {
 protected:
  // A row of a record, whose cells the test makes itself.
  std::unique_ptr<CPacketLine> Bare(std::vector<std::uint8_t> record) { return Row(Add(std::move(record))); }

  // Separators come back as "-", so a test can check grouping and order as well as the texts. The
  // texts are copied out because the menu lives only until this helper returns.
  std::vector<std::string> MenuTexts(CCell& cell) {
    QMenu menu;
    cell.BuildContextMenu(menu);
    std::vector<std::string> out;
    for (QAction* a : menu.actions()) out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return out;
  }
};

// ---- sync ----

TEST_F(UsbCellsTest, SyncShowsDetectedZerosByFormatAndBitOrder) {
  // Zeros that were not detected read as ones in hex and as underscores in binary. Five of seven
  // zeros at full speed give 10000011, which is 0x83; bit order 2 mirrors this to 11000001, which
  // is 0xC1. At high speed format 3 gives a count instead of the digits, and formats 2 and 4 leave
  // the cell with no text and no width.
  struct Case {
    const char* speed;
    int zeros, format, order;
    const char* value;
  };
  const Case cases[] = {
      {"fs", 7, 1, 1, "0x80"},       {"fs", 7, 3, 1, "10000000"},   {"fs", 5, 1, 1, "0x83"},
      {"fs", 5, 3, 1, "100000__"},   {"fs", 5, 1, 2, "0xC1"},       {"fs", 5, 3, 2, "__000001"},
      {"hs", 12, 3, 1, "12 zeros"},  {"hs", 31, 1, 1, "0x80000000"}, {"fs", 7, 2, 1, ""},
      {"fs", 7, 4, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.speed) + " " + std::to_string(c.zeros) + " " + std::to_string(c.format) + " " +
                 std::to_string(c.order));
    auto row = Bare(SynthRecord(std::string("speed ") + c.speed + "\nACK"));
    view.options.SetCellFormat(UsbCellKind::kSync, c.format);
    view.options.SetCellBitOrder(UsbCellKind::kSync, c.order);
    CUsbSyncCell cell(row.get(), c.zeros);
    cell.PrepareText();
    EXPECT_EQ(cell.ValueText(), c.value);
    if (c.format == 2 || c.format == 4) {
      EXPECT_EQ(cell.GetWidthFactor(), 0.0);
    }
    // A complete sync is 31 zeros at high speed and 7 at full speed. Below that the description
    // explains the underscores, even when the chosen format does not draw them.
    const bool all = c.zeros == (std::string(c.speed) == "hs" ? 31 : 7);
    EXPECT_EQ(cell.CaptionDescription(),
              all ? "Packet synchronization bits" : "Underscores indicate Sync bits not detected by the analyzer");
  }
  // All seven zeros are present here, so the error comes from the record's stuffing state and not
  // from the zero count. Its text replaces the usual sync description.
  auto stuffed = Bare(SynthRecord("ACK stuff=00"));
  CUsbSyncCell bad(stuffed.get(), 7);
  bad.PrepareText();
  EXPECT_TRUE(bad.IsError());
  EXPECT_EQ(bad.CaptionDescription(), "Bit stuff error. Packet unreliable.");
}

// ---- PID ----

TEST_F(UsbCellsTest, PidCellsListTheDecoderErrors) {
  auto row = Bare(SynthRecord("ACK"));
  // Flag 0x0002 is not a decoder error, so it leaves neither an error state nor an extra line in
  // the description. The length of 1 counts the PID byte alone.
  CUsbPidCell clean(row.get(), UsbStoredPid::kAck, 0x0002, false, 3, true);
  EXPECT_FALSE(clean.IsError());
  std::string caption;
  // GetCaption fills in a short form of the caption, separate from the CaptionText used elsewhere
  // in these tests.
  clean.GetCaption(caption);
  EXPECT_EQ(caption, "Hand");
  EXPECT_EQ(clean.CaptionDescription(), "Receiver accepts error-free data packet\n\nPacket length: 1 (w/o Sync or EOP)");
  // 0x0C00 has two bits set, 0x0400 and 0x0800, and the description gets one text for each, in a
  // line of their own between the meaning of the PID and the packet length.
  CUsbPidCell errors(row.get(), UsbStoredPid::kAck, 0x0C00, false, 3, false);
  EXPECT_TRUE(errors.IsError());
  EXPECT_EQ(errors.CaptionDescription(),
            "Receiver accepts error-free data packet\nData Toggle Error   Analyzer Internal Error   \n\nPacket "
            "length: 1 (w/o Sync or EOP)");
  // Flag 0x1000 with the fourth argument true gives a warning and no error, so the two states
  // exclude each other here.
  CUsbPidCell last(row.get(), UsbStoredPid::kAck, 0x1000, true, 3, false);
  EXPECT_FALSE(last.IsError());
  EXPECT_TRUE(last.IsWarning());
}

// One stored PID value serves two packets. With speeds 1, 2 and 3 and the last argument false it
// is shown as PRE; with speed 0 and the last argument true it is shown as ERR. The constant's name
// fits only the second reading, so the caption kind has to come from the cell and not from the
// stored value.
TEST_F(UsbCellsTest, StoredPid3CIsPreExceptAsAHighSpeedHandshake) {
  TestRow row(MakeItemId(1, 0));
  row.SetView(&view);
  for (int speed : {1, 2, 3}) {
    CUsbPidCell pre(&row, UsbStoredPid::kErr, 0, false, speed, false);
    EXPECT_EQ(pre.GetCaptionKind(), UsbCellKind::kPre);
    EXPECT_EQ(pre.CaptionText(), "PRE");
  }
  CUsbPidCell err(&row, UsbStoredPid::kErr, 0, false, 0, true);
  EXPECT_EQ(err.GetCaptionKind(), UsbCellKind::kErr);
  EXPECT_EQ(err.CaptionText(), "ERR");
  EXPECT_EQ(err.CaptionDescription(), "Split Transaction Error Handshake");
}

// ---- CRC ----

TEST_F(UsbCellsTest, CrcCellsCheckWhenDrawnAndNameTheCalculatedValue) {
  const std::vector<std::uint8_t> badRecord = SynthRecord("IN 1 2 crc5=0x00");
  // The PID is byte 10 of the record, so the CRC function is given a pointer to the PID and not to
  // the address bytes after it. The expected value is computed here instead of being written out,
  // which keeps the test tied to the same function as the record's token.
  const unsigned calculated = UsbTokenCrc5(badRecord.data() + 10, 0);
  auto bad = Bare(badRecord);
  CUsbCrc5Cell crc(bad.get(), 0, 0x2000, false);
  // PrepareDraw is what brings the CRC verdict, so it has to run before the state is asked for.
  // The mismatch makes the cell an error; flag 0x2000 would otherwise make it a warning, and its
  // text about missing bits is still appended.
  crc.PrepareDraw();
  EXPECT_TRUE(crc.IsError());
  EXPECT_FALSE(crc.IsWarning());
  EXPECT_EQ(crc.CaptionDescription(),
            UsbFormat("Bad CRC. Calculated=0x%02X   Last byte had bit(s) missing and is unreliable", calculated));
  // The other bit order shows the value reversed within 5 bits.
  view.options.SetCellBitOrder(UsbCellKind::kCrc5, 2);
  // Reversal within 5 bits turns 0x01 into 0x10, for example; reversing a whole byte would give a
  // different number. Comparing rfind at position 0 with 0 tests that the description starts with
  // the text, and the trailing space makes the number end there.
  crc.PrepareDraw();
  EXPECT_EQ(crc.CaptionDescription().rfind(UsbFormat("Bad CRC. Calculated=0x%02X ", ReverseBits(calculated, 5)), 0),
            0u);

  auto good = RowOf("IN 1 2");
  // The CRC matches, so flag 0x2000 alone decides and the cell warns. Bit order 2 is still set
  // from the step before, but the expected text holds no CRC value that it could change.
  CUsbCrc5Cell fine(good.get(), 0, 0x2000, false);
  fine.PrepareDraw();
  EXPECT_FALSE(fine.IsError());
  EXPECT_TRUE(fine.IsWarning());
  EXPECT_EQ(fine.CaptionDescription(), "5 bit Cyclic Redundancy Check   Last byte had bit(s) missing and is unreliable");

  // The analyzer's report decides over the computed CRC.
  auto reported = RowOf("IN 1 2 crc5=0x00 crcflags=1");
  // The record carries the same wrong CRC of 0x00 as the first one, but now with CRC flags from
  // the analyzer, and the cell is no longer an error.
  CUsbCrc5Cell trusted(reported.get(), 0, 0, false);
  trusted.PrepareDraw();
  EXPECT_FALSE(trusted.IsError());

  view.options.SetCellBitOrder(UsbCellKind::kCrc16, 1);
  const std::vector<std::uint8_t> dataRecord = SynthRecord("DATA0 01 02 crc16=0x1234");
  // The five bytes counted from the PID are the PID itself, the two data bytes 01 02 and the two
  // CRC bytes.
  const unsigned crc16 = UsbDataCrc16(dataRecord.data() + 10, 5);
  auto data = Bare(dataRecord);
  CUsbCrc16Cell cell16(data.get(), 0x1234, 0);
  cell16.PrepareText();
  // PrepareText fills the value and PrepareDraw makes the check, so this cell needs both calls
  // before its text and its state are compared.
  cell16.PrepareDraw();
  EXPECT_EQ(cell16.ValueText(), "0x1234");
  EXPECT_TRUE(cell16.IsError());
  EXPECT_EQ(cell16.CaptionDescription(), UsbFormat("Bad CRC. Calculated=0x%02X", crc16));
}

// ---- speed, direction, address, bad PID ----

TEST_F(UsbCellsTest, SpeedAndDirectionCells) {
  TestRow row(MakeItemId(1, 0));
  row.SetView(&view);
  // Speed 0 is high, 1 is full and 2 is low. When both speeds agree, the caption and value letters
  // read together as FS, the note is ignored and the report text is the single letter F.
  CUsbSpeedCell same(&row, 1, 1, "note");
  EXPECT_EQ(same.CaptionText(), "F");
  EXPECT_EQ(same.ValueText(), "S");
  EXPECT_EQ(same.CaptionDescription(), "Full Speed");
  std::string text;
  same.GetValueText(text);
  EXPECT_EQ(text, "F");
  // When the two speeds differ, the second one sets the letter: 1 gives F and, further down, 0
  // gives H. The note then becomes the description.
  CUsbSpeedCell onFull(&row, 2, 1, "on a full-speed branch");
  onFull.PrepareText();
  EXPECT_EQ(onFull.ValueText(), "F");
  EXPECT_EQ(onFull.CaptionDescription(), "on a full-speed branch");
  EXPECT_EQ(onFull.GetValueColor(), view.options.GetCellColor(UsbCellKind::kFullSpeed));
  CUsbSpeedCell split(&row, 1, 0, "split");
  EXPECT_EQ(split.ValueText(), "H");

  // A condition of -1 marks an ordinary packet; other values select the wording for bus
  // conditions. Directions 2 and 3 are host and device, while 0 and 1 both come out as unknown.
  // The arrow drawn in the trace and the letter written to a report are separate texts.
  struct Case {
    int direction, condition;
    const char* value;
    const char* report;
    const char* description;
  };
  const Case cases[] = {
      {2, -1, "-->", "O", "This packet is sent from Host to Device."},
      {3, -1, "<--", "I", "This packet is sent from Device to Host."},
      {1, -1, "?", "?", "This packet is of unknown origin.\nNot enough information to determine it."},
      {2, 4, "-->", "O", "This bus condition originates with the Host."},
      {0, 7, "?", "?", "The origin of this bus condition cannot be determined.\nIt may have been caused by the Host or the Device."},
  };
  for (const Case& c : cases) {
    CUsbDirectionCell cell(&row, c.direction, c.condition);
    EXPECT_EQ(cell.ValueText(), c.value);
    cell.GetValueText(text);
    EXPECT_EQ(text, c.report);
    EXPECT_EQ(cell.CaptionDescription(), c.description);
  }
  // Condition 44 is the VBus event, also used for the VBus cells below. Its direction is drawn in
  // a contrast shade of the VBus colour.
  CUsbDirectionCell vbus(&row, 1, 44);
  EXPECT_EQ(vbus.GetValueColor(), ContrastColor(view.options.GetCellColor(UsbCellKind::kVBus)));
}

// A colour with a component above 170 is darkened to two thirds: 0xFF (255) becomes 0xAA (170) and
// 0xB4 (180) becomes 0x78 (120). Otherwise components grow by half, as 0x40 (64) to 0x60 (96). The
// limit of 170 keeps this within a byte, since 170 * 3 / 2 is exactly 255. Black would stay black
// when multiplied, so 20 is added first, giving 30 or 0x1E.
TEST_F(UsbCellsTest, ContrastColorShadesLightAndDarkColours) {
  EXPECT_EQ(ContrastColor(0xFFFFFF), 0xAAAAAAu);
  EXPECT_EQ(ContrastColor(0x0000B4), 0x000078u);  // a component above 170
  EXPECT_EQ(ContrastColor(0x404040), 0x606060u);
  EXPECT_EQ(ContrastColor(0x000000), 0x1E1E1Eu);  // near black: + 20 first
  EXPECT_EQ(ContrastColor(0x00A0A0), 0x00F0F0u);
}

TEST_F(UsbCellsTest, BadPidCellsShowThePayloadOrThatItIsEmpty) {
  std::vector<std::uint8_t> record = SynthRecord("ACK");
  // Byte 10 holds the PID, so the two inserted bytes become its payload and the packet is 3 bytes
  // long.
  record[10] = 0x55;
  record.insert(record.begin() + 11, {0x12, 0x34});
  auto row = Bare(record);
  CUsbBadPidCell bad(row.get(), 3, 0x55);
  bad.PrepareText();
  EXPECT_EQ(bad.CaptionText(), "Bad PID");
  EXPECT_EQ(bad.CaptionDescription(), "Packet has Illegal PID/Check value ( 0x55 ). \nPacket size is 3 bytes.");
  // The row still holds three bytes; the length argument of 0 is what makes the cell report an
  // empty packet.
  CUsbBadPidCell empty(row.get(), 0, 0x55);
  empty.PrepareText();
  EXPECT_EQ(empty.ValueText(), "0 bytes");
  EXPECT_EQ(empty.CaptionDescription(), "Packet is empty");
}

// ---- decoding menus ----

TEST_F(UsbCellsTest, TokenCellsOfferDecodingOnlyForTheirEndpoints) {
  auto in0 = RowOf("IN 5 0");
  CUsbPidCell pid0(in0.get(), UsbStoredPid::kIn, 0, false, 3, false);
  // An IN to endpoint 0 adds no entries, and the view's list of endpoint menus stays empty too, so
  // the cell did not ask the view for one either.
  EXPECT_TRUE(MenuTexts(pid0).empty());
  EXPECT_TRUE(view.endpointMenus.empty());
  auto handshake = RowOf("NAK");
  CUsbPidCell nak(handshake.get(), UsbStoredPid::kNak, 0, false, 3, true);
  EXPECT_TRUE(MenuTexts(nak).empty());
  // A SETUP cell titles its menu even when the request cannot be read.
  auto setup = RowOf("SETUP 5 0");
  CUsbPidCell setupPid(setup.get(), UsbStoredPid::kSetup, 0, false, 3, false);
  EXPECT_EQ(MenuTexts(setupPid), std::vector<std::string>{"USB Device Request"});
}

// ---- end of packet and frame numbers ----

TEST_F(UsbCellsTest, EndOfPacketTimesAndJudgements) {
  // The length in bits is 1 plus a fifth of the measure: 10 gives 3.00, 13 gives 3.60 and 4 gives
  // 1.80. Mode 2 shows bits and mode 1 shows time, so 3 bits are 250 ns at full speed and 2 µs at
  // low speed. Lengths from 2 to 3.40 bits are accepted; 3.60 only warns, while 1.80 and 5.20 are
  // errors.
  struct Case {
    const char* speed;
    int measure;
    int divider;
    int mode;
    const char* value;
    bool error, warning;
  };
  const Case cases[] = {
      {"fs", 10, 0, 1, "250.000 ns", false, false}, {"fs", 10, 0, 2, "3.00", false, false},
      {"fs", 13, 0, 2, "3.60", false, true},        {"fs", 4, 0, 2, "1.80", true, false},
      {"fs", 21, 0, 2, "5.20", true, false},        {"ls", 10, 0, 1, "  2.000 \xC2\xB5s", false, false},
      {"fs", 10, 4, 1, "  1.000 \xC2\xB5s", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.measure) + c.speed);
    std::vector<std::uint8_t> record = SynthRecord(std::string("speed ") + c.speed + "\nACK");
    SetUsbRecordEopField(record.data(), c.measure);
    records.divider = c.divider;
    auto row = Bare(record);
    view.options.SetEopTimeMode(c.mode);
    CUsbEopCell cell(row.get(), record[1]);
    cell.PrepareText();
    EXPECT_EQ(cell.ValueText(), c.value);
    EXPECT_EQ(cell.IsError(), c.error);
    EXPECT_EQ(cell.IsWarning(), c.warning);
    // A divider of 4 stretches the time fourfold, from 250 ns to 1 µs, while the length in bits
    // stays at 3.00.
    if (c.divider == 4) {
      EXPECT_EQ(cell.CaptionDescription(), "EOP time (+/-66.4nSec), includes one\nbit time of J state.  (3.00 bits)");
    }
  }
  // The last loop case left the divider at 4, which would scale the next cell's time.
  records.divider = 0;
  view.options.SetEopTimeMode(1);
  std::vector<std::uint8_t> none = SynthRecord("ACK");
  // Without the valid bit the length comes out as 1.00 bits, the value the formula gives for a
  // measure of 0, and so falls below the range and is an error.
  none[1] &= static_cast<std::uint8_t>(~UsbRecord::kEopValidBit);
  auto row = Bare(none);
  CUsbEopCell missing(row.get(), none[1]);
  missing.PrepareText();
  EXPECT_TRUE(missing.IsError());
  EXPECT_EQ(missing.CaptionDescription(),
            "EOP (1.00 bits) is far out of acceptable\nrange (2-3.40 bits, including one bit of J).");
}

TEST_F(UsbCellsTest, HighSpeedEndOfPacketBytesAreJudged) {
  tracesynth::SynthOptions family1;
  family1.productType = 10;
  records.family = 1;
  // Order 2 starts with 7F; order 1 mirrors the bits, so 7F becomes FE, and in the six-byte case
  // FE comes last. An ordinary packet may have 1 to 4 EOP bytes and an SOF 5 to 8, so the same
  // five bytes are a proper 40-bit EOP after an SOF and a warning after an ACK. Extra bytes within
  // the limit count as dribble and change only the description.
  struct Case {
    const char* line;
    bool sof, last;
    int order;
    const char* value;
    const char* description;
    bool error, warning;
  };
  const Case cases[] = {
      {"ACK eop=1", false, false, 2, "7F", "High Speed EOP is 7 bits stuffing bit error", false, false},
      {"ACK eop=1", false, false, 1, "FE", "High Speed EOP is 7 bits stuffing bit error", false, false},
      {"ACK eop=2", false, false, 2, "7F FF", "EOP is good: bits after the\nfirst byte are dribble.", false, false},
      {"SOF 3 eop=5", true, false, 2, "7F FF FF FF FF", "High Speed EOP is 40 bits stuffing bit error", false, false},
      {"SOF 3 eop=6", true, false, 1, "FF FF FF FF FF FE",
       "EOP is good: bits before\nlast 5 bytes are dribble.", false, false},
      {"ACK eop=5", false, false, 2, "7F FF FF FF FF",
       "Error: EOP length (5 bytes) illegal.\nExpected EOP length for this packet is 1-4 bytes.\n(4 bytes includes "
       "maximum 20 bits of dribble)",
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto row = Bare(SynthRecord(std::string("speed hs\n") + c.line, family1));
    view.options.SetCellBitOrder(UsbCellKind::kHighSpeedEop, c.order);
    CUsbHighSpeedEopCell cell(row.get(), UsbRecordOf(row.get())[1], c.sof, c.last);
    cell.PrepareText();
    EXPECT_EQ(cell.ValueText(), c.value);
    EXPECT_EQ(cell.CaptionDescription(), c.description);
    EXPECT_EQ(cell.IsError(), c.error);
    EXPECT_EQ(cell.IsWarning(), c.warning);
  }
  // An SOF with one EOP byte is an error, a warning as the recording's last
  // packet.
  std::vector<std::uint8_t> record = SynthRecord("speed hs\nSOF 3 eop=5", family1);
  // The SOF takes bytes 10 to 12 and its five EOP bytes 13 to 17. Setting the count to 1 and
  // erasing bytes 14 to 17 keeps the field and the record's length in agreement.
  SetUsbRecordEopField(record.data(), 1);
  record.erase(record.begin() + 14, record.begin() + 18);
  auto row = Bare(record);
  view.options.SetCellBitOrder(UsbCellKind::kHighSpeedEop, 2);
  CUsbHighSpeedEopCell sof(row.get(), record[1], true, false);
  sof.PrepareText();
  EXPECT_TRUE(sof.IsError());
  EXPECT_EQ(sof.CaptionDescription(),
            "Error: EOP length (1 bytes) illegal.\nExpected EOP length for High Speed SOF is 5-8 bytes.\n(8 bytes "
            "includes maximum 20 bits of dribble)");
  CUsbHighSpeedEopCell lastSof(row.get(), record[1], true, true);
  lastSof.PrepareText();
  EXPECT_FALSE(lastSof.IsError());
  EXPECT_TRUE(lastSof.IsWarning());
}

TEST_F(UsbCellsTest, FrameNumbersWithMicroframesAndSequenceErrors) {
  auto fs = RowOf("SOF 0");
  // At full speed there is no microframe part, so the value is the bare number and the sequence
  // error does not name an expected predecessor.
  CUsbFrameNumberCell first(fs.get(), 0, 0x1000);
  first.PrepareText();
  EXPECT_EQ(first.ValueText(), "0");
  EXPECT_TRUE(first.IsError());
  EXPECT_EQ(first.CaptionDescription(), "Frame Number out of sequence.");
  std::string caption;
  first.GetCaption(caption);
  EXPECT_EQ(caption, "Frame");

  // The code is the microframe number plus one, so 4 shows as .3 and 10 as the illegal .9. Code 0
  // means that none was recorded, and 13 to 15 show marks instead of a number. Flag 0x1000 adds
  // the SOF that was expected before this one: for 5.0 that is 4.7, the last microframe of the
  // previous frame.
  struct Case {
    int code;
    std::uint32_t errors;
    int build;
    const char* value;
    const char* description;
    bool error, warning;
  };
  const Case cases[] = {
      {0, 0, 100, "5 ", "frame_number (Microframe_number not recorded)", false, false},
      {1, 0, 100, "5.0", "frame_number.microframe_number", false, false},
      {4, 0, 100, "5.3", "frame_number.microframe_number", false, false},
      {10, 0, 100, "5.9", "frame_number.microframe_number   Illegal\nmicroframe_number. (Only 0-7 allowed)", true,
       false},
      {13, 0, 100, "5.!", "frame_number   Illegal microframe_number,\nlarger than 11! (Max allowed is 7)", true, false},
      {15, 0, 100, "5.?????", "frame_number.????? (Notify Varnel", true, false},
      {1, 0x1000, 100, "5.0",
       "Error: New frame number not expected.\nPrevious SOF should have been 4.7\nNot enough microframes per frame.",
       true, false},
      {14, 0x1000, 100, "5.?", "Error: Frame number out of sequence.\nPrevious SOF should have been 4.7", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<std::uint8_t> record = SynthRecord("speed hs\nSOF 5");
    // Only the low four bits hold the microframe code; the upper half of the byte is kept as it
    // was recorded.
    record[3] = static_cast<std::uint8_t>((record[3] & 0xF0) | c.code);
    view.usb.build = c.build;
    auto row = Bare(record);
    // Byte 11 supplies the upper eight bits of the 11-bit frame number and the top three bits of
    // byte 12 the lower three. For frame 5 that is 0 and binary 101.
    CUsbFrameNumberCell cell(row.get(), ((record[12] >> 5) | (record[11] << 3)) & 0x7FF, c.errors);
    cell.PrepareText();
    EXPECT_EQ(cell.ValueText(), c.value);
    EXPECT_EQ(cell.CaptionDescription(), c.description);
    EXPECT_EQ(cell.IsError(), c.error);
    EXPECT_EQ(cell.IsWarning(), c.warning);
  }
  // An older recording only warns: the error may come from a reset.
  view.usb.build = 50;
  std::vector<std::uint8_t> record = SynthRecord("speed hs\nSOF 0");
  record[3] = static_cast<std::uint8_t>((record[3] & 0xF0) | 1);
  auto row = Bare(record);
  CUsbFrameNumberCell old(row.get(), 0, 0x1000);
  EXPECT_TRUE(old.IsWarning());
  // The predecessor wraps around within 11 bits: before 0.0 comes 2047.7, not a negative frame.
  EXPECT_NE(old.CaptionDescription().find("should have been 2047.7"), std::string::npos);
  EXPECT_NE(old.CaptionDescription().find("\n\nThis might have been caused by\na reset/chirp sequence,"),
            std::string::npos);
}

TEST_F(UsbCellsTest, HiddenEmptyFrameSofsAreCountedBeforeAnSof) {
  AddLine("SOF 1");
  AddLine("SOF 2");
  AddLine("SOF 3");
  AddLine("SOF 4");
  const LevelItemId item = AddLine("SOF 5");
  // The classes belong to the four SOFs before the tested one. Three of the four are counted, so
  // being an earlier SOF is not enough; the class decides whether one counts as a hidden empty
  // frame.
  view.usb.classes = {{0, 6}, {1, 5}, {2, 151}, {3, 5}};
  view.options.HideSofPackets = 2;
  auto row = Row(item);
  CUsbFrameNumberCell cell(row.get(), 0, 0);
  EXPECT_EQ(cell.CaptionText(), "...Frame #");
  EXPECT_EQ(cell.CaptionDescription(), "3 empty frame SOF's hidden before this SOF.");
}

// ---- bus conditions ----

TEST_F(UsbCellsTest, SingleEndedZerosByDurationAndBranch) {
  // Branch 2 is low, 1 full and 0 high speed. At low speed 700 ns is an end of packet, named after
  // a resume or as a keep-alive, and 3000 ns is a reset. At full speed 100 ns may be an EOP and 50
  // ns is below the minimum. On a high speed branch the length does not help: even 30000 ns, a
  // reset elsewhere, is an error there.
  struct Case {
    int branch;
    double duration;
    bool resume;
    int divider;
    const char* caption;
    int kind;
    const char* description;
    const char* value;
  };
  const Case cases[] = {
      {2, 700, false, 0, "Keep-Alive EOP", UsbCellKind::kSe0,
       "Low Speed keep-alive packet\n2 Low Speed SE0 bits plus 1 bit of J", "700 ns"},
      {2, 700, true, 0, "Resume EOP", UsbCellKind::kSe0,
       "Low Speed EOP for previous Resume condition\n2 Low Speed SE0 bits plus 1 bit of J", "700 ns"},
      {2, 3000, false, 0, "Reset", UsbCellKind::kReset, "Single Ended Zero: Reset", "  3.000 \xC2\xB5s"},
      {1, 3000, false, 0, "Reset", UsbCellKind::kReset, "Single Ended Zero: Reset", "  3.000 \xC2\xB5s"},
      {1, 100, false, 0, "SE0", UsbCellKind::kSe0, "Single Ended Zero: EOP???", "100 ns"},
      {1, 50, false, 0, "SE0", UsbCellKind::kSe0, "Single Ended Zero: Smaller than minimum EOP length", "50 ns"},
      {1, 30000, false, 10, "Reset", UsbCellKind::kReset, "Single Ended Zero: Reset", " 30.000 \xC2\xB5s"},
      {0, 30000, false, 0, "SE0?", UsbCellKind::kSe0,
       "Single Ended Zero: High Speed Branch SE0!! This is highly unexpected!", " 30.000 \xC2\xB5s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.branch) + " " + std::to_string(c.duration));
    // The cell is not given the branch directly; it is set on channel 0 of the record source
    // before the row is made.
    records.channelSpeed[0] = c.branch;
    records.divider = c.divider;
    auto row = Bare(EventRecord(7, c.duration));
    CUsbSe0Cell cell(row.get(), c.duration, 0, c.resume, false);
    EXPECT_EQ(cell.CaptionText(), c.caption);
    EXPECT_EQ(cell.GetCaptionKind(), c.kind);
    EXPECT_EQ(cell.CaptionDescription(), c.description);
    EXPECT_EQ(cell.ValueText(), c.value);
    EXPECT_EQ(cell.IsError(), c.branch == 0);
  }
  records.channelSpeed[0] = 2;
  records.divider = 0;
  auto row = Bare(EventRecord(7, 700));
  CUsbSe0Cell keepAlive(row.get(), 700, 0, false, false);
  // A keep-alive keeps the SE0 caption kind but takes its colour from the EOP group, so kind and
  // colour have to be checked separately.
  EXPECT_EQ(keepAlive.GetCaptionColorId(), view.options.GetCellColorGroup(UsbCellKind::kEop));
  // The sentinel for no duration leaves the value empty, where 0 would have been shown as a time.
  CUsbSe0Cell generated(row.get(), kNoBusDuration, 0, false, true);
  EXPECT_EQ(generated.ValueText(), "");
}

// Each unit starts at 1000 of the one before, so 999 stays in ns and 1000 becomes 1.000 µs.
// Negative and far too large values become question marks, while the sentinel gives an empty text.
// The bytes C2 B5 are the UTF-8 form of the micro sign; the s after them is no hex digit, so it
// does not run into the escape.
TEST_F(UsbCellsTest, DurationsPickTheirUnit) {
  EXPECT_EQ(FormatBusDuration(kNoBusDuration), "");
  EXPECT_EQ(FormatBusDuration(-1), "?????");
  EXPECT_EQ(FormatBusDuration(999), "999 ns");
  EXPECT_EQ(FormatBusDuration(1000), "  1.000 \xC2\xB5s");
  EXPECT_EQ(FormatBusDuration(2.5e6), "  2.500 ms");
  EXPECT_EQ(FormatBusDuration(2.5e9), " 2.500 sec");
  EXPECT_EQ(FormatBusDuration(3e14), "?????");
}

TEST_F(UsbCellsTest, ChirpsSuspendsAndVBus) {
  auto k = Bare(EventRecord(0, 2e6));
  CUsbChirpCell chirpK(k.get(), 2e6);
  EXPECT_EQ(chirpK.CaptionText(), "Chirp K");
  EXPECT_FALSE(chirpK.IsWarning());
  EXPECT_EQ(chirpK.CaptionDescription(),
            "Device Chirps to notify host of Hi-Speed capability.\n(1 to 7 mSec)\n\nWhen followed by an idle time, "
            "Chirp time is +/- 1uSec");
  auto j = Bare(EventRecord(1, 2e6));
  // The same 2 ms that is fine for a Chirp K makes a Chirp J warn, so the warning depends on the
  // kind of chirp and not on its length.
  CUsbChirpCell chirpJ(j.get(), 2e6);
  EXPECT_TRUE(chirpJ.IsWarning());
  EXPECT_EQ(chirpJ.CaptionDescription().rfind("Chirp value may not be reliable.", 0), 0u);
  std::string caption;
  chirpJ.GetCaption(caption);
  EXPECT_EQ(caption, "ChJ");

  // With a divider of 2 the idle limit in the description reads 6 milliseconds. The 5 ms passed in
  // is less than that, and the value comes out as 0 ns instead of a negative time.
  records.divider = 2;
  std::vector<std::uint8_t> lastSuspend = EventRecord(4, 5e6);
  lastSuspend[2] |= UsbRecord::kTerminatedBit;
  auto suspendRow = Bare(lastSuspend);
  CUsbSuspendCell suspend(suspendRow.get(), 5e6);
  EXPECT_EQ(suspend.CaptionDescription(), "Suspend: More than 6 milliseconds of idle.");
  EXPECT_EQ(suspend.ValueText(), "0 ns");
  records.divider = 0;

  auto vbusRow = Bare(EventRecord(44, 2.0));
  // The number is a code and not a voltage: 2 stands for dropping below 4.30 volts. A code without
  // a meaning, such as 9, is an error, is quoted in hex and decimal, and puts -1 in the report.
  CUsbVBusCell falling(vbusRow.get(), 2.0);
  EXPECT_EQ(falling.ValueText(), "Dropping below 4.30 Volts");
  EXPECT_EQ(falling.CaptionDescription(),
            "Voltage change on VBus\nDropping from above 4.40 volts(VA_VBUS_VLD min)\n(.1 volt measurement hysteresis)");
  std::string value;
  falling.GetValueText(value);
  EXPECT_EQ(value, "v4.30");
  EXPECT_EQ(falling.GetValueColor(), ContrastColor(view.options.GetCellColor(UsbCellKind::kVBus)));
  CUsbVBusCell bad(vbusRow.get(), 9.0);
  EXPECT_EQ(bad.ValueText(), "Bad Kestralon volt val:0x09 (9.00)");
  EXPECT_TRUE(bad.IsError());
  bad.GetValueText(value);
  EXPECT_EQ(value, "  -1");
}

TEST_F(UsbCellsTest, IdleAndOnTheGoCells) {
  TestRow row(MakeItemId(0, 0));
  row.SetView(&view);
  // The first time is the idle and the second the packet's own duration, which the description
  // repeats as 1000 nS. The final 2 selects the warning about Chirp K's.
  CUsbIdleCell idle(&row, 50000, 1000, 83.333, "Bit", "", "", false, 2);
  EXPECT_TRUE(idle.IsWarning());
  EXPECT_NE(idle.CaptionDescription().find("\nThis packet's duration was approximately 1000 nS. (+/- 34nS)"),
            std::string::npos);
  EXPECT_NE(idle.CaptionDescription().find("between Chirp K's rather than the expected Chirp J"), std::string::npos);
  QMenu menu;
  idle.AppendCaptionFormatMenu(menu);
  // This check must stop the test when it fails, because the lines after it index into the list of
  // actions.
  ASSERT_EQ(menu.actions().size(), 3);
  EXPECT_EQ(menu.actions()[1]->text().toStdString(), "Show Idle Time");
  EXPECT_TRUE(menu.actions()[1]->isChecked());
  // Choosing an entry writes to the view's options and not to the cell, so it applies to other
  // idle cells of the view as well.
  idle.ApplyCaptionFormat(UsbCellCommand::kShowBitTime);
  EXPECT_EQ(view.options.GetIdleTimeMode(), 2);

  // Both device names are passed, and the host number picks one: 0 is A and 1 is B. The menu
  // offers the opposite role.
  CUsbOtgHostCell host(&row, 1, "Phone", "Camera", false);
  EXPECT_EQ(host.GetCaptionKind(), UsbCellKind::kHostB);
  EXPECT_EQ(host.ValueText(), "Camera");
  EXPECT_EQ(host.CaptionDescription(),
            "The B-device, \"Camera\", is currently acting as host.\nThe A-device, \"Phone\", is currently the peripheral.");
  // The extra parentheses keep the comma inside the braces from being taken as a separator between
  // macro arguments.
  EXPECT_EQ(MenuTexts(host), (std::vector<std::string>{"-", "Switch to Host ID A"}));

  // The packet number in the description is the sum of the two numbers passed, 10 + 5 = 15. Error
  // code 3 has a text of its own, while the short report gives only the code.
  CUsbHnpCell hnp(&row, 0, 10, 5, 3);
  EXPECT_TRUE(hnp.IsError());
  EXPECT_EQ(hnp.CaptionDescription(), "On-The-Go Host Negotiation Protocol\nSE0 too short. (Min=125 ns)\n\nPacket #15");
  std::string value;
  hnp.GetValueText(value);
  EXPECT_EQ(value, "A->B: Error 3");
  CUsbHnpCell unknown(&row, 1, 0, 0, 15);
  EXPECT_EQ(unknown.CaptionDescription(), "On-The-Go Host Negotiation Protocol\nUnknown error_code:15\n\nPacket #0");
  // Codes with no text, 15 as well as the much larger 60, are described by their number, so a code
  // from a damaged record still gives a readable description.
  CUsbHnpCell beyond(&row, 1, 0, 0, 60);
  EXPECT_EQ(beyond.CaptionDescription(), "On-The-Go Host Negotiation Protocol\nUnknown error_code:60\n\nPacket #0");
  CUsbSrpCell srp(&row, 1, 1, 0);
  srp.GetValueText(value);
  EXPECT_EQ(value, "Yes");
  EXPECT_EQ(srp.ValueText(), "Session Request");
}

// ---- splits, requests and transfers ----

TEST_F(UsbCellsTest, SplitFields) {
  TestRow row(MakeItemId(1, 0));
  row.SetView(&view);
  // A set S field is an error for split type 1 but is accepted for type 2, which the kind cell
  // below shows as isochronous.
  CUsbSplitStartCell bulkStart(&row, 1, 1);
  EXPECT_TRUE(bulkStart.IsError());
  EXPECT_EQ(bulkStart.CaptionDescription(), "Error: For bulk IN/OUT splits,\nthe S field must be set to zero.");
  CUsbSplitStartCell isoStart(&row, 1, 2);
  EXPECT_FALSE(isoStart.IsError());
  // Both end cells have the same middle argument, so the last one decides: with 1 the field is
  // captioned U and the set bit is an error, with 0 it is described as End.
  CUsbSplitEndCell unused(&row, 1, 1);
  EXPECT_EQ(unused.CaptionText(), "U");
  EXPECT_TRUE(unused.IsError());
  CUsbSplitEndCell end(&row, 1, 0);
  EXPECT_EQ(end.CaptionDescription(), "End");
  EXPECT_FALSE(end.IsError());
  CUsbSplitKindCell kind(&row, true, 2);
  EXPECT_EQ(kind.ValueText(), "Iso");
  EXPECT_EQ(kind.CaptionDescription(), "Complete-split isochronous transaction");
  CUsbSplitPositionCell position(&row, 1, 0);
  EXPECT_EQ(position.ValueText(), "Beginning");
  // Code 0 is MDATA here, not DATA0, and shows as M.
  CUsbDataPidCell pid(&row, 0);
  EXPECT_EQ(pid.GetCaptionKind(), UsbCellKind::kMData);
  EXPECT_EQ(pid.CaptionText(), "T");
  EXPECT_EQ(pid.ValueText(), "M");
}

TEST_F(UsbCellsTest, RequestFieldsWithAndWithoutADefinition) {
  TestRow row(MakeItemId(1, 0));
  row.SetView(&view);
  // A standard GET_DESCRIPTOR request of a device. Multi-byte fields are little-endian, so 00 01
  // is wValue 0x0100, whose high byte 1 names the DEVICE descriptor, and 12 00 is a wLength of 18.
  // The first byte, 0x80, splits into direction 1, type 0 and recipient 0.
  const std::uint8_t setup[8] = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00};
  CUsbRequestDirectionCell direction(&row, 1);
  CUsbRequestTypeCell type(&row, 0);
  CUsbRequestRecipientCell recipient(&row, 0);
  EXPECT_EQ(direction.ValueText(), "D->H");
  EXPECT_EQ(type.ValueText(), "S");
  EXPECT_EQ(type.CaptionDescription(), "Standard request type");
  EXPECT_EQ(recipient.ValueText(), "D");
  EXPECT_EQ(recipient.CaptionDescription(), "Recipient is Device");
  // Without a definition the fields fall back to plain hex and wValue has no description; the same
  // bytes get names once a definition is passed.
  CUsbBRequestCell plain(&row, 6, nullptr);
  EXPECT_EQ(plain.ValueText(), "0x06");
  EXPECT_EQ(plain.CaptionDescription(), "Request Not Decoded");
  CUsbWValueCell value(&row, setup, nullptr);
  EXPECT_EQ(value.ValueText(), "0x0100");
  EXPECT_EQ(value.CaptionDescription(), "");
  CUsbBRequestCell named(&row, 6, &view.getDescriptor);
  EXPECT_EQ(named.ValueText(), "GET_DESCRIPTOR");
  EXPECT_EQ(named.CaptionDescription(), "Standard Request");
  CUsbWValueCell decoded(&row, setup, &view.getDescriptor);
  EXPECT_EQ(decoded.ValueText(), "DEVICE");
  CUsbWIndexCell index(&row, setup, &view.getDescriptor);  // no wIndex decoder
  EXPECT_EQ(index.ValueText(), "0x0000");
  CUsbWLengthCell length(&row, 18);
  EXPECT_EQ(length.ValueText(), "18");

  view.options.CellContextMenu = 1;
  // The hint starts with a space because the cell puts RIGHT in front of it when the option is 1.
  // With three descriptors the value is a count, and the text of a single one is not shown.
  CUsbDescriptorsCell many(&row, 3, "one", " CLICK for details");
  EXPECT_EQ(many.ValueText(), "3 descriptors");
  EXPECT_EQ(many.CaptionDescription(), "(RIGHT CLICK for details\n  ...\n");
}

TEST_F(UsbCellsTest, TransferCells) {
  TestRow row(MakeItemId(3, 0));
  row.SetView(&view);
  CUsbTransferTypeCell certain(&row, true, 2, "", true);
  EXPECT_EQ(certain.CaptionText(), "Bulk");
  EXPECT_EQ(certain.ValueText(), "IN");
  EXPECT_EQ(MenuTexts(certain), std::vector<std::string>{});
  // The last argument says whether the type is known. When it is not, the description explains the
  // doubt and the menu offers the other type; a known type adds no entries at all.
  CUsbTransferTypeCell unsure(&row, false, 3, "HID", false);
  EXPECT_EQ(unsure.CaptionDescription(),
            "Interrupt Transfer, decoded as HID\n\nDue to decoding ambiguities, it is possible that \nthis is really "
            "a Bulk Endpoint.\n\nClick on the \"Interrupt\" field to get\nthe menu which allows you to change this.");
  EXPECT_EQ(MenuTexts(unsure), (std::vector<std::string>{"-", "Change \"Interrupt\" Transfer Type to \"Bulk\""}));
  CUsbControlTransferCell control(&row, 1);
  EXPECT_EQ(control.ValueText(), "GET");
  EXPECT_EQ(control.CaptionDescription(), "Control Transfer, direction from device to host");

  // The unique_ptr owns the summary cell that the factory returns. The two lengths appear in the
  // order given, so the range may run from the larger to the smaller.
  std::unique_ptr<CUsbIsochLengthsCell> summary(CUsbIsochLengthsCell::Summary(&row, 1023, 4, 188));
  EXPECT_EQ(summary->CaptionText(), "Isochronous Packet Info");
  EXPECT_EQ(summary->ValueText(), "4 packets ranging from 1023 bytes to 188 bytes");
  EXPECT_EQ(MenuTexts(*summary), std::vector<std::string>{"&Expand Isoch Packet Length fields"});
  // Here the first number is the length and the second how often it occurred, unlike the summary,
  // where the count stands between two lengths.
  CUsbIsochLengthsCell one(&row, 188, 3);
  EXPECT_EQ(one.CaptionText(), "Length 188");
  EXPECT_EQ(one.ValueText(), "Used 3 times");
  CUsbNotCompleteCell open(&row, "Transfer not completed");
  EXPECT_EQ(open.CaptionText(), "Cplt");
  EXPECT_EQ(open.ValueText(), "NO");
}

// ---- time stamps, statements, packet numbers ----

TEST_F(UsbCellsTest, TimeStampsInTheirUnits) {
  TestRow row(MakeItemId(0, 0));
  row.SetView(&view);
  // 1.5 s: second 1, microframe 4000, tick 0.
  CUsbTimeStampCell stamp(&row, 1u | (4000u << 19), 0, false);
  // A microframe lasts 125 µs, so 4000 of them are the half second in 1.500000000. The same cell
  // is used throughout: PrepareText builds the text again from the current options, so it follows
  // each change.
  view.options.TimeStampUnits = 1;
  stamp.PrepareText();
  EXPECT_EQ(stamp.ValueText(), "1.500000000");
  view.options.TimeStampUnits = 2;  // no start date: nanoseconds
  stamp.PrepareText();
  EXPECT_EQ(stamp.ValueText(), "1.500000000");
  view.options.TimeStampUnits = 0;
  view.options.SetCellFormat(CellKind::kTimeStamp, 2);
  stamp.PrepareText();
  EXPECT_EQ(stamp.ValueText(), "00001.4000 0000");
  EXPECT_EQ(stamp.CaptionDescription().rfind("(Decimal)  Seconds.uFrameCount uFrameOffset", 0), 0u);
  // The slow clock overrides the micro-frame format still selected in the options.
  records.divider = 3;  // a slow clock: always nanoseconds
  stamp.PrepareText();
  EXPECT_EQ(stamp.ValueText(), "1.500000000");
  records.divider = 0;
  view.usb.source = &records;
  QMenu menu;
  stamp.AppendCaptionFormatMenu(menu);
  ASSERT_EQ(menu.actions().size(), 5);
  EXPECT_TRUE(menu.actions()[1]->isChecked());  // decimal micro-frames
  stamp.ApplyCaptionFormat(UsbCellCommand::kDateAndTime);
  // Units 2 is the setting that was shown as nanoseconds above for want of a start date; the menu
  // stores it in the options.
  EXPECT_EQ(view.options.TimeStampUnits, 2);
}

TEST_F(UsbCellsTest, ExpectedPidCellsTakeTheSyncWidth) {
  TestRow row(MakeItemId(0, 0));
  row.SetView(&view);
  struct Case {
    int format, speed;
    const char* caption;
    double width;
  };
  // The widths follow the sync texts, so the columns line up. At high speed "12 zeros" needs 8 and
  // "0x80000000" needs 10; at full speed "10000000" takes 9 and "0x80" takes 5, one more than
  // their characters. At a width of 5 the caption is shortened to "Exp.".
  const Case cases[] = {{3, 0, "Expected", 8}, {3, 1, "Expected", 9}, {1, 1, "Exp.", 5}, {1, 0, "Expected", 10}};
  for (const Case& c : cases) {
    view.options.SetCellFormat(UsbCellKind::kSync, c.format);
    CUsbExpectedPidCell cell(&row, c.speed, 0, false);
    EXPECT_EQ(cell.CaptionText(), c.caption);
    EXPECT_EQ(cell.GetWidthFactor(), c.width);
  }
  CUsbExpectedPidCell keepAlive(&row, 2, 2, true);
  EXPECT_EQ(keepAlive.ValueText(), "Bus Cond");
  EXPECT_EQ(keepAlive.CaptionDescription().rfind("This 'packet' is from a 'frame=KEEP_ALIVE' statement", 0), 0u);
  std::string caption;
  keepAlive.GetCaption(caption);
  EXPECT_EQ(caption, "Pid");
}

TEST_F(UsbCellsTest, PacketNumbersNameTheirScriptLine) {
  auto recorded = RowOf("ACK");
  CUsbPacketNumberCell plain(recorded.get(), false);
  // A recorded packet has no script line, so none of its menu entries may mention the editor.
  for (const std::string& text : MenuTexts(plain)) EXPECT_EQ(text.find("Script Editor"), std::string::npos);
  // The same row is used again with the view marked as generator data. This flag alone adds the
  // line number to the description and the jump entry to the menu.
  view.usb.generator = true;
  CUsbPacketNumberCell script(recorded.get(), false);
  EXPECT_NE(script.CaptionDescription().find("\nLine number in .utg file: 12"), std::string::npos);
  const auto texts = MenuTexts(script);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Go to Script Editor (line 12)"), texts.end());
}

}  // namespace
