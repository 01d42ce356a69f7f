/*
 * Exercises the cell of a trace row, which has a caption part above a value part, from
 * construction and colours through layout, painting, hit tests, text export and menus. The fixture
 * ties a row to a fake view, and a cell reaches the options, scroll position, search direction and
 * outline tracker through that row. Layout state comes from Draw, so a test calls it before asking
 * for rectangles or hits, and the position passed in moves on with each call. Painting is judged
 * by single pixels of a memory picture, and menus by flattening their actions into comparable
 * entries.
 */
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

#include "search/CSearchableThing.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CCell.h"
#include "traceview/CellColors_p.h"
#include "traceview/tests/RowTestSupport_p.h"

namespace {

// A cell of a USB kind with the value part on the channel colour.
std::unique_ptr<CCell> MakeCell(TestRow& row, int captionKind, int valueKind = CellKind::kChannelValue) {
  // The cell gets the row's address and finds the view through it, so the row needs its view set
  // beforehand and must outlive the cell.
  return std::make_unique<CCell>(&row, captionKind, valueKind);
}

// One menu item reduced to what the tests compare. The defaulted equality lets a whole menu be
// checked in one vector comparison, so order, texts with their ampersands, and states all have to
// match.
struct MenuEntry {
  std::uint32_t id;
  std::string text;
  bool enabled;
  bool checked;
  bool operator==(const MenuEntry&) const = default;
};

std::vector<MenuEntry> Entries(const QMenu& menu) {
  std::vector<MenuEntry> out;
  for (const QAction* a : menu.actions()) {
    if (a->isSeparator()) {
      // A separator has no command, so it gets the fixed form id 0, text "-", enabled and
      // unchecked, which the expected lists spell out.
      out.push_back({0, "-", true, false});
    } else {
      out.push_back({MenuCommandId(a), a->text().toStdString(), a->isEnabled(), a->isChecked()});
    }
  }
  return out;
}

// Googletest builds a new fixture for each test. The members are constructed in declaration order
// and destroyed in reverse: the field names are in place before any cell looks one up, and the row
// goes before the view it points to.
class CCellTest : public ::testing::Test {
 protected:
  CCellTest() : row(MakeItemId(1, 7)) { row.SetView(&view); }
  FieldNamesInstalled names;
  FakeTraceView view;
  TestRow row;
};

TEST_F(CCellTest, ConstructionTakesNamesAndColourGroupsOfItsKinds) {
  auto cell = MakeCell(row, 2002, 2003);
  EXPECT_EQ(cell->CaptionText(), "ADDR");
  EXPECT_EQ(cell->ValueText(), "ENDP");
  EXPECT_EQ(cell->GetCaptionColorId(), view.options.GetCellColorGroup(2002));
  EXPECT_EQ(cell->GetCaptionColor(), view.options.GetGroupColor(view.options.GetCellColorGroup(2002)));
  EXPECT_EQ(cell->GetValueColorId(), view.options.GetCellColorGroup(2003));

  // A kind without a field name still gives a usable cell, with a placeholder caption and an empty
  // description.
  auto unknown = MakeCell(row, 150);
  EXPECT_EQ(unknown->CaptionText(), "UnkwnField");
  EXPECT_EQ(unknown->CaptionDescription(), "");

  // Value kind 0: the channel's data colour, 116 for a one-channel trace.
  EXPECT_EQ(MakeCell(row, 2002)->GetValueColorId(), 116);
  // Mask 3 means channels 0 and 1, so a row on channel 1 gets a colour group of its own, 118.
  // Channel 40 lies outside the mask and falls back to the group configured for kind 0.
  view.document.channelMask = 3;
  TestRow second(MakeItemId(0, 1), {}, false, 1);
  second.SetView(&view);
  EXPECT_EQ(MakeCell(second, 2002)->GetValueColorId(), 118);
  TestRow outside(MakeItemId(0, 1), {}, false, 40);
  outside.SetView(&view);
  EXPECT_EQ(MakeCell(outside, 2002)->GetValueColorId(), view.options.GetCellColorGroup(0));
}

// The text colour is derived from the part's colour: black on the light grey 0xE0E0E0, white on
// dark blue. COLORREF keeps red in the low byte, so 0xFF0000 is blue.
TEST_F(CCellTest, PartTextColourContrastsWithThePartColour) {
  auto cell = MakeCell(row, 2002);
  cell->SetCaptionColor(0xE0E0E0);
  EXPECT_EQ(cell->GetCaptionTextColor(), 0x000000u);
  cell->SetCaptionColor(0xFF0000);  // pure blue
  EXPECT_EQ(cell->GetCaptionTextColor(), 0xFFFFFFu);
  cell->SetValueColor(0xE0E0E0);
  EXPECT_EQ(cell->GetValueTextColor(), 0x000000u);
  // Setting a colour by group returns the matching text colour, computed from the colour the
  // options hold for that group.
  const COLORREF background = view.options.GetGroupColor(CellColorGroup::kTraceBackground);
  EXPECT_EQ(cell->SetValueColorId(CellColorGroup::kTraceBackground), CellContrastColor(background));
}

// Reversal depends on the stated width and not on the storage size: bit 0 of a 5-bit value moves
// to bit 4 (0b00001 becomes 0b10000), and that of a 32-bit value to bit 31.
TEST_F(CCellTest, SetValueReversesWithinTheWidth) {
  auto cell = MakeCell(row, 2002);
  cell->SetValue(5, 0b00001, 0, true);
  EXPECT_EQ(cell->GetValue(), 0b10000u);
  cell->SetValue(32, 0x00000001, 0, true);
  EXPECT_EQ(cell->GetValue(), 0x80000000u);
  cell->SetValue(7, 0x0A, 0, false);
  EXPECT_EQ(cell->GetValue(), 0x0Au);
}

// The caption and value kinds differ here on purpose: the format is set for 108, the caption's
// kind, and it decides how the value is written. Format 1 gives hexadecimal and 2 decimal, 0x5A
// being 5 * 16 + 10 = 90.
TEST_F(CCellTest, PrepareTextFormatsByTheCaptionKind) {
  auto cell = MakeCell(row, 108, 2003);
  cell->SetValue(8, 0x5A, 0, false);
  view.options.SetCellFormat(108, 1);
  cell->PrepareText();
  EXPECT_EQ(cell->ValueText(), "0x5A");
  view.options.SetCellFormat(108, 2);
  cell->PrepareText();
  EXPECT_EQ(cell->ValueText(), "90");
  // Without a number (width -1) the text stays.
  auto plain = MakeCell(row, 108);
  plain->SetValueText("kept");
  plain->PrepareText();
  EXPECT_EQ(plain->ValueText(), "kept");
}

// A width unit is half a row height, so 4.0 gives 2h. With h = 18 the first cell spans x 10 to 46
// and the second starts at 45, on the first one's border column. The value part likewise starts at
// y 22, one row before the caption's end at 23, which makes the cell 35 high instead of 36.
TEST_F(CCellTest, NeighboursShareABorderColumnAndPartsShareARow) {
  platform::MemoryDc dc(400, 100);
  auto first = MakeCell(row, 2002);
  auto second = MakeCell(row, 2003);
  first->SetWidthMode(CCell::kWidthFixed, 4.0);
  second->SetWidthMode(CCell::kWidthFixed, 4.0);
  platform::Point position{10, 5};
  bool wrap = false;
  const int height = first->Draw(dc, position, nullptr, false, &wrap, true);
  second->Draw(dc, position, nullptr, false, &wrap, true);
  const int h = view.rowHeight;
  EXPECT_EQ(first->CaptionRect(), (platform::Rect{10, 5, 10 + 2 * h, 5 + h}));
  EXPECT_EQ(first->ValueRect(), (platform::Rect{10, 5 + h - 1, 10 + 2 * h, 5 + 2 * h - 1}));
  EXPECT_EQ(height, 2 * h - 1);
  EXPECT_EQ(second->CaptionRect().left, first->CaptionRect().right - 1);
  EXPECT_EQ(position.x, 10 + 2 * (2 * h - 1));
  EXPECT_EQ(first->Bounds(), (platform::Rect{10, 5, 10 + 2 * h, 5 + 2 * h - 1}));
}

// The single caption takes the height of both parts less their shared row, 2h - 1, so it lines up
// with two-part neighbours. Rectangles exclude their bottom edge, so y = 2h - 2 is its last row.
TEST_F(CCellTest, CaptionOnlyCellIsTwoLinesHighWithNoValueText) {
  platform::MemoryDc dc(400, 100);
  auto cell = MakeCell(row, 2002, CellKind::kNone);
  cell->SetCaptionOnly(true);
  cell->SetValueText("set anyway");
  platform::Point position{0, 0};
  bool wrap = false;
  cell->Draw(dc, position, nullptr, false, &wrap, true);
  EXPECT_EQ(cell->CaptionRect().Height(), 2 * view.rowHeight - 1);
  EXPECT_EQ(cell->ValueText(), "");
  EXPECT_FALSE(cell->HitTestValue({2, 2 * view.rowHeight - 2}));
  EXPECT_TRUE(cell->HitTestCaption({2, 2 * view.rowHeight - 2}));
}

// The error colour is applied for painting alone: the value's own colour group is the same after
// Draw. Fading wins over the error and puts both parts on the trace background.
TEST_F(CCellTest, ErrorColoursTheValuePartButNotWhenFaded) {
  view.options.SetGroupColor(CellColorGroup::kError, 0x0000FF);
  view.options.SetGroupColor(CellColorGroup::kTraceBackground, 0xE0E0E0);
  auto cell = MakeCell(row, 2002);
  cell->SetWidthMode(CCell::kWidthFixed, 6.0);
  cell->SetError(true);
  const int ownGroup = cell->GetValueColorId();
  {
    // The picture starts in a colour that no part uses, so a pixel the cell failed to paint cannot
    // pass for a painted one.
    platform::MemoryDc dc(200, 60, 0x123456);
    platform::Point position{0, 0};
    bool wrap = false;
    cell->Draw(dc, position, nullptr, false, &wrap, true);
    const QImage image = Picture(dc);
    EXPECT_EQ(PixelAt(image, 3, view.rowHeight + 4), 0x0000FFu);
    EXPECT_EQ(cell->GetValueColorId(), ownGroup);
  }
  auto faded = MakeCell(row, 2002);
  faded->SetWidthMode(CCell::kWidthFixed, 6.0);
  faded->SetError(true);
  platform::MemoryDc dc(200, 60, 0x123456);
  platform::Point position{0, 0};
  bool wrap = false;
  // The faded style holds between Begin and End, so Draw has to come inside the pair; afterwards
  // the cell reports its normal state and group again.
  faded->BeginFadedStyle();
  faded->Draw(dc, position, nullptr, false, &wrap, true);
  faded->EndFadedStyle();
  const QImage image = Picture(dc);
  EXPECT_EQ(PixelAt(image, 3, view.rowHeight + 4), 0xE0E0E0u);
  EXPECT_EQ(PixelAt(image, 3, 4), 0xE0E0E0u);
  EXPECT_FALSE(faded->IsFaded());
  EXPECT_EQ(faded->GetValueColorId(), ownGroup);
}

TEST_F(CCellTest, WarningColoursTheValuePart) {
  view.options.SetGroupColor(CellColorGroup::kWarning, 0x00FFFF);
  auto cell = MakeCell(row, 2002);
  cell->SetWidthMode(CCell::kWidthFixed, 6.0);
  cell->SetWarning(true);
  platform::MemoryDc dc(200, 60);
  platform::Point position{0, 0};
  bool wrap = false;
  cell->Draw(dc, position, nullptr, false, &wrap, true);
  EXPECT_EQ(PixelAt(Picture(dc), 3, view.rowHeight + 4), 0x00FFFFu);
}

// With the last argument false, Draw computes the same height and touches no pixel, so a row can
// be measured before it is painted.
TEST_F(CCellTest, MeasuringPassPaintsNothing) {
  auto cell = MakeCell(row, 2002);
  cell->SetWidthMode(CCell::kWidthFixed, 6.0);
  platform::MemoryDc dc(200, 60, 0x123456);
  platform::Point position{0, 0};
  bool wrap = false;
  EXPECT_EQ(cell->Draw(dc, position, nullptr, false, &wrap, false), 2 * view.rowHeight - 1);
  EXPECT_EQ(PixelAt(Picture(dc), 3, 4), 0x123456u);
}

TEST_F(CCellTest, TipsAreRegisteredShiftedByTheScrollAndClipped) {
  auto cell = MakeCell(row, 2002);
  cell->SetCaptionDescription("Address");
  cell->SetValueDescription("");
  // 20 units of half a row height, 18 pixels high, make 180 pixels: from x = 40 the cell reaches
  // 220.
  cell->SetWidthMode(CCell::kWidthFixed, 20.0);
  view.scroll = 50;
  view.area = {0, 0, 150, 600};
  platform::MemoryDc dc(400, 60);
  platform::Point position{40, 0};
  bool wrap = false;
  auto* tip = reinterpret_cast<CInfoTipWnd*>(0x1);  // the fake view only counts tips
  cell->Draw(dc, position, tip, false, &wrap, true);
  // The value part, without a description of its own, tells the cell's.
  ASSERT_EQ(view.tips.size(), 2u);
  EXPECT_EQ(view.tips[0].first, "Address");
  EXPECT_EQ(view.tips[1].first, "Address");
  // 40..220 shifted by -50 and clipped to 0..150.
  EXPECT_EQ(view.tips[0].second, (platform::Rect{0, 0, 150, view.rowHeight}));
  EXPECT_EQ(view.tips[1].second, (platform::Rect{0, view.rowHeight - 1, 150, 2 * view.rowHeight - 1}));
  view.options.EnableTips = 0;
  view.tips.clear();
  cell->Draw(dc, position, tip, false, &wrap, true);
  EXPECT_TRUE(view.tips.empty());
}

TEST_F(CCellTest, WriteTextBreaksLinesAtTheWidth) {
  auto cell = MakeCell(row, 2002);
  cell->SetCaptionText("0123456789");
  cell->SetValueText("");
  std::string out;
  // From column 75 the text would pass column 80, so a new line starts with a 9-column lead. The
  // returned column is 9 + 12 + 1 = 22: the 12 is the 10 caption characters plus two places for
  // the value's parentheses, counted although an empty value writes none.
  EXPECT_EQ(cell->WriteText(out, 80, 75), 9 + 12 + 1);
  EXPECT_EQ(out, "\n_______| 0123456789 ");

  cell->SetValueText("5");
  cell->SetError(true);
  out.clear();
  // Caption 10, value 1, "-BAD" 4, parentheses 2 and the closing space 1 give column 18, the
  // length of the text written.
  EXPECT_EQ(cell->WriteText(out, 80, 0), 0 + 10 + 1 + 4 + 2 + 1);
  EXPECT_EQ(out, "0123456789(5)-BAD ");

  // Without a caption nothing is written, even with a value and an error set, and the column comes
  // back unchanged.
  cell->SetCaptionText("");
  out.clear();
  EXPECT_EQ(cell->WriteText(out, 80, 33), 33);
  EXPECT_EQ(out, "");

  // Item-number kinds open a new line.
  auto number = MakeCell(row, CellKind::kItemNumber + 1);
  number->SetCaptionText("Transaction");
  number->SetValueText("7");
  out.clear();
  number->WriteText(out, 80, 0);
  EXPECT_EQ(out, "\nTransaction(7) ");
}

TEST_F(CCellTest, HitTestsCoverTheParts) {
  platform::MemoryDc dc(400, 100);
  auto cell = MakeCell(row, 2002);
  cell->SetWidthMode(CCell::kWidthFixed, 6.0);
  cell->SetGlyph(CCell::kGlyphDown);
  platform::Point position{0, 0};
  bool wrap = false;
  // The measuring pass is enough here, since it sets the part rectangles too.
  cell->Draw(dc, position, nullptr, false, &wrap, false);
  const int h = view.rowHeight;
  EXPECT_TRUE(cell->HitTestCaption({1, 1}));
  // The glyph's area is a square of half a row height at the caption's top left, with its right
  // edge excluded.
  EXPECT_TRUE(cell->HitTestGlyph({h / 2 - 1, h / 2 - 1}));
  EXPECT_FALSE(cell->HitTestGlyph({h / 2, 1}));
  EXPECT_TRUE(cell->HitTestValue({1, 2 * h - 2}));
  EXPECT_FALSE(cell->HitTestValue({1, 2 * h - 1}));
  EXPECT_TRUE(cell->HitTest({1, h + 2}));
  EXPECT_FALSE(cell->HitTest({3 * h + 1, 1}));

  auto noCaption = MakeCell(row, CellKind::kNone);
  noCaption->SetWidthMode(CCell::kWidthFixed, 6.0);
  // The first Draw moved the position past its cell, so it is put back for the coordinates below
  // to hold.
  position = {0, 0};
  noCaption->Draw(dc, position, nullptr, false, &wrap, false);
  EXPECT_FALSE(noCaption->HitTestCaption({1, 1}));
  EXPECT_TRUE(noCaption->HitTestValue({1, h + 2}));
}

TEST_F(CCellTest, GlyphIsDrawnInTheCaptionTextColour) {
  auto cell = MakeCell(row, 2002);
  cell->SetWidthMode(CCell::kWidthFixed, 6.0);
  // An empty caption keeps letter pixels, which have the same colour, away from the sampled
  // points.
  cell->SetCaptionText("");
  cell->SetGlyph(CCell::kGlyphUp);
  cell->SetCaptionColor(0x000000);  // white text
  platform::MemoryDc dc(200, 60);
  platform::Point position{0, 0};
  bool wrap = false;
  cell->Draw(dc, position, nullptr, false, &wrap, true);
  const QImage image = Picture(dc);
  // The tip of the up glyph is at (4, 2). Two rows lower it has widened by two pixels to each
  // side, from x 2 to 6, so (3, 2) and (7, 4) still show the caption colour.
  EXPECT_EQ(PixelAt(image, 4, 2), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(image, 2, 4), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(image, 6, 4), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(image, 3, 2), 0x000000u);
  EXPECT_EQ(PixelAt(image, 7, 4), 0x000000u);
}

// Formats the kind does not allow stay in the menu, disabled. The choice is stored in the view's
// options under the kind, not in the cell.
TEST_F(CCellTest, FormatMenuOffersTheKindsFormatsInOrderWithTheirState) {
  // Kind 108 (data): hexadecimal, allowed hexadecimal and ASCII, MSB first.
  auto cell = MakeCell(row, 108);
  ASSERT_EQ(view.options.GetCellFormat(108), 1);
  ASSERT_EQ(view.options.GetCellBitOrder(108), 1);
  QMenu menu;
  cell->AppendCaptionFormatMenu(menu);
  const std::vector<MenuEntry> expected = {{9439, "Hex", true, true},     {9438, "Decimal", false, false},
                                           {9440, "Binary", false, false}, {9441, "ASCII", true, false},
                                           {0, "-", true, false},          {9442, "MSB->LSB", true, true}};
  EXPECT_EQ(Entries(menu), expected);

  cell->ApplyCaptionFormat(9441);
  EXPECT_EQ(view.options.GetCellFormat(108), 4);
  // The bit order command is a toggle between 1, most significant bit first, and 2, so applying it
  // twice restores the start.
  cell->ApplyCaptionFormat(9442);
  EXPECT_EQ(view.options.GetCellBitOrder(108), 2);
  cell->ApplyCaptionFormat(9442);
  EXPECT_EQ(view.options.GetCellBitOrder(108), 1);
  platform::CmdUI ui(9441);
  cell->UpdateCaptionFormatUI(ui);
  EXPECT_EQ(ui.check, 1);
  EXPECT_TRUE(ui.enabled);

  // A kind without format choices and bit order offers nothing.
  auto idle = MakeCell(row, 100, 100);
  QMenu none;
  idle->AppendValueFormatMenu(none);
  EXPECT_TRUE(none.actions().isEmpty());
}

// A decoded field's cell: its caption collapses the view flag "Expand".
class FlagCell : public CCell {
 public:
  FlagCell(TestRow& row, int command) : CCell(&row, 2002, 0), command_(command) {}
  int GetCaptionCommand() override { return command_; }
  std::uint32_t GetViewFlag() override { return 0x20; }

