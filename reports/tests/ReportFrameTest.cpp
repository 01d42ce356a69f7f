// The report windows: the tree's selection, sorting in the table views, the
// trace report frame's navigation bar and the report dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QImage>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

#include "documents/CReport.h"
#include "documents/CReportCellEvents.h"
#include "documents/CommandIds.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "reports/CTraceReportFrame.h"
#include "reports/ReportDialogs.h"
#include "tools/testsupport/TestFolder.h"

namespace {

// A report of n tables under one root; table 2 has three sortable rows and
// a heading row.
CReport* MakeReport(int tables) {
  auto* report = new CReport("trace.usb", 512);
  report->AddTable(new CReportTable(1, 0, "All reports", 0, -1, 1));
  for (int id = 2; id <= tables; ++id) report->AddTable(new CReportTable(id, 1, "T" + std::to_string(id), 0, -1, 0));
  CReportTable* table = report->FindTable(2);
  auto* caption = new CReportCaptionRow;
  caption->AddCell(new CReportCaptionCell("Type", CReportCaptionCell::kNoSort, CReportCaptionCell::kLeft, 0));
  caption->AddCell(new CReportCaptionCell("Total", CReportCaptionCell::kAscending, CReportCaptionCell::kRight, 0));
  table->SetCaptionRow(caption);
  const std::pair<const char*, int> rows[] = {{"b", 5}, {"a", 9}, {"c", 1}};
  for (auto [name, count] : rows) {
    auto* row = new CReportRow;
    row->AddCell(new CReportCell(name, 0, nullptr, 0));
    row->AddCell(new CReportCell(count, nullptr, 0));
    table->AddRow(row);
  }
  auto* sum = new CReportRow;
  sum->heading = 1;
  sum->AddCell(new CReportCell("", 0, nullptr, 0));
  sum->AddCell(new CReportCell(15, nullptr, 0));
  table->AddRow(sum);
  return report;
}

std::vector<std::string> Column(CReportTableView* view, int column) {
  std::vector<std::string> out;
  for (int r = 0; r < view->List()->rowCount(); ++r) out.push_back(view->List()->item(r, column)->text().toStdString());
  return out;
}

QTreeWidgetItem* ItemOf(CReportFrame& frame, std::int32_t id) {
  return static_cast<QTreeWidgetItem*>(frame.GetReport()->FindTable(id)->treeItem);
}

class FakeView : public ReportEventView {
 public:
  CAnalyzerDoc* GetDocument() override { return nullptr; }
  CViewSettings* GetLevelModel() override { return nullptr; }
  void ShowLevel(int) override {}
  void GoToItem(LevelItemId item, bool) override { shown.push_back(item); }
  void UnhideItem(LevelItemId) override {}
  std::vector<LevelItemId> shown;
};

}  // namespace

TEST(ReportFrame, TreeSelectionWithCtrlAndUpToFifteenViews) {
  CReportFrame frame;
  frame.resize(800, 600);
  frame.ShowReport(MakeReport(20));
  std::vector<std::int32_t> ids;
  frame.GetSelectedReports(ids);
  EXPECT_EQ(ids, std::vector<std::int32_t>{1});
  // Ctrl+click on the only selected report leaves it selected.
  frame.Tree()->ClickItem(ItemOf(frame, 1), true);
  ids.clear();
  frame.GetSelectedReports(ids);
  EXPECT_EQ(ids, std::vector<std::int32_t>{1});
  // Twenty selected reports: fifteen views.
  frame.SelectReport(1, true, false);
  ids.clear();
  frame.GetSelectedReports(ids);
  EXPECT_EQ(ids.size(), 20u);
  EXPECT_EQ(frame.Tables()->GetVisibleCount(), 15);
  EXPECT_TRUE(frame.IsReportSelected(7));
  frame.Tree()->ClickItem(ItemOf(frame, 3), false);
  EXPECT_FALSE(frame.IsReportSelected(7));
  EXPECT_TRUE(frame.IsReportSelected(3));
  // A table without caption row shows why.
  EXPECT_EQ(frame.Tables()->View(0)->GetMessage(),
            "There is no report available for T3.\nSelect report name from the list to the left to display report of that type");
  frame.GetReport()->FindTable(3)->emptyMessage = "Please wait, transfers are being decoded";
  frame.ShowSelectedTables();
  EXPECT_EQ(frame.Tables()->View(0)->GetMessage(), "Please wait, transfers are being decoded");
}

