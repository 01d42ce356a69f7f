/*
 * Checks how a trace row builds its cells, lays them out in lines, paints them and writes them as
 * text. Each test sets fields of a fake view, such as area, depths, markers and options, and then
 * draws the row or calls EnsureCells, which runs the builder given to the row. Settings that
 * affect building must therefore be in place before that first use. Layout leaves a rectangle in
 * each cell it reaches, and the tests read those rectangles. Most coordinates follow from a row
 * height of 18: half a row is 9, and neighbouring cells overlap by one pixel.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "trace/CTraPool.h"
#include "trace/CTraceRecordSource.h"
#include "trace/CUsbPacketEntity.h"
#include "traceview/CErrorCell.h"
#include "packetkinds/CPacketKind.h"
#include "traceview/CFilteredTrafficCell.h"
#include "traceview/CMarkerCell.h"
#include "traceview/CPacketNumberCell.h"
#include "traceview/CSpacerCell.h"
#include "traceview/tests/RowTestSupport_p.h"

namespace {

// A cell of fixed width factor with a wrap group.
CCell* FixedCell(CTraceLine& row, double factor, int wrapGroup = 0) {
  auto* cell = new CCell(&row, 2002, 0);
  // The factor counts half row heights: 4 at a row height of 18 gives a width of 36.
  cell->SetWidthMode(CCell::kWidthFixed, factor);
  cell->SetWrapGroup(wrapGroup);
  return cell;
}

// The view is a member, so settings made in a test last through its rows and end with the test.
class CTraceLineTest : public ::testing::Test {
 protected:
  // Draws into a throwaway picture, for tests that look at the layout alone. Tests that check
  // pixels or need the stop flag call Draw themselves.
  void DrawRow(CTraceLine& row, bool paint = true, platform::Point at = {0, 0}) {
    platform::MemoryDc dc(1000, 400);
    platform::Point position = at;
    row.Draw(&view, dc, position, nullptr, paint, false, false);
    end = position;
  }

  FieldNamesInstalled names;
  FakeTraceView view;
  // Where the last DrawRow left the position, which is where a following row would start.
  platform::Point end;
};

TEST_F(CTraceLineTest, CellsAreBuiltOnFirstUseAfterTheIndentAndMarker) {
  TestRow plain(MakeItemId(1, 3), [](TestRow& r) { r.AddCell(FixedCell(r, 4)); });
  plain.SetView(&view);
  // Setting the view builds nothing yet.
  EXPECT_EQ(plain.GetCellCount(), 0);
  plain.EnsureCells();
  ASSERT_EQ(plain.GetCellCount(), 2);
  auto* spacer = dynamic_cast<CSpacerCell*>(plain.GetCell(0));
  ASSERT_NE(spacer, nullptr);
  EXPECT_DOUBLE_EQ(spacer->GetWidthFactor(), 1.0);
  EXPECT_EQ(spacer->GetGap(), 0);
  plain.EnsureCells();  // later uses only refresh
  EXPECT_EQ(plain.GetCellCount(), 2);

  // At depth 0 the marker cell takes the place of the indent spacer, so the count stays at two.
  view.document.markers[MakeItemId(1, 3)] = "first\r\nmarker";
  TestRow marked(MakeItemId(1, 3), [](TestRow& r) { r.AddCell(FixedCell(r, 4)); }, true);
  marked.SetView(&view);
  marked.EnsureCells();
  ASSERT_EQ(marked.GetCellCount(), 2);
  auto* marker = dynamic_cast<CMarkerCell*>(marked.GetCell(0));
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->CaptionDescription(), "first\r\nmarker");

  view.depths[MakeItemId(1, 3)] = 2;
  // With no builder, the two cells counted are the indent and the marker.
  TestRow deep(MakeItemId(1, 3), {}, true);
  deep.SetView(&view);
  deep.EnsureCells();
  ASSERT_EQ(deep.GetCellCount(), 2);
  auto* indent = dynamic_cast<CSpacerCell*>(deep.GetCell(0));
  ASSERT_NE(indent, nullptr);
  // The indent grows by a factor of 4 for each depth level, so depth 2 gives 8, or 72 pixels at a
  // row height of 18.
  EXPECT_DOUBLE_EQ(indent->GetWidthFactor(), 8.0);
  EXPECT_EQ(indent->GetGap(), 1);
  EXPECT_NE(dynamic_cast<CMarkerCell*>(deep.GetCell(1)), nullptr);
}

// The rows are compared by their last cell, because at depth 2 the marked row has one cell more in
// front of it.
TEST_F(CTraceLineTest, RowsWithAndWithoutMarkerStartTheirCellsAtOneX) {
  for (int depth : {0, 2}) {
    view.depths[MakeItemId(1, 3)] = depth;
    view.document.markers[MakeItemId(1, 3)] = "m";
    TestRow marked(MakeItemId(1, 3), [](TestRow& r) { r.AddCell(FixedCell(r, 4)); }, true);
    TestRow plain(MakeItemId(1, 3), [](TestRow& r) { r.AddCell(FixedCell(r, 4)); }, false);
    DrawRow(marked);
    DrawRow(plain);
    EXPECT_EQ(marked.GetCell(marked.GetCellCount() - 1)->CaptionRect().left,
              plain.GetCell(plain.GetCellCount() - 1)->CaptionRect().left)
        << "depth " << depth;
  }
}

TEST_F(CTraceLineTest, ASpacerNeverFollowsASpacerAndHiddenKindsAreDropped) {
  TestRow row(MakeItemId(1, 0), [](TestRow& r) {
    r.AddCell(new CSpacerCell(&r, 2.0, 0));  // follows the indent spacer: dropped
    r.AddCell(FixedCell(r, 4));
    r.AddCell(new CSpacerCell(&r, 2.0, 0));
    r.AddCell(new CSpacerCell(&r, 3.0, 0));
    r.AddCell(nullptr);
    r.AddCellIfShown(new CCell(&r, 2003, 0));
  });
  // The hiding state is read while the builder runs, so it has to be set before EnsureCells.
  view.options.SetCellHidingState(2003, 1);
  ASSERT_NE(view.options.GetCellHidingState(2003), 0);
  row.SetView(&view);
  row.EnsureCells();
  // What remains is the indent, the fixed cell and the first of the two adjacent spacers, with
  // factor 2.0.
  ASSERT_EQ(row.GetCellCount(), 3);
  EXPECT_EQ(row.GetCell(1)->GetCaptionKind(), 2002);
  EXPECT_DOUBLE_EQ(row.GetCell(2)->GetWidthFactor(), 2.0);
  EXPECT_TRUE(row.IsCellKindHidden(2003));
  EXPECT_FALSE(row.IsCellKindHidden(2002));
}

// Side by side, b to e would run from 43 to 43 + 3 * 35 + 36 = 184, past the edge at 150. They go
// down together although their group numbers are 1, 2, 2 and 3, while a, in group 0, stays.
TEST_F(CTraceLineTest, WrapGroupMovesToTheNextLineAsAWhole) {
  // Row height 18: cells 36 wide, 35 high; lines are half a row apart.
  view.area = {0, 0, 150, 600};
  // The builder fills these pointers during DrawRow; they are null until then.
  CCell* a = nullptr;
  CCell* b = nullptr;
  CCell* c = nullptr;
  CCell* d = nullptr;
  CCell* e = nullptr;
  TestRow row(MakeItemId(1, 0), [&](TestRow& r) {
    r.AddCell(a = FixedCell(r, 4, 0));
    r.AddCell(b = FixedCell(r, 4, 1));
    r.AddCell(c = FixedCell(r, 4, 2));
    r.AddCell(d = FixedCell(r, 4, 2));
    r.AddCell(e = FixedCell(r, 4, 3));
  });
  DrawRow(row);
  EXPECT_EQ(a->CaptionRect().top, 9);
  EXPECT_EQ(a->CaptionRect().left, 8);  // after the indent spacer of half a row
  // b alone would fit (43 + 36 <= 150), the group does not.
  EXPECT_EQ(b->CaptionRect().left, 4 * 18);
  // Half a row above the first line, the cell height of 35 and half a row between the lines make
  // 53.
  EXPECT_EQ(b->CaptionRect().top, 9 + 35 + 9);
  EXPECT_EQ(c->CaptionRect().left, 72 + 35);
  EXPECT_EQ(d->CaptionRect().top, 53);
  EXPECT_EQ(e->CaptionRect().top, 53);  // past the edge, still on the group's line
  // No gap is added below the last line, so two lines take 88.
  EXPECT_EQ(row.GetHeightDrawn(), 9 + 35 + 9 + 35);
  EXPECT_EQ(end.y, row.GetHeightDrawn());
  EXPECT_EQ(end.x, 0);
}

TEST_F(CTraceLineTest, ContinuationLinesStartFourRowHeightsRightOfTheIndent) {
  view.area = {0, 0, 160, 600};
  view.depths[MakeItemId(1, 0)] = 1;
  TestRow row(MakeItemId(1, 0), [](TestRow& r) {
    r.AddCell(FixedCell(r, 8));
    r.AddCell(new CSpacerCell(&r, 6.0, 0));
    r.AddCell(FixedCell(r, 1));
  });
  DrawRow(row);
  // Indent 36 (depth 1): the first cell runs 44..116; the spacer (54 wide)
  // wraps and takes no room at the start of the continuation line.
  EXPECT_EQ(row.GetIndentX(), 36);
  // The indent of 36 is followed by a gap of half a row, less the shared pixel: 36 + 9 - 1 = 44.
  EXPECT_EQ(row.GetCell(1)->CaptionRect().left, 44);
  // The spacer would end at 115 + 54 = 169, past 160. If it kept its width on the new line, this
  // cell would start near 162 instead of 108.
  EXPECT_EQ(row.GetCell(3)->CaptionRect().left, 36 + 72);
  EXPECT_EQ(row.GetCell(3)->CaptionRect().top, 9 + 35 + 9);
}

// Without the tip the three cells end at 114, far inside the width of 400, so the wrap comes from
// the tip alone. The second cell ends at 79 and still fits before 85.
TEST_F(CTraceLineTest, PinnedTipNarrowsTheLine) {
  view.area = {0, 0, 400, 600};
  view.pinnedTip = {100, 0, 300, 300};
  TestRow row(MakeItemId(1, 0), [](TestRow& r) {
    r.AddCell(FixedCell(r, 4));
    r.AddCell(FixedCell(r, 4));
    r.AddCell(FixedCell(r, 4));
  });
  DrawRow(row);
  // The right edge becomes 100 - 15: the third cell (78..114) wraps.
  EXPECT_EQ(row.GetCell(2)->CaptionRect().top, 9);
  EXPECT_EQ(row.GetCell(3)->CaptionRect().top, 53);
}

TEST_F(CTraceLineTest, WithoutWrappingARowIsOneLineAndClippedAtTheRightEdge) {
  view.options.Wrap = 0;
  view.area = {0, 0, 150, 600};
  view.scroll = 20;
  TestRow row(MakeItemId(1, 0), [](TestRow& r) {
    for (int i = 0; i < 8; ++i) r.AddCell(FixedCell(r, 4));
  });
  // A background colour that no cell is expected to use shows which pixels were left untouched.
  platform::MemoryDc dc(1000, 100, 0x123456);
  platform::Point position{0, 0};
  row.Draw(&view, dc, position, nullptr, true, false, false);
  EXPECT_EQ(row.GetHeightDrawn(), 9 + 35);
  const QImage image = Picture(dc);
  // Cell 5 starts at 8 + 4 * 35 = 148: painted; cell 6 starts at 183 > 20 + 150.
  EXPECT_NE(PixelAt(image, 150, 20), 0x123456u);
  EXPECT_EQ(PixelAt(image, 190, 20), 0x123456u);
  // Index 0 is the indent spacer, so this is the seventh fixed cell, at 218.
  EXPECT_EQ(row.GetCell(7)->CaptionRect().left, 8 + 6 * 35);  // laid out all the same
}

TEST_F(CTraceLineTest, StopAtBottomEndsTheRowBelowTheClipArea) {
  view.area = {0, 0, 100, 40};
  TestRow row(MakeItemId(1, 0), [](TestRow& r) {
    for (int i = 0; i < 6; ++i) r.AddCell(FixedCell(r, 4));
  });
  platform::MemoryDc dc(200, 200);
  platform::Point position{0, 0};
  row.Draw(&view, dc, position, nullptr, true, true, false);
  // Line 1 holds the spacer and two cells; line 2 starts at 53, below 40.
  EXPECT_EQ(row.GetCell(3)->CaptionRect(), platform::Rect{});
}

// Cells built without a view have no row height to measure with. Drawing must hand them the view
// and its height again, or their widths would stay based on 0.
TEST_F(CTraceLineTest, CellsBuiltBeforeTheRowHadAViewTakeItsRowHeight) {
  CCell* cell = nullptr;
  TestRow row(MakeItemId(1, 2), [&](TestRow& r) { r.AddCell(cell = FixedCell(r, 4)); });
  std::string text;
  row.WriteText(text);  // builds the cells without a view
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->GetLineHeight(), 0);
  DrawRow(row);
  EXPECT_EQ(cell->GetLineHeight(), view.rowHeight);
  EXPECT_EQ(cell->GetView(), &view);
  EXPECT_EQ(cell->GetCurrentWidth(), 2 * view.rowHeight);
}

TEST_F(CTraceLineTest, RowIsWrittenAsEightyColumnText) {
  TestRow row(MakeItemId(1, 7), [](TestRow& r) {
    r.AddCell(new CItemNumberCell(&r, -1.0));
    for (int i = 0; i < 7; ++i) {
      auto* cell = new CCell(&r, 2014, 0);
      cell->SetValueText("12");
      r.AddCell(cell);
    }
    auto* bad = new CCell(&r, 2014, 0);
    bad->SetValueText("12");
    bad->SetError(true);
    r.AddCell(bad);
    r.AddCell(new CErrorCell(&r, "PID", "Bad PID"));
  });
  row.SetView(&view);
  std::string text;
  // The result is the length of the last line, trailing space included: 9 for the continuation
  // mark, 2 * 13, 17 for the bad cell and 11 for the error.
  EXPECT_EQ(row.WriteText(text), 63);
  // The first line is exactly full: 15 + 5 * 13 = 80 columns, so the sixth field has to move down.
  EXPECT_EQ(text,
            "\nTransaction(7) Hub Addr(12) Hub Addr(12) Hub Addr(12) Hub Addr(12) Hub Addr(12) "
            "\n_______| Hub Addr(12) Hub Addr(12) Hub Addr(12)-BAD Error(PID) ");
}

// Claims to be a filtered record, so that the band can be tested without a real record.
class FilteredRow : public TestRow {
 public:
  using TestRow::TestRow;
  bool IsFilteredRecord() override { return true; }
};

// The band comes before the indent and takes height but no width: the first cell drops from 9 to
// 18 and keeps its left edge at 8.
TEST_F(CTraceLineTest, FilteredRecordRowsOpenWithABandAcrossTheView) {
  view.rowHeight = 18;
  CCell* first = nullptr;
  FilteredRow row(MakeItemId(0, 4), [&](TestRow& r) { r.AddCell(first = FixedCell(r, 4)); });
  DrawRow(row);
  auto* band = dynamic_cast<CFilteredTrafficCell*>(row.GetCell(0));
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->CaptionText(), "Filtered Traffic");
  EXPECT_EQ(band->CaptionDescription(), "Packets were filtered");
  // After the prefix y = 9: the band starts 3 above and moves y down by 9.
  EXPECT_EQ(band->CaptionRect(), (platform::Rect{0, 6, 800, 11}));
  EXPECT_EQ(first->CaptionRect().top, 18);
  EXPECT_EQ(first->CaptionRect().left, 8);

  // The flag on the document changes the description, which is set when the cells are built, so a
  // second row is needed.
  view.document.truncated = true;
  FilteredRow truncated(MakeItemId(0, 4));
  truncated.SetView(&view);
  truncated.EnsureCells();
  EXPECT_EQ(truncated.GetCell(0)->CaptionDescription(), "Packets were filtered or data truncated");
}

// The value 0x28 has bits 3 (0x08) and 5 (0x20) set, and 0x01 has neither. Without a view or a
// level model there are no flags to read, and the bits count as clear.
TEST_F(CTraceLineTest, FlagBitsComeFromTheLevelModel) {
  TestRow row(MakeItemId(2, 1));
  EXPECT_TRUE(row.IsRecordFlag3Clear());  // no view
  EXPECT_TRUE(row.IsRecordFlag5Clear());
  row.SetView(&view);
  view.flags[MakeItemId(2, 1)] = 0x28;
  EXPECT_FALSE(row.IsRecordFlag3Clear());
  EXPECT_FALSE(row.IsRecordFlag5Clear());
  view.flags[MakeItemId(2, 1)] = 0x01;
  EXPECT_TRUE(row.IsRecordFlag3Clear());
  EXPECT_TRUE(row.IsRecordFlag5Clear());
  view.levelModel = false;
  view.flags[MakeItemId(2, 1)] = 0x28;
  EXPECT_TRUE(row.IsRecordFlag3Clear());
}

// The expected values fit 115 + 2 * channel for the first group and 116 + 2 * channel for the data
// group: channel 31 gives 177, and data channel 1 gives 118. Channels outside 0 to 31 fall back to
// 100.
TEST_F(CTraceLineTest, ChannelColourGroups) {
  TestRow row(MakeItemId(0, 0));
  EXPECT_EQ(row.GetChannelColorGroup(0), 115);
  EXPECT_EQ(row.GetChannelColorGroup(31), 177);
  EXPECT_EQ(row.GetChannelColorGroup(32), 100);
  EXPECT_EQ(row.GetChannelDataColorGroup(1), 118);
  EXPECT_EQ(row.GetChannelDataColorGroup(-1), 100);
}

TEST_F(CTraceLineTest, HitTestFindsTheCellUnderThePoint) {
  CCell* target = nullptr;
  TestRow row(MakeItemId(1, 0), [&](TestRow& r) {
    r.AddCell(FixedCell(r, 4));
    r.AddCell(target = FixedCell(r, 4));
  });
  // Painting is off, yet the cells get their rectangles, which the hit test relies on.
  DrawRow(row, false);
  // The target starts at 43 and the cell before it ends at 44, so 5 pixels in is clear of the
  // overlap.
  EXPECT_EQ(row.HitTestCell({target->CaptionRect().left + 5, 20}), target);
  EXPECT_EQ(row.HitTestCell({900, 20}), nullptr);
  int visited = 0;
  row.ForEachCell([&](CCell&) { ++visited; });
  EXPECT_EQ(visited, 3);
}

TEST_F(CTraceLineTest, TruncationNoteEndsARowWithMoreInformation) {
  TestRow row(MakeItemId(1, 0), [](TestRow& r) {
    r.AddCell(FixedCell(r, 4));
    r.AddTruncationNote();
  });
  // The builder adds the note, so the row has to know that there is more before its cells are
  // built.
  row.SetMoreInformation(true);
  row.SetView(&view);
  row.EnsureCells();
  // The note accounts for three of the five cells, at indexes 2 to 4, with its text in the middle
  // one.
  ASSERT_EQ(row.GetCellCount(), 5);
  EXPECT_EQ(row.GetCell(3)->CaptionText(), " . . . ");
  EXPECT_EQ(row.GetCell(3)->CaptionDescription(),
            "This Transaction has more information than shown.\nTo see it in full please invoke the Zoom In View.");
  EXPECT_EQ(row.GetCell(3)->GetCaptionColor(), 0x3FB6E9u);
  EXPECT_DOUBLE_EQ(row.GetCell(4)->GetWidthFactor(), 0.7);
}

TEST_F(CTraceLineTest, TreeLinesFollowThePrefix) {
  CTraPool pool(nullptr, 10);
  view.document.pool = &pool;
  view.options.SetGroupColor(CellColorGroup::kTraceBackground, 0xE0E0E0);
  view.depths[MakeItemId(1, 0)] = 2;
  // The prefix holds one byte per depth level. Each level is 36 wide with its line in the middle,
  // hence x = 18 and x = 54.
  view.prefixes[MakeItemId(1, 0)] = "\xB3\xC0";
  TestRow row(MakeItemId(1, 0), [](TestRow& r) { r.AddCell(FixedCell(r, 4)); });
  // The picture starts in the trace background colour, so a pixel without a line reads 0xE0E0E0.
  platform::MemoryDc dc(400, 100, 0xE0E0E0);
  platform::Point position{0, 0};
  row.Draw(&view, dc, position, nullptr, true, false, false);
  const QImage image = Picture(dc);
  const COLORREF line = 0xBEBEBE;  // the background less 0x22
  // Level 0 continues through the row at x = 18; level 1 ends at the middle
  // of the first line (9 + 18) at x = 54 and turns right.
  EXPECT_EQ(PixelAt(image, 18, 2), line);
  EXPECT_EQ(PixelAt(image, 18, row.GetHeightDrawn() - 2), line);
  EXPECT_EQ(PixelAt(image, 54, 2), line);
  EXPECT_EQ(PixelAt(image, 54, 27), line);
  EXPECT_EQ(PixelAt(image, 54, 34), 0xE0E0E0u);
  EXPECT_EQ(PixelAt(image, 60, 27), line);
  // The pool is local to this test while the document belongs to the fixture, so the pointer is
  // cleared before the pool goes away.
  view.document.pool = nullptr;
}

// A document that serves records and rows both.
class RecordDocument : public FakeRowDocument, public CTraceRecordSource {
 public:
  // With lengths and reads of 0, no packet of this document has any record bytes.
  std::uint32_t GetRecordLength(LevelItemId) override { return 0; }
  std::uint16_t GetRecordWordBits(LevelItemId) override { return 0; }
  std::uint32_t ReadRecordBytes(LevelItemId, std::uint8_t*, std::uint32_t) override { return 0; }
};

// Adds one to the caller's counter when destroyed, so the counter must outlive the object.
class CountedEntity : public CUsbPacketEntity {
 public:
  CountedEntity(CTraceRecordSource* source, int* deleted) : CUsbPacketEntity(source), deleted_(deleted) {}
  ~CountedEntity() override { ++*deleted_; }

 private:
  int* deleted_;
};

// The least a packet row must define; its empty BuildCells adds no cells of its own.
class TestPacketRow : public CPacketLineBase {
 public:
  using CPacketLineBase::CPacketLineBase;
  void GetDataTitle(std::string& out) override { out.clear(); }
  void BuildCells() override {}
};

TEST_F(CTraceLineTest, PacketRowsReadThePacketObjectsDocumentAndOwnIt) {
  RecordDocument document;
  int deleted = 0;
  {
    // The flag after the packet object decides ownership: true makes the row delete the object
    // along with itself.
    auto* row = new TestPacketRow(MakeItemId(0, 2), new CountedEntity(&document, &deleted), true, 0, false, 0);
    // Without a view the document is found through the packet object's record source. Source and
    // row document are two bases of one object, so the cast picks the base to compare with.
    EXPECT_EQ(row->GetDocument(), static_cast<CTraceRowDocument*>(&document));
    EXPECT_EQ(row->AsPacketLine(), row);
    row->SetView(&view);
    // Once a view is set, its document takes precedence.
    EXPECT_EQ(row->GetDocument(), &view.document);
    EXPECT_EQ(row->GetDataPointer(), nullptr);
    EXPECT_EQ(row->GetDataLength(), 0);
    // A packet object without a record gets the handler of bad records.
    ASSERT_NE(row->GetPacketKindHandler(), nullptr);
    EXPECT_EQ(row->GetPacketKindHandler()->GetKind(), CPacketKind::kBad);
    row->EnsureCells();
    row->EnsureCells();  // refreshes through the handler
    delete row;
  }
  EXPECT_EQ(deleted, 1);
  // This object lives on the stack, so its row must not delete it. The counter stays at 1 because
  // the object itself is destroyed after the last check.
  CountedEntity kept(&document, &deleted);
  delete new TestPacketRow(MakeItemId(0, 2), &kept, false, 0, false, 0);
  EXPECT_EQ(deleted, 1);
}

}  // namespace
