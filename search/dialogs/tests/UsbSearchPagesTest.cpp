// The USB criteria pages' byte patterns and methods, their preselection,
// the frames page's range, and the bit-field edit and pattern grid under
// them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>

#include "graphs/CTipHtml.h"
#include "platform/core/MessageBox.h"
#include "search/CSearchTwoPacketsInARow.h"
#include "search/CUsbSearchOptions.h"
#include "search/CUsbSearchableThings.h"
#include "search/dialogs/CFindDlg.h"
#include "search/dialogs/CUsbDataPatternSearchDlg.h"
#include "search/dialogs/CUsbEndpointSelector.h"
#include "platform/ui/Dialog.h"
#include "search/dialogs/CUsbSearchPages.h"

namespace {

// A root with one page, as the one-page Find dialog holds it.
struct PageFixture {
  explicit PageFixture(CSearchCriteriaDlg* page) : root(nullptr, nullptr, options), page(page) {
    contents.pidMask = 0xFFFF;
    contents.devices = {5u | 1u << 8 | 3u << 13, 5u | 2u << 8 | 2u << 13, 5u | 0u << 8 | 4u << 13};
    contents.dataLengths = {0, 8, 64};
    root.SetTraceContents(&contents);
    root.AddItem("Page", kSearchItemEnabled, page);
  }
  ~PageFixture() { page->setParent(nullptr); }
  void Open() { root.OnInitDialog(); }
  CUsbSearchOptions options;
  SearchTraceContents contents;
  CFindDlg root;
  std::unique_ptr<CSearchCriteriaDlg> page;
};

std::uint8_t Rev(std::uint8_t v) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r |= static_cast<std::uint8_t>(((v >> i) & 1) << (7 - i));
  return r;
}

TEST(UsbSearchPagesTest, AddressPatternsAtPacketLevelFollowTheDirection) {
  const struct {
    std::uint32_t device;
    std::vector<std::uint8_t> tokens;
  } cases[] = {{5u | 1u << 8 | 3u << 13, {0x96}},
               {5u | 2u << 8 | 2u << 13, {0x87, 0x2D}},
               {5u | 0u << 8 | 4u << 13, {0xB4, 0x96, 0x87, 0x2D}}};
  for (const auto& c : cases) {
    auto* page = new CUsbAddrEndpSearchDlg(0);
    PageFixture f(page);
    f.Open();
    page->SelectByData(c.device);
    page->ApplyToOptions();
    ASSERT_EQ(f.options.PacketThings().size(), 1u);
    CSearchableThing* thing = f.options.PacketThings().front().get();
    EXPECT_EQ(thing->Id, UsbCriterion::kAddrEndp);
    auto* list = dynamic_cast<CMethodListCMMArray_BYTE*>(thing->Method);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Items.size(), c.tokens.size());
    for (std::size_t i = 0; i < c.tokens.size(); ++i) {
      EXPECT_EQ(list->Items[i]->Values[0], c.tokens[i]);
      EXPECT_EQ(list->Items[i]->Values[1] & 0xFE, Rev(5) & 0xFE);
      EXPECT_EQ(list->Items[i]->Masks[2], 0xE0);
    }
    // Reopened on these options, the page selects that entry again, IN,
    // OUT or control, and no other.
    auto* again = new CUsbAddrEndpSearchDlg(0);
    PageFixture g(again);
    g.options.AddSearchableThing(Clone(thing));
    g.Open();
    EXPECT_EQ(again->SelectedValues(), std::vector<std::uint32_t>{c.device}) << c.device;
  }
}

// Where the words of a line of a picture begin: the left edges of its runs
// of dark pixels that stand more than `gap` pixels apart.
std::vector<int> WordStarts(const QImage& image, const QRect& line, int gap) {
  std::vector<int> starts;
  int last = -1000;
  for (int x = line.left(); x <= line.right(); ++x) {
    bool ink = false;
    for (int y = line.top(); y <= line.bottom() && !ink; ++y) ink = image.pixelColor(x, y).lightness() < 128;
    if (!ink) continue;
    if (x - last > gap) starts.push_back(x);
    last = x;
  }
  return starts;
}

