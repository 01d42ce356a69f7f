#include "graphs/CBUGraph.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
constexpr std::int64_t kRingGrowthSamples = 4096;
// Fresh ring pages are committed and brought in this many bytes at a time
// (a first touch of a page one fault at a time costs far more).
constexpr std::size_t kRingPrefaultBytes = std::size_t{2} << 20;

// Copies n bytes into the ring. Long runs bypass the cache: the ring is
// written once per computation and read much later, so reading its lines in
// before overwriting them (as ordinary stores do) only costs bandwidth.
void CopyIntoRing(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
#if defined(__SSE2__)
  if (n >= 256) {
    const std::size_t head = (16 - (reinterpret_cast<std::uintptr_t>(to) & 15)) & 15;
    std::memcpy(to, from, head);
    to += head;
    from += head;
    n -= head;
    for (; n >= 64; n -= 64, to += 64, from += 64) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48));
      _mm_stream_si128(reinterpret_cast<__m128i*>(to), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + 16), b);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + 32), c);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + 48), d);
    }
    for (; n >= 16; n -= 16, to += 16, from += 16)
      _mm_stream_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    std::memcpy(to, from, n);
    // The streamed bytes are in memory before anything reads them.
    _mm_sfence();
    return;
  }
#endif
  std::memcpy(to, from, n);
}
}  // namespace

int CBUGraph::AddSamples(const std::uint8_t* records, int n) {
  const int size = ring_.sampleSize_;
  const std::uint8_t* const first = records;
  std::int64_t left = n;
  auto fail = [&] {
    platform::MessageBox("Unable to display \"" + name + "\" graph. Not enough memory.", platform::MB_OK);
    return 0;
  };
  int answer = 1;
  while (left > 0) {
    if (ring_.capacity_ == 0 || ring_.block_ == nullptr) {
      answer = fail();
      break;
    }
    std::int64_t run;
    std::int64_t slot;
    if (ring_.count_ == ring_.capacity_) {
      // Full: the oldest samples are overwritten, up to the end of storage.
      slot = ring_.oldest_;
      run = std::min(left, ring_.capacity_ - ring_.oldest_);
      ring_.oldest_ += run;
      if (ring_.oldest_ >= ring_.capacity_) ring_.oldest_ = 0;
    } else {
      slot = ring_.PhysicalIndex(ring_.count_);
      run = std::min({left, ring_.capacity_ - ring_.count_, ring_.capacity_ - slot});
      const std::int64_t want = ring_.count_ + run;
      if (want > ring_.committed_) {
        // Grow in runs of 4096 samples: fewer commits, the same bytes per
        // sample. Slots are written before they are read: no filling.
        const std::int64_t grow = std::min(ring_.capacity_, std::max(want, ring_.committed_ + kRingGrowthSamples));
        try {
          LargeBlockCommitAhead(ring_.block_, static_cast<std::size_t>((grow - ring_.committed_) * size),
                                kRingPrefaultBytes);
        } catch (...) {
          // Left to the commit below, which reports.
        }
        if (ring_.Commit(grow, false, 0) == 0 && ring_.Commit(want, false, 0) == 0) {
          // As much as fits, one sample at a time, before the message.
          while (run > 0 && (ring_.count_ < ring_.committed_ || ring_.Commit(ring_.count_ + 1, false, 0) != 0)) {
            std::memcpy(ring_.Slot(ring_.PhysicalIndex(ring_.count_)), records, static_cast<std::size_t>(size));
            ++ring_.count_;
            records += size;
            --run;
          }
          answer = fail();
          break;
        }
      }
      ring_.count_ += run;
    }
    CopyIntoRing(ring_.Slot(slot), records, static_cast<std::size_t>(run * size));
    records += run * size;
    left -= run;
  }
  // The extents of what was stored, in order.
  const std::int64_t stored = (records - first) / std::max(size, 1);
  if (stored > 0 && builder_) {
    SampleExtentRange range{extentsSet_ != 0, minX_, maxX_, minY_, maxY_};
    builder_->WidenExtents(first, stored, range);
    if (range.set) {
      minX_ = range.minX;
      maxX_ = range.maxX;
      minY_ = range.minY;
      maxY_ = range.maxY;
      extentsSet_ = 1;
    }
  }
  return answer;
}

void CBUGraph::GetExtent(std::int64_t n, SampleExtent& extent) const {
  extent = SampleExtent{};
  builder_->GetSampleExtent(ring_.Sample(n), extent);
}
