#include "trace/LargeBlock.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "platform/core/VirtualMemory.h"
#include "trace/LargeBlock_p.h"

using namespace largeblock_detail;

namespace {

std::size_t RoundUpToPage(std::size_t n) {
  return (n + kLargeBlockPageSize - 1) / kLargeBlockPageSize * kLargeBlockPageSize;
}

std::uint8_t* Base(LargeBlock* block) { return reinterpret_cast<std::uint8_t*>(block); }

// The system's large page, and the smallest reservation laid out for it
// (a smaller block would hold a large page mostly empty).
constexpr std::size_t kSystemLargePageSize = std::size_t{2} << 20;
constexpr std::size_t kLargePageBlockMinimum = std::size_t{4} << 20;

// Whether the block's data past its first 4 KB page starts at a large-page
// boundary (as CreateLargePageBlock places it).
bool HasLargePageLayout(const LargeBlock* block) {
  return block->reserved >= kLargePageBlockMinimum &&
         (reinterpret_cast<std::uintptr_t>(block) + kLargeBlockPageSize) % kSystemLargePageSize == 0;
}

// Freed blocks kept for reuse: only small ones (what they hold is cleared
// when they are kept), and not many. While kept, an AddressSanitizer build
// reports any access to them.
constexpr std::size_t kKeptReservationLimit = std::size_t{1} << 20;
constexpr std::size_t kKeptCommitLimit = 256 * 1024;
constexpr std::size_t kKeptBytesLimit = std::size_t{2} << 20;
constexpr std::size_t kKeptBlocksLimit = 64;

struct KeptBlocks {
  std::mutex mutex;
  std::vector<LargeBlock*> blocks;
  std::size_t bytes = 0;  // their writable bytes
};

KeptBlocks& KeptLargeBlocks() {
  // Never destroyed: blocks may be freed while the program exits.
  static auto* kept = new KeptBlocks;
  return *kept;
}

// Keeps a freed block when it is small and there is room; false when it
// is to be given back to the system.
bool KeepLargeBlock(LargeBlock* block) {
  if (block->reserved > kKeptReservationLimit || block->committed > kKeptCommitLimit) return false;
  const std::size_t writable =
      std::max(std::size_t{block->writablePages} * kLargeBlockPageSize, block->committed);
  KeptBlocks& kept = KeptLargeBlocks();
  {
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (kept.blocks.size() >= kKeptBlocksLimit || kept.bytes + writable > kKeptBytesLimit) return false;
    kept.bytes += writable;
  }
  // Pages past the committed ones were never handed out since they were
  // cleared.
  const std::size_t reserved = block->reserved;
  std::memset(block, 0, block->committed);
  block->reserved = reserved;
  block->writablePages = static_cast<std::uint32_t>(writable / kLargeBlockPageSize);
  ASAN_POISON_MEMORY_REGION(block, writable);
  std::lock_guard<std::mutex> lock(kept.mutex);
  kept.blocks.push_back(block);
  return true;
}

// A kept block of this reservation with only its first page committed, as
// a new block is, or null.
LargeBlock* ReuseLargeBlock(std::size_t reserved) {
  if (reserved > kKeptReservationLimit) return nullptr;
  KeptBlocks& kept = KeptLargeBlocks();
  LargeBlock* block = nullptr;
  {
    std::lock_guard<std::mutex> lock(kept.mutex);
    for (auto it = kept.blocks.rbegin(); it != kept.blocks.rend(); ++it) {
      // The size is read under the lock that keeps the block poisoned for
      // everybody else.
      ASAN_UNPOISON_MEMORY_REGION(*it, sizeof(LargeBlock));
      const bool fits = (*it)->reserved == reserved;
      const std::size_t writable = std::size_t{(*it)->writablePages} * kLargeBlockPageSize;
      if (fits) {
        block = *it;
        kept.blocks.erase(std::next(it).base());
        kept.bytes -= writable;
        break;
      }
      ASAN_POISON_MEMORY_REGION(*it, sizeof(LargeBlock));
    }
  }
  if (block == nullptr) return nullptr;
  ASAN_UNPOISON_MEMORY_REGION(block, kLargeBlockPageSize);
  MarkPages(block, reserved, kMapReserved);
  CountChange();
  MarkPages(block, kLargeBlockPageSize, kMapCommitted);
  CountChange();
  return block;
}

}  // namespace

