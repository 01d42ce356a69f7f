#include "graphs/draw/GraphDraw.h"

#include <QImage>
#include <QPainter>
#include <QSize>
#include <algorithm>

#include <QPainterPath>
#include <QPolygon>
#include <cmath>
#include <vector>

#include "graphs/CBUFrame.h"
#include "graphs/CBUGraph.h"
#include "graphs/CBUView.h"
#include "graphs/CRTView.h"
#include "graphs/GraphIds.h"
#include "graphs/GraphScale.h"
#include "platform/ui/QtSupport.h"

using platform::Dc;
using platform::Rect;

DcColumnPainter::DcColumnPainter(platform::Dc& dc) : dc_(dc) {
  QPainter* p = dc_.Painter();
  if (p == nullptr || !p->isActive() || p->device() == nullptr || p->device()->devType() != QInternal::Image) return;
  auto* image = static_cast<QImage*>(p->device());
  const QImage::Format format = image->format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied)
    return;
  if (!p->deviceTransform().isIdentity() || p->opacity() != 1.0 ||
      p->compositionMode() != QPainter::CompositionMode_SourceOver)
    return;
  QRect clip = image->rect();
  if (p->hasClipping()) {
    const QRegion region = p->clipRegion();
    if (region.rectCount() > 1) return;
    clip = clip.intersected(region.boundingRect());
  }
  // The painter draws into the picture's own pixels (it is not shared while
  // painted), so bits() does not copy them.
  pixels_ = reinterpret_cast<std::uint32_t*>(image->bits());
  stride_ = image->bytesPerLine() / 4;
  clipLeft_ = clip.left();
  clipTop_ = clip.top();
  clipRight_ = clip.isEmpty() ? clip.left() : clip.right() + 1;
  clipBottom_ = clip.isEmpty() ? clip.top() : clip.bottom() + 1;
}

DcColumnPainter::~DcColumnPainter() {
  Flush();
  if (filled_) dc_.SetBkColor(lastFill_);
}

void DcColumnPainter::FillRect(int left, int top, int right, int bottom, COLORREF colour) {
  if (right <= left || bottom <= top) return;
  FlushLines();
  if (pixels_ == nullptr) {
    dc_.FillSolidRect(Rect{left, top, right, bottom}, colour);
    return;
  }
  filled_ = true;
  lastFill_ = colour;
  left = std::max(left, clipLeft_);
  right = std::min(right, clipRight_);
  top = std::max(top, clipTop_);
  bottom = std::min(bottom, clipBottom_);
  if (right <= left || bottom <= top) return;
  const std::uint32_t value = 0xFF000000u | (static_cast<std::uint32_t>(colour & 0xFF) << 16) |
                              (static_cast<std::uint32_t>(colour & 0xFF00)) | ((colour >> 16) & 0xFF);
  if (bottom - top == 1) {
    // A single row (a dot, a turned bar) gains nothing from a band and
    // would only lengthen the list every band walks: written now, after
    // the fills gathered before it.
    FlushFills();
    std::uint32_t* row = pixels_ + static_cast<std::ptrdiff_t>(top) * stride_;
    std::fill(row + left, row + right, value);
    return;
  }
  fills_.push_back({left, top, right, bottom, value});
}

void DcColumnPainter::FlushFills() {
  if (fills_.empty()) return;
  constexpr int kBandRows = 32;
  int first = fills_.front().top, end = fills_.front().bottom;
  for (const DirectFill& f : fills_) {
    first = std::min(first, f.top);
    end = std::max(end, f.bottom);
  }
  for (int band = first; band < end; band += kBandRows) {
    const int bandEnd = std::min(end, band + kBandRows);
    for (const DirectFill& f : fills_) {
      const int top = std::max(f.top, band), bottom = std::min(f.bottom, bandEnd);
      if (top >= bottom) continue;
      std::uint32_t* row = pixels_ + static_cast<std::ptrdiff_t>(top) * stride_;
      if (f.right - f.left == 1) {
        for (int y = top; y < bottom; ++y, row += stride_) row[f.left] = f.value;
      } else {
        for (int y = top; y < bottom; ++y, row += stride_) std::fill(row + f.left, row + f.right, f.value);
      }
    }
  }
  fills_.clear();
}

