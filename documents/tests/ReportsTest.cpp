// The report model, its page, the event finders behind count cells, and the
// trace document's reports: the Errors table, the error report and the
// traffic summary tables of synthesized traces.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <map>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sstream>

#include "documents/CErrorIndex.h"
#include "documents/CReport.h"
#include "documents/CReportCellEvents.h"
#include "documents/CUsbTraceFile.h"
#include "documents/tests/UsbCapture_p.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "tools/testsupport/HookGuard.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CTraPool.h"
#include "trace/ProgressReporter.h"

namespace {

// Reads the whole file in binary mode, so CR LF pairs reach the comparisons untouched. A file that
// cannot be opened gives an empty string and no error; the temp folder test below relies on this
// to see that its pages are gone.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A finder that counts how many of its kind are alive.
class CountedFinder : public CReportEventFinder {
 public:
  // One count shared by all instances. The test compares it with absolute numbers, so a finder
  // left alive anywhere would upset the later checks too.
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
  // There is no document and no level model behind this view; the finder tests need only item ids,
  // and a text such as "Packet #30" comes out without a trace.
  CAnalyzerDoc* GetDocument() override { return nullptr; }
  CViewSettings* GetLevelModel() override { return nullptr; }
  void ShowLevel(int) override {}
  // Records the item even if it is in `hidden`. Whether to skip or unhide is the finder's
  // decision, made before it calls here.
  void GoToItem(LevelItemId item, bool) override { shown.push_back(item); }
  // Takes the item out of `hidden` as well as recording it, so that a later IsItemHidden answers
  // as a real view would after the change.
  void UnhideItem(LevelItemId item) override {
    hidden.erase(item);
    unhidden.push_back(item);
  }
  bool IsItemHidden(LevelItemId item) override { return hidden.count(item) != 0; }
  // `shown` keeps each visit in order, repeats included, so back() is where the view stands now
  // and the whole vector is the path taken.
  std::vector<LevelItemId> shown, unhidden;
  std::set<LevelItemId> hidden;
};

// Makes level 0 item ids from packet indexes, in the order given. The callers pass ascending
// indexes, which is trace order.
ReportHandleList Packets(std::initializer_list<std::uint32_t> indexes) {
  auto list = std::make_shared<std::vector<LevelItemId>>();
  for (std::uint32_t i : indexes) list->push_back(MakeItemId(0, i));
  return list;
}

// Splits at LF only: a CR before it stays at the end of the line, and the text after the last LF
// is added even when it is empty. "a\n" gives "a" and "", and an empty text gives one empty line.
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

// Needs a table that has a caption row. A table has none until it is filled or given one, so call
// this only after the fill has succeeded.
std::vector<std::string> CaptionTexts(const CReportTable* table) {
  std::vector<std::string> texts;
  for (const CReportCaptionCell* cell : table->captionRow->cells) texts.push_back(cell->text);
  return texts;
}

// The file name is fixed, so a second call with the same folder writes over the first trace;
// callers let the earlier document go out of scope first. EXPECT is used because ASSERT cannot
// return from a function with a result, which is why callers check the returned pointer
// themselves.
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
    // The cell takes over the finder even when the count is 0, and deletes it in the constructor.
    // A caller must therefore not keep using a finder pointer it has handed to a cell that may
    // count nothing.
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

// Table ids, parent ids and names are chosen to cover a root, a child, a grandchild, a missing
// parent and a repeated id in one report.
TEST(ReportModel, PrefixesRootsAndLookups) {
  CReport report("t", 512);
  report.AddTable(new CReportTable(1, 0, "All reports", 5, 0, 1));
  report.AddTable(new CReportTable(2, 1, "Packets", 0, 0, 1));
  report.AddTable(new CReportTable(3, 2, "Token", 8, 0, 0));
  report.AddTable(new CReportTable(4, 77, "Orphan", 0, 0, 0));  // its parent is not in the report
  report.AddTable(new CReportTable(3, 0, "Second three", 0, 0, 0));
  // The full name joins the parents' names with dots but leaves out the root: table 3 has parent 2
  // and that has parent 1, which gives "Packets.Token" and not "All reports.Packets.Token".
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
  // Both tables with id 3 survive the sort. Only ids are compared here, so the order of those two
  // between themselves is not checked.
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3, 3, 4, 32000}));
}

TEST(ReportModel, CellsHeldElsewhereOutliveTheReport) {
  auto* cell = new CReportCell("kept", 0, nullptr, 0);
  // This is the test's own reference, taken before the row gets the cell. When the report has gone
  // with its table and row, it is the only one left, which is why the count below is 1 and the
  // cell can still be read.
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
  // The extremes rule out a comparison by subtraction: INT_MIN - INT_MAX does not fit an int, and
  // wrapped to 32 bits it would be 1, the wrong sign.
  const CReportCell low("", INT_MIN, nullptr, 0), high("", INT_MAX, nullptr, 0);
  EXPECT_LT(caption.Compare(low, high), 0);
  EXPECT_GT(caption.Compare(high, low), 0);
  EXPECT_EQ(caption.Compare(low, low), 0);
}

