// Cells and packet rows of the older trace view: colours, geometry, text
// output, field values, checks, data layout, time cells and raw bits.
#include <gtest/gtest.h>

#include "legacy/view/CViewCell.h"
#include "legacy/view/CViewLine.h"
#include "legacy/view/tests/ViewTestSupport.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;
using viewtest::CellOf;
using viewtest::Host;
using viewtest::Record;
using viewtest::Row;

namespace {

// Stored (wire order) PIDs.
constexpr std::uint8_t kOut = 0x87, kSof = 0xA5, kData0 = 0xC3, kAck = 0x4B;

// Caption 2519 is painted with fieldColors[5] and 903 with deviceColors[3]. The other three ids
// fall through to white with black text, among them 950, which shares its hundreds with 903. Both
// coloured cells get white text, even on the dark colours chosen here.
TEST(ViewCell, ColourFollowsTheCaptionId) {
  Host host;
  host.options.fieldColors[5] = Rgb(10, 20, 30);
  host.options.deviceColors[3] = Rgb(0, 0, 0);
  auto row = Row(host, Record(0, 0x18, 0, {0x01, kAck}));
  const struct {
    unsigned id;
    COLORREF color, text;
  } cases[] = {{2519, Rgb(10, 20, 30), kWhite}, {903, 0, kWhite}, {2532, kWhite, kBlack}, {100, kWhite, kBlack},
               {950, kWhite, kBlack}};
  for (const auto& c : cases) {
    CViewCell cell(row.get(), c.id);
    EXPECT_EQ(cell.Color(), c.color) << c.id;
    EXPECT_EQ(cell.TextColor(), c.text) << c.id;
  }
}

// The expected 40 / 4 takes the cell height as 40. Draw also moves the caller's position on by
// that width, so the next cell would start at x = 10.
TEST(ViewCell, EmptyAutoWidthCellIsAQuarterOfItsHeight) {
  Host host;
  auto row = Row(host, Record(0, 0x18, 0, {0x01, kAck}));
  CViewCell cell(row.get(), 283);
  cell.SetWidth(0, -1);
  viewtest::Surface surface;
  platform::Point position{0, 0};
  cell.Draw(surface.dc, position, false, false);
  EXPECT_EQ(cell.Width(), 40 / 4);
  EXPECT_EQ(position.x, 10);
}

// WriteText returns the column reached, not the number of characters appended. From column 75 the
// 7 characters do not fit in 80, so a line break and the 9 character margin "_______| " come
// first, and the result is 9 + 7 = 16; the line break itself is not counted. Export mode 1 writes
// "name= value" instead and indents a continued line by four blanks.
TEST(ViewCell, TextOutputContinuesAtColumnNine) {
  Host host;
  host.exportMode = 0;
  auto row = Row(host, Record(0, 0x18, 0, {0x01, kAck}));
  CViewCell cell(row.get(), 2528);  // "Sync"
  std::string out;
  // "Sync(" ")" fits from column 0, not from 75 of 80.
  EXPECT_EQ(cell.WriteText(out, 80, 0), 7);
  EXPECT_EQ(out, "Sync() ");
  out.clear();
  EXPECT_EQ(cell.WriteText(out, 80, 75), 9 + 6 + 1);
  EXPECT_EQ(out, "\n_______| Sync() ");
  host.exportMode = 1;
  out.clear();
  cell.WriteText(out, 80, 78);
  EXPECT_EQ(out, "\n    Sync= ");
}

TEST(ViewCell, TipsRegisterOnlyWhenEnabledAndNotEmpty) {
  Host host;
  auto row = Row(host, Record(0, 0x18, 0, {0x01, kAck}));
  viewtest::Surface surface;
  platform::Point position{0, 0};
  // A Sync cell made as a plain CViewCell has no tip text, so drawing it adds nothing even with
  // tips enabled. That leaves the list empty for the EOP cell's single entry.
  CViewCell blank(row.get(), 2528);
  blank.Draw(surface.dc, position, false, true);
  EXPECT_TRUE(host.tips.empty());
  CEopCell eop(row.get(), 0x11);  // one sample: too short
  eop.Draw(surface.dc, position, false, true);
  ASSERT_EQ(host.tips.size(), 1u);
  EXPECT_EQ(host.tips[0].second, "EOP is too short");
  // The same cell is drawn again with tips off. The count must stay at 1, which shows that the
  // option is read at each Draw and not kept from construction.
  host.options.tips = false;
  eop.Draw(surface.dc, position, false, true);
  EXPECT_EQ(host.tips.size(), 1u);
}

TEST(FieldCells, SyncInBinaryByBitOrder) {
  Host host;
  auto row = Row(host, Record(0, 0x18, 0, {0x01, kAck}));
  EXPECT_EQ(CSyncCell(row.get(), 0x01).Value(), "00000001");
  // With the flag set, the text is the bit reversal of the stored byte: 0x01 becomes 10000000. A
  // complete Sync has no tip in either order.
  host.options.msbFirst[msb::kSync] = 1;
  CSyncCell reversed(row.get(), 0x01);
  EXPECT_EQ(reversed.Value(), "10000000");
  EXPECT_EQ(reversed.Tip(), "");
  host.options.msbFirst[msb::kSync] = 0;
  // 0x05 is 00000101. The 1 in bit 2 is replaced by an underscore, while the final 1 is shown as
  // it is, and the underscore is what brings the tip.
  CSyncCell missing(row.get(), 0x05);  // two sync bits not seen
  EXPECT_EQ(missing.Value(), "00000_01");
  EXPECT_EQ(missing.Tip(), "Underscores indicate Sync bits not detected by Dravo");
}

TEST(FieldCells, TokenFieldsByBitOrderAndFormat) {
  Host host;
  // OUT to address 0x15 endpoint 0x9 with a good CRC5.
  std::uint8_t bytes[4] = {0x01, kOut, 0, 0};
  const unsigned address = 0x15, endpoint = 0x9;
  // Token fields go over the wire lowest bit first, but the record holds the first wire bit as the
  // highest bit. 0x15 | (9 << 7) = 0x495, reversed over 11 bits, is 0x549. Its upper eight bits
  // give 0xA9 for byte 2, and its last three give 0x20 for byte 3, which leaves the low five bits
  // free for the CRC.
  const unsigned wire = ReverseBits(address | (endpoint << 7), 11);
  bytes[2] = static_cast<std::uint8_t>(wire >> 3);
  bytes[3] = static_cast<std::uint8_t>((wire & 7) << 5);
  // The CRC is computed while its own five bits are still zero, then put into them. The order
  // matters: the address and endpoint bits must already be in place.
  bytes[3] |= TokenCrc5(bytes);
  auto row = Row(host, Record(0, 0x18, 0, {bytes[0], bytes[1], bytes[2], bytes[3]}));
  // The PID is stored as 0x87 and shown bit-reversed as 0xE1. Clearing msbFirst[kPid] further down
  // shows the stored byte itself. The address changes from 0x15 to 21 by its format alone.
  EXPECT_EQ(CellOf(*row, 2519)->Value(), "0xE1");
  EXPECT_EQ(CellOf(*row, 2526)->Value(), "0x15");
  EXPECT_EQ(CellOf(*row, 2527)->Value(), "0x9");
  EXPECT_FALSE(CellOf(*row, 2524)->IsError());
  EXPECT_EQ(row->Address(), 0x15);
  EXPECT_EQ(row->Endpoint(), 0x9);
  host.options.formats[fmt::kAddr] = fmt::kDecimal;
  host.options.msbFirst[msb::kPid] = 0;
  auto decimal = Row(host, Record(0, 0x18, 0, {bytes[0], bytes[1], bytes[2], bytes[3]}));
  EXPECT_EQ(CellOf(*decimal, 2526)->Value(), "21");
  EXPECT_EQ(CellOf(*decimal, 2519)->Value(), "0x87");
}

TEST(FieldCells, BadCrc5MarksTheFieldsAndTellsTheComputedValue) {
  Host host;
  std::vector<std::uint8_t> packet{0x01, kOut, 0x80, 0x00};
  const std::uint8_t good = TokenCrc5(packet.data());
  // Flipping one bit of the right CRC guarantees a mismatch while the address and endpoint bits
  // stay unchanged. The CRC cell then reports the computed value, and the address cell only warns
  // that its own contents cannot be relied on.
  packet[3] = static_cast<std::uint8_t>(good ^ 0x01);
  auto row = Row(host, Record(0, 0x18, 0, packet));
  CViewCell* crc = CellOf(*row, 2524);
  // Validate runs the check, so it has to come before the error state and the tip are read.
  crc->Validate();
  EXPECT_TRUE(crc->IsError());
  char expected[64];
  std::snprintf(expected, sizeof expected, "Bad CRC. Calculated=0x%02X", good);
  EXPECT_EQ(crc->Tip(), expected);
  CViewCell* address = CellOf(*row, 2526);
  address->Validate();
  EXPECT_EQ(address->Tip(), "Bad CRC, packet data not reliable");
}

TEST(FieldCells, EopValuesAndShortEop) {
  Host host;
  auto row = Row(host, Record(0, 0x18, 0, {0x01, kAck}));
  // The low four bits count SE0 samples at 48 MHz, four to a full-speed bit. 8 samples are 2.00
  // bits, and the one bit of J makes 3.00. The 2 samples of 0x12 are half a bit, which is too
  // short and turns the cell red.
  CEopCell normal(row.get(), 0x18);  // 8 samples
  EXPECT_EQ(normal.Value(), "3.00");
  EXPECT_NE(normal.Color(), kRed);
  CEopCell shortEop(row.get(), 0x12);  // 2 samples
  EXPECT_EQ(shortEop.Color(), kRed);
  EXPECT_EQ(shortEop.Tip(), "EOP is too short");
  host.options.eopBitTime = false;
  CEopCell noTime(row.get(), 0x08);  // bit 4 clear: no time, samples still told
  EXPECT_EQ(noTime.Value(), "0 ns");
  EXPECT_EQ(noTime.Tip(), "Time includes: 2.00 bits SE0 (Sampled @ 48MHz) + 1 bit of J");
}

TEST(FieldCells, DataBytesPerLine) {
  Host host;
  std::vector<std::uint8_t> data(70, 0x55);
  auto row = Row(host, Record(0, 0x18, 0, {0x01, kData0}));
  const struct {
    int count, width, zoom;
    bool wrap;
    int expected;
  } cases[] = {
      {70, 620, 5, true, 16},   // 64 + 8, limited to 16 while 70 / 16 < 16
      {8, 620, 5, true, 8},     // short fields stay one line
      {18, 620, 5, true, 18},   // 8 + 8 = 16, and 16 + 2 reaches 18
      {20, 620, 5, true, 16},   // but not 20
      {30, 620, 5, false, 8},   // without wrap nothing hidden: 8
      {30, 1240, 5, true, 30},  // twice as wide: 32 a line, so all 30
      {70, 620, 2, true, 28},   // smaller zoom: 16 and b both grow by 9 / 5
  };
  // Width, zoom and wrap are set before each cell is built, because the line length depends on all
  // three as well as on the byte count.
  for (const auto& c : cases) {
    host.clientWidth = c.width;
    host.options.zoom = c.zoom;
    host.options.wrap = c.wrap;
    CDataCell cell(row.get(), data.data(), c.count, false);
    EXPECT_EQ(cell.BytesPerLine(), c.expected) << c.count << " " << c.width;
  }
  // The loop leaves its last zoom and wrap behind, so the options go back to their defaults. The
  // client width is not one of the options and is restored separately.
  host.options = {};
  host.clientWidth = 620;
  CDataCell multi(row.get(), data.data(), 20, false);
  EXPECT_TRUE(multi.IsMultiLine());
  // A line is an 8 character offset label followed by 3 characters for each byte, 56 for 16 bytes.
  // The second label therefore starts at character 56 and reads 0016, the offset in decimal. Each
  // stored 0x55 is shown bit-reversed as AA.
  EXPECT_EQ(multi.CharsPerLine(), 3 * 16 + 8);
  // Offset labels by the Data Length format; bytes shown Msb->Lsb.
  EXPECT_EQ(multi.Value().substr(0, 16), " 0000:  AA AA AA");
  EXPECT_EQ(multi.Value().substr(56, 8), " 0016:  ");
}

// A DATA packet without bytes (a status stage) shows an empty field of the
// fixed narrow width, which its caption fits.
TEST(FieldCells, ZeroLengthDataHasTheFixedNarrowWidth) {
  Host host;
  // The two bytes after the PID are taken as the CRC16, so nothing is left for the data. The cell
  // must still exist, with an empty value.
  auto row = Row(host, Record(0, 0x18, 0, {0x01, 0xD2, 0x00, 0x00}));
  CViewCell* data = CellOf(*row, 2531);
  ASSERT_NE(data, nullptr);
  viewtest::Surface surface;
  platform::Point position{0, 0};
  // Widths are settled by the layout, so the row is laid out before the width is read.
  row->LayoutAndDraw(&host, surface.dc, position, true);
  EXPECT_EQ(data->Value(), "");
  EXPECT_FALSE(data->IsMultiLine());
  EXPECT_EQ(data->Width(), 3 * host.lineHeight);  // six half line heights
  EXPECT_GE(data->Width(), surface.dc.GetTextExtent("DATA").cx);
}

TEST(FieldCells, CollapsedDataIsWrittenInFullAsGeneratorText) {
  Host host;
  host.options.dataFieldsCollapsed = true;
  std::vector<std::uint8_t> data{0x80, 0x40};
  auto row = Row(host, Record(0, 0x18, 0, {0x01, kData0}));
  CDataCell cell(row.get(), data.data(), 2, false);
  EXPECT_EQ(cell.Value(), "2 bytes");
  // Collapsing affects the view only. The mode is changed after the cell was built, so the text is
  // chosen when it is written. The bytes come out bit-reversed: 0x80 as 01 and 0x40 as 02.
  host.exportMode = 1;
  std::string out;
  cell.WriteText(out, 80, 0);
  EXPECT_EQ(out, "DATA=( \n    01 02 )  ");
}

TEST(PacketRows, TruncatedElevenByteData0) {
  auto doc = viewtest::Doc("DATA0 01 02 03 04 05 06 07 08 09\n");
  ASSERT_TRUE(doc && doc->fileInfo && doc->fileInfo->options);
  // This option makes the row take the 11 bytes as a cut packet: after Sync and PID it shows 8
  // data bytes and no CRC or EOP cells. Without a recorded CRC there is nothing to compare, so the
  // CRC does not count as bad.
  doc->fileInfo->options->controlWord |= 1;  // truncate data fields to 8 bytes
  Host host(doc.get());
  // 11 bytes, no EOP recorded (byte 1 bit 4 clear).
  auto row = Row(host, Record(0, 0x00, 0, {0x01, kData0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_FALSE(row->IsDataCrcBad());
  auto* data = dynamic_cast<CDataCell*>(CellOf(*row, 2531));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->GetDataLength(), 8);
  EXPECT_EQ(data->Tip(), "Data was truncated during recording");
  EXPECT_EQ(CellOf(*row, 2525), nullptr);
  EXPECT_EQ(CellOf(*row, 2529), nullptr);
}

TEST(PacketRows, HiddenFieldsInErrorStayShown) {
  Host host;
  host.options.hideSync = true;
  host.options.hideCrc5 = true;
  auto good = Row(host, Record(0, 0x18, 0, {0x01, kSof, 0x00, 0x00}));
  std::vector<std::uint8_t> sof{0x01, kSof, 0x00, 0x00};
  // Byte 3 is still zero when the CRC is computed, so this SOF names frame 0 with a right CRC and
  // both hide options take effect.
  sof[3] = TokenCrc5(sof.data());
  auto fine = Row(host, Record(0, 0x18, 0, sof));
  EXPECT_EQ(CellOf(*fine, 2528), nullptr);
  EXPECT_EQ(CellOf(*fine, 2524), nullptr);
  // 0x98 is the 0x18 of the row before plus bit 7. The CRC is still right here, so the stuff-bit
  // error alone brings the hidden Sync cell back. The CRC is spoiled only afterwards, to test its
  // own cell separately.
  auto stuffError = Row(host, Record(0, 0x98, 0, sof));  // byte 1 bit 7: stuff-bit errors
  ASSERT_NE(CellOf(*stuffError, 2528), nullptr);
  EXPECT_EQ(CellOf(*stuffError, 2528)->Tip(), "Stuff bit errors. Packet unreliable.    ");
  sof[3] ^= 1;
  auto badCrc = Row(host, Record(0, 0x18, 0, sof));
  EXPECT_NE(CellOf(*badCrc, 2524), nullptr);
}

TEST(PacketRows, ShortRecordsReadMissingBytesAsZero) {
  Host host;
  // An OUT token cut to two bytes: its address, endpoint and CRC read 0.
  auto row = Row(host, Record(0, 0x18, 0, {0x01, kOut}));
  // The row is still built for an illegal length. Missing bytes give zeros instead of whatever
  // follows the record, and Validate then marks the address as an error, so that 0x00 is not taken
  // for a real address.
  EXPECT_TRUE(row->IsLengthIllegal());
  // The same in a document of generator text.
  auto generated = viewtest::Doc("SOF 1\n");
  ASSERT_NE(generated, nullptr);
  Host generatedHost(generated.get());
  EXPECT_TRUE(Row(generatedHost, Record(0, 0x18, 0, {0x01, kOut}))->IsLengthIllegal());
  EXPECT_EQ(row->Address(), 0);
  CViewCell* address = CellOf(*row, 2526);
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->Value(), "0x00");
  address->Validate();
  EXPECT_TRUE(address->IsError());
  // A one-byte record is a Bad packet.
  auto one = Row(host, Record(0, 0x18, 0, {0x3C}));
  ASSERT_NE(CellOf(*one, 267), nullptr);
  EXPECT_EQ(CellOf(*one, 267)->Tip(), "Packet is too short.  Value: 0x3C");
}

TEST(PacketRows, WrappedRowsContinueAfterTheNumberColumns) {
  Host host;
  host.clientWidth = 300;
  std::vector<std::uint8_t> packet{0x01, kData0};
  for (int i = 0; i < 40; ++i) packet.push_back(static_cast<std::uint8_t>(i));
  packet.push_back(0);
  packet.push_back(0);
  auto row = Row(host, Record(0, 0x18, 0, packet));
  viewtest::Surface surface;
  platform::Point position{0, 0};
  row->LayoutAndDraw(&host, surface.dc, position, false);
  const auto& cells = row->Cells();
  // A continued line starts below the fourth cell: half a line height of margin plus the widths of
  // the first three cells.
  const int wrapX = host.LineHeight() / 2 + cells[0]->Width() + cells[1]->Width() + cells[2]->Width();
  bool wrapped = false;
  // Only the first cell placed lower than cell 0 is compared, since later ones stand further
  // right. The flag makes the test fail if 300 pixels were wide enough for the 44 byte packet and
  // nothing wrapped.
  for (std::size_t i = 3; i < cells.size(); ++i)
    if (cells[i]->CaptionRect().top > cells[0]->CaptionRect().top) {
      EXPECT_EQ(cells[i]->CaptionRect().left, wrapX);
      wrapped = true;
      break;
    }
  EXPECT_TRUE(wrapped);
}

TEST(TimeCells, TimeStampInHexAndDecimal) {
  Host host;
  std::uint8_t head[8] = {};
  const unsigned offset = 0x2EDF, ms = 0x3E7, seconds = 0x12;
  head[2] = offset & 0xFF;
  head[3] = offset >> 8;
  // The seconds are split over two words: their low four bits sit above the 10 bit milliseconds,
  // and the rest go in the next word. For 0x12 that is (2 << 10) | 0x3E7 = 0xBE7, followed by 1.
  // In decimal the cell shows 18 seconds, 999 ms and offset 11999.
  const unsigned w4 = ((seconds & 0xF) << 10) | ms, w6 = seconds >> 4;
  head[4] = w4 & 0xFF;
  head[5] = static_cast<std::uint8_t>(w4 >> 8);
  head[6] = static_cast<std::uint8_t>(w6);
  auto row = Row(host, Record(0, 0x18, 0, {0x01, kAck}));
  host.options.formats[fmt::kTime] = fmt::kHex;
  EXPECT_EQ(CTimeStampCell(row.get(), head).Value(), "00012:3E7 2EDF");
  host.options.formats[fmt::kTime] = fmt::kDecimal;
  CTimeStampCell decimal(row.get(), head);
  EXPECT_EQ(decimal.Value(), "18.999 11999");
  EXPECT_EQ(decimal.Tip(), "Seconds.Milliseconds FrameOffset");
}

TEST(TimeCells, SlightlyNegativeIdleIsZeroThenIllegal) {
  Host host;
  const std::vector<std::uint8_t> ack{0x01, kAck};
  // This is how long the packet occupies the bus: 16 bits without stuffing, then 12 samples of EOP
  // (8 of SE0 and 4 of J), about 1583 ns in all. The next record starts that much later plus the
  // gap, so a negative gap makes the two overlap. An overlap of 100 ns counts as no idle, one of
  // 200 ns as a bad time stamp.
  const double duration = CountBitTimesWithStuffing(ack.data(), 2) * 83.333333333 + 12 * 20.833333333;
  const struct {
    double gap;
    const char* value;
    const char* tip;
  } cases[] = {{-100, "0 ns", "Bit times = 0"}, {-200, "?????", "Illegal Timestamp Value"}};
  for (const auto& c : cases) {
    const auto record = Record(0, 0x18, 1e6, ack, 1e6 + duration + c.gap);
    auto row = Row(host, record);
    // The next record begins 10 bytes on, after this one's 8 byte head and 2 byte payload. The
    // last two arguments are the low-speed and full-speed ticks.
    CIdleCell idle(row.get(), record.data(), 2, record.data() + 10, 8, 8);
    EXPECT_EQ(idle.Value(), std::string(c.value)) << c.gap;
    EXPECT_EQ(idle.Tip(), std::string(c.tip)) << c.gap;
  }
}

// A file of an older engine keeps other bit-time offsets than a new one; the
// idle of a packet row takes both of its document's, full speed included.
TEST(TimeCells, IdleRowUsesTheDocumentsBitTimeOffsets) {
  const testsupport::TestFolder folder;
  const std::string path = folder / "older-engine-idle.usb";
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace("speed fs\nSOF 1\nspeed ls\nSOF 2\n", path, -1, &error)) << error;
  CScrutanelDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  // If the offset were 8 here, a row that ignored its document and used 8 could not be told apart,
  // and the test would prove nothing.
  ASSERT_NE(doc.FullSpeedTick(), 8.0);  // the older engine's value
  Host host(&doc);
  auto row = MakePacketLine(doc, 0, 0);
  ASSERT_TRUE(row);
  row->SetHost(&host);
  auto* idle = dynamic_cast<CIdleCell*>(CellOf(*row, 255));
  ASSERT_NE(idle, nullptr);
  std::vector<std::uint8_t> bytes;
  doc.ReadRecord(0, bytes);
  const int size = doc.GetPayloadLength(0) + doc.GetRecordExtraSize(0);
  const CIdleCell expected(row.get(), bytes.data(), doc.GetPayloadLength(0), bytes.data() + size,
                           doc.LowSpeedTick(), doc.FullSpeedTick());
  // The idle is compared as a number as well as text, since rounding in the text could hide a
  // small difference in the offsets.
  EXPECT_DOUBLE_EQ(idle->IdleNs(), expected.IdleNs());
  EXPECT_EQ(idle->Value(), expected.Value());
}

TEST(EventCells, Se0LengthsAtFullSpeed) {
  Host host;
  auto row = Row(host, Record(0x80, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}));
  const struct {
    double ns;
    const char* value;
    const char* suffix;
  } cases[] = {{2500, "Reset", ": Reset"},
               {2499, "SE0", ": Shorter than minimum Reset time, but longer than max EOP length"},
               {100, "SE0", ": EOP???"},
               {50, "SE0", ": Smaller than minimum EOP length"}};
  for (const auto& c : cases) {
    // The cell takes its length in 48 MHz samples, and fractions count: 2500 ns is 120 samples and
    // a Reset, while 2499 ns is 119.952 and still SE0. The three shorter cases share one value, so
    // only the tip tells them apart.
    CSe0Cell cell(row.get(), c.ns * 48.0 / 1000.0, false);
    EXPECT_EQ(cell.Value(), c.value) << c.ns;
    EXPECT_EQ(cell.Tip(), std::string("Packet # 0") + c.suffix) << c.ns;
  }
}

