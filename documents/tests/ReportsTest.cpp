// The report model, its page, the event finders behind count cells, and the
// trace document's reports: the Errors table, the error report and the
// traffic summary tables of synthesized traces.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "documents/CErrorIndex.h"
#include "documents/CReport.h"
#include "documents/CReportCellEvents.h"
#include "documents/CUsbTraceFile.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/UsbTraceCommands.h"

namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A finder that counts how many of its kind are alive.
class CountedFinder : public CReportEventFinder {
 public:
  static inline int alive = 0;
  CountedFinder() { ++alive; }
  ~CountedFinder() override { --alive; }
  void Next() override {}
  void Previous() override {}
  void GoTo(std::int32_t) override {}
  void ShowCurrent() override {}
  std::string GetText() override { return {}; }
};

// A trace view that records where it was sent; items in `hidden` are hidden.
class FakeView : public ReportEventView {
 public:
  CAnalyzerDoc* GetDocument() override { return nullptr; }
  CViewSettings* GetLevelModel() override { return nullptr; }
  void ShowLevel(int) override {}
  void GoToItem(LevelItemId item, bool) override { shown.push_back(item); }
  void UnhideItem(LevelItemId item) override {
    hidden.erase(item);
    unhidden.push_back(item);
  }
  bool IsItemHidden(LevelItemId item) override { return hidden.count(item) != 0; }
  std::vector<LevelItemId> shown, unhidden;
  std::set<LevelItemId> hidden;
};

ReportHandleList Packets(std::initializer_list<std::uint32_t> indexes) {
  auto list = std::make_shared<std::vector<LevelItemId>>();
  for (std::uint32_t i : indexes) list->push_back(MakeItemId(0, i));
  return list;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  lines.push_back(line);
  return lines;
}

std::vector<std::string> RowTexts(const CReportRow* row) {
  std::vector<std::string> texts;
  for (const CReportCell* cell : row->cells) texts.push_back(cell->text);
  return texts;
}

std::vector<std::string> CaptionTexts(const CReportTable* table) {
  std::vector<std::string> texts;
  for (const CReportCaptionCell* cell : table->captionRow->cells) texts.push_back(cell->text);
  return texts;
}

std::unique_ptr<CUsbTraceFile> OpenSynth(const testsupport::TestFolder& folder, const std::string& text) {
  const std::string path = folder / "trace.usb";
  std::string error;
  EXPECT_TRUE(WriteUsbSynthTrace(text, path, 0, &error, 0)) << error;
  return OpenUsbTrace(path);
}

}  // namespace

// ---- the model ----------------------------------------------------------------------------

TEST(ReportModel, CountCellsKeepFindersOnlyWhenTheyCountSomething) {
  {
    CReportCell zero(0, new CountedFinder, 0);
    EXPECT_EQ(zero.finder, nullptr);
    EXPECT_EQ(CountedFinder::alive, 0);  // deleted at once
    CReportCell three(3, new CountedFinder, 0);
    ASSERT_NE(three.finder, nullptr);
    EXPECT_EQ(three.text, "3");
    EXPECT_EQ(three.GetNavigationCaption(), "of 3");
  }
  EXPECT_EQ(CountedFinder::alive, 0);  // released with the cell
}

TEST(ReportModel, PrefixesRootsAndLookups) {
  CReport report("t", 512);
  report.AddTable(new CReportTable(1, 0, "All reports", 5, 0, 1));
  report.AddTable(new CReportTable(2, 1, "Packets", 0, 0, 1));
  report.AddTable(new CReportTable(3, 2, "Token", 8, 0, 0));
  report.AddTable(new CReportTable(4, 77, "Orphan", 0, 0, 0));  // its parent is not in the report
  report.AddTable(new CReportTable(3, 0, "Second three", 0, 0, 0));
  EXPECT_EQ(report.FindTable(3)->GetFullName(), "Packets.Token");
  EXPECT_EQ(report.FindTable(2)->GetFullName(), "Packets");
  EXPECT_EQ(report.FindTable(4)->GetFullName(), "Orphan");
  EXPECT_EQ(report.FindTable(3)->name, "Token");  // the first of two with one id
  // Icons: the table's image comes right after the bitmap's images.
  report.ReloadIcons(CReport::kIconBitmap);
  auto* errors = new CReportTable(32000, 1, "Errors", 0, 0, 0);
  errors->icon = 274;
  report.AddTable(errors);
  EXPECT_EQ(errors->iconIndex, CReport::kBitmapImageCount);
  report.SortById();
  std::vector<std::int32_t> ids;
  for (const CReportTable* t : report.GetTables()) ids.push_back(t->id);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3, 3, 4, 32000}));
}

