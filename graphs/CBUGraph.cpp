#include "graphs/CBUGraph.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/core/MessageBox.h"
#include "trace/LargeBlock.h"

CSampleRing::~CSampleRing() { Release(); }

void CSampleRing::Release() {
  if (block_ != nullptr) ReleaseLargeBlock(block_);
  block_ = nullptr;
  reserved_ = committed_ = capacity_ = count_ = oldest_ = 0;
}

bool CSampleRing::Create(std::int64_t capacity, int sampleSize) {
  Release();
  sampleSize_ = sampleSize;
  if (capacity <= 0) return false;
  const std::uint64_t bytes = static_cast<std::uint64_t>(sampleSize) * static_cast<std::uint64_t>(capacity) + 16;
  const std::uint64_t pages = (bytes + kLargeBlockPageSize - 1) / kLargeBlockPageSize;
  // A block holds at most 2^24 - 1 pages: a larger ring gets no storage.
  if (pages >= (1u << 24)) return false;
  try {
    block_ = CreateLargeBlock(static_cast<std::uint32_t>(pages));
  } catch (...) {
    block_ = nullptr;
  }
  if (block_ == nullptr) return false;
  capacity_ = reserved_ = capacity;
  // The first 16 bytes of the data are the ring's own header.
  if (LargeBlockAppend(block_, 16) == nullptr) {
    Release();
    return false;
  }
  return true;
}

int CSampleRing::SetAllocated(std::int64_t n, std::uint8_t fill) { return Commit(n, true, fill); }

int CSampleRing::Commit(std::int64_t n, bool filled, std::uint8_t fill) {
  if (block_ == nullptr) return 0;
  if (n < committed_) {
    LargeBlockShrink(block_, static_cast<std::size_t>((committed_ - n) * sampleSize_));
    committed_ = n;
    return 1;
  }
  if (n > committed_) {
    if (n > reserved_) return 0;
    const std::int64_t bytes = (n - committed_) * sampleSize_;
    void* p = nullptr;
    try {
      p = LargeBlockAppend(block_, bytes);
    } catch (...) {
      p = nullptr;
    }
    if (p == nullptr) return 0;
    if (filled) std::memset(p, fill, static_cast<std::size_t>(bytes));
    committed_ = n;
  }
  return 1;
}

std::uint8_t* CSampleRing::Slot(std::int64_t physical) const {
  return LargeBlockData(block_) + 16 + physical * sampleSize_;
}

CBUGraph::CBUGraph(const CBUGraphBuilder& builder, std::string graphName, COLORREF graphColour, int graphStyle,
                   std::int64_t capacity, int secondaryFlag, int shownFlag)
    : name(std::move(graphName)), colour(graphColour), shown(shownFlag), style(graphStyle),
      secondary(secondaryFlag) {
  builder_ = builder.Clone();
  ring_.sampleSize_ = builder_ ? builder_->GetSampleSize() : 0;
  if (capacity > 0) ring_.Create(capacity, ring_.sampleSize_);
  if (secondaryFlag == 0) companion_ = std::make_unique<CBUGraph>(builder, name, colour, style, 0, 1, shown);
}

CBUGraph::~CBUGraph() = default;

void CBUGraph::Reset(const CBUGraphBuilder* builder, std::int64_t capacity) {
  // Storage of another sample size, or for a new capacity, is given back;
  // otherwise the committed samples stay with the emptied ring: a reset is
  // followed by a computation that fills them again, and memory given back
  // and taken again costs a page fault per page. The destructor and a reset
  // with a capacity release the block.
  if (builder != nullptr || capacity > 0) ring_.SetAllocated(0, 0);
  if (builder != nullptr) {
    builder_ = builder->Clone();
    ring_.sampleSize_ = builder_ ? builder_->GetSampleSize() : 0;
  }
  if (walkState_ && !walkState_->KeepOnReset()) walkState_.reset();
  modified = 0;
  ring_.count_ = ring_.oldest_ = 0;
  if (capacity > 0) ring_.Create(capacity, ring_.sampleSize_);
  minX_ = maxX_ = minY_ = maxY_ = 0.0;
  extentsSet_ = 0;
}

namespace {
// The usual sample sizes are copied with the size known to the compiler.
inline void CopySample(std::uint8_t* to, const std::uint8_t* from, int size) {
  switch (size) {
    case 16: std::memcpy(to, from, 16); break;
    case 18: std::memcpy(to, from, 18); break;
    case 19: std::memcpy(to, from, 19); break;
    default: std::memcpy(to, from, static_cast<std::size_t>(size)); break;
  }
}
}  // namespace

int CBUGraph::AddSamples(const std::uint8_t* records, int n) {
  const int size = ring_.sampleSize_;
  for (int k = 0; k < n; ++k, records += size) {
    if (ring_.capacity_ == 0 || ring_.block_ == nullptr) {
      platform::MessageBox("Unable to display \"" + name + "\" graph. Not enough memory.", platform::MB_OK);
      return 0;
    }
    if (ring_.count_ == ring_.capacity_) {
      CopySample(ring_.Slot(ring_.oldest_), records, size);
      if (++ring_.oldest_ >= ring_.capacity_) ring_.oldest_ = 0;
    } else {
      ++ring_.count_;
      if (ring_.count_ > ring_.committed_) {
        // Grow in runs of 4096 samples: fewer commits, the same bytes per
        // sample. Slots are written before they are read: no filling.
        std::int64_t want = std::min(ring_.capacity_, std::max(ring_.count_, ring_.committed_ + 4096));
        if (ring_.Commit(want, false, 0) == 0 && ring_.Commit(ring_.count_, false, 0) == 0) {
          --ring_.count_;
          platform::MessageBox("Unable to display \"" + name + "\" graph. Not enough memory.", platform::MB_OK);
          return 0;
        }
      }
      CopySample(ring_.Slot(ring_.PhysicalIndex(ring_.count_ - 1)), records, size);
    }
    SampleExtent e;
    builder_->GetSampleExtent(records, e);
    if (e.y == kIdleSampleY) continue;
    if (extentsSet_ == 0) {
      minX_ = e.x;
      maxX_ = e.x + e.width;
      maxY_ = e.y;
      minY_ = 0.0;
      extentsSet_ = 1;
    } else {
      minX_ = std::min(minX_, e.x);
      maxX_ = std::max(maxX_, e.x + e.width);
      maxY_ = std::max(maxY_, e.y);
      minY_ = std::min(minY_, e.y);
    }
  }
  return 1;
}

void CBUGraph::GetExtent(std::int64_t n, SampleExtent& extent) const {
  extent = SampleExtent{};
  builder_->GetSampleExtent(ring_.Sample(n), extent);
}