// ---- the page --------------------------------------------------------------------------------

TEST(ReportPage, ByteForByteWithEscapedTexts) {
  // The title holds "<", "&" and, once the page has added its quotes, an apostrophe; a cell below
  // adds ">". Each has its own escaped form in the expected text.
  CReport report("a<b&c.usb", 512);
  // Even without caption and rows the table is written, as its name followed by an empty table
  // element.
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
  // In the page a heading of 1 gives the number cell bold text and a blue line above it, while the
  // empty first cell keeps its ordinary look.
  sum->heading = 1;
  sum->AddCell(new CReportCell("", 0, nullptr, 0));
  sum->AddCell(new CReportCell(3, nullptr, 0));
  table->AddRow(sum);

  // The comparison covers every space and CR LF, so a change to the page's layout or style sheet
  // needs the same change here. The td style draws only right and bottom borders; that is why the
  // first cell of each row carries a left border of its own.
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
  // An empty result here means the file is gone, since the first page was just seen to hold its
  // title.
  EXPECT_TRUE(Bytes(first).empty());
  EXPECT_TRUE(Bytes(second).empty());
}

TEST(ReportPage, UnwritablePathIsReportedAndGivesNoName) {
  // Collects the message texts while it lives, so it has to exist before the save that is expected
  // to fail.
  platform::RecordingMessageBoxes boxes;
  CReport report("t", 0);
  // The folder does not exist, so the file cannot be created. The empty name is the caller's sign
  // of failure, and the user gets one message.
  EXPECT_EQ(report.SaveToTempFile("/nonexistent-folder/x.html"), "");
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Unable to create temporary file"});
}

// A page saved over an earlier one replaces it only when complete: a full
// disk keeps the old page, a read-only one is refused before any write.
TEST(ReportPage, SavesOverAnOldPageKeepItUnlessComplete) {
  testsupport::TestFolder folder;
  const std::string page = folder.path() + "/page.html";
  const std::string readOnly = folder.path() + "/readonly.html";
  // Each stream is a temporary that closes at the end of its statement, so the old text is on disk
  // before the mode is changed and before any save begins.
  for (const std::string& path : {page, readOnly}) std::ofstream(path) << "old page";
  ::chmod(readOnly.c_str(), 0444);
  CReport report("t", 0);
  // A title of 4096 characters makes the page longer than the 100 bytes the simulated disk
  // accepts, so the first save is bound to fail partway.
  report.SetTitle(std::string(4096, 'x'), true);
  {
    platform::RecordingMessageBoxes boxes;
    // Lives only in this block. The last save of the test runs after it has ended and can
    // therefore succeed on the same path.
    platform::SimulatedFullDisk disk(folder.path(), 100);
    EXPECT_EQ(report.SaveToTempFile(page), "");
    EXPECT_EQ(report.SaveToTempFile(readOnly), "");
    EXPECT_EQ(disk.Written(), 100u);  // the first page's; none for the refused one
    // The two failures have different texts: a page that could not be written to its end gives the
    // first, a file that was refused at the start gives the second.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Unable to save report", "Unable to create temporary file"}));
  }
  EXPECT_EQ(Bytes(page), "old page");
  EXPECT_EQ(Bytes(readOnly), "old page");
  // Given a path, a successful save returns that same path, and the old page is now replaced by
  // the full one.
  EXPECT_EQ(report.SaveToTempFile(page), page);
  EXPECT_EQ(Bytes(page), report.WriteHtml());
}

// ---- finders ----------------------------------------------------------------------------------

TEST(ReportFinders, ListFinderWrapsGoToAtBothEnds) {
  FakeView view;
  auto* finder = new CReportCellDataEvents(&view, nullptr, Packets({10, 20, 30}));
  // The cell owns the finder from here on; the raw pointer stays usable as long as the cell lives.
  // The view is declared first, so it outlives both.
  CReportCell cell(3, finder, 0);
  // Event numbers start at 1. With three events, 0 is one before the first and leads to event 3,
  // packet 30; 4 below is one past the last and leads to event 1, packet 10.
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
    // Sets the number without moving the view, so Wrap can be checked by itself: 4 becomes 1, 0
    // becomes 3, and 2 is inside the range and stays.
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
  // 3 + 3 + 2 events: packet 5 is in each of the lists and counts three times, because the merge
  // does not drop repeats.
  ASSERT_EQ(finder->GetEventCount(), 8);
  // Shows the first event, so the view gets 1 + 7 + 7 = 15 visits: up through all eight events and
  // back down to the first.
  finder->ShowCurrent();
  for (int i = 0; i < 7; ++i) finder->Next();
  for (int i = 0; i < 7; ++i) finder->Previous();
  std::vector<std::uint32_t> order;
  for (LevelItemId item : view.shown) order.push_back(ItemIndex(item));
  EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 2, 5, 5, 5, 7, 8, 9, 8, 7, 5, 5, 5, 2, 1}));
  finder->GoTo(7);
  EXPECT_EQ(ItemIndex(finder->GetCurrentHandle()), 8u);
  EXPECT_EQ(finder->GetText(), "Packet #8");
  // Jumps back and forth, near and far, land on the n-th event in trace
  // order.
  const std::uint32_t expected[] = {1, 2, 5, 5, 5, 7, 8, 9};
  // The order mixes long and short jumps in both directions, so a position in some list left
  // behind by the previous jump would show up as a wrong packet.
  for (int n : {8, 6, 2, 7, 4, 1, 8, 3, 5}) {
    finder->GoTo(n);
    EXPECT_EQ(ItemIndex(finder->GetCurrentHandle()), expected[n - 1]) << n;
    // Events 3, 4 and 5 are all packet 5, so only the number tells them apart.
    EXPECT_EQ(finder->GetCurrentNumber(), n);
  }
}

