#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QWheelEvent>

#include "platform/core/MessageBox.h"
#include "platform/core/Util.h"
#include "platform/ui/Dc.h"
#include "platform/ui/Dialog.h"
#include "search/CSearchOptions.h"
#include "search/CSearchableThing.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CMarkScrollBar.h"
#include "traceview/CTraceViewServices.h"
#include "traceview/CTraceView_p.h"
#include "traceview/TraceViewZoom.h"
#include "documents/CUsbTraceFile.h"
#include "traceview/CPacketLine.h"
#include "traceview/CTraceViewRowFactory.h"
#include "platform/core/Util.h"
#include "traceview/tests/TraceViewTestSupport_p.h"

using namespace traceview_test;

namespace {

// The menu as lines "id text", a submenu "> text", a separator "-".
std::vector<std::string> Lines(const QMenu& menu) {
  std::vector<std::string> out;
  for (const QAction* a : menu.actions()) {
    if (a->isSeparator()) {
      out.push_back("-");
    } else if (a->menu() != nullptr) {
      out.push_back("> " + a->text().toStdString());
    } else {
      out.push_back(std::to_string(MenuCommandId(a)) + " " + a->text().toStdString());
    }
  }
  return out;
}

// Catches the view's popup menus: keeps their lines and answers the entry of
// a command id (or none).
class PopupCatcher {
 public:
  PopupCatcher() {
    previous_ = CTraceView::SetPopupMenuHandler([this](QMenu& menu, QPoint) -> QAction* {
      lines = Lines(menu);
      ++shown;
      for (QAction* a : menu.actions()) {
        if (answer != 0 && MenuCommandId(a) == answer) return a;
      }
      return nullptr;
    });
  }
  ~PopupCatcher() { CTraceView::SetPopupMenuHandler(previous_); }
  std::vector<std::string> lines;
  std::uint32_t answer = 0;
  int shown = 0;

 private:
  CTraceView::PopupMenuHandler previous_;
};

// Services whose search finds a given item.
class FindingServices : public CTraceViewServices {
 public:
  FindingServices() { SetTraceViewServices(this); }
  ~FindingServices() override { SetTraceViewServices(nullptr); }
  LevelItemId SearchJob(CAnalyzerDoc&, LevelItemId start, CSearchOptions&, CViewSettings*) override {
    searchedFrom = start;
    return found;
  }
  LevelItemId found = kNoItem;
  LevelItemId searchedFrom = kNoItem;
};

// The centre of a row's first cell with a caption, in client coordinates.
QPoint CaptionCentre(CTraceView& view, int row, int kind) {
  QPoint point(-1, -1);
  view.GetRow(row)->ForEachCell([&](CCell& cell) {
    if (point.x() < 0 && cell.GetCaptionKind() == kind) {
      const platform::Rect& r = cell.CaptionRect();
      point = QPoint((r.left + r.right) / 2 - view.GetHorizontalScrollPosition(), (r.top + r.bottom) / 2);
    }
  });
  return point;
}

}  // namespace

// ---- rows and painting ------------------------------------------------------

TEST(CTraceViewRows, TheFirstUpdateBuildsAWindowOfRowsAndPaintsThem) {
  ViewHarness h(100);
  ASSERT_TRUE(h.ok);
  EXPECT_EQ(h.view->GetTopItem(), P(0));
  EXPECT_EQ(h.view->GetRowCount(), CTraceView::kDefaultRowsPerWindow);
  EXPECT_EQ(h.view->GetLastBuiltItem(), P(29));
  EXPECT_EQ(h.view->GetShownRows(), 100);
  h.Paint();
  EXPECT_GT(h.view->GetPaintedRows(), 3);
  EXPECT_LT(h.view->GetPaintedRows(), 30);
  SCROLLINFO info;
  h.view->GetVerticalBar()->GetScrollInfo(info);
  EXPECT_EQ(info.nMax, 99);
  EXPECT_EQ(info.nPos, 0);
  EXPECT_EQ(static_cast<int>(info.nPage), h.view->GetPaintedRows());
  // The navigator follows the top row.
  EXPECT_EQ(h.frame->navigatorPacket, P(0));
  ASSERT_EQ(h.frame->samples.size(), 3000u);
  EXPECT_EQ(h.frame->samples[0], P(0));
  EXPECT_EQ(h.frame->samples[2999], P(99));
}