// The address/endpoint page's headings ("Addr:", "Endp:", "Dir:") stand
// over their columns: each heading begins where its values begin.
TEST(UsbSearchPagesTest, AddressEndpointHeadingsStandOverTheirColumns) {
  auto* page = new CUsbAddrEndpSearchDlg(0);
  PageFixture f(page);
  f.Open();
  f.root.show();
  QCoreApplication::processEvents();
  const QImage image = f.root.grab().toImage();
  const QWidget* heading = page->GetDlgItem(CUsbAddrEndpSearchDlg::kHeader);
  ASSERT_TRUE(heading);
  const int space = heading->fontMetrics().horizontalAdvance(QLatin1Char(' '));
  const QRect title(heading->mapTo(&f.root, QPoint(0, 0)), heading->size());
  const std::vector<int> headings = WordStarts(image, title, space);
  ASSERT_EQ(headings.size(), 3u);
  int in = -1;
  for (int i = 0; i < page->List().count(); ++i)
    if (page->List().item(i)->text().endsWith("IN")) in = i;
  ASSERT_GE(in, 0);
  const QRect item = page->List().visualItemRect(page->List().item(in));
  const QRect row(page->List().viewport()->mapTo(&f.root, item.topLeft()), item.size());
  const std::vector<int> values = WordStarts(image, row, space);
  ASSERT_EQ(values.size(), 3u) << page->List().item(in)->text().toStdString();
  for (std::size_t i = 0; i < 3; ++i) EXPECT_LE(std::abs(headings[i] - values[i]), space) << i;
}

TEST(UsbSearchPagesTest, PreAndErrShareACodeAndPreIsPreselected) {
  auto* page = new CUsbPidSearchDlg;
  PageFixture f(page);
  auto* list = new CMethodListCMM_BYTE(SearchFlags::kMethodList | CMMBYTE().GetFlags());
  list->Add(new CMMBYTE(0xFF, 0x3C, 0));
  auto* thing = new CSearchActionPacketMethodListCMM_BYTE;
  thing->Id = UsbCriterion::kPids;
  thing->SetMethod(list);
  f.options.AddSearchableThing(thing);
  f.Open();
  ASSERT_EQ(page->List().count(), 17);
  EXPECT_EQ(page->List().item(0)->text().toStdString(), "OUT (0x1)");
  EXPECT_TRUE(page->List().item(12)->isSelected());   // PRE
  EXPECT_FALSE(page->List().item(13)->isSelected());  // ERR
  EXPECT_EQ(page->List().item(13)->text().toStdString(), "ERR (0xC)");
}

TEST(UsbSearchPagesTest, HandshakesAtSplitLevelAreAckNakAndStall) {
  for (int level : {1, 2}) {
    auto* page = new CUsbHandshakeSearchDlg(level);
    PageFixture f(page);
    f.Open();
    EXPECT_EQ(page->List().count(), level == 2 ? 3 : 5);
    EXPECT_EQ(page->List().item(0)->text().toStdString(), "ACK");
  }
}

TEST(UsbSearchPagesTest, FrameNumberBuildsTheSofPatternAndOutOfRangeIsRefused) {
  auto* page = new CUsbFramesSearchDlg;
  PageFixture f(page);
  f.Open();
  page->ClickButton(CUsbFramesSearchDlg::kNumber);
  page->SetDlgItemText(CUsbFramesSearchDlg::kEdit, "1234");
  EXPECT_TRUE(page->HasSelection());
  EXPECT_TRUE(page->CheckInput());
  page->ApplyToOptions();
  ASSERT_EQ(f.options.PacketThings().size(), 1u);
  auto* method = dynamic_cast<CMMArrayOnRecordBYTE*>(f.options.PacketThings().front()->Method);
  ASSERT_NE(method, nullptr);
  EXPECT_EQ(method->Positions, (std::vector<std::int32_t>{0, 10, 11, 12}));
  EXPECT_EQ(method->Values[2], Rev(0xD2));
  EXPECT_EQ(method->Values[3], Rev(0x04) & 0xE0);

  std::vector<std::string> messages;
  auto previous = platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest& r) {
    messages.push_back(r.text);
    return platform::IDOK;
  });
  for (const char* text : {"2048", "-1", "abc"}) {
    page->SetDlgItemText(CUsbFramesSearchDlg::kEdit, text);
    EXPECT_FALSE(page->CheckInput()) << text;
  }
  platform::SetMessageBoxHandler(previous);
  EXPECT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages.front(), "Please enter a frame number from 0 to 2047.");

  // Empty frames: a pair-of-SOFs criterion.
  f.options.ClearAll();
  page->ClickButton(CUsbFramesSearchDlg::kEmpty);
  EXPECT_FALSE(page->GetDlgItem(CUsbFramesSearchDlg::kEdit)->isEnabled());
  page->ApplyToOptions();
  auto* pair = dynamic_cast<CSearchTwoPacketsInARow*>(f.options.PacketThings().front().get());
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->PairMode, 1);
}