void DcColumnPainter::Line(int x0, int y0, int x1, int y1, COLORREF colour, int width) {
  FlushFills();
  if (!lines_.empty() && (colour != lineColour_ || width != lineWidth_)) Flush();
  lineColour_ = colour;
  lineWidth_ = width;
  lines_.insert(lines_.end(), {x0, y0, x1, y1});
}

void DcColumnPainter::Flush() {
  FlushFills();
  FlushLines();
}

void DcColumnPainter::FlushLines() {
  if (lines_.empty()) return;
  const platform::Pen old = dc_.SelectPen({platform::PS_SOLID, lineWidth_, lineColour_});
  std::vector<QLine> batch;
  batch.reserve(lines_.size() / 4);
  for (std::size_t i = 0; i + 3 < lines_.size(); i += 4) batch.emplace_back(lines_[i], lines_[i + 1], lines_[i + 2], lines_[i + 3]);
  dc_.Painter()->drawLines(batch.data(), static_cast<int>(batch.size()));
  dc_.SelectPen(old);
  lines_.clear();
}

void DcColumnPainter::SetPixel(int x, int y, COLORREF colour) { FillRect(x, y, x + 1, y + 1, colour); }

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
  if (!area.xHorizontal) {
    // X vertical: the horizontal axis' labels and title stand above the
    // frame, under the title line; the markers point in from the right.
    m.left = d.cx + 2 + 2;
    m.right = 15;
    m.top = a.cy + 2 + c + 3;
    m.labelGap = 5;
    m.bottom = 10;
    return m;
  }
  m.left = m.labelLine + d.cx + 2 + 3;
  m.right = 10;
  bool extra = false;
  for (const auto& g : area.Graphs()) extra = extra || (g->shown != 0 && g->style == kStyleEvents);
  // Room above the frame for the pointers of markers, events and the
  // current selection.
  m.top = c + 9 + (extra || !area.Markers().Markers().empty() || area.HasSelection() ? 3 : 0);
  m.labelGap = a.cy + 2;
  m.bottom = m.labelGap + 5;
  return m;
}

