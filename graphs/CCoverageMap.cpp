/*
 * Turns the spans of each legend key into coverage per pixel column. AddSpan only gathers totals
 * for a key; Distribute then spreads them over the columns and adds to what is there, so it
 * belongs after the last span of a run.
 */
#include "graphs/CCoverageMap.h"

#include <algorithm>
#include <cmath>

CKeyCoverage::CKeyCoverage(int columns, int bitmapSize, std::uint8_t key)
    : columns_(static_cast<std::size_t>(std::max(columns, 0))), columnCount_(std::max(columns, 0)), key_(key) {
  if (bitmapSize > 0 && columnCount_ > 0) {
    bitmaps_.assign(static_cast<std::size_t>(bitmapSize) * columnCount_, 0);
    for (int i = 0; i < columnCount_; ++i) {
      columns_[i].bitmapSize = bitmapSize;
      // Every column points into one shared block, which must not be resized afterwards.
      columns_[i].bitmap = bitmaps_.data() + static_cast<std::size_t>(i) * bitmapSize;
    }
  }
}

void CKeyCoverage::AddSpan(double start, double end) {
  // The first span sets the start for good, so spans must arrive in ascending order.
  if (spans_ == 0) firstStart_ = start;
  total_ += end - start;
  lastEnd_ = std::max(lastEnd_, end);
  ++spans_;
  // Overlaps cannot count beyond the whole stretch: 2 to 5 and 3 to 6 sum to 6, capped at 4.
  total_ = std::min(total_, lastEnd_ - firstStart_);
}

void CKeyCoverage::Distribute() {
  if (columnCount_ == 0) return;
  const int b = static_cast<int>(firstStart_);
  const int e = static_cast<int>(lastEnd_);
  const double span = lastEnd_ - firstStart_;
  auto inRange = [this](int i) { return i >= 0 && i < columnCount_; };
  if (b == e) {
    if (inRange(b)) columns_[b].AddCoverage(span);
    return;
  }
  for (int i = std::max(b + 1, 0); i < e && i < columnCount_; ++i) {
    columns_[i].AddCoverage(1.0);
    if (spans_ >= 2 && !columns_[i].HasItemRange() && inRange(b) && columns_[b].HasItemRange()) {
      columns_[i].firstItem = columns_[b].firstItem;
      columns_[i].lastItem = columns_[b].lastItem;
      columns_[i].itemRangeSet = 1;
    }
  }
  if (spans_ < 2) {
    // A single span from 2.25 to 5.5 gives column 2 0.75, columns 3 and 4 full, column 5 0.5.
    if (inRange(b)) columns_[b].AddCoverage(b + 1 - firstStart_);
    if (inRange(e)) columns_[e].AddCoverage(lastEnd_ - e);
  } else {
    const double share = total_ / span;
    if (inRange(b)) columns_[b].AddCoverage(share);
    if (inRange(e)) columns_[e].AddCoverage(share);
  }
}

CKeyCoverage& CCoverageMap::GetOrCreate(std::uint8_t key) {
  auto& slot = keys_[key];
  if (!slot) slot = std::make_unique<CKeyCoverage>(columns_, bitmapSize_, key);
  return *slot;
}

CKeyCoverage* CCoverageMap::Find(std::uint8_t key) const {
  auto it = keys_.find(key);
  return it == keys_.end() ? nullptr : it->second.get();
}

void CCoverageMap::DistributeAll() {
  for (auto& [key, coverage] : keys_) coverage->Distribute();
}
