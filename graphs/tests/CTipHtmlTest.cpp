/*
 * Checks how tip markup is parsed into elements, measured, placed and drawn, on a canvas with
 * fixed character widths so that rectangles can be worked out by hand. Laid parses and runs a
 * measuring layout in one step; a second layout call with false then draws. Markup that is not
 * closed properly must give no tree.
 */
#include "graphs/CTipHtml.h"

#include <gtest/gtest.h>

namespace {

// Each character 5 pixels wide (10 when bold), as high as the key's font.
class FakeCanvas : public CTipHtmlCanvas {
 public:
  void MeasureText(const std::string& text, int key, int& width, int& height) override {
    width = static_cast<int>(text.size()) * ((key & 1) ? 10 : 5);
    height = TipHtmlFontHeight(key);
  }
  void DrawText(const TipRect&, const std::string& text, int, std::uint32_t, std::uint32_t) override {
    drawn += text + "|";
  }
  void FillRect(const TipRect&, std::uint32_t color) override { fills.push_back(color); }
  std::string drawn;
  std::vector<std::uint32_t> fills;
};

// The source comes before root because members are initialised in that order and the parser reads
// the stored string. It is kept because later calls take it together with the elements.
struct Laid {
  std::string source;
  std::unique_ptr<CTipHtmlElement> root;
  FakeCanvas canvas;
  explicit Laid(std::string text) : source(std::move(text)), root(ParseTipHtmlTag(source)) {
    if (root) LayoutTipHtml(*root, source, canvas, true);
  }
};

TEST(CTipHtml, InlineRunsFlowRightAndBlocksStartBelow) {
  Laid bold("<HTML><B>ab</B>cd</HTML>");
  ASSERT_TRUE(bold.root);
  const CTipHtmlElement& b = *bold.root->children[0];
  const CTipHtmlElement& plain = *bold.root->children[1];
  EXPECT_EQ(TipHtmlFontKey(*b.children[0], bold.source), (4 << 4) | 1);
  // Two bold characters are 20 wide and a text run takes 2 more, hence 22. The plain run starts
  // there and adds 10 + 2.
  EXPECT_EQ(b.rect, (TipRect{0, 0, 22, 12}));
  EXPECT_EQ(plain.rect, (TipRect{22, 0, 34, 12}));

  Laid para("<HTML>ab<P>cd</P></HTML>");
  ASSERT_TRUE(para.root);
  EXPECT_EQ(para.root->children[1]->rect, (TipRect{0, 12, 12, 24}));
}

TEST(CTipHtml, TableColumnsTakeTheWidestCell) {
  Laid t("<HTML><TABLE CELLPADDING=2><TR><TD>aa</TD><TD>x</TD></TR><TR><TD>aaaaaa</TD><TD>y</TD></TR></TABLE></HTML>");
  ASSERT_TRUE(t.root);
  const CTipHtmlElement& table = *t.root->children[0];
  const CTipHtmlElement& a1 = *table.children[0]->children[0];
  const CTipHtmlElement& a2 = *table.children[1]->children[0];
  EXPECT_EQ(a1.rect.Width(), a2.rect.Width());
  // Six characters make 30, plus 2 for the run, plus a padding of 2 on either side: 36, which the
  // shorter cell above gets too.
  EXPECT_EQ(a2.rect.Width(), 32 + 4);
  EXPECT_EQ(table.children[0]->children[1]->rect.left, table.children[1]->children[1]->rect.left);
}

// A huge padding is held at a bound instead of overflowing the cell's size.
TEST(CTipHtml, AHugePaddingKeepsTheCellWidthPositive) {
  // Doubled for both sides, the first value passes 32 bits; the second does not even fit in 64.
  for (const char* padding : {"2000000000", "99999999999999999999", "-2000000000"}) {
    Laid t(std::string("<HTML><TABLE CELLPADDING=") + padding + "><TR><TD>x</TD><TD>y</TD></TR></TABLE></HTML>");
    ASSERT_TRUE(t.root) << padding;
    const CTipHtmlElement& row = *t.root->children[0]->children[0];
    EXPECT_GE(row.children[1]->rect.left, row.children[0]->rect.left) << padding;
    if (padding[0] != '-') EXPECT_GT(row.children[0]->rect.Width(), 0) << padding;
  }
}

TEST(CTipHtml, EntitiesSizesAndColours) {
  Laid e("<HTML><FONT SIZE=5>&lt;x&gt;</FONT><FONT SIZE=20>y</FONT><TABLE><TR><TD BGCOLOR=#FFFFFF>w</TD>"
         "<TD BGCOLOR=#FF0000>r</TD></TR></TABLE></HTML>");
  ASSERT_TRUE(e.root);
  EXPECT_EQ(TipHtmlFontHeight(TipHtmlFontKey(*e.root->children[0]->children[0], e.source)), 14);
  // Size 20 is not taken and falls back to 4, the size of text without a font tag.
  EXPECT_EQ(TipHtmlFontKey(*e.root->children[1]->children[0], e.source) >> 4, 4);
  LayoutTipHtml(*e.root, e.source, e.canvas, false);
  EXPECT_EQ(e.canvas.drawn, "<x>|y|w|r|");
  // #FF0000 arrives as 0x0000FF, with red in the lowest byte.
  EXPECT_EQ(e.canvas.fills, (std::vector<std::uint32_t>{0x0000FF}));  // white cells are not filled
}

TEST(CTipHtml, IncompleteTipsGiveNoTree) {
  for (const char* text : {"<HTML><B>bold</HTML>", "<HTML>a</HTMX>", "<HTML", "<HTML><B COLOR=#1", "<HTML>a",
                           "plain", "<HTML><B></I></B></HTML>", "<HTML><FONT SIZE"}) {
    EXPECT_EQ(ParseTipHtmlTag(text), nullptr) << text;
  }
  // The closing tag matches, so the length of the name alone causes the refusal.
  const std::string longName = "<" + std::string(129, 'A') + ">x</" + std::string(129, 'A') + ">";
  EXPECT_EQ(ParseTipHtmlTag(longName), nullptr);
  // A value of 128 characters or more is cut.
  const std::string longValue = "<HTML COLOR=#" + std::string(300, '1') + ">x</HTML>";
  auto root = ParseTipHtmlTag(longValue);
  ASSERT_TRUE(root);
  std::string value;
  ASSERT_TRUE(root->FindAttribute(longValue, "COLOR", value));
  EXPECT_EQ(value.size(), 127u);
}

}  // namespace
