// Table access helpers of the record store. Entries of the sibling and
// unit-start tables are read by navigating threads while the job thread
// links a higher level, so they are read and written as relaxed atomics.
#pragma once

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

}  // namespace trapool_detail
