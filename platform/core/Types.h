// Small value types shared by every layer: colours in the 0x00BBGGRR form
// that stored files and display options keep. Any thread.
#pragma once

#include <cstdint>

using COLORREF = std::uint32_t;

constexpr COLORREF MakeRgb(unsigned r, unsigned g, unsigned b) {
  return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}
constexpr unsigned RgbRed(COLORREF c) { return c & 0xFF; }
constexpr unsigned RgbGreen(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr unsigned RgbBlue(COLORREF c) { return (c >> 16) & 0xFF; }
