/*
 * Checks the cells that trace rows of different levels share, such as numbers, idle time, time
 * stamp, marker and channel: their texts, colours, commands, menus and sizes. Cells read the
 * view's options, flags, markers and trigger through their row, so the tests steer them by
 * changing the fixture's view. Some cells settle their text on construction; the time stamp and
 * external data cells do so in PrepareText, which has to run again after a change. Drawing moves
 * the position that is passed in, which is how cells line up in a row.
 */
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

#include "trace/CLevelDescriptor.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/tests/PacketRecordTestSource_p.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CChannelCell.h"
#include "traceview/CColorBoxCell.h"
#include "traceview/CErrorCell.h"
#include "traceview/CExternalDataCell.h"
#include "traceview/CIdleCell.h"
#include "traceview/CMarkerCell.h"
#include "traceview/CNumberFormat.h"
#include "traceview/CPacketNumberCell.h"
#include "traceview/CSpacerCell.h"
#include "traceview/CTextCell.h"
#include "traceview/CTimeStampCell.h"
#include "traceview/tests/RowTestSupport_p.h"
#include "tools/testsupport/HookGuard.h"

namespace {

struct Entry {
  std::uint32_t id;
  std::string text;
  bool checked = false;
  // All three members are compared, so an unexpected check mark fails even where the expected list
  // leaves it out.
  bool operator==(const Entry&) const = default;
};

// The menu as (id, text, checked) lines; a separator is "-", a caption line
// id 0 with its text.
std::vector<Entry> Entries(const QMenu& menu) {
  std::vector<Entry> out;
  for (const QAction* a : menu.actions()) {
    if (a->isSeparator()) {
      out.push_back({0, "-"});
    } else {
      out.push_back({MenuCommandId(a), a->text().toStdString(), a->isChecked()});
    }
  }
  return out;
}

class GenericCellsTest : public ::testing::Test {
 protected:
  // The row holds the address of the fixture's view, so a test may change markers, trigger or
  // flags after making the row, and a cell built later sees them.
  std::unique_ptr<TestRow> Row(LevelItemId item, int channel = 0) {
    auto row = std::make_unique<TestRow>(item, std::function<void(TestRow&)>{}, false, channel);
    row->SetView(&view);
    return row;
  }
  // Draws a cell alone at (0, 0) and returns its height.
  int DrawAlone(CCell& cell, platform::Point& position) {
    // Draw advances position past the cell, so a caller sets it back before it draws another cell
    // at the same place.
    platform::MemoryDc dc(1000, 200);
    bool wrap = false;
    return cell.Draw(dc, position, nullptr, false, &wrap, true);
  }

