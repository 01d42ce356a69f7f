// Script cells in a row: colours and widths from cell values, blocks with
// their flags and expanded state, visibility markers, data cells, the
// fields menu, and the bound on nested blocks.
#include <fstream>

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

#include "decoding/CParser.h"
#include "decoding/ScriptHostFunctions.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CRowDecodeContext.h"
#include "traceview/CScriptCells.h"
#include "traceview/tests/RowTestSupport_p.h"

namespace {

// Runs short decode scripts against one row and checks the cells they leave. Decode writes the
// script as function F to a file, parses it, calls it with a decode context for the row, and
// finishes the context, which turns the collected values into cells. WordFlagView supplies the
// per-item flag words that tell which blocks are expanded; to see a block in its other state, a
// test calls NewRow, sets the word and decodes again. The view and its options outlive NewRow, so
// a flag bit found after the first decode still names the same block in the second.
class WordFlagView : public FakeTraceView {
 public:
  std::uint32_t GetItemFlagWord(LevelItemId item) override {
    auto it = words.find(item);
    return it == words.end() ? 0 : it->second;
  }
  std::map<LevelItemId, std::uint32_t> words;
};

class ScriptCellsTest : public ::testing::Test {
 protected:
  ScriptCellsTest() {
    // Comes before any Decode, because the scripts call host functions such as AddCell by name.
    RegisterScriptHostFunctions();
    NewRow();
  }
  void NewRow() {
    // The context was given a raw pointer to the row, so it has to go before the row is replaced.
    context_.reset();
    row_ = std::make_unique<TestRow>(kItem);
    row_->SetView(&view_);
  }
  // Runs F of the script for the row and finishes; the verdict.
  int Decode(const std::string& body) {
    const std::string path = folder_ / "c.dec";
    // The temporary stream closes at the end of this statement, so the whole script is on disk
    // before ParseFile reads it.
    std::ofstream(path, std::ios::binary) << "F() { " << body << " }\n";
    parser_ = std::make_unique<CParser>();
    parser_->ParseFile(path);
    EXPECT_EQ(parser_->GetErrorCount(), 0) << parser_->GetErrorText();
    context_ = std::make_unique<CRowDecodeContext>(row_.get());
    CPValue result;
    CallScriptFunction(*parser_, result, nullptr, context_.get(), "F");
    // 4 is the verdict of Reject(). Finish is skipped then, so the values collected so far never
    // become cells.
    if (result.AsInt() != 4) context_->Finish();
    return result.AsInt();
  }
  std::vector<std::string> Captions() {
    std::vector<std::string> out;
    for (int i = 0; i < row_->GetCellCount(); ++i) out.push_back(row_->GetCell(i)->CaptionText());
    return out;
  }
  // Null for cells of another class, such as data cells.
  CScriptCell* Script(int i) { return dynamic_cast<CScriptCell*>(row_->GetCell(i)); }
  // Block flags get registered while a script runs, so call this after Decode. A name that is not
  // registered gives 0, which is why tests first assert that the flag is non-zero.
  std::uint32_t Flag(const std::string& name) {
    const ViewFlagDescriptor* flag = view_.options.ViewFlags.LookupFlag(ItemLevel(kItem), name);
    return flag ? flag->bit : 0;
  }

