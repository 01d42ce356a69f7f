// A trace window's "Traffic Summary" pane: its report tree and tables, a
// count cell that moves the trace view, the Error Summary command and the
// report menu's commands on the active window's report.
#include <QApplication>
#include <QMenuBar>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/CUsbAnalyzerApp.h"
#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "controls/CCoreDockingControlBar.h"
#include "documents/CommandIds.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/ModalLoop.h"
#include "reports/CTraceReportFrame.h"
#include "traceview/CChildFrame.h"
#include "trace/WindowMessageIds.h"
#include "traceview/CTraceView.h"

namespace {

class TrafficSummaryPaneTest : public apptest::ProgramSettingsTest {};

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

}  // namespace