// The navigator's table of 3000 items: entry 0 the first item, entry 2999
// the last leaf, and between them the n-th item of the shown levels for
// the first n whose share MulDiv(n, 2998, count) reaches the entry. A
// trace of packets alone takes each entry's packet without walking them
// all; the table is the walk's, for counts below, at and above the table.
TEST(CTraceViewRows, NavigatorSamplesOfPacketsAloneAreTheWalksOwn) {
  for (std::uint32_t packets : {1u, 2u, 2997u, 2998u, 2999u, 10007u}) {
    SCOPED_TRACE(packets);
    ViewHarness h(packets);
    ASSERT_TRUE(h.ok);
    CTraPool* pool = h.document->GetTraPool();
    ASSERT_EQ(pool->GetActiveLevels(), LevelMask(1));
    std::vector<LevelItemId> walked(3000, kNoItem);
    LevelItemId item = P(0);
    walked[0] = item;
    int filled = 0;
    for (std::int64_t n = 1; item != kNoItem && filled < 2998; ++n, item = pool->GetNextInActiveLevels(item)) {
      while (filled < std::min(platform::MulDiv(n, 2998, packets), 2998)) walked[static_cast<std::size_t>(++filled)] = item;
    }
    walked[2999] = P(packets - 1);
    EXPECT_EQ(h.frame->samples, walked);
  }
}

TEST(CTraceViewRows, GoingToNoItemOnlyRepaints) {
  ViewHarness h(50);
  h.view->GoToItem(P(10), true);
  h.view->GoToItem(kNoItem, true);
  EXPECT_EQ(h.view->GetTopItem(), P(10));
  EXPECT_EQ(h.view->GetRowCount(), 30);
}

TEST(CTraceViewRows, TheLastRowsAndItemsBeyondThem) {
  ViewHarness h(50);
  h.view->GoToItem(P(49), true);
  EXPECT_EQ(h.RowItems(), std::vector<LevelItemId>{P(49)});
  EXPECT_EQ(h.view->GetScrollIndex(), 49);
  // Line down at the end keeps removing the top row until one is left.
  h.view->GoToItem(P(47), true);
  EXPECT_TRUE(h.view->LineDown());
  EXPECT_TRUE(h.view->LineDown());
  EXPECT_EQ(h.RowItems(), std::vector<LevelItemId>{P(49)});
  EXPECT_FALSE(h.view->LineDown());
  EXPECT_EQ(h.view->GetRowCount(), 1);
  EXPECT_EQ(h.view->GetScrollIndex(), 49);
  // A rebuild at an item past the trace goes to the last display unit.
  h.view->OnRebuildRows(1, static_cast<platform::LPARAM>(P(500)));
  EXPECT_EQ(h.view->GetTopItem(), P(49));
  // So does going to a packet past the trace: the last row, nothing beyond.
  h.view->GoToItem(P(10), true);
  h.view->GoToItem(P(500), true);
  EXPECT_EQ(h.RowItems(), std::vector<LevelItemId>{P(49)});
  EXPECT_EQ(h.view->GetScrollIndex(), 49);
}

TEST(CTraceViewRows, LinesAndPagesMoveTheTopRowAndTheScrollIndex) {
  ViewHarness h(200);
  h.Paint();
  const int painted = h.view->GetPaintedRows();
  ASSERT_GT(painted, 2);
  EXPECT_TRUE(h.view->LineDown());
  EXPECT_EQ(h.view->GetTopItem(), P(1));
  EXPECT_EQ(h.view->GetRowCount(), 30);
  EXPECT_TRUE(h.view->PageDown());
  // The last fully painted row becomes the top row.
  EXPECT_EQ(h.view->GetTopItem(), P(1 + painted - 1));
  EXPECT_EQ(h.view->GetScrollIndex(), painted);
  h.Paint();
  // A page up lays rows out above the top until they fill the window.
  EXPECT_TRUE(h.view->PageUp());
  EXPECT_EQ(h.view->GetTopItem(), P(0));
  EXPECT_EQ(h.view->GetScrollIndex(), 0);
  EXPECT_LE(h.view->GetRowCount(), 30);
  EXPECT_FALSE(h.view->PageUp());
  EXPECT_FALSE(h.view->LineUp());
  h.view->GoToItem(P(100), true);
  EXPECT_TRUE(h.view->LineUp());
  EXPECT_EQ(h.view->GetTopItem(), P(99));
  EXPECT_EQ(h.RowItems().back(), P(128));
  EXPECT_EQ(h.view->GetRowCount(), 30);
}

TEST(CTraceViewRows, AWindowOfOneRowKeepsTheRowItSteppedTo) {
  ViewHarness h(50);
  h.frame->model.CancelJob(false);
  h.frame->model.HideItem(P(49), ViewFlag::kHidExpl);
  h.frame->model.RequestRebuild();
  Settle(h.frame->model);
  h.view->SetRowsPerWindow(1);
  // With nothing shown from the item on, the view falls back to the row
  // before it.
  h.view->GoToItem(P(49), false);
  EXPECT_EQ(h.RowItems(), std::vector<LevelItemId>{P(48)});
  EXPECT_TRUE(h.view->LineUp());
  EXPECT_EQ(h.RowItems(), std::vector<LevelItemId>{P(47)});
  h.Paint();
  EXPECT_TRUE(h.view->PageUp());
  EXPECT_EQ(h.view->GetRowCount(), 1);
  EXPECT_EQ(h.view->GetTopItem(), h.view->GetRow(0)->GetItem());
}

