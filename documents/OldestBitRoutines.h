// Bit-level routines for the raw bus bits of the oldest trace format (one
// bit per bit time, most significant bit first, idle as ones): leading-ones
// counts, the 8-to-1 run-length reduction of low-speed stretches recorded
// at full speed, and the removal of bit stuffing. Pure functions: any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace oldestbits {

// Number of consecutive one bits of byte from bit `fromBit` (7 = most
// significant) downwards.
int CountLeadingOnes(std::uint8_t byte, int fromBit = 7);
// Number of consecutive zero bits of byte from bit `fromBit` downwards.
int CountLeadingZeros(std::uint8_t byte, int fromBit = 7);

// Bits (0 or 1 each) of bytes from bit position `first` up to `end`.
std::vector<std::uint8_t> ExtractBits(const std::uint8_t* bytes, std::uint64_t first, std::uint64_t end);

// Each run of equal bits of n stored bits stands for round(n / 8) bits (at
// least one): a low-speed stretch recorded at full speed, reduced.
std::vector<std::uint8_t> ReduceEightToOne(const std::vector<std::uint8_t>& bits);

// Removes bit stuffing: after six consecutive ones a following zero is
// dropped. A seventh consecutive one ends the removal; errorBit is then the
// index (in the output) where it happened, else -1.
std::vector<std::uint8_t> RemoveBitStuffing(const std::vector<std::uint8_t>& bits, int* errorBit);

// Packs bits into bytes, most significant bit first; a partial last byte is
// dropped.
std::vector<std::uint8_t> PackBits(const std::vector<std::uint8_t>& bits);

}  // namespace oldestbits
