/*
 * Runs the ranges and rasters of one graph area. Each axis has a data range, merged from the
 * graphs' extents, and a visible range that zooms and scrolls move. ComputeGraphs picks the
 * graphs, hands them to the frame's manager and then refits both ranges through UpdateExtents.
 * Rasters are cached for a single plot mapping, so code that changes samples or ranges drops them
 * with ClearRenderedColumns. Zooms save the visible bounds first, for UndoZoom to restore;
 * scrolling saves nothing.
 */
#include "graphs/CBUView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphs/CBUFrame.h"
#include "graphs/GraphIds.h"
#include "graphs/GraphLayoutIo.h"

CBUView::CBUView() = default;
CBUView::~CBUView() = default;

// The data range only grows here, so that it still contains the visible one: data 0 to 100 with a
// visible range of 50 to 120 becomes 0 to 120.
void CBUView::SetVisibleXRange(double min, double max) {
  xVisMin_ = min;
  xVisMax_ = max;
  xMin_ = std::min(xMin_, min);
  xMax_ = std::max(xMax_, max);
  ClearRenderedColumns();
}

void CBUView::SetVisibleYRange(double min, double max) {
  yVisMin_ = min;
  yVisMax_ = max;
  yMin_ = std::min(yMin_, min);
  yMax_ = std::max(yMax_, max);
  ClearRenderedColumns();
}

std::unique_ptr<CBUView> CBUView::MakePrototype() const {
  auto area = std::make_unique<CBUView>();
  area->templateId = templateId;
  return area;
}

// The first graph fixes the area's value types and level name, and later ones must match. The
// graph must have a builder. It is taken by value, so a refused graph is destroyed on return.
bool CBUView::InsertGraph(std::unique_ptr<CBUGraph> graph) {
  const CBUGraphBuilder* b = graph->GetBuilder();
  if (graphs_.empty()) {
    xType = b->GetXValueType();
    yType = b->GetYValueType();
    levelName = b->GetLevelName();
  } else {
    // A first graph without a Y type leaves the choice to a later one.
    if (yType == nullptr) yType = b->GetYValueType();
    if (b->GetXValueType() != xType) return false;
    // Event graphs may differ in Y type, but not in X type.
    if (b->GetYValueType() != yType && graph->style != kStyleEvents) return false;
  }
  graphs_.push_back(std::move(graph));
  ClearRenderedColumns();
  return true;
}

CBUGraph* CBUView::AddGraph(const CBUGraphBuilder& builder, const std::string& name, COLORREF colour, int style,
                            int shown) {
  return frame != nullptr ? frame->CreateGraph(*this, builder, name, colour, style, shown) : nullptr;
}

CBUGraph* CBUView::AddGraphById(int graphId, const std::string& name, COLORREF colour, int style, int shown) {
  return frame != nullptr ? frame->CreateGraphById(*this, graphId, name, colour, style, shown) : nullptr;
}

// A live area takes hidden graphs too; any other takes those that are shown and have modified at
// 0.
void CBUView::CollectGraphsToCompute(GraphList& list) const {
  for (const auto& g : graphs_)
    if (IsLive() || (g->shown != 0 && g->modified == 0)) list.push_back(g.get());
}