TEST(CTraceViewRows, APageDownWithOneFullyPaintedRowMovesOneRow) {
  ViewHarness h(20);
  h.view->resize(800, 90);
  h.Paint();
  ASSERT_EQ(h.view->GetPaintedRows(), 1);
  EXPECT_TRUE(h.view->PageDown());
  EXPECT_EQ(h.view->GetTopItem(), P(1));
}

// An activation erases the text selection on the window's picture and asks
// only for that picture to be shown; a resize before the paint makes a new,
// empty picture, so the paint that follows must draw the rows again.
TEST(CTraceViewRows, AResizeAfterAnActivationPaintsTheRows) {
  ViewHarness h(100);
  h.Paint();
  const COLORREF background = h.frame->options.GetGroupColor(CTraceView::kTraceBackgroundGroup);
  auto firstCellShows = [&] {
    const QImage picture = h.view->Grab().toImage();
    const QPoint at = CaptionCentre(*h.view, 0, CellKind::kItemNumber);
    const QRgb c = picture.pixel(at.x() - 6, at.y());
    return static_cast<COLORREF>(qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16)) != background;
  };
  ASSERT_TRUE(firstCellShows());
  h.view->OnActivateView(true);
  h.view->resize(700, 500);
  EXPECT_TRUE(firstCellShows());
  EXPECT_EQ(h.view->GetTopItem(), P(0));
}

TEST(CTraceViewRows, ARowWrittenAsTextBreaksAtEightyColumns) {
  ViewHarness h(10, -1, "text.usb", [](ViewHarness& harness) {
    harness.document->extraCells = [](TestRow& row) {
      for (int i = 1; i <= 5; ++i) {
        auto* cell = new CCell(&row, CellKind::kData, CellKind::kChannelValue);
        cell->SetCaptionText("Field" + std::to_string(i));
        cell->SetValueText("0x01234567");
        row.AddCell(cell);
      }
    };
  });
  h.view->GoToItem(P(3), true);
  CTraceLine* row = h.view->GetSelectedLine();
  ASSERT_NE(row, nullptr);
  std::string text;
  EXPECT_EQ(row->WriteText(text), 47);
  EXPECT_EQ(text,
            "\nPacket(3) Field1(0x01234567) Field2(0x01234567) Field3(0x01234567) "
            "\n_______| Field4(0x01234567) Field5(0x01234567) ");
}

// ---- the vertical bar -------------------------------------------------------

TEST(CTraceViewScroll, PositionsAreRowNumbersUpTo32000RowsAndScaledBeyond) {
  using namespace traceview_scroll;
  EXPECT_EQ(RangeMaximum(31999), 31998);
  EXPECT_EQ(RangeMaximum(100000), 31999);
  EXPECT_EQ(RangeMaximum(0), -1);
  EXPECT_EQ(ThumbFor(31999, 1234, 20).position, 1234);
  EXPECT_EQ(ThumbFor(31999, 1234, 20).page, 20);
  EXPECT_EQ(ThumbFor(100000, 50000, 20).position, 16000);
  EXPECT_EQ(ThumbFor(100000, 50000, 20).page, 6);
  EXPECT_EQ(ThumbFor(10000000, 0, 20).page, 1);  // never below one
  struct Case {
    std::int64_t rows;
    int position;
    std::int64_t row;
    bool last;
  };
  for (const Case& c : {Case{31999, 1234, 1234, false}, Case{100000, 16000, 50000, false},
                        Case{100000, 31839, 99496, false}, Case{100000, 31840, 99500, true},
                        Case{100000, 31999, 99996, true}, Case{100, 500, 99, true}}) {
    const ThumbTarget t = RowForThumb(c.rows, c.position);
    EXPECT_EQ(t.row, c.row) << c.rows << " " << c.position;
    EXPECT_EQ(t.last, c.last) << c.rows << " " << c.position;
  }
}