TEST(UsbSearchPagesTest, DataPatternBuildsComparisonsOfTheMaskedBytesInOrder) {
  auto* page = new CUsbDataPatternSearchDlg(0);
  PageFixture f(page);
  f.Open();
  EXPECT_FALSE(page->HasSelection());
  page->Grid().GetMaskBuffer()[5] = 0xF0;
  page->Grid().GetMatchBuffer()[5] = 0xA0;
  page->Grid().GetMaskBuffer()[3] = 0xFF;
  page->Grid().GetMatchBuffer()[3] = 0x01;
  page->Grid().RefreshFromBuffers();
  EXPECT_TRUE(page->HasSelection());
  page->ApplyToOptions();
  ASSERT_EQ(f.options.PacketThings().size(), 1u);
  auto* method = dynamic_cast<CMMDataPatternBYTE*>(f.options.PacketThings().front()->Method);
  ASSERT_NE(method, nullptr);
  EXPECT_EQ(method->Positions, (std::vector<std::int32_t>{3, 5}));
  EXPECT_EQ(method->Masks, (std::vector<std::uint8_t>{0xFF, Rev(0xF0)}));
  EXPECT_EQ(method->Values, (std::vector<std::uint8_t>{Rev(0x01), Rev(0xA0)}));
}

TEST(UsbSearchPagesTest, PatternGridKeepsItsColumnsInStep) {
  QWidget parent;
  CDataPatternCtrl grid(2, 8);
  ASSERT_TRUE(grid.Create(QRect(0, 0, 400, 100), &parent));
  CBitFieldEdit* match = grid.Cell(CDataPatternCtrl::kMatch, 0);
  CBitFieldEdit* mask = grid.Cell(CDataPatternCtrl::kMask, 0);
  CBitFieldEdit* bits = grid.Cell(CDataPatternCtrl::kBits, 0);
  EXPECT_EQ(match->text().toStdString(), "XX");
  // The digit 3 typed as the second digit of an empty match cell.
  match->SetCaret(1);
  match->HandleChar('3');
  EXPECT_EQ(grid.GetMaskBuffer()[0], 0x0Fu);
  EXPECT_EQ(grid.GetMatchBuffer()[0], 0x03u);
  EXPECT_EQ(bits->text().toStdString(), "XXXX0011");
  EXPECT_EQ(mask->text().toStdString(), "0F");
  // Clearing mask bits clears the same bits of the match.
  mask->SetCaret(1);
  mask->HandleChar('C');
  EXPECT_EQ(grid.GetMaskBuffer()[0], 0x0Cu);
  EXPECT_EQ(grid.GetMatchBuffer()[0], 0x00u);
  EXPECT_EQ(bits->text().toStdString(), "XXXX00XX");
  // The last digit wraps to the next line; the last line wraps to line 0.
  CBitFieldEdit* second = grid.Cell(CDataPatternCtrl::kBits, 1);
  second->SetCaret(7);
  int cursor = 0, row = 1, message = 0;
  second->HandleChar('1');
  second->TranslateNavigation(cursor, row, 2, Qt::Key_Right, 0, 0, message);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(cursor, 0);
}