TEST(ReportFinders, HiddenItemsBySkipUnhideAndTheRememberedAnswer) {
  // The mode belongs to the whole program, not to this view or finder. It is kept here and put
  // back at the end so that other tests find it unchanged.
  const int savedMode = GetReportNavMode();
  FakeView view;
  auto* finder = new CReportCellDataEvents(&view, nullptr, Packets({10, 20, 30}));
  CReportCell cell(3, finder, 0);
  view.hidden = {MakeItemId(0, 20)};

  // Skip: the next shown item, numbered as what it is.
  SetReportNavMode(ReportNavMode::kSkip);
  // Event 2 is packet 20, which is hidden, so the finder moves on to packet 30 and its number
  // becomes 3, not the 2 that was asked for.
  finder->GoTo(2);
  EXPECT_EQ(view.shown.back(), MakeItemId(0, 30));
  EXPECT_EQ(finder->GetCurrentNumber(), 3);

  // Ask, answered "Unhide item and go to it" with "Do not ask again": the
  // answer becomes the program's mode and is stored for the next run.
  SetReportNavMode(ReportNavMode::kAsk);
  int asked = 0;
  // The asker replaces the program's question and captures `asked` by reference, so it has to be
  // taken out again before this function returns.
  NavModeAsker previous = SetNavModeAsker([&asked] {
    ++asked;
    return NavModeAnswer{ReportNavMode::kUnhide, true};
  });
  finder->GoTo(2);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(view.unhidden, std::vector<LevelItemId>{MakeItemId(0, 20)});
  EXPECT_EQ(view.shown.back(), MakeItemId(0, 20));
  EXPECT_EQ(GetReportNavMode(), ReportNavMode::kUnhide);
  // Between saving and loading the mode is set to something else; otherwise the check after the
  // load would pass even if nothing had been read.
  SaveReportNavMode();
  SetReportNavMode(ReportNavMode::kAsk);
  LoadReportNavMode();
  EXPECT_EQ(GetReportNavMode(), ReportNavMode::kUnhide);
  // Looks at the stored number itself: kUnhide is kept as 1. The default of -1 stands for a
  // missing entry, so it cannot be mistaken for the mode.
  EXPECT_EQ(platform::Profile::User().GetInt("Report", "NavMode", -1), 1);

  // Every item hidden while skipping: the view stays and the user is told.
  SetReportNavMode(ReportNavMode::kSkip);
  // Assigns the whole set, which also hides packet 20 again after the unhiding above.
  view.hidden = {MakeItemId(0, 10), MakeItemId(0, 20), MakeItemId(0, 30)};
  auto* lonely = new CReportCellDataEvents(&view, nullptr, Packets({10, 20, 30}));
  CReportCell other(3, lonely, 0);
  platform::RecordingMessageBoxes boxes;
  const std::size_t before = view.shown.size();
  // With all three events hidden the search has to end after trying them and must not go round for
  // ever; the unchanged size shows that the view was not moved.
  lonely->GoTo(1);
  EXPECT_EQ(view.shown.size(), before);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"All trace data for current report cell is hidden"});
  // Must run before `asked` goes out of scope, because the replaced asker still refers to it.
  SetNavModeAsker(previous);
  SetReportNavMode(savedMode);
}

// ---- the document's reports ---------------------------------------------------------------------