TEST(ReportModel, CellsHeldElsewhereOutliveTheReport) {
  auto* cell = new CReportCell("kept", 0, nullptr, 0);
  cell->AddRef();
  {
    CReport report("t", 0);
    auto* table = new CReportTable(1, 0, "T", 0, 0, 0);
    report.AddTable(table);
    auto* row = new CReportRow;
    row->AddCell(cell);
    table->AddRow(row);
  }
  EXPECT_EQ(cell->GetRefCount(), 1);
  EXPECT_EQ(cell->text, "kept");
  cell->Release();
}

TEST(ReportModel, CaptionCompareIsThreeWayAtTheExtremes) {
  const CReportCaptionCell caption("Total", 1, 2, 0);
  const CReportCell low("", INT_MIN, nullptr, 0), high("", INT_MAX, nullptr, 0);
  EXPECT_LT(caption.Compare(low, high), 0);
  EXPECT_GT(caption.Compare(high, low), 0);
  EXPECT_EQ(caption.Compare(low, low), 0);
}

// ---- the page --------------------------------------------------------------------------------

TEST(ReportPage, ByteForByteWithEscapedTexts) {
  CReport report("a<b&c.usb", 512);
  report.AddTable(new CReportTable(1, 0, "All", 0, 0, 0));  // no caption row
  auto* table = new CReportTable(2, 1, "Sub", 0, 0, 0);
  report.AddTable(table);
  auto* caption = new CReportCaptionRow;
  caption->AddCell(new CReportCaptionCell("Type", 1, CReportCaptionCell::kLeft, 0));
  caption->AddCell(new CReportCaptionCell("Total", 1, CReportCaptionCell::kRight, 0));
  table->SetCaptionRow(caption);
  auto* row = new CReportRow;
  row->AddCell(new CReportCell("IN<&>", 0, nullptr, 0));
  row->AddCell(new CReportCell(3, nullptr, 0));
  table->AddRow(row);
  auto* sum = new CReportRow;
  sum->heading = 1;
  sum->AddCell(new CReportCell("", 0, nullptr, 0));
  sum->AddCell(new CReportCell(3, nullptr, 0));
  table->AddRow(sum);

  const std::string expected =
      "<html><style><!--tr            { font-family:\"Arial\"; font-size:x-small; background-color:white; }"
      ".caption      { color:green; font-weight:bold; border-bottom:1px solid silver; border-top:1px solid silver; }"
      ".cell         { color:blue; }td            { font-family:\"Arial\";font-size:x-small; "
      "background-color:white; text-align:right; border-bottom:1px solid silver; border-right:1px solid silver; }"
      ".caption      { text-align:center; }.celltextc    { text-align:center;  }.celltextl    { text-align:left;  }"
      ".cellnumeric  { text-align:right; }--></style>"
      "<head><meta charset=\"utf-8\"><title>Traffic summary for trace file &#39;a&lt;b&amp;c.usb&#39;</title></head>"
      "<body>\r\n<p></p>"
      "<p style='font-weight:bold;'>All<table cellspacing=0 cellpadding=1 border=0 bgcolor=gray></table>\r\n"
      "<p style='font-weight:bold;'>Sub<table cellspacing=0 cellpadding=1 border=0 bgcolor=gray>"
      "<tr class=caption><td class=caption style=\"border-left:1px solid silver;\" >&nbsp;&nbsp;Type&nbsp;&nbsp;</td>\r\n"
      "<td class=caption>&nbsp;&nbsp;Total&nbsp;&nbsp;</td>\r\n</tr>\r\n"
      "<tr class=cell><td class=celltextl style=\"border-left:1px solid silver;\" >&nbsp;&nbsp;IN&lt;&amp;&gt;"
      "&nbsp;&nbsp;</td>\r\n<td>&nbsp;&nbsp;3&nbsp;&nbsp;</td>\r\n</tr>\r\n"
      "<tr class=cell><td class=celltextl style=\"border-left:1px solid silver;\" >&nbsp;&nbsp;&nbsp;&nbsp;</td>\r\n"
      "<td style=\"border-top:1px solid blue; font-weight:bold;\" >&nbsp;&nbsp;3&nbsp;&nbsp;</td>\r\n</tr>\r\n"
      "</table>\r\n<p></p></body></html>";
  EXPECT_EQ(report.WriteHtml(), expected);

  // A custom title stands as it is (escaped), and the page goes to a
  // private temporary file with its own name each time.
  report.SetTitle("Info & more", true);
  const std::string first = report.SaveToTempFile();
  const std::string second = report.SaveToTempFile();
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  EXPECT_NE(first.find("/Varnel"), std::string::npos);
  EXPECT_NE(Bytes(first).find("<title>Info &amp; more</title>"), std::string::npos);
  CleanReportTempFolder();
  EXPECT_TRUE(Bytes(first).empty());
  EXPECT_TRUE(Bytes(second).empty());
}