TEST(RawBits, StuffingCountsAcrossBytes) {
  const std::vector<std::uint8_t> ones(7, 0xFF);
  // A bit is stuffed after every six ones, and the run goes on across byte borders: 56 ones give
  // 56 / 6 = 9 stuffed bits and 65 bit times. Counting each byte on its own would give only 7.
  EXPECT_EQ(CountBitTimesWithStuffing(ones.data(), 7), 65);
  CPacketViewLine::RawBits bits;
  EXPECT_EQ(CPacketViewLine::ExpandPacketBits(ones.data(), 7, false, nullptr, bits), 65);
  EXPECT_EQ(bits.stuffed, 9);
}

TEST(RawBits, StuffCursorWrapsAndErrorsNeedTheFlag) {
  Host host;
  std::vector<std::uint8_t> packet{0x01};
  packet.insert(packet.end(), 12, 0xFF);
  auto row = Row(host, Record(0, 0x18, 0, packet));
  CPacketViewLine::RawBits bits;
  // The row's status byte 0x18 has bit 7 clear, so these marks are ignored and the stuffed cells
  // keep the value 2.
  const std::vector<std::uint8_t> info(13, 3);  // every stuffed bit in error, if flagged
  row->PrepareRawBits(bits, info.data());
  std::vector<int> stuffed;
  for (int i = 0; i < bits.count; ++i)
    if (bits.cells[static_cast<std::size_t>(i)] == 2) stuffed.push_back(i);
  // The last bit of the Sync and the 96 bits after it are a run of 97 ones, which holds 16 full
  // groups of six.
  ASSERT_EQ(stuffed.size(), 16u);
  EXPECT_EQ(stuffed[0], 8 + 5);  // the sync's last bit and five more ones
  // Searching forward from the last stuffed bit finds none ahead and must start again at the
  // first.
  bits.cursor = stuffed.back();
  CPacketViewLine::FindNextStuffBit(bits, 1);
  EXPECT_EQ(bits.cursor, stuffed.front());
}

