// Device-independent bitmaps written to and read from ".bmp" files: the
// bitmap-information block of a bitmap, saving it with its colour table and
// pixels, and loading a file back. Model code (no drawing): the memory map
// and the graphs hand over their pixels in DIB form; windows draw what
// LoadBitmapFile read. Any thread; failures of saving are reported through
// ShowApiErrorBox with the name of the failing step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Types.h"

// The 40-byte header of a device-independent bitmap (stored little endian).
struct BitmapInfoHeader {
  std::uint32_t size = 40;
  std::int32_t width = 0;
  std::int32_t height = 0;         // positive: rows bottom up
  std::uint16_t planes = 1;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = 0;   // 0 uncompressed, 3 bit fields
  std::uint32_t sizeImage = 0;
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::uint32_t clrUsed = 0;
  std::uint32_t clrImportant = 0;

  static constexpr std::size_t kStoredSize = 40;
};

// A bitmap-information block: the header and its colour table (entries
// stored as blue, green, red, 0).
struct BitmapInfo {
  BitmapInfoHeader header;
  std::vector<COLORREF> colors;
};

// A bitmap in memory: its geometry, its palette when it has one, and its
// pixels as rows of ((width x bits per pixel + 31) / 32) x 4 bytes, bottom
// row first (the layout of the file).
struct DibBitmap {
  int width = 0;
  int height = 0;
  int planes = 1;
  int bitsPerPixel = 24;
  std::vector<COLORREF> palette;
  std::vector<std::uint8_t> bits;

  // Bytes of one row of the pixels.
  static std::size_t RowBytes(int width, int bitsPerPixel);
};

// The information block of a bitmap: colour bits c = planes x bits per pixel
// rounded up to 1, 4, 8, 16, 24 or 32; image size from c; 2^c colours below
// 24 bits (taken from the bitmap's palette, black where it has none). Null,
// after the box "GetObject", for a bitmap without size.
std::unique_ptr<BitmapInfo> CreateBitmapInfo(const DibBitmap& bitmap);

// Writes a ".bmp" file: the 14-byte file header ("BM", total size, 0, 0,
// offset of the pixels), the information header, the colour table and the
// pixels. A failing step shows its box ("GlobalAlloc", "GetDIBits",
// "CreateFile", "WriteFile", "CloseHandle") and the next step runs; returns
// whether all succeeded.
bool SaveBitmapFile(const std::string& fileName, const BitmapInfo& info, const DibBitmap& bitmap);

// Reads a ".bmp" file into a bitmap (header, colour table and pixels); with a
// palette wanted and at most 256 colours, the colour table as a palette.
// False, silently, when the file cannot be read or is no bitmap file.
bool LoadBitmapFile(const std::string& fileName, DibBitmap& bitmap, BitmapInfo* info = nullptr,
                    std::vector<COLORREF>* palette = nullptr);
