#include "traceview/CNavView.h"

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QMenu>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "displayoptions/CDisplayOptions.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "graphs/CNavModel.h"
#include "packetkinds/ColorUtils.h"

namespace {

TEST(CNavView, RangeArithmeticOfTheBand) {
  // "Set Range near" with half = 50 (a band of 300 pixels).
  EXPECT_EQ(navrange::Near(10, 300), (std::pair<int, int>(0, 100)));
  EXPECT_EQ(navrange::Near(2990, 300), (std::pair<int, int>(2900, 3000)));
  EXPECT_EQ(navrange::Near(1000, 300), (std::pair<int, int>(950, 1050)));
  // An empty band divides by nothing and still gives a range.
  const auto empty = navrange::Near(100, 0);
  EXPECT_LT(empty.first, empty.second);
  // Double clicks in the margins take the nearest sample.
  EXPECT_EQ(navrange::SampleAt(-6, 300), 0);
  EXPECT_EQ(navrange::SampleAt(306, 300), 2999);
  EXPECT_EQ(navrange::SampleAt(150, 300), 1500);
  EXPECT_EQ(navrange::SampleAt(5, 0), 0);
}

TEST(CNavView, FiveCommittedRangesLeaveTheLastFour) {
  std::vector<std::pair<int, int>> recent;
  for (int i = 1; i <= 5; ++i) navrange::Remember(recent, {i, i + 10});
  navrange::Remember(recent, {0, 3000});
  ASSERT_EQ(recent.size(), 4u);
  EXPECT_EQ(recent.front(), (std::pair<int, int>(2, 12)));
  navrange::Remember(recent, {3, 13});
  EXPECT_EQ(recent.back(), (std::pair<int, int>(3, 13)));
  EXPECT_EQ(recent.size(), 4u);
}

TEST(CNavView, AnEmptyPaneIsHiddenUntilTheMenuShowsIt) {
  CNavModel model;
  auto errors = std::make_unique<CNavPane>("Errors", 0, std::nullopt, true);
  errors->SetGroup(0, std::make_unique<CNavGroup>(102, 0, "Errors"));
  model.SetPane(1, std::move(errors));
  auto traffic = std::make_unique<CNavPane>("Types of traffic", 0, std::nullopt, true);
  traffic->SetGroup(0, std::make_unique<CNavGroup>(1025, 0, "Start of Frame"));
  traffic->samples[10] = 1;
  model.SetPane(10, std::move(traffic));
  CNavFrame frame;
  frame.resize(80, 400);
  frame.View()->SetModel(&model);
  EXPECT_EQ(frame.View()->GetShownPaneCount(), 1);
  QMenu menu;
  frame.View()->BuildPanesMenu(menu);
  ASSERT_GE(menu.actions().size(), 4);
  EXPECT_EQ(menu.actions()[0]->text().toStdString(), "Errors");
  EXPECT_FALSE(menu.actions()[0]->isChecked());
  menu.actions()[0]->trigger();
  EXPECT_TRUE(model.FindPane(1)->shown);
  EXPECT_FALSE(model.saved);
  EXPECT_EQ(frame.View()->GetShownPaneCount(), 2);
  EXPECT_EQ(CNavFrame::Thickness(0), 70);
  EXPECT_EQ(CNavFrame::Thickness(2), 70);
  EXPECT_EQ(CNavFrame::Thickness(3), 96);
}

// The tip names the group drawn under the pointer only once that group has
// a colour: a group without a colour id keeps none.
TEST(CNavView, TheTipNamesOnlyAGroupWithAColour) {
  CDisplayOptions options;
  for (int colorId : {1025, -1}) {
    CNavModel model;
    auto pane = std::make_unique<CNavPane>("Types of traffic", 0, std::nullopt, true);
    pane->SetGroup(0, std::make_unique<CNavGroup>(colorId, 0, "Start of Frame"));
    pane->samples.fill(1u);
    model.SetPane(10, std::move(pane));
    CNavFrame frame;
    frame.resize(80, 400);
    frame.View()->SetDisplayOptions(&options);
    frame.View()->SetModel(&model);
    frame.View()->grab();  // paints: the strips are sampled to their pixels
    const QPoint middle = frame.View()->rect().center();
    EXPECT_EQ(frame.View()->TipAt(middle), colorId == -1 ? "" : "Start of Frame") << colorId;
  }
}

TEST(CNavView, TheRangeTipGoesBesideTheViewWhereItFits) {
  const QRect screen(0, 0, 1000, 800);
  const QSize tip(100, 20);
  using navrange::TipPlacement;
  // Vertical view: right of it when that side has more room, centred on
  // the pointer, kept on the screen.
  EXPECT_EQ(TipPlacement(tip, {50, 400}, QRect(10, 0, 80, 800), screen, true), QRect(91, 390, 100, 20));
  EXPECT_EQ(TipPlacement(tip, {950, 5}, QRect(900, 0, 80, 800), screen, true), QRect(799, 0, 100, 20));
  EXPECT_EQ(TipPlacement(tip, {50, 795}, QRect(10, 0, 80, 800), screen, true), QRect(91, 780, 100, 20));
  // Horizontal view: below it, or above when there is more room there.
  EXPECT_EQ(TipPlacement(tip, {500, 50}, QRect(0, 10, 1000, 70), screen, false), QRect(450, 81, 100, 20));
  EXPECT_EQ(TipPlacement(tip, {995, 750}, QRect(0, 700, 1000, 70), screen, false), QRect(900, 679, 100, 20));
  // No room on either side, or larger than the screen: not shown.
  EXPECT_FALSE(TipPlacement(tip, {500, 400}, QRect(50, 0, 900, 800), screen, true));
  EXPECT_FALSE(TipPlacement(QSize(1200, 20), {50, 400}, QRect(10, 0, 80, 800), screen, true));
}

// Dragging the range repaints the band over the strips of the back buffer
// without drawing the strips again, and shows the range in the tip while
// both ends are items.
TEST(CNavView, DraggingRedrawsOnlyTheBandAndShowsTheRangeTip) {
  CUsbDisplayOptions options;
  CNavModel model;
  auto pane = std::make_unique<CNavPane>("Types of traffic", 0, std::nullopt, true);
  pane->SetGroup(0, std::make_unique<CNavGroup>(1025, 0, "Start of Frame"));
  for (int s = 0; s < 3000; s += 2) pane->samples[s] = 1u;
  model.SetPane(10, std::move(pane));
  CNavFrame frame;
  frame.resize(80, 400);
  CNavView* view = frame.View();
  view->SetDisplayOptions(&options);
  view->SetModel(&model);
  view->grab();  // lays the frame out and draws the strips
  const int drawings = view->StripDrawings();
  EXPECT_GE(drawings, 1);
  const QImage before = view->grab().toImage();
  EXPECT_EQ(view->StripDrawings(), drawings);
  // Shrink the range from its end edge, then repaint: the strips stay.
  view->SetRange(0, 3000);
  const QPoint end(5, view->rect().bottom() - 6);
  QMouseEvent press(QEvent::MouseButtonPress, end, view->mapToGlobal(end), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(view, &press);
  const QPoint moved(5, 200);
  QMouseEvent move(QEvent::MouseMove, moved, view->mapToGlobal(moved), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &move);
  const QImage during = view->grab().toImage();
  EXPECT_EQ(view->StripDrawings(), drawings);
  EXPECT_NE(during, before);  // the band moved
  EXPECT_LT(view->GetRange().second, 3000);
  // No trace view gives no items: no tip.
  EXPECT_TRUE(view->RangeTip() == nullptr || view->RangeTip()->isHidden());
  QMouseEvent release(QEvent::MouseButtonRelease, moved, view->mapToGlobal(moved), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(view, &release);
  // New colours draw the strips again.
  options.SetGroupColor(1025, options.GetGroupColor(1025) ^ 0x00123456);
  view->grab();
  EXPECT_EQ(view->StripDrawings(), drawings + 1);
}

// A press, a move and a release of the left button in the navigator's
// band, from one point to another along it (the band runs down the left
// edge of a tall navigator).
void DragInBand(CNavView* view, int fromY, int toY) {
  const QPoint from(5, fromY), to(5, toY);
  QMouseEvent press(QEvent::MouseButtonPress, from, view->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(view, &press);
  QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, to, view->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(view, &release);
  QApplication::processEvents();
}

// The entries of the "Recently Used Ranges" submenu of the menu the
// navigator's Ranges button opens; null when the menu has no such submenu.
std::optional<std::vector<std::string>> RecentRangesMenu(CNavFrame& frame) {
  QToolButton* ranges = nullptr;
  for (QToolButton* button : frame.findChildren<QToolButton*>())
    if (button->text() == "Ranges") ranges = button;
  if (ranges == nullptr) return std::nullopt;
  std::optional<std::vector<std::string>> entries;
  bool opened = false;
  // The menu runs its own loop: read it once it is up, then close it.
  QTimer::singleShot(0, &frame, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    opened = true;
    for (QAction* action : menu->actions()) {
      if (action->menu() == nullptr || action->text() != "Recently Used Ranges") continue;
      entries.emplace();
      for (QAction* entry : action->menu()->actions()) entries->push_back(entry->text().toStdString());
    }
    menu->close();
  });
  const QPoint middle = ranges->rect().center();
  QMouseEvent press(QEvent::MouseButtonPress, middle, ranges->mapToGlobal(middle), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(ranges, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, middle, ranges->mapToGlobal(middle), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(ranges, &release);
  EXPECT_TRUE(opened);
  return entries;
}

// A range whose first and last samples name no item (the trace's items do
// not reach that far) is not offered again: the menu lists only ranges
// over items, and holds no submenu when there is none.
TEST(CNavView, RecentRangesOverNoItemsAreLeftOutOfTheMenu) {
  CUsbDisplayOptions options;
  CNavModel model;
  auto pane = std::make_unique<CNavPane>("Types of traffic", 0, std::nullopt, true);
  pane->SetGroup(0, std::make_unique<CNavGroup>(1025, 0, "Start of Frame"));
  model.SetPane(10, std::move(pane));
  // Items in the first half of the samples only; a second navigator
  // without any.
  std::vector<LevelItemId> halfFilled(3000, kNoItem);
  for (std::uint32_t s = 0; s < 1500; ++s) halfFilled[s] = MakeItemId(0, s);
  for (const bool withItems : {true, false}) {
    SCOPED_TRACE(withItems ? "items in the first half" : "no items");
    CNavFrame frame;
    frame.resize(80, 400);
    frame.show();
    CNavView* view = frame.View();
    view->SetDisplayOptions(&options);
    view->SetModel(&model);
    view->SetSampleTable(withItems ? halfFilled : std::vector<LevelItemId>(3000, kNoItem));
    view->grab();  // lays the frame out
    const int bottom = view->rect().bottom();
    // The end edge dragged up near the top: a range of the first samples.
    DragInBand(view, bottom - 6, 60);
    const auto [start, end] = view->GetRange();
    ASSERT_LT(end, 1500);
    // That range moved down to the band's end: samples without items.
    DragInBand(view, 30, bottom + 100);
    ASSERT_GT(view->GetRange().first, 1500);
    ASSERT_EQ(view->RecentRanges().size(), 2u);
    const auto entries = RecentRangesMenu(frame);
    if (withItems) {
      ASSERT_TRUE(entries.has_value());
      EXPECT_EQ(entries->size(), 1u) << ::testing::PrintToString(*entries);
    } else {
      EXPECT_FALSE(entries.has_value()) << ::testing::PrintToString(*entries);
    }
  }
}

// The navigator, width pixels wide, with two strips ("Errors" and "Types
// of traffic") whose samples all have one group each.
QImage TwoLabelledStrips(int width) {
  CUsbDisplayOptions options;
  CNavModel model;
  for (int key : {1, 10}) {
    auto pane = std::make_unique<CNavPane>(key == 1 ? "Errors" : "Types of traffic", 0, std::nullopt, true);
    pane->SetGroup(0, std::make_unique<CNavGroup>(key == 1 ? 102 : 1025, 0, "Group"));
    for (int s = 0; s < 3000; ++s) pane->samples[s] = 1u;
    model.SetPane(key, std::move(pane));
  }
  CNavFrame frame;
  frame.resize(width, 400);
  frame.View()->SetDisplayOptions(&options);
  frame.View()->SetModel(&model);
  return frame.View()->grab().toImage();
}

// A strip's name box hides none of its samples: a strip whose samples all
// have one group shows its colour across its whole width from end to end.
TEST(CNavView, TheNameBoxesLeaveTheStripsWhole) {
  const QImage image = TwoLabelledStrips(120);
  // The strips' columns where no box reaches (near the end), and the same
  // columns along the boxes.
  const int below = image.height() - 20;
  int columns = 0;
  for (int x = 12; x < image.width(); ++x) {
    const QColor colour = image.pixelColor(x, below);
    if (colour.hsvSaturation() < 100) continue;  // a frame, a gap, a box
    ++columns;
    for (int y = 12; y < 150; ++y) ASSERT_EQ(image.pixelColor(x, y), colour) << "x " << x << ", y " << y;
  }
  EXPECT_GT(columns, 20);
}

// Each strip carries its pane's name in a box near its start, written
// along the strip; the rest of the strip shows its samples.
TEST(CNavView, EachStripIsLabelledWithItsPaneName) {
  const QImage image = TwoLabelledStrips(80);
  const int height = image.height();
  // Dark (text) pixels in the left and the right half of the strips, near
  // their start and in their second half.
  auto dark = [&image](int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int x = x0; x < x1; ++x)
      for (int y = y0; y < y1; ++y) n += qGray(image.pixel(x, y)) < 80 ? 1 : 0;
    return n;
  };
  const int middle = 12 + (image.width() - 14) / 2;
  EXPECT_GT(dark(13, middle, 16, 120), 20);
  EXPECT_GT(dark(middle + 1, image.width(), 16, 200), 20);
  EXPECT_EQ(dark(13, image.width(), height / 2 + 20, height - 8), 0);
  // The longer name reaches further down its strip: both boxes are as long
  // as the longest name.
  auto lastDarkRow = [&](int x0, int x1) {
    int last = -1;
    for (int y = 0; y < height / 2; ++y)
      if (dark(x0, x1, y, y + 1) > 0) last = y;
    return last;
  };
  EXPECT_GT(lastDarkRow(middle + 1, image.width()), lastDarkRow(13, middle));
}

// A pane switched on in the legend dialog is drawn from its own samples at
// once (Apply and OK), as a view that showed it from the start draws it.
TEST(CNavView, APaneSwitchedOnInTheLegendIsDrawnAtOnce) {
  CUsbDisplayOptions options;
  auto fill = [](CNavModel& model) {
    auto errors = std::make_unique<CNavPane>("Errors", 0, std::nullopt, true);
    errors->SetGroup(0, std::make_unique<CNavGroup>(102, 0, "Errors"));
    for (int s = 0; s < 3000; s += 7) errors->samples[s] = 1u;
    model.SetPane(1, std::move(errors));
    auto traffic = std::make_unique<CNavPane>("Types of traffic", 0, std::nullopt, true);
    traffic->SetGroup(0, std::make_unique<CNavGroup>(1025, 0, "Start of Frame"));
    for (int s = 0; s < 3000; s += 2) traffic->samples[s] = 1u;
    model.SetPane(10, std::move(traffic));
  };
  auto show = [&options](CNavFrame& frame, CNavModel& model) {
    frame.resize(80, 400);
    frame.View()->SetDisplayOptions(&options);
    frame.View()->SetModel(&model);
    return frame.View()->grab().toImage();
  };
  CNavModel both;
  fill(both);
  CNavFrame reference;
  const QImage expected = show(reference, both);

  CNavModel model;
  fill(model);
  model.FindPane(1)->shown = false;
  CNavFrame frame;
  const QImage trafficOnly = show(frame, model);
  EXPECT_NE(trafficOnly, expected);
  std::unique_ptr<QDialog> dialog(frame.View()->CreateLegendDialog());
  ASSERT_TRUE(dialog);
  auto button = [&dialog](const char* text) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
      if (b->text() == text) return b;
    return static_cast<QPushButton*>(nullptr);
  };
  QCheckBox* errors = nullptr;
  for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
    if (box->text() == "Errors") errors = box;
  ASSERT_TRUE(errors && button("Apply") && button("OK"));
  errors->setChecked(true);
  button("Apply")->click();
  EXPECT_TRUE(model.FindPane(1)->shown);
  EXPECT_TRUE(button("Apply")->isEnabled());  // it stays enabled
  EXPECT_EQ(frame.View()->grab().toImage(), expected);
  errors->setChecked(false);
  button("OK")->click();
  EXPECT_FALSE(model.FindPane(1)->shown);
  EXPECT_EQ(frame.View()->grab().toImage(), trafficOnly);
}

// Each group's name reads on its colour in the legend: black on a light
// colour, white on a dark one; in a pane that is switched off the grey of
// the same rule.
TEST(CNavView, LegendNamesReadOnTheirColours) {
  CNavModel model;
  auto traffic = std::make_unique<CNavPane>("Types of traffic", 0, std::nullopt, true);
  auto add = [&traffic](int key, int id, const char* name, COLORREF colour) {
    auto group = std::make_unique<CNavGroup>(id, 0, name);
    group->color = colour;
    traffic->SetGroup(key, std::move(group));
  };
  add(0, 1025, "Start of Frame", 0x00FFFF);     // yellow
  add(1, 1026, "NAK'ed Transaction", 0x000000);  // black
  add(2, 1027, "Reset", 0x800000);               // dark blue
  traffic->samples[0] = 1u;  // a pane without samples is not shown
  model.SetPane(10, std::move(traffic));
  auto errors = std::make_unique<CNavPane>("Errors", 0, std::nullopt, false);
  auto red = std::make_unique<CNavGroup>(102, 0, "Errors");
  red->color = 0x0000FF;
  errors->SetGroup(0, std::move(red));
  auto reset = std::make_unique<CNavGroup>(103, 0, "Bus Reset");
  reset->color = 0x00FFFF;  // yellow
  errors->SetGroup(1, std::move(reset));
  model.SetPane(1, std::move(errors));
  CNavFrame frame;
  frame.View()->SetModel(&model);
  std::unique_ptr<QDialog> dialog(frame.View()->CreateLegendDialog());
  ASSERT_TRUE(dialog);
  std::map<std::string, QColor> text;
  for (QListWidget* list : dialog->findChildren<QListWidget*>())
    for (int i = 0; i < list->count(); ++i)
      text[list->item(i)->text().toStdString()] = list->item(i)->foreground().color();
  EXPECT_EQ(text["Start of Frame"], QColor(Qt::black));
  EXPECT_EQ(text["NAK'ed Transaction"], QColor(Qt::white));
  EXPECT_EQ(text["Reset"], QColor(Qt::white));
  // In the pane that is switched off each name is a grey that still reads
  // on its colour, light or dark.
  for (const char* name : {"Errors", "Bus Reset"}) {
    const QColor off = text[name];
    EXPECT_NE(off, QColor(Qt::white)) << name;
    EXPECT_NE(off, QColor(Qt::black)) << name;
    EXPECT_EQ(off.red(), off.green()) << name;
  }
  const auto lightness = [](const QColor& c) { return CieLightness(MakeRgb(c.red(), c.green(), c.blue())); };
  EXPECT_GE(std::abs(lightness(text["Errors"]) - CieLightness(0x0000FF)), 25.0);
  EXPECT_GE(std::abs(lightness(text["Bus Reset"]) - CieLightness(0x00FFFF)), 25.0);
}

// The legend stands as its template places it: 210 dialog units wide, each
// pane's list under its check box with the arrows at the list's bottom
// right, and the buttons Options, Apply, OK and Cancel, each 44 units
// wide, in a row under the last list.
TEST(CNavView, LegendIsLaidOutAsItsTemplate) {
  CNavModel model;
  auto traffic = std::make_unique<CNavPane>("Types of traffic", 0, std::nullopt, true);
  for (int key = 0; key < 4; ++key)
    traffic->SetGroup(key, std::make_unique<CNavGroup>(1025 + key, 0, "Group " + std::to_string(key)));
  traffic->samples[0] = 1u;
  model.SetPane(10, std::move(traffic));
  auto errors = std::make_unique<CNavPane>("Errors", 0, std::nullopt, true);
  errors->SetGroup(0, std::make_unique<CNavGroup>(102, 0, "Errors"));
  model.SetPane(1, std::move(errors));
  CNavFrame frame;
  frame.View()->SetModel(&model);
  std::unique_ptr<QDialog> dialog(frame.View()->CreateLegendDialog());
  ASSERT_TRUE(dialog);
  dialog->show();
  const int bx = dialog->fontMetrics().averageCharWidth();
  EXPECT_EQ(dialog->width(), 210 * bx / 4);
  QListWidget* groups = nullptr;
  int lowest = 0;
  for (QListWidget* list : dialog->findChildren<QListWidget*>()) {
    lowest = std::max(lowest, list->geometry().bottom());
    if (list->count() == 4) groups = list;
    for (int i = 0; i < list->count(); ++i)
      EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->item(i)))) << i;
  }
  ASSERT_TRUE(groups);
  std::vector<QToolButton*> arrows;
  for (QToolButton* b : dialog->findChildren<QToolButton*>())
    if (b->isVisible()) arrows.push_back(b);
  ASSERT_EQ(arrows.size(), 2u);  // a pane of one group has none
  const QRect list = groups->geometry();
  for (QToolButton* arrow : arrows) {
    EXPECT_EQ(arrow->x(), list.right() + 1 + 2);
    EXPECT_EQ(arrow->size(), QSize(14, 14));
    EXPECT_GE(arrow->y(), list.bottom() - 28);
    EXPECT_LE(arrow->geometry().bottom(), list.bottom());
  }
  std::vector<std::string> row;
  int x = 0;
  for (const char* text : {"Options", "Apply", "OK", "Cancel"}) {
    QPushButton* button = nullptr;
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
      if (b->text() == text) button = b;
    ASSERT_TRUE(button) << text;
    EXPECT_EQ(button->width(), 44 * bx / 4) << text;
    EXPECT_GT(button->x(), x) << text;
    EXPECT_GT(button->y(), lowest) << text;
    EXPECT_LE(button->geometry().bottom(), dialog->height()) << text;
    x = button->x();
  }
}