TEST(ReportPage, UnwritablePathIsReportedAndGivesNoName) {
  platform::RecordingMessageBoxes boxes;
  CReport report("t", 0);
  EXPECT_EQ(report.SaveToTempFile("/nonexistent-folder/x.html"), "");
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Unable to create temporary file"});
}

// ---- finders ----------------------------------------------------------------------------------

TEST(ReportFinders, ListFinderWrapsGoToAtBothEnds) {
  FakeView view;
  auto* finder = new CReportCellDataEvents(&view, nullptr, Packets({10, 20, 30}));
  CReportCell cell(3, finder, 0);
  finder->GoTo(0);
  EXPECT_EQ(view.shown.back(), MakeItemId(0, 30));
  EXPECT_EQ(finder->GetCurrentNumber(), 3);
  EXPECT_EQ(finder->GetText(), "Packet #30");
  finder->GoTo(4);
  EXPECT_EQ(view.shown.back(), MakeItemId(0, 10));
  EXPECT_EQ(finder->GetCurrentNumber(), 1);
  finder->Previous();
  EXPECT_EQ(finder->GetCurrentNumber(), 3);
  finder->Next();
  EXPECT_EQ(finder->GetCurrentNumber(), 1);

  // Wrap brings a number one past either end to the other end.
  const std::pair<int, int> wraps[] = {{4, 1}, {0, 3}, {2, 2}};
  for (auto [from, to] : wraps) {
    finder->SetCurrentNumber(from);
    finder->Wrap(3, 1);
    EXPECT_EQ(finder->GetCurrentNumber(), to) << from;
  }
}

TEST(ReportFinders, MergedListsStepInTraceOrderBothWays) {
  FakeView view;
  auto* finder = new CReportCellListEvents(&view, nullptr);
  CReportCell cell(8, finder, 0);
  finder->AddEventList(Packets({1, 5, 9}));
  finder->AddEventList(Packets({2, 5, 7}));
  finder->AddEventList(Packets({5, 8}));
  ASSERT_EQ(finder->GetEventCount(), 8);
  finder->ShowCurrent();
  for (int i = 0; i < 7; ++i) finder->Next();
  for (int i = 0; i < 7; ++i) finder->Previous();
  std::vector<std::uint32_t> order;
  for (LevelItemId item : view.shown) order.push_back(ItemIndex(item));
  EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 2, 5, 5, 5, 7, 8, 9, 8, 7, 5, 5, 5, 2, 1}));
  finder->GoTo(7);
  EXPECT_EQ(ItemIndex(finder->GetCurrentHandle()), 8u);
  EXPECT_EQ(finder->GetText(), "Packet #8");
}