TEST(DocumentReports, ErrorsTableOfOneAndTwoChannels) {
  testsupport::TestFolder folder;
  {
    // The two overridden CRC fields give one CRC5 and one CRC16 error; everything else in the
    // trace is correct.
    auto doc = OpenSynth(folder, "IN 1 1 crc5=0x00\nNAK\nOUT 1 1\nDATA0 01 crc16=0x0000\nACK\n");
    ASSERT_TRUE(doc);
    CReport report(doc->GetTitle(), 512);
    ASSERT_EQ(doc->FillErrorSummary(report, 0, -1, nullptr), 1);
    const CReportTable* table = report.FindTable(32000);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->name, "Errors");
    EXPECT_EQ(table->colorId, 102);
    EXPECT_EQ(CaptionTexts(table), (std::vector<std::string>{"Type", "Total"}));
    // Error types that never occurred have rows too, with a count of 0 and no finder. With a
    // single channel there is only a Total column and none for the channel.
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
    // Sets the index up for two channels by hand. This has to come before the entries are added,
    // since each of them names its channel.
    index->InitRows(16, 2);
    // Packets 0, 2 and 4 are the three IN tokens. The latest one goes to channel 0 and the earlier
    // two to channel 1, so putting one channel's list after the other would give 4, 0, 2 and not
    // trace order.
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
    // With more than one channel the total needs the finder that merges several lists. From event
    // 1, packet 0, two steps lead over packet 2 to packet 4.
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
  // Looks for the row whose type key is 2, the CRC5 error, and does not assume its position. The
  // same index is used for the report table's row further down.
  int crc5 = -1;
  for (int t = 0; t < index->GetTypeCount(); ++t) {
    if (index->GetRow(t, 0)->typeKey == 2) crc5 = t;
  }
  ASSERT_GE(crc5, 0);
  // 10005 occurrences with long numbers: the index stores 10000 of them,
  // and both the table and the report count what it stores.
  for (std::uint32_t i = 0; i < 10004; ++i) index->AddItemToType(2, MakeItemId(0, 1000000 + i * 7), 0);
  // One error comes from the trace and 10004 from the loop. The occurrence count goes on past the
  // 10000 stored entries, so it differs from what the table and the error report show.
  ASSERT_EQ(index->GetOccurrenceCount(2, 0), 10005);

  CReport report(doc->GetTitle(), 512);
  doc->FillErrorSummary(report, 0, -1, nullptr);
  const CReportCell* cell = report.FindTable(32000)->rows[static_cast<std::size_t>(crc5)]->cells[1];
  EXPECT_EQ(cell->text, "10000");
  auto* list = dynamic_cast<CReportCellDataEvents*>(cell->finder);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetEventCount(), 10000);

  const std::string path = folder / "errors.txt";
  doc->WriteErrorReport(path);
  const std::string text = Bytes(path);
  // rfind with position 0 can match only at the very start, so this checks how the text begins.
  EXPECT_EQ(text.rfind("\r\n   Error report for trace.usb recording file.\r\n", 0), 0u);
  EXPECT_NE(text.find("Bad CRC5 on channel 0 (10000):"), std::string::npos);
  int continuations = 0;
  // A copy, because Lines leaves the CR in place and it must not count towards the 79 characters.
  for (std::string line : Lines(text)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_LE(line.size(), 79u) << line;
    if (line.rfind("_______|  ", 0) == 0) ++continuations;
  }
  // A loose lower bound: 10000 numbers of seven digits need 70000 characters, which is hundreds of
  // lines of at most 79.
  EXPECT_GT(continuations, 10);
  // An error report that cannot be created throws, unlike the report page, which shows a message
  // and returns an empty name.
  EXPECT_THROW(doc->WriteErrorReport(folder / "missing/errors.txt"), platform::FileException);
}

TEST(DocumentReports, TrafficSummaryTablesAndDecodingTexts) {
  testsupport::TestFolder folder;
  // Fourteen packets and one bus event, which together give the 15 in the "Packets" row at the
  // end. Address 1 endpoint 0 gets one SETUP, one IN and one OUT transaction, address 2 endpoint 1
  // two INs answered by NAK.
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
  // An id that is not in the report gives 0 as well, and no failure.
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
  // The sum row has an empty name cell. Its 5 is made of OUT 1, IN 3, PING 0 and the 1 of the row
  // between them; its cells carry the heading mark.
  EXPECT_EQ(RowTexts(token->rows[4]), (std::vector<std::string>{"", "5"}));
  EXPECT_EQ(token->rows[4]->cells[1]->rowHeading, 1);
  // Only table 3 was asked for, so rows in tables 5 and 2 show that the same walk filled them.
  EXPECT_FALSE(report.FindTable(5)->rows.empty());
  const CReportTable* packets = report.FindTable(2);
  // Bus events are counted among the packets, so the reset has its own row here.
  EXPECT_EQ(RowTexts(packets->rows[15]), (std::vector<std::string>{"Reset", "1"}));

  // Decoded: transactions per endpoint, without a "Host" column.
  ASSERT_TRUE(DecodeUsbLevels(*doc, 3));
  ASSERT_EQ(doc->FillTrafficSummaryTable(6, report, from, to, nullptr), 1);
  const CReportTable* kinds = report.FindTable(6);
  EXPECT_EQ(CaptionTexts(kinds),
            (std::vector<std::string>{"Addr", "Endp", "OUT", "IN", "SETUP", "PING", "S SPLIT", "C SPLIT", "Total"}));
  // One row for each of the two address and endpoint pairs, and the sum row.
  ASSERT_EQ(kinds->rows.size(), 3u);
  EXPECT_EQ(RowTexts(kinds->rows[0]), (std::vector<std::string>{"1", "0", "1", "1", "1", "0", "0", "0", "3"}));
  EXPECT_EQ(RowTexts(kinds->rows[1]), (std::vector<std::string>{"2", "1", "0", "2", "0", "0", "0", "0", "2"}));
  // Table 9 was never asked for; the call for table 6 filled it. Both IN transactions of address 2
  // ended in NAK, so one of its columns and its total show 2.
  const CReportTable* shakes = report.FindTable(9);
  EXPECT_EQ(RowTexts(shakes->rows[1]), (std::vector<std::string>{"2", "1", "0", "2", "0", "0", "0", "2"}));
  doc->FillTrafficSummaryTable(1, report, from, to, nullptr);
  EXPECT_EQ(RowTexts(report.FindTable(1)->rows[0]), (std::vector<std::string>{"Packets", "15"}));
}

