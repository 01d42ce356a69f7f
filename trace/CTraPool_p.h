// Table access helpers of the record store. Entries of the sibling and
// unit-start tables are read by navigating threads while the job thread
// links a higher level, so they are read and written as relaxed atomics.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "trace/CPagedIntTable.h"

namespace trapool_detail {

inline std::uint32_t LoadEntry(const CPagedIntTable& table, std::uint32_t index) {
  return std::atomic_ref<std::uint32_t>(*table.ElementAt(index)).load(std::memory_order_relaxed);
}

inline void StoreEntry(const CPagedIntTable& table, std::uint32_t index, std::uint32_t value) {
  std::atomic_ref<std::uint32_t>(*table.ElementAt(index)).store(value, std::memory_order_relaxed);
}

// Writers are serialised by the store's lock (the job thread building a
// level, or a reset), so a change is a relaxed load and store, not a locked
// read-modify-write: readers still see whole values.
inline void OrEntry(const CPagedIntTable& table, std::uint32_t index, std::uint32_t bits) {
  std::atomic_ref<std::uint32_t> entry(*table.ElementAt(index));
  entry.store(entry.load(std::memory_order_relaxed) | bits, std::memory_order_relaxed);
}

inline void AndEntry(const CPagedIntTable& table, std::uint32_t index, std::uint32_t bits) {
  std::atomic_ref<std::uint32_t> entry(*table.ElementAt(index));
  entry.store(entry.load(std::memory_order_relaxed) & bits, std::memory_order_relaxed);
}

// The same on an entry's address, for walks over a page's entries.
inline void OrEntry(std::uint32_t* address, std::uint32_t bits) {
  std::atomic_ref<std::uint32_t> entry(*address);
  entry.store(entry.load(std::memory_order_relaxed) | bits, std::memory_order_relaxed);
}

inline void StoreEntry(std::uint32_t* address, std::uint32_t value) {
  std::atomic_ref<std::uint32_t>(*address).store(value, std::memory_order_relaxed);
}

inline void AndEntry(std::uint32_t* address, std::uint32_t bits) {
  std::atomic_ref<std::uint32_t> entry(*address);
  entry.store(entry.load(std::memory_order_relaxed) & bits, std::memory_order_relaxed);
}

// Table D (unit starts) keeps 16-bit entries, two to a word of its paged
// tables; these give an entry's address and move a 32-bit unit-start mask
// to and from its two halves (bits 0-14 and 31; bits 15-30).
inline std::uint16_t* UnitStartEntry(const CPagedIntTable& table, std::uint32_t index) {
  return table.HalfAt(index);
}

inline std::uint32_t LoadUnitStart(const CPagedIntTable& table, std::uint32_t index) {
  return std::atomic_ref<std::uint16_t>(*UnitStartEntry(table, index)).load(std::memory_order_relaxed);
}

inline void StoreUnitStart(const CPagedIntTable& table, std::uint32_t index, std::uint32_t half) {
  std::atomic_ref<std::uint16_t>(*UnitStartEntry(table, index))
      .store(static_cast<std::uint16_t>(half), std::memory_order_relaxed);
}

inline constexpr std::uint32_t UnitStartLowHalf(std::uint32_t mask) {
  return (mask & 0x7FFFu) | ((mask >> 16) & 0x8000u);
}

inline constexpr std::uint32_t UnitStartHighHalf(std::uint32_t mask) { return (mask >> 15) & 0xFFFFu; }

inline constexpr std::uint32_t UnitStartOfHalves(std::uint32_t low, std::uint32_t high) {
  return (low & 0x7FFFu) | ((low & 0x8000u) << 16) | (high << 15);
}

// Words of a table D half that covers count entries.
inline constexpr std::uint32_t UnitStartWords(std::uint32_t count) { return (count >> 1) + (count & 1); }

// Calls f(entries, n) for each run of consecutive entries of the table (one
// run per page), in index order: a walk over every entry without a page
// lookup per entry.
template <class F>
void ForEachEntryRun(const CPagedIntTable& table, F f) {
  const std::uint32_t count = table.Count();
  const std::uint32_t pageSize = 1u << table.PageShift();
  for (std::uint32_t first = 0; first < count; first += pageSize) {
    f(table.ElementAt(first), std::min(pageSize, count - first));
  }
}

}  // namespace trapool_detail