TEST(ReportFinders, HiddenItemsBySkipUnhideAndTheRememberedAnswer) {
  const int savedMode = GetReportNavMode();
  FakeView view;
  auto* finder = new CReportCellDataEvents(&view, nullptr, Packets({10, 20, 30}));
  CReportCell cell(3, finder, 0);
  view.hidden = {MakeItemId(0, 20)};

  // Skip: the next shown item, numbered as what it is.
  SetReportNavMode(ReportNavMode::kSkip);
  finder->GoTo(2);
  EXPECT_EQ(view.shown.back(), MakeItemId(0, 30));
  EXPECT_EQ(finder->GetCurrentNumber(), 3);

  // Ask, answered "Unhide item and go to it" with "Do not ask again": the
  // answer becomes the program's mode and is stored for the next run.
  SetReportNavMode(ReportNavMode::kAsk);
  int asked = 0;
  NavModeAsker previous = SetNavModeAsker([&asked] {
    ++asked;
    return NavModeAnswer{ReportNavMode::kUnhide, true};
  });
  finder->GoTo(2);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(view.unhidden, std::vector<LevelItemId>{MakeItemId(0, 20)});
  EXPECT_EQ(view.shown.back(), MakeItemId(0, 20));
  EXPECT_EQ(GetReportNavMode(), ReportNavMode::kUnhide);
  SaveReportNavMode();
  SetReportNavMode(ReportNavMode::kAsk);
  LoadReportNavMode();
  EXPECT_EQ(GetReportNavMode(), ReportNavMode::kUnhide);
  EXPECT_EQ(platform::Profile::User().GetInt("Report", "NavMode", -1), 1);

  // Every item hidden while skipping: the view stays and the user is told.
  SetReportNavMode(ReportNavMode::kSkip);
  view.hidden = {MakeItemId(0, 10), MakeItemId(0, 20), MakeItemId(0, 30)};
  auto* lonely = new CReportCellDataEvents(&view, nullptr, Packets({10, 20, 30}));
  CReportCell other(3, lonely, 0);
  platform::RecordingMessageBoxes boxes;
  const std::size_t before = view.shown.size();
  lonely->GoTo(1);
  EXPECT_EQ(view.shown.size(), before);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"All trace data for current report cell is hidden"});
  SetNavModeAsker(previous);
  SetReportNavMode(savedMode);
}

// ---- the document's reports ---------------------------------------------------------------------

TEST(DocumentReports, ErrorsTableOfOneAndTwoChannels) {
  testsupport::TestFolder folder;
  {
    auto doc = OpenSynth(folder, "IN 1 1 crc5=0x00\nNAK\nOUT 1 1\nDATA0 01 crc16=0x0000\nACK\n");
    ASSERT_TRUE(doc);
    CReport report(doc->GetTitle(), 512);
    ASSERT_EQ(doc->FillErrorSummary(report, 0, -1, nullptr), 1);
    const CReportTable* table = report.FindTable(32000);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->name, "Errors");
    EXPECT_EQ(table->colorId, 102);
    EXPECT_EQ(CaptionTexts(table), (std::vector<std::string>{"Type", "Total"}));
    ASSERT_EQ(table->rows.size(), 15u);
    EXPECT_EQ(RowTexts(table->rows[1]), (std::vector<std::string>{"Bad CRC5", "1"}));
    EXPECT_NE(table->rows[1]->cells[1]->finder, nullptr);
    EXPECT_EQ(RowTexts(table->rows[2]), (std::vector<std::string>{"Bad CRC16", "1"}));
    EXPECT_EQ(table->rows[0]->cells[1]->finder, nullptr);  // nothing to go to
  }
  {
    // Two error channels: each channel's count, and a total that finds the
    // items of both in trace order.
    auto doc = OpenSynth(folder, "IN 1 1\nNAK\nIN 1 1\nNAK\nIN 1 1\nNAK\n");
    ASSERT_TRUE(doc);
    CErrorIndex* index = doc->GetErrorIndex();
    index->InitRows(16, 2);
    index->AddItemToType(2, MakeItemId(0, 4), 0);
    index->AddItemToType(2, MakeItemId(0, 0), 1);
    index->AddItemToType(2, MakeItemId(0, 2), 1);
    ASSERT_EQ(doc->GetChannelCount(), 2);
    CReport report(doc->GetTitle(), 512);
    ASSERT_EQ(doc->FillErrorSummary(report, 0, -1, nullptr), 1);
    const CReportTable* table = report.FindTable(32000);
    EXPECT_EQ(CaptionTexts(table), (std::vector<std::string>{"Type", "0", "1", "Total"}));
    EXPECT_EQ(RowTexts(table->rows[1]), (std::vector<std::string>{"Bad CRC5", "1", "2", "3"}));
    EXPECT_EQ(RowTexts(table->rows[0]), (std::vector<std::string>{"Bad PID", "0", "0", "0"}));
    auto* total = dynamic_cast<CReportCellListEvents*>(table->rows[1]->cells[3]->finder);
    ASSERT_NE(total, nullptr);
    total->GoTo(1);
    total->Next();
    total->Next();
    EXPECT_EQ(total->GetText(), "Packet #4");
    total->GoTo(2);
    EXPECT_EQ(total->GetText(), "Packet #2");
  }
}