// Merges the extents of the shown graphs into the data ranges, then fits the visible ranges to
// them. With no extents to merge, all ranges stay as they are.
void CBUView::UpdateExtents() {
  if (IsLive()) return;
  bool any = false;
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  for (const auto& g : graphs_) {
    if (g->shown == 0 || !g->HasExtents()) continue;
    if (!any) {
      x0 = g->MinX(), x1 = g->MaxX(), y0 = g->MinY(), y1 = g->MaxY();
      any = true;
    } else {
      x0 = std::min(x0, g->MinX()), x1 = std::max(x1, g->MaxX());
      y0 = std::min(y0, g->MinY()), y1 = std::max(y1, g->MaxY());
    }
  }
  if (!any) return;
  xMin_ = x0, xMax_ = x1, yMin_ = y0, yMax_ = y1;
  // The first fit shows all the data. Later ones keep the user's range and replace only an end
  // that lies outside: with data 0 to 100, a visible 20 to 150 becomes 20 to 100.
  auto fit = [](double dmin, double dmax, double& vmin, double& vmax, int& init) {
    if (init != 0) {
      if (vmin < dmin || vmin > dmax) vmin = dmin;
      if (vmax < dmin || vmax > dmax) vmax = dmax;
    } else {
      vmin = dmin;
      vmax = dmax;
      init = 1;
    }
  };
  fit(xMin_, xMax_, xVisMin_, xVisMax_, xInit_);
  fit(yMin_, yMax_, yVisMin_, yVisMax_, yInit_);
  ClearRenderedColumns();
}

void CBUView::SetXRange(double min, double max) {
  xMin_ = xVisMin_ = min;
  xMax_ = xVisMax_ = max;
  // Marks the range as chosen, so the next UpdateExtents keeps it where it lies within the data
  // instead of showing everything.
  xInit_ = 1;
  ClearRenderedColumns();
}

void CBUView::SetYRange(double min, double max) {
  yMin_ = yVisMin_ = min;
  yMax_ = yVisMax_ = max;
  yInit_ = 1;
  ClearRenderedColumns();
}

// An explicit title wins; otherwise the names of the shown graphs are joined, with no separator
// for an empty name.
std::string CBUView::GetTitle() const {
  if (!title.empty()) return title;
  std::string text;
  for (const auto& g : graphs_) {
    if (g->shown == 0) continue;
    if (!text.empty() && !g->name.empty()) text += " && ";
    text += g->name;
  }
  return text;
}

void CBUView::RebuildMarkers() {
  markers_.RemoveAll();
  CBUGraphManager* manager = frame != nullptr ? frame->GetGraphManager() : nullptr;
  if (manager == nullptr) return;
  // The graphs share one list that refuses a repeated item, so the marker of the earlier graph
  // stays.
  for (const auto& g : graphs_)
    if (g->shown != 0) manager->BuildMarkers(*g, markers_);
}

void CBUView::ComputeGraphs() {
  GraphList list;
  CollectGraphsToCompute(list);
  CBUGraphManager* manager = frame != nullptr ? frame->GetGraphManager() : nullptr;
  // Prepare can veto the computation by answering 0; the extents are still refreshed below when
  // graphs were collected.
  if (manager != nullptr && manager->Prepare(list) != 0) manager->Compute(list, 0);
  if (!list.empty()) {
    ClearRenderedColumns();
    UpdateExtents();
  }
}

void CBUView::ResetGraphs() {
  markers_.RemoveAll();
  for (const auto& g : graphs_) g->Reset(nullptr, 0);
  ClearRenderedColumns();
}

void CBUView::RemoveAllGraphs() {
  // Must come before the graphs are destroyed: it resets them and drops the rasters, whose map is
  // keyed by graph address.
  ResetGraphs();
  graphs_.clear();
}

CBUGraph* CBUView::FindGraphByKey(std::int32_t key) const {
  for (const auto& g : graphs_)
    if (g->key == key) return g.get();
  return nullptr;
}

void CBUView::WriteGraphs(LayoutWriter& out) const { WriteGraphRecords(out, graphs_); }

PlotMapping CBUView::MakePlotMapping(int left, int top, int right, int bottom) const {
  PlotMapping p;
  // Clamped so that the rectangle never has a negative width or height.
  p.left = left, p.top = top, p.right = std::max(right, left), p.bottom = std::max(bottom, top);
  p.xHorizontal = xHorizontal;
  p.xScale = xScaleType;
  p.yScale = yScaleType;
  p.xVisMin = xVisMin_, p.xVisMax = xVisMax_, p.yVisMin = yVisMin_, p.yVisMax = yVisMax_;
  p.xDataMin = xMin_;
  return p;
}

