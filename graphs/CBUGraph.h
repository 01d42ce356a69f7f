// One series in one graph area: its samples in a ring kept in a large
// memory block, its running extents, a private clone of its builder, its
// look (name, colour, style, shown) and, for a graph its producer made, a
// companion graph that keeps the producer's defaults. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "graphs/CBUGraphBuilder.h"
#include "platform/core/Types.h"

struct LargeBlock;

// Fixed-size sample records in one large memory block: committed as it
// fills, the oldest overwritten once the capacity is reached.
class CSampleRing {
 public:
  CSampleRing() = default;
  ~CSampleRing();
  CSampleRing(const CSampleRing&) = delete;
  CSampleRing& operator=(const CSampleRing&) = delete;

  // Releases the block and makes one for capacity samples of sampleSize
  // bytes; false (no storage) when the block cannot be made.
  bool Create(std::int64_t capacity, int sampleSize);
  void Release();
  // Sets the committed count to n (giving back or appending storage filled
  // with fill); 0 when there is no block or the append fails.
  int SetAllocated(std::int64_t n, std::uint8_t fill);
  std::int64_t PhysicalIndex(std::int64_t n) const {
    std::int64_t i = n + oldest_;
    return i >= capacity_ ? i - capacity_ : i;
  }
  std::uint8_t* Slot(std::int64_t physical) const;
  // The n-th sample, 0 the oldest.
  const std::uint8_t* Sample(std::int64_t n) const { return Slot(PhysicalIndex(n)); }

  bool HasStorage() const { return block_ != nullptr; }
  std::int64_t Capacity() const { return capacity_; }
  std::int64_t Count() const { return count_; }
  std::int64_t Committed() const { return committed_; }
  std::int64_t Oldest() const { return oldest_; }
  int SampleSize() const { return sampleSize_; }
  void SetSampleSize(int size) { sampleSize_ = size; }

 private:
  friend class CBUGraph;
  int Commit(std::int64_t n, bool filled, std::uint8_t fill);

  LargeBlock* block_ = nullptr;
  std::int64_t reserved_ = 0;
  std::int64_t committed_ = 0;
  std::int64_t capacity_ = 0;
  std::int64_t count_ = 0;
  int sampleSize_ = 0;
  std::int64_t oldest_ = 0;
};

class CBUGraph {
 public:
  CBUGraph(const CBUGraphBuilder& builder, std::string name, COLORREF colour, int style, std::int64_t capacity,
           int secondary, int shown);
  ~CBUGraph();
  CBUGraph(const CBUGraph&) = delete;
  CBUGraph& operator=(const CBUGraph&) = delete;

  // Empties the graph; with a builder its clone is replaced; a positive
  // capacity makes a new block.
  void Reset(const CBUGraphBuilder* builder, std::int64_t capacity);
  // Appends n records of the builder's sample size: 1, or 0 when the ring
  // could not grow (after the message).
  int AddSamples(const std::uint8_t* records, int n);
  void GetExtent(std::int64_t n, SampleExtent& extent) const;

  const CSampleRing& Ring() const { return ring_; }
  std::int64_t GetSampleCount() const { return ring_.count_; }
  CBUGraphBuilder* GetBuilder() const { return builder_.get(); }
  CBUGraph* GetCompanion() const { return companion_.get(); }

  bool HasExtents() const { return extentsSet_ != 0; }
  void SetXExtent(double minX, double maxX) {
    minX_ = minX;
    maxX_ = maxX;
    extentsSet_ = 1;
  }
  double MinX() const { return minX_; }
  double MaxX() const { return maxX_; }
  double MinY() const { return minY_; }
  double MaxY() const { return maxY_; }

  CGraphWalkState* GetWalkState() const { return walkState_.get(); }
  void SetWalkState(std::unique_ptr<CGraphWalkState> state) { walkState_ = std::move(state); }

  std::string name;
  COLORREF colour = 0;
  int shown = 1;
  int modified = 0;
  int style = 0;
  int secondary = 0;
  std::int32_t key = 0;

 private:
  CSampleRing ring_;
  double maxY_ = 0.0, minY_ = 0.0, minX_ = 0.0, maxX_ = 0.0;
  int extentsSet_ = 0;
  std::unique_ptr<CGraphWalkState> walkState_;
  std::unique_ptr<CBUGraphBuilder> builder_;
  std::unique_ptr<CBUGraph> companion_;
};
