// A growable array of 32-bit values held in pages of large blocks, so a table
// of tens of millions of entries needs no contiguous allocation and never
// moves. Planned for a count it never exceeds. One writer; readers may read
// entries that the writer has published (the record store's complete levels).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct LargeBlock;

// Raised when a table would grow past its planned count: the entry would land
// on a page that already holds earlier entries.
class CPagedTableOverflow : public std::length_error {
 public:
  using std::length_error::length_error;
};

class CPagedIntTable {
 public:  // one writer thread
  static constexpr int kDefaultPageShift = 20;

  explicit CPagedIntTable(int pageShift = kDefaultPageShift);
  ~CPagedIntTable();
  CPagedIntTable(const CPagedIntTable&) = delete;
  CPagedIntTable& operator=(const CPagedIntTable&) = delete;

  // Sets the page size to 2^shift entries; only while no page exists.
  void SetPageShift(int shift);
  // Releases the pages and plans the table for plannedCount entries.
  void Plan(std::uint32_t plannedCount);
  // Adds one entry at the end. Throws CPagedTableOverflow past the planned
  // count.
  void Append(std::uint32_t value) {
    // An entry within the committed part of its page: stored at once.
    const std::uint32_t n = count_.load(std::memory_order_relaxed);
    if (n < planned_) {
      Page& page = pages_[(n >> shift_) & pageIndexMask_];
      const std::uint32_t slot = n & inPageMask_;
      if (slot < page.used) {
        page.data[slot] = value;
        count_.store(n + 1, std::memory_order_release);
        return;
      }
    }
    AppendToNewMemory(value);
  }
  // Makes the (released) table hold n entries, every byte set to fill (0 or
  // 0xFF in use). Throws CPagedTableOverflow when n exceeds the planned count.
  void Resize(std::uint32_t n, std::uint8_t fill);
  // Brings the pages of all entries into memory at once, before a pass
  // that writes (nearly) every entry.
  void PrefaultEntries();
  // The address and byte count of each run of entries (one a page), for
  // bringing them in on another thread.
  std::vector<std::pair<void*, std::size_t>> EntryRanges() const;
  // Releases every page's block; the table keeps its plan.
  void Release();
  // Releases the pages and the plan: the table no longer exists.
  void Reset();

  // Address of entry i; i must be below Count().
  std::uint32_t* ElementAt(std::uint32_t i) const {
    return pages_[(i >> shift_) & pageIndexMask_].data + (i & inPageMask_);
  }
  // Address of 16-bit half i of the table, for tables that hold two
  // 16-bit entries a word (entry i / 2, the lower address first); i / 2
  // must be below Count().
  std::uint16_t* HalfAt(std::uint32_t i) const {
    return reinterpret_cast<std::uint16_t*>(pages_[(i >> halfShift_) & pageIndexMask_].data) + (i & halfInPageMask_);
  }
  // The count may be read on another thread while the table is filled
  // (a level's item count while the level is built): the entries below it
  // are written.
  std::uint32_t Count() const { return count_.load(std::memory_order_acquire); }
  std::uint32_t PlannedCount() const { return planned_; }
  bool IsPlanned() const { return pages_ != nullptr; }
  std::uint32_t PageCount() const { return pagesCreated_; }
  int PageShift() const { return shift_; }
  // Bytes committed for the table's pages.
  std::size_t CommittedBytes() const;

 private:
  struct Page {
    LargeBlock* block = nullptr;
    std::uint32_t* data = nullptr;  // the block's data
    std::uint32_t capacity = 0;     // entries the block is reserved for
    std::uint32_t used = 0;         // entries in use (committed, zero-filled)
  };

  Page& CreatePage(std::uint32_t index);
  // Append for an entry that needs a page, committed memory or refusal.
  void AppendToNewMemory(std::uint32_t value);
  [[noreturn]] void Overflow(std::uint64_t wanted) const;

  // state
  std::unique_ptr<Page[]> pages_;   // page-index mask + 1 records
  std::uint32_t pagesCreated_ = 0;
  std::uint32_t planned_ = 0;
  std::atomic<std::uint32_t> count_{0};  // one thread appends; others may read
  int shift_;
  std::uint32_t pageSize_;
  std::uint32_t pageIndexMask_ = 0;
  std::uint32_t inPageMask_;
  int halfShift_;                  // shift_ + 1: halves a page
  std::uint32_t halfInPageMask_;   // (inPageMask_ << 1) | 1
};
