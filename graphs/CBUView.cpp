#include "graphs/CBUView.h"

#include <algorithm>
#include <cstring>

#include "graphs/CBUFrame.h"
#include "graphs/GraphIds.h"
#include "graphs/GraphLayoutIo.h"

CBUView::CBUView() = default;
CBUView::~CBUView() = default;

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

bool CBUView::InsertGraph(std::unique_ptr<CBUGraph> graph) {
  const CBUGraphBuilder* b = graph->GetBuilder();
  if (graphs_.empty()) {
    xType = b->GetXValueType();
    yType = b->GetYValueType();
    levelName = b->GetLevelName();
  } else {
    if (yType == nullptr) yType = b->GetYValueType();
    if (b->GetXValueType() != xType) return false;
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

void CBUView::CollectGraphsToCompute(GraphList& list) const {
  for (const auto& g : graphs_)
    if (IsLive() || (g->shown != 0 && g->modified == 0)) list.push_back(g.get());
}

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
  xInit_ = 1;
  ClearRenderedColumns();
}

void CBUView::SetYRange(double min, double max) {
  yMin_ = yVisMin_ = min;
  yMax_ = yVisMax_ = max;
  yInit_ = 1;
  ClearRenderedColumns();
}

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
  for (const auto& g : graphs_)
    if (g->shown != 0) manager->BuildMarkers(*g, markers_);
}

void CBUView::ComputeGraphs() {
  GraphList list;
  CollectGraphsToCompute(list);
  CBUGraphManager* manager = frame != nullptr ? frame->GetGraphManager() : nullptr;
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
  p.left = left, p.top = top, p.right = std::max(right, left), p.bottom = std::max(bottom, top);
  p.xHorizontal = xHorizontal;
  p.xScale = xScaleType;
  p.yScale = yScaleType;
  p.xVisMin = xVisMin_, p.xVisMax = xVisMax_, p.yVisMin = yVisMin_, p.yVisMax = yVisMax_;
  p.xDataMin = xMin_;
  return p;
}

const CCoverageMap* CBUView::GetRaster(const CBUGraph& graph, const PlotMapping& plot) {
  if (!(plot == renderedFor_)) {
    rendered_.clear();
    renderedFor_ = plot;
  }
  auto it = rendered_.find(&graph);
  if (it != rendered_.end()) return it->second.get();
  auto raster = BuildRaster(graph, plot, plot.xVisMin, plot.xVisMax);
  const CCoverageMap* answer = raster.get();
  if (raster) rendered_[&graph] = std::move(raster);
  return answer;
}