// The visits of tables 6/9 and 7/8 show "Analyzing Transactions..." and
// "Analyzing Transfers..." (with a percentage above 1000 items); a cancel
// ends the visit and the tables count what it saw.
TEST(DocumentReports, TrafficSummaryVisitsShowTheirProgressAndStopOnCancel) {
  struct Task {
    std::string caption;
    std::uint32_t total = 0, done = 0;
    bool cancellable = false, ended = false;
  };
  // These two are static because the methods of a local class can use only static variables of the
  // function around it, and the factory below, being a plain function pointer, cannot carry them
  // either.
  static std::vector<Task>* tasks = nullptr;
  static std::uint32_t cancelAt = 0;
  class Recorder : public ProgressReporter {
   public:
    void Begin(const std::string& caption, bool cancellable, std::uint32_t total, CJobThread*) override {
      tasks->push_back({caption, total, 0, cancellable, false});
      // Remembers an index and not a pointer, since the vector may move its elements when the next
      // task is added.
      mine_ = tasks->size() - 1;
    }
    int Advance(std::uint32_t units) override {
      (*tasks)[mine_].done += units;
      // Answers 1 once the units done reach cancelAt; with cancelAt 0 it never cancels.
      return cancelAt != 0 && (*tasks)[mine_].done >= cancelAt ? 1 : 0;
    }
    void End() override { (*tasks)[mine_].ended = true; }
    // Stays 0 even in the cancelled run, so the visit learns of the cancel only from what Advance
    // returns.
    int IsCancelled() const override { return 0; }

   private:
    std::size_t mine_ = 0;
  };
  testsupport::TestFolder folder;
  std::string text;
  // 1101 transactions put the visits above the 1000 items from which a percentage is shown. The
  // transfer count depends on the decoding, so it is checked separately below.
  for (int i = 0; i < 1101; ++i) text += "IN 1 1\nDATA0 01\nACK\n";
  auto doc = OpenSynth(folder, text);
  ASSERT_TRUE(doc);
  ASSERT_TRUE(DecodeUsbLevels(*doc, 3));
  const std::uint32_t transfers = doc->GetTraPool()->GetItemCount(3);
  ASSERT_GT(transfers, 1000u);
  std::vector<Task> seen;
  tasks = &seen;
  // Installs the recorder for this test. The plus sign turns the lambda, which captures nothing,
  // into the function pointer that the hook takes.
  testsupport::HookGuard guard(&SetProgressReporterFactory,
                               +[]() -> std::unique_ptr<ProgressReporter> { return std::make_unique<Recorder>(); });
  CReport report(doc->GetTitle(), 512);
  doc->BuildTrafficSummaryTables(report);
  std::int32_t from = -1, to = -1;
  // The full run comes first and the cancelled one second, into the same report. The 9 expected
  // then also shows that a new fill replaces the earlier 1101 and does not add to it.
  for (std::uint32_t cancel : {0u, 10u}) {
    SCOPED_TRACE(cancel);
    seen.clear();
    cancelAt = cancel;
    ASSERT_EQ(doc->FillTrafficSummaryTable(6, report, from, to, nullptr), 1);
    ASSERT_EQ(doc->FillTrafficSummaryTable(7, report, from, to, nullptr), 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].caption, "Analyzing Transactions...");
    EXPECT_EQ(seen[1].caption, "Analyzing Transfers...");
    // The total is announced before the visit starts, so it is the full number in the cancelled
    // run too.
    EXPECT_EQ(seen[0].total, 1101u);
    EXPECT_EQ(seen[1].total, transfers);
    for (const Task& t : seen) {
      EXPECT_TRUE(t.cancellable) << t.caption;
      EXPECT_TRUE(t.ended) << t.caption;
    }
    // The visit stops when the units done reach 10, and the tenth item is no longer counted, which
    // leaves 9.
    const std::string counted = cancel == 0 ? "1101" : "9";
    EXPECT_EQ(RowTexts(report.FindTable(6)->rows[0]),
              (std::vector<std::string>{"1", "1", "0", counted, "0", "0", "0", "0", counted}));
    // The transfers of the four types.
    const std::vector<std::string> row = RowTexts(report.FindTable(7)->rows[0]);
    ASSERT_EQ(row.size(), 7u);
    int typed = 0;
    // Adds up cells 2 to 5, the four transfer types, so the check does not depend on which type
    // the decoder gives to this traffic.
    for (int c = 2; c < 6; ++c) typed += std::stoi(row[static_cast<std::size_t>(c)]);
    EXPECT_EQ(typed, cancel == 0 ? static_cast<int>(transfers) : 9);
  }
  // The vector it points to ends with this function, so the static pointer must not keep its
  // address.
  tasks = nullptr;
}

