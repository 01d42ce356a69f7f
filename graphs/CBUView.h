// One graph area, without its window: the graphs it shows against one X and
// one Y axis, the data and visible ranges of both, their scale types, the
// markers of its graphs and the rasters last rendered for them. The window
// layer draws it and handles the user's input; the frame model (CBUFrame)
// creates, registers, computes and stores it. User-interface thread.
#pragma once

#include <cstdint>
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
  CBUGraph* FindGraphByKey(std::int32_t key) const;

  // The area's graph records of the layout stream.
  void WriteGraphs(LayoutWriter& out) const;

  // Rendering: the raster of a graph for the current mapping (made on first
  // use), dropped whenever the mapping changes.
  const CCoverageMap* GetRaster(const CBUGraph& graph, const PlotMapping& plot);
  void ClearRenderedColumns() { rendered_.clear(); }
  // The mapping of this area onto a plot rectangle.
  PlotMapping MakePlotMapping(int left, int top, int right, int bottom) const;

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

 private:
  std::vector<std::unique_ptr<CBUGraph>> graphs_;
  double xMin_ = 0, xMax_ = 0, yMin_ = 0, yMax_ = 0;
  double xVisMin_ = 0, xVisMax_ = 0, yVisMin_ = 0, yVisMax_ = 0;
  int xInit_ = 0, yInit_ = 0;
  CGraphMarkerList markers_;
  std::map<const CBUGraph*, std::unique_ptr<CCoverageMap>> rendered_;
  PlotMapping renderedFor_;
};
