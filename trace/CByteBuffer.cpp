#include "trace/CByteBuffer.h"

#include <cstring>

namespace {
constexpr std::uint32_t kGrowStep = 250;  // an eighth of the usual 2000-byte packet buffer
}

CByteBuffer::CByteBuffer(int kind, std::uint32_t byteCapacity, std::uint32_t bitCount, bool withBitValues)
    : kind_(kind), bytes_(byteCapacity, 0), bitCount_(bitCount), capacity_(byteCapacity) {
  if (withBitValues) bitValues_.assign(std::size_t{capacity_} * 8, 0);
}

void CByteBuffer::Reset(int kind, std::uint32_t byteCount, std::uint32_t bitCount, bool withBitValues) {
  kind_ = kind;
  byteCount_ = byteCount;
  bitCount_ = bitCount;
  stale_ = false;
  if (byteCount > capacity_) {
    // Grow in fixed steps until the view fits; records are never refused
    // for their size, so the capacity has no upper limit.
    std::uint32_t capacity = capacity_;
    while (capacity < byteCount) capacity += kGrowStep;
    const bool hadBitValues = !bitValues_.empty();
    capacity_ = capacity;
    bytes_.assign(capacity_, 0);
    bitValues_.clear();
    if (hadBitValues) bitValues_.assign(std::size_t{capacity_} * 8, 0);
  }
  if (withBitValues && bitValues_.empty()) bitValues_.assign(std::size_t{capacity_} * 8, 0);
}

bool CByteBuffer::WriteAt(const std::uint8_t* source, std::uint32_t count, std::uint32_t offset) {
  if (std::uint64_t{offset} + count > capacity_) return false;
  if (count > 0) std::memcpy(bytes_.data() + offset, source, count);
  return true;
}
