// Dialogs laid out from templates without rectangles: group boxes frame the
// controls that follow them, rows and columns place controls side by side,
// page areas keep the size of their largest page, and property sheets fit
// the screen with pages that scroll.
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "platform/core/MessageBox.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/PropertySheet.h"

namespace {

using platform::ControlKind;

// The control's rectangle in the dialog's coordinates.
QRect InDialog(const platform::Dialog& d, std::uint32_t id) {
  QWidget* w = d.GetDlgItem(id);
  return QRect(w->mapTo(&d, QPoint(0, 0)), w->size());
}

void Show(QWidget& w) {
  w.show();
  QApplication::processEvents();
}

TEST(DialogLayoutTest, GroupsFrameTheirControlsRowsAndColumnsPlaceThemSideBySide) {
  platform::Dialog d({500,
                      "Layout",
                      {},
                      {{10, ControlKind::GroupBox, "Speed && Mode", {}},
                       {11, ControlKind::RadioButton, "&Low", {}},
                       platform::Beside({12, ControlKind::RadioButton, "&High", {}}),
                       platform::GroupEnd(),
                       {13, ControlKind::CheckBox, "Outside", {}},
                       platform::ColumnBreak(),
                       {20, ControlKind::GroupBox, "Second", {}},
                       {21, ControlKind::Static, "Name:", {}},
                       platform::Beside({22, ControlKind::Edit, "", {}}),
                       {30, ControlKind::GroupBox, "Third", {}},
                       {31, ControlKind::CheckBox, "In third", {}},
                       platform::Within({40, ControlKind::GroupBox, "Inner", {}}),
                       {41, ControlKind::CheckBox, "In inner", {}},
                       platform::GroupEnd(),
                       {32, ControlKind::CheckBox, "Third again", {}},
                       platform::GroupEnd(),
                       platform::ColumnsEnd(),
                       {50, ControlKind::Static, "Below all", {}},
                       {51, ControlKind::GroupBox, "Kept place", {}, false, true},
                       {52, ControlKind::CheckBox, "After the kept place", {}},
                       {platform::IDOK, ControlKind::DefButton, "OK", {}}}});
  Show(d);
  auto* speed = d.Item<QGroupBox>(10);
  // A group box holds what follows it up to its end; its title shows "&&"
  // as one "&".
  EXPECT_EQ(d.GetDlgItem(11)->parentWidget(), speed);
  EXPECT_EQ(d.GetDlgItem(12)->parentWidget(), speed);
  EXPECT_TRUE(InDialog(d, 10).contains(InDialog(d, 11)));
  EXPECT_EQ(d.GetDlgItemText(10), "Speed & Mode");
  EXPECT_EQ(d.GetDlgItem(13)->parentWidget(), &d);
  EXPECT_GT(InDialog(d, 13).top(), InDialog(d, 10).bottom());
  // Beside: one row, left to right.
  EXPECT_EQ(InDialog(d, 11).center().y(), InDialog(d, 12).center().y());
  EXPECT_GT(InDialog(d, 12).left(), InDialog(d, 11).right());
  EXPECT_EQ(InDialog(d, 21).center().y(), InDialog(d, 22).center().y());
  // The next group box ends the group before; a group inside a group.
  EXPECT_EQ(d.GetDlgItem(31)->parentWidget(), d.GetDlgItem(30));
  EXPECT_EQ(d.GetDlgItem(40)->parentWidget(), d.GetDlgItem(30));
  EXPECT_EQ(d.GetDlgItem(41)->parentWidget(), d.GetDlgItem(40));
  EXPECT_EQ(d.GetDlgItem(32)->parentWidget(), d.GetDlgItem(30));
  EXPECT_GT(InDialog(d, 32).top(), InDialog(d, 40).bottom());
  // Columns side by side; what follows their end goes below both.
  EXPECT_GT(InDialog(d, 20).left(), InDialog(d, 10).right());
  EXPECT_LT(InDialog(d, 20).top(), InDialog(d, 13).top());
  EXPECT_GT(InDialog(d, 50).top(), std::max(InDialog(d, 13).bottom(), InDialog(d, 30).bottom()));
  EXPECT_LE(InDialog(d, 50).left(), InDialog(d, 10).left());
  // A hidden group box only keeps a place: it holds nothing.
  EXPECT_EQ(d.GetDlgItem(52)->parentWidget(), &d);
  // The push button goes to the row at the bottom.
  EXPECT_GT(InDialog(d, platform::IDOK).top(), InDialog(d, 52).bottom());
  // Tab goes through the controls in the template's order, into and out
  // of the groups.
  std::vector<std::uint32_t> tabbed;
  QWidget* w = d.GetDlgItem(11);
  do {
    for (std::uint32_t id : d.ControlIds())
      if (d.GetDlgItem(id) == w && (w->focusPolicy() & Qt::TabFocus) != 0) tabbed.push_back(id);
    w = w->nextInFocusChain();
  } while (w != d.GetDlgItem(11) && w != &d);
  EXPECT_EQ(tabbed, (std::vector<std::uint32_t>{11, 12, 13, 22, 31, 41, 32, 52, platform::IDOK}));
}

// Templates a program could get wrong open without a fault: marks with no
// group or column to end, a first control beside nothing, a group inside
// no group, an empty group at the end, and nothing but marks.
TEST(DialogLayoutTest, OddTemplatesOpenWithTheirControls) {
  const std::vector<std::vector<platform::ControlTemplate>> templates = {
      {platform::GroupEnd(), platform::ColumnsEnd(), platform::ColumnBreak(), {1, ControlKind::CheckBox, "One", {}}},
      {platform::Beside({1, ControlKind::CheckBox, "One", {}}), platform::ColumnBreak(), platform::ColumnBreak()},
      {platform::Within({2, ControlKind::GroupBox, "Inner", {}}), {1, ControlKind::CheckBox, "One", {}},
       platform::GroupEnd(), platform::GroupEnd()},
      {{1, ControlKind::CheckBox, "One", {}}, {2, ControlKind::GroupBox, "Empty", {}}},
      {platform::GroupEnd(), platform::ColumnsEnd()},
  };
  for (const auto& controls : templates) {
    platform::Dialog d({501, "Odd", {}, controls});
    Show(d);
    if (QWidget* one = d.GetDlgItem(1)) {
      EXPECT_TRUE(one->isVisible());
      EXPECT_GT(one->width(), 10);
    }
  }
}

// A panel of its own template put in a placeholder's area, and pages that
// share one area: the area is as large as the largest, whichever shows.
TEST(DialogLayoutTest, PageAreasTakeTheSizeOfTheirLargestPage) {
  platform::Dialog d({501,
                      "Pages",
                      {},
                      {{60, ControlKind::Static, "Pages:", {}},
                       {61, ControlKind::Placeholder, "", {}},
                       {platform::IDOK, ControlKind::DefButton, "OK", {}}}});
  platform::Dialog small({502, "", {}, {{70, ControlKind::CheckBox, "Small", {}}}});
  platform::Dialog large({503, "", {}, {}});
  for (int i = 0; i < 12; ++i)
    large.AddControl(80 + i, new QCheckBox("A line of a taller page, wider than the small one", &large));
  auto* column = new QVBoxLayout(&large);
  for (int i = 0; i < 12; ++i) column->addWidget(large.GetDlgItem(80 + i));
  small.setWindowFlags(Qt::Widget);
  large.setWindowFlags(Qt::Widget);
  ASSERT_TRUE(d.AttachToArea(61, &small));
  ASSERT_TRUE(d.AttachToArea(61, &large));
  EXPECT_FALSE(d.AttachToArea(999, &small));
  large.hide();
  small.show();
  Show(d);
  const QSize shownSmall = d.size();
  const QSize area = d.GetDlgItem(61)->size();
  EXPECT_GE(area.height(), large.sizeHint().height());
  EXPECT_GE(area.width(), large.minimumSizeHint().width());
  small.hide();
  large.show();
  QApplication::processEvents();
  EXPECT_EQ(d.size(), shownSmall);
  EXPECT_EQ(large.geometry(), QRect(QPoint(0, 0), area));
}

class TallPage : public platform::PropertyPage {
 public:
  explicit TallPage(int lines) : PropertyPage({510, "Tall", {}, {}}) {
    auto* column = new QVBoxLayout(this);
    for (int i = 0; i < lines; ++i) column->addWidget(new QCheckBox(QString("Line %1").arg(i), this));
  }
};

TEST(DialogLayoutTest, ASheetOpensAsLargeAsItsPagesUpToTheScreenAndTallPagesScroll) {
  const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
  TallPage fits(3);
  platform::PropertySheet small("Small");
  small.AddPage(&fits);
  small.OnInitDialog();
  Show(small);
  EXPECT_GE(fits.height(), fits.minimumSizeHint().height());
  auto* scroller = small.findChild<QScrollArea*>();
  ASSERT_NE(scroller, nullptr);
  EXPECT_FALSE(scroller->verticalScrollBar()->isVisible());

  TallPage tall(200);
  platform::PropertySheet large("Large");
  large.AddPage(&tall);
  large.OnInitDialog();
  Show(large);
  EXPECT_LE(large.height(), std::min(screen.height(), 800));
  EXPECT_LE(large.width(), std::min(screen.width(), 1280));
  // The page keeps its own height; the sheet shows part of it.
  EXPECT_GE(tall.height(), tall.minimumSizeHint().height());
  EXPECT_TRUE(large.findChild<QScrollArea*>()->verticalScrollBar()->isVisible());
  small.hide();
  large.hide();
}

// A page placed by rectangles opens at its template's size: the sheet
// around it is no larger than the page's controls need.
TEST(DialogLayoutTest, APagePlacedByRectanglesKeepsItsTemplatesSize) {
  platform::PropertyPage page({531, "Placed", {200, 100}, {{0, ControlKind::Static, "Per line:", {7, 7, 60, 17}}}});
  const platform::Rect planned = page.MapDialogRect({0, 0, 200, 100});
  EXPECT_EQ(page.size(), QSize(planned.Width(), planned.Height()));
  page.setMinimumSize(page.size());
  platform::PropertySheet sheet("Placed");
  sheet.AddPage(&page);
  sheet.OnInitDialog();
  Show(sheet);
  EXPECT_LE(page.width(), planned.Width() + 8);
  EXPECT_LE(page.height(), planned.Height() + 8);
  sheet.hide();
}

TEST(DialogLayoutTest, RangeCheckTellsTheUserAndSelectsTheNumber) {
  platform::Dialog d({520, "Range", {}, {{90, ControlKind::Edit, "75", {}}}});
  platform::RecordingMessageBoxes boxes;
  platform::DataExchange dx{&d, true};
  platform::DDV_MinMaxInt(dx, 90, 75, 0, 64);
  EXPECT_TRUE(dx.failed);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Please enter an integer between 0 and 64."});
  EXPECT_TRUE(d.Item<QLineEdit>(90)->hasSelectedText());
  platform::DataExchange inRange{&d, true};
  platform::DDV_MinMaxInt(inRange, 90, 64, 0, 64);
  EXPECT_FALSE(inRange.failed);
}

// In a dialog placed by rectangles a drop-down's rectangle reaches over its
// open list; the field itself keeps the style's height.
TEST(DialogLayoutTest, ADropDownPlacedByRectangleKeepsItsFieldHeight) {
  platform::Dialog d({530, "Rects", {200, 100}, {{95, ControlKind::ComboList, "", {8, 8, 100, 90}}}});
  auto* combo = d.Item<QComboBox>(95);
  EXPECT_EQ(combo->height(), combo->sizeHint().height());
  EXPECT_EQ(combo->width(), d.MapDialogRect({8, 8, 100, 90}).Width());
}

}  // namespace