// The area owns the raster; the pointer holds until the next ClearRenderedColumns, which a call
// with another mapping also triggers. A null result is not cached, so the next call tries again.
const CCoverageMap* CBUView::GetRaster(const CBUGraph& graph, const PlotMapping& plot) {
  if (!(plot == renderedFor_)) {
    ClearRenderedColumns();
    renderedFor_ = plot;
  }
  auto it = rendered_.find(&graph);
  if (it != rendered_.end()) return it->second.get();
  auto raster = BuildRaster(graph, plot, plot.xVisMin, plot.xVisMax);
  const CCoverageMap* answer = raster.get();
  if (raster) rendered_[&graph] = std::move(raster);
  return answer;
}

bool CBUView::HasRaster(const CBUGraph& graph, const PlotMapping& plot) const {
  return plot == renderedFor_ && rendered_.count(&graph) != 0;
}

bool CBUView::PrepareRaster(const CBUGraph& graph, const PlotMapping& plot, const std::function<bool()>& keepGoing) {
  if (HasRaster(graph, plot) || graph.GetSampleCount() == 0) return true;
  if (!(plot == renderedFor_)) {
    ClearRenderedColumns();
    renderedFor_ = plot;
  }
  // Read after the clearing above, which moves the epoch on itself; read earlier, it would differ
  // at the check below after every change of mapping.
  const std::uint64_t epoch = renderedEpoch_;
  auto raster = BuildRaster(graph, plot, plot.xVisMin, plot.xVisMax, &keepGoing);
  // What keepGoing let run may have dropped the rasters (new samples, a new
  // mapping): this one is dropped too.
  if (!raster || epoch != renderedEpoch_ || !(plot == renderedFor_)) return false;
  rendered_[&graph] = std::move(raster);
  return true;
}

// ---- zoom history, zooms and scrolls ----

void CBUView::PushZoomState() {
  zoomHistory_.push_back({xVisMin_, xVisMax_, yVisMin_, yVisMax_});
  while (zoomHistory_.size() > kZoomHistoryLimit) zoomHistory_.pop_front();
}

bool CBUView::UndoZoom() {
  if (zoomHistory_.empty()) return false;
  const ZoomState s = zoomHistory_.back();
  zoomHistory_.pop_back();
  xVisMin_ = s.xMin, xVisMax_ = s.xMax, yVisMin_ = s.yMin, yVisMax_ = s.yMax;
  ClearRenderedColumns();
  return true;
}

// X is meant when both flags agree, Y when they differ. The visible bounds come back as pointers
// for the caller to write through, the data bounds as copies.
void CBUView::AxisRanges(bool horizontal, double*& vmin, double*& vmax, double& dmin, double& dmax) {
  const bool x = horizontal == xHorizontal;
  vmin = x ? &xVisMin_ : &yVisMin_;
  vmax = x ? &xVisMax_ : &yVisMax_;
  dmin = x ? xMin_ : yMin_;
  dmax = x ? xMax_ : yMax_;
}

bool CBUView::ZoomIn(bool horizontal, double tickStep) {
  double *vmin, *vmax, dmin, dmax;
  AxisRanges(horizontal, vmin, vmax, dmin, dmax);
  const double w = *vmax - *vmin;
  // Halves the width but keeps at least two ticks: with a tick step of 10, a width of 100 becomes
  // 50 and one of 30 becomes 20, while 15 is refused.
  const double a = std::max(w * 0.5, 2.0 * tickStep);
  if (w < a) return false;
  PushZoomState();
  *vmax = *vmin + a;
  if (*vmax > dmax) {
    *vmax = dmax;
    *vmin = *vmax - a;
  }
  ClearRenderedColumns();
  return true;
}