// A group's check-box glyph stands left of its colour (x + 16 .. x + 30,
// the colour from x + 32), so it reads on dark colours too; a click on the
// glyph switches the group, a click on the colour only selects it.
TEST(CNavView, LegendGlyphsStandBesideTheColoursAndAClickThereSwitches) {
  CNavModel model;
  auto traffic = std::make_unique<CNavPane>("Types of traffic", 0, std::nullopt, true);
  for (int key = 0; key < 2; ++key) {
    auto group = std::make_unique<CNavGroup>(1025 + key, 0, key == 0 ? "NAK'ed Transaction" : "Reset");
    group->color = 0x000000;  // black
    traffic->SetGroup(key, std::move(group));
  }
  traffic->samples[0] = 1u;
  model.SetPane(10, std::move(traffic));
  CNavFrame frame;
  frame.View()->SetModel(&model);
  std::unique_ptr<QDialog> dialog(frame.View()->CreateLegendDialog());
  ASSERT_TRUE(dialog);
  dialog->show();
  QListWidget* list = dialog->findChild<QListWidget*>();
  ASSERT_TRUE(list && list->count() == 2);
  const QImage image = list->viewport()->grab().toImage();
  for (int i = 0; i < list->count(); ++i) {
    const QRect r = list->visualItemRect(list->item(i));
    ASSERT_GE(r.height(), 17);
    int black = 0;
    for (int y = r.top() + 3; y <= r.top() + 15; ++y)
      for (int x = r.left() + 17; x <= r.left() + 29; ++x) black += image.pixelColor(x, y) == Qt::black ? 1 : 0;
    EXPECT_LT(black, 13 * 13 / 2) << "the glyph stands on the colour in line " << i;
    EXPECT_EQ(image.pixelColor(r.left() + 34, r.center().y()), QColor(Qt::black)) << i;
  }
  auto click = [list](int row, int dx) {
    const QPoint at = list->visualItemRect(list->item(row)).topLeft() + QPoint(dx, 8);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(list->viewport(), &event);
    }
  };
  const Qt::CheckState before = list->item(1)->checkState();
  click(1, 60);
  EXPECT_EQ(list->item(1)->checkState(), before);
  EXPECT_EQ(list->currentRow(), 1);
  click(1, 22);
  EXPECT_NE(list->item(1)->checkState(), before);
}

}  // namespace