// The band at a table view's left edge names the table upwards, with a
// bullet between the names of its path, abbreviated in the middle when the
// view is low.
TEST(ReportFrame, TheCaptionStripNamesTheTableAlongItsPath) {
  CReport* report = MakeReport(3);
  report->AddTable(new CReportTable(4, 3, "Handshake", 0, -1, 0));
  CReportFrame frame;
  frame.resize(800, 600);
  frame.show();
  frame.ShowReport(report);
  frame.SelectReport(4, false, false);
  CReportTableView* view = frame.Tables()->View(0);
  ASSERT_EQ(view->GetTable(), frame.GetReport()->FindTable(4));
  CReportCaptionStrip* strip = view->Strip();
  EXPECT_EQ(strip->ShownText(), QString("T3\u2022Handshake"));
  // Drawn: the strip holds text pixels of the contrasting colour.
  const QImage picture = strip->grab().toImage();
  int dark = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) dark += qGray(picture.pixel(x, y)) < 80 ? 1 : 0;
  EXPECT_GT(dark, 10);
  frame.resize(800, 60);
  QApplication::processEvents();
  const QString shortened = strip->ShownText();
  EXPECT_TRUE(shortened.contains(QChar(0x2026))) << shortened.toStdString();
  EXPECT_FALSE(shortened.startsWith(QChar(0x2026)));
}

TEST(ReportFrame, SortingTwiceReversesAndHeadingRowsStayLast) {
  CReportFrame frame;
  frame.ShowReport(MakeReport(2));
  frame.SelectReport(2, false, false);
  CReportTableView* view = frame.Tables()->View(0);
  ASSERT_EQ(view->GetTable(), frame.GetReport()->FindTable(2));
  view->SortByColumn(1);
  EXPECT_EQ(Column(view, 1), (std::vector<std::string>{"1", "5", "9", "15"}));
  view->SortByColumn(1);
  EXPECT_EQ(Column(view, 1), (std::vector<std::string>{"9", "5", "1", "15"}));
  // A column that cannot be sorted ignores the click.
  view->SortByColumn(0);
  EXPECT_EQ(Column(view, 0), (std::vector<std::string>{"a", "b", "c", ""}));
}

// Save, E-Mail, Print, Text and Options are off while the frame shows no
// report or one without tables.
TEST(ReportFrame, WithoutTablesTheButtonsAreOff) {
  CReportFrame frame;
  frame.show();
  const auto shownOn = [&] {
    std::vector<bool> on;
    for (std::uint32_t id : {kCmdReportSave, kCmdReportSend, kCmdReportPrint, kCmdReportText, kCmdReportOptions})
      for (QAction* a : frame.ToolBar()->actions())
        if (a->data().isValid() && a->data().toUInt() == id) on.push_back(frame.ToolBar()->widgetForAction(a)->isEnabled());
    return on;
  };
  EXPECT_EQ(shownOn(), std::vector<bool>(5, false));
  frame.ShowReport(new CReport("empty.usb", 512));
  EXPECT_EQ(shownOn(), std::vector<bool>(5, false));
  frame.ShowReport(MakeReport(2));
  EXPECT_EQ(shownOn(), std::vector<bool>(5, true));
}

