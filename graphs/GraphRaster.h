// Graph rendering in two stages: the samples in the visible X range are
// rasterised into per-pixel coverage columns (kept by the area until the
// mapping changes), and the columns are painted in the graph's style
// through a small painter interface that the drawing code implements.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "graphs/CCoverageMap.h"
#include "platform/core/Types.h"

class CBUGraph;

// The plot rectangle of an area in pixels and the mapping of both
// quantities onto it.
struct PlotMapping {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool xHorizontal = true;
  int xScale = 0, yScale = 0;
  double xVisMin = 0, xVisMax = 0, yVisMin = 0, yVisMax = 0;
  double xDataMin = 0;

  int Columns() const { return xHorizontal ? right - left : bottom - top; }
  int Rows() const { return xHorizontal ? bottom - top : right - left; }
  bool operator==(const PlotMapping&) const = default;
};

// The index of the last sample whose x is not above value (within the
// double epsilon), or 0 when none.
std::int64_t FindLastSampleAtOrBefore(const CBUGraph& graph, double value);

// The raster of the graph's samples between xFrom and xTo; null when the
// graph has no samples. keepGoing, when given, is asked between runs of
// samples whether to go on (a raster of millions of samples made outside a
// paint lets the window answer meanwhile); null when it answers false.
std::unique_ptr<CCoverageMap> BuildRaster(const CBUGraph& graph, const PlotMapping& plot, double xFrom, double xTo,
                                          const std::function<bool()>* keepGoing = nullptr);
// The samples of the graph between xFrom and xTo that a raster goes over.
std::int64_t CountRasterSamples(const CBUGraph& graph, double xFrom, double xTo);

class GraphColumnPainter {
 public:
  virtual ~GraphColumnPainter() = default;
  // right and bottom exclusive.
  virtual void FillRect(int left, int top, int right, int bottom, COLORREF colour) = 0;
  virtual void Line(int x0, int y0, int x1, int y1, COLORREF colour, int width) = 0;
  virtual void SetPixel(int x, int y, COLORREF colour) = 0;
};

// Paints one key's columns in a style (bars 0 and 1, lines 2 and 8, dots 3
// and 4); thickWidth is the pen of style 8; printing doubles pen widths.
void PaintColumns(GraphColumnPainter& painter, const CKeyCoverage& coverage, COLORREF colour, int style,
                  const PlotMapping& plot, int thickWidth, bool printing);
// The whole graph from its raster: style 0 paints every legend key in its
// legend colour (legend order, later over earlier), others key 0 in the
// graph's colour.
void PaintRaster(GraphColumnPainter& painter, const CBUGraph& graph, const CCoverageMap& raster,
                 const PlotMapping& plot, int thickWidth, bool printing);
