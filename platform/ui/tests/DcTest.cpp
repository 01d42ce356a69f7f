// The drawing class: colours, text layout, clipping, XOR and back buffers.
#include <QFont>
#include <QFontMetrics>
#include <algorithm>
#include <QImage>

#include <gtest/gtest.h>

#include "platform/ui/Dc.h"
#include "platform/ui/QtSupport.h"

namespace {

using platform::Rect;

// Converts the whole pixmap to an image on each call, which is fine for a few samples; a scan over
// many pixels should take the image once, as the text tests do. The result has red in the low
// byte, so pure red reads 0x0000FF.
COLORREF PixelAt(const QPixmap& pixmap, int x, int y) {
  return platform::FromQColor(pixmap.toImage().pixelColor(x, y));
}

TEST(DcTest, ColoursKeepTheirBgrValue) {
  platform::MemoryDc dc(20, 10);
  dc.FillSolidRect({0, 0, 10, 10}, 0x0000FF);  // red
  dc.FillSolidRect({10, 0, 20, 10}, 0xFF0000);  // blue
  const QPixmap p = dc.Take();
  // Checked through Qt's own colour type first: PixelAt goes through FromQColor, so on its own it
  // could not show a red and blue swap made the same way in both directions.
  EXPECT_EQ(p.toImage().pixelColor(2, 2), QColor(255, 0, 0));
  EXPECT_EQ(PixelAt(p, 2, 2), 0x0000FFu);
  EXPECT_EQ(PixelAt(p, 15, 2), 0xFF0000u);
  // FillSolidRect leaves its colour behind as the background colour, so the last fill, blue, is
  // what remains.
  EXPECT_EQ(dc.GetBkColor(), 0xFF0000u);
}

TEST(DcTest, ClippingAndInvertedRubberBand) {
  platform::MemoryDc dc(30, 30, 0x336699);
  dc.IntersectClipRect({0, 0, 10, 30});
  // Asks for the whole surface, but the clip lets only x from 0 to 9 through.
  dc.FillSolidRect({0, 0, 30, 30}, 0x000000);
  EXPECT_EQ(dc.GetClipBox(), (Rect{0, 0, 10, 30}));
  // Null lifts the clip; with it still set, the inversions at x 20 to 29 would change nothing.
  dc.SelectClipRect(nullptr);
  // The two rectangles overlap in rows 0 to 4, which are flipped back to their first colour; rows
  // 5 to 9 are flipped once, 0x336699 ^ 0xFFFFFF = 0xCC9966.
  dc.InvertRect({20, 0, 30, 10});
  dc.InvertRect({20, 0, 30, 5});
  const QPixmap p = dc.Take();
  EXPECT_EQ(PixelAt(p, 5, 5), 0x000000u);      // inside the clip
  EXPECT_EQ(PixelAt(p, 15, 5), 0x336699u);     // outside: untouched
  EXPECT_EQ(PixelAt(p, 25, 2), 0x336699u);     // inverted twice
  EXPECT_EQ(PixelAt(p, 25, 7), 0xCC9966u);     // inverted once
}

TEST(DcTest, TextExtentsAndAlignment) {
  platform::MemoryDc dc(200, 40);
  platform::FontDesc font;
  font.height = -14;
  font.weight = 700;
  dc.SelectFont(font);
  EXPECT_EQ(dc.GetFont().weight, 700);
  const platform::Size wide = dc.GetTextExtent("WWWW");
  const platform::Size narrow = dc.GetTextExtent("iiii");
  EXPECT_GT(wide.cx, narrow.cx);
  EXPECT_GT(wide.cy, 0);
  // Starts one pixel wide and high, so the sizes checked below can only come from DT_CALCRECT
  // rewriting the rectangle.
  Rect calc{10, 10, 11, 11};
  const int h = dc.DrawText("Packet", calc, platform::DT_SINGLELINE | platform::DT_CALCRECT);
  EXPECT_EQ(calc.Width(), dc.GetTextExtent("Packet").cx);
  EXPECT_EQ(calc.Height(), h);
  // Right-aligned text ends at the right edge; nothing left of it is drawn.
  dc.SetBkMode(platform::TRANSPARENT);
  dc.SetTextColor(0x000000);
  Rect r{0, 0, 200, 40};
  dc.DrawText("X", r, platform::DT_RIGHT | platform::DT_SINGLELINE | platform::DT_VCENTER);
  const QImage image = dc.Take().toImage();
  bool leftInk = false, rightInk = false;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 200; ++x) {
      // Relies on a new surface being white; any other shade counts as ink, including the soft
      // edges of a glyph.
      if (image.pixelColor(x, y) == Qt::white) continue;
      (x < 150 ? leftInk : rightInk) = true;
    }
  }
  EXPECT_FALSE(leftInk);
  EXPECT_TRUE(rightInk);
}