// The cells of the grid each keep their cursor, but only the cell with the
// focus shows its block: one cursor on the page, not one in every cell.
TEST(UsbSearchPagesTest, OnlyTheFocusedCellShowsItsCursorBlock) {
  QWidget parent;
  parent.resize(420, 120);
  CDataPatternCtrl grid(2, 8);
  ASSERT_TRUE(grid.Create(QRect(0, 0, 400, 100), &parent));
  parent.show();
  parent.activateWindow();
  QApplication::setActiveWindow(&parent);
  const QColor block = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
  std::vector<CBitFieldEdit*> cells;
  for (CDataPatternCtrl::Column column : {CDataPatternCtrl::kBits, CDataPatternCtrl::kMask, CDataPatternCtrl::kMatch})
    for (int row = 0; row < 2; ++row) cells.push_back(grid.Cell(column, row));
  auto showingBlock = [&] {
    std::vector<CBitFieldEdit*> shown;
    for (CBitFieldEdit* cell : cells) {
      const QImage image = cell->grab().toImage();
      bool found = false;
      for (int y = 0; y < image.height() && !found; ++y)
        for (int x = 0; x < image.width() && !found; ++x) found = QColor(image.pixel(x, y)) == block;
      if (found) shown.push_back(cell);
    }
    return shown;
  };
  for (CBitFieldEdit* focused : {cells[1], cells[4]}) {
    focused->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(focused->hasFocus());
    EXPECT_EQ(showingBlock(), std::vector<CBitFieldEdit*>{focused});
  }
  // A cell keeps its cursor while another has the focus.
  cells[1]->SetCaret(3);
  cells[4]->setFocus();
  QCoreApplication::processEvents();
  EXPECT_EQ(cells[1]->GetCaret(), 3);
}

// An "X" in the match column, typed or left by a cleared digit, is a
// don't-care nibble: the pattern must not look for 0 there.
TEST(UsbSearchPagesTest, AnXInTheMatchColumnMakesItsNibbleDontCare) {
  const struct {
    const char* how;
    std::function<void(CBitFieldEdit&)> clear;
  } cases[] = {{"typed x", [](CBitFieldEdit& e) { e.HandleChar('x'); }},
               {"Delete", [](CBitFieldEdit& e) { e.HandleKey(Qt::Key_Delete); }},
               {"Space", [](CBitFieldEdit& e) { e.HandleKey(Qt::Key_Space); }}};
  for (const auto& c : cases) {
    QWidget parent;
    CDataPatternCtrl grid(1, 8);
    ASSERT_TRUE(grid.Create(QRect(0, 0, 400, 60), &parent));
    CBitFieldEdit* match = grid.Cell(CDataPatternCtrl::kMatch, 0);
    match->SetCaret(0);
    match->HandleChar('A');
    match->HandleChar('5');
    ASSERT_EQ(grid.GetMaskBuffer()[0], 0xFFu);
    match->SetCaret(0);
    c.clear(*match);
    EXPECT_EQ(match->text().toStdString(), "X5") << c.how;
    EXPECT_EQ(grid.GetMaskBuffer()[0], 0x0Fu) << c.how;
    EXPECT_EQ(grid.GetMatchBuffer()[0], 0x05u) << c.how;
    EXPECT_EQ(grid.Cell(CDataPatternCtrl::kBits, 0)->text().toStdString(), "XXXX0101") << c.how;
    EXPECT_EQ(grid.Cell(CDataPatternCtrl::kMask, 0)->text().toStdString(), "0F") << c.how;
  }
}

TEST(UsbSearchPagesTest, BitFieldEditFormatsParsesAndNavigates) {
  CBitFieldEdit edit;
  edit.Setup(0, 5, 8, 0x12AB, 0xFF0F, {});
  EXPECT_EQ(edit.text().toStdString(), "XXXX12XB");
  edit.Setup(0, 3, 4, 0, 0, {});
  edit.setText("1X0X");
  EXPECT_EQ(edit.ParseValue(1, true), 8u);
  EXPECT_EQ(edit.ParseValue(1, false), 10u);
  // Read-only: Delete changes nothing.
  edit.Setup(CBitFieldEdit::kReadOnly, 3, 4, 0xF, 0xF, {});
  edit.SetCaret(2);
  edit.HandleKey(Qt::Key_Delete);
  EXPECT_EQ(edit.text().toStdString(), "1111");
  // Wheel one notch forward: a row up; with a key held: a digit left.
  int cursor = 0, row = 3, message = 0;
  edit.TranslateNavigation(cursor, row, 5, 0, 120, 0, message);
  EXPECT_EQ(row, 2);
  row = 3;
  edit.TranslateNavigation(cursor, row, 5, 0, 120, Qt::ControlModifier, message);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(cursor, 1);
}

}  // namespace

