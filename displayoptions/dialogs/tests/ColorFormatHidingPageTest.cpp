// The colour, format and hiding page and its format panels: the tree of
// categories and rows, the combined state of a selection, edits applied to
// a row and everything below it, and what the page remembers between
// openings.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include "controls/CTreeListCtrl.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "displayoptions/dialogs/CDispOptionsPages.h"
#include "displayoptions/dialogs/CFormatChoicePanel.h"
#include "displayoptions/dialogs/CNestedColorPicker.h"
#include "packetkinds/UsbFieldNameData.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/Dc.h"
#include "platform/ui/QtSupport.h"
#include "tools/testsupport/ui/Waits.h"

namespace {

using P = CDispOptionsCFHDlg;

// ---- panels ---------------------------------------------------------------------------------

TEST(FormatPanels, RadixPanelListsTheAllowedFormatsOnly) {
  CUsbDisplayOptions options;
  CRadixFormatPanel panel;
  panel.options = &options;
  panel.OnInitDialog();
  struct Case {
    int group;
    std::vector<std::string> names;
    int current;
    std::string text;
  };
  // 1002 Addr/Endp: hex or dec, shown in dec; 1004 HiEOP: hex only (no
  // drop-down); 1001 Sync: hex or bin, shown in bin.
  const Case cases[] = {{1002, {"Hex", "Dec"}, 1, "Dec"}, {1004, {"Hex"}, 0, "Hex"}, {1001, {"Hex", "Bin"}, 1, "Bin"}};
  for (const Case& c : cases) {
    panel.SelectForGroup(c.group);
    std::vector<std::string> names;
    std::vector<int> values;
    int current = -1;
    EXPECT_EQ(panel.ListChoices(names, values, current), static_cast<int>(c.names.size())) << c.group;
    EXPECT_EQ(names, c.names) << c.group;
    EXPECT_EQ(current, c.current) << c.group;
    EXPECT_EQ(panel.CurrentText(c.group), c.text) << c.group;
  }
  const int ascii = 4;
  panel.StoreIntoGroup(1002, &ascii);
  EXPECT_EQ(options.CellOptions->FormatGroups->GetGroupFormat(1002), 4);
}

TEST(FormatPanels, TimeStampChoiceSetsUnitAndFormat) {
  CUsbDisplayOptions options;
  CTimeStampFormatPanel panel;
  panel.options = &options;
  panel.OnInitDialog();
  struct Case {
    int value, format, unit;
    const char* text;
  };
  const Case cases[] = {{2, 1, 0, "Hex uFrame"}, {3, 2, 1, "Nanosecs"}, {4, 2, 2, "Date & Time"}, {1, 2, 0, "Dec uFrame"}};
  for (const Case& c : cases) {
    panel.StoreIntoGroup(101, &c.value);
    EXPECT_EQ(options.CellOptions->FormatGroups->GetGroupFormat(101), c.format) << c.value;
    EXPECT_EQ(options.TimeStampUnits, c.unit) << c.value;
    EXPECT_EQ(panel.CurrentText(101), c.text);
  }
  // The checked button is stored when no value is given.
  panel.ClickButton(CTimeStampFormatPanel::kHexFrame);
  panel.StoreIntoGroup(101, nullptr);
  EXPECT_EQ(options.CellOptions->FormatGroups->GetGroupFormat(101), 1);
  EXPECT_EQ(options.TimeStampUnits, 0);
}

TEST(FormatPanels, IdleTimeOutsideTheChoicesShowsTimeAndStoresOne) {
  CUsbDisplayOptions options;
  options.IdleTimeMode = 3;  // as read from a file
  CIdleTimeFormatPanel idle;
  idle.options = &options;
  idle.OnInitDialog();
  idle.SelectForGroup(105);
  EXPECT_EQ(idle.CurrentText(105), "Time");
  EXPECT_NE(idle.IsDlgButtonChecked(CIdleTimeFormatPanel::kTime), 0);
  idle.StoreIntoGroup(105, nullptr);
  EXPECT_EQ(options.IdleTimeMode, 1);

  CEopTimeFormatPanel eop;
  eop.options = &options;
  eop.OnInitDialog();
  int clicks = 0;
  eop.onChoice = [&] { ++clicks; };
  eop.ClickButton(CEopTimeFormatPanel::kBitTime);
  EXPECT_EQ(clicks, 1);
  eop.StoreIntoGroup(1010, nullptr);
  EXPECT_EQ(options.EopTimeMode, 2);
  EXPECT_EQ(eop.CurrentText(1010), "Bit Time");
}

TEST(FormatPanels, LookupSearchesFromTheLastEntryAndFallsBackToTheFirst) {
  const std::vector<FormatPanelEntry> table = {{0, 100, nullptr}, {1, 105, nullptr}, {2, 1010, nullptr},
                                               {3, 101, nullptr}, {5, 101, nullptr}};
  EXPECT_EQ(FindFormatPanel(table, 101), 5);
  EXPECT_EQ(FindFormatPanel(table, 1010), 2);
  EXPECT_EQ(FindFormatPanel(table, 105), 1);
  EXPECT_EQ(FindFormatPanel(table, 1002), 0);
}

// ---- page -----------------------------------------------------------------------------------

class CfhPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFieldNameTable(&UsbFieldNameTable());
    P::ResetRemembered();
    Open();
  }
  void TearDown() override { page.reset(); }
  void Open() {
    page.reset();
    page = std::make_unique<P>(&options);
    page->OnInitDialog();
  }
  CComboTreeCtrl* Tree() const { return page->TreeList()->Tree(); }
  void Select(QTreeWidgetItem* row) {
    ASSERT_NE(row, nullptr);
    Tree()->setCurrentItem(row);
  }
  std::string Field(QTreeWidgetItem* row, int column) const { return Tree()->GetItemField(row, column); }
  bool NoColorsShown() const { return !page->GetDlgItem(P::kNoColors)->isHidden(); }

  CUsbDisplayOptions options;
  std::unique_ptr<P> page;
};

