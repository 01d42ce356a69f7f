// A trace window's "Traffic Summary" pane: its report tree and tables, a
// count cell that moves the trace view, the Error Summary command, the
// report menu's commands on the active window's report and the report
// built again once the document's decoding ends.
#include <atomic>
#include <chrono>
#include <thread>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/CUsbAnalyzerApp.h"
#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "controls/CCoreDockingControlBar.h"
#include "documents/CommandIds.h"
#include "documents/TaskProgressBridge.h"
#include "platform/core/Profile.h"
#include "trace/CTraPool.h"
#include "trace/ProgressReporter.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/ModalLoop.h"
#include "reports/CTraceReportFrame.h"
#include "traceview/CChildFrame.h"
#include "trace/WindowMessageIds.h"
#include "traceview/CTraceView.h"

namespace {

class TrafficSummaryPaneTest : public apptest::ProgramSettingsTest {};

// A trace of 30 frames, each with an IN that is NAKed, and one OUT.
std::string SummaryTrace(const std::string& name) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "SOF " + std::to_string(i + 1) + "\nIN 1 1\nNAK\n";
  text += "OUT 1 2\nDATA0 01\nACK\n";
  return apptest::MakeTrace(name, text);
}

// The trace open in the program's window at the screen's top left, its
// "Traffic Summary" pane shown: the pane's report frame.
CTraceReportFrame* ShowSummary(apptest::TestAnalyzerApp& app, const std::string& trace) {
  CUsbMainFrame* frame = app.Frame();
  frame->move(0, 0);
  frame->resize(800, 600);
  frame->show();
  app.OpenDocumentFile(trace);
  for (int i = 0; i < 10; ++i) platform::PumpUiEvents();
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  if (child == nullptr) return nullptr;
  if (!child->GetTrafficSummaryPane()->isVisible()) frame->OnCommand(kCmdTrafficSummary);
  platform::PumpUiEvents();
  return dynamic_cast<CTraceReportFrame*>(child->GetTrafficSummaryPane()->widget());
}

// The report's toolbar action of a command and its button.
QAction* ReportAction(CReportFrame* report, std::uint32_t id) {
  for (QAction* a : report->ToolBar()->actions())
    if (a->data().isValid() && a->data().toUInt() == id) return a;
  return nullptr;
}
QWidget* ReportButton(CReportFrame* report, std::uint32_t id) {
  QAction* action = ReportAction(report, id);
  return action != nullptr ? report->ToolBar()->widgetForAction(action) : nullptr;
}