TEST(ReportFrame, TextModeLeavesNoTemporaryFileAndMailHasTheSubject) {
  CReportFrame frame;
  frame.setWindowTitle("Traffic Summary");
  frame.ShowReport(MakeReport(2));
  frame.OnText();
  const std::string path = frame.GetTempPath();
  ASSERT_FALSE(path.empty());
  EXPECT_NE(frame.HtmlView()->toPlainText().toStdString().find("All reports"), std::string::npos);
  frame.OnText();
  EXPECT_FALSE(std::ifstream(path).good());

  std::string subject, attachment;
  MailSender previous = SetMailSender([&](const std::string& s, const std::string& a) {
    subject = s;
    attachment = a;
    return platform::MailResult::kHandedOver;
  });
  frame.OnSend();
  EXPECT_EQ(subject, "Traffic Summary.html for 'trace.usb'");
  EXPECT_TRUE(std::ifstream(attachment).good());
  frame.GetReport()->SetTitle("", false);
  frame.OnSend();
  EXPECT_EQ(subject, "Traffic Summary.html");
  SetMailSender(previous);

}

// E-Mail from the toolbar with the desktop's mail program as it may be:
// none at all, one that finds no mail client (xdg-email's exit 3), one that
// fails, one that takes the message.
TEST(ReportFrame, MailFailuresSayWhatFailed) {
  const struct {
    const char* client;  // the xdg-email script's body; none on the path when null
    const char* message;
  } cases[] = {{nullptr, "Unable to load mail system support."},
               {"exit 3", "Unable to load mail system support."},
               {"exit 4", "Send Mail failed to send message."},
               {"exit 0", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.client != nullptr ? c.client : "no mail program");
    testsupport::TestFolder bin;
    if (c.client != nullptr) {
      std::ofstream(bin / "xdg-email") << "#!/bin/sh\n" << c.client << "\n";
      ::chmod((bin / "xdg-email").c_str(), 0755);
    }
    testsupport::ScopedEnv path("PATH", bin.path());
    CReportFrame frame;
    frame.setWindowTitle("Traffic Summary");
    frame.ShowReport(MakeReport(2));
    frame.show();
    QAction* send = nullptr;
    auto* bar = frame.findChild<QToolBar*>();
    ASSERT_NE(bar, nullptr);
    for (QAction* a : bar->actions())
      if (a->text() == "E-Mail") send = a;
    ASSERT_NE(send, nullptr);
    platform::RecordingMessageBoxes boxes;
    QTest::mouseClick(bar->widgetForAction(send), Qt::LeftButton);
    EXPECT_EQ(boxes.Texts(), c.message != nullptr ? std::vector<std::string>{c.message} : std::vector<std::string>{});
  }
}

// The text page draws its tables as the page's style sheet asks: white
// cells, not the grey of the table behind them (the page keeps the style
// sheet in comment marks).
TEST(ReportFrame, TextModeTablesHaveWhiteCells) {
  CReportFrame frame;
  frame.ShowReport(MakeReport(2));
  frame.resize(600, 400);
  frame.show();
  frame.OnText();
  QTextBrowser* page = frame.HtmlView();
  page->resize(600, 400);
  const QImage shown = page->viewport()->grab().toImage();
  // No pixel of the table's own grey (#808080) shows between the cells.
  int grey = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      if (shown.pixelColor(x, y) == QColor(128, 128, 128)) ++grey;
  EXPECT_EQ(grey, 0);
  frame.OnText();
  frame.hide();
}