TEST_F(CfhPageTest, CategoriesNestAndCellsShowTheirGroupsTexts) {
  QTreeWidgetItem* fields = page->CategoryRow(1001);
  ASSERT_NE(fields, nullptr);
  EXPECT_EQ(fields->text(0).toStdString(), "Packet Fields");
  EXPECT_EQ(fields->parent(), nullptr);
  ASSERT_NE(page->CategoryRow(1002), nullptr);
  EXPECT_EQ(page->CategoryRow(1002)->parent(), fields);
  EXPECT_EQ(page->CategoryRow(1002)->text(0).toStdString(), "PID Types");
  EXPECT_EQ(page->CategoryRow(101)->text(0).toStdString(), "Data");

  // Kind 2001 (Sync, under "Pkt Begin/End"): binary, LSB first, shown.
  QTreeWidgetItem* sync = page->FindRow(page->CategoryRow(1007), "Sync");
  ASSERT_NE(sync, nullptr);
  EXPECT_EQ(Field(sync, 1), "Bin");
  EXPECT_EQ(Field(sync, 2), "LSB to MSB");
  EXPECT_EQ(Field(sync, 3), "0");
  EXPECT_EQ(Field(page->CategoryRow(1007), 3), "0");
  // Kind 2000 (Sync without a category) has no row: "Sync" appears once.
  int syncRows = 0;
  std::function<void(QTreeWidgetItem*)> count = [&](QTreeWidgetItem* item) {
    if (item->text(0) == "Sync" && page->CategoryRow(1007) == item->parent()) ++syncRows;
    for (int i = 0; i < item->childCount(); ++i) count(item->child(i));
  };
  for (int i = 0; i < Tree()->topLevelItemCount(); ++i) count(Tree()->topLevelItem(i));
  EXPECT_EQ(syncRows, 1);
  EXPECT_FALSE(page->IsModified());
}