TEST(DocumentReports, OccurrencesBeyondTheStoredEntriesAndReportColumns) {
  testsupport::TestFolder folder;
  auto doc = OpenSynth(folder, "IN 1 1 crc5=0x00\nNAK\n");
  ASSERT_TRUE(doc);
  CErrorIndex* index = doc->GetErrorIndex();
  int crc5 = -1;
  for (int t = 0; t < index->GetTypeCount(); ++t) {
    if (index->GetRow(t, 0)->typeKey == 2) crc5 = t;
  }
  ASSERT_GE(crc5, 0);
  // Many stored items with long numbers, and more occurrences than stored.
  for (std::uint32_t i = 0; i < 400; ++i) index->AddItemToType(2, MakeItemId(0, 1000000 + i * 7), 0);
  index->GetRow(crc5, 0)->occurrences = 12000;

  CReport report(doc->GetTitle(), 512);
  doc->FillErrorSummary(report, 0, -1, nullptr);
  const CReportCell* cell = report.FindTable(32000)->rows[static_cast<std::size_t>(crc5)]->cells[1];
  EXPECT_EQ(cell->text, "12000");
  auto* list = dynamic_cast<CReportCellDataEvents*>(cell->finder);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetEventCount(), 401);

  const std::string path = folder / "errors.txt";
  doc->WriteErrorReport(path);
  const std::string text = Bytes(path);
  EXPECT_EQ(text.rfind("\r\n   Error report for trace.usb recording file.\r\n", 0), 0u);
  EXPECT_NE(text.find("Bad CRC5 on channel 0 (12000):"), std::string::npos);
  int continuations = 0;
  for (std::string line : Lines(text)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_LE(line.size(), 79u) << line;
    if (line.rfind("_______|  ", 0) == 0) ++continuations;
  }
  EXPECT_GT(continuations, 10);
  EXPECT_THROW(doc->WriteErrorReport(folder / "missing/errors.txt"), platform::FileException);
}

