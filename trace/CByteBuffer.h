// A growable byte buffer that carries one bit view of a packet (its payload,
// its bits as sent with stuff bits, or the whole packet with SYNC and EOP),
// with the field layout that labels the bits and, when asked for, one value
// per bit. Owned by a record accessor: used by the accessor's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "trace/CBitFieldLayout.h"

class CByteBuffer {
 public:
  enum Kind { kPayload = 1, kStuffedBits = 2, kFullPacket = 4 };

  // Per-bit values of the stuffed and full views.
  static constexpr std::uint32_t kBitZero = 0;
  static constexpr std::uint32_t kBitOne = 1;
  static constexpr std::uint32_t kStuffBit = 2;   // a 0 the sender inserted
  static constexpr std::uint32_t kUnsetBit = 7;   // padding and copied EOP bits

 public:  // owner's thread
  CByteBuffer(int kind, std::uint32_t byteCapacity, std::uint32_t bitCount, bool withBitValues);

  // Sets kind and counts and clears the stale mark; grows the capacity (in
  // steps of 250 bytes) when the byte count exceeds it, and allocates the
  // per-bit values when asked and not present yet.
  void Reset(int kind, std::uint32_t byteCount, std::uint32_t bitCount, bool withBitValues);
  // Copies count bytes at offset; false (nothing copied) past the capacity.
  bool WriteAt(const std::uint8_t* source, std::uint32_t count, std::uint32_t offset);

  int Kind() const { return kind_; }
  std::uint8_t* Bytes() { return bytes_.data(); }
  const std::uint8_t* Bytes() const { return bytes_.data(); }
  std::uint32_t ByteCount() const { return byteCount_; }
  std::uint32_t BitCount() const { return bitCount_; }
  CBitFieldLayout& Layout() { return layout_; }
  const CBitFieldLayout& Layout() const { return layout_; }
  // One value per bit (8 per byte of capacity); null when not asked for.
  std::uint32_t* BitValues() { return bitValues_.empty() ? nullptr : bitValues_.data(); }
  const std::uint32_t* BitValues() const { return bitValues_.empty() ? nullptr : bitValues_.data(); }
  bool IsStale() const { return stale_; }
  void MarkStale() { stale_ = true; }
  std::uint32_t Capacity() const { return capacity_; }

 private:  // state
  int kind_ = kPayload;
  std::vector<std::uint8_t> bytes_;       // capacity_ bytes
  std::uint32_t byteCount_ = 0;
  std::uint32_t bitCount_ = 0;
  CBitFieldLayout layout_;
  std::vector<std::uint32_t> bitValues_;  // 8 x capacity_ values, or empty
  bool stale_ = false;
  std::uint32_t capacity_ = 0;
};
