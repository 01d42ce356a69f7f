// Text helpers shared by the plug-in's decoders: the width measure of the
// report layout, the value column, the hexadecimal dump and the bit order
// of bus data. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hiddecoder {

// The value column of the report-descriptor listing, in width units: six
// tab stops of 56 units.
inline constexpr int kValueColumn = 336;
inline constexpr int kTabWidth = 56;

// The width of a text in the layout's units: one per character plus the
// character's own width from the layout's font table.
int TextWidth(std::string_view text);
// Appends tabs up to the value column (none when the line reaches it).
void FillToValueColumn(std::string& line);
// "Data : \t" and each byte as "0x%02X ", a line break after every 11th
// byte, then "\r\n".
std::string HexDump(const std::uint8_t* data, std::size_t length);
// Exchanges bit 0 with 7, 1 with 6, 2 with 5 and 3 with 4 of every byte:
// the analyzer stores bus data in that order.
void ReverseBitsInPlace(std::uint8_t* data, std::size_t length);

}  // namespace hiddecoder