TEST(CTraceViewScroll, TheThumbOverMoreThan32000RowsGoesToScaledRows) {
  ViewHarness h(40000);
  ASSERT_TRUE(h.ok);
  SCROLLINFO info;
  h.view->GetVerticalBar()->GetScrollInfo(info);
  EXPECT_EQ(info.nMin, 0);
  EXPECT_EQ(info.nMax, 31999);
  // The bar posts its thumb position to the view.
  h.view->DispatchMessage(WM_VSCROLL, MakeScrollWParam(SB_THUMBPOSITION, 16000), 0);
  EXPECT_EQ(h.view->GetTopItem(), P(20000));
  EXPECT_EQ(h.view->GetScrollIndex(), 20000);
  h.Paint();
  h.view->GetVerticalBar()->GetScrollInfo(info);
  EXPECT_EQ(info.nPos, 16000);
  EXPECT_EQ(static_cast<int>(info.nPage), std::max(1, h.view->GetPaintedRows() * 32000 / 40000));
  // Near the end the thumb goes to the last row.
  h.view->OnScrollCommand(SB_THUMBTRACK, 31850, true);
  EXPECT_EQ(h.view->GetTopItem(), P(39999));
  EXPECT_EQ(h.view->GetScrollIndex(), 39999);
  // Top and bottom.
  h.view->OnScrollCommand(6, 0, true);
  EXPECT_EQ(h.view->GetTopItem(), P(0));
  h.view->OnScrollCommand(7, 0, true);
  EXPECT_EQ(h.view->GetTopItem(), P(39999));
}

// ---- zoom -------------------------------------------------------------------

TEST(CTraceViewZoom, ZoomStepsSetTheUnitTheRowHeightAndTheFonts) {
  ViewHarness h(10);
  h.view->SetScreenBaseUnit(ScreenBaseUnit(1024));
  h.frame->options.FieldsFont->FaceName = "Courier New";
  struct Case {
    int level, unit, font, width, tipWidth;
  };
  for (const Case& c : {Case{0, 12, 10, 5, 6}, Case{2, 16, 13, 6, 7}, Case{3, 18, 15, 0, 0}, Case{10, 32, 26, 0, 0}}) {
    h.view->SetZoom(c.level);
    EXPECT_EQ(h.view->GetRowUnit(), c.unit) << c.level;
    EXPECT_EQ(h.view->GetRowFont().height, c.font) << c.level;
    EXPECT_EQ(h.view->GetRowFont().width, c.width) << c.level;
    EXPECT_EQ(h.view->GetRowFont().charSet, 186);
    EXPECT_EQ(h.view->GetRowFont().faceName, "Courier New");
    EXPECT_EQ(h.view->GetRowHeight(), c.font + 5) << c.level;
    EXPECT_EQ(h.view->GetTipFont().height, c.font + 2) << c.level;
    EXPECT_EQ(h.view->GetTipFont().width, c.tipWidth) << c.level;
    ASSERT_NE(h.view->GetTipWindow(), nullptr);
    EXPECT_EQ(h.view->GetTipWindow()->GetFont(), h.view->GetTipFont());
  }
  // The zoom of the display options, on 0x8002.
  h.frame->options.ZoomLevel = 1;
  h.view->DispatchMessage(kMsgViewFontsChanged, 0, 0);
  EXPECT_EQ(h.view->GetRowUnit(), 14);
}

// ---- hints and messages -----------------------------------------------------

namespace {
// Transactions of three packets each over the document's packets.
void BuildTransactions(ViewHarness& h) {
  CTraPool& store = *h.document->GetTraPool();
  const std::uint32_t packets = store.GetItemCount(0);
  store.InitLevelTables(0, 1);
  store.SetupDerivedLevel(1, packets);
  for (std::uint32_t t = 0; 3 * t + 2 < packets; ++t) {
    void* record = LargeBlockAppend(store.GetRecordMemory(1), 8);
    const std::uint32_t index = store.AddItem(1, P(3 * t), record);
    store.AttachChildren(1, index, P(3 * t + 1), P(3 * t));
    store.AttachChildren(1, index, P(3 * t + 2), P(3 * t + 1));
  }
  store.MarkLevelComplete(1);
  h.frame->options.SetVisibleLevels(3);
}
}  // namespace

TEST(CTraceViewHints, ALevelChangeKeepsTheViewAtTheSamePacket) {
  ViewHarness h(60, -1, "levels.usb", BuildTransactions);
  ASSERT_EQ(h.frame->model.GetViewLevels(), LevelMask(3));
  h.view->GoToItem(T(5), true);
  ASSERT_EQ(h.view->GetTopItem(), T(5));
  EXPECT_EQ(h.RowItems()[1], P(15));
  // The document's hints around taking level 1 out of the view.
  LevelMask changed(2);
  for (int hint : {32, 34, 36}) h.view->OnUpdate(nullptr, hint, &changed);
  for (int hint : {35, 37, 31, 33}) h.view->OnUpdate(nullptr, hint, &changed);
  EXPECT_TRUE(h.view->IsFrozen());
  EXPECT_EQ(h.frame->options.GetVisibleLevels(), 1u);
  const int passes = h.frame->modelDocument->hidingPasses;
  h.view->OnUpdate(nullptr, 38, &changed);
  EXPECT_EQ(h.frame->modelDocument->hidingPasses, passes + 1);
  h.view->OnUpdate(nullptr, 29, &changed);
  Settle(h.frame->model);
  EXPECT_FALSE(h.view->IsFrozen());
  EXPECT_EQ(h.frame->model.GetViewLevels(), LevelMask(1));
  EXPECT_EQ(h.view->GetTopItem(), P(15));
  EXPECT_EQ(h.view->GetScrollIndex(), 15);
}

