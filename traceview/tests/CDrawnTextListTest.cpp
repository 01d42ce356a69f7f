// Drawn texts selected with a rubber band and copied with their line ends.
#include "traceview/CDrawnTextList.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include "platform/ui/QtSupport.h"

namespace {

using platform::DT_LEFT;
using platform::DT_SINGLELINE;
using platform::MemoryDc;
using platform::Rect;

constexpr int kWidth = 400;
constexpr int kHeight = 120;

class DrawnTextTest : public ::testing::Test {
 protected:
  DrawnTextTest() : dc(kWidth, kHeight, 0xFFFFFF) {
    platform::FontDesc font;
    font.faceName = "DejaVu Sans";
    font.height = -14;
    dc.SelectFont(font);
    dc.SetBkMode(platform::TRANSPARENT);
  }

  // x of the right edge of the first n characters of a text drawn at left.
  int Boundary(const std::string& text, int left, int n) { return left + dc.GetTextExtent(text.substr(0, n)).cx; }
  QRgb Pixel(int x, int y) { return dc.Pixmap().toImage().pixel(x, y); }

  MemoryDc dc;
  CDrawnTextList list;
};

TEST_F(DrawnTextTest, RecordsTheExtentOfNonEmptyTexts) {
  list.DrawText(dc, "", {10, 10, 200, 30}, DT_LEFT | DT_SINGLELINE);
  EXPECT_EQ(list.GetCount(), 0);
  list.DrawText(dc, "Endpoint", {10, 10, 200, 30}, DT_LEFT | DT_SINGLELINE);
  ASSERT_EQ(list.GetCount(), 1);
  const Rect r = list.GetAt(0).rect;
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 10);
  Rect extent{10, 10, 200, 30};
  dc.DrawText("Endpoint", extent, DT_LEFT | DT_SINGLELINE | platform::DT_CALCRECT);
  EXPECT_EQ(r.right, extent.right);
  EXPECT_GE(r.right, Boundary("Endpoint", 10, 8));
  EXPECT_GT(r.bottom, r.top);
  EXPECT_EQ(list.HitTest(12, 12), &list.GetAt(0));
  EXPECT_EQ(list.HitTest(r.right + 5, 12), nullptr);

  // A centred text is recorded where it stands.
  list.DrawText(dc, "ACK", {0, 40, 300, 60}, platform::DT_CENTER | DT_SINGLELINE);
  const Rect c = list.GetAt(1).rect;
  Rect ack{0, 40, 300, 60};
  dc.DrawText("ACK", ack, platform::DT_CENTER | DT_SINGLELINE | platform::DT_CALCRECT);
  EXPECT_EQ(c.left, (300 - ack.Width()) / 2);
}

TEST_F(DrawnTextTest, BandSelectsWholeCoveredCharactersAndInvertsThem) {
  const std::string text = "SETUP 0x2D";
  list.DrawText(dc, text, {20, 10, 380, 30}, DT_LEFT | DT_SINGLELINE);
  const Rect r = list.GetAt(0).rect;
  // From the middle of character 2 ("T") to the middle of character 4 ("P").
  const int from = (Boundary(text, 20, 2) + Boundary(text, 20, 3)) / 2;
  const int to = (Boundary(text, 20, 4) + Boundary(text, 20, 5)) / 2;
  const QRgb before = Pixel(Boundary(text, 20, 3), r.top + 1);
  const QImage plain = dc.Pixmap().toImage();
  list.SetAnchor(from, r.top + 2);
  list.ExtendSelection(dc, to, r.top + 5);
  EXPECT_EQ(list.GetSelectedText(), "TUP");
  EXPECT_EQ(list.GetAt(0).GetText(), "TUP");
  const Rect s = list.GetSelectionRect();
  EXPECT_EQ(s.left, Boundary(text, 20, 2));
  EXPECT_EQ(s.right, Boundary(text, 20, 5));
  EXPECT_EQ(s.top, r.top);
  EXPECT_EQ(s.bottom, r.bottom);
  EXPECT_TRUE(list.IsOnSelection(s.left, s.top));
  EXPECT_FALSE(list.IsOnSelection(s.right, s.top));
  EXPECT_EQ(Pixel(Boundary(text, 20, 3), r.top + 1), before ^ 0x00FFFFFFu);
  EXPECT_EQ(Pixel(s.left - 1, r.top + 1), qRgb(255, 255, 255));

  // Shrinking the band inverts back only what left it.
  list.ExtendSelection(dc, from + 1, r.top + 5);
  EXPECT_EQ(list.GetSelectedText(), "T");
  EXPECT_EQ(Pixel(Boundary(text, 20, 3), r.top + 1), before);

  // Back to the anchor: no text, highlight as it was.
  const QImage shown = dc.Pixmap().toImage();
  list.ExtendSelection(dc, from, r.top + 2);
  EXPECT_EQ(list.GetSelectedText(), "");
  EXPECT_EQ(dc.Pixmap().toImage(), shown);

  list.ClearSelection(dc);
  EXPECT_TRUE(list.GetSelectionRect().IsEmpty());
  EXPECT_EQ(dc.Pixmap().toImage(), plain);
  EXPECT_FALSE(list.IsOnSelection(s.left, s.top));
}

TEST_F(DrawnTextTest, JoinsTextsWithBlanksAndLinesWithCrLfAndCopiesThem) {
  list.DrawText(dc, "IN", {10, 10, 60, 30}, DT_LEFT | DT_SINGLELINE);
  list.DrawText(dc, "ADDR", {70, 11, 140, 30}, DT_LEFT | DT_SINGLELINE);  // 1 pixel lower: same line
  list.DrawText(dc, "DATA0", {10, 50, 100, 70}, DT_LEFT | DT_SINGLELINE);
  list.SetAnchor(0, 0);
  list.ExtendSelection(dc, kWidth - 1, kHeight - 1);
  EXPECT_EQ(list.GetSelectedText(), "IN ADDR\r\nDATA0");

  QGuiApplication::clipboard()->setText("before");
  EXPECT_EQ(list.CopyToClipboard(), 1);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("IN ADDR\r\nDATA0"));

  // Nothing selected: the clipboard stays as it was and the answer is success.
  list.ClearSelection(dc);
  QGuiApplication::clipboard()->setText("kept");
  EXPECT_EQ(list.CopyToClipboard(), 1);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("kept"));
}

}  // namespace