TEST(DocumentReports, CommentIsStoredInTheFileAtOnce) {
  testsupport::TestFolder folder;
  {
    auto doc = OpenSynth(folder, "SOF 1\n");
    ASSERT_TRUE(doc);
    // The blanks at the end are dropped, as the reopened file shows. The document does not count
    // as modified, because the comment is already in the file and there is nothing left to save.
    doc->SetComment("first run   ");
    EXPECT_FALSE(doc->IsModified());
  }
  {
    // Opens the file anew after the first document has gone, so the comment can only come from the
    // disk.
    auto doc = OpenUsbTrace(folder / "trace.usb");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->GetComment(), "first run");
    doc->SetComment(std::string(200, 'x'));  // the field keeps its terminating zero
  }
  auto doc = OpenUsbTrace(folder / "trace.usb");
  ASSERT_TRUE(doc);
  // 127 characters and the zero fill the comment's field; the other 73 of the 200 are cut off.
  EXPECT_EQ(doc->GetComment(), std::string(127, 'x'));
  // Two-byte characters over the limit lose whole characters only.
  std::string accents;
  // 100 characters of two bytes each. The limit of 127 bytes falls inside the 64th, so 63 whole
  // characters remain, which is 126 bytes.
  for (int i = 0; i < 100; ++i) accents += "\xC3\xA9";
  doc->SetComment(accents);
  EXPECT_EQ(doc->GetComment(), accents.substr(0, 126));
  std::string info;
  doc->ShowFileInformation(info);
  EXPECT_EQ(info.rfind("File name :   trace.usb\r\n", 0), 0u) << info;
}

// ---- tracetool report against an independent reader ----------------------------------------

namespace {

// Runs the tool inside the test process. Its error output is appended to the normal output, so a
// failed check that prints `out` also shows the reason.
int Tool(const std::vector<std::string>& args, std::string& out) {
  std::ostringstream o, e;
  const int rc = RunTraceTool(args, o, e);
  out = o.str() + e.str();
  return rc;
}

// The printed tables by id: the caption row first, then the data rows.
std::map<int, std::vector<std::vector<std::string>>> ParseTables(const std::string& out) {
  std::map<int, std::vector<std::vector<std::string>>> tables;
  // Points at the rows of the table being read. Elements of a std::map do not move when others are
  // added, so the pointer stays valid; while it is null, lines before the first table heading are
  // passed over.
  std::vector<std::vector<std::string>>* current = nullptr;
  for (const std::string& line : Lines(out)) {
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
    // Has to come before line.back() below, which needs a line that is not empty.
    if (line.empty()) continue;
    if (cells.size() == 3 && cells[0] == "table") {
      // The heading line holds the word "table", the id and the name. Indexing with the id creates
      // the entry at once, so a table without rows is still found by count().
      current = &tables[std::stoi(cells[1])];
    } else if (current != nullptr) {
      // A trailing empty cell is lost by getline: keep rows as wide as printed.
      if (line.back() == '\t') cells.emplace_back();
      current->push_back(cells);
    }
  }
  return tables;
}

// Finds a column by its caption, so the comparison does not depend on the column order. An unknown
// name is recorded as a failure, and 0 is returned only because the function must return
// something.
int Column(const std::vector<std::vector<std::string>>& table, const std::string& name) {
  for (std::size_t i = 0; i < table.at(0).size(); ++i)
    if (table[0][i] == name) return static_cast<int>(i);
  ADD_FAILURE() << "no column " << name;
  return 0;
}

}  // namespace