// The menu the Options button drops (null when none opened).
QMenu* OpenOptions(CReportFrame* report) {
  QWidget* button = ReportButton(report, kCmdReportOptions);
  if (button == nullptr) return nullptr;
  QTest::mouseClick(button, Qt::LeftButton);
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}
QAction* Item(QMenu* menu, const char* text) {
  for (QAction* a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}
// Options, then a click on the item.
void ChooseOption(CReportFrame* report, const char* text) {
  QMenu* menu = OpenOptions(report);
  ASSERT_NE(menu, nullptr);
  QAction* item = Item(menu, text);
  ASSERT_NE(item, nullptr) << text;
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
  platform::PumpUiEvents();
}

// The colours a table cell is drawn in: its ground (beside its text) and
// its frame (its top edge).
struct CellLook {
  QRgb ground, frame;
  bool operator==(const CellLook&) const = default;
};
void PrintTo(const CellLook& look, std::ostream* out) {
  *out << std::hex << "ground " << look.ground << " frame " << look.frame;
}
CellLook LookOf(QTableWidget* list, int row, int column) {
  const QImage picture = list->viewport()->grab().toImage();
  const QRect cell = list->visualRect(list->model()->index(row, column));
  return {picture.pixel(cell.right() - 2, cell.center().y()) | 0xFF000000u,
          picture.pixel(cell.center().x() + cell.width() / 4, cell.top()) | 0xFF000000u};
}

// "Row selection" off, a click on a count frames that cell alone in the
// highlight colour; on, the clicked row is highlighted whole and the cell
// framed in the marker colour.
TEST_F(TrafficSummaryPaneTest, RowSelectionHighlightsTheClickedRowAndFramesItsCell) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CTraceReportFrame* report = ShowSummary(app, SummaryTrace("rows.usb"));
  ASSERT_NE(report, nullptr);
  QTreeWidgetItem* token = report->Tree()->findItems("Token", Qt::MatchExactly | Qt::MatchRecursive).value(0);
  ASSERT_NE(token, nullptr);
  report->Tree()->scrollToItem(token);
  QTest::mouseClick(report->Tree()->viewport(), Qt::LeftButton, {}, report->Tree()->visualItemRect(token).center());
  QTableWidget* list = report->Tables()->View(0)->List();
  ASSERT_EQ(list->item(0, 0)->text().toStdString(), "OUT");
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 1)).center());
  platform::PumpUiEvents();
  ASSERT_EQ(report->NavigationBar()->GetStaticText(), "of 1  -  Packet #90");

  const QPalette palette = list->palette();
  const QRgb window = palette.color(QPalette::Base).rgb();
  const QRgb highlight = palette.color(QPalette::Highlight).rgb();
  const QColor h = palette.color(QPalette::Highlight);
  const QRgb marker = qRgb(255 - h.green(), 255 - h.blue(), 255 - h.red());
  EXPECT_EQ(LookOf(list, 0, 1), (CellLook{window, highlight}));
  EXPECT_EQ(LookOf(list, 0, 0), (CellLook{window, window}));
  EXPECT_EQ(LookOf(list, 1, 1), (CellLook{window, window}));

  ChooseOption(report, "&Row selection");
  EXPECT_EQ(LookOf(list, 0, 1), (CellLook{highlight, marker}));
  EXPECT_EQ(LookOf(list, 0, 0), (CellLook{highlight, highlight}));
  EXPECT_EQ(LookOf(list, 1, 1), (CellLook{window, window}));
}

// The report tree is as wide as the report asks (225 pixels), however the
// window's width changes, until the user moves its divider.
TEST_F(TrafficSummaryPaneTest, TheTreeKeepsItsWidthWhenTheWindowIsResized) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CTraceReportFrame* report = ShowSummary(app, SummaryTrace("width.usb"));
  ASSERT_NE(report, nullptr);
  for (int i = 0; i < 3; ++i) platform::PumpUiEvents();
  EXPECT_EQ(report->Tree()->width(), 225);
  for (int width : {1000, 700, 900}) {
    app.Frame()->resize(width, 600);
    for (int i = 0; i < 3; ++i) platform::PumpUiEvents();
    EXPECT_EQ(report->Tree()->width(), 225) << "window " << width;
  }
}

// Options drops its menu under its own button, pressed while it is open,
// and is off in text mode. Its choices are kept: after the program ends
// and starts again the report shows them.
TEST_F(TrafficSummaryPaneTest, TheOptionsAreKeptAndOffInTextMode) {
  const std::string trace = SummaryTrace("options.usb");
  {
    apptest::TestAnalyzerApp app;
    ASSERT_TRUE(app.InitInstance());
    CTraceReportFrame* report = ShowSummary(app, trace);
    ASSERT_NE(report, nullptr);
    QWidget* button = ReportButton(report, kCmdReportOptions);
    ASSERT_NE(button, nullptr);
    QMenu* menu = OpenOptions(report);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->geometry().topLeft(), button->mapToGlobal(QPoint(0, button->height())));
    EXPECT_TRUE(ReportAction(report, kCmdReportOptions)->isChecked());
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_FALSE(ReportAction(report, kCmdReportOptions)->isChecked());

    // Each choice is in the profile at once.
    const platform::Profile& profile = platform::Profile::User();
    ChooseOption(report, "&Grid lines");
    EXPECT_FALSE(report->Tables()->View(0)->List()->showGrid());
    EXPECT_EQ(profile.GetInt("Report", "ShowGrid", -1), 0);
    ChooseOption(report, "&Row selection");
    EXPECT_EQ(profile.GetInt("Report", "ShowRowSelection", -1), 1);
    ChooseOption(report, "&Tight columns");
    EXPECT_EQ(profile.GetInt("Report", "TightColumns", -1), 1);

    // Text mode: Options is off, and a click on it opens nothing.
    QTest::mouseClick(ReportButton(report, kCmdReportText), Qt::LeftButton);
    ASSERT_TRUE(report->IsTextMode());
    EXPECT_TRUE(ReportAction(report, kCmdReportText)->isChecked());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(OpenOptions(report), nullptr);
    QTest::mouseClick(ReportButton(report, kCmdReportText), Qt::LeftButton);
    ASSERT_FALSE(report->IsTextMode());
    EXPECT_TRUE(button->isEnabled());
  }
  const platform::Profile& profile = platform::Profile::User();
  EXPECT_EQ(profile.GetInt("Report", "ShowGrid", -1), 0);
  EXPECT_EQ(profile.GetInt("Report", "ShowRowSelection", -1), 1);
  EXPECT_EQ(profile.GetInt("Report", "TightColumns", -1), 1);

  apptest::TestAnalyzerApp again;
  ASSERT_TRUE(again.InitInstance());
  CTraceReportFrame* report = ShowSummary(again, trace);
  ASSERT_NE(report, nullptr);
  EXPECT_FALSE(report->Tables()->View(0)->List()->showGrid());
  QMenu* menu = OpenOptions(report);
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(Item(menu, "&Grid lines")->isChecked());
  EXPECT_TRUE(Item(menu, "&Row selection")->isChecked());
  EXPECT_TRUE(Item(menu, "&Tight columns")->isChecked());
  QTest::keyClick(menu, Qt::Key_Escape);
}

