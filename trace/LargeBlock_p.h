// The diagnostic memory map's entry points used by the block functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "trace/BitmapFile.h"

namespace largeblock_detail {

// Map entry values.
constexpr std::uint8_t kMapReserved = 1;
constexpr std::uint8_t kMapCommitted = 2;
constexpr std::uint8_t kMapReleased = 3;
constexpr std::uint8_t kMapDecommitted = 4;
constexpr std::uint8_t kMapOwnPages = 15;

// Marks the entries of ceil(size / 4096) pages from the page of address
// (entries of 10 and above are kept). Nothing while the map is off.
void MarkPages(const void* address, std::size_t size, std::uint8_t value);
// Counts a change and writes "memmap_%03d.bmp" every N changes.
void CountChange();
// Writes the whole map over the start of "memmap.bin" and closes it.
void FlushMapFileForFatalError();
// The value of the map entry of an address (tests and bitmaps); 0 when off.
std::uint8_t EntryOf(const void* address);

// The picture of a map (0x7FFFF bytes of entries): 1024 x 512 pixels of
// 24 bits, entry k at (k mod 1024, k div 1024) from the top left, in the
// colour of its value.
DibBitmap MemoryMapBitmap(const std::uint8_t* map);

}  // namespace largeblock_detail
