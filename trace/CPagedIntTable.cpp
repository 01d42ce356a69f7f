#include "trace/CPagedIntTable.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "trace/LargeBlock.h"

namespace {
// Bytes a table's page commits at a time as entries are appended.
constexpr std::size_t kPagedTableCommitStep = 64 * 1024;
}  // namespace

CPagedIntTable::CPagedIntTable(int pageShift)
    : shift_(pageShift),
      pageSize_(1u << pageShift),
      inPageMask_((1u << pageShift) - 1),
      halfShift_(pageShift + 1),
      halfInPageMask_((inPageMask_ << 1) | 1) {}

CPagedIntTable::~CPagedIntTable() { Release(); }

void CPagedIntTable::SetPageShift(int shift) {
  if (pagesCreated_ != 0 || shift < 1 || shift > 30) {
    return;
  }
  shift_ = shift;
  pageSize_ = 1u << shift;
  inPageMask_ = pageSize_ - 1;
  halfShift_ = shift + 1;
  halfInPageMask_ = (inPageMask_ << 1) | 1;
  if (pages_ != nullptr) {
    Plan(planned_);
  }
}

void CPagedIntTable::Plan(std::uint32_t plannedCount) {
  Release();
  planned_ = plannedCount;
  // The planned count with every bit below its highest set bit set.
  const std::uint32_t filled = plannedCount == 0 ? 0 : (~0u >> std::countl_zero(plannedCount));
  pageIndexMask_ = filled >> shift_;
  pages_ = std::make_unique<Page[]>(std::size_t{pageIndexMask_} + 1);
}

void CPagedIntTable::Release() {
  if (pages_ != nullptr) {
    for (std::uint32_t i = 0; i <= pageIndexMask_; ++i) {
      ReleaseLargeBlock(pages_[i].block);
      pages_[i] = Page{};
    }
  }
  pagesCreated_ = 0;
  count_.store(0, std::memory_order_release);
}

void CPagedIntTable::Reset() {
  Release();
  pages_.reset();
  pageIndexMask_ = 0;
  planned_ = 0;
}

void CPagedIntTable::Overflow(std::uint64_t wanted) const {
  throw CPagedTableOverflow("Record store table overflow: " + std::to_string(wanted) +
                            " entries wanted in a table planned for " + std::to_string(planned_));
}

CPagedIntTable::Page& CPagedIntTable::CreatePage(std::uint32_t index) {
  Page& page = pages_[index];
  const std::uint64_t before = std::uint64_t{pageSize_} * index;
  page.capacity = static_cast<std::uint32_t>(std::min<std::uint64_t>(pageSize_, planned_ - before));
  const std::uint64_t pages = (std::uint64_t{page.capacity} * 4 + 4111) / 4096;
  page.block = CreateLargePageBlock(static_cast<std::uint32_t>(pages));
  page.data = reinterpret_cast<std::uint32_t*>(LargeBlockData(page.block));
  page.used = 0;
  ++pagesCreated_;
  return page;
}

void CPagedIntTable::AppendToNewMemory(std::uint32_t value) {
  // Past the planned count the page index would wrap round onto earlier
  // pages; refuse instead of overwriting entries.
  const std::uint32_t n = count_.load(std::memory_order_relaxed);
  if (pages_ == nullptr || n >= planned_) {
    Overflow(std::uint64_t{n} + 1);
  }
  const std::uint32_t index = (n >> shift_) & pageIndexMask_;
  Page& page = pages_[index].block != nullptr ? pages_[index] : CreatePage(index);
  const std::uint32_t slot = n & inPageMask_;
  if (slot >= page.used) {
    // Newly committed bytes read as zero. Memory is committed ahead in steps
    // of 64 KB (within what the page can still use) and brought in at once:
    // first touches of single pages cost a fault each. The entries that the
    // committed memory holds beyond this one are taken with it, so the block
    // is asked once per step rather than once per entry.
    const std::size_t wanted = std::size_t{slot + 1 - page.used} * 4;
    LargeBlockCommitAhead(page.block, wanted,
                          std::min<std::size_t>(kPagedTableCommitStep, std::size_t{page.capacity - page.used} * 4));
    LargeBlockAppend(page.block, static_cast<std::int64_t>(wanted));
    page.used = slot + 1;
    const std::size_t spare = page.block->committed - kLargeBlockHeaderSize - LargeBlockUsedBytes(page.block);
    const std::uint32_t extra = static_cast<std::uint32_t>(std::min<std::size_t>(spare / 4, page.capacity - page.used));
    if (extra > 0) {
      LargeBlockAppend(page.block, std::int64_t{extra} * 4);
      page.used += extra;
    }
  }
  page.data[slot] = value;
  count_.store(n + 1, std::memory_order_release);
}

void CPagedIntTable::Resize(std::uint32_t n, std::uint8_t fill) {
  if (pages_ == nullptr || n > planned_) {
    Overflow(n);
  }
  Release();
  if (n == 0) {
    return;
  }
  const std::uint32_t pages = (((n - 1) >> shift_) & pageIndexMask_) + 1;
  for (std::uint32_t i = 0; i < pages; ++i) {
    Page& page = CreatePage(i);
    const std::uint32_t entries =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(pageSize_, n - std::uint64_t{pageSize_} * i));
    LargeBlockAppend(page.block, std::int64_t{entries} * 4);
    if (fill != 0) {
      std::memset(page.data, fill, std::size_t{entries} * 4);
    }
    page.used = entries;
  }
  count_.store(n, std::memory_order_release);
}

void CPagedIntTable::PrefaultEntries() {
  for (const auto& [address, bytes] : EntryRanges()) LargeBlockPrefault(address, bytes);
}

std::vector<std::pair<void*, std::size_t>> CPagedIntTable::EntryRanges() const {
  std::vector<std::pair<void*, std::size_t>> ranges;
  const std::uint32_t count = Count();
  for (std::uint32_t first = 0; first < count; first += pageSize_) {
    ranges.emplace_back(ElementAt(first), std::size_t{std::min(pageSize_, count - first)} * 4);
  }
  return ranges;
}

std::size_t CPagedIntTable::CommittedBytes() const {
  std::size_t bytes = 0;
  if (pages_ != nullptr) {
    for (std::uint32_t i = 0; i <= pageIndexMask_; ++i) {
      if (pages_[i].block != nullptr) {
        bytes += pages_[i].block->committed;
      }
    }
  }
  return bytes;
}