TEST(TraceReportFrame, NavigationBarGoesAndSteps) {
  platform::RecordingMessageBoxes boxes;
  CTraceReportFrame frame(nullptr);
  FakeView view;
  auto* report = MakeReport(2);
  auto* finder = new CReportCellDataEvents(&view, nullptr,
                                           std::make_shared<std::vector<LevelItemId>>(std::vector<LevelItemId>{
                                               MakeItemId(0, 3), MakeItemId(0, 8), MakeItemId(0, 12)}));
  auto* row = new CReportRow;
  row->AddCell(new CReportCell("x", 0, nullptr, 0));
  row->AddCell(new CReportCell(3, finder, 0));
  report->FindTable(2)->AddRow(row);
  frame.ShowReport(report);
  CReportNavigationBar* bar = frame.NavigationBar();
  EXPECT_FALSE(bar->IsEnabled());
  EXPECT_EQ(bar->GetStaticText(), "of ### - Packet ###");

  frame.SelectCell(row->cells[1], nullptr);
  ASSERT_TRUE(bar->IsEnabled());
  EXPECT_EQ(bar->GetStaticText(), "of 3  -  Packet #3");
  EXPECT_EQ(bar->GetEditText(), "1");
  // Out of range numbers are refused.
  for (const char* text : {"0", "4", "x"}) {
    bar->SetEditText(text);
    frame.OnGo();
  }
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>(3, "Please enter an integer between 1 and 3"));
  bar->SetEditText("3");
  frame.OnGo();
  EXPECT_EQ(bar->GetStaticText(), "of 3  -  Packet #12");
  frame.OnNext();  // past the last: the first
  EXPECT_EQ(bar->GetEditText(), "1");
  frame.OnPrevious();  // before the first: the last
  EXPECT_EQ(bar->GetEditText(), "3");
  EXPECT_EQ(view.shown.back(), MakeItemId(0, 12));

  // A cell without events disables the bar; stepping without a cell asks
  // for one.
  frame.SelectCell(report->FindTable(2)->rows[0]->cells[0], nullptr);
  EXPECT_FALSE(bar->IsEnabled());
  frame.SelectCell(nullptr, nullptr);
  boxes.Clear();
  frame.OnNext();
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"No cell selected. Select cell first."});
}

TEST(ReportDialogs, TextInputAndTextualReport) {
  CTextInputDlg input(128, nullptr, true);
  input.caption = "Edit Trace File Comment Dialog";
  input.text = "preset";
  platform::Dialog::ModalHandler previous = platform::Dialog::SetModalHandler([](platform::Dialog& d) {
    auto& dialog = static_cast<CTextInputDlg&>(d);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Edit Trace File Comment Dialog");
    EXPECT_TRUE(dialog.GetDlgItem(platform::IDOK)->isEnabled());
    dialog.SetDlgItemText(CTextInputDlg::kEditId, "");
    EXPECT_FALSE(dialog.GetDlgItem(platform::IDOK)->isEnabled());
    dialog.SetDlgItemText(CTextInputDlg::kEditId, "new comment");
    EXPECT_TRUE(dialog.GetDlgItem(platform::IDOK)->isEnabled());
    dialog.ClickButton(platform::IDOK);
    return platform::IDOK;
  });
  EXPECT_EQ(input.DoModal(), platform::IDOK);
  EXPECT_EQ(input.text, "new comment");
  EXPECT_EQ(input.TemplateId(), CTextInputDlg::kMultiLineTemplate);

  // A text over the limit (in bytes, as the field that stores it counts)
  // is refused: the dialog stays open until the text fits.
  CTextInputDlg euros(128, nullptr, true);
  std::vector<std::string> shown;
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    platform::RecordingMessageBoxes refusals;
    std::string text;
    for (int i = 0; i < 50; ++i) text += "\xE2\x82\xAC";  // 150 bytes
    d.SetDlgItemText(CTextInputDlg::kEditId, text);
    d.ClickButton(platform::IDOK);
    shown = refusals.Texts();
    d.SetDlgItemText(CTextInputDlg::kEditId, text.substr(0, 126));
    d.ClickButton(platform::IDOK);
    return platform::IDOK;
  });
  EXPECT_EQ(euros.DoModal(), platform::IDOK);
  EXPECT_EQ(shown, std::vector<std::string>{"Enter no more than 128 characters."});
  EXPECT_EQ(euros.text.size(), 126u);
  platform::Dialog::SetModalHandler(previous);

  EXPECT_EQ(CTextReportDlg::FontHeightFor(600), 14);
  EXPECT_EQ(CTextReportDlg::FontHeightFor(1080), 16);
  testsupport::TestFolder folder;
  CTextReportDlg report(nullptr, "Transaction Summary", "one\ntwo\n");
  EXPECT_TRUE(report.SaveTo(folder / "summary.txt"));
  std::ifstream in(folder / "summary.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "one\r\ntwo\r\n");
  platform::RecordingMessageBoxes boxes;
  EXPECT_FALSE(report.SaveTo(folder / "missing/summary.txt"));
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Error!\r\n\r\nUnable to save Transaction Summary"});
}
