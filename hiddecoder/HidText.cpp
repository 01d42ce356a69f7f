/*
 * Measures text in layout units, pads lines to the value column, dumps bytes as hexadecimal text
 * and turns the bit order of bytes round. The functions keep no state between calls.
 * FillToValueColumn relies on TextWidth, so the character table decides how many tabs a line gets.
 * HexDump only reads the caller's bytes, while ReverseBitsInPlace overwrites them.
 */
#include "hiddecoder/HidText.h"

#include <cstdio>

namespace hiddecoder {

namespace {

// Widths of the characters 32 to 127 (blank to DEL); control characters
// count 3, characters above 127 count as an average letter.
constexpr std::uint8_t kCharWidths[96] = {
    3, 3, 5, 7, 6, 8, 6, 2, 3, 3, 4, 6, 3, 3, 3, 5,      // blank to /
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 3, 3, 6, 6, 6, 6,      // 0 to ?
    11, 7, 7, 7, 8, 7, 6, 8, 8, 3, 5, 7, 6, 9, 8, 8,     // @ to O
    7, 8, 8, 7, 7, 8, 7, 11, 7, 7, 7, 3, 5, 3, 6, 6,     // P to _
    3, 6, 6, 6, 6, 6, 3, 6, 6, 2, 2, 6, 2, 8, 6, 6,      // ` to o
    6, 6, 3, 5, 3, 6, 6, 8, 5, 5, 5, 4, 2, 4, 7, 3};     // p to DEL

constexpr int kControlWidth = 3;
constexpr int kUpperWidth = 6;

}  // namespace

int TextWidth(std::string_view text) {
  int width = 0;
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    int w = kUpperWidth;
    if (code < 32) w = kControlWidth;
    else if (code < 128) w = kCharWidths[code - 32];
    width += 1 + w;
  }
  return width;
}

void FillToValueColumn(std::string& line) {
  const int width = TextWidth(line);
  if (width >= kValueColumn) return;
  // Each started tab stop counts as used: width 60 gives 60 / 56 = 1, so 5 tabs; width 335 still
  // gets one.
  line.append(static_cast<std::size_t>(6 - width / kTabWidth), '\t');
}

std::string HexDump(const std::uint8_t* data, std::size_t length) {
  std::string text = "Data : \t";
  text.reserve(text.size() + length * 5 + length / 11 * 3 + 2);
  char cell[8];
  for (std::size_t i = 0; i < length; ++i) {
    std::snprintf(cell, sizeof cell, "0x%02X ", data[i]);
    text += cell;
    if ((i + 1) % 11 == 0) text += "\r\n\t";
  }
  text += "\r\n";
  return text;
}

void ReverseBitsInPlace(std::uint8_t* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    std::uint8_t b = data[i];
    // Swaps nibbles, then pairs, then neighbours: 0x01 becomes 0x10, 0x40, 0x80. A second call
    // restores the data.
    b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    data[i] = b;
  }
}

}  // namespace hiddecoder