// Packets per PID, IN, OUT and SETUP transactions per address and endpoint
// and the CRC errors of a generated trace equal what tshark counts in a
// capture of the same traffic.
TEST(DocumentReports, ReportTablesEqualWhatTsharkCountsInTheCapture) {
  if (!usbcapture::TsharkInstalled()) GTEST_SKIP() << "tshark is not installed";
  testsupport::TestFolder folder;
  // Each step of the loop below describes the same traffic twice, as text for the synthesized
  // trace and as packets for the capture. The two must stay in step, or the counts compared at the
  // end will differ.
  usbcapture::Capture capture;
  std::string text = "speed fs\n";
  // A fixed seed gives the same trace on every run, so a failure can be repeated. The unsigned
  // arithmetic wraps by definition, and the shift drops the low bits, which repeat soon in this
  // kind of generator.
  std::uint32_t seed = 2024;
  auto next = [&seed](std::uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 12) % range;
  };
  int frame = 100;
  for (int i = 0; i < 400; ++i) {
    // Addresses run from 1 to 4 and endpoints from 0 to 2. The draws are made in this order on
    // every pass, needed or not, so adding or moving one changes the whole trace that follows.
    const int address = 1 + static_cast<int>(next(4));
    const int endpoint = static_cast<int>(next(3));
    const std::string device = " " + std::to_string(address) + " " + std::to_string(endpoint);
    // True about once in nine draws, but only the SOF and DATA1 cases make use of it.
    const bool badCrc = next(9) == 0;
    char crc[32];
    switch (next(5)) {
      case 0: {
        // Turning over all five bits always gives a wrong value: a right CRC of 0x0A becomes 0x15.
        // The field is written only for a bad packet; otherwise the trace writer works out the
        // CRC.
        const unsigned good = usbcapture::Crc5(static_cast<unsigned>(frame));
        std::snprintf(crc, sizeof crc, " crc5=0x%02X", good ^ 0x1Fu);
        text += "gap 20us\nSOF " + std::to_string(frame) + (badCrc ? crc : "") + "\n";
        capture.Sof(frame, badCrc);
        // Counts up only after both the text and the capture have used the number. From 100 it can
        // reach 500 at most, well within the 11 bits of a frame number.
        ++frame;
        break;
      }
      case 1:
        text += "IN" + device + "\nNAK\n";
        capture.Token(0x69, address, endpoint);
        capture.Handshake(0x5A);
        break;
      case 2: {
        const std::vector<std::uint8_t> payload{static_cast<std::uint8_t>(i), 0x5A};
        const unsigned good = usbcapture::Crc16(payload);
        // 0 is wrong in the stored bit order as on the wire, unless the
        // right CRC is 0 itself.
        std::snprintf(crc, sizeof crc, " crc16=0x%04X", good == 0 ? 1u : 0u);
        char data[32];
        // The payload bytes must equal those put in the capture: for i = 300 both this mask and
        // the cast above give 2C.
        std::snprintf(data, sizeof data, "DATA1 %02X 5A", i & 0xFF);
        text += "IN" + device + "\n" + data + (badCrc ? crc : "") + "\nACK\n";
        capture.Token(0x69, address, endpoint);
        capture.Data(0x4B, payload, badCrc);
        capture.Handshake(0xD2);
        break;
      }
      case 3:
        text += "OUT" + device + "\nDATA0 11 22 33\nACK\n";
        capture.Token(0xE1, address, endpoint);
        capture.Data(0xC3, {0x11, 0x22, 0x33});
        capture.Handshake(0xD2);
        break;
      default:
        text += "SETUP" + device + "\nDATA0 80 06 00 01 00 00 12 00\nACK\n";
        capture.Token(0x2D, address, endpoint);
        capture.Data(0xC3, {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00});
        capture.Handshake(0xD2);
        break;
    }
  }
  const std::string trace = folder / "generated.usb";
  const std::string pcap = folder / "generated.pcap";
  std::string error;
  ASSERT_TRUE(WriteUsbSynthTrace(text, trace, 0, &error, 0)) << error;
  ASSERT_TRUE(capture.Write(pcap));
  std::string out;
  ASSERT_EQ(Tool({"report", trace}, out), 0) << out;
  const auto tables = ParseTables(out);
  ASSERT_TRUE(tables.count(2) && tables.count(6) && tables.count(32000)) << out;

  // Packets per PID (table 2: name, count; the totals row last).
  const std::map<unsigned, std::string> names = {{0xA5, "SOF"},   {0x69, "IN"},    {0xE1, "OUT"}, {0x2D, "SETUP"},
                                                 {0xC3, "DATA0"}, {0x4B, "DATA1"}, {0xD2, "ACK"}, {0x5A, "NAK"}};
  std::map<std::string, int> tsharkPerPid;
  // Base 0 lets stoul read a value with a 0x prefix. at() throws for a PID outside the table, so a
  // packet kind that was not generated cannot pass unseen.
  for (const auto& row : usbcapture::TsharkFields(pcap, "usbll", {"usbll.pid"}))
    ++tsharkPerPid[names.at(static_cast<unsigned>(std::stoul(row.at(0), nullptr, 0)))];
  // All eight kinds must have occurred, otherwise the comparison below would leave some of them
  // unchecked.
  ASSERT_EQ(tsharkPerPid.size(), names.size());
  std::map<std::string, int> reportPerPid;
  // Starts after the caption row and stops before the totals row.
  for (std::size_t r = 1; r + 1 < tables.at(2).size(); ++r) {
    const auto& row = tables.at(2)[r];
    // Rows with 0 are left out because the other map has no entry for a packet that never
    // occurred, and the maps are compared whole.
    if (row.at(1) != "0") reportPerPid[row.at(0)] = std::stoi(row.at(1));
  }
  EXPECT_EQ(reportPerPid, tsharkPerPid);

  // IN, OUT and SETUP transactions per address and endpoint (table 6).
  using Key = std::pair<int, int>;
  std::map<Key, std::array<int, 3>> tsharkTransactions, reportTransactions;
  for (const auto& row : usbcapture::TsharkFields(pcap, "usbll.pid == 0x69 || usbll.pid == 0xe1 || usbll.pid == 0x2d",
                                                  {"usbll.pid", "usbll.device_addr", "usbll.endp"})) {
    const unsigned pid = static_cast<unsigned>(std::stoul(row.at(0), nullptr, 0));
    auto& counts = tsharkTransactions[{std::stoi(row.at(1)), std::stoi(row.at(2))}];
    // Slot 0 is IN, 1 is OUT and 2 is SETUP. The list of columns below has to keep the same order.
    // A new key starts with three zeros.
    ++counts[pid == 0x69 ? 0 : pid == 0xE1 ? 1 : 2];
  }
  const auto& transactions = tables.at(6);
  const int addr = Column(transactions, "Addr"), endp = Column(transactions, "Endp");
  const int columns[3] = {Column(transactions, "IN"), Column(transactions, "OUT"), Column(transactions, "SETUP")};
  for (std::size_t r = 1; r + 1 < transactions.size(); ++r) {
    const auto& row = transactions[r];
    auto& counts = reportTransactions[{std::stoi(row.at(addr)), std::stoi(row.at(endp))}];
    for (int k = 0; k < 3; ++k) counts[k] += std::stoi(row.at(columns[k]));
  }
  EXPECT_EQ(reportTransactions, tsharkTransactions);

  // The CRC errors (the "Errors" table's totals).
  std::map<std::string, int> reportErrors;
  // The caption row is not skipped here. atoi turns its "Total" into 0 where stoi would throw, and
  // the extra "Type" entry is never looked at.
  for (const auto& row : tables.at(32000)) reportErrors[row.at(0)] = std::atoi(row.back().c_str());
  const auto badCrc5 = usbcapture::TsharkFields(pcap, "usbll.crc5.wrong", {"frame.number"});
  const auto badCrc16 = usbcapture::TsharkFields(pcap, "usbll.crc16.wrong", {"frame.number"});
  // Without a few errors of each kind the equalities below could hold as 0 against 0.
  EXPECT_GT(badCrc5.size(), 3u);
  EXPECT_GT(badCrc16.size(), 3u);
  EXPECT_EQ(reportErrors["Bad CRC5"], static_cast<int>(badCrc5.size()));
  EXPECT_EQ(reportErrors["Bad CRC16"], static_cast<int>(badCrc16.size()));
}