TEST_F(CfhPageTest, MixedColoursHideThePickerAndMixedPanelsDisableFormat) {
  // "Pkt Begin/End" holds radix groups and the end-of-packet time group.
  Select(page->CategoryRow(1007));
  EXPECT_TRUE(NoColorsShown());
  EXPECT_TRUE(page->Picker()->isHidden());
  EXPECT_FALSE(page->GetDlgItem(P::kColorGroup)->isEnabled());
  EXPECT_FALSE(page->GetDlgItem(P::kFormatGroup)->isEnabled());
  EXPECT_TRUE(page->GetDlgItem(P::kOptionsGroup)->isEnabled());
  const std::string title = page->Item<QGroupBox>(P::kOptionsGroup)->title().toStdString();
  // The path of the row (shortened when the box is narrow).
  EXPECT_EQ(title.rfind("\xE2\x80\xA2Pkt Begin/End\xE2\x80\xA2", 0), 0u) << title;

  // One cell: its colour is common and its radix panel is current.
  QTreeWidgetItem* sync = page->FindRow(page->CategoryRow(1007), "Sync");
  Select(sync);
  EXPECT_FALSE(NoColorsShown());
  EXPECT_TRUE(page->GetDlgItem(P::kFormatGroup)->isEnabled());
  EXPECT_EQ(page->PickerColor(), options.CellOptions->ColorGroups->GetGroupColor(1002));
  EXPECT_NE(dynamic_cast<CRadixFormatPanel*>(page->CurrentPanel()), nullptr);
  EXPECT_FALSE(page->Picker()->isHidden());
  EXPECT_EQ(page->Picker()->Color(), page->PickerColor());
  // Typing a red value sets the colour at once.
  const COLORREF before = page->PickerColor();
  page->Picker()->SetField(CNestedColorPicker::kRed, (RgbRed(before) + 1) % 256);
  EXPECT_EQ(options.CellOptions->ColorGroups->GetGroupColor(1002),
            MakeRgb((RgbRed(before) + 1) % 256, RgbGreen(before), RgbBlue(before)));
  EXPECT_TRUE(page->IsModified());
}

TEST_F(CfhPageTest, HiddenClickOnTheMixedStateShowsEverythingBelow) {
  QTreeWidgetItem* category = page->CategoryRow(1007);
  options.CellOptions->HidingGroups->SetGroupState(1001, 1);  // Sync hidden, the rest shown
  page->RefreshTexts(false);
  EXPECT_EQ(Field(category, 3), "2");
  Select(category);
  auto* hidden = page->Item<QCheckBox>(P::kHidden);
  EXPECT_EQ(hidden->checkState(), Qt::PartiallyChecked);

  page->ClickButton(P::kHidden);
  EXPECT_EQ(hidden->checkState(), Qt::Unchecked);
  EXPECT_EQ(options.CellOptions->HidingGroups->GetGroupState(1001), 0);
  EXPECT_EQ(Field(category, 3), "0");

  // A click in the row's check box hides all of them.
  page->OnColumnClick(3, true);
  EXPECT_EQ(hidden->checkState(), Qt::Checked);
  EXPECT_EQ(options.CellOptions->HidingGroups->GetGroupState(1001), 1);
  EXPECT_EQ(Field(category, 3), "1");
  EXPECT_EQ(Field(page->FindRow(category, "Sync"), 3), "1");
}

TEST_F(CfhPageTest, DropDownChoicesApplyToTheRowAndEverythingBelow) {
  QTreeWidgetItem* category = page->CategoryRow(1007);
  Select(category);
  page->OnColumnClick(2, false);
  ASSERT_TRUE(Tree()->ChoiceList() != nullptr);
  EXPECT_EQ(Tree()->ChoiceList()->count(), 2);
  page->OnChoiceMade(1);  // MSB to LSB
  EXPECT_EQ(options.CellOptions->FormatGroups->GetGroupBitOrder(1001), 1);
  EXPECT_EQ(Field(page->FindRow(category, "Sync"), 2), "MSB to LSB");
  // Groups without a bit order keep none.
  EXPECT_EQ(options.CellOptions->FormatGroups->GetGroupBitOrder(1010), 0);

  // A one-format group offers no drop-down; a two-format group does.
  QTreeWidgetItem* sync = page->FindRow(category, "Sync");
  Select(sync);
  Tree()->ChoiceList()->clear();
  page->OnColumnClick(1, false);
  ASSERT_EQ(Tree()->ChoiceList()->count(), 2);
  EXPECT_EQ(Tree()->ChoiceList()->itemText(0).toStdString(), "Hex");
  page->OnChoiceMade(1);
  EXPECT_EQ(Field(sync, 1), "Hex");
  EXPECT_EQ(options.CellOptions->FormatGroups->GetGroupFormat(1001), 1);

  // A click on the panel stores its button; refreshing the other rows'
  // texts leaves the panel showing the selected row.
  page->CurrentPanel()->ClickButton(CRadixFormatPanel::kBin);
  EXPECT_EQ(options.CellOptions->FormatGroups->GetGroupFormat(1001), 3);
  EXPECT_EQ(Field(sync, 1), "Bin");
  EXPECT_NE(page->CurrentPanel()->IsDlgButtonChecked(CRadixFormatPanel::kBin), 0);
  EXPECT_TRUE(page->CurrentPanel()->GetDlgItem(CRadixFormatPanel::kHex)->isEnabled());
  EXPECT_FALSE(page->CurrentPanel()->GetDlgItem(CRadixFormatPanel::kDec)->isEnabled());
}

