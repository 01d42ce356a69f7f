// One graph area, without its window: the graphs it shows against one X and
// one Y axis, the data and visible ranges of both, their scale types, the
// markers of its graphs and the rasters last rendered for them. The window
// layer draws it and handles the user's input; the frame model (CBUFrame)
// creates, registers, computes and stores it. User-interface thread.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphs/CBUGraph.h"
#include "graphs/CBUGraphManager.h"
#include "graphs/CCoverageMap.h"
#include "graphs/GraphRaster.h"

class CBUFrame;
class CGraphValueType;
class LayoutWriter;

class CBUView {
 public:
  CBUView();
  virtual ~CBUView();
  CBUView(const CBUView&) = delete;
  CBUView& operator=(const CBUView&) = delete;

  virtual void SetVisibleXRange(double min, double max);
  virtual void SetVisibleYRange(double min, double max);
  void GetVisibleXRange(double& min, double& max) const {
    min = xVisMin_;
    max = xVisMax_;
  }
  void GetVisibleYRange(double& min, double& max) const {
    min = yVisMin_;
    max = yVisMax_;
  }
  // A new empty area of the same class and template id.
  virtual std::unique_ptr<CBUView> MakePrototype() const;
  // Menu text of "New ..." items; null: no menu item.
  virtual const char* GetTemplateName() const { return ""; }
  virtual int GetThickLineWidth() const { return 3; }
  // Which set-up dialog "Properties" opens: 1 graphs only, 2 one kind of
  // series, 3 the frame's kinds.
  virtual int GetSetupDialogKind() const { return 3; }
  virtual void SetLive(bool live) {}
  virtual bool IsLive() const { return false; }

  // Graph list.
  bool InsertGraph(std::unique_ptr<CBUGraph> graph);
  CBUGraph* AddGraph(const CBUGraphBuilder& builder, const std::string& name, COLORREF colour, int style, int shown);
  CBUGraph* AddGraphById(int graphId, const std::string& name, COLORREF colour, int style, int shown);
  void CollectGraphsToCompute(GraphList& list) const;
  void UpdateExtents();
  void SetXRange(double min, double max);
  void SetYRange(double min, double max);
  std::string GetTitle() const;
  void RebuildMarkers();
  void ComputeGraphs();
  void ResetGraphs();
  void RemoveAllGraphs();
  const std::vector<std::unique_ptr<CBUGraph>>& Graphs() const { return graphs_; }
  // The list the set-up dialog edits in place.
  std::vector<std::unique_ptr<CBUGraph>>& MutableGraphs() { return graphs_; }
  CBUGraph* FindGraphByKey(std::int32_t key) const;

  // Zoom history: the four visible bounds before each zoom, at most
  // kZoomHistoryLimit entries (the oldest dropped).
  static constexpr std::size_t kZoomHistoryLimit = 100;
  struct ZoomState {
    double xMin, xMax, yMin, yMax;
  };
  void PushZoomState();
  bool UndoZoom();
  std::size_t ZoomHistorySize() const { return zoomHistory_.size(); }
  void ClearZoomHistory() { zoomHistory_.clear(); }

  // Zooms and scrolls on a screen axis (horizontal true: the horizontal
  // axis, X while X is horizontal). Each answers whether a range changed.
  bool ZoomIn(bool horizontal, double tickStep);
  bool ZoomOut(bool horizontal);
  bool FitToGraphArea();
  // A click zoom (mode 8190-8193) around the value under the point on the
  // axis that mode zooms.
  virtual void ZoomAtValue(int mode, double value);
  // A finished drag band on a screen axis: its two edges as values.
  void ZoomToBand(bool horizontal, double edge1, double edge2);
  // Scroll bar codes 0-7 and the keys 33-40; reversed: the vertical bar
  // while X is horizontal (larger values at the top).
  void Scroll(int code, int position, bool horizontal, bool reversed, double tickStep, int plotPixels);
  // Re-centres both ranges on a point outside them (the trace view's
  // selection); false when the point is already visible.
  bool ScrollToPoint(double x, double y);
  // The frame's zoom mode (a command id, 8190-8194).
  int zoomMode = 8194;