void ReportMemoryAllocationError() {
  const std::string systemText = platform::LastMemoryError();
  FlushMapFileForFatalError();
  platform::MessageBox(
      platform::StrFormat("Application Memory Allocation Error:\n\n%s\n\nApplication will now be closed",
                          systemText.c_str()),
      platform::MB_ICONERROR);
  throw std::bad_alloc();
}

void* TracedVirtualAlloc(void* address, std::size_t size, unsigned allocationType) {
  void* result = address;
  if ((allocationType & kMemReserve) != 0) {
    result = platform::ReserveAddressSpace(size);
    if (result == nullptr) {
      ReportMemoryAllocationError();
    }
  }
  if ((allocationType & kMemCommit) != 0) {
    if (result == nullptr || !platform::CommitPages(result, size)) {
      ReportMemoryAllocationError();
    }
    // Pages of a reused block past its first one stayed poisoned.
    ASAN_UNPOISON_MEMORY_REGION(result, size);
  }
  MarkPages(result, size, allocationType == kMemReserve ? kMapReserved : kMapCommitted);
  CountChange();
  return result;
}

LargeBlock* CreateLargeBlock(std::uint32_t pages) {
  const std::size_t reserved = (std::size_t{pages & 0xFFFFFFu} + 1) * kLargeBlockPageSize;
  LargeBlock* block = ReuseLargeBlock(reserved);
  if (block == nullptr) {
    void* base = TracedVirtualAlloc(nullptr, reserved, kMemReserve);
    TracedVirtualAlloc(base, kLargeBlockPageSize, kMemCommit);
    block = static_cast<LargeBlock*>(base);
    block->writablePages = 1;
  }
  block->top = Base(block) + kLargeBlockHeaderSize;
  block->committed = kLargeBlockPageSize;
  block->reserved = reserved;
  block->references = 1;
  return block;
}

LargeBlock* CreateLargePageBlock(std::uint32_t pages) {
  const std::size_t reserved = (std::size_t{pages & 0xFFFFFFu} + 1) * kLargeBlockPageSize;
  if (reserved < kLargePageBlockMinimum) {
    return CreateLargeBlock(pages);
  }
  // One large page more is reserved, so that a block start 4 KB before a
  // large-page boundary lies within; what lies before and after the block
  // is given back at once.
  const std::size_t span = reserved + kSystemLargePageSize;
  auto* first = static_cast<std::uint8_t*>(platform::ReserveAddressSpace(span));
  if (first == nullptr) {
    ReportMemoryAllocationError();
  }
  const std::uintptr_t boundary =
      (reinterpret_cast<std::uintptr_t>(first) + kLargeBlockPageSize + kSystemLargePageSize - 1) &
      ~(std::uintptr_t{kSystemLargePageSize} - 1);
  auto* base = reinterpret_cast<std::uint8_t*>(boundary - kLargeBlockPageSize);
  if (base > first) {
    platform::ReleaseAddressSpace(first, static_cast<std::size_t>(base - first));
  }
  std::uint8_t* end = base + reserved;
  if (end < first + span) {
    platform::ReleaseAddressSpace(end, static_cast<std::size_t>(first + span - end));
  }
  MarkPages(base, reserved, kMapReserved);
  CountChange();
  // Advice the system does not take leaves the block in 4 KB pages.
  platform::AdviseLargePages(base + kLargeBlockPageSize, reserved - kLargeBlockPageSize);
  TracedVirtualAlloc(base, kLargeBlockPageSize, kMemCommit);
  auto* block = reinterpret_cast<LargeBlock*>(base);
  block->writablePages = 1;
  block->top = base + kLargeBlockHeaderSize;
  block->committed = kLargeBlockPageSize;
  block->reserved = reserved;
  block->references = 1;
  return block;
}

void* LargeBlockAppend(LargeBlock* block, std::int64_t n) {
  if (block == nullptr || n < 0) {
    return nullptr;
  }
  const auto count = static_cast<std::size_t>(n);
  const std::size_t used = static_cast<std::size_t>(block->top - Base(block));
  const std::size_t spare = block->committed - used;
  if (spare < count) {
    const std::size_t need = RoundUpToPage(count - spare);
    if (block->committed + need > block->reserved) {
      return nullptr;
    }
    TracedVirtualAlloc(Base(block) + block->committed, need, kMemCommit);
    block->committed += need;
  }
  std::uint8_t* result = block->top;
  block->top += count;
  return result;
}