TEST(RawBits, ArrayIsSizedFromThePacket) {
  // Longest payloads a length table can give: every cell fits.
  for (int length : {1027, 2047}) {
    // All ones is the worst case for stuffing. 1027 bytes are 8216 bits and 1369 stuffed ones,
    // 9585 cells in all; 2047 bytes need 19105.
    const std::vector<std::uint8_t> ones(static_cast<std::size_t>(length), 0xFF);
    CPacketViewLine::RawBits bits;
    const int cells = CPacketViewLine::ExpandPacketBits(ones.data(), length, false, nullptr, bits);
    EXPECT_EQ(cells, length * 8 + length * 8 / 6);
    EXPECT_LE(static_cast<std::size_t>(cells), bits.cells.size());
  }
}

}  // namespace

// ---------------------------------------------------------------- item rows

#include "legacy/CDecodedItemList.h"
#include "legacy/view/CItemViewLine.h"

namespace {

// A transaction row shows the data of its first data packet only: a
// second data packet in the same transaction adds no cells.
TEST(ItemRow, TransactionShowsItsFirstDataPacketOnly) {
  auto doc = viewtest::Doc("IN 3 1\nDATA1 01 02\nDATA0 03 04 05\nACK\n");
  ASSERT_NE(doc, nullptr);
  CDecodedItemList transactions(*doc, nullptr);
  transactions.Decode(1);
  ASSERT_EQ(transactions.Count(), 1u);
  // All four packets must belong to the one transaction. Otherwise the second data packet would be
  // missing from the row for another reason.
  ASSERT_EQ(transactions.Packets(0).size(), 4u);
  Host host(doc.get());
  CItemViewLine row(*doc, transactions, 0);
  row.SetHost(&host);
  row.BuildCells();
  std::vector<std::string> toggles;
  std::vector<int> lengths;
  int pids = 0;  // the token and the handshake
  for (const auto& cell : row.Cells()) {
    if (cell->CaptionId() == 2700) toggles.push_back(cell->Value());
    // Cells without data bytes are passed over, so the list holds one length for each data field
    // shown. A second field would add a 3.
    if (cell->GetDataLength() > 0) lengths.push_back(cell->GetDataLength());
    if (dynamic_cast<const CPidCell*>(cell.get())) ++pids;
  }
  EXPECT_EQ(toggles, std::vector<std::string>{"1"});
  EXPECT_EQ(lengths, std::vector<int>{2});
  EXPECT_EQ(pids, 2);
  // The handshake closes the row, so leaving out the second data packet must not drop what comes
  // after it.
  EXPECT_NE(dynamic_cast<const CPidCell*>(row.Cells().back().get()), nullptr);
}

}  // namespace