namespace {

// The frame rectangle of a plot: 5 pixels more at the top with X
// horizontal, at the right with X vertical, where the markers point in.
Rect FrameOfPlot(const Rect& plot, bool xHorizontal) {
  Rect frame = plot;
  if (xHorizontal) frame.top -= 5;
  else frame.right += 5;
  return frame;
}

// The quantity an axis shows: X or Y, by the area's orientation.
struct AxisQuantity {
  const CGraphValueType* type = nullptr;
  double vmin = 0, vmax = 0;
  int scale = 0;
};

AxisQuantity Quantity(const CBUView& area, bool xAxis) {
  AxisQuantity q;
  q.type = xAxis ? area.xType : area.yType;
  if (xAxis) area.GetVisibleXRange(q.vmin, q.vmax);
  else area.GetVisibleYRange(q.vmin, q.vmax);
  q.scale = xAxis ? area.xScaleType : area.yScaleType;
  return q;
}

// labelsAbove: the labels and the title stand above the frame (X vertical),
// else below it.
void DrawHorizontalAxis(Dc& dc, const AxisQuantity& q, bool labelsAbove, const Rect& plot, const Rect& frame,
                        const GraphViewLook& look) {
  if (q.type == nullptr) return;
  const double vmin = q.vmin, vmax = q.vmax;
  DcTextMeasurer measurer(dc);
  TickChoice ticks;
  if (!ComputeTicks(vmin, vmax, plot.Width(), measurer, true, *q.type, ticks)) return;
  const std::string title = TitleWithUnit(q.type->GetName(), ticks.unit);
  const platform::Size ts = dc.GetTextExtent(title);
  Rect titleBox = labelsAbove ? Rect{frame.right - ts.cx, frame.top - 2 - ts.cy, frame.right, frame.top - 2}
                                    : Rect{frame.right - ts.cx, frame.bottom, frame.right, frame.bottom + ts.cy};
  dc.DrawText(title, titleBox, platform::DT_RIGHT | platform::DT_SINGLELINE | platform::DT_NOCLIP);
  const double factor = ticks.unit.factor != 0 ? ticks.unit.factor : 1.0;
  Rect last{};
  int count = 0;
  for (double v = ticks.first; v <= vmax && count < 10000; v += ticks.step, ++count) {
    const int x = LimitPixel(MapToPixel(q.scale, vmin, vmax, plot.left, plot.right, v));
    if (look.verticalGrid && x != frame.left && x != frame.right) {
      dc.SelectPen({platform::PS_SOLID, 1, look.grid});
      dc.MoveTo(x, frame.top);
      dc.LineTo(x, frame.bottom);
    }
    dc.SelectPen({platform::PS_SOLID, 1, look.axis});
    if (labelsAbove) {
      dc.MoveTo(x, frame.top - 2);
      dc.LineTo(x, frame.top);
    } else {
      dc.MoveTo(x, frame.bottom + 1);
      dc.LineTo(x, frame.bottom - 1);
    }
    const std::string label = FormatNumber(v / factor);
    const platform::Size ls = dc.GetTextExtent(label);
    const int boxTop = labelsAbove ? frame.top - 2 - ls.cy : plot.bottom + 2;
    Rect box{x - ls.cx / 2 - 1, boxTop, x + (ls.cx + 1) / 2 + 1, boxTop + ls.cy};
    if (box.right < titleBox.left && (last.right == last.left || !Intersects(box, last))) {
      dc.DrawText(label, box, platform::DT_CENTER | platform::DT_SINGLELINE | platform::DT_NOCLIP);
      last = box;
    }
  }
}

// topDown: the values grow downwards (X while X is vertical).
void DrawVerticalAxis(Dc& dc, const AxisQuantity& q, bool topDown, const Rect& plot, const Rect& frame,
                      const Rect& client, const GraphViewLook& look, const AreaMargins& m) {
  if (q.type == nullptr) return;
  const double vmin = q.vmin, vmax = q.vmax;
  DcTextMeasurer measurer(dc);
  TickChoice ticks;
  if (!ComputeTicks(vmin, vmax, plot.Height(), measurer, false, *q.type, ticks)) return;
  const auto isShort = [vmax](const TickChoice& t) { return FormatNumber(vmax / std::max(t.unit.factor, 1)).size() < 3; };
  bool rotated = false;
  if (!isShort(ticks)) {
    // Long labels: spaced by their widths, and written upwards unless a
    // larger unit gives short ones at a step at most half as large again.
    if (!ComputeTicks(vmin, vmax, plot.Height(), measurer, true, *q.type, ticks)) return;
    if (!isShort(ticks)) {
      rotated = true;
      CGraphValueType larger(q.type->GetId(), q.type->GetName());
      for (const UnitScale& u : q.type->GetUnits())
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
  // The title, written upwards: left of the labels from the frame's top
  // down, or (X vertical) in the labels' column from the frame's bottom up;
  // it ends 5 pixels above the area's bottom at the latest and is
  // shortened with an ellipsis to the length it gets.
  std::string title = TitleWithUnit(q.type->GetName(), ticks.unit);
  const platform::Size ts = dc.GetTextExtent(title);
  Rect titleBox = topDown ? Rect{frame.left - 1 - ts.cy, frame.bottom - ts.cx, frame.left - 1, frame.bottom}
                          : Rect{frame.left - m.labelLine - ts.cy, frame.top, frame.left - m.labelLine, frame.top + ts.cx};
  titleBox.bottom = std::min(titleBox.bottom, client.bottom - 5);
  if (topDown) titleBox.top = std::max(titleBox.top, frame.top);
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
    const int y = LimitPixel((topDown ? MapToPixel(q.scale, vmin, vmax, plot.top, plot.bottom, v) : MapToPixel(q.scale, vmin, vmax, plot.bottom, plot.top, v)));
    if (look.horizontalGrid && y != frame.top && y != frame.bottom) {
      dc.SelectPen({platform::PS_SOLID, 1, look.grid});
      dc.MoveTo(frame.left, y);
      dc.LineTo(frame.right, y);
    }
    dc.SelectPen({platform::PS_SOLID, 1, look.axis});
    dc.MoveTo(frame.left - 2, y);
    dc.LineTo(frame.left, y);
    const std::string label = q.type->Format(v / factor);
    if (rotated) {
      // Written upwards from the box's bottom-left corner, centred on y.
      const platform::Size ls = dc.GetTextExtent(label);
      Rect box{frame.left - 1 - ls.cy, y - ls.cx / 2, frame.left, y - ls.cx / 2 + ls.cx};
      if ((last.bottom == last.top || !Intersects(box, last)) && (!topDown || box.bottom < titleBox.top)) {
        dc.TextOut(box.left, box.bottom, label);
        last = box;
      }
      continue;
    }
    Rect box{plot.left - m.left, y - h / 2, plot.left - 3, y - h / 2 + h};
    if ((last.bottom == last.top || !Intersects(box, last)) && (!topDown || box.bottom < titleBox.top)) {
      dc.DrawText(label, box, platform::DT_RIGHT | platform::DT_SINGLELINE | platform::DT_NOCLIP);
      last = box;
    }
  }
  dc.SelectFont(upright);
}

}  // namespace

namespace {

// The big dot of a live strip: a 3 x 3 square and the four pixels two away
// from its centre.
void DrawBigDot(QPainter& painter, QPoint p, const QColor& colour) {
  painter.fillRect(QRect(p.x() - 1, p.y() - 1, 3, 3), colour);
  for (const QPoint d : {QPoint(-2, 0), QPoint(2, 0), QPoint(0, -2), QPoint(0, 2)})
    painter.fillRect(QRect(p + d, QSize(1, 1)), colour);
}

// One graph of a live strip between xFrom and xTo: every sample that is not
// idle is a point, joined to the next one unless an idle sample (a stop, or
// a gap in the statistics) lies between them. The run reaches one sample
// past each end so that the lines enter and leave the visible band. An
// "Area" graph fills each joined run down to the baseline; drawn as an
// outline it is a dotted line over the points.
void DrawStripGraph(QPainter& painter, const CBUGraph& graph, const PlotMapping& plot, double xFrom, double xTo,
                    bool fillArea, bool printing) {
  const std::int64_t count = graph.GetSampleCount();
  if (count == 0) return;
  const std::int64_t first = FindLastSampleAtOrBefore(graph, xFrom);
  const std::int64_t last = std::min(FindLastSampleAtOrBefore(graph, xTo) + 1, count - 1);
  const double xNear = plot.xHorizontal ? plot.left : plot.top;
  const double xFar = plot.xHorizontal ? plot.right : plot.bottom;
  const double yNear = plot.xHorizontal ? plot.bottom : plot.left;
  const double yFar = plot.xHorizontal ? plot.top : plot.right;
  auto toPoint = [&](const SampleExtent& e) {
    const int px = LimitPixel(MapToPixel(plot.xScale, plot.xVisMin, plot.xVisMax, xNear, xFar, e.x));
    const int py = LimitPixel(MapToPixel(plot.yScale, plot.yVisMin, plot.yVisMax, yNear, yFar, e.y));
    return plot.xHorizontal ? QPoint(px, py) : QPoint(py, px);
  };
  const QColor colour = platform::ToQColor(graph.colour);
  const int width = printing ? 2 : 1;
  const bool dotted = graph.style == kStyleEvents || (graph.style == kStyleArea && !fillArea);
  QPen pen(colour, width, dotted ? Qt::DotLine : Qt::SolidLine);
  painter.setPen(pen);
  painter.setBrush(fillArea ? QBrush(colour) : Qt::NoBrush);
  const int baseline = LimitPixel(yNear);
  std::vector<QPoint> run;
  auto endRun = [&] {
    if (run.empty()) return;
    if (fillArea) {
      QPolygon shape;
      shape << (plot.xHorizontal ? QPoint(run.front().x(), baseline) : QPoint(baseline, run.front().y()));
      for (const QPoint& p : run) shape << p;
      shape << (plot.xHorizontal ? QPoint(run.back().x(), baseline) : QPoint(baseline, run.back().y()));
      painter.drawPolygon(shape);
    } else if (run.size() > 1) {
      painter.drawPolyline(run.data(), static_cast<int>(run.size()));
    }
    run.clear();
  };
  for (std::int64_t n = first; n <= last; ++n) {
    SampleExtent e{};
    graph.GetExtent(n, e);
    if (e.y == kIdleSampleY) {
      endRun();
      continue;
    }
    const QPoint p = toPoint(e);
    if (graph.style == kStyleSmallDots) {
      painter.fillRect(QRect(p, QSize(1, 1)), colour);
    } else if (graph.style == kStyleLargeDots) {
      DrawBigDot(painter, p, colour);
    } else {
      run.push_back(p);
    }
  }
  endRun();
}

// The graphs of a live strip, clipped to its frame: the "Area" graphs first,
// filled, then every graph as a line over them (an area as its dotted
// outline), so that areas lie under all lines.
void DrawStripGraphs(Dc& dc, const CBUView& area, const PlotMapping& plot, bool printing) {
  QPainter* painter = dc.Painter();
  if (painter == nullptr) return;
  double xFrom, xTo;
  area.GetVisibleXRange(xFrom, xTo);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  for (const auto& g : area.Graphs())
    if (g->shown != 0 && g->style == kStyleArea) DrawStripGraph(*painter, *g, plot, xFrom, xTo, true, printing);
  for (const auto& g : area.Graphs())
    if (g->shown != 0) DrawStripGraph(*painter, *g, plot, xFrom, xTo, false, printing);
  painter->restore();
}

}  // namespace

namespace {

// The title line of an area without a title that shows several graphs:
// the shown graphs' names joined by " & ", each followed by a sample of its
// colour (two lines through a small box), so that the reader can tell the
// graphs apart. The line stands centred in the box.
void DrawNamesWithSamples(Dc& dc, const CBUView& area, const Rect& box, const GraphViewLook& look) {
  const platform::TextMetrics tm = dc.GetTextMetrics();
  const int sampleWidth = 2 * std::max(tm.aveCharWidth, 1);
  const int blank = dc.GetTextExtent(" ").cx;
  const int separator = dc.GetTextExtent(" & ").cx;
  struct Piece {
    std::string text;
    int width;
    const CBUGraph* graph;  // a colour sample after the text when set
  };
  std::vector<Piece> pieces;
  if (!area.titlePrefix.empty()) pieces.push_back({area.titlePrefix + ": ", dc.GetTextExtent(area.titlePrefix + ": ").cx, nullptr});
  bool first = true;
  for (const auto& g : area.Graphs()) {
    if (g->shown == 0 || g->name.empty()) continue;
    if (!first) pieces.push_back({" & ", separator, nullptr});
    first = false;
    pieces.push_back({g->name, dc.GetTextExtent(g->name).cx, nullptr});
    pieces.push_back({"", blank + sampleWidth, g.get()});
  }
  int total = 0;
  for (const Piece& p : pieces) total += p.width;
  int x = box.left + std::max((box.Width() - total) / 2, 0);
  for (const Piece& p : pieces) {
    if (p.graph == nullptr) {
      Rect r{x, box.top, x + p.width, box.bottom};
      dc.DrawText(p.text, r, platform::DT_LEFT | platform::DT_SINGLELINE | platform::DT_NOCLIP | platform::DT_NOPREFIX);
    } else if (x + p.width <= box.right) {
      const Rect sample{x + blank, box.top + 2, x + blank + sampleWidth, box.top + std::max(tm.ascent, 4)};
      dc.FillSolidRect(sample, look.background);
      dc.FrameRect(sample, 0);
      const int middle = (sample.top + sample.bottom) / 2;
      dc.FillSolidRect(Rect{sample.left + 1, middle - 1, sample.right - 3 + 1, middle + 1}, p.graph->colour);
    }
    x += p.width;
  }
}

}  // namespace

void PaintArea(Dc& dc, CBUView& area, const Rect& rect, const GraphViewLook& look) {
  const platform::FontDesc callerFont = dc.GetFont();
  if (!look.axisFont.faceName.empty()) dc.SelectFont(look.axisFont);
  dc.FillSolidRect(rect, look.background);
  const AreaMargins m = ComputeMargins(dc, area);
  Rect plot{rect.left + m.left, rect.top + m.top, rect.right - m.right, rect.bottom - m.bottom};
  plot.right = std::max(plot.right, plot.left);
  plot.bottom = std::max(plot.bottom, plot.top);
  const Rect frame = FrameOfPlot(plot, area.xHorizontal);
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
    DrawHorizontalAxis(dc, Quantity(area, area.xHorizontal), !area.xHorizontal, plot, frame, look);
    DrawVerticalAxis(dc, Quantity(area, !area.xHorizontal), !area.xHorizontal, plot, frame, rect, look, m);
  }
  const PlotMapping mapping = area.MakePlotMapping(plot.left, plot.top, plot.right, plot.bottom);
  // The caller's clip (a strip repainting only its exposed band) is put
  // back after the plot's.
  QPainter* qp = dc.Painter();
  const bool hadClip = qp != nullptr && qp->hasClipping();
  const QRegion callerClip = hadClip ? qp->clipRegion() : QRegion();
  double xmin, xmax, ymin, ymax;
  area.GetVisibleXRange(xmin, xmax);
  area.GetVisibleYRange(ymin, ymax);
  // The current selection: a triangle above the frame and a band down it.
  if (area.HasSelection() && area.selectionX >= xmin && area.selectionX <= xmax && area.selectionY >= ymin &&
      area.selectionY <= ymax) {
    if (!area.xHorizontal) {
      // Turned: the mark at the right edge, the band across the frame.
      const int py = LimitPixel(MapToPixel(area.xScaleType, xmin, xmax, plot.top, plot.bottom, area.selectionX));
      const int r = frame.right;
      dc.SelectPen({platform::PS_SOLID, 1, look.axis});
      dc.MoveTo(r + 5, py - 3);
      dc.LineTo(r + 5, py + 3);
      dc.LineTo(r + 2, py);
      dc.LineTo(r + 5, py - 3);
      Rect band{frame.left, std::max(py - 1, frame.top), frame.right, std::min(py + 2, frame.bottom)};
      if (band.bottom > band.top) dc.FillSolidRect(band, look.selection);
    }
  }
  if (area.xHorizontal && area.HasSelection() && area.selectionX >= xmin && area.selectionX <= xmax &&
      area.selectionY >= ymin && area.selectionY <= ymax) {
    const int px = LimitPixel(MapToPixel(area.xScaleType, xmin, xmax, plot.left, plot.right, area.selectionX));
    const int a = frame.top;
    dc.SelectPen({platform::PS_SOLID, 1, look.axis});
    dc.MoveTo(px - 3, a - 6);
    dc.LineTo(px + 3, a - 6);
    dc.LineTo(px, a - 3);
    dc.LineTo(px - 3, a - 6);
    dc.SelectPen({platform::PS_SOLID, 1, look.selection});
    dc.MoveTo(px - 1, a - 5);
    dc.LineTo(px + 1, a - 5);
    dc.LineTo(px, a - 4);
    dc.LineTo(px - 1, a - 5);
    Rect band{std::max(px - 1, frame.left), frame.top, std::min(px + 2, frame.right), frame.bottom};
    if (band.right > band.left) dc.FillSolidRect(band, look.selection);
  }
  dc.IntersectClipRect(frame);
  if (dynamic_cast<const CRTViewStripe*>(&area) != nullptr) {
    DrawStripGraphs(dc, area, mapping, look.printing);
  } else {
    DcColumnPainter painter(dc);
    for (const auto& g : area.Graphs()) {
      if (g->shown == 0) continue;
      if (const CCoverageMap* raster = area.GetRaster(*g, mapping))
        PaintRaster(painter, *g, *raster, mapping, area.GetThickLineWidth(), look.printing);
    }
  }
  if (hadClip) qp->setClipRegion(callerClip);
  else dc.SelectClipRect(nullptr);
  if (look.showMarkers) {
    // From the end of the list to its start: a small triangle pointing down
    // above the frame and a dotted line through it.
    const auto& markers = area.Markers().Markers();
    for (auto it = markers.rbegin(); it != markers.rend(); ++it) {
      const GraphMarker& marker = *it;
      if (marker.shown == 0 || marker.x < xmin || marker.x > xmax) continue;
      if (!area.xHorizontal) {
        // Turned: the triangle points left at the right edge.
        const int y = static_cast<int>(MapToPixel(area.xScaleType, xmin, xmax, plot.top, plot.bottom, marker.x));
        if (y < frame.top || y > frame.bottom) continue;
        const int r = frame.right + 4;
        for (int dy = -2; dy <= 2; ++dy) dc.FillSolidRect(Rect{r, y + dy, r + 1, y + dy + 1}, marker.colour);
        for (int dy = -1; dy <= 1; ++dy) dc.FillSolidRect(Rect{r - 1, y + dy, r, y + dy + 1}, marker.colour);
        dc.FillSolidRect(Rect{r - 2, y, r - 1, y + 1}, marker.colour);
        dc.SelectPen({platform::PS_DOT, 1, marker.colour});
        dc.MoveTo(frame.left, y);
        dc.LineTo(frame.right, y);
        continue;
      }
      const int x = static_cast<int>(MapToPixel(area.xScaleType, xmin, xmax, plot.left, plot.right, marker.x));
      if (x < frame.left || x > frame.right) continue;
      const int t = frame.top - 5;
      for (int dx = -2; dx <= 2; ++dx) dc.FillSolidRect(Rect{x + dx, t, x + dx + 1, t + 1}, marker.colour);
      for (int dx = -1; dx <= 1; ++dx) dc.FillSolidRect(Rect{x + dx, t + 1, x + dx + 1, t + 2}, marker.colour);
      dc.FillSolidRect(Rect{x, t + 2, x + 1, t + 3}, marker.colour);
      dc.SelectPen({platform::PS_DOT, 1, marker.colour});
      dc.MoveTo(x, frame.bottom);
      dc.LineTo(x, frame.top);
    }
  }
  dc.SetTextColor(look.title);
  if (!look.titleFont.faceName.empty()) dc.SelectFont(look.titleFont);
  Rect titleBox{rect.left + m.left, rect.top + 2, rect.right - m.right, rect.top + m.top - 8};
  if (area.title.empty() && area.Graphs().size() > 1) {
    DrawNamesWithSamples(dc, area, titleBox, look);
  } else {
    const std::string title = area.titlePrefix.empty() ? area.GetTitle() : area.titlePrefix + ": " + area.GetTitle();
    dc.DrawText(title, titleBox, platform::DT_CENTER | platform::DT_SINGLELINE | platform::DT_NOCLIP);
  }
  dc.SetBkMode(oldMode);
  dc.SelectFont(callerFont);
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