TEST(DocumentReports, TrafficSummaryTablesAndDecodingTexts) {
  testsupport::TestFolder folder;
  auto doc = OpenSynth(folder,
                       "SOF 7\nSETUP 1 0\nDATA0 80 06 00 01 00 00 12 00\nACK\nIN 1 0\nDATA1 12 01\nACK\n"
                       "OUT 1 0\nDATA1\nACK\nIN 2 1\nNAK\nIN 2 1\nNAK\nevent reset 10ms\n");
  ASSERT_TRUE(doc);
  CReport report(doc->GetTitle(), 512);
  doc->BuildTrafficSummaryTables(report);
  std::int32_t from = -1, to = -1;
  // Before decoding: the packet tables count, the others say why not.
  EXPECT_EQ(doc->FillTrafficSummaryTable(6, report, from, to, nullptr), 0);
  EXPECT_EQ(report.FindTable(6)->emptyMessage, "Please wait, transactions are being decoded");
  EXPECT_EQ(report.FindTable(9)->captionRow, nullptr);
  EXPECT_EQ(doc->FillTrafficSummaryTable(8, report, from, to, nullptr), 0);
  EXPECT_EQ(report.FindTable(7)->emptyMessage, "Please wait, transfers are being decoded");
  EXPECT_EQ(doc->FillTrafficSummaryTable(99, report, from, to, nullptr), 0);

  // One walk fills tables 2 to 5.
  ASSERT_EQ(doc->FillTrafficSummaryTable(3, report, from, to, nullptr), 1);
  const CReportTable* token = report.FindTable(3);
  ASSERT_EQ(token->rows.size(), 5u);
  EXPECT_EQ(RowTexts(token->rows[0]), (std::vector<std::string>{"OUT", "1"}));
  EXPECT_EQ(RowTexts(token->rows[1]), (std::vector<std::string>{"IN", "3"}));
  EXPECT_EQ(RowTexts(token->rows[3]), (std::vector<std::string>{"PING", "0"}));
  EXPECT_EQ(token->rows[3]->cells[1]->finder, nullptr);  // a count of 0 finds nothing
  EXPECT_NE(token->rows[1]->cells[1]->finder, nullptr);
  EXPECT_EQ(RowTexts(token->rows[4]), (std::vector<std::string>{"", "5"}));
  EXPECT_EQ(token->rows[4]->cells[1]->rowHeading, 1);
  EXPECT_FALSE(report.FindTable(5)->rows.empty());
  const CReportTable* packets = report.FindTable(2);
  EXPECT_EQ(RowTexts(packets->rows[15]), (std::vector<std::string>{"Reset", "1"}));

  // Decoded: transactions per endpoint, without a "Host" column.
  ASSERT_TRUE(DecodeUsbLevels(*doc, 3));
  ASSERT_EQ(doc->FillTrafficSummaryTable(6, report, from, to, nullptr), 1);
  const CReportTable* kinds = report.FindTable(6);
  EXPECT_EQ(CaptionTexts(kinds),
            (std::vector<std::string>{"Addr", "Endp", "OUT", "IN", "SETUP", "PING", "S SPLIT", "C SPLIT", "Total"}));
  ASSERT_EQ(kinds->rows.size(), 3u);
  EXPECT_EQ(RowTexts(kinds->rows[0]), (std::vector<std::string>{"1", "0", "1", "1", "1", "0", "0", "0", "3"}));
  EXPECT_EQ(RowTexts(kinds->rows[1]), (std::vector<std::string>{"2", "1", "0", "2", "0", "0", "0", "0", "2"}));
  const CReportTable* shakes = report.FindTable(9);
  EXPECT_EQ(RowTexts(shakes->rows[1]), (std::vector<std::string>{"2", "1", "0", "2", "0", "0", "0", "2"}));
  doc->FillTrafficSummaryTable(1, report, from, to, nullptr);
  EXPECT_EQ(RowTexts(report.FindTable(1)->rows[0]), (std::vector<std::string>{"Packets", "15"}));
}

TEST(DocumentReports, CommentIsStoredInTheFileAtOnce) {
  testsupport::TestFolder folder;
  {
    auto doc = OpenSynth(folder, "SOF 1\n");
    ASSERT_TRUE(doc);
    doc->SetComment("first run   ");
    EXPECT_FALSE(doc->IsModified());
  }
  {
    auto doc = OpenUsbTrace(folder / "trace.usb");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->GetComment(), "first run");
    doc->SetComment(std::string(200, 'x'));  // the field keeps its terminating zero
  }
  auto doc = OpenUsbTrace(folder / "trace.usb");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->GetComment(), std::string(127, 'x'));
  // Two-byte characters over the limit lose whole characters only.
  std::string accents;
  for (int i = 0; i < 100; ++i) accents += "\xC3\xA9";
  doc->SetComment(accents);
  EXPECT_EQ(doc->GetComment(), accents.substr(0, 126));
  std::string info;
  doc->ShowFileInformation(info);
  EXPECT_EQ(info.rfind("File name :   trace.usb\r\n", 0), 0u) << info;
}