TEST_F(CfhPageTest, ReopeningSelectsTheSameRowAndRestoresExpandedCategories) {
  QTreeWidgetItem* category = page->CategoryRow(1007);
  category->setExpanded(true);
  page->CategoryRow(1001)->setExpanded(false);
  Select(page->FindRow(category, "Sync"));
  page->Picker()->SetActiveTab(1);
  Open();
  QTreeWidgetItem* selected = Tree()->currentItem();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->text(0).toStdString(), "Sync");
  EXPECT_EQ(selected->parent(), page->CategoryRow(1007));
  EXPECT_TRUE(page->CategoryRow(1007)->isExpanded());
  EXPECT_FALSE(page->CategoryRow(1001)->isExpanded());
  EXPECT_EQ(page->Picker()->ActiveTab(), 1);

  // A category with rows below it is remembered as itself.
  Select(page->CategoryRow(1001));
  Open();
  EXPECT_EQ(Tree()->currentItem(), page->CategoryRow(1001));
}

TEST_F(CfhPageTest, StoringCopiesTheGroupsIntoAnotherOptionsObject) {
  options.CellOptions->ColorGroups->SetGroupColor(1002, 0x010203);
  options.CellOptions->FormatGroups->SetGroupFormat(1002, 1);
  options.CellOptions->HidingGroups->SetGroupState(1002, 1);
  options.IdleTimeMode = 2;
  CUsbDisplayOptions target;
  page->StoreIntoOptions(target);
  EXPECT_EQ(target.CellOptions->ColorGroups->GetGroupColor(1002), 0x010203u);
  EXPECT_EQ(target.CellOptions->FormatGroups->GetGroupFormat(1002), 1);
  EXPECT_EQ(target.CellOptions->HidingGroups->GetGroupState(1002), 1);
  EXPECT_EQ(target.IdleTimeMode, 2);
}

// Where the style draws a part of the scroll bar (the thumb, an arrow).
QRect BarPart(QScrollBar* bar, QStyle::SubControl part) {
  QStyleOptionSlider o;
  o.initFrom(bar);
  o.orientation = bar->orientation();
  o.minimum = bar->minimum();
  o.maximum = bar->maximum();
  o.sliderPosition = bar->sliderPosition();
  o.sliderValue = bar->value();
  o.singleStep = bar->singleStep();
  o.pageStep = bar->pageStep();
  o.upsideDown = false;
  o.subControls = QStyle::SC_All;
  return bar->style()->subControlRect(QStyle::CC_ScrollBar, &o, part, bar);
}

