/*
 * Reduces the samples of a visible X range to coverage per pixel column and paints those columns.
 * BuildRaster finds the range by binary search, decodes it in runs from the sample ring and marks
 * rows in a coverage chosen by key. PaintRaster looks the coverages up by key and passes them to
 * PaintColumns. Multi-colour bars are filed under the sample's key, the other styles under key 0,
 * so a raster must be painted with the style and mapping it was built for. Columns and rows count
 * from the plot's edges and become window pixels when painted.
 */
#include "graphs/GraphRaster.h"

#include <algorithm>
#include <cmath>

#include "graphs/CBUGraph.h"
#include "graphs/GraphIds.h"
#include "graphs/GraphScale.h"

// Binary search, so the samples must be in ascending order of x. With x = 10, 20, 30, the value 25
// gives index 1 and the value 5 gives 0. An empty graph gives 0 too, which is why the callers test
// the sample count first.
std::int64_t FindLastSampleAtOrBefore(const CBUGraph& graph, double value) {
  std::int64_t lo = 0, hi = graph.GetSampleCount() - 1, answer = 0;
  SampleExtent e;
  while (lo <= hi) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    graph.GetExtent(mid, e);
    if (e.x <= value || std::fabs(e.x - value) < kGraphEpsilon) {
      answer = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return answer;
}

namespace {
bool IsDotStyle(int style) { return style == kStyleSmallDots || style == kStyleLargeDots; }
bool IsBarStyle(int style) { return style == kStyleBarsMultiColor || style == kStyleBarsSingleColor; }
}  // namespace

std::int64_t CountRasterSamples(const CBUGraph& graph, double xFrom, double xTo) {
  if (graph.GetSampleCount() == 0) return 0;
  // Both ends count. The sample at or before xFrom is included because its width may reach into
  // the range: with x = 10, 20, 30, the range 15 to 25 covers indices 0 and 1, so 2.
  return FindLastSampleAtOrBefore(graph, xTo) - FindLastSampleAtOrBefore(graph, xFrom) + 1;
}

std::unique_ptr<CCoverageMap> BuildRaster(const CBUGraph& graph, const PlotMapping& plot, double xFrom, double xTo,
                                          const std::function<bool()>* keepGoing) {
  if (graph.GetSampleCount() == 0) return nullptr;
  const int W = std::max(plot.Columns(), 0);
  const int H = std::max(plot.Rows(), 0);
  const int style = graph.style;
  const bool dots = IsDotStyle(style);
  // One column more than the plot is wide, since a sample's end is clamped to W itself. Dot styles
  // also need marks for the rows 0 to H; for the others PaintColumns reads the first and last row
  // of a column.
  auto raster = std::make_unique<CCoverageMap>(W + 1, dots ? H + 1 : 0);

  double b = 0.0;
  if ((plot.xScale == 0 || plot.xScale == 1) && plot.xVisMax != plot.xVisMin)
    b = MapToPixel(plot.xScale, plot.xVisMin, plot.xVisMax, 0, W, plot.xDataMin);
  // Shifts the samples so that the start of the data falls on a whole pixel: at 12.3 the
  // correction is -0.3. On a linear scale samples then keep their place relative to the data's
  // start while the view scrolls.
  const double corr = std::isfinite(b) ? std::floor(b) - b : 0.0;

  const std::int64_t first = FindLastSampleAtOrBefore(graph, xFrom);
  const std::int64_t last = FindLastSampleAtOrBefore(graph, xTo);
  const double xNear = plot.xHorizontal ? plot.left : plot.top;
  const double xFar = plot.xHorizontal ? plot.right : plot.bottom;
  // Y grows upwards when X is horizontal, so its near edge is the bottom.
  const double yNear = plot.xHorizontal ? plot.bottom : plot.left;
  const double yFar = plot.xHorizontal ? plot.top : plot.right;
  const bool yMappable = plot.yScale == 0 || plot.yScale == 1;
  const bool xMappable = plot.xScale == 0 || plot.xScale == 1;
  // A graph with samples must have a builder, which decodes them.
  const CBUGraphBuilder& builder = *graph.GetBuilder();
  const CSampleRing& ring = graph.Ring();

  // Linear scales map with one multiply; logarithmic ones go through
  // MapToPixel.
  const bool xLinear = plot.xScale == 0 && std::fabs(plot.xVisMax - plot.xVisMin) > kGraphEpsilon;
  const double xFactor = xLinear ? (xFar - xNear) / (plot.xVisMax - plot.xVisMin) : 0.0;
  // Gives the distance from the near edge, that is a column number, whereas mapY gives a window
  // pixel. With 100 to 200 visible over 50 columns, 120 falls on column 10 before the correction.
  auto mapX = [&](double v) {
    if (xLinear) return (v - plot.xVisMin) * xFactor + corr;
    return (xMappable ? MapToPixel(plot.xScale, plot.xVisMin, plot.xVisMax, xNear, xFar, v) : 0.0) - xNear + corr;
  };

  // A linear Y scale maps as MapToPixel does, in the same order of
  // operations (the same pixels), without a call per sample.
  const bool yLinear = plot.yScale == 0 && std::fabs(plot.yVisMax - plot.yVisMin) > kGraphEpsilon;
  const double ySpan = yFar - yNear, yRange = plot.yVisMax - plot.yVisMin;
  auto mapY = [&](double v) {
    if (yLinear) return yNear + (v - plot.yVisMin) * ySpan / yRange;
    return MapToPixel(plot.yScale, plot.yVisMin, plot.yVisMax, yNear, yFar, v);
  };

  CKeyCoverage* single = nullptr;
  // Samples are decoded a run of neighbouring slots at a time.
  constexpr std::int64_t kRun = 256;
  SampleExtent run[kRun];
  std::int64_t runFirst = first, runEnd = first;
  for (std::int64_t n = first; n <= last; ++n) {
    if (n == runEnd) {
      if (keepGoing != nullptr && !(*keepGoing)()) return nullptr;
      const std::int64_t physical = ring.PhysicalIndex(n);
      // A run ends at the buffer's size, the last wanted sample or the physical end of the ring,
      // where the slots wrap. With capacity 1000 and slot 900, this run has at most 100 samples
      // and the next starts at slot 0.
      const std::int64_t count = std::min({kRun, last - n + 1, ring.Capacity() - physical});
      builder.GetSampleExtents(ring.Slot(physical), count, run);
      runFirst = n;
      runEnd = n + count;
    }
    const SampleExtent& e = run[n - runFirst];
    if (e.y == kIdleSampleY) continue;
    double s = mapX(e.x);
    double end = mapX(e.x + e.width);
    const int pixel = yMappable ? LimitPixel(mapY(e.y)) : 0;
    // The distance from the Y axis: with the bottom at 200, pixel 150 is row 50.
    const int row = plot.xHorizontal ? plot.bottom - pixel : pixel - plot.left;
    if (end < 0 || s > W) continue;
    if (end > W) end = W;
    CKeyCoverage* c;
    if (style == kStyleBarsMultiColor) {
      c = &raster->GetOrCreate(e.key);
    } else {
      // Created at the first visible sample, so a raster without one has no key 0, a case
      // PaintRaster tests for. These styles create no further key, so the pointer can be kept.
      if (single == nullptr) single = &raster->GetOrCreate(0);
      c = single;
    }
    if (dots) {
      if (e.dotSpacing > 0) {
        double u = e.dotSpacing * W / (plot.xVisMax - plot.xVisMin);
        // At least one pixel per step, or the loop below would crawl or stand still. The negated
        // test also catches NaN.
        if (!(u >= 1.0)) u = 1.0;
        // Moves on by whole steps, so the dots keep their places when the start is out of view: -5
        // with a step of 2 becomes 1.
        if (s < 0) s += std::ceil(-s / u) * u;
        if (s < end) c->Column(static_cast<int>(s)).MarkItem(row);
        for (double p = s + u; static_cast<int>(p) < static_cast<int>(end); p += u)
          c->Column(static_cast<int>(p)).MarkItem(row);
      } else if (s >= 0) {
        c->Column(static_cast<int>(s)).MarkItem(row);
      }
      continue;
    }
    if (s < 0) s = 0;
    const int to = static_cast<int>(end);
    // The end column is included, so a sample narrower than a pixel still leaves a mark.
    for (int i = static_cast<int>(s); i <= to; ++i) c->Column(i).MarkItem(row);
    if (IsBarStyle(style)) {
      // A gap this wide closes the group: after an end at 10, a start at 13.5 does, one at 12
      // joins the pending spans.
      if (c->SpanCount() > 0 && s - c->LastEnd() >= 3.2) {
        c->Distribute();
        c->Reset();
      }
      c->AddSpan(s, end);
    }
  }
  // The last group of a key has no later sample to close it; PaintColumns needs its coverage.
  if (IsBarStyle(style)) raster->DistributeAll();
  return raster;
}

void PaintColumns(GraphColumnPainter& painter, const CKeyCoverage& coverage, COLORREF colour, int style,
                  const PlotMapping& plot, int thickWidth, bool printing) {
  const int n = std::min(plot.Columns(), coverage.ColumnCount());
  const int rows = plot.Rows();
  const int pen = style == kStyleThickLine ? thickWidth * (printing ? 2 : 1) : (printing ? 2 : 1);
  const bool dots = IsDotStyle(style);
  for (int i = 0; i < n; ++i) {
    const CoverageColumn& col = coverage.Column(i);
    if (!col.HasItemRange()) continue;
    COLORREF c = colour;
    // Sparse columns fade, but to no less than half strength: coverage 0.75 gives 75 percent, 0.2
    // gives 50. Column 0 keeps the full colour.
    if (!dots && i > 0 && col.coverage < 0.9) c = Lighten(colour, std::max(static_cast<int>(col.coverage * 100), 50));
    if (IsBarStyle(style)) {
      if (plot.xHorizontal) {
        if (col.coverage == 0.0) continue;
        painter.FillRect(plot.left + i, plot.bottom - col.lastItem, plot.left + i + 1, plot.bottom, c);
      } else {
        const int right = col.coverage == 0.0 ? plot.left - 1 : plot.left + col.lastItem;
        painter.FillRect(plot.left, plot.top + i, right, plot.top + i + 1, c);
      }
    } else if (style == kStyleLine || style == kStyleThickLine) {
      if (plot.xHorizontal)
        painter.Line(plot.left + i, plot.bottom - col.firstItem, plot.left + i, plot.bottom - col.lastItem - 1, c, pen);
      else
        painter.Line(plot.left + col.firstItem, plot.top + i, plot.left + col.lastItem, plot.top + i + 1, c, pen);
    } else if (dots) {
      for (int j = 0; j <= rows; ++j) {
        if (!col.IsMarked(j)) continue;
        const int x = plot.xHorizontal ? plot.left + i : plot.left + j;
        const int y = plot.xHorizontal ? plot.bottom - j : plot.top + i;
        painter.SetPixel(x, y, colour);
        if (style == kStyleLargeDots) {
          painter.SetPixel(x - 1, y, colour);
          painter.SetPixel(x + 1, y, colour);
          painter.SetPixel(x, y - 1, colour);
          painter.SetPixel(x, y + 1, colour);
        }
      }
    }
  }
}

void PaintRaster(GraphColumnPainter& painter, const CBUGraph& graph, const CCoverageMap& raster,
                 const PlotMapping& plot, int thickWidth, bool printing) {
  if (graph.style == kStyleBarsMultiColor) {
    // Keys that the legend does not list are not painted.
    for (const LegendEntry& entry : graph.GetBuilder()->GetLegend())
      if (const CKeyCoverage* c = raster.Find(entry.key)) PaintColumns(painter, *c, entry.colour, 0, plot, thickWidth, printing);
  } else if (const CKeyCoverage* c = raster.Find(0)) {
    PaintColumns(painter, *c, graph.colour, graph.style, plot, thickWidth, printing);
  }
}
