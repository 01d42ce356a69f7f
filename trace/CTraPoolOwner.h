// What the record store asks of its owner (the trace document).
// Called on the thread that sets levels up (the document's job thread).
#pragma once

#include <cstddef>
#include <cstdint>

class CTraPoolOwner {
 public:
  virtual ~CTraPoolOwner() = default;
  // Bytes of record memory that a decoded level needs for plannedCount items.
  virtual std::size_t GetRecordMemorySize(int level, std::uint32_t plannedCount) = 0;
};