namespace {

// Two lines of 8 bits; each line: a 1-bit "Enable", a 3-bit "Mode" with
// predefined values and a 4-bit "Count".
struct FieldGrid {
  FieldGrid() : grid(2, 8) {
    DataPatternStyle style;
    style.fieldMode = true;
    grid.Init(2, 8, &style);
    DataPatternField enable{1, "Enable", 0, 0, "", 0, {}};
    DataPatternField mode{3, "Mode", 0, 0, "", 0, {{1, "Fast", 7}, {2, "Slow", 7}}};
    DataPatternField count{4, "Count", 0, 0, "", 0, {}};
    grid.SetLineLayouts({{enable, mode, count}, {enable, mode, count}});
    grid.Create(QRect(0, 0, 400, 100), &parent);
  }
  QWidget parent;
  CDataPatternCtrl grid;
};

TEST(UsbSearchPagesTest, FieldModeEditsFieldValuesAndWrapsBetweenFields) {
  FieldGrid f;
  // The hex edit writes the field; an empty edit makes it don't-care.
  EXPECT_EQ(f.grid.EditField(0, 5), 2);
  f.grid.HexEdit()->setText("A");
  f.grid.CloseFieldEditor(true);
  EXPECT_EQ(f.grid.GetMaskBuffer()[0], 0x0Fu);
  EXPECT_EQ(f.grid.GetMatchBuffer()[0], 0x0Au);
  EXPECT_EQ(f.grid.Cell(CDataPatternCtrl::kBits, 0)->text().toStdString(), "XXXX1010");
  f.grid.EditField(0, 5);
  f.grid.HexEdit()->setText("  ");
  f.grid.CloseFieldEditor(true);
  EXPECT_EQ(f.grid.GetMaskBuffer()[0], 0u);
  // Leaving the edit without typing keeps the don't-care field as it was;
  // typed text is applied.
  f.grid.EditField(0, 5);
  emit f.grid.HexEdit()->editingFinished();
  EXPECT_EQ(f.grid.EditingMode(), 0);
  EXPECT_EQ(f.grid.GetMaskBuffer()[0], 0u);
  f.grid.EditField(0, 5);
  f.grid.HexEdit()->setText("7");
  emit f.grid.HexEdit()->textEdited("7");
  emit f.grid.HexEdit()->editingFinished();
  EXPECT_EQ(f.grid.GetMaskBuffer()[0], 0x0Fu);
  EXPECT_EQ(f.grid.GetMatchBuffer()[0], 0x07u);
  f.grid.EditField(0, 5);
  f.grid.HexEdit()->setText("");
  emit f.grid.HexEdit()->textEdited("");
  emit f.grid.HexEdit()->editingFinished();
  EXPECT_EQ(f.grid.GetMaskBuffer()[0], 0u);
  // A field with predefined values offers them; the choice sets value and mask.
  EXPECT_EQ(f.grid.EditField(1, 2), 1);
  ASSERT_EQ(f.grid.ValueList()->count(), 2);
  emit f.grid.ValueList()->activated(1);
  // The box shows the chosen entry's value.
  EXPECT_EQ(f.grid.ValueList()->ShownText(), "2");
  f.grid.CloseFieldEditor(true);
  EXPECT_EQ(f.grid.ReadField(1, 1, 3), 2u);
  EXPECT_EQ(f.grid.ReadFieldMask(1, 1, 3), 7u);
  EXPECT_EQ(f.grid.ReadField(1, 6, 4), 0xFEFEFEFEu);  // past the byte

  // Tab from the last field of the last line goes to line 0; Shift+Tab from
  // the first field of line 0 to the last digit of the last line.
  f.grid.SetFocusPos(0, 2);
  f.grid.NextField();
  EXPECT_EQ(f.grid.Cell(CDataPatternCtrl::kBits, 0)->GetCaret(), 4);
  f.grid.SetFocusPos(1, 6);
  f.grid.NextField();
  EXPECT_EQ(f.grid.Cell(CDataPatternCtrl::kBits, 0)->GetCaret(), 0);
  f.grid.SetFocusPos(0, 0);
  f.grid.PrevField();
  EXPECT_EQ(f.grid.Cell(CDataPatternCtrl::kBits, 1)->GetCaret(), 7);
}

TEST(UsbSearchPagesTest, FieldNamesHighlightUnderTheMouseCarryTipsAndOpenTheirEditor) {
  FieldGrid f;
  f.grid.WriteField(0, 4, 4, 0x5, 0xF);
  f.parent.show();
  f.grid.grab();  // paints: the names and their tips are registered
  const auto& names = f.grid.DrawnNames();
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(f.grid.TipWindow()->GetToolCount(), 6);
  const DataPatternField count{4, "Count", 0, 0, "", 0, {}};
  EXPECT_EQ(names[2].line, 0);
  EXPECT_EQ(names[2].startBit, 4);
  EXPECT_EQ(names[2].tip, CDataPatternCtrl::BuildTipText(count, 0x5, 0xF));
  EXPECT_EQ(names[2].tip, "<HTML><b>Count:</b> 0x5</HTML>");
  // The name under the cursor is red; the one it leaves turns blue.
  const QColor red(255, 0, 0), blue(0, 0, 255), black(0, 0, 0);
  f.grid.HoverAt(names[1].rect.center());
  EXPECT_EQ(f.grid.HighlightedName(), 1);
  EXPECT_EQ(f.grid.NameColour(0, 1), red);
  EXPECT_EQ(f.grid.NameColour(0, 2), black);
  f.grid.HoverAt(names[2].rect.center());
  EXPECT_EQ(f.grid.NameColour(0, 1), blue);
  EXPECT_EQ(f.grid.NameColour(0, 2), red);
  f.grid.HoverAt(QPoint(f.grid.width() - 1, f.grid.height() - 1));
  EXPECT_EQ(f.grid.HighlightedName(), -1);
  EXPECT_EQ(f.grid.NameColour(0, 2), blue);
  // A click on a name opens that field's editor.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(names[2].rect.center()), QPointF(names[2].rect.center()),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&f.grid, &press);
  EXPECT_EQ(f.grid.EditingMode(), 2);
  EXPECT_EQ(f.grid.HexEdit()->text().toStdString(), "5");
}

// The text runs that the tip window draws for a tip text, each followed by
// "|"; the tip renderer lays it out as the tip window does.
std::string DrawnTipText(const std::string& tip) {
  struct Runs : CTipHtmlCanvas {
    std::string drawn;
    void MeasureText(const std::string& text, int, int& width, int& height) override {
      width = 6 * static_cast<int>(text.size());
      height = 12;
    }
    void DrawText(const TipRect&, const std::string& text, int, std::uint32_t, std::uint32_t) override {
      drawn += text + "|";
    }
  } runs;
  std::unique_ptr<CTipHtmlElement> tree = ParseTipHtmlTag(tip);
  if (!tree) return "(not HTML)";
  LayoutTipHtml(*tree, tip, runs, true);
  LayoutTipHtml(*tree, tip, runs, false);
  return runs.drawn;
}

TEST(UsbSearchPagesTest, FieldTipsAndNames) {
  DataPatternField enable{1, "Enable", 0, 0, "", 0, {}};
  EXPECT_EQ(CDataPatternCtrl::DrawnFieldName(enable), "E");
  EXPECT_EQ(CDataPatternCtrl::BuildTipText(enable, 1, 1), "<HTML><b>Enable:</b> 0x1</HTML>");
  // Names are shown as written: "<" and ">" go as the entities the tip
  // renderer reads, "&" as it stands (the renderer decodes no other entity).
  DataPatternField count{8, "Co<u>nt", 0, 0, "", 0, {{0x12, "A&B \"x\"", 0xFF}}};
  const std::string tip = CDataPatternCtrl::BuildTipText(count, 0x12, 0xFF);
  EXPECT_EQ(tip, "<HTML><b>Co&lt;u&gt;nt:</b> 0x12<p><i>A&B \"x\"</i></p></HTML>");
  EXPECT_EQ(DrawnTipText(tip), "Co<u>nt:| 0x12|A&B \"x\"|");
  EXPECT_EQ(CDataPatternCtrl::BuildTipText(count, 0x02, 0x0F),
            "<HTML><b>Co&lt;u&gt;nt:</b> 0xX2 (<I>mask</I>: 0x0F, <I>value</I>: 0x02)"
            "<p><i>Value doesn't match any of predefined ones.</i></p></HTML>");
  // A field wider than the 32 stored bits: its upper digits are empty, and
  // the tip stays within its digits.
  DataPatternField wide{64, "Wide", 0, 0, "", 0, {}};
  EXPECT_EQ(CDataPatternCtrl::BuildTipText(wide, 0xFEFEFEFEu, 0xFFFFFFFFu),
            "<HTML><b>Wide:</b> 0xXXXXXXXXFEFEFEFE (<I>mask</I>: 0x00000000FFFFFFFF, "
            "<I>value</I>: 0x00000000FEFEFEFE)</HTML>");
}

}  // namespace