// Doubles the width from the low end, or back from the data's end if that overshoots: in data 0 to
// 100, 40 to 60 becomes 40 to 80, and 60 to 90 becomes 40 to 100.
bool CBUView::ZoomOut(bool horizontal) {
  double *vmin, *vmax, dmin, dmax;
  AxisRanges(horizontal, vmin, vmax, dmin, dmax);
  if (*vmin <= dmin && *vmax >= dmax) return false;
  PushZoomState();
  const double w = *vmax - *vmin;
  *vmax = *vmin + 2 * w;
  if (*vmax > dmax) {
    *vmax = dmax;
    *vmin = std::max(*vmax - 2 * w, dmin);
  }
  ClearRenderedColumns();
  return true;
}

bool CBUView::FitToGraphArea() {
  PushZoomState();
  yVisMin_ = yMin_, yVisMax_ = yMax_;
  // A live area keeps its horizontal window under the statistics' control.
  if (!IsLive()) xVisMin_ = xMin_, xVisMax_ = xMax_;
  ClearRenderedColumns();
  return true;
}

void CBUView::ZoomAtValue(int mode, double c) {
  // Modes 8192 and 8193 act on the horizontal axis, 8190 and 8191 on the vertical one; which of X
  // and Y that is depends on xHorizontal.
  const bool onX = (mode == 8192 || mode == 8193) == xHorizontal;
  // Leaves before the history is touched, so another mode adds no undo step.
  if (mode < 8190 || mode > 8193) return;
  PushZoomState();
  double& vmin = onX ? xVisMin_ : yVisMin_;
  double& vmax = onX ? xVisMax_ : yVisMax_;
  const double dmin = onX ? xMin_ : yMin_, dmax = onX ? xMax_ : yMax_;
  double w = vmax - vmin;
  if (mode == 8190 || mode == 8192) {
    // A range narrower than 2.0 keeps its width and only re-centres.
    if (w < 2.0) w *= 2;
    double lo = c - w / 4, hi = c + w / 4;
    // Past a data bound the range is shifted, not cut: width 40 around 5 gives -5 to 15, which
    // becomes 0 to 20 when the data starts at 0.
    if (lo < dmin) hi += dmin - lo, lo = dmin;
    if (hi > dmax) lo -= hi - dmax, hi = dmax;
    vmin = lo, vmax = hi;
  } else {
    // Zooming out doubles the width around the value and cuts each end on its own: width 40 around
    // 30 in data 0 to 100 gives 0 to 70.
    vmin = std::max(c - w, dmin);
    vmax = std::min(c + w, dmax);
  }
  ClearRenderedColumns();
}

void CBUView::ZoomToBand(bool horizontal, double edge1, double edge2) {
  double *vmin, *vmax, dmin, dmax;
  AxisRanges(horizontal, vmin, vmax, dmin, dmax);
  PushZoomState();
  *vmin = std::min(edge1, edge2);
  *vmax = std::max(edge1, edge2);
  // A band narrower than one unit grows by 1, 2, 4, ... until it is not.
  for (double step = 1.0; *vmax - *vmin < 1.0; step *= 2) *vmax += step;
  ClearRenderedColumns();
}

namespace {

// The other end of a range moved to keep its width on the axis' scale.
double KeepWidth(double from, double width, int scale, bool up) {
  if (scale == 0) return up ? from + width : from - width;
  // The scale is log10(v + 1), which keeps 0 on the axis. From 9 with a width of 1 upwards:
  // log10(10) + 1 = 2, so the other end is 99.
  if (scale == 1) return std::pow(10.0, std::log10(from + 1) + (up ? width : -width)) - 1;
  return 0.0;
}

double ScaleWidth(double lo, double hi, int scale) {
  return scale == 1 ? std::log10(hi + 1) - std::log10(lo + 1) : hi - lo;
}

}  // namespace

