// The older trace view: start position, fonts by zoom and screen, the row
// window, scrolling with the 32000 scaling and the secondary index, keys,
// wheel and printing.
#include <map>

#include <QApplication>
#include <QKeyEvent>
#include <QPrinter>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "legacy/view/CScrutanelView.h"
#include "legacy/view/tests/ViewTestSupport.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;

namespace {

// Drives CScrutanelView through its public calls and Qt events, then reads back the top row, the
// row window, scroll bar and print results. Documents are made from trace text; ViewFixture owns
// one, while SharedView borrows a cached one from SharedDoc. Both fix the widget at 800 x 600 and
// the screen height at 768 and run OnInitialUpdate before a test looks at the view, and the
// expected numbers rest on that setup. Tests that hide rows use ViewFixture, so their changes stay
// away from the shared documents.
struct ViewFixture {
  explicit ViewFixture(std::unique_ptr<CScrutanelDoc> d, int zoom = 5) : doc(std::move(d)) {
    options.zoom = zoom;
    view = std::make_unique<CScrutanelView>(doc.get(), &options, nullptr, 768);
    view->resize(800, 600);
    view->OnInitialUpdate();
  }
  // Members are destroyed in reverse order, so the view goes first and the options and document it
  // was given pointers to outlive it.
  std::unique_ptr<CScrutanelDoc> doc;
  ViewDisplayOptions options;
  std::unique_ptr<CScrutanelView> view;
};

// One document per size, made once: big traces take a moment to synthesise.
CScrutanelDoc* SharedDoc(int packets) {
  // The cache lives until the program ends, so a document outlasts the views that tests put on it.
  // A document that could not be made stays null in its slot and is tried again on the next call.
  static std::map<int, std::unique_ptr<CScrutanelDoc>> docs;
  auto& doc = docs[packets];
  if (!doc) doc = viewtest::Doc(viewtest::Sofs(packets));
  return doc.get();
}

// A view over a shared document (not owned).
struct SharedView {
  explicit SharedView(int packets) {
    view = std::make_unique<CScrutanelView>(SharedDoc(packets), &options, nullptr, 768);
    view->resize(800, 600);
    view->OnInitialUpdate();
  }
  // Must stay above the view, which is given its address and has to be destroyed before it.
  ViewDisplayOptions options;
  std::unique_ptr<CScrutanelView> view;
};

TEST(TraceView, OpensOneRowBeforeTheTrigger) {
  ViewFixture withTrigger(viewtest::Doc(viewtest::Sofs(20), 5));
  // Trigger 5 opens at row 4, and the 20 packets leave rows 4 to 19, which makes 16 lines. With 40
  // packets and the trigger at 0 there is no row before it, so the top stays 0 and the window
  // stops at 30 lines.
  EXPECT_EQ(withTrigger.view->Top(), 4);
  EXPECT_EQ(withTrigger.view->Lines().size(), 16u);
  ViewFixture triggerAtZero(viewtest::Doc(viewtest::Sofs(40), 0));
  EXPECT_EQ(triggerAtZero.view->Top(), 0);
  EXPECT_EQ(triggerAtZero.view->Lines().size(), 30u);
}

TEST(TraceView, FontsFollowZoomAndScreenHeight) {
  const struct {
    int screen, zoom, unit, height, width;
  } cases[] = {{768, 0, 10, 8, 4}, {768, 10, 30, 25, 12}, {1024, 5, 22, 18, 9}, {600, 0, 6, 5, 2}};
  // No document and no OnInitialUpdate are needed here: the sizes depend on zoom and screen height
  // alone. In the table the width is half the height rounded down, so 25 gives 12 and 5 gives 2.
  for (const auto& c : cases) {
    ViewDisplayOptions options;
    options.zoom = c.zoom;
    CScrutanelView view(nullptr, &options, nullptr, c.screen);
    EXPECT_EQ(view.RowHeight(), c.unit) << c.screen << " " << c.zoom;
    EXPECT_EQ(view.Font().height, c.height) << c.screen << " " << c.zoom;
    EXPECT_EQ(view.Font().width, c.width) << c.screen << " " << c.zoom;
    EXPECT_EQ(view.TipFont().height, c.height + 2);
  }
}

TEST(TraceView, TopIndexNearTheEndIsTheLastRow) {
  SharedView shared(1000);
  CScrutanelView& view = *shared.view;
  EXPECT_EQ(view.RowCount(), 1000u);
  // Top and TopIndex part ways near the end. With 1000 rows, a top of 995 already reports the last
  // index, 999, while 994 still reports itself.
  view.RebuildAt(995, true);
  EXPECT_EQ(view.Top(), 995);
  EXPECT_EQ(view.TopIndex(), 999u);
  view.RebuildAt(994, true);
  EXPECT_EQ(view.TopIndex(), 994u);
}

TEST(TraceView, ThumbJumpsAreScaledAboveThirtyTwoThousandRows) {
  SharedView shared(64000);
  CScrutanelView& view = *shared.view;
  // Scroll positions run over 32000 steps, so 16000 in 64000 rows means row 16000 * 64000 / 32000
  // = 32000.
  view.ScrollBy(5, 16000);
  EXPECT_EQ(view.Top(), 32000);
  EXPECT_EQ(view.TopIndex(), 32000u);
  // Plain scaling would give 31840 * 2 = 63680, yet row 63999 is expected: a position this close
  // to the end has to reach the last row, which the scaling would otherwise miss.
  view.ScrollBy(5, 31840);
  EXPECT_EQ(view.Top(), 63999);
  view.ScrollBy(4, 0);
  EXPECT_EQ(view.Top(), 0);
}

TEST(TraceView, ThumbJumpsBelowTheScaling) {
  SharedView shared(100);
  CScrutanelView& view = *shared.view;
  // With 100 rows a position is the row itself, and 98 must not be pulled on to the last row as
  // happens near the end of a scaled trace.
  view.ScrollBy(5, 98);
  EXPECT_EQ(view.Top(), 98);
  view.ScrollBy(5, 99);
  EXPECT_EQ(view.Top(), 99);
  EXPECT_EQ(view.TopIndex(), 99u);
}

TEST(TraceView, ScrollPageIsScaledToo) {
  SharedView shared(70000);
  CScrutanelView& view = *shared.view;
  view.SetVisibleLines(20);
  view.UpdateScrollBar();
  // The page is scaled like the position: 20 * 32000 / 70000 is 9.14, cut to 9. The maximum is the
  // last of the 32000 steps, counted from 0.
  EXPECT_EQ(view.VerticalBar()->pageStep(), 9);
  EXPECT_EQ(view.VerticalBar()->maximum(), 31999);
}

TEST(TraceView, LinesAndPages) {
  SharedView shared(1000);
  CScrutanelView& view = *shared.view;
  view.SetVisibleLines(1);
  // A page forward keeps one row of the old page in sight, but moves by at least one. With 1
  // visible line the step is 1 rather than 0; with 25 it is 24, which takes row 1 to 25.
  view.ScrollBy(34);
  EXPECT_EQ(view.Top(), 1);
  view.SetVisibleLines(25);
  view.ScrollBy(34);
  EXPECT_EQ(view.Top(), 25);
  EXPECT_EQ(view.TopIndex(), 25u);
  view.ScrollBy(38);
  EXPECT_EQ(view.Top(), 24);
  view.ScrollBy(33);  // a screenful of rows back
  EXPECT_LT(view.Top(), 24);
  EXPECT_EQ(view.TopIndex(), static_cast<std::uint32_t>(view.Top()));
  EXPECT_LE(view.Lines().size(), 30u);
}

TEST(TraceView, StepDownAtTheEndOfAOneLineWindowStays) {
  SharedView shared(1000);
  CScrutanelView& view = *shared.view;
  view.RebuildAt(999, true);
  ASSERT_EQ(view.Lines().size(), 1u);
  // The window holds just row 999, so there is no row to step to: the call returns false and
  // leaves both top and index alone.
  EXPECT_FALSE(view.StepLine(false));
  EXPECT_EQ(view.Top(), 999);
  EXPECT_EQ(view.TopIndex(), 999u);
}

TEST(TraceView, KeysAndWheel) {
  SharedView shared(1000);
  CScrutanelView& view = *shared.view;
  view.RebuildAt(500, true);
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
  // sendEvent delivers the event before it returns, so the top can be checked on the next line
  // without running an event loop.
  QApplication::sendEvent(&view, &end);
  EXPECT_EQ(view.Top(), 500);  // Home and End need Ctrl
  QKeyEvent ctrlEnd(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
  QApplication::sendEvent(&view, &ctrlEnd);
  EXPECT_EQ(view.Top(), 999);
  QKeyEvent ctrlHome(QEvent::KeyPress, Qt::Key_Home, Qt::ControlModifier);
  QApplication::sendEvent(&view, &ctrlHome);
  EXPECT_EQ(view.Top(), 0);
  // An angle delta of -360 is three notches of 120, enough to tell a fixed one-row step from one
  // that follows the delta.
  QWheelEvent down(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(&view, &down);
  EXPECT_EQ(view.Top(), 1);  // one row whatever the delta
  QWheelEvent up(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(&view, &up);
  EXPECT_EQ(view.Top(), 0);
}

TEST(TraceView, UpdateHints) {
  ViewFixture f(viewtest::Doc(viewtest::Sofs(100)));
  CScrutanelView& view = *f.view;
  view.RebuildAt(40, true);
  // Emptied so that the size checked below can only come from the file-opened hint, which has to
  // refill one flag per packet.
  view.State().flags.clear();
  view.OnUpdate(kHintFileOpened);
  EXPECT_EQ(view.State().flags.size(), 100u);
  view.State().flags[40] = vf::kHidden;  // the top row is hidden now
  view.State().hints = {kHintDisplayRecomputed};
  // Works through the queued hints and empties the queue. Row 40 is hidden by then, so the top
  // moves on to the next shown row, 41.
  view.TakeHints();
  EXPECT_EQ(view.Top(), 41);
  EXPECT_TRUE(view.State().hints.empty());
}

TEST(TraceView, PaintingRegistersTipsAndCountsVisibleLines) {
  SharedView shared(1000);
  CScrutanelView& view = *shared.view;
  QImage image(view.size(), QImage::Format_RGB32);
  // Rendering into an image runs the paint code without showing a window; the visible line count
  // and the tips are results of that painting.
  view.render(&image);
  EXPECT_GT(view.VisibleLines(), 3);
  EXPECT_LT(view.VisibleLines(), 30);
  EXPECT_GT(view.TipToolCount(), 0);
}

// Two channels of 400 packets each: 800 rows, one a slot.
std::unique_ptr<CScrutanelDoc> TwoChannels(int perChannel) {
  std::string text;
  // Each round adds one SOF per channel, so the two channels interleave in time. The frame number
  // is not wrapped at 2048 as in Sofs; 400 packets stay below that.
  for (int i = 0; i < perChannel; ++i) text += "channel 0\nSOF " + std::to_string(i) + "\nchannel 1\nSOF " +
                                               std::to_string(i) + "\n";
  return viewtest::Doc(text);
}

TEST(SecondaryIndex, SlotsAndIndexes) {
  ViewFixture f(TwoChannels(400));
  ASSERT_TRUE(f.doc->TwoChannels());
  CScrutanelView& view = *f.view;
  EXPECT_EQ(view.RowCount(), 800u);
  const auto& slotTable = view.SecondaryIndex();
  ASSERT_EQ(slotTable.size(), 800u);
  // The table leads from slot to packet and SecondaryIndexOf leads back, counting from 1: slot 10
  // gives 11. That leaves 0 to mean that there is no slot.
  EXPECT_EQ(view.SecondaryIndexOf(slotTable[10]), 11u);
  // Every packet has its slot: slot 799 is the later of the two last ones.
  const std::int64_t last = f.doc->IsBefore(399, 799) ? 799 : 399;
  EXPECT_EQ(slotTable[799], last);
  // A thumb jump in a two-channel trace lands on the slot's packet.
  view.ScrollBy(5, 400);
  // The position is scaled over the last slot: 400 * 799 / 800 is 399.5, cut to 399, so the jump
  // lands on the packet of slot 399.
  EXPECT_EQ(view.Top(), slotTable[400 * 799 / 800]);
}

TEST(SecondaryIndex, NoShownRowsBuildNoIndex) {
  ViewFixture f(TwoChannels(10));
  for (auto& flag : f.view->State().flags) flag = vf::kHidden;
  // The flags were written directly, so the row count and the index are brought up to date by this
  // explicit call.
  f.view->RecountRows();
  EXPECT_EQ(f.view->RowCount(), 0u);
  EXPECT_TRUE(f.view->SecondaryIndex().empty());
  f.view->ScrollBy(5, 10);  // nothing to jump to, nothing breaks
  EXPECT_EQ(f.view->SecondaryIndexOf(3), 0u);
}

TEST(Printing, PrinterMetricsByZoom) {
  const struct {
    int zoom, base, unit;
  } cases[] = {{0, 39, 39}, {10, 141, 181}};
  for (const auto& c : cases) {
    ViewDisplayOptions options;
    options.zoom = c.zoom;
    CScrutanelView view(nullptr, &options, nullptr, 768);
    // The same metrics must give 39 at zoom 0 and 141 at zoom 10, so the printed height follows
    // the zoom as well as the printer.
    view.SetPrinterMetrics(4800);
    EXPECT_EQ(view.PrintBaseHeight(), c.base);
  }
}

TEST(Printing, RangeLimitsAndHeader) {
  ViewFixture one(viewtest::Doc(viewtest::Sofs(20)));
  // An end before the start is raised to it, giving 10 - 10. Numbers past the 20 packets are cut
  // to the last one, so 30 - 40 becomes 19 - 19.
  auto range = one.view->PreparePrintRange(10, 5);
  EXPECT_EQ(range.from, 10);
  EXPECT_EQ(range.to, 10);
  range = one.view->PreparePrintRange(30, 40);
  EXPECT_EQ(range.from, 19);
  EXPECT_EQ(range.to, 19);

  // The secondary channel recorded after the primary one: 3 S is later
  // than 5, and the range keeps its order (swapped it would be 3 S - 5).
  ViewFixture two(viewtest::Doc(viewtest::Sofs(10, 0) + "gap 1ms\n" + viewtest::Sofs(10, 1)));
  ASSERT_TRUE(two.doc->TwoChannels());
  // Packets 0 to 9 are the primary channel and 10 to 19 the secondary, so 13 is shown as 3 S.
  // Given in reverse, the pair comes back in time order.
  range = two.view->PreparePrintRange(13, 5);
  EXPECT_EQ(range.from, 5);
  EXPECT_EQ(range.to, 13);
  // Declared before the printer, so the folder is still there when the printer is destroyed.
  testsupport::TestFolder folder;
  QPrinter printer(QPrinter::HighResolution);
  printer.setResolution(600);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(folder / "two.pdf"));
  // The header text is read after this call because it names the range and page that were printed.
  two.view->Print(printer, two.view->PreparePrintRange(5, 13), false);
  EXPECT_EQ(two.view->Page(), 1);
  const std::string header = two.view->PageHeaderText();
  EXPECT_NE(header.find("packets 5 - 3 S, page 1"), std::string::npos) << header;
  EXPECT_EQ(two.view->PreviewMessage({13, 9}),
            "Print preview will show you one sample page, starting with packet # 3 S.\n"
            "You can use Zoom In and Zoom Out buttons to adjust the image");
}

}  // namespace
