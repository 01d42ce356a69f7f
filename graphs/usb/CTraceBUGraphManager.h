// Computes the bus-utilisation graphs of a trace document: walks the range's
// packet records and the items of decoded levels once, lets each graph's
// builder turn what its own hiding rules keep into samples, and supplies the
// trigger and user markers. User-interface thread (the walks show
// cancellable progress).
#pragma once

#include <cstdint>

#include "graphs/CBUGraphManager.h"

class CAnalyzerDoc;
class CTraceBUGraphBuilder;

class CTraceBUGraphManager : public CBUGraphManager {
 public:
  // The whole trace as range.
  explicit CTraceBUGraphManager(CAnalyzerDoc& doc);

  int Start() override { return 1; }
  int Stop() override { return 1; }
  void ResetTime() override {}
  int LoadState(LayoutReader& in) override;
  void SaveState(LayoutWriter& out) override;
  std::size_t GetStateSize() const override { return 8; }
  int Prepare(const GraphList& graphs) override;
  int Compute(const GraphList& graphs, int mode) override;
  int BuildMarkers(CBUGraph& graph, CGraphMarkerList& markers) override;
  std::int64_t GetSampleCapacity(const CBUGraphBuilder& builder) override;

  void SetRange(std::int32_t first, std::int32_t last) {
    first_ = first;
    last_ = last;
  }
  std::int32_t GetFirstItem() const { return first_; }
  std::int32_t GetLastItem() const { return last_; }

 private:
  void MarkExcluded(CTraceBUGraphBuilder& builder, LevelMask walked);
  int AddOrFail(CBUGraph& graph, const std::uint8_t* buffer, int count);

  CAnalyzerDoc& doc_;
  std::int32_t first_ = 0;
  std::int32_t last_ = -1;
};
