// The raster of one graph: per legend key a row of coverage columns (one per
// pixel along the X axis) that record the rows marked in them, the item
// range they span and, for bar styles, how much of the column is covered.
// Positions are in column units: the integer part is the column.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

struct CoverageColumn {
  double coverage = 0.0;  // 0 to 1
  std::int32_t firstItem = 2147483647;
  std::int32_t lastItem = 0;
  std::int32_t itemRangeSet = 0;  // also counts marks
  std::int32_t bitmapSize = 0;
  std::uint8_t* bitmap = nullptr;  // one byte per row; only for the dot styles

  void AddCoverage(double c) {
    coverage += c;
    if (coverage > 1.0) coverage = 1.0;
  }
  void MarkItem(std::int32_t i) {
    if (itemRangeSet == 0) {
      firstItem = lastItem = i;
    } else {
      if (i < firstItem) firstItem = i;
      if (i > lastItem) lastItem = i;
    }
    if (bitmap != nullptr && i >= 0 && i < bitmapSize) bitmap[i] = 1;
    ++itemRangeSet;
  }
  bool IsMarked(std::int32_t i) const { return bitmap != nullptr && i >= 0 && i < bitmapSize && bitmap[i] != 0; }
  bool HasItemRange() const { return itemRangeSet != 0; }
};

class CKeyCoverage {
 public:
  // bitmapSize 0: the columns keep no row bitmap (bars and lines need none).
  CKeyCoverage(int columns, int bitmapSize, std::uint8_t key);
  CKeyCoverage(const CKeyCoverage&) = delete;
  CKeyCoverage& operator=(const CKeyCoverage&) = delete;

  void Reset() {
    firstStart_ = lastEnd_ = total_ = 0.0;
    spans_ = 0;
  }
  void AddSpan(double start, double end);
  void Distribute();

  int ColumnCount() const { return columnCount_; }
  CoverageColumn& Column(int i) { return columns_[i]; }
  const CoverageColumn& Column(int i) const { return columns_[i]; }
  std::uint8_t Key() const { return key_; }
  int SpanCount() const { return spans_; }
  double LastEnd() const { return lastEnd_; }

 private:
  std::vector<CoverageColumn> columns_;
  std::vector<std::uint8_t> bitmaps_;
  int columnCount_;
  std::uint8_t key_;
  double firstStart_ = 0.0, lastEnd_ = 0.0, total_ = 0.0;
  int spans_ = 0;
};

class CCoverageMap {
 public:
  CCoverageMap(int columns, int bitmapSize) : columns_(columns), bitmapSize_(bitmapSize) {}
  CKeyCoverage& GetOrCreate(std::uint8_t key);
  CKeyCoverage* Find(std::uint8_t key) const;
  void DistributeAll();
  int ColumnCount() const { return columns_; }

 private:
  int columns_;
  int bitmapSize_;
  std::map<std::uint8_t, std::unique_ptr<CKeyCoverage>> keys_;
};