TEST(CTraceViewHints, RebuildingTheRowsKeepsTheSelectedPacket) {
  ViewHarness h(100);
  PopupCatcher popups;
  h.Paint();
  // A click on row 3 makes its cell the hit cell; its row becomes selected.
  const QPoint at = CaptionCentre(*h.view, 3, CellKind::kItemNumber);
  h.view->OnLButtonDown(0, at.x(), at.y());
  ASSERT_NE(h.view->GetHitCell(), nullptr);
  CTraceLine* row = nullptr;
  LevelItemId item = kNoItem;
  h.view->SelectHitRow(row, item);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(item, P(3));
  EXPECT_EQ(h.view->GetSelectedLine(), row);
  h.view->DispatchMessage(kMsgViewRebuildRows, 0, 0);
  EXPECT_EQ(h.view->GetTopItem(), P(3));
  // Without a selected row the top row stays.
  h.view->DispatchMessage(kMsgViewReset, 0, 0);
  EXPECT_EQ(h.view->GetRowCount(), 0);
  EXPECT_EQ(h.view->GetTopItem(), kNoItem);
  EXPECT_EQ(h.view->GetSelectedLine(), nullptr);
  h.view->GoToItem(P(40), true);
  h.view->DispatchMessage(kMsgViewRebuildRows, 0, 0);
  EXPECT_EQ(h.view->GetTopItem(), P(40));
}

TEST(CTraceViewHints, AViewRangeThatEndsBeforeTheTopRowGoesToItsStart) {
  ViewHarness h(100);
  h.view->GoToItem(P(50), true);
  h.view->DispatchMessage(kMsgViewRangeChanged, static_cast<platform::WPARAM>(P(10)),
                          static_cast<platform::LPARAM>(P(20)));
  Settle(h.frame->model);
  EXPECT_EQ(h.view->GetTopItem(), P(10));
  EXPECT_EQ(h.view->GetShownRows(), 11);
  h.view->GoToItem(P(15), true);
  h.view->DispatchMessage(kMsgViewRangeChanged, static_cast<platform::WPARAM>(P(12)),
                          static_cast<platform::LPARAM>(P(30)));
  Settle(h.frame->model);
  EXPECT_EQ(h.view->GetTopItem(), P(15));
}

TEST(CTraceViewHints, FreezingKeepsThePictureUntilTheNextGoTo) {
  ViewHarness h(30);
  h.view->DispatchMessage(kMsgViewFreeze, 0, 1);
  EXPECT_TRUE(h.view->IsFrozen());
  h.Paint();
  h.view->GoToItem(P(3), true);
  EXPECT_FALSE(h.view->IsFrozen());
}

TEST(CTraceViewHints, DraggingAnOutlineHandleFreezesTheViewUntilLetGo) {
  ViewHarness h(30);
  platform::MemoryDc dc(50, 20);
  h.view->GetOutlineTracker()->BeginTrack(nullptr, dc, 5, 5);
  EXPECT_TRUE(h.view->IsFrozen());
  h.view->GetOutlineTracker()->EndTrack(dc);
  EXPECT_FALSE(h.view->IsFrozen());
}

// ---- navigation -------------------------------------------------------------

TEST(CTraceViewNavigation, ATraceOpensAtTheRowBeforeItsTrigger) {
  ViewHarness h(100, 40);
  EXPECT_EQ(h.view->GetTopItem(), P(39));
  h.view->GoToItem(P(80), true);
  h.view->OnCommand(9090);  // Go to Trigger
  EXPECT_EQ(h.RowItems()[0], P(39));
  EXPECT_EQ(h.RowItems()[1], P(40));
  // A trigger at packet 0 is not used when the trace opens.
  ViewHarness zero(10, 0, "zero.usb");
  EXPECT_EQ(zero.view->GetTopItem(), P(0));
  // A damaged file's trigger past the end opens at the last rows.
  ViewHarness past(50, 500, "past.usb");
  EXPECT_EQ(past.RowItems(), (std::vector<LevelItemId>{P(48), P(49)}));
}

TEST(CTraceViewNavigation, FindNextSaysWhenThereIsNothingToFind) {
  ViewHarness h(50);
  FindingServices services;
  platform::RecordingMessageBoxes boxes;
  h.view->GoToItem(P(10), true);
  h.view->OnCommand(9011);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"No search item yet defined!"});
  services.GetSearchOptions()->AddSearchableThing(new CSearchableThing(3, 1));
  boxes.Clear();
  h.view->OnCommand(9011);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Finished searching the trace."});
  EXPECT_EQ(services.searchedFrom, P(10));
  EXPECT_EQ(h.view->GetTopItem(), P(10));
  EXPECT_EQ(services.GetSearchOptions()->Continuing, 1);
  services.found = P(33);
  h.view->OnCommand(9011);
  EXPECT_EQ(h.view->GetTopItem(), P(33));
}