// The thumb as the bar draws it along its middle line between its arrows:
// the stretch where the dithered track (the scroll-bar grey and the 3-D
// highlight, pixel by pixel in turn) gives way to the raised thumb, most of
// it in the 3-D face colour. `fault` says what makes the thumb hard to tell
// from its track (empty when nothing does).
struct DrawnThumb {
  int first = -1, last = -1;
  std::string fault;
};
DrawnThumb ThumbAsDrawn(QScrollBar* bar) {
  const QImage image = bar->grab().toImage();
  const bool vertical = bar->orientation() == Qt::Vertical;
  const int middle = (vertical ? image.width() : image.height()) / 2;
  const auto at = [&](int i) { return QColor(vertical ? image.pixel(middle, i) : image.pixel(i, middle)); };
  const QColor grey = platform::ToQColor(platform::GetSysColor(platform::COLOR_SCROLLBAR));
  const QColor light = platform::ToQColor(platform::GetSysColor(platform::COLOR_BTNHIGHLIGHT));
  const QColor face = platform::ToQColor(platform::GetSysColor(platform::COLOR_BTNFACE));
  const QRect before = BarPart(bar, QStyle::SC_ScrollBarSubLine), after = BarPart(bar, QStyle::SC_ScrollBarAddLine);
  const int start = (vertical ? before.bottom() : before.right()) + 1;
  const int end = (vertical ? after.top() : after.left()) - 1;
  const auto track = [&](int i) { return at(i) == grey || at(i) == light; };
  DrawnThumb thumb;
  for (thumb.first = start; thumb.first <= end && track(thumb.first);) ++thumb.first;
  for (thumb.last = end; thumb.last >= thumb.first && track(thumb.last);) --thumb.last;
  const auto dithered = [&](int from, int to) {
    for (int i = from; i < to; ++i)
      if (at(i) == at(i + 1)) return false;
    return true;
  };
  int faceCount = 0;
  for (int i = thumb.first; i <= thumb.last; ++i) faceCount += at(i) == face ? 1 : 0;
  if (thumb.first > thumb.last) {
    thumb.fault = "no thumb drawn on the track";
  } else if (!dithered(start, thumb.first - 1) || !dithered(thumb.last + 1, end)) {
    thumb.fault = "the track beside the thumb is not dithered";
  } else if (faceCount < thumb.last - thumb.first + 1 - 4) {
    thumb.fault = "the thumb is not in the face colour";
  }
  return thumb;
}

