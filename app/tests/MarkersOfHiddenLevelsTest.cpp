// A marker on a level the trace window no longer shows: it is named by its
// level with "???" for the number (greyed, not to be gone to) wherever the
// program lists markers, never by the packet it stores; shown again, the
// level gives the marker its number back.
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include "app/CMainFrame.h"
#include "app/CTimingCalcDlg.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CommandIds.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/ModalLoop.h"
#include "reports/ReportDialogs.h"
#include "trace/CViewSettings.h"
#include "traceview/CCell.h"
#include "traceview/CChildFrame.h"
#include "traceview/CPacketNumberCell.h"
#include "traceview/CSaveRangeFileDlg.h"
#include "traceview/CTraceItemPicker.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceView.h"

namespace {

using Lines = std::vector<std::string>;

class MarkersOfHiddenLevelsTest : public apptest::ProgramSettingsTest {};

// A click on the level bar's button of a level, as the user shows or hides it.
void ClickLevelButton(CMainFrame& frame, int level) {
  QToolBar* bar = frame.FindToolBar(CMainFrame::kLevelToolBarId);
  ASSERT_NE(bar, nullptr);
  for (QAction* a : bar->actions()) {
    if (platform::FrameWnd::CommandIdOf(a) != kCmdFirstLevel + static_cast<std::uint32_t>(level)) continue;
    QWidget* button = bar->widgetForAction(a);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    return;
  }
  FAIL() << "no button for level " << level;
}

// The entries of Search > Go to Marker as the user opens it (greyed ones
// marked), closed again with Esc.
Lines GoToMarkerEntries(CMainFrame& frame) {
  Lines entries;
  QMenu* search = apptest::ClickMenuBarTitle(&frame, "&Search");
  if (search == nullptr) return {"no Search menu"};
  QAction* item = apptest::ClickMenuItem(search, "Go to &Marker");
  if (item == nullptr || item->menu() == nullptr) return {"no Go to Marker"};
  QMenu* markers = item->menu();
  platform::PumpingWaitUntil([&] { return markers->isVisible(); }, 3000);
  for (QAction* a : markers->actions()) {
    if (!a->isSeparator()) entries.push_back(a->text().toStdString() + (a->isEnabled() ? "" : " (grey)"));
  }
  while (QWidget* popup = QApplication::activePopupWidget()) {
    QTest::keyClick(popup, Qt::Key_Escape);
    platform::PumpUiEvents();
  }
  return entries;
}

// Whether a picker's marker box and its "or" are shown where the picker
// stands: the box beside the number, as wide as its text needs.
std::string MarkerBoxShown(const CTraceItemPicker& picker) {
  const QComboBox* box = picker.MarkerBox();
  const QLabel* word = picker.OrLabel();
  const bool shown = box->isVisible() && word->isVisible() && box->width() >= box->minimumSizeHint().width() &&
                     box->geometry().left() > picker.NumberEdit()->geometry().right();
  return shown ? "(box shown)" : "(box hidden)";
}

// The entries of the "From" marker box of the dialog that File > Save As
// opens, and whether the box shows as the dialog opens.
Lines SaveAsMarkerEntries(CMainFrame& frame) {
  Lines entries = {"no Save As dialog"};
  auto previous = CSaveRangeFileDlg::SetModalHandler([&](CSaveRangeFileDlg& d) {
    entries.clear();
    d.show();
    platform::PumpUiEvents();
    if (CTraceItemPicker* picker = d.FromPicker()) {
      QComboBox* box = picker->MarkerBox();
      for (int i = 0; i < box->count(); ++i) entries.push_back(box->itemText(i).toStdString());
      entries.push_back(MarkerBoxShown(*picker));
    }
    return static_cast<int>(platform::IDCANCEL);
  });
  QMenu* file = apptest::ClickMenuBarTitle(&frame, "&File");
  if (file == nullptr || apptest::ClickMenuItem(file, "Save &As...") == nullptr) entries = {"no Save As entry"};
  platform::PumpUiEvents();
  CSaveRangeFileDlg::SetModalHandler(previous);
  return entries;
}

// The same of the Timing Calculator's two pickers (Report > Timing
// Calculations), which is closed again.
Lines TimingCalculatorMarkerEntries(CMainFrame& frame, CTraceView& view) {
  QMenu* report = apptest::ClickMenuBarTitle(&frame, "R&eport");
  if (report == nullptr || apptest::ClickMenuItem(report, "Timing &Calculations") == nullptr) return {"no menu entry"};
  platform::PumpUiEvents();
  auto* calculator = dynamic_cast<CTimingCalcDlg*>(view.GetTimingWindow());
  if (calculator == nullptr || !calculator->isVisible()) return {"no Timing Calculator"};
  Lines entries;
  for (CTraceItemPicker* picker : {calculator->FromPicker(), calculator->ToPicker()}) {
    QComboBox* box = picker->MarkerBox();
    for (int i = 0; i < box->count(); ++i) entries.push_back(box->itemText(i).toStdString());
    entries.push_back(MarkerBoxShown(*picker));
  }
  calculator->hide();
  return entries;
}

TEST_F(MarkersOfHiddenLevelsTest, AMarkerOnATransactionIsUnresolvedWhileTransactionsAreHidden) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CMainFrame& frame = *app.Frame();
  auto* document = dynamic_cast<CAnalyzerDoc*>(app.OpenDocumentFile(apptest::MakeSampleTrace("markers.usb")));
  ASSERT_NE(document, nullptr);
  auto* child = dynamic_cast<CChildFrame*>(frame.MDIGetActive());
  ASSERT_NE(child, nullptr);
  apptest::SettleChildFrame(child);
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  CViewSettings* levels = child->GetViewSettings();

