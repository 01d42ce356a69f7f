#include "graphs/draw/GraphDraw.h"

#include <QImage>
#include <QPainter>
#include <QSize>
#include <algorithm>

#include "graphs/CBUFrame.h"
#include "graphs/CBUView.h"
#include "graphs/GraphIds.h"

using platform::Dc;
using platform::Rect;

void DcColumnPainter::FillRect(int left, int top, int right, int bottom, COLORREF colour) {
  if (right <= left || bottom <= top) return;
  dc_.FillSolidRect(Rect{left, top, right, bottom}, colour);
}

void DcColumnPainter::Line(int x0, int y0, int x1, int y1, COLORREF colour, int width) {
  platform::Pen old = dc_.SelectPen({platform::PS_SOLID, width, colour});
  dc_.MoveTo(x0, y0);
  dc_.LineTo(x1, y1);
  dc_.SelectPen(old);
}

void DcColumnPainter::SetPixel(int x, int y, COLORREF colour) { dc_.FillSolidRect(Rect{x, y, x + 1, y + 1}, colour); }

namespace {

Rect Grown(Rect r) {
  r.Inflate(1, 1);
  return r;
}

bool Intersects(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The text cut at its end with "..." to fit a width, measured with the
// current font (as text drawn with an end ellipsis is).
std::string ElideToWidth(Dc& dc, const std::string& text, int width) {
  std::string cut = text;
  while (!cut.empty()) {
    // Drops the last whole UTF-8 character.
    std::size_t n = cut.size();
    do --n;
    while (n > 0 && (static_cast<unsigned char>(cut[n]) & 0xC0) == 0x80);
    cut.resize(n);
    if (dc.GetTextExtent(cut + "...").cx <= width) return cut + "...";
  }
  return dc.GetTextExtent("...").cx <= width ? "..." : std::string();
}

std::string TitleWithUnit(const std::string& title, const UnitScale& unit) {
  return unit.unit.empty() ? title : title + " (" + unit.unit + ")";
}

}  // namespace

AreaMargins ComputeMargins(Dc& dc, const CBUView& area) {
  double xmin, xmax, ymin, ymax;
  area.GetVisibleXRange(xmin, xmax);
  area.GetVisibleYRange(ymin, ymax);
  const platform::Size a = dc.GetTextExtent(FormatNumber(xmax));
  const platform::Size b = dc.GetTextExtent(FormatNumber(ymax));
  const platform::Size d = dc.GetTextExtent("00");
  const int c = std::max(dc.GetTextExtent("Ag").cy, 14) + 2;
  AreaMargins m;
  m.labelLine = b.cy + 2;
  m.left = m.labelLine + d.cx + 2 + 3;
  m.right = 10;
  bool extra = false;
  for (const auto& g : area.Graphs()) extra = extra || (g->shown != 0 && g->style == kStyleEvents);
  m.top = c + 9 + (extra || !area.Markers().Markers().empty() ? 3 : 0);
  m.labelGap = a.cy + 2;
  m.bottom = m.labelGap + 5;
  return m;
}

namespace {

void DrawHorizontalAxis(Dc& dc, const CBUView& area, const Rect& plot, const Rect& frame, const GraphViewLook& look) {
  if (area.xType == nullptr) return;
  double vmin, vmax;
  area.GetVisibleXRange(vmin, vmax);
  DcTextMeasurer measurer(dc);
  TickChoice ticks;
  if (!ComputeTicks(vmin, vmax, plot.Width(), measurer, true, *area.xType, ticks)) return;
  const std::string title = TitleWithUnit(area.xType->GetName(), ticks.unit);
  const platform::Size ts = dc.GetTextExtent(title);
  Rect titleBox{frame.right - ts.cx, frame.bottom, frame.right, frame.bottom + ts.cy};
  dc.DrawText(title, titleBox, platform::DT_RIGHT | platform::DT_SINGLELINE | platform::DT_NOCLIP);
  const double factor = ticks.unit.factor != 0 ? ticks.unit.factor : 1.0;
  Rect last{};
  int count = 0;
  for (double v = ticks.first; v <= vmax && count < 10000; v += ticks.step, ++count) {
    const int x = LimitPixel(MapToPixel(area.xScaleType, vmin, vmax, plot.left, plot.right, v));
    if (look.verticalGrid && x != frame.left && x != frame.right) {
      dc.SelectPen({platform::PS_SOLID, 1, look.grid});
      dc.MoveTo(x, frame.top);
      dc.LineTo(x, frame.bottom);
    }
    dc.SelectPen({platform::PS_SOLID, 1, look.axis});
    dc.MoveTo(x, frame.bottom + 1);
    dc.LineTo(x, frame.bottom - 1);
    const std::string label = FormatNumber(v / factor);
    const platform::Size ls = dc.GetTextExtent(label);
    Rect box{x - ls.cx / 2 - 1, plot.bottom + 2, x + (ls.cx + 1) / 2 + 1, plot.bottom + 2 + ls.cy};
    if (box.right < titleBox.left && (last.right == last.left || !Intersects(box, last))) {
      dc.DrawText(label, box, platform::DT_CENTER | platform::DT_SINGLELINE | platform::DT_NOCLIP);
      last = box;
    }
  }
}

void DrawVerticalAxis(Dc& dc, const CBUView& area, const Rect& plot, const Rect& frame, const Rect& client,
                      const GraphViewLook& look, const AreaMargins& m) {
  if (area.yType == nullptr) return;
  double vmin, vmax;
  area.GetVisibleYRange(vmin, vmax);
  DcTextMeasurer measurer(dc);
  TickChoice ticks;
  if (!ComputeTicks(vmin, vmax, plot.Height(), measurer, false, *area.yType, ticks)) return;
  const auto isShort = [vmax](const TickChoice& t) { return FormatNumber(vmax / std::max(t.unit.factor, 1)).size() < 3; };
  bool rotated = false;
  if (!isShort(ticks)) {
    // Long labels: spaced by their widths, and written upwards unless a
    // larger unit gives short ones at a step at most half as large again.
    if (!ComputeTicks(vmin, vmax, plot.Height(), measurer, true, *area.yType, ticks)) return;
    if (!isShort(ticks)) {
      rotated = true;
      CGraphValueType larger(area.yType->GetId(), area.yType->GetName());
      for (const UnitScale& u : area.yType->GetUnits())
        if (u.factor > ticks.unit.factor && FormatNumber(vmax / u.factor).size() < 3) larger.AddUnitScale(u);
      TickChoice alt;
      if (!larger.GetUnits().empty() && ComputeTicks(vmin, vmax, plot.Height(), measurer, false, larger, alt) &&
          alt.step <= ticks.step * 1.5) {
        ticks = alt;
        rotated = false;
      }
    }
  }
  const platform::FontDesc upright = dc.GetFont();
  platform::FontDesc turned = upright;
  turned.escapement = 900;
  // The title, written upwards left of the labels: it starts at the frame's
  // top and ends 5 pixels above the area's bottom at the latest, shortened
  // with an ellipsis to that length.
  std::string title = TitleWithUnit(area.yType->GetName(), ticks.unit);
  const platform::Size ts = dc.GetTextExtent(title);
  Rect titleBox{frame.left - m.labelLine - ts.cy, frame.top, frame.left - m.labelLine, frame.top + ts.cx};
  titleBox.bottom = std::min(titleBox.bottom, client.bottom - 5);
  if (titleBox.bottom < titleBox.top) titleBox.bottom = titleBox.top;
  if (ts.cx > titleBox.Height()) title = ElideToWidth(dc, title, titleBox.Height());
  dc.SelectFont(turned);
  dc.TextOut(titleBox.left, titleBox.bottom, title);
  dc.SelectFont(rotated ? turned : upright);
  const double factor = ticks.unit.factor != 0 ? ticks.unit.factor : 1.0;
  const int h = dc.GetTextExtent("0").cy;
  Rect last{};
  int count = 0;
  for (double v = ticks.first; v <= vmax && count < 10000; v += ticks.step, ++count) {
    const int y = LimitPixel(MapToPixel(area.yScaleType, vmin, vmax, plot.bottom, plot.top, v));
    if (look.horizontalGrid && y != frame.top && y != frame.bottom) {
      dc.SelectPen({platform::PS_SOLID, 1, look.grid});
      dc.MoveTo(frame.left, y);
      dc.LineTo(frame.right, y);
    }
    dc.SelectPen({platform::PS_SOLID, 1, look.axis});
    dc.MoveTo(frame.left - 2, y);
    dc.LineTo(frame.left, y);
    const std::string label = area.yType->Format(v / factor);
    if (rotated) {
      // Written upwards from the box's bottom-left corner, centred on y.
      const platform::Size ls = dc.GetTextExtent(label);
      Rect box{frame.left - 1 - ls.cy, y - ls.cx / 2, frame.left, y - ls.cx / 2 + ls.cx};
      if (last.bottom == last.top || !Intersects(box, last)) {
        dc.TextOut(box.left, box.bottom, label);
        last = box;
      }
      continue;
    }
    Rect box{plot.left - m.left, y - h / 2, plot.left - 3, y - h / 2 + h};
    if (last.bottom == last.top || !Intersects(box, last)) {
      dc.DrawText(label, box, platform::DT_RIGHT | platform::DT_SINGLELINE | platform::DT_NOCLIP);
      last = box;
    }
  }
  dc.SelectFont(upright);
}

}  // namespace

void PaintArea(Dc& dc, CBUView& area, const Rect& rect, const GraphViewLook& look) {
  dc.FillSolidRect(rect, look.background);
  const AreaMargins m = ComputeMargins(dc, area);
  Rect plot{rect.left + m.left, rect.top + m.top, rect.right - m.right, rect.bottom - m.bottom};
  plot.right = std::max(plot.right, plot.left);
  plot.bottom = std::max(plot.bottom, plot.top);
  Rect frame = plot;
  frame.top -= 5;
  const int oldMode = dc.SetBkMode(platform::TRANSPARENT);
  dc.SetTextColor(look.axis);
  // Axis box.
  dc.SelectPen({platform::PS_SOLID, 1, look.axis});
  dc.SelectBrush({0, true});
  dc.MoveTo(frame.right, frame.top - 1);
  dc.LineTo(frame.right, frame.bottom);
  dc.LineTo(frame.left - 1, frame.bottom);
  dc.LineTo(frame.left - 1, frame.top - 1);
  dc.LineTo(frame.right, frame.top - 1);
  if (!area.Graphs().empty()) {
    DrawHorizontalAxis(dc, area, plot, frame, look);
    DrawVerticalAxis(dc, area, plot, frame, rect, look, m);
  }
  const PlotMapping mapping = area.MakePlotMapping(plot.left, plot.top, plot.right, plot.bottom);
  dc.IntersectClipRect(frame);
  DcColumnPainter painter(dc);
  for (const auto& g : area.Graphs()) {
    if (g->shown == 0) continue;
    if (const CCoverageMap* raster = area.GetRaster(*g, mapping))
      PaintRaster(painter, *g, *raster, mapping, area.GetThickLineWidth(), look.printing);
  }
  if (look.showMarkers) {
    double xmin, xmax;
    area.GetVisibleXRange(xmin, xmax);
    for (const GraphMarker& marker : area.Markers().Markers()) {
      if (marker.shown == 0 || marker.x < xmin || marker.x > xmax) continue;
      const int x = LimitPixel(MapToPixel(area.xScaleType, xmin, xmax, plot.left, plot.right, marker.x));
      dc.SelectPen({platform::PS_SOLID, 1, marker.colour});
      dc.MoveTo(x, frame.top);
      dc.LineTo(x, frame.bottom);
    }
  }
  dc.SelectClipRect(nullptr);
  dc.SetTextColor(look.title);
  Rect titleBox{rect.left + m.left, rect.top + 2, rect.right - m.right, rect.top + m.top - 8};
  const std::string title = area.titlePrefix.empty() ? area.GetTitle() : area.titlePrefix + ": " + area.GetTitle();
  dc.DrawText(title, titleBox, platform::DT_CENTER | platform::DT_SINGLELINE | platform::DT_NOCLIP);
  dc.SetBkMode(oldMode);
}

QImage RenderFrame(CBUFrame& frame, int width, int height, const GraphViewLook& look) {
  QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
  RenderFrameInto(frame, image, look);
  return image;
}

void RenderFrameInto(CBUFrame& frame, QImage& image, const GraphViewLook& look) {
  const int width = image.width(), height = image.height();
  QPainter painter(&image);
  Dc dc(&painter, QSize(image.width(), image.height()));
  std::vector<CBUView*> shown;
  for (const auto& a : frame.Areas())
    if (a->visible) shown.push_back(a.get());
  // The areas paint their own background; without one the picture is blank.
  if (shown.empty()) dc.FillSolidRect(Rect{0, 0, width, height}, look.background);
  if (!shown.empty()) {
    const int row = height / static_cast<int>(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const int top = static_cast<int>(i) * row;
      const int bottom = i + 1 == shown.size() ? height : top + row;
      PaintArea(dc, *shown[i], Rect{0, top, width, bottom}, look);
    }
  }
  painter.end();
}