// The tree's columns dragged wider than the page's tree, scrolled with the
// bar's arrows and its thumb while the page is made wider and narrower and
// the categories are expanded with "Expand All": the bar stays under the
// tree as wide as the tree's client area (its page), the thumb is drawn
// where the columns' offset puts it, and the header stands at that offset
// and reaches past the last column, whose title "Hidden" is drawn above its
// boxes.
TEST_F(CfhPageTest, TheScrollBarAndTheHeaderFollowTheColumnsThroughResizes) {
  page->resize(800, 500);
  page->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
  CTreeListCtrl* list = page->TreeList();
  CComboTreeCtrl* tree = Tree();
  QWidget* header = list->Header();
  QScrollBar* bar = list->ScrollBar();
  const int total = [&] {
    const int first = tree->Columns()[0].width;
    QTest::mousePress(header, Qt::LeftButton, {}, QPoint(first, header->height() / 2));
    QTest::mouseMove(header, QPoint(first + 250, header->height() / 2));
    QTest::mouseRelease(header, Qt::LeftButton, {}, QPoint(first + 250, header->height() / 2));
    return tree->GetTotalColumnWidth();
  }();
  const int lastWidth = tree->Columns().back().width;
  ASSERT_GT(total, list->width()) << "the divider drag did not widen the columns";

  // What the user sees agrees with the columns' offset.
  auto expectFollows = [&](const std::string& when) {
    SCOPED_TRACE(when);
    QApplication::processEvents();
    const int client = tree->viewport()->width();
    const int offset = tree->HorizontalOffset();
    ASSERT_LT(client, total);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->geometry(), QRect(0, tree->geometry().bottom() + 1, client, bar->height()));
    EXPECT_EQ(bar->pageStep(), client);
    EXPECT_EQ(bar->maximum(), total - client + 1);  // the range 0 .. W with the page B
    EXPECT_EQ(offset, -bar->value());
    // The thumb's place in the track is the share of the columns left of
    // the tree.
    const QRect thumb = BarPart(bar, QStyle::SC_ScrollBarSlider);
    const QRect track = BarPart(bar, QStyle::SC_ScrollBarGroove);
    EXPECT_NEAR(thumb.left() - track.left(), track.width() * -offset / (total + 1), 2);
    EXPECT_NEAR(thumb.width(), track.width() * client / (total + 1), 2);
    // Drawn there, plainly told from its track (the look of the program's
    // other scroll bars).
    const DrawnThumb drawn = ThumbAsDrawn(bar);
    EXPECT_EQ(drawn.fault, "");
    EXPECT_NEAR(drawn.first, thumb.left(), 1);
    EXPECT_NEAR(drawn.last, thumb.right(), 1);
    // The header stands at the offset over all columns.
    EXPECT_EQ(header->x(), offset);
    EXPECT_GE(header->geometry().right() + 1, offset + total);
  };
  // The last column's title, where it shows: the header cell's drawn pixels
  // differ from its face.
  auto lastTitleDrawn = [&] {
    const QImage shown = list->grab().toImage();
    const QRect cell(tree->HorizontalOffset() + total - lastWidth + 3, header->y() + 2, lastWidth - 6,
                     header->height() - 4);
    const QColor face = header->palette().color(QPalette::Button);
    int ink = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      for (int x = cell.left(); x <= std::min(cell.right(), shown.width() - 1); ++x)
        if (std::abs(QColor(shown.pixel(x, y)).lightness() - face.lightness()) > 60) ++ink;
    return ink;
  };
  auto click = [&](QStyle::SubControl part, int times) {
    for (int i = 0; i < times; ++i) QTest::mouseClick(bar, Qt::LeftButton, {}, BarPart(bar, part).center());
  };

  expectFollows("with the columns widened");
  EXPECT_EQ(bar->value(), 0);
  click(QStyle::SC_ScrollBarAddLine, 15);
  expectFollows("scrolled by the right arrow");
  EXPECT_EQ(bar->value(), 90);
  // The thumb dragged to the right end: the last column comes into view.
  const QPoint grip = BarPart(bar, QStyle::SC_ScrollBarSlider).center();
  QTest::mousePress(bar, Qt::LeftButton, {}, grip);
  QTest::mouseMove(bar, grip + QPoint(bar->width(), 0));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, grip + QPoint(bar->width(), 0));
  expectFollows("the thumb dragged to the end");
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_GT(lastTitleDrawn(), 0) << "\"Hidden\" is not drawn";

  const int narrow = list->width();
  page->resize(900, 500);
  QApplication::processEvents();
  ASSERT_GT(list->width(), narrow) << "the page did not widen the tree";
  expectFollows("the page made wider");
  EXPECT_GT(lastTitleDrawn(), 0) << "\"Hidden\" is not drawn after the page was widened";
  const int wider = bar->value();
  click(QStyle::SC_ScrollBarSubLine, 1);
  expectFollows("back by the left arrow");
  EXPECT_EQ(bar->value(), wider - 6);
  page->resize(800, 500);
  expectFollows("the page made narrower again");

  // Back at the start, clicks on the categories' expand buttons make the
  // rows taller than the tree: a vertical scroll bar comes beside them.
  click(QStyle::SC_ScrollBarSubPage, 3);
  ASSERT_EQ(bar->value(), 0);
  auto verticalBar = [&] {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    return tree->viewport()->width() < tree->width();
  };
  for (int i = 0; i < tree->topLevelItemCount() && !verticalBar(); ++i) {
    const QRect row = tree->visualItemRect(tree->topLevelItem(i));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(tree->indentation() / 2, row.center().y()));
    ASSERT_TRUE(tree->topLevelItem(i)->isExpanded());
  }
  if (!verticalBar()) GTEST_SKIP() << "the rows of all categories fit into the tree's height";
  expectFollows("categories expanded by their buttons");
  EXPECT_EQ(ThumbAsDrawn(tree->verticalScrollBar()).fault, "") << "the tree's vertical bar";
  click(QStyle::SC_ScrollBarAddPage, 1);
  expectFollows("scrolled by a page");

  // All expanded by the button.
  auto* expandAll = page->Item<QPushButton>(P::kExpandAll);
  ASSERT_NE(expandAll, nullptr);
  QTest::mouseClick(expandAll, Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_LT(tree->viewport()->width(), tree->width()) << "the expanded rows have no vertical bar";
  expectFollows("all categories expanded");

  // Wide enough for the columns: no bar, no offset; narrower, the bar again
  // from the start.
  page->resize(1600, 500);
  QApplication::processEvents();
  ASSERT_GE(tree->viewport()->width(), total);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(tree->HorizontalOffset(), 0);
  EXPECT_EQ(header->x(), 0);
  EXPECT_GT(header->width(), total);
  EXPECT_GT(lastTitleDrawn(), 0) << "\"Hidden\" is not drawn without the bar";
  page->resize(800, 500);
  expectFollows("narrow again");
  EXPECT_EQ(bar->value(), 0);

  // Collapsed again, categories expanded until their rows are taller than
  // the tree with the bar under it, and the page made taller pixel by
  // pixel: where the rows would fit the tree's whole height but not the
  // height left above the bar, the tree keeps a vertical bar, and the bar
  // under it is only as wide as the tree's client area (its page).
  auto* collapseAll = page->Item<QPushButton>(P::kCollapseAll);
  ASSERT_NE(collapseAll, nullptr);
  QTest::mouseClick(collapseAll, Qt::LeftButton);
  QApplication::processEvents();
  const auto rowsHeight = [&] {
    int sum = 0;
    for (QTreeWidgetItem* i = tree->topLevelItem(0); i != nullptr; i = tree->itemBelow(i))
      sum += tree->visualItemRect(i).height();
    return sum;
  };
  const int barHeight = bar->height();
  for (int i = 0; i < tree->topLevelItemCount() && rowsHeight() <= tree->height() + barHeight; ++i) {
    const QRect row = tree->visualItemRect(tree->topLevelItem(i));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(tree->indentation() / 2, row.center().y()));
    QApplication::processEvents();
  }
  std::string wrong;
  bool between = false;
  const int from = page->height();
  for (int h = from; h <= from + rowsHeight() - tree->height() + 2 * barHeight; ++h) {
    page->resize(800, h);
    QApplication::processEvents();
    const int client = tree->viewport()->width();
    const int rows = rowsHeight();
    between = between || (bar->isVisible() && rows > tree->height() && rows <= tree->height() + barHeight);
    if (bar->isVisible() && (bar->width() != client || bar->pageStep() != client))
      wrong += " " + std::to_string(h) + ": bar " + std::to_string(bar->width()) + ", page " +
               std::to_string(bar->pageStep()) + ", tree " + std::to_string(client) + ";";
  }
  if (!between) GTEST_SKIP() << "no height where the rows fit the tree only without the bar under it";
  EXPECT_EQ(wrong, "");
}

}  // namespace

