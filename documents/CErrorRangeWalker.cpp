/*
 * Collects the leaf ranges of the index tree once, in the constructor, clipped to the walk's
 * window and put in walk order; Advance then only steps through that list. A cursor from
 * WalkRanges owns its walker and hands the same ranges out one call at a time.
 */
#include "documents/CErrorRangeWalker.h"

#include <algorithm>

#include "documents/CErrorIndex.h"

CErrorRangeWalker::CErrorRangeWalker(const CErrorIndex* start, std::int32_t from, std::int32_t to,
                                     ErrorNodeFilter filter)
    : from_(from), to_(to), forward_(to >= from), filter_(std::move(filter)) {
  if (start && start->Intersects(from, to)) Collect(*start, true);
  Take(0);
}

void CErrorRangeWalker::Collect(const CErrorIndex& node, bool starting) {
  if (filter_ && !filter_(node)) return;
  const auto& children = node.Children();
  if (children.empty()) {
    const std::int32_t lo = node.GetFirstItem();
    const std::int32_t hi = node.GetLastItem();
    // Backwards the high end comes first: for a leaf of items 100 to 199, a walk from 150 to 120
    // stores (150, 120).
    if (forward_) ranges_.emplace_back(std::max(from_, lo), std::min(to_, hi));
    else ranges_.emplace_back(std::min(from_, hi), std::max(to_, lo));
    return;
  }
  // Children lie in item order: those before the walk's window are passed
  // over, the first one behind it ends the walk.
  const std::size_t n = children.size();
  for (std::size_t k = 0; k < n; ++k) {
    const CErrorIndex& child = *children[forward_ ? k : n - 1 - k];
    // Tested before the range, so a refused child is passed over and cannot end the loop.
    if (filter_ && !filter_(child)) continue;
    if (!child.Intersects(from_, to_)) {
      const bool beyond = forward_ ? child.GetFirstItem() > to_ : child.GetLastItem() < to_;
      if (beyond) return;
      continue;
    }
    Collect(child, starting);
  }
}

void CErrorRangeWalker::Take(std::size_t at) {
  next_ = at + 1;
  if (at < ranges_.size()) {
    first_ = ranges_[at].first;
    last_ = ranges_[at].second;
  } else {
    first_ = last_ = -1;
  }
}

bool CErrorRangeWalker::Advance() {
  if (!IsValid()) return false;
  // The walk ends when no item lies after the current range within to.
  const std::int32_t after = forward_ ? last_ + 1 : last_ - 1;
  // A range that reaches the far end finishes the walk: with to_ 99 and last_ 99, after is 100.
  if (forward_ ? after > to_ : after < to_) {
    first_ = last_ = -1;
    return false;
  }
  Take(next_);
  return IsValid();
}

bool CErrorIndexRangeSource::CoversEveryItem() const {
  return node_ && node_->GetCompletion() == 0 && !node_->Children().empty();
}

std::unique_ptr<CErrorRangeCursor> CErrorIndexRangeSource::WalkRanges(std::int32_t from, std::int32_t to) {
  struct Cursor : CErrorRangeCursor {
    explicit Cursor(std::unique_ptr<CErrorRangeWalker> w) : walker(std::move(w)) {}
    bool NextRange(std::int32_t& first, std::int32_t& last) override {
      // The walker already stands on its first range when built; advancing on the first call would
      // lose that range.
      if (!started) {
        started = true;
      } else {
        walker->Advance();
      }
      first = walker->First();
      last = walker->Last();
      return walker->IsValid();
    }
    std::unique_ptr<CErrorRangeWalker> walker;
    bool started = false;
  };
  return std::make_unique<Cursor>(std::make_unique<CErrorRangeWalker>(node_, from, to, filter_));
}