void LargeBlockCommitAhead(LargeBlock* block, std::size_t n, std::size_t step) {
  if (block == nullptr) {
    return;
  }
  const std::size_t used = static_cast<std::size_t>(block->top - Base(block));
  if (block->committed - used >= n) {
    return;
  }
  std::size_t need = RoundUpToPage(std::max(n - (block->committed - used), step));
  if (HasLargePageLayout(block)) {
    // Up to the next large-page boundary, so the pages come in whole.
    const std::size_t end = (block->committed + need + kSystemLargePageSize - kLargeBlockPageSize - 1) /
                                kSystemLargePageSize * kSystemLargePageSize +
                            kLargeBlockPageSize;
    need = end - block->committed;
  }
  need = std::min(need, block->reserved - block->committed);
  if (need == 0) {
    return;
  }
  std::uint8_t* fresh = Base(block) + block->committed;
  TracedVirtualAlloc(fresh, need, kMemCommit);
  block->committed += need;
  platform::PrefaultPages(fresh, need);
}

void LargeBlockPrefault(void* data, std::size_t n) { platform::PrefaultPages(data, n); }

std::size_t LargeBlockShrink(LargeBlock* block, std::size_t n) {
  if (block == nullptr) {
    return 0;
  }
  const std::size_t used = LargeBlockUsedBytes(block);
  if (n > used) {
    n = used;  // never below the block's data
  }
  block->top -= n;
  if (n <= 65536) {
    return 0;
  }
  const std::size_t size = n / kLargeBlockPageSize * kLargeBlockPageSize;
  std::uint8_t* start = Base(block) + block->committed - size;
  MarkPages(start, size, kMapDecommitted);
  platform::DecommitPages(start, size);
  block->committed -= size;
  block->writablePages = static_cast<std::uint32_t>(block->committed / kLargeBlockPageSize);
  return block->committed;
}

std::int32_t ReleaseLargeBlock(LargeBlock* block) {
  if (block == nullptr) {
    return 0;
  }
  MarkPages(block, block->committed, kMapReleased);
  if (--block->references > 0) {
    return block->references;
  }
  if (!KeepLargeBlock(block)) {
    // A reused block's pages past those committed since are still poisoned:
    // whatever is mapped at these addresses next must start clean.
    const std::size_t reserved = block->reserved;
    ASAN_UNPOISON_MEMORY_REGION(block, reserved);
    platform::ReleaseAddressSpace(block, reserved);
  }
  return 0;
}

CLargePageBuffer::CLargePageBuffer(std::size_t bytes) : size_(bytes) {
  if (bytes == 0) {
    return;
  }
  const std::size_t pages = (bytes + kLargeBlockHeaderSize + kLargeBlockPageSize - 1) / kLargeBlockPageSize;
  block_ = CreateLargePageBlock(static_cast<std::uint32_t>(pages));
  try {
    LargeBlockCommitAhead(block_, bytes, 0);
  } catch (...) {
    // The memory message was shown and the program is on its way out: the
    // reservation goes back with the failed buffer, which no destructor
    // frees.
    ReleaseLargeBlock(block_);
    block_ = nullptr;
    size_ = 0;
    throw;
  }
  data_ = static_cast<std::uint8_t*>(LargeBlockAppend(block_, static_cast<std::int64_t>(bytes)));
}

CLargePageBuffer::~CLargePageBuffer() { ReleaseLargeBlock(block_); }

CLargePageBuffer::CLargePageBuffer(CLargePageBuffer&& other) noexcept
    : block_(other.block_), data_(other.data_), size_(other.size_) {
  other.block_ = nullptr;
  other.data_ = nullptr;
  other.size_ = 0;
}

CLargePageBuffer& CLargePageBuffer::operator=(CLargePageBuffer&& other) noexcept {
  if (this != &other) {
    ReleaseLargeBlock(block_);
    block_ = std::exchange(other.block_, nullptr);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void* AllocFromNewLargeBlock(std::size_t n, std::uint32_t pages) {
  // Room for the block's address even when fewer bytes are asked for.
  if (n < sizeof(LargeBlock*)) {
    n = sizeof(LargeBlock*);
  }
  LargeBlock* block = CreateLargeBlock(pages);
  auto* bytes = static_cast<std::uint8_t*>(LargeBlockAppend(block, static_cast<std::int64_t>(n)));
  if (bytes == nullptr) {
    ReleaseLargeBlock(block);
    return nullptr;
  }
  std::memcpy(bytes, &block, sizeof block);
  return bytes;
}

void FreeLargeBlockAllocation(void* allocation) {
  if (allocation == nullptr) {
    return;
  }
  LargeBlock* block;
  std::memcpy(&block, allocation, sizeof block);
  ReleaseLargeBlock(block);
}