void CBUView::Scroll(int code, int position, bool horizontal, bool reversed, double t, int plotPixels) {
  ClearRenderedColumns();
  // With larger values at the top, steps and pages towards the start of the bar must raise the
  // values, so their codes swap.
  if (reversed) {
    switch (code) {
      case 0: case 37: case 38: code = 1; break;
      case 1: case 39: case 40: code = 0; break;
      case 2: case 33: code = 3; break;
      case 3: case 34: code = 2; break;
      default: break;
    }
  }
  double *vmin, *vmax, dmin, dmax;
  AxisRanges(horizontal, vmin, vmax, dmin, dmax);
  const int scale = (horizontal == xHorizontal) ? xScaleType : yScaleType;
  // Measured on the axis' scale before anything moves; both helpers below derive the opposite end
  // from it.
  const double width = ScaleWidth(*vmin, *vmax, scale);
  const auto moveMin = [&](double v) {
    *vmin = v;
    *vmax = KeepWidth(v, width, scale, true);
  };
  const auto moveMax = [&](double v) {
    *vmax = v;
    *vmin = KeepWidth(v, width, scale, false);
  };
  switch (code) {
    case 0: case 37: case 38:
      if (*vmin > dmin) moveMin(std::max(*vmin - t, dmin));
      break;
    case 1: case 39: case 40:
      // May overshoot; the checks at the end pull it back. In data 0 to 100, 75 to 95 with a step
      // of 10 becomes 85 to 105, then 80 to 100.
      if (*vmax < dmax) moveMin(*vmin + t);
      break;
    case 2: case 33:
      // A page back puts the old low end at the top: 20 to 40 becomes 0 to 20.
      if (*vmin > dmin) moveMax(*vmin);
      break;
    case 3: case 34:
      if (*vmax < dmax) moveMin(*vmax);
      break;
    case 6: case 36:
      if (*vmin > dmin) moveMin(dmin);
      break;
    case 7: case 35:
      if (*vmax < dmax) moveMax(dmax);
      break;
    case 4: case 5: {
      // Positions run from 0 to 32000 over the data range. In data 0 to 100, position 8000 puts
      // the low end at 25; reversed, it mirrors to 24000 and puts the high end at 75.
      const int p = reversed ? 32000 - position : position;
      double v = dmin + (dmax - dmin) * p / 32000.0;
      // Snapped to the current pixel grid.
      if (plotPixels > 0 && *vmax > *vmin) {
        const double perPixel = (*vmax - *vmin) / plotPixels;
        // Moves by whole pixels: with 0 to 50 visible over 100 pixels, one pixel is 0.5, so 25.3
        // becomes 25.0.
        v = *vmin + std::floor((v - *vmin) / perPixel) * perPixel;
      }
      if (reversed) moveMax(v);
      else moveMin(v);
      break;
    }
    default: break;
  }
  if (*vmin < dmin) {
    const double w = *vmax - *vmin;
    *vmin = dmin, *vmax = dmin + w;
  }
  if (*vmax > dmax) {
    const double w = *vmax - *vmin;
    *vmax = dmax, *vmin = dmax - w;
  }
}

// Both axes are re-centred even if the point is outside only one. Widths are kept by shifting at
// the data bounds: width 20 around 95 gives 85 to 105, then 80 to 100.
bool CBUView::ScrollToPoint(double x, double y) {
  if (x >= xVisMin_ && x <= xVisMax_ && y >= yVisMin_ && y <= yVisMax_) return false;
  const auto centre = [](double v, double& lo, double& hi, double dmin, double dmax) {
    const double w = hi - lo;
    lo = v - w / 2, hi = v + w / 2;
    if (lo < dmin) lo = dmin, hi = dmin + w;
    if (hi > dmax) hi = dmax, lo = dmax - w;
  };
  centre(x, xVisMin_, xVisMax_, xMin_, xMax_);
  centre(y, yVisMin_, yVisMax_, yMin_, yMax_);
  ClearRenderedColumns();
  return true;
}