namespace {

// ---- colour picker ------------------------------------------------------------------------------

// Expected values from Python's colorsys.rgb_to_hls.
TEST(ColorPicker, HlsMatchesTheStandardConversion) {
  struct Case {
    unsigned r, g, b;
    double h, l, s;
    int fh, fl, fs;  // the fields
  };
  const Case cases[] = {{255, 0, 0, 0.0, 0.5, 1.0, 0, 128, 255},
                        {35, 235, 12, 0.316143, 0.484314, 0.902834, 81, 123, 230},
                        {128, 128, 128, 0.0, 0.501961, 0.0, 0, 128, 0},
                        {10, 20, 200, 0.657895, 0.411765, 0.904762, 168, 105, 231},
                        {255, 255, 0, 0.166667, 0.5, 1.0, 43, 128, 255},
                        {0, 0, 0, 0.0, 0.0, 0.0, 0, 0, 0},
                        {200, 100, 150, 0.916667, 0.588235, 0.476190, 234, 150, 121}};
  for (const Case& c : cases) {
    const PickerHls hls = RgbToPickerHls(MakeRgb(c.r, c.g, c.b));
    EXPECT_NEAR(hls.h, c.h, 1e-6) << c.r << "," << c.g << "," << c.b;
    EXPECT_NEAR(hls.l, c.l, 1e-6);
    EXPECT_NEAR(hls.s, c.s, 1e-6);
    EXPECT_EQ(PickerHlsToRgb(hls), MakeRgb(c.r, c.g, c.b));
    CNestedColorPicker picker(MakeRgb(c.r, c.g, c.b));
    EXPECT_EQ(picker.Field(CNestedColorPicker::kHue), c.fh);
    EXPECT_EQ(picker.Field(CNestedColorPicker::kLuminance), c.fl);
    EXPECT_EQ(picker.Field(CNestedColorPicker::kSaturation), c.fs);
  }
  // Fields back to a colour: colorsys.hls_to_rgb(170.5/255, 100.5/255, 200.5/255)
  // gives (0.0915, 0.0842, 0.7040).
  EXPECT_EQ(PickerHlsToRgb({FieldToHls(170), FieldToHls(100), FieldToHls(200)}), MakeRgb(23, 21, 180));
}

TEST(ColorPicker, PicksAreReportedAtOnceAndSettingDoesNotReport) {
  CNestedColorPicker picker(MakeRgb(35, 235, 12));
  std::vector<COLORREF> reported;
  picker.onColorChosen = [&](COLORREF c) { reported.push_back(c); };
  picker.SetColor(MakeRgb(1, 2, 3));
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(picker.Field(CNestedColorPicker::kBlue), 3);

  picker.SetField(CNestedColorPicker::kHue, 170);
  picker.SetField(CNestedColorPicker::kLuminance, 100);
  picker.SetField(CNestedColorPicker::kSaturation, 200);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), MakeRgb(23, 21, 180));
  EXPECT_EQ(picker.Field(CNestedColorPicker::kRed), 23);

  // The grey scale's first cell is white.
  EXPECT_TRUE(picker.ClickGrey(QPoint(5, 5)));
  EXPECT_EQ(reported.back(), MakeRgb(255, 255, 255));
  EXPECT_EQ(picker.Color(), MakeRgb(255, 255, 255));
}