  // Transactions shown; "Set marker" from the menu of transaction 13's
  // number, the proposed name taken with Enter.
  ClickLevelButton(frame, 1);
  ASSERT_TRUE(platform::PumpingWaitUntil([&] { return levels->GetViewLevels().Has(1); }, 5000));
  apptest::SettleChildFrame(child);
  const LevelItemId transaction = MakeItemId(1, 13);
  view->GoToItem(transaction, false);
  apptest::SettleChildFrame(child);
  QPoint cell(-1, -1);
  for (int i = 0; i < view->GetRowCount() && cell.x() < 0; ++i) {
    if (view->GetRow(i)->GetItem() != transaction) continue;
    view->GetRow(i)->ForEachCell([&](CCell& c) {
      if (cell.x() >= 0 || dynamic_cast<CItemNumberCell*>(&c) == nullptr) return;
      const platform::Rect& r = c.ValueRect();
      cell = QPoint((r.left + r.right) / 2 - view->GetHorizontalScrollPosition(), (r.top + r.bottom) / 2);
    });
  }
  ASSERT_GE(cell.x(), 0) << "transaction 13 is not shown";
  auto previousMenu = CTraceView::SetPopupMenuHandler([](QMenu& menu, QPoint) -> QAction* {
    for (QAction* a : menu.actions())
      if (platform::FrameWnd::CommandIdOf(a) == CellCommand::kSetMarker) return a;
    return nullptr;
  });
  auto previousDialog = platform::Dialog::SetModalHandler([](platform::Dialog& d) {
    if (auto* edit = d.Item<QPlainTextEdit>(CTextInputDlg::kEditId)) QTest::keyClick(edit, Qt::Key_Return);
    return static_cast<int>(platform::IDCANCEL);
  });
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, cell);
  platform::Dialog::SetModalHandler(previousDialog);
  CTraceView::SetPopupMenuHandler(previousMenu);
  ASSERT_EQ(document->GetMarkerCount(), 1);
  const std::string name = document->GetMarkerList().GetMarker(0).text;
  const std::string shown = "Transaction # 13 (" + name + ")";
  EXPECT_EQ(GoToMarkerEntries(frame), (Lines{shown, "&All Markers..."}));

  // Back to packets only: the marker has no transaction to name.
  ClickLevelButton(frame, 1);
  ASSERT_TRUE(platform::PumpingWaitUntil([&] { return !levels->GetViewLevels().Has(1); }, 5000));
  apptest::SettleChildFrame(child);
  EXPECT_EQ(GoToMarkerEntries(frame), (Lines{"Transaction # ??? (" + name + ") (grey)", "&All Markers..."}));
  // The range pickers offer only markers that have an item; the document
  // has a marker, so their marker box stays (hidden only without markers).
  EXPECT_EQ(SaveAsMarkerEntries(frame), (Lines{"Markers ...", "(box shown)"}));
  EXPECT_EQ(TimingCalculatorMarkerEntries(frame, *view),
            (Lines{"Markers ...", "(box shown)", "Markers ...", "(box shown)"}));

  // Shown again, the marker is the transaction's once more.
  ClickLevelButton(frame, 1);
  ASSERT_TRUE(platform::PumpingWaitUntil([&] { return levels->GetViewLevels().Has(1); }, 5000));
  apptest::SettleChildFrame(child);
  EXPECT_EQ(GoToMarkerEntries(frame), (Lines{shown, "&All Markers..."}));
  EXPECT_EQ(SaveAsMarkerEntries(frame), (Lines{"Markers ...", shown, "(box shown)"}));
  EXPECT_EQ(TimingCalculatorMarkerEntries(frame, *view),
            (Lines{"Markers ...", shown, "(box shown)", "Markers ...", shown, "(box shown)"}));
}

}  // namespace
