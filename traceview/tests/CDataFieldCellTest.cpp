// The data-field cell: summaries by unit, dumps with address prefixes,
// truncation notes, the text export of a wrapped block, its menu and the
// handle that changes the bytes per line.
#include <numeric>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <gtest/gtest.h>

#include "displayoptions/CStepFunction.h"
#include "traceview/CDataFieldCell.h"
#include "traceview/tests/RowTestSupport_p.h"

namespace {

class CDataFieldCellTest : public ::testing::Test {
 protected:
  CDataFieldCellTest() : row_(kItem) {
    row_.SetView(&view_);
    bytes_.resize(400);
    std::iota(bytes_.begin(), bytes_.end(), 0);
    // Sixteen bytes per line, whatever the length.
    const std::int32_t threshold = 0, value = 16;
    view_.options.StepFunction = std::make_unique<CStepFunction>(1, &threshold, &value);
  }
  void Expand() { view_.flags[kItem] = CTraceLine::kDataBlockFlag; }
  std::unique_ptr<CDataFieldCell> Cell(int length, int unit = 1, bool truncated = false, int limit = -1,
                                       int recorded = -1, int total = -1) {
    auto cell = std::make_unique<CDataFieldCell>(CellKind::kData, &row_, bytes_.data(), length, unit, truncated, 0,
                                                 DataFieldFormat{}, limit, recorded, total);
    cell->PrepareText();
    return cell;
  }