  static constexpr LevelItemId kItem = MakeItemId(5, 9);
  // Members are destroyed in reverse order: the context before the row it points to, the row
  // before its view, and the field-name table after them all.
  FieldNamesInstalled names_;
  testsupport::TestFolder folder_;
  WordFlagView view_;
  std::unique_ptr<TestRow> row_;
  std::unique_ptr<CParser> parser_;
  std::unique_ptr<CRowDecodeContext> context_;
};

TEST_F(ScriptCellsTest, ColoursAndWidthsFromTheValue) {
  Decode(
      "AddCell(\"Len\", 12, \"d\", [255, 0, 0], _MONOCOLOR); AddCell(\"W\", 1, \"\", 0x00FF00, [_FIXEDWIDTH, 40]);"
      " AddCell(\"E\", 2, \"\", \"x\", _WARNING, _ERROR, [_LOWERCOLOR, 0x0000FF], _MONOFIELD);");
  ASSERT_EQ(row_->GetCellCount(), 3);
  CScriptCell* len = Script(0);
  EXPECT_EQ(len->ValueText(), "12");
  EXPECT_EQ(len->CaptionDescription(), "d");
  // The list is red, green, blue, while the colour value keeps red in its low byte: 255 + 0 * 256
  // + 0 * 65536 = 0x0000FF.
  EXPECT_EQ(len->GetCaptionColor(), 0x0000FFu);
  // _MONOCOLOR makes the value take the caption's colour.
  EXPECT_EQ(len->GetValueColor(), 0x0000FFu);
  EXPECT_EQ(len->GetWidthMode(), CCell::kWidthFromTexts);
  CScriptCell* w = Script(1);
  EXPECT_EQ(w->GetWidthMode(), CCell::kWidthFixed);
  EXPECT_DOUBLE_EQ(w->GetWidthFactor(), 40.0);
  EXPECT_EQ(w->GetCaptionColor(), 0x00FF00u);
  CScriptCell* e = Script(2);
  EXPECT_TRUE(e->IsError());
  EXPECT_TRUE(e->IsWarning());
  EXPECT_TRUE(e->IsCaptionOnly());
  // Here the value colour comes from the _LOWERCOLOR pair, a plain number that is used as it
  // stands.
  EXPECT_EQ(e->GetValueColor(), 0x0000FFu);
  // Compares the whole word, so the _LOWERCOLOR pair must not leave a bit of its own.
  EXPECT_EQ(e->GetOptionFlags(), CScriptCell::kWarningFlag | CScriptCell::kErrorFlag | CScriptCell::kMonoField);
}

TEST_F(ScriptCellsTest, BlocksShowTheirInnerCellsByState) {
  const std::string script =
      "AddCell(\"Top\", 0, \"\", 0, _EXPANDED); BeginCellBlock(\"Cfg\", 1); AddCell(\"A\", 1); AddCell(\"B\", 2);"
      " AddCell(\"Open\", 3, \"\", 0, _EXPANDED); AddCell(\"Shut\", 4, \"\", 0, _COLLAPSED);"
      " AddCell(\"Never\", 5, \"\", 0, _HIDDEN); AddCell(\"C\", 6); EndCellBlock(); AddCell(\"After\", 7);";
  Decode(script);
  // No flag word is set, so the block is collapsed: "Shut" appears and "Open" does not. "Top" asks
  // for an expanded block but stands outside any, so it is missing here and in the expanded run
  // too.
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Cfg", "A", "B", "Shut", "C", "After"}));
  const std::uint32_t flag = Flag("Cfg");
  // With a zero flag the second half would decode the collapsed state again.
  ASSERT_NE(flag, 0u);
  EXPECT_EQ(Script(0)->GetGlyph(), CCell::kGlyphRight);
  // The command depends on the state: 4019 for a collapsed block and 4020 for an expanded one; for
  // toggling all, 4021 and 4022.
  EXPECT_EQ(Script(0)->GetToggleCommand(), 4019);
  EXPECT_EQ(Script(1)->GetViewFlag(), flag);  // an inner cell toggles its block
  EXPECT_EQ(Script(1)->GetToggleAllCommand(), 4021);
  // Cell 5 is "After", which follows EndCellBlock and so belongs to no block.
  EXPECT_EQ(Script(5)->GetViewFlag(), 0u);
  EXPECT_EQ(Script(5)->GetToggleCommand(), 4000);

  NewRow();
  // Setting the block's bit in the item's word expands it; the fresh row keeps the cells of the
  // first decode out of the comparison.
  view_.words[kItem] = flag;
  Decode(script);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Cfg", "A", "B", "Open", "C", "After"}));
  EXPECT_EQ(Script(0)->GetGlyph(), CCell::kGlyphLeft);
  EXPECT_EQ(Script(2)->GetToggleCommand(), 4020);
  EXPECT_EQ(Script(2)->GetToggleAllCommand(), 4022);
}

TEST_F(ScriptCellsTest, IsCellBlockExpandedRegistersTheBlockAndReadsItsFlag) {
  Decode("out.top = IsCellBlockExpanded(); BeginCellBlock(\"Desc\", 1, \"\", 0, [_BLOCKNAME, \"Dsc\"]);"
         " out.inside = IsCellBlockExpanded(); EndCellBlock();");
  // Outside a block the answer is null rather than false; inside, it is a one-byte 00 or 01.
  EXPECT_TRUE(context_->GetMember("top").IsNull());
  EXPECT_EQ(context_->GetMember("inside").DumpText(), "00");
  // The _BLOCKNAME pair replaces the caption as the flag's name, so the lookup is for "Dsc" and
  // not "Desc".
  const std::uint32_t flag = Flag("Dsc");
  ASSERT_NE(flag, 0u);
  EXPECT_EQ(Script(0)->GetBlockFlag(), flag);  // the head found the same flag
  NewRow();
  view_.words[kItem] = flag;
  Decode("BeginCellBlock(\"Desc\", 1, \"\", 0, [_BLOCKNAME, \"Dsc\"]); out.inside = IsCellBlockExpanded();");
  EXPECT_EQ(context_->GetMember("inside").DumpText(), "01");
}

// Element 3 of a block's header is its colour: a [_BLOCKNAME, ...] list
// there names nothing, so the script asks for the flag of the block its
// head cell shows (its caption) and reads it expanded with the head.
TEST_F(ScriptCellsTest, IsCellBlockExpandedReadsTheHeadsBlockWhenTheColourIsAList) {
  // Unlike in the test above, the list directly follows the description, which is the place of the
  // colour.
  const std::string script =
      "BeginCellBlock(\"Desc\", 1, \"\", [_BLOCKNAME, \"Dsc\"]); out.inside = IsCellBlockExpanded();";
  Decode(script);
  const std::uint32_t flag = Flag("Desc");
  ASSERT_NE(flag, 0u);
  EXPECT_EQ(Script(0)->GetBlockFlag(), flag);
  EXPECT_EQ(context_->GetMember("inside").DumpText(), "00");
  NewRow();
  view_.words[kItem] = flag;
  Decode(script);
  EXPECT_EQ(Script(0)->GetGlyph(), CCell::kGlyphLeft);  // the head shows it expanded
  EXPECT_EQ(context_->GetMember("inside").DumpText(), "01");
  // The pair must not have registered a second flag under its own name; otherwise head and script
  // could look at different bits.
  EXPECT_EQ(Flag("Dsc"), 0u);
}

TEST_F(ScriptCellsTest, DataCells) {
  Decode("AddDataCell(258); AddDataCell([1, 2, 300], [_BLOCKID, 511]); AddDataCell(\"text\");"
         " AddDataCell([1, 2, 3, 4, 5, 6, 7, 8], _DWORDS); AddSeparator();");
  // The separator and the data cell made from a string both take a place, so five calls give five
  // cells.
  ASSERT_EQ(row_->GetCellCount(), 5);
  auto* first = dynamic_cast<CScriptDataCell*>(row_->GetCell(0));
  auto* second = dynamic_cast<CScriptDataCell*>(row_->GetCell(1));
  auto* empty = dynamic_cast<CScriptDataCell*>(row_->GetCell(2));
  auto* words = dynamic_cast<CScriptDataCell*>(row_->GetCell(3));
  ASSERT_TRUE(first && second && empty && words);
  // A single number becomes four bytes, high byte first: 258 is 0x00000102.
  EXPECT_EQ(first->GetBytes(), (std::vector<std::uint8_t>{0, 0, 1, 2}));
  // List elements keep only their low byte: 300 is 0x12C, which leaves 0x2C.
  EXPECT_EQ(second->GetBytes(), (std::vector<std::uint8_t>{1, 2, 0x2C}));
  // The script gave 511; the id comes back as 255, the largest value of a byte.
  EXPECT_EQ(second->GetBlockId(), 255);
  EXPECT_TRUE(empty->GetBytes().empty());
  EXPECT_EQ(words->GetUnit(), 4);
  // Set after Decode, which is early enough because the texts are prepared only below.
  view_.flags[kItem] = CTraceLine::kDataBlockFlag;  // expanded: the dump
  std::string text;
  first->PrepareText();
  first->GetValueText(text);
  EXPECT_EQ(text, "00 00 01 02 ");
  words->PrepareText();
  words->GetValueText(text);
  // With a unit of 4 the eight bytes form two groups, with a space after each group instead of
  // after each byte.
  EXPECT_EQ(text, "01020304 05060708 ");
}

TEST_F(ScriptCellsTest, FieldsMenuNamesTheBlock) {
  Decode("BeginCellBlock(\"Hdr\", 1); AddCell(\"In\", 2); EndCellBlock(); AddCell(\"Plain\", 3);");
  QMenu menu;
  // Cell 1 is the inner "In", yet the menu entry names the block it belongs to, not the cell
  // itself.
  Script(1)->BuildContextMenu(menu);
  ASSERT_FALSE(menu.actions().isEmpty());
  EXPECT_EQ(menu.actions().back()->text().toStdString(), "View Hdr &Fields");
  EXPECT_EQ(MenuCommandId(menu.actions().back()), 4031u);
  QMenu plain;
  // "Plain" comes after EndCellBlock, so there is no block to name and the general wording is
  // used.
  Script(2)->BuildContextMenu(plain);
  EXPECT_EQ(plain.actions().back()->text().toStdString(), "View Decoded &Fields");
}

TEST_F(ScriptCellsTest, FieldsWindowTextListsTheBlocksFields) {
  // Inner fields follow their head indented, hidden ones and spacers left
  // out, data cells in hex, descriptions after a tab.
  Decode("BeginCellBlock(\"Hdr\", \"h\", \"head\"); AddCell(\"A\", 1); AddCell(\"Gone\", 2, \"\", 0, _HIDDEN);"
         " AddSeparator(); AddDataCell([1, 255]); BeginCellBlock(\"In\", 3); AddCell(\"B\", \"x\", \"bee\");"
         " EndCellBlock(); EndCellBlock();");
  auto* head = dynamic_cast<CScriptFieldsCell*>(row_->GetCell(0));
  ASSERT_NE(head, nullptr);
  // Each nesting level adds two spaces, so "B" in the inner block gets four. The data cell has no
  // caption, which leaves its line starting with the colon, and [1, 255] reads 01 FF.
  EXPECT_EQ(head->GetFieldsText(), "Hdr: h\thead\r\n  A: 1\r\n  : 01 FF\r\n  In: 3\r\n    B: x\tbee\r\n");
}

TEST_F(ScriptCellsTest, FinishingTwiceAddsTheSameCellsTwice) {
  // Making the cells leaves the collected values as they were.
  Decode("BeginCellBlock(\"Hdr\", 1); AddCell(\"A\", 2); EndCellBlock(); AddCell(\"B\", 3);");
  // Decode has already finished once; this second call appends to the same row, giving 3 + 3
  // cells.
  context_->Finish();
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Hdr", "A", "B", "Hdr", "A", "B"}));
  // Cell 3 is the second "Hdr". It must still be a block head, which would fail if the first pass
  // had used up the block's structure.
  EXPECT_TRUE(Script(3)->GetOptionFlags() & CScriptCell::kBlockHead);
}

TEST_F(ScriptCellsTest, DeeplyNestedBlocksAreBounded) {
  // The 200 blocks are opened inside one another and never closed, so "Deep" lies in the innermost
  // one, beyond the bound, and must not add to the count.
  Decode("i = 0; while (i < 200) { BeginCellBlock(\"B\", i); i++; } AddCell(\"Deep\", 1);");
  // One head per nesting level up to the bound; the rest is left out.
  EXPECT_EQ(row_->GetCellCount(), CRowDecodeContext::kMaxBlockNesting);
}

TEST_F(ScriptCellsTest, RejectedDecodingAddsNoCells) {
  // "A" has already been collected when Reject() ends the function; the row must stay empty all
  // the same.
  EXPECT_EQ(Decode("AddCell(\"A\", 1); return Reject();"), 4);
  EXPECT_EQ(row_->GetCellCount(), 0);
}

}  // namespace