// The page of a trace whose name holds "<" and "&" shows the name as text
// and passes tidy without errors.
TEST(DocumentReports, HtmlPageOfAnOddFileNamePassesTidy) {
  testsupport::TestFolder folder;
  const std::string trace = folder / "a<b&c.usb";
  std::string error;
  ASSERT_TRUE(WriteUsbSynthTrace("SOF 1\nIN 1 1 crc5=0x00\nNAK\nOUT 2 1\nDATA0 01 02\nACK\nSOF 2\n", trace, 0, &error,
                                 0))
      << error;
  const std::string page = folder / "page.html";
  std::string out;
  ASSERT_EQ(Tool({"report", trace, "--html", page}, out), 0) << out;
  const std::string html = Bytes(page);
  EXPECT_NE(html.find("a&lt;b&amp;c"), std::string::npos);
  // The raw name must not occur anywhere in the page, in the title or elsewhere.
  EXPECT_EQ(html.find("a<b&c"), std::string::npos);
  // Placed after the checks of the escaped name, so those run even where tidy is not installed.
  if (std::system("command -v tidy >/dev/null 2>&1") != 0) GTEST_SKIP() << "tidy is not installed (scripts/install-deps)";
  const std::string listing = folder / "tidy.txt";
  // The page and the listing have plain names, so the odd trace name never reaches the shell.
  const int status = std::system(("tidy -q -e '" + page + "' > '" + listing + "' 2>&1").c_str());
  const std::string messages = Bytes(listing);
  // Exit status 2 means errors; warnings (1) are listed but allowed.
  EXPECT_NE(WEXITSTATUS(status), 2) << messages;
  EXPECT_EQ(messages.find("Error:"), std::string::npos) << messages;
}
