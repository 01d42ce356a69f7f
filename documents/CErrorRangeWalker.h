// Walks the leaf ranges of an error index tree that intersect [from, to],
// forwards (to >= from) or backwards, passing over nodes that a filter
// refuses; CErrorIndexRangeSource hands these ranges to the trace item
// walkers, so that a search for errors visits only the items the index
// lists. Used by one thread, while the index does not change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "trace/CTraceItemWalker.h"

class CErrorIndex;

// Accepts or refuses a node of the tree.
using ErrorNodeFilter = std::function<bool(const CErrorIndex&)>;

class CErrorRangeWalker {
 public:
  CErrorRangeWalker(const CErrorIndex* start, std::int32_t from, std::int32_t to, ErrorNodeFilter filter);

  // The current range (first is the end met first); (-1, -1) when the walk
  // is over or empty.
  std::int32_t First() const { return first_; }
  std::int32_t Last() const { return last_; }
  bool IsValid() const { return first_ != -1 && last_ != -1; }
  // Moves to the next range; false when there is none.
  bool Advance();

 private:
  void Collect(const CErrorIndex& node, bool starting);
  void Take(std::size_t at);

 private:  // state
  std::int32_t from_;
  std::int32_t to_;
  bool forward_;
  ErrorNodeFilter filter_;
  std::vector<std::pair<std::int32_t, std::int32_t>> ranges_;  // the leaf ranges in walk order
  std::size_t next_ = 0;
  std::int32_t first_ = -1;
  std::int32_t last_ = -1;
};

// An error index node with its filter as the range source of a walk.
class CErrorIndexRangeSource : public CErrorRangeSource {
 public:
  CErrorIndexRangeSource(const CErrorIndex* node, ErrorNodeFilter filter)
      : node_(node), filter_(std::move(filter)) {}
  bool CoversEveryItem() const override;
  std::unique_ptr<CErrorRangeCursor> WalkRanges(std::int32_t from, std::int32_t to) override;

 private:
  const CErrorIndex* node_;
  ErrorNodeFilter filter_;
};
