// Helpers of the trace view: the row walker that steps through the shown
// display units of a level model, and the mapping between row numbers and
// the vertical bar's positions. User-interface thread.
#pragma once

#include <cstdint>

#include "trace/CTraPool.h"
#include "trace/CViewSettings.h"
#include "trace/LevelItemId.h"

// Steps from display unit to display unit of a level model. Forward steps
// keep the store's iteration state (so that they need no walks along sibling
// chains) and remember the handles they passed in a ring of 2000; a step
// back takes the last remembered handle, or, with none left, asks the model
// for the row before the current one.
class CTraceRowWalker {
 public:
  explicit CTraceRowWalker(const CViewSettings* model) : model_(model) {}

  // Starts at the item: the first unit is the item itself when it is shown,
  // else the next shown unit after it.
  LevelItemId StartAt(LevelItemId item) {
    current_ = model_ != nullptr ? model_->GetNextShownFrom(item, state_, cursor_, pending_) : kNoItem;
    return current_;
  }
  // Starts exactly at a row (the item is shown).
  void SetCurrent(LevelItemId item) {
    current_ = item;
    if (model_ != nullptr && model_->GetStore() != nullptr && item != kNoItem) {
      model_->GetStore()->InitDunIterationState(item, state_);
    }
  }
  LevelItemId Next() {
    if (model_ == nullptr || current_ == kNoItem) return kNoItem;
    const LevelItemId next = model_->GetNextDunEx(current_, state_, cursor_, pending_);
    if (next != kNoItem) {
      ring_.Push(current_);
      current_ = next;
    }
    return next;
  }
  LevelItemId Previous() {
    if (model_ == nullptr || current_ == kNoItem) return kNoItem;
    LevelItemId previous = ring_.Pop();
    if (previous == kNoItem) previous = model_->GetPrevShownEx(current_, state_);
    if (previous != kNoItem) {
      current_ = previous;
      cursor_.Reset();
      pending_.clear();
    }
    return previous;
  }
  LevelItemId Current() const { return current_; }
  // The indentation depth of the current unit.
  int Depth() const { return model_ != nullptr && current_ != kNoItem ? model_->GetDepth(current_) : 0; }

 private:  // state
  const CViewSettings* model_;
  LevelItemId current_ = kNoItem;
  CDunIterationState state_;
  CViewSkipCursor cursor_;
  CDunPendingList pending_;
  CHandleRing ring_{2000};
};

namespace traceview_scroll {

constexpr int kMaxPositions = 32000;

// The bar's range maximum for the shown rows: min(rows, 32000) - 1.
inline int RangeMaximum(std::int64_t shownRows) {
  return static_cast<int>(std::min<std::int64_t>(shownRows, kMaxPositions)) - 1;
}

struct Thumb {
  int position = 0;
  int page = 0;
};

// Position and page of the thumb: row numbers up to 32000 rows, scaled
// into 0..31999 beyond (the page at least 1).
inline Thumb ThumbFor(std::int64_t shownRows, std::int64_t scrollIndex, int paintedRows) {
  Thumb t;
  if (shownRows <= kMaxPositions) {
    t.position = static_cast<int>(scrollIndex);
    t.page = paintedRows;
    return t;
  }
  const double scale = static_cast<double>(kMaxPositions) / static_cast<double>(shownRows);
  t.position = static_cast<int>(static_cast<double>(scrollIndex) * scale);
  t.page = static_cast<int>(static_cast<double>(paintedRows) * scale);
  if (t.page < 1) t.page = 1;
  return t;
}

// The row a thumb position stands for (clamped to the last row), and
// whether it is so near the end that the view goes to the last row.
struct ThumbTarget {
  std::int64_t row = 0;
  bool last = false;
};

inline ThumbTarget RowForThumb(std::int64_t shownRows, int position) {
  ThumbTarget target;
  if (shownRows <= kMaxPositions) {
    target.row = position;
  } else {
    const double unsignedPosition = static_cast<double>(static_cast<std::uint32_t>(position));
    target.row = static_cast<std::int64_t>(static_cast<double>(shownRows) * unsignedPosition * 0.00003125);
  }
  if (target.row > shownRows - 1) target.row = shownRows - 1;
  target.last = target.row >= static_cast<std::int64_t>(static_cast<double>(shownRows) * 0.995);
  return target;
}

}  // namespace traceview_scroll