// The document's decoding of the transactions waits, as on a large trace,
// until the test lets it go (at most a minute).
class HeldDecoding : public ProgressReporter {
 public:
  static inline std::atomic<bool> held{false};
  void Begin(const std::string& caption, bool, std::uint32_t, CJobThread* jobThread) override {
    if (jobThread == nullptr || caption != "Analyzing Transactions...") return;
    for (int i = 0; i < 6000 && held; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int Advance(std::uint32_t) override { return 0; }
  void End() override {}
  int IsCancelled() const override { return 0; }
  static std::unique_ptr<ProgressReporter> Make() { return std::make_unique<HeldDecoding>(); }
};

TEST_F(TrafficSummaryPaneTest, TreeTablesAndACountThatMovesTheView) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  std::string text;
  for (int i = 0; i < 30; ++i) text += "SOF " + std::to_string(i + 1) + "\nIN 1 1\nNAK\n";
  text += "OUT 1 2\nDATA0 01\nACK\n";
  const std::string trace = apptest::MakeTrace("summary.usb", text);
  app.OpenDocumentFile(trace);
  for (int i = 0; i < 10; ++i) platform::PumpUiEvents();
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(child, nullptr);
  EXPECT_FALSE(frame->QueryCommandState(kCmdReportSave).enabled);  // the pane is hidden

  ASSERT_TRUE(frame->QueryCommandState(kCmdTrafficSummary).enabled);
  ASSERT_TRUE(frame->OnCommand(kCmdTrafficSummary));
  platform::PumpUiEvents();
  auto* report = dynamic_cast<CTraceReportFrame*>(child->GetTrafficSummaryPane()->widget());
  ASSERT_NE(report, nullptr);
  ASSERT_TRUE(child->GetTrafficSummaryPane()->isVisible());
  EXPECT_EQ(report->Tree()->topLevelItem(0)->text(0).toStdString(), "All reports");
  EXPECT_TRUE(frame->QueryCommandState(kCmdReportSave).enabled);
  // Each report shows its picture in the tree, the errors one of their own.
  std::map<std::string, QImage> pictures;
  for (QTreeWidgetItem* item : report->Tree()->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive)) {
    EXPECT_FALSE(item->icon(0).isNull()) << item->text(0).toStdString();
    pictures[item->text(0).toStdString()] = item->icon(0).pixmap(report->Tree()->iconSize()).toImage();
  }
  EXPECT_NE(pictures["Token"], pictures["Data"]);
  EXPECT_NE(pictures["Errors"], pictures["All reports"]);
  EXPECT_NE(pictures["Errors"], pictures["Packets"]);

