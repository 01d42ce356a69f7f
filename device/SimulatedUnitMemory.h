// What a simulated two-channel unit holds after a recording, for the tests
// and tours that need a unit with something to upload: count full-speed IN
// tokens to address 1, endpoint 1 on each of the two channels, as a
// two-channel unit stores them (each 32-bit half byte-swapped).
#pragma once

#include <cstdint>
#include <string>

inline std::string SimulatedTwoChannelMemory(int count) {
  std::string out;
  auto word = [&out](std::uint32_t w0, std::uint32_t w1) {
    for (std::uint32_t w : {w0, w1})
      for (int b = 3; b >= 0; --b) out.push_back(static_cast<char>(w >> (8 * b)));
  };
  std::uint32_t t = 0;
  for (int i = 0; i < count; ++i) {
    for (std::uint32_t ch : {0u, 1u}) {
      t += 0x100;
      word(0xC0000000u | (t & 0xFFFF) | (((t >> 16) & 0x1FFF) << 16), (ch << 12) | (1u << 8) | 0x80);
      word((ch << 20) | (1u << 29) | (2u << 16) | (2u << 24), 0x00588169);
    }
  }
  return out;
}
