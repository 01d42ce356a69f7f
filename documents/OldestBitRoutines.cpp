/*
 * Turns packed bus bytes into vectors holding one bit per element, works on those, and packs them
 * again. ExtractBits and PackBits are the two ends, with the same bit order; the run reduction and
 * the removal of stuffing take and return such vectors, so they can be chained between them.
 */
#include "documents/OldestBitRoutines.h"

namespace oldestbits {

int CountLeadingOnes(std::uint8_t byte, int fromBit) {
  int n = 0;
  for (int bit = fromBit; bit >= 0 && (byte & (1 << bit)); --bit) ++n;
  return n;
}

int CountLeadingZeros(std::uint8_t byte, int fromBit) {
  int n = 0;
  for (int bit = fromBit; bit >= 0 && !(byte & (1 << bit)); --bit) ++n;
  return n;
}

std::vector<std::uint8_t> ExtractBits(const std::uint8_t* bytes, std::uint64_t first, std::uint64_t end) {
  std::vector<std::uint8_t> bits;
  if (end <= first) return bits;
  bits.reserve(static_cast<std::size_t>(end - first));
  // Bit 10, for example, is in byte 1 and is shifted down by 5.
  for (std::uint64_t b = first; b < end; ++b) bits.push_back((bytes[b / 8] >> (7 - b % 8)) & 1);
  return bits;
}

std::vector<std::uint8_t> ReduceEightToOne(const std::vector<std::uint8_t>& bits) {
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  while (i < bits.size()) {
    std::size_t j = i;
    while (j < bits.size() && bits[j] == bits[i]) ++j;
    // Adding 4 rounds to the nearest: a run of 12 gives 2, one of 11 gives 1. A run of 3 gives 0
    // and is raised to 1 below, so no run vanishes.
    std::size_t n = (j - i + 4) / 8;
    if (n == 0) n = 1;
    out.insert(out.end(), n, bits[i]);
    i = j;
  }
  return out;
}

std::vector<std::uint8_t> RemoveBitStuffing(const std::vector<std::uint8_t>& bits, int* errorBit) {
  std::vector<std::uint8_t> out;
  out.reserve(bits.size());
  int ones = 0;
  if (errorBit) *errorBit = -1;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (ones == 6) {
      if (bits[i] == 0) {
        ones = 0;
        continue;  // the stuffed bit
      }
      // The offending one is not output, so seven ones at the start report index 6.
      if (errorBit) *errorBit = static_cast<int>(out.size());
      break;
    }
    out.push_back(bits[i]);
    ones = bits[i] ? ones + 1 : 0;
  }
  return out;
}

std::vector<std::uint8_t> PackBits(const std::vector<std::uint8_t>& bits) {
  std::vector<std::uint8_t> bytes(bits.size() / 8, 0);
  for (std::size_t i = 0; i < bytes.size() * 8; ++i)
    if (bits[i]) bytes[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
  return bytes;
}

}  // namespace oldestbits