  // Packets.Token: the OUT count goes to the one OUT packet.
  report->SelectReport(3, false, false);
  CReportTableView* view = report->Tables()->View(0);
  ASSERT_NE(view->GetTable(), nullptr);
  ASSERT_EQ(view->List()->item(0, 0)->text().toStdString(), "OUT");
  EXPECT_EQ(view->List()->item(0, 1)->text().toStdString(), "1");
  view->SelectCellAt(0, 1);
  auto* traceView = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(traceView, nullptr);
  EXPECT_EQ(traceView->GetTopItem(), MakeItemId(0, 90));
  EXPECT_EQ(report->NavigationBar()->GetStaticText(), "of 1  -  Packet #90");
  // The bar's buttons step through the counted events: the IN count from
  // its first packet to the next and back.
  ASSERT_EQ(view->List()->item(1, 0)->text().toStdString(), "IN");
  view->SelectCellAt(1, 1);
  ASSERT_EQ(report->NavigationBar()->GetEditText(), "1");
  const LevelItemId first = traceView->GetTopItem();
  report->NavigationBar()->down->click();
  EXPECT_EQ(report->NavigationBar()->GetEditText(), "2");
  EXPECT_GT(traceView->GetTopItem(), first);
  report->NavigationBar()->up->click();
  EXPECT_EQ(traceView->GetTopItem(), first);

  // A reload in place: the report is built again for the new document,
  // whose tables fill and whose counts still move the view.
  CAnalyzerDoc* before = child->GetAnalyzerDoc();
  child->Send(kMsgReloadDocument, reinterpret_cast<platform::WPARAM>(before), 0);
  for (int i = 0; i < 10; ++i) platform::PumpUiEvents();
  ASSERT_NE(child->GetAnalyzerDoc(), nullptr);
  EXPECT_EQ(report->GetTrace(), child->GetAnalyzerDoc());
  ASSERT_NE(report->GetReport(), nullptr);
  report->SelectReport(3, false, false);
  view = report->Tables()->View(0);
  ASSERT_NE(view->GetTable(), nullptr);
  EXPECT_EQ(view->List()->item(0, 1)->text().toStdString(), "1");
  view->SelectCellAt(0, 1);
  EXPECT_EQ(report->NavigationBar()->GetStaticText(), "of 1  -  Packet #90");
}

// Report > Error Summary shows the "Errors" report alone; chosen again
// with another report selected beside it, it takes only the errors away;
// with the errors alone it hides the pane. Its check mark says whether the
// errors show.
TEST_F(TrafficSummaryPaneTest, ErrorSummaryShowsTheErrorsAloneAndTakesThemAway) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  const std::string trace = apptest::MakeTrace("errors.usb", "SOF 1\nIN 1 1\nNAK\nOUT 1 2\nDATA0 01\nACK\n");
  app.OpenDocumentFile(trace);
  for (int i = 0; i < 10; ++i) platform::PumpUiEvents();
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(child, nullptr);
  QMenu* menu = nullptr;
  for (QAction* a : frame->menuBar()->actions())
    if (a->text() == "R&eport") menu = a->menu();
  ASSERT_NE(menu, nullptr);
  const auto item = [&](std::uint32_t id) -> QAction* {
    frame->UpdateMenu(menu);
    for (QAction* a : menu->actions())
      if (platform::FrameWnd::CommandIdOf(a) == id) return a;
    return nullptr;
  };
  const auto choose = [&](std::uint32_t id) {
    QAction* action = item(id);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    for (int i = 0; i < 5; ++i) platform::PumpUiEvents();
  };
  auto* report = dynamic_cast<CTraceReportFrame*>(child->GetTrafficSummaryPane()->widget());
  ASSERT_NE(report, nullptr);
  const auto selected = [&] {
    std::vector<std::int32_t> ids;
    report->GetSelectedReports(ids);
    return ids;
  };
  using Ids = std::vector<std::int32_t>;

  choose(kCmdTrafficSummary);
  ASSERT_TRUE(child->GetTrafficSummaryPane()->isVisible());
  ASSERT_FALSE(selected().empty());
  EXPECT_FALSE(report->IsReportSelected(32000));
  EXPECT_FALSE(item(kCmdErrorSummary)->isChecked());

  choose(kCmdErrorSummary);
  EXPECT_TRUE(child->GetTrafficSummaryPane()->isVisible());
  EXPECT_EQ(selected(), Ids{32000});
  EXPECT_TRUE(item(kCmdErrorSummary)->isChecked());

  // Packets > Token clicked: the errors no longer show; the errors
  // ctrl-clicked beside it show again.
  const auto click = [&](const char* name, Qt::KeyboardModifiers keys) {
    QTreeWidgetItem* found = nullptr;
    for (QTreeWidgetItem* t : report->Tree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive)) found = t;
    ASSERT_NE(found, nullptr) << name;
    report->Tree()->scrollToItem(found);
    QTest::mouseClick(report->Tree()->viewport(), Qt::LeftButton, keys, report->Tree()->visualItemRect(found).center());
  };
  click("Token", Qt::NoModifier);
  ASSERT_EQ(selected(), Ids{3});
  EXPECT_FALSE(item(kCmdErrorSummary)->isChecked());
  click("Errors", Qt::ControlModifier);
  ASSERT_EQ(selected(), (Ids{3, 32000}));
  EXPECT_TRUE(item(kCmdErrorSummary)->isChecked());

  choose(kCmdErrorSummary);
  EXPECT_TRUE(child->GetTrafficSummaryPane()->isVisible());
  EXPECT_EQ(selected(), Ids{3});
  EXPECT_FALSE(item(kCmdErrorSummary)->isChecked());

  choose(kCmdErrorSummary);
  EXPECT_EQ(selected(), Ids{32000});
  choose(kCmdErrorSummary);
  EXPECT_FALSE(child->GetTrafficSummaryPane()->isVisible());
  EXPECT_FALSE(item(kCmdErrorSummary)->isChecked());
}