  static constexpr LevelItemId kItem = MakeItemId(1, 4);
  FieldNamesInstalled names_;
  FakeTraceView view_;
  TestRow row_;
  std::vector<std::uint8_t> bytes_;
};

TEST_F(CDataFieldCellTest, CollapsedBlocksSummariseTheirSize) {
  view_.options.SetCellFormat(CellKind::kDataLength, 2);
  EXPECT_EQ(Cell(10, 2)->ValueText(), "5 words");
  EXPECT_EQ(Cell(0)->ValueText(), "0 bytes");
  EXPECT_EQ(Cell(1)->ValueText(), "1 byte");
  EXPECT_EQ(Cell(8, 4)->ValueText(), "2 quadlets");
  view_.options.SetCellFormat(CellKind::kDataLength, 1);
  auto words = Cell(10, 2);
  EXPECT_EQ(words->ValueText(), "0x5 words");
  EXPECT_EQ(words->CaptionText(), "Data");
  EXPECT_EQ(words->GetGlyph(), CCell::kGlyphRight);
  EXPECT_EQ(words->GetCaptionCommand(), 4004);
}

TEST_F(CDataFieldCellTest, TruncatedBlocksSayWhatWasRecorded) {
  view_.options.SetCellFormat(CellKind::kDataLength, 2);
  auto cut = Cell(64, 1, true, 1024, 64, 100);
  EXPECT_EQ(cut->ValueText(), ">64 bytes");
  EXPECT_EQ(cut->CaptionDescription(), ">64 bytes(64 recorded, 36 were truncated)");
  // Fewer bytes read than recorded: the summary gives the whole length.
  auto partly = Cell(50, 1, true, 1024, 64, 100);
  EXPECT_EQ(partly->ValueText(), "100 bytes");
  auto unknown = Cell(5, 1, true);
  EXPECT_EQ(unknown->ValueText(), ">5 bytes");
}

TEST_F(CDataFieldCellTest, ExpandedBlocksDumpTheirUnitsWithAddresses) {
  Expand();
  view_.options.SetCellFormat(CellKind::kDataLength, 1);
  auto line = Cell(16);
  EXPECT_FALSE(line->IsWrapped());
  EXPECT_EQ(line->ValueText(), "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
  EXPECT_EQ(line->GetGlyph(), CCell::kGlyphLeft);
  EXPECT_EQ(line->GetCaptionCommand(), 4005);

  auto block = Cell(300);
  ASSERT_TRUE(block->IsWrapped());
  EXPECT_EQ(block->GetAddressDigits(), 3);
  const std::string& text = block->ValueText();
  EXPECT_EQ(text.rfind("0x000:  00 01 02", 0), 0u);
  const std::size_t last = text.rfind("0x120:  ");
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(text.substr(last), "0x120:  20 21 22 23 24 25 26 27 28 29 2A 2B");
  // Lines are equally long so that the view can cut the text into lines.
  const std::size_t lineLength = text.find("0x010:");
  EXPECT_EQ(text.substr(lineLength, 8), "0x010:  ");
  EXPECT_EQ(text.size() % lineLength, text.size() - last);

  view_.options.SetCellFormat(CellKind::kDataLength, 2);
  auto decimal = Cell(40);
  EXPECT_EQ(decimal->ValueText().substr(0, 6), " 0: 00");
}

TEST_F(CDataFieldCellTest, ALimitEndsTheDumpWithDots) {
  Expand();
  view_.options.SetCellFormat(CellKind::kDataLength, 1);
  auto limited = Cell(40, 1, false, 20);
  EXPECT_TRUE(limited->IsShownTruncated());
  const std::string& text = limited->ValueText();
  EXPECT_EQ(text.substr(text.size() - 4), " ...");
  EXPECT_EQ(limited->CaptionDescription(), "0x28 bytes (first 20 shown)");
  std::string all;
  limited->GetValueText(all);
  EXPECT_EQ(all.substr(all.size() - 6), "13 ...");
}

TEST_F(CDataFieldCellTest, WrappedBlocksWriteOneLinePerAddress) {
  Expand();
  view_.options.SetCellFormat(CellKind::kDataLength, 1);
  auto block = Cell(20);
  std::string out;
  EXPECT_EQ(block->WriteText(out, 80, 12), 0);
  EXPECT_EQ(out,
            "\n_______| Data(\n_ 0x00:  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n_ 0x10:  10 11 12 13)\n"
            "_______| ");
}

TEST_F(CDataFieldCellTest, MenuExpandsCollapsesAndViewsTheBlock) {
  auto cell = Cell(20);
  QMenu menu;
  cell->BuildContextMenu(menu);
  std::vector<std::string> texts;
  for (QAction* a : menu.actions()) texts.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  EXPECT_EQ(texts, (std::vector<std::string>{"Data Field", "&View Data Block", "-", "&Expand Data",
                                             "E&xpand All Data Fields", "C&ollapse All Data Fields"}));
}

TEST_F(CDataFieldCellTest, SelectionAndDrawingOfAWrappedBlock) {
  Expand();
  auto cell = Cell(40);
  cell->SetSelection(3, 1);
  cell->SetSelection(-5, 2);
  platform::MemoryDc dc(2000, 300);
  platform::Point position{0, 0};
  bool wrap = false;
  const int height = cell->Draw(dc, position, nullptr, false, &wrap, true);
  // Three lines of the dump under the caption, one line height less one apart.
  const int h = view_.rowHeight;
  EXPECT_EQ(height, (h - 1) + 2 * (h - 1) + h);
  EXPECT_TRUE(cell->HasOutlines());
}

// The rows' font is proportional; a dump is measured and drawn in the
// view's fixed-pitch data font, so a line of wide digits ("A0 A1 ...") stays
// inside the block as a line of narrow ones does.
TEST_F(CDataFieldCellTest, EveryLineOfAWrappedBlockStaysInsideIt) {
  Expand();
  const std::int32_t threshold = 0, perLine = 32;
  view_.options.StepFunction = std::make_unique<CStepFunction>(1, &threshold, &perLine);
  view_.options.SetCellFormat(CellKind::kDataLength, 2);
  view_.rowFont = {.height = 16, .faceName = "DejaVu Sans"};
  view_.dataFont = {.height = 16, .pitchAndFamily = 0x31, .faceName = "Courier New"};
  auto cell = Cell(200);
  ASSERT_TRUE(cell->IsWrapped());
  platform::MemoryDc dc(3000, 400);
  dc.SelectFont(view_.rowFont);
  platform::Point position{100, 0};
  bool wrap = false;
  const int height = cell->Draw(dc, position, nullptr, false, &wrap, true);
  // The row font is back for the next cell.
  EXPECT_EQ(dc.GetFont(), view_.rowFont);
  const QImage image = dc.Pixmap().toImage();
  const platform::Rect value = cell->ValueRect();
  ASSERT_GT(value.Width(), 0);
  // Nothing was drawn left or right of the block on its lines.
  for (int y = value.top; y < height; ++y) {
    for (int x = 0; x < 3000; ++x) {
      if (x >= value.left && x < value.right) continue;
      ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::white)) << "ink at " << x << "," << y;
    }
  }
}

TEST_F(CDataFieldCellTest, DraggingTheRightHandleAsksForFewerBytesPerLine) {
  Expand();
  auto cell = Cell(64);
  platform::MemoryDc dc(2000, 300);
  platform::Point position{0, 0};
  bool wrap = false;
  cell->Draw(dc, position, nullptr, false, &wrap, true);
  CellOutline right;
  cell->NoteOutlineHit(right, false);
  platform::Rect rect;
  std::string label;
  ASSERT_TRUE(cell->TrackOutline(cell->CaptionRect().left, 5, rect, label));
  // The step function gives its smallest step that fits.
  EXPECT_EQ(label, "4 lines 16 bytes each  ");
}

}  // namespace