TEST(DcTest, EllipsisShortensLongText) {
  platform::MemoryDc dc(100, 20);
  Rect r{0, 0, 40, 20};
  dc.DrawText("A rather long caption", r, platform::DT_SINGLELINE | platform::DT_END_ELLIPSIS);
  Rect full{0, 0, 1, 1};
  dc.DrawText("A rather long caption", full, platform::DT_SINGLELINE | platform::DT_CALCRECT);
  // The caption needs more than the 40 pixels it was given above, so that drawing really had to
  // shorten it.
  EXPECT_GT(full.Width(), 40);
}

// The rectangle of the pixels darker than mid grey (empty when none).
Rect InkBox(const QImage& image) {
  // Starts inside out, so the first dark pixel sets all four sides through min and max.
  Rect box{image.width(), image.height(), -1, -1};
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) {
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        // Right and bottom lie one past the last dark pixel: a single one at (50, 100) gives {50,
        // 100, 51, 101}, width 1.
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
      }
  return box;
}

TEST(DcTest, TurnedFontWritesUpwardsFromTheCellCorner) {
  platform::MemoryDc dc(200, 200);
  platform::FontDesc font = dc.GetFont();
  // Tenths of a degree: a quarter turn counter-clockwise.
  font.escapement = 900;
  dc.SelectFont(font);
  const platform::Size extent = dc.GetTextExtent("WWWWWW");
  dc.TextOut(50, 150, "WWWWWW");
  const Rect ink = InkBox(dc.Take().toImage());
  // The cell turned about (50, 150): x from 50 to 50 + height, y from
  // 150 - width up to 150.
  EXPECT_GE(ink.left, 50);
  EXPECT_LE(ink.right, 50 + extent.cy);
  EXPECT_GE(ink.top, 150 - extent.cx);
  EXPECT_LE(ink.bottom, 150);
  // Six letters in a row are far longer than they are high, so text left unturned fails here.
  EXPECT_GT(ink.Height(), 2 * ink.Width());
}

TEST(DcTest, BackBufferCopiesOntoAnotherSurface) {
  platform::MemoryDc back(10, 10, 0x00FF00);
  platform::MemoryDc screen(20, 20, 0xFFFFFF);
  // Covers x and y from 5 to 14, so (7, 7) shows the copy and (2, 2) the old surface.
  screen.BitBlt(5, 5, 10, 10, back, 0, 0);
  const QPixmap p = screen.Take();
  EXPECT_EQ(PixelAt(p, 7, 7), 0x00FF00u);
  EXPECT_EQ(PixelAt(p, 2, 2), 0xFFFFFFu);
}

TEST(DcTest, FontDescriptionsRoundTrip) {
  platform::FontDesc d;
  d.height = -13;
  d.weight = 700;
  d.italic = true;
  d.faceName = "DejaVu Sans";
  const platform::FontDesc back = platform::FromQFont(platform::ToQFont(d));
  EXPECT_EQ(back.height, -13);
  EXPECT_EQ(back.weight, 700);
  EXPECT_TRUE(back.italic);
  EXPECT_EQ(back.faceName, "DejaVu Sans");
  EXPECT_EQ(platform::GetSystemMetrics(platform::SM_CXVSCROLL), 17);
  // A width asks for that average character width, narrower or wider than
  // the face's own.
  for (int width : {5, 8, 14}) {
    platform::FontDesc w;
    w.height = 20;
    w.width = width;
    w.faceName = "DejaVu Sans Mono";
    const QFont font = platform::ToQFont(w);
    EXPECT_NEAR(QFontMetrics(font).averageCharWidth(), width, 1) << width;
    // Every character of a monospaced face advances equally, so ten zeros allow one pixel of
    // rounding each: width 8 accepts 70 to 90.
    EXPECT_NEAR(QFontMetrics(font).horizontalAdvance(QString(10, '0')), 10 * width, 10) << width;
    EXPECT_NEAR(platform::FromQFont(font).width, width, 1);
  }
  EXPECT_EQ(platform::GetSysColor(platform::COLOR_WINDOW), 0xFFFFFFu);
}

}  // namespace