// A trace opened with the pane shown: "All reports" fills while the
// transactions are still being decoded, and once the decoding ends the
// report is built again and counts every level.
TEST_F(TrafficSummaryPaneTest, AllReportsCountsTheLevelsOnceTheirDecodingEnds) {
  platform::Profile::User().WriteInt("Report", "Visible", 1);
  std::string text;
  for (int i = 0; i < 40; ++i) text += "SOF " + std::to_string(i + 1) + "\nIN 1 1\nDATA0 01\nACK\n";
  const std::string trace = apptest::MakeTrace("decoding.usb", text);
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  InstallTaskProgressReporter();  // the program's own (a document installs it once), replaced here
  const ProgressReporterFactory previous = SetProgressReporterFactory(&HeldDecoding::Make);
  HeldDecoding::held = true;
  app.Frame()->show();
  app.OpenDocumentFile(trace);
  platform::PumpUiEvents();
  auto* child = dynamic_cast<CChildFrame*>(app.Frame()->MDIGetActive());
  CTraceReportFrame* report =
      child != nullptr ? dynamic_cast<CTraceReportFrame*>(child->GetTrafficSummaryPane()->widget()) : nullptr;
  const auto totals = [&] {
    std::map<std::string, std::string> shown;
    QTableWidget* list = report->Tables()->View(0)->List();
    for (int r = 0; r < list->rowCount(); ++r)
      if (list->item(r, 0) != nullptr && list->item(r, 1) != nullptr)
        shown[list->item(r, 0)->text().toStdString()] = list->item(r, 1)->text().toStdString();
    return shown;
  };
  std::map<std::string, std::string> whileDecoding;
  if (report != nullptr) whileDecoding = totals();
  HeldDecoding::held = false;
  if (child != nullptr) apptest::SettleChildFrame(child);
  SetProgressReporterFactory(previous);
  ASSERT_NE(report, nullptr);
  ASSERT_TRUE(child->GetTrafficSummaryPane()->isVisible());
  EXPECT_EQ(whileDecoding["Packets"], "160");
  ASSERT_EQ(whileDecoding["Transactions"], "Decoding, please wait");
  ASSERT_TRUE(child->GetAnalyzerDoc()->GetTraPool()->IsComplete(1));

  ASSERT_EQ(report->Tree()->currentItem()->text(0).toStdString(), "All reports");
  const std::map<std::string, std::string> decoded = totals();
  EXPECT_EQ(decoded.at("Packets"), "160");
  EXPECT_EQ(decoded.at("Transactions"), "40");
  EXPECT_EQ(decoded.at("Transfers"), std::to_string(child->GetAnalyzerDoc()->GetTraPool()->GetItemCount(3)));
}

}  // namespace
