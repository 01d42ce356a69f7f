/*
 * Builds context menus for cells of a test row and compares them entry by entry: title, own
 * commands, format submenu, colour and hide. A menu is flattened to text lines, so one assertion
 * covers its entries and their order together. Cells hold the row's address and the row holds the
 * view's, so row and view have to outlive the cells. The flag passed to BuildCellContextMenu picks
 * the caption part or the value part of a cell, and a null menu means that the part has nothing to
 * offer.
 */
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <gtest/gtest.h>

#include "search/CSearchableThing.h"
#include "traceview/CCellColorMenuButton.h"
#include "traceview/CPacketNumberCell.h"
#include "traceview/CellContextMenu.h"
#include "traceview/tests/RowTestSupport_p.h"

namespace {

// The menu as lines "id text", a submenu as "> text", a separator "-"; the
// default entry is marked with "*".
std::vector<std::string> Lines(const QMenu& menu) {
  std::vector<std::string> out;
  for (const QAction* a : menu.actions()) {
    if (a->isSeparator()) {
      out.push_back("-");
    } else if (a->menu() != nullptr) {
      out.push_back("> " + a->text().toStdString() + (a->isEnabled() ? "" : " (disabled)"));
    } else {
      // A disabled plain entry reads like an enabled one here; the text shows that state for
      // submenus alone.
      out.push_back(std::to_string(MenuCommandId(a)) + " " + a->text().toStdString() +
                    (menu.defaultAction() == a ? " *" : ""));
    }
  }
  return out;
}

// Searches the direct entries for exactly this text, not the menus nested below them, and gives
// null when there is no match.
const QMenu* Submenu(const QMenu& menu, const std::string& text) {
  for (const QAction* a : menu.actions()) {
    if (a->menu() != nullptr && a->text().toStdString() == text) return a->menu();
  }
  return nullptr;
}

class CellContextMenuTest : public ::testing::Test {
 protected:
  // Item 4 of level 1 is the one that a title shows as "Transaction 4".
  CellContextMenuTest() : row(MakeItemId(1, 4)) { row.SetView(&view); }
  // Members are built in this order and destroyed in reverse, so the names and the view exist for
  // the whole life of the row.
  FieldNamesInstalled names;
  FakeTraceView view;
  TestRow row;
};

TEST_F(CellContextMenuTest, DataCellMenuHasTitleOwnEntriesThenFormatColorAndHide) {
  // The search criterion is what brings in entry 4043; the cells further down have none and do not
  // offer it.
  CSearchableThing criterion(3, 1);
  CCell cell(&row, 108, 0, &criterion);
  cell.SetCaptionText("Data");
  cell.SetCaptionColor(0x00FF00);
  auto menu = BuildCellContextMenu(cell, true, &view);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Lines(*menu), (std::vector<std::string>{"0 Data", "4043 Find next occurrence", "-", "> Format",
                                                     "9416 Color", "9415 Hide"}));
  EXPECT_EQ(menu->GetCaption(), "Data");
  const QMenu* format = Submenu(*menu, "Format");
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(Lines(*format), (std::vector<std::string>{"9439 Hex", "9438 Decimal", "9440 Binary", "9441 ASCII", "-",
                                                       "9442 MSB->LSB"}));
  // The colour picker starts from the part's colour and hands its colour to
  // the view when the menu goes.
  auto* color = qobject_cast<CCellColorMenuButton*>(menu->actions()[4]);
  // Index 4 follows the title, the find entry, the separator and Format. The cast gives null if an
  // entry of another class stands there.
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->GetColor(), 0x00FF00u);
  // Its swatches stand in five columns, the "Other..." button below them.
  menu->show();
  // The layout places the buttons when the menu is shown, so their positions are read after that.
  QWidget* picker = menu->findChild<QToolButton*>()->parentWidget();
  // Buttons of one column share their x, so the size of the set is the number of columns.
  std::set<int> columns;
  for (QToolButton* swatch : picker->findChildren<QToolButton*>()) columns.insert(swatch->x());
  EXPECT_EQ(columns.size(), 5u);
  menu->hide();
  // Colours are COLORREF values with red in the low byte, so this is pure red.
  color->PickColor(0x0000FF);
  // After this line color points to a destroyed entry and must not be used.
  menu.reset();
  EXPECT_EQ(view.chosenColor, 0x0000FFu);
}

TEST_F(CellContextMenuTest, ATitleTheCellSetOpensTheMenuAndTheDefaultCommandIsMarked) {
  // Packet numbers belong to level 0, so this test needs a row of its own beside the fixture's
  // level 1 row.
  TestRow packet(MakeItemId(0, 42));
  packet.SetView(&view);
  CPacketNumberCell numberCell(&packet);
  auto numbers = BuildCellContextMenu(numberCell, true, &view);
  ASSERT_NE(numbers, nullptr);
  EXPECT_EQ(Lines(*numbers), (std::vector<std::string>{"0 Packet 42", "4014 Show Raw Bits", "-", "4002 Set marker",
                                                        "-", "> Format", "9416 Color", "9415 Hide"}));

  CItemNumberCell item(&row, -1.0);
  auto items = BuildCellContextMenu(item, true, &view);
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(Lines(*items)[0], "0 Transaction 4");
  // 4008 is also the command of the cell's caption, which makes it the default entry. DecodedCell
  // below gets its mark the same way.
  EXPECT_EQ(Lines(*items)[1], "4008 &Expand This Transaction *");
}

// A decoded field whose caption collapses its view flag.
class DecodedCell : public CCell {
 public:
  explicit DecodedCell(TestRow& row) : CCell(&row, 150, 0) {}
  int GetCaptionCommand() override { return static_cast<int>(CellCommand::kCollapseField); }
  // A non-zero flag names the part of the view state that the cell folds; the menu turns it into
  // the three "Expand" entries.
  std::uint32_t GetViewFlag() override { return 0x20; }
};

TEST_F(CellContextMenuTest, DecodedFieldsAddTheirLevelFlagEntries) {
  DecodedCell cell(row);
  cell.SetCaptionText("Field");
  auto menu = BuildCellContextMenu(cell, true, &view);
  ASSERT_NE(menu, nullptr);
  // Kind 150 brings no Format, Color or Hide, so the menu ends after the flag entries.
  EXPECT_EQ(Lines(*menu), (std::vector<std::string>{"0 Field", "4020 &Collapse Expand *",
                                                     "4021 E&xpand All Expand Fields",
                                                     "4022 C&ollapse All Expand Fields"}));
}

TEST_F(CellContextMenuTest, NothingToShowGivesNoMenu) {
  CCell plain(&row, 150, 0);
  plain.SetValueText("x");
  // The value text could serve as a title, but a title with no entry below it gives null and not a
  // menu of one line.
  EXPECT_EQ(BuildCellContextMenu(plain, true, &view), nullptr);
  CCell captionOnly(&row, 108, CellKind::kNone);
  // Kind 108 belongs to the caption, while false asks for the value part, whose kind is none.
  EXPECT_EQ(BuildCellContextMenu(captionOnly, false, &view), nullptr);
  // The value part of a data cell: titled with the value text.
  CCell data(&row, 2002, 108);
  data.SetValueText("01 02");
  auto menu = BuildCellContextMenu(data, false, &view);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Lines(*menu).front(), "0 01 02");
  // Without a search criterion Format follows the title directly, with no separator between them.
  EXPECT_EQ(Lines(*menu)[1], "> Format");
}

}  // namespace