  FieldNamesInstalled names;
  FakeTraceView view;
};

TEST(CNumberFormatTest, FormatsByTheKindsFormat) {
  CUsbDisplayOptions options;
  struct Case {
    int format;
    int digits;
    std::uint32_t value;
    const char* text;
  };
  // Each case is format, digits, value and text. Decimal (2) ignores the digits, while binary (3)
  // and hex (1 and 4) pad with zeros: 10 is 1010 in binary and becomes 01010 with five digits.
  // Fourteen hex digits still work; fifteen, or format 0, give an empty text.
  const Case cases[] = {
      {2, 0, 1234, "1234"},    {2, 6, 10, "10"},        {3, 0, 10, "10"},     {3, 5, 10, "01010"},
      {1, 4, 10, "0x000A"},    {1, 0, 255, "0xFF"},     {4, 2, 10, "0x0A"},   {1, 14, 1, "0x00000000000001"},
      {1, 15, 10, ""},         {0, 0, 10, ""},
  };
  for (const Case& c : cases) {
    // The formatter looks its format up by cell kind, so the option is set for the same kind 106
    // that it is given.
    options.SetCellFormat(106, c.format);
    // The text starts filled, so an empty result shows that Format cleared it.
    std::string text = "old";
    CNumberFormat(&options, 106, c.digits).Format(text, c.value);
    EXPECT_EQ(text, c.text) << "format " << c.format << " digits " << c.digits;
  }
}

TEST_F(GenericCellsTest, PacketNumberIsPostTriggerFromTheTriggerOn) {
  // Packet 11 lies before the trigger and gets kind 106; packet 12 is the trigger itself and
  // already counts as post-trigger, kind 107.
  view.document.trigger = 12;
  auto before = Row(MakeItemId(0, 11));
  CPacketNumberCell pre(before.get());
  EXPECT_EQ(pre.GetCaptionKind(), 106);
  EXPECT_EQ(pre.CaptionText(), "Packet");
  EXPECT_EQ(pre.ValueText(), "11");
  EXPECT_EQ(pre.CaptionDescription(), "Packet number (Pre-Trigger)");

  auto at = Row(MakeItemId(0, 12));
  CPacketNumberCell post(at.get());
  EXPECT_EQ(post.GetCaptionKind(), 107);
  EXPECT_EQ(post.CaptionDescription(), "Packet number (Post-Trigger)");
  // The colour group hangs on the kind, so packets before and after the trigger can be coloured
  // apart.
  const int group = view.options.GetCellColorGroup(107);
  EXPECT_EQ(post.GetCaptionColorId(), group);
  EXPECT_EQ(post.GetValueColorId(), group);
  EXPECT_EQ(post.GetValueColor(), view.options.GetGroupColor(group));

  // -1 means that there is no trigger. A bare number comparison would put packet 5000 after it,
  // but the packet stays pre-trigger.
  view.document.trigger = -1;
  auto late = Row(MakeItemId(0, 5000));
  EXPECT_EQ(CPacketNumberCell(late.get()).GetCaptionKind(), 106);

  // A row without an item gives empty texts and not the number of the id.
  auto none = Row(kNoItem);
  CPacketNumberCell empty(none.get());
  EXPECT_EQ(empty.CaptionText(), "");
  EXPECT_EQ(empty.ValueText(), "");
}

TEST_F(GenericCellsTest, PacketNumberMenuOffersRawBitsAndMarkers) {
  auto row = Row(MakeItemId(0, 42));
  CCaptionMenu menu;
  CPacketNumberCell(row.get()).BuildContextMenu(menu);
  EXPECT_EQ(Entries(menu), (std::vector<Entry>{{0, "Packet 42"}, {4014, "Show Raw Bits"}, {0, "-"}, {4002, "Set marker"}}));

  // With a marker on the item and a trigger in the trace, "Set marker" gives way to edit and
  // clear, and the two time entries follow in a group of their own.
  view.document.markers[MakeItemId(0, 42)] = "here";
  view.document.trigger = 3;
  CCaptionMenu marked;
  CPacketNumberCell(row.get()).BuildContextMenu(marked);
  EXPECT_EQ(Entries(marked), (std::vector<Entry>{{0, "Packet 42"},
                                                 {4014, "Show Raw Bits"},
                                                 {0, "-"},
                                                 {4001, "Edit marker"},
                                                 {4003, "Clear marker"},
                                                 {0, "-"},
                                                 {4016, "Time From &Trigger"},
                                                 {4015, "Time From &Marker"}}));
}

TEST_F(GenericCellsTest, ItemNumberCellTakesTheLevelsLookAndCommands) {
  auto row = Row(MakeItemId(1, 9));
  // A negative factor asks for a width worked out from the caption.
  CItemNumberCell collapsed(row.get(), -1.0);
  EXPECT_EQ(collapsed.GetCaptionKind(), 113);
  EXPECT_EQ(collapsed.CaptionText(), "Transaction");
  EXPECT_EQ(collapsed.ValueText(), "9");
  // Without a view flag the item is collapsed: the glyph points down, the caption command expands
  // this item (4008) and the alternative one expands all (4010).
  EXPECT_EQ(collapsed.GetGlyph(), CCell::kGlyphDown);
  EXPECT_EQ(collapsed.GetCaptionCommand(), 4008);
  EXPECT_EQ(collapsed.GetCaptionAltCommand(), 4010);
  // The colour comes from the level descriptor, indexed by the item's level 1, and not from the
  // cell's kind.
  const int group = GetActiveLevelDescriptor().colorIds[1];
  EXPECT_EQ(collapsed.GetCaptionColorId(), group);
  // "Transaction" has 11 characters: 11 half line heights.
  EXPECT_DOUBLE_EQ(collapsed.GetWidthFactor(), 11.0);
  CCaptionMenu menu;
  collapsed.BuildContextMenu(menu);
  EXPECT_EQ(Entries(menu), (std::vector<Entry>{{0, "Transaction 9"},
                                               {4008, "&Expand This Transaction"},
                                               {4010, "E&xpand All Transactions"},
                                               {4011, "C&ollapse All Transactions"},
                                               {0, "-"},
                                               {4002, "Set marker"}}));

  // 0x20 marks the item as expanded, which turns the glyph round and swaps both commands for their
  // collapsing partners 4009 and 4011.
  view.flags[MakeItemId(1, 9)] = 0x20;
  CItemNumberCell expanded(row.get(), 5.0);
  EXPECT_EQ(expanded.GetGlyph(), CCell::kGlyphUp);
  EXPECT_EQ(expanded.GetCaptionCommand(), 4009);
  EXPECT_EQ(expanded.GetCaptionAltCommand(), 4011);
  // A given factor is used as it stands, whatever the length of the caption.
  EXPECT_DOUBLE_EQ(expanded.GetWidthFactor(), 5.0);
  CCaptionMenu expandedMenu;
  expanded.BuildContextMenu(expandedMenu);
  EXPECT_EQ(Entries(expandedMenu)[1], (Entry{4009, "&Collapse This Transaction"}));
}

TEST_F(GenericCellsTest, ItemNumberWidthFollowsTheCaptionLength) {
  CLevelDescriptor levels;
  // The usual USB values are filled in first, so the levels differ just in the fields changed
  // below.
  ApplyUsbLevelValues(levels);
  levels.shortNames[5] = "Twelve chars";
  levels.shortNames[6] = "Abc";
  levels.colorIds[6] = kNoLevelColorId;
  levels.colors[6] = 0x336699;
  // The descriptor is installed globally by address. The guard is declared after levels and so is
  // destroyed before it, which takes the pointer back while it is still valid.
  testsupport::HookGuard levelsHook(SetActiveLevelDescriptor, &levels, nullptr);
  auto twelve = Row(MakeItemId(5, 0));
  CItemNumberCell wide(twelve.get(), -1.0);
  auto three = Row(MakeItemId(6, 0));
  CItemNumberCell narrow(three.get(), -1.0);
  platform::Point position{0, 0};
  DrawAlone(wide, position);
  // Each character counts half a line height, so twelve give 6 line heights. Three would give 1.5,
  // but the cell does not get narrower than 4.5.
  EXPECT_EQ(wide.GetCurrentWidth(), 6 * view.rowHeight);
  position = {0, 0};
  DrawAlone(narrow, position);
  EXPECT_EQ(narrow.GetCurrentWidth(), static_cast<int>(4.5 * view.rowHeight));
  // A level without a colour group shows its own colour.
  EXPECT_EQ(narrow.GetCaptionColor(), 0x336699u);
  EXPECT_EQ(narrow.GetValueColor(), 0x336699u);
}

TEST_F(GenericCellsTest, IdleTimeNearZeroIsShownAsZeroWithAWarning) {
  auto row = Row(MakeItemId(0, 1));
  // The idle time is the first time less the second: 1000 - 1050 = -50 ns. That is within the
  // 83.333 ns given, so it is shown as zero, but the warning stays.
  CIdleCell small(row.get(), 1000.0, 1050.0, 83.333, "Bit", "", "", false);
  EXPECT_TRUE(small.IsWarning());
  EXPECT_DOUBLE_EQ(small.GetIdle(), 0.0);
  EXPECT_EQ(small.CaptionText(), "Idle");
  EXPECT_EQ(small.ValueText(), "0.000 ns");
  EXPECT_EQ(small.CaptionDescription(),
            "Idle Time between this Packet and the next one (+/- 83 nSec)\nIdle time value may be out of acceptable range");

  // -100 ns is beyond that tolerance, so the negative time is kept and shown.
  CIdleCell negative(row.get(), 1000.0, 1100.0, 83.333, "Bit", "", "", false);
  EXPECT_TRUE(negative.IsWarning());
  EXPECT_DOUBLE_EQ(negative.GetIdle(), -100.0);
  EXPECT_EQ(negative.ValueText(), "-100.000 ns");

  // 5000 - 1000 = 4000 ns raises no warning and is shown in microseconds. A non-empty caption
  // replaces "Idle".
  CIdleCell normal(row.get(), 5000.0, 1000.0, 83.333, "Bit", "Time", "", false);
  EXPECT_FALSE(normal.IsWarning());
  EXPECT_EQ(normal.CaptionText(), "Time");
  // The two escaped bytes are the micro sign in UTF-8.
  EXPECT_EQ(normal.ValueText(), "  4.000 \xC2\xB5s");

  // 4e12 ns are 4000 seconds, more than the 3600 of an hour, so the value becomes a word and the
  // description gives the reason.
  CIdleCell hour(row.get(), 4e12, 0.0, 83.333, "Bit", "", "", false);
  EXPECT_TRUE(hour.IsWarning());
  EXPECT_EQ(hour.ValueText(), "Overflow");
  EXPECT_EQ(hour.CaptionDescription(),
            "Idle time calculated as more than an hour.\nIdle time value may be out of acceptable range");

  // This time warns like the -100 ns above, but a description passed in replaces the standard one
  // together with its warning line.
  CIdleCell replaced(row.get(), 1000.0, 1100.0, 83.333, "Bit", "", "Own words", false);
  EXPECT_EQ(replaced.CaptionDescription(), "Own words");
}

TEST_F(GenericCellsTest, IdleTimeInBitTimes) {
  // Mode 2 shows idle time as a number of bit times instead of a time.
  view.options.SetIdleTimeMode(2);
  auto row = Row(MakeItemId(0, 1));
  CIdleCell bits(row.get(), 10000.0, 2000.0, 2.0833, "HS Bit", "", "", false);
  // 8000 ns divided by 2.0833 ns for each bit is 3840 bits.
  EXPECT_EQ(bits.ValueText(), "3840");
  // 40 bits of 2.0833 ns make about 83 ns, the tolerance that the other mode shows in nanoseconds.
  // With slow bits of 666.67 ns it is given as one whole bit.
  EXPECT_EQ(bits.CaptionDescription(), "Idle Time in HS Bit Times (+/- 40 HS Bits)");
  CIdleCell slow(row.get(), 10000.0, 2000.0, 666.67, "LS Bit", "", "", false);
  EXPECT_EQ(slow.CaptionDescription(), "Idle Time in LS Bit Times (+/- 1 LS Bits)");
  // The last argument forces a time even in bit mode. The cell then has no format to choose, so
  // its format menu stays empty.
  CIdleCell forced(row.get(), 10000.0, 2000.0, 2.0833, "HS Bit", "", "", true);
  EXPECT_EQ(forced.ValueText(), "  8.000 \xC2\xB5s");
  QMenu menu;
  forced.AppendCaptionFormatMenu(menu);
  EXPECT_TRUE(menu.actions().isEmpty());
}

TEST_F(GenericCellsTest, TimeStampIsShownRelativeToTheTimeReference) {
  auto row = Row(MakeItemId(0, 1));
  CBusTimeStamp stamp;
  // Three seconds, five microframes of 125 us and 16670 units more, which come to 167 ns:
  // 3000000000 + 625000 + 167 = 3000625167.
  stamp.SetTime(CBusTimeStamp::kUnitsPerSecond * 3 + CBusTimeStamp::kUnitsPerMicroframe * 5 + 1667 * 10);
  CTimeStampCell cell(row.get(), stamp);
  cell.PrepareText();
  EXPECT_EQ(cell.CaptionText(), "Time Stamp");
  const std::string decimal = cell.ValueText();
  // The first eleven characters hold the seconds in five digits and the microframe in four; the
  // offset after them is not compared here.
  EXPECT_EQ(decimal.substr(0, 11), "00003.0005 ");
  EXPECT_EQ(cell.CaptionDescription().substr(0, 44), "(Decimal)  Seconds.uFrameCount uFrameOffset\n");
  EXPECT_NE(cell.CaptionDescription().find("\n(Timestamp in nanoseconds = 3000625167)"), std::string::npos);

  // With the reference at one second, both the text and the nanosecond figure drop from 3 seconds
  // to 2.
  view.timeReference.SetTime(CBusTimeStamp::kUnitsPerSecond);
  // Format 1 is hex. The digits compared below are the same in hex and decimal, so the "(Hex)" in
  // the description is what shows the switch.
  view.options.SetCellFormat(105, 1);
  // The text is worked out here and not when it is read, so the new reference and format need a
  // second call.
  cell.PrepareText();
  EXPECT_EQ(cell.ValueText().substr(0, 11), "00002.0005 ");
  EXPECT_EQ(cell.CaptionDescription().substr(0, 7), "(Hex)  ");
  EXPECT_NE(cell.CaptionDescription().find("(Timestamp in nanoseconds = 2000625167)"), std::string::npos);
}

TEST_F(GenericCellsTest, TimeStampMenuShowsTheTimeOriginChoicesInDebugMode) {
  auto row = Row(MakeItemId(0, 1));
  CTimeStampCell cell(row.get(), CBusTimeStamp());
  CCaptionMenu menu;
  cell.BuildContextMenu(menu);
  EXPECT_EQ(Entries(menu), (std::vector<Entry>{{0, "Time Stamp"},
                                               {0, "-"},
                                               {4037, "Go to Time After..."},
                                               {4038, "Go to Time Before..."}}));
  view.debug = true;
  // Mode 1 is the origin at the first packet, so 4028 is the entry that carries the check mark.
  view.options.TimeOriginMode = 1;
  CCaptionMenu debug;
  // The same cell gives a different menu now, because the debug state and the mode are read when
  // the menu is built.
  cell.BuildContextMenu(debug);
  EXPECT_EQ(Entries(debug), (std::vector<Entry>{{0, "Time Stamp"},
                                                {0, "-"},
                                                {4037, "Go to Time After..."},
                                                {4038, "Go to Time Before..."},
                                                {0, "-"},
                                                {4027, "Show Time Stamp as recorded", false},
                                                {4028, "Zero Time Stamp at first packet", true},
                                                {4029, "Zero Time Stamp at trigger packet", false},
                                                {4026, "Zero Time Stamp here", false}}));
}

TEST_F(GenericCellsTest, MarkerCellIsAColouredBarWithTheMarkerAsTip) {
  // The bar takes its colour from the group of kind 104; the value is a COLORREF and means red.
  view.options.SetGroupColor(view.options.GetCellColorGroup(104), 0x0000FF);
  auto row = Row(MakeItemId(0, 1));
  CMarkerCell cell(row.get(), "line one\r\nline two");
  EXPECT_EQ(cell.CaptionText(), "Marker");
  platform::MemoryDc dc(100, 60, 0xFFFFFF);
  platform::Point position{0, 0};
  bool wrap = false;
  // The tip window is not used in this test; a pointer that is not null is enough for the tip to
  // be recorded, and nothing may dereference it.
  auto* tip = reinterpret_cast<CInfoTipWnd*>(0x1);
  const int height = cell.Draw(dc, position, tip, false, &wrap, true);
  // The bar is two rows high and half a row wide, less one pixel each way.
  EXPECT_EQ(height, 2 * view.rowHeight - 1);
  EXPECT_EQ(position.x, view.rowHeight / 2 - 1);
  ASSERT_EQ(view.tips.size(), 1u);
  // The tip gets plain newlines, while the menu title below keeps the marker's CR LF.
  EXPECT_EQ(view.tips[0].first, "line one\nline two");
  const QImage image = Picture(dc);
  // Column 1 still shows the background: the bar starts two pixels in.
  EXPECT_EQ(PixelAt(image, 1, 10), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(image, 2, 10), 0x0000FFu);
  CCaptionMenu menu;
  cell.BuildContextMenu(menu);
  EXPECT_EQ(Entries(menu), (std::vector<Entry>{{0, "line one\r\nline two"}, {4001, "Edit marker"}, {4003, "Clear marker"}}));
  EXPECT_EQ(cell.GetCaptionCommand(), 4001);
}

TEST_F(GenericCellsTest, ChannelCellShowsTheChannelLetterOnItsColour) {
  auto row = Row(MakeItemId(0, 1), 1);
  CChannelCell cell(row.get(), 'B', "Channel B traffic");
  EXPECT_EQ(cell.CaptionText(), "B");
  // The colour id follows the row's channel number, here 1, and not the letter passed to the cell.
  EXPECT_EQ(cell.GetCaptionColorId(), 117);
  std::string text;
  // The drawn caption is the bare letter. GetCaption and GetValueText split it into the name "Ch"
  // and the value "B".
  cell.GetCaption(text);
  EXPECT_EQ(text, "Ch");
  cell.GetValueText(text);
  EXPECT_EQ(text, "B");
  CCaptionMenu menu;
  cell.BuildContextMenu(menu);
  EXPECT_EQ(Entries(menu), (std::vector<Entry>{{0, "Channel B"}}));
  // Channel 9 has no colour of its own and falls back to the group of kind 102.
  auto far = Row(MakeItemId(0, 1), 9);
  EXPECT_EQ(CChannelCell(far.get(), 'J', "").GetCaptionColorId(), view.options.GetCellColorGroup(102));
}

TEST_F(GenericCellsTest, TextCellIsOneLineHigh) {
  auto row = Row(MakeItemId(0, 1));
  CTextCell cell(row.get(), 2054, "Descriptors", "Tip");
  // The cell shows a caption alone; a value set beforehand is empty after drawing.
  cell.SetValueText("gone");
  platform::Point position{40, 0};
  const int height = DrawAlone(cell, position);
  EXPECT_EQ(height, view.rowHeight - 1);
  // The width is 16 row heights, so with rows of 16 pixels the rectangle runs from 40 to 296.
  EXPECT_EQ(cell.CaptionRect(), (platform::Rect{40, 0, 40 + 16 * view.rowHeight, view.rowHeight - 1}));
  EXPECT_EQ(cell.ValueText(), "");
  // The next position is the last pixel of this cell, 295 in that example, so neighbouring cells
  // share one column.
  EXPECT_EQ(position.x, 40 + 16 * view.rowHeight - 1);
}

TEST_F(GenericCellsTest, SpacerTakesNoRoomAtTheStartOfALine) {
  auto row = Row(MakeItemId(0, 1));
  CSpacerCell spacer(row.get(), 2.0, 3);
  EXPECT_EQ(spacer.CaptionText(), "");
  platform::MemoryDc dc(200, 60);
  platform::Point position{10, 0};
  bool wrap = false;
  // A spacer reports height 0 and so cannot make its line taller.
  EXPECT_EQ(spacer.Draw(dc, position, nullptr, false, &wrap, true), 0);
  // The factor 2.0 counts half row heights and makes one row height; 3 extra pixels are added and
  // the shared pixel is taken off.
  EXPECT_EQ(position.x, 10 + 3 + view.rowHeight - 1);
  position = {10, 0};
  // The fourth argument marks the start of a line, where the spacer leaves the position alone.
  spacer.Draw(dc, position, nullptr, true, &wrap, true);
  EXPECT_EQ(position.x, 10);
}

TEST_F(GenericCellsTest, ErrorAndColourBoxCells) {
  auto row = Row(MakeItemId(0, 1));
  CErrorCell error(row.get(), "Bad CRC", "The CRC is bad");
  EXPECT_EQ(error.CaptionText(), "Error");
  EXPECT_EQ(error.ValueText(), "Bad CRC");
  EXPECT_EQ(error.CaptionDescription(), "The CRC is bad");
  EXPECT_EQ(error.GetValueColorId(), error.GetCaptionColorId());
  QMenu menu;
  error.BuildContextMenu(menu);
  // An error cell adds nothing of its own to the menu, not even a title.
  EXPECT_TRUE(menu.actions().isEmpty());

  CColorBoxCell box(row.get(), 3.0, 0x00FF00);
  EXPECT_EQ(box.GetCaptionColor(), 0x00FF00u);
  EXPECT_EQ(box.CaptionText(), "");
  std::string out;
  // The box has no text to write, so the 4 that is passed in comes back unchanged.
  EXPECT_EQ(box.WriteText(out, 80, 4), 4);
}

TEST_F(GenericCellsTest, ExternalDataCellWithoutAPacketOffersNothing) {
  auto row = Row(MakeItemId(1, 1));
  CExternalDataCell cell(row.get());
  cell.PrepareText();
  EXPECT_EQ(cell.CaptionText(), "External");
  EXPECT_EQ(cell.ValueText(), "");
  // The caption keeps its command although there is no packet; the value and the menu are what
  // stay empty.
  EXPECT_EQ(cell.GetCaptionCommand(), 4017);
  QMenu menu;
  cell.BuildContextMenu(menu);
  EXPECT_TRUE(menu.actions().isEmpty());
}

// The least a packet line needs to be created: both overrides do nothing, so a cell can reach a
// packet through its row while the row itself builds no cells.
class PacketRow : public CPacketLineBase {
 public:
  using CPacketLineBase::CPacketLineBase;
  void GetDataTitle(std::string& out) override { out.clear(); }
  void BuildCells() override {}
};

TEST_F(GenericCellsTest, ExternalDataCellShowsThePacketsInputs) {
  MemoryRecordSource source;
  // Eight inputs fill one byte for each sample.
  source.inputs = 8;
  // A high-speed packet of 9 data bytes with 3 samples of 8 inputs, all 0x2A.
  std::vector<std::uint8_t> steady{0x00, UsbRecord::kEopValidBit | UsbRecord::kExternalBit, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0xC3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x2A, 0x2A, 0x2A};
  // The record holds ten header bytes, then ten packet bytes from the DATA0 PID 0xC3 on, and three
  // sample bytes at the end.
  SetUsbRecordDurationCount(steady.data(), 15);
  // The same with the last sample changed in bit 0.
  std::vector<std::uint8_t> changing = steady;
  changing.back() = 0x2B;
  const LevelItemId first = source.Add(steady);
  const LevelItemId second = source.Add(changing);
  CUsbPacketEntity packet(&source);
  packet.LoadRecord(first);
  PacketRow row(MakeItemId(0, 0), &packet, false, 0, false, 0);
  row.SetView(&view);
  CExternalDataCell cell(&row);
  // Format 3 shows the inputs in binary, one digit for each: 0x2A is 00101010.
  view.options.SetCellFormat(111, 3);
  cell.PrepareText();
  EXPECT_EQ(cell.ValueText(), "00101010");
  EXPECT_EQ(cell.CaptionDescription(),
            "DATA 7 through DATA 0 (External Inputs, as marked on Breakout Board.)\n"
            "Leftmost bit is DATA 7, rightmost is DATA 0");
  view.options.SetCellFormat(111, 1);
  cell.PrepareText();
  EXPECT_EQ(cell.ValueText(), "0x2A");
  CCaptionMenu menu;
  cell.BuildContextMenu(menu);
  EXPECT_EQ(Entries(menu), (std::vector<Entry>{{0, "External Interface Data"},
                                               {4017, "&View External Data within this Packet"}}));

  // Row and cell keep pointing to the same packet object, so loading another record and preparing
  // the text again is enough to show the new data.
  packet.LoadRecord(second);
  view.options.SetCellFormat(111, 3);
  cell.PrepareText();
  // Bit 0 is 0 in the first two samples and 1 in the last (0x2A against 0x2B), so its place shows
  // X; the seven steady bits keep their digits.
  EXPECT_EQ(cell.ValueText(), "0010101X");
  EXPECT_EQ(cell.CaptionDescription(),
            "User data bits have changed within this Packet. Click on the field header to view the data");
}

}  // namespace