namespace {

// "Compare Endpoint Data" on the address/endpoint page: the page lists the
// trace's endpoints, and OK takes exactly one OUT and one IN of an address.
TEST(UsbSearchPagesTest, EndpointCompareDialogPicksOnTheAddressEndpointPage) {
  auto item = [](int address, int endpoint, int kind) {
    return static_cast<std::uint32_t>(address | (endpoint << 8) | (kind << 13));
  };
  SearchTraceContents contents;
  contents.devices = {item(5, 0, 4), item(5, 1, 2), item(5, 2, 3), item(6, 2, 3)};
  struct Case {
    std::vector<std::uint32_t> selected;
    const char* message;  // null: accepted
  };
  const Case cases[] = {
      {{item(5, 1, 2)}, "You must select 2 Endpoints for data comparison.  Try Again!"},
      {{item(5, 1, 2), item(6, 2, 3)}, "You must select 2 Endpoints from the same Address.  Try Again!"},
      {{item(5, 0, 4), item(5, 2, 3)}, "You must select 1 OUT and 1 IN Endpoint.  Try Again!"},
      {{item(5, 2, 3), item(5, 1, 2)}, nullptr},
  };
  for (const Case& c : cases) {
    CUsbEndpointSelector selector(contents, nullptr, nullptr, 1);
    platform::RecordingMessageBoxes boxes;
    auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
      auto& dialog = static_cast<CCompareEndpointsDlg&>(d);
      EXPECT_EQ(dialog.SelectorPage(), selector.Page());
      EXPECT_EQ(dialog.Selector(), nullptr);
      EXPECT_EQ(selector.Page()->List().count(), 4);
      for (std::uint32_t chosen : c.selected) selector.Page()->SelectByData(chosen);
      dialog.ClickButton(platform::IDOK);
      return platform::IDCANCEL;
    });
    CCompareEndpointsDlg dialog(nullptr, selector, nullptr, 1);
    const int result = dialog.DoModal();
    platform::Dialog::SetModalHandler(previous);
    if (c.message == nullptr) {
      EXPECT_EQ(result, platform::IDOK);
      EXPECT_TRUE(boxes.Shown().empty());
      // List order: the OUT endpoint 1 comes before the IN endpoint 2.
      EXPECT_EQ(dialog.GetFirstItem(), item(5, 1, 2));
      EXPECT_EQ(dialog.GetSecondItem(), item(5, 2, 3));
    } else {
      EXPECT_EQ(result, platform::IDCANCEL);
      ASSERT_EQ(boxes.Shown().size(), 1u);
      EXPECT_EQ(boxes.Shown()[0].text, c.message);
    }
  }
}

}  // namespace