// Keys typed into a field of the Custom tab: each value in range is the
// picked colour at once; a value outside 0 to 255 fails the field's range
// check with its message and the entry changes nothing.
TEST(ColorPicker, TypedFieldsReportAtOnceAndAValueOutOfRangeChangesNothing) {
  platform::RecordingMessageBoxes boxes;
  CNestedColorPicker picker(MakeRgb(10, 20, 30));
  picker.SetActiveTab(1);
  picker.show();
  std::vector<COLORREF> reported;
  picker.onColorChosen = [&](COLORREF c) { reported.push_back(c); };
  auto type = [&](std::uint32_t id, const char* keys) {
    auto* field = picker.Item<QSpinBox>(id);
    ASSERT_NE(field, nullptr);
    auto* edit = field->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClicks(edit, keys);
  };

  type(CNestedColorPicker::kRed, "45");
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), MakeRgb(45, 20, 30));
  EXPECT_EQ(picker.Color(), MakeRgb(45, 20, 30));
  EXPECT_TRUE(boxes.Texts().empty());

  picker.SetColor(MakeRgb(10, 20, 30));
  reported.clear();
  type(CNestedColorPicker::kRed, "300");
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Please enter an integer between 0 and 255."});
  EXPECT_EQ(picker.Field(CNestedColorPicker::kRed), 10);
  EXPECT_EQ(picker.Color(), MakeRgb(10, 20, 30));
  // What the first keys reported is taken back.
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), MakeRgb(10, 20, 30));

  // The hue field checks its range as well.
  boxes.Clear();
  type(CNestedColorPicker::kHue, "999");
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Please enter an integer between 0 and 255."});
  EXPECT_EQ(picker.Color(), MakeRgb(10, 20, 30));
  EXPECT_EQ(picker.Field(CNestedColorPicker::kRed), 10);
}

// The Standard tab names its colours.
TEST(ColorPicker, StandardTabLabelsItsColours) {
  CNestedColorPicker picker(MakeRgb(10, 20, 30));
  bool found = false;
  for (QLabel* label : picker.findChildren<QLabel*>()) found = found || label->text() == "Colors:";
  EXPECT_TRUE(found);
}

// The Custom tab's spectrum picks hue (across) and saturation (up) at the
// colour's luminance; its luminance bar then picks the luminance of that
// colour. Each pick fills the fields and is reported at once.
TEST(ColorPicker, SpectrumAndLuminanceBarPick) {
  CNestedColorPicker picker(MakeRgb(0, 255, 0));  // luminance one half
  std::vector<COLORREF> reported;
  picker.onColorChosen = [&](COLORREF c) { reported.push_back(c); };
  picker.ClickSpectrum(QPoint(0, 0));  // hue 0, full saturation: red
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported.back(), MakeRgb(255, 0, 0));
  EXPECT_EQ(picker.Field(CNestedColorPicker::kSaturation), 255);
  picker.ClickLuminance(QPoint(5, 95));  // the bottom of the bar: black
  EXPECT_EQ(reported.back(), MakeRgb(0, 0, 0));
  EXPECT_EQ(picker.Field(CNestedColorPicker::kLuminance), 0);
  EXPECT_EQ(picker.Field(CNestedColorPicker::kHue), 0);
}

}  // namespace