TEST(CTraceViewNavigation, SearchDirectionCommandsSetTheMainFrameOptions) {
  ViewHarness h(5);
  FindingServices services;
  h.view->OnCommand(9046);
  EXPECT_EQ(services.GetSearchOptions()->Direction, 0);
  platform::CmdUI ui(9044);
  h.view->OnCmdMsg(9044, &ui);
  EXPECT_EQ(ui.text, "&Search Direction\tBackward");
  h.view->OnCommand(9044);
  EXPECT_EQ(services.GetSearchOptions()->Direction, 1);
  EXPECT_TRUE(h.view->IsSearchForwardFlag());
}

TEST(CTraceViewNavigation, MarkersAreSetThroughTheTextDialogAndGoneTo) {
  ViewHarness h(50);
  PopupCatcher popups;
  // The program's text dialog, confirmed as it opens.
  struct TextServices : CTraceViewServices {
    TextServices() { SetTraceViewServices(this); }
    ~TextServices() override { SetTraceViewServices(nullptr); }
    bool AskText(QWidget*, const std::string& title, std::string& text, int limit) override {
      asked = title + " (" + text + ", " + std::to_string(limit) + ")";
      return true;
    }
    std::string asked;
  } services;
  h.Paint();
  const QPoint at = CaptionCentre(*h.view, 3, CellKind::kItemNumber);
  h.view->OnLButtonDown(0, at.x(), at.y());
  h.view->OnCellCommandRange(4002);  // set marker
  EXPECT_EQ(services.asked, "Edit Marker for Packet # 3 (Marker #1, 490)");
  EXPECT_TRUE(h.document->HasMarker(P(3)));
  EXPECT_EQ(h.document->GetMarkerText(P(3)), "Marker #1");
  // The next name counts a number after blanks, not one followed by words.
  h.document->AddMarker(P(6), "Marker # 9", -1);
  h.document->AddMarker(P(7), "Marker #12 look", -1);
  h.view->OnLButtonDown(0, at.x(), at.y());
  h.view->OnCellCommandRange(4002);
  EXPECT_EQ(services.asked, "Edit Marker for Packet # 3 (Marker #10, 490)");
  h.view->GoToItem(P(30), true);
  h.view->OnCommand(9017);  // the first marker
  EXPECT_EQ(h.view->GetTopItem(), P(3));
}

// ---- input ------------------------------------------------------------------

