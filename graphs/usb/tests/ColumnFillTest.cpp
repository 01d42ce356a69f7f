// Columns filled through the drawing context give the same pixels whether
// they are written into a picture directly or painted.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "graphs/draw/GraphDraw.h"
#include "platform/ui/Dc.h"

namespace {

struct Fill {
  int left, top, right, bottom;
  COLORREF colour;
};
// Inside, across every edge, negative, empty and single pixels.
const Fill kFills[] = {{2, 2, 10, 12, 0x0000FF}, {-5, -3, 4, 3, 0x00FF00}, {15, 10, 40, 40, 0xFF0000},
                       {-10, 18, 50, 19, 0x123456}, {7, 7, 7, 20, 0xABCDEF}, {0, 0, 1, 1, 0x010203}, {10, 5, 30, 8, 0x445566}};

QImage Render(QImage::Format format, qreal ratio, bool clip, bool direct) {
  QImage image(20, 20, format);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::white);
  QPainter p(&image);
  platform::Dc dc(&p, image.size());
  if (clip) dc.IntersectClipRect({3, 4, 14, 16});
  if (direct) {
    DcColumnPainter columns(dc);
    for (const Fill& f : kFills) columns.FillRect(f.left, f.top, f.right, f.bottom, f.colour);
    columns.SetPixel(5, 15, 0x00FFFF);
  } else {
    for (const Fill& f : kFills)
      if (f.right > f.left && f.bottom > f.top) dc.FillSolidRect({f.left, f.top, f.right, f.bottom}, f.colour);
    dc.FillSolidRect({5, 15, 6, 16}, 0x00FFFF);
  }
  EXPECT_EQ(dc.GetBkColor(), 0x00FFFFu);
  p.end();
  return image;
}

TEST(ColumnFill, SamePixelsAsThePainter) {
  for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888})
    for (qreal ratio : {1.0, 2.0})
      for (bool clip : {false, true}) {
        const QImage painted = Render(format, ratio, clip, false);
        const QImage direct = Render(format, ratio, clip, true);
        EXPECT_EQ(direct, painted) << "format " << format << " ratio " << ratio << " clip " << clip;
      }
}

// A picture several bands of rows tall: columns across band edges and the
// bottom edge, later fills over earlier ones, single pixels and one-row bars
// between them and lines drawn in between keep the order they were asked in.
TEST(ColumnFill, OverlapsAcrossBandsInCallOrder) {
  struct Step {
    int left, top, right, bottom;
    COLORREF colour;
    bool line;
  };
  const Step kSteps[] = {{3, 5, 4, 90, 0x0000FF, false},    {3, 30, 4, 70, 0x00FF00, false},
                         {3, 40, 4, 41, 0xFF0000, false},   {0, 33, 12, 34, 0x112233, false},
                         {5, 2, 9, 120, 0x445566, false},   {6, 10, 6, 80, 0x778899, true},
                         {6, 20, 7, 99, 0xAABBCC, false},   {6, 64, 7, 65, 0x0000FF, false},
                         {2, 95, 11, 140, 0xDDEEFF, false}, {4, 31, 5, 32, 0x123456, false},
                         {4, 0, 5, 64, 0x654321, false}};
  auto render = [&](bool direct) {
    QImage image(12, 97, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    platform::Dc dc(&p, image.size());
    if (direct) {
      DcColumnPainter columns(dc);
      for (const Step& s : kSteps) {
        if (s.line) columns.Line(s.left, s.top, s.right, s.bottom, s.colour, 1);
        else columns.FillRect(s.left, s.top, s.right, s.bottom, s.colour);
      }
    } else {
      for (const Step& s : kSteps) {
        if (s.line) {
          dc.SelectPen({platform::PS_SOLID, 1, s.colour});
          dc.Painter()->drawLine(QLine(s.left, s.top, s.right, s.bottom));
        } else {
          dc.FillSolidRect({s.left, s.top, s.right, s.bottom}, s.colour);
        }
      }
    }
    p.end();
    return image;
  };
  EXPECT_EQ(render(true), render(false));
}

}  // namespace
