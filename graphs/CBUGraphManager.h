// The object that feeds every graph of a frame (a trace's walk or the live
// statistics), and the marker lines it hands to the graph areas.
// User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Types.h"
#include "trace/LevelItemId.h"

class CBUGraph;
class CBUGraphBuilder;
class LayoutReader;
class LayoutWriter;

struct GraphMarker {
  std::int32_t item = 0;      // level item handle of the marked item, or 0
  std::int32_t graphId = -1;
  double x = 0.0;
  std::string name;
  COLORREF colour = 0;
  std::int32_t shown = 1;
};

// Markers of an area; a second marker on the same item is refused.
class CGraphMarkerList {
 public:
  int AddMarker(const GraphMarker& marker);
  void RemoveAll() { markers_.clear(); }
  const std::vector<GraphMarker>& Markers() const { return markers_; }

 private:
  std::vector<GraphMarker> markers_;
};

using GraphList = std::vector<CBUGraph*>;

class CBUGraphManager {
 public:
  virtual ~CBUGraphManager() = default;
  virtual int Start() = 0;
  virtual int Stop() = 0;
  virtual void ResetTime() = 0;
  // The manager's own state at the end of the layout stream.
  virtual int LoadState(LayoutReader& in) = 0;
  virtual void SaveState(LayoutWriter& out) = 0;
  // Bytes that LoadState reads: the reader checks that a stream holds them
  // before it applies anything.
  virtual std::size_t GetStateSize() const { return 0; }
  virtual int Prepare(const GraphList& graphs) { return 1; }
  virtual int Compute(const GraphList& graphs, int mode) = 0;
  virtual int BuildMarkers(CBUGraph& graph, CGraphMarkerList& markers) = 0;
  virtual std::int64_t GetSampleCapacity(const CBUGraphBuilder& builder) = 0;
};