TEST(CTraceViewInput, TheWheelScrollsByWholeStepsAndZoomsWithControl) {
  ViewHarness h(100);
  h.view->GoToItem(P(50), true);
  h.view->OnMouseWheel(0, -60, 10, 10);
  EXPECT_EQ(h.view->GetTopItem(), P(50));
  h.view->OnMouseWheel(0, -60, 10, 10);
  EXPECT_EQ(h.view->GetTopItem(), P(51));
  h.view->OnMouseWheel(0, -360, 10, 10);
  EXPECT_EQ(h.view->GetTopItem(), P(54));
  h.view->OnMouseWheel(0, 240, 10, 10);
  EXPECT_EQ(h.view->GetTopItem(), P(52));
  EXPECT_EQ(h.view->GetWheelRemainder(), 0);

  // A notch of the real wheel moves one row, whatever the desktop's
  // setting for other lists.
  const int savedLines = QApplication::wheelScrollLines();
  QApplication::setWheelScrollLines(3);
  auto wheel = [&](int delta) {
    QWheelEvent event(QPointF(10, 10), h.view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(h.view, &event);
  };
  wheel(-120);
  EXPECT_EQ(h.view->GetTopItem(), P(53));
  wheel(240);
  EXPECT_EQ(h.view->GetTopItem(), P(51));
  QApplication::setWheelScrollLines(savedLines);
  h.view->GoToItem(P(52), true);

  struct Case {
    int zoom, delta, expected;
  };
  for (const Case& c : {Case{10, 120, 10}, Case{9, 360, 10}, Case{0, -120, 0}, Case{5, -240, 3}, Case{5, 120, 6}}) {
    h.frame->options.ZoomLevel = c.zoom;
    h.view->OnMouseWheel(MK_CONTROL, c.delta, 10, 10);
    EXPECT_EQ(h.frame->options.ZoomLevel, c.expected) << c.zoom << " " << c.delta;
  }
  EXPECT_EQ(h.view->GetTopItem(), P(52));
  EXPECT_EQ(h.view->GetRowUnit(), h.view->GetScreenBaseUnit() + 2 * 6);
}

TEST(CTraceViewInput, KeysScrollAndHomeNeedsControl) {
  ViewHarness h(100);
  h.view->GoToItem(P(20), true);
  h.view->PreTranslateKeyDown(40, false);  // down
  EXPECT_EQ(h.view->GetTopItem(), P(21));
  h.view->PreTranslateKeyDown(38, false);  // up
  EXPECT_EQ(h.view->GetTopItem(), P(20));
  h.view->PreTranslateKeyDown(36, false);  // home without Ctrl
  EXPECT_EQ(h.view->GetTopItem(), P(20));
  h.view->PreTranslateKeyDown(36, true);
  EXPECT_EQ(h.view->GetTopItem(), P(0));
  h.view->PreTranslateKeyDown(35, true);
  EXPECT_EQ(h.view->GetTopItem(), P(99));
  h.view->PreTranslateKeyDown(39, false);  // right
  EXPECT_EQ(h.view->GetHorizontalScrollPosition(), 100);
  h.view->PreTranslateKeyDown(37, false);
  h.view->PreTranslateKeyDown(37, false);
  EXPECT_EQ(h.view->GetHorizontalScrollPosition(), 0);
}

TEST(CTraceViewInput, ADataCellMenuListsItsEntriesInOrderAndRunsTheChosenOne) {
  CSearchableThing criterion(3, 1);
  ViewHarness h(10, -1, "menu.usb", [&](ViewHarness& harness) {
    harness.document->extraCells = [&](TestRow& row) {
      auto* cell = new CCell(&row, CellKind::kData, CellKind::kChannelValue, &criterion);
      cell->SetCaptionText("Data");
      row.AddCell(cell);
    };
  });
  PopupCatcher popups;
  h.Paint();
  const QPoint at = CaptionCentre(*h.view, 2, CellKind::kData);
  ASSERT_GE(at.x(), 0);
  // With the right-click switch off a left click opens the cell's menu.
  h.view->OnLButtonDown(0, at.x(), at.y());
  EXPECT_EQ(popups.shown, 1);
  EXPECT_EQ(popups.lines, (std::vector<std::string>{"0 Data", "4043 Find next occurrence", "-", "> Format",
                                                      "9416 Color", "9415 Hide"}));
  EXPECT_TRUE(h.view->IsCaptionPartHit());
  // Hide: the kind's hiding state flips and the frame hears of it.
  const int before = h.frame->options.GetCellHidingState(CellKind::kData);
  popups.answer = 9415;
  h.frame->broadcasts.clear();
  h.view->OnLButtonDown(0, at.x(), at.y());
  EXPECT_NE(h.frame->options.GetCellHidingState(CellKind::kData), before);
  EXPECT_EQ(h.frame->broadcasts, (std::vector<std::uint32_t>{0x8001, 0x8007}));
  // With the switch on a left click opens nothing and a right click the menu.
  h.frame->options.SetCellHidingState(CellKind::kData, before);
  h.view->GoToItem(P(0), true);
  h.Paint();
  h.frame->options.CellContextMenu = 1;
  popups.answer = 0;
  popups.shown = 0;
  h.view->OnLButtonDown(0, at.x(), at.y());
  h.view->OnLButtonUp(0, at.x(), at.y());
  EXPECT_EQ(popups.shown, 0);
  h.view->OnRButtonDown(0, at.x(), at.y());
  EXPECT_EQ(popups.shown, 1);
  EXPECT_EQ(popups.lines.front(), "0 Data");
}

namespace {
// A cell with an expand box: its click sets the data-block flag of the item,
// its repeat clears it.
class ExpandBoxCell : public CCell {
 public:
  explicit ExpandBoxCell(CTraceLine* row) : CCell(row, CellKind::kData, CellKind::kChannelValue) {
    SetCaptionText("Box");
  }
  int GetCaptionCommand() override { return 4004; }
  int GetCaptionAltCommand() override { return 4005; }
  bool HitTestGlyph(platform::Point point) override { return HitTestCaption(point); }
};
}  // namespace

TEST(CTraceViewInput, AnExpandBoxRunsItsCommandAtOnceAndItsRepeatAfter600Ms) {
  ViewHarness h(10, -1, "box.usb", [](ViewHarness& harness) {
    harness.document->extraCells = [](TestRow& row) { row.AddCell(new ExpandBoxCell(&row)); };
  });
  platform::ManualTimerClock clock;
  PopupCatcher popups;
  h.Paint();
  const QPoint at = CaptionCentre(*h.view, 4, CellKind::kData);
  h.view->OnLButtonDown(0, at.x(), at.y());
  EXPECT_EQ(popups.shown, 0);
  EXPECT_TRUE(h.frame->model.IsItemFlagged(P(4), ViewFlag::kDataBlockUndef));
  EXPECT_EQ(h.view->GetPendingCommand().id, 4005);
  EXPECT_EQ(h.view->GetPendingCommand().item, P(4));
  clock.Advance(599);
  EXPECT_TRUE(h.frame->model.IsItemFlagged(P(4), ViewFlag::kDataBlockUndef));
  clock.Advance(1);
  EXPECT_FALSE(h.frame->model.IsItemFlagged(P(4), ViewFlag::kDataBlockUndef));
  EXPECT_EQ(h.view->GetPendingCommand().id, -1);
  // Released early, only the click's command runs.
  h.Paint();
  h.view->OnLButtonDown(0, at.x(), at.y());
  h.view->OnLButtonUp(0, at.x(), at.y());
  clock.Advance(1000);
  EXPECT_TRUE(h.frame->model.IsItemFlagged(P(4), ViewFlag::kDataBlockUndef));
}

TEST(CTraceViewInput, WithoutACellTheViewMenuOpens) {
  ViewHarness h(10);
  PopupCatcher popups;
  // The view has no main window with a "&View" menu here: nothing opens.
  EXPECT_FALSE(h.view->ShowContextMenu(400, 300, false));
  EXPECT_EQ(popups.shown, 0);
}

// ---- the USB trace document's rows ------------------------------------------

TEST(CTraceViewUsbRows, AUsbTraceOpensWithPacketRowsFromTheDocumentsRowFactory) {
  FieldNamesInstalled names;
  InstallUsbTraceRowFactory();
  const std::string path = TempPath("usbrows.usb");
  std::string error;
  ASSERT_TRUE(WriteSynthTrace("speed hs\nSOF 5\nIN 3 1\nDATA1 01 02 03\nACK\nSOF 6\n", path, 12, &error)) << error;
  auto document = std::make_unique<CUsbTraceFile>();
  document->SetAutoDelete(false);
  ASSERT_TRUE(document->OnOpenDocument(path));
  ViewHarness h(std::move(document));
  SetTraceRowFactory(nullptr);
  ASSERT_EQ(h.view->GetRowCount(), 5);
  EXPECT_NE(dynamic_cast<CPacketLine*>(h.view->GetRow(0)), nullptr);
  h.Paint();
  EXPECT_EQ(h.view->GetPaintedRows(), 5);
  if (std::getenv("TRACEVIEW_GRAB") != nullptr) h.view->Grab().save(std::getenv("TRACEVIEW_GRAB"));
  // The data packet's row shows its data.
  std::string text;
  h.view->GetRow(2)->WriteText(text);
  EXPECT_NE(text.find("DATA1"), std::string::npos) << text;
}

// A selection shows the view's picture without painting the rows again; a
// scroll that follows before the paint still paints the rows it moved to.
TEST(CTraceViewInput, AScrollAfterATextSelectionPaintsTheNewRows) {
  ViewHarness h(200);
  h.Paint();
  h.view->OnLButtonDown(0, 700, 2);
  h.view->OnMouseMove(MK_LBUTTON, 2, 48);
  h.view->OnLButtonUp(0, 2, 48);
  ASSERT_EQ(h.view->GetDrawnTexts().GetSelectedText(), "0");
  h.view->OnScrollCommand(SB_PAGEDOWN, 0, true);  // as the Page Down key does
  const LevelItemId top = h.view->GetTopItem();
  ASSERT_NE(top, P(0));
  h.Paint();
  ASSERT_GT(h.view->GetDrawnTexts().GetCount(), 0);
  EXPECT_EQ(h.view->GetDrawnTexts().GetAt(0).text, std::to_string(ItemIndex(top)));
}

TEST(CTraceViewInput, DrawnTextsAreSelectedByDraggingAndCopiedFromTheirMenu) {
  ViewHarness h(10);
  PopupCatcher popups;
  h.Paint();
  // A drag from the empty right part of the view over the first row.
  h.view->OnLButtonDown(0, 700, 2);
  h.view->OnMouseMove(MK_LBUTTON, 2, 48);
  h.view->OnLButtonUp(0, 2, 48);
  EXPECT_EQ(popups.shown, 0);
  EXPECT_EQ(h.view->GetDrawnTexts().GetSelectedText(), "0");
  const platform::Rect selected = h.view->GetDrawnTexts().GetSelectionRect();
  popups.answer = 57634;
  h.view->OnRButtonDown(0, (selected.left + selected.right) / 2, (selected.top + selected.bottom) / 2);
  EXPECT_EQ(popups.lines, std::vector<std::string>{"57634 Copy"});
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "0");
  // A right click elsewhere clears the selection.
  h.view->OnRButtonDown(0, 700, 300);
  EXPECT_EQ(h.view->GetDrawnTexts().GetSelectedText(), "");
}