  // The area's graph records of the layout stream.
  void WriteGraphs(LayoutWriter& out) const;

  // Rendering: the raster of a graph for the current mapping (made on first
  // use), dropped whenever the mapping changes.
  const CCoverageMap* GetRaster(const CBUGraph& graph, const PlotMapping& plot);
  // Whether GetRaster has the graph's raster for the mapping at hand.
  bool HasRaster(const CBUGraph& graph, const PlotMapping& plot) const;
  // Makes the raster that GetRaster would, asking keepGoing between runs of
  // samples (BuildRaster); false when keepGoing stopped it or the mapping
  // was dropped meanwhile.
  bool PrepareRaster(const CBUGraph& graph, const PlotMapping& plot, const std::function<bool()>& keepGoing);
  void ClearRenderedColumns() {
    rendered_.clear();
    ++renderedEpoch_;
  }
  // The mapping of this area onto a plot rectangle.
  PlotMapping MakePlotMapping(int left, int top, int right, int bottom) const;

  // The current selection: both coordinates at the smallest normalised
  // double when there is none; drawn when both are set and visible.
  static constexpr double kNoSelection = 2.2250738585072014e-308;
  double selectionX = kNoSelection, selectionY = kNoSelection;
  void SetCurrentSelection(double x, double y) {
    selectionX = x;
    selectionY = y;
  }
  void ClearCurrentSelection() { selectionX = selectionY = kNoSelection; }
  bool HasSelection() const { return selectionX != kNoSelection && selectionY != kNoSelection; }

  // Fields the frame and the producers set.
  int areaId = 0;
  int templateId = 1;
  int yScaleType = 0;
  int xScaleType = 0;
  bool visible = true;
  bool xHorizontal = true;
  std::string title;
  std::string titlePrefix;
  std::string levelName;
  const CGraphValueType* xType = nullptr;
  const CGraphValueType* yType = nullptr;
  CBUFrame* frame = nullptr;

  double XDataMin() const { return xMin_; }
  double XDataMax() const { return xMax_; }
  double YDataMin() const { return yMin_; }
  double YDataMax() const { return yMax_; }
  bool IsXInitialized() const { return xInit_ != 0; }
  void SetXUninitialized() { xInit_ = 0; }
  const CGraphMarkerList& Markers() const { return markers_; }

 protected:
  // Direct access for the real-time areas, which move the ranges themselves.
  void SetXData(double min, double max) { xMin_ = min, xMax_ = max; }
  void SetYData(double min, double max) { yMin_ = min, yMax_ = max; }
  void SetXVisible(double min, double max) { xVisMin_ = min, xVisMax_ = max; }
  void SetYVisible(double min, double max) { yVisMin_ = min, yVisMax_ = max; }
  bool IsYInitialized() const { return yInit_ != 0; }
  void SetXInitialized(bool on) { xInit_ = on ? 1 : 0; }
  void SetYInitialized(bool on) { yInit_ = on ? 1 : 0; }
  // The ranges of a screen axis.
  void AxisRanges(bool horizontal, double*& vmin, double*& vmax, double& dmin, double& dmax);

 private:
  std::vector<std::unique_ptr<CBUGraph>> graphs_;
  double xMin_ = 0, xMax_ = 0, yMin_ = 0, yMax_ = 0;
  double xVisMin_ = 0, xVisMax_ = 0, yVisMin_ = 0, yVisMax_ = 0;
  int xInit_ = 0, yInit_ = 0;
  CGraphMarkerList markers_;
  std::deque<ZoomState> zoomHistory_;
  std::map<const CBUGraph*, std::unique_ptr<CCoverageMap>> rendered_;
  std::uint64_t renderedEpoch_ = 0;  // moves on whenever the rasters are dropped
  PlotMapping renderedFor_;
};