 private:
  int command_;
};

// The caption's command picks the first entry: a collapse command offers 4020, an expand command
// 4019. The two entries for all fields do not depend on it, and debug mode appends the flag's
// value in hexadecimal.
TEST_F(CCellTest, ExpandMenuNamesTheViewFlag) {
  FlagCell collapse(row, CellCommand::kCollapseField);
  QMenu menu;
  collapse.AppendExpandMenu(menu, true);
  std::vector<MenuEntry> expected = {{4020, "&Collapse Expand", true, false},
                                     {4021, "E&xpand All Expand Fields", true, false},
                                     {4022, "C&ollapse All Expand Fields", true, false}};
  EXPECT_EQ(Entries(menu), expected);

  view.debug = true;
  FlagCell expand(row, CellCommand::kExpandField);
  QMenu debugMenu;
  expand.AppendExpandMenu(debugMenu, true);
  expected = {{4019, "&Expand Expand", true, false},
              {4021, "E&xpand All Expand Fields", true, false},
              {4022, "C&ollapse All Expand Fields", true, false},
              {4000, "Debug Only: CellFlag = 0x0020", true, false}};
  EXPECT_EQ(Entries(debugMenu), expected);
}

// The cell keeps its own copy of the criterion, with the same Id at another address, so the
// caller's object may live on the stack. The entry's text is chosen when the menu is built, from
// the view's current direction; a cell without a criterion adds no entry.
TEST_F(CCellTest, FindItemFollowsTheSearchDirection) {
  CSearchableThing criterion(5, 1);
  CCell cell(&row, 2002, 0, &criterion);
  ASSERT_NE(cell.GetFindSource(), nullptr);
  EXPECT_NE(cell.GetFindSource(), &criterion);
  EXPECT_EQ(cell.GetFindSource()->Id, 5);
  QMenu menu;
  cell.BuildContextMenu(menu);
  EXPECT_EQ(Entries(menu), (std::vector<MenuEntry>{{4043, "Find next occurrence", true, false}}));
  view.searchForward = false;
  QMenu back;
  cell.BuildContextMenu(back);
  EXPECT_EQ(Entries(back), (std::vector<MenuEntry>{{4043, "Find previous occurrence", true, false}}));
  EXPECT_FALSE(cell.IsFindForward());

  auto without = MakeCell(row, 2002);
  QMenu empty;
  without->BuildContextMenu(empty);
  EXPECT_TRUE(empty.actions().isEmpty());
}

// Hits are tested per list: (5, 5) lies in the primary rectangle, but outside the secondary one,
// which starts at x = 20. The tracker counts cells and not outlines, so two outlines give 1.
// Destroying the cell takes it off the tracker, which would otherwise be left with an entry for a
// dead cell.
TEST_F(CCellTest, OutlinesAreDrawnAndListedInTheTracker) {
  auto cell = MakeCell(row, 2002);
  cell->AddPrimaryOutline({{0, 0, 10, 10}, 0, 5, 30, 5, 7, 8});
  cell->AddSecondaryOutline({{20, 0, 30, 10}, 0, 0, 0, 0, 9, 10});
  EXPECT_EQ(cell->HitTestPrimaryOutline({5, 5})->value1, 7);
  EXPECT_EQ(cell->HitTestSecondaryOutline({5, 5}), nullptr);
  platform::MemoryDc dc(100, 20);
  cell->DrawOutlines(dc, 0x0000FF);
  EXPECT_EQ(view.tracker.GetOutlinedCount(), 1);
  cell.reset();
  EXPECT_EQ(view.tracker.GetOutlinedCount(), 0);
}

}  // namespace
