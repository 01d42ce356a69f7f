/*
 * Writes DIB pixels to BMP files and reads them back. To save, a caller has CreateBitmapInfo
 * derive the header and colour table from a DibBitmap, then passes both to SaveBitmapFile, which
 * puts headers, colours and pixels in file order. LoadBitmapFile goes the other way and checks the
 * sizes before it fills the caller's objects. Saving reports failures through ShowApiErrorBox,
 * while loading only returns false.
 */
#include "trace/BitmapFile.h"

#include <cstring>
#include <memory>

#include "platform/core/File.h"
#include "trace/FormatUtil.h"

namespace {

constexpr std::size_t kFileHeaderSize = 14;

// Low byte first, whatever the host's byte order; bits above the lowest 16 are dropped.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t Get16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t Get32(const std::uint8_t* p) {
  // Each byte is widened before the shift, since a top byte of 0x80 or more would not fit a signed
  // int.
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// Rounds up to the next listed depth: 15 gives 16, and anything above 24 gives 32.
int RoundColorBits(int bits) {
  for (int c : {1, 4, 8, 16, 24}) {
    if (bits <= c) return c;
  }
  return 32;
}

// Rows are padded to whole 32-bit units: 10 pixels of 24 bits are 240 bits, so 32 bytes instead of
// 30. A negative height counts by its magnitude, so -3 such rows take 96 bytes.
std::uint32_t ImageSize(std::int32_t width, std::int32_t height, int colorBits) {
  const std::uint64_t row = ((std::uint64_t(width) * colorBits + 31) & ~std::uint64_t{31}) / 8;
  return static_cast<std::uint32_t>(row * static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : height));
}

}  // namespace

// Multiplies in size_t, as width times depth can exceed an int.
std::size_t DibBitmap::RowBytes(int width, int bitsPerPixel) {
  return ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel) + 31) / 32) * 4;
}

std::unique_ptr<BitmapInfo> CreateBitmapInfo(const DibBitmap& bitmap) {
  if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.planes <= 0 || bitmap.bitsPerPixel <= 0) {
    ShowApiErrorBox("GetObject");
    return nullptr;
  }
  const int c = RoundColorBits(bitmap.planes * bitmap.bitsPerPixel);
  auto info = std::make_unique<BitmapInfo>();
  BitmapInfoHeader& h = info->header;
  h.width = bitmap.width;
  h.height = bitmap.height;
  h.planes = static_cast<std::uint16_t>(bitmap.planes);
  h.bitCount = static_cast<std::uint16_t>(bitmap.bitsPerPixel);
  h.compression = 0;
  h.sizeImage = ImageSize(h.width, h.height, c);
  // The table size follows the rounded depth: 4 bits give 16 entries, 24 and 32 bits none. Entries
  // the bitmap's palette does not supply stay 0.
  h.clrUsed = c < 24 ? (1u << c) : 0;
  h.clrImportant = 0;
  info->colors.assign(h.clrUsed, 0);
  for (std::size_t i = 0; i < info->colors.size() && i < bitmap.palette.size(); ++i) info->colors[i] = bitmap.palette[i];
  return info;
}

bool SaveBitmapFile(const std::string& fileName, const BitmapInfo& info, const DibBitmap& bitmap) {
  bool ok = true;
  const BitmapInfoHeader& h = info.header;
  // The pixels in the layout the header describes.
  std::vector<std::uint8_t> pixels;
  try {
    pixels.assign(h.sizeImage, 0);
  } catch (const std::bad_alloc&) {
    ShowApiErrorBox("GlobalAlloc");
    ok = false;
  }
  // An empty buffer with a nonzero sizeImage means the allocation failed, so there is nothing to
  // copy into.
  if (!pixels.empty() || h.sizeImage == 0) {
    if (bitmap.bits.size() < pixels.size()) {
      ShowApiErrorBox("GetDIBits");
      ok = false;
    }
    std::memcpy(pixels.data(), bitmap.bits.data(), std::min(pixels.size(), bitmap.bits.size()));
  }

  const std::uint32_t colors = static_cast<std::uint32_t>(info.colors.size());
  // With a 40-byte info header and 16 colours the pixels start at 14 + 40 + 64 = 118.
  const std::uint32_t offset = static_cast<std::uint32_t>(kFileHeaderSize + h.size + 4 * colors);
  std::vector<std::uint8_t> head;
  head.push_back('B');
  head.push_back('M');
  Put32(head, offset + h.sizeImage);
  Put16(head, 0);
  Put16(head, 0);
  Put32(head, offset);
  // The order and widths of these fields must match the offsets LoadBitmapFile reads from.
  Put32(head, h.size);
  Put32(head, static_cast<std::uint32_t>(h.width));
  // The cast keeps the bit pattern, so a negative height comes back negative on loading.
  Put32(head, static_cast<std::uint32_t>(h.height));
  Put16(head, h.planes);
  Put16(head, h.bitCount);
  Put32(head, h.compression);
  Put32(head, h.sizeImage);
  Put32(head, static_cast<std::uint32_t>(h.xPelsPerMeter));
  Put32(head, static_cast<std::uint32_t>(h.yPelsPerMeter));
  Put32(head, h.clrUsed);
  Put32(head, h.clrImportant);
  // Colours are stored blue first with a zero fourth byte; LoadBitmapFile swaps them back.
  for (COLORREF color : info.colors) {
    head.push_back(static_cast<std::uint8_t>(RgbBlue(color)));
    head.push_back(static_cast<std::uint8_t>(RgbGreen(color)));
    head.push_back(static_cast<std::uint8_t>(RgbRed(color)));
    head.push_back(0);
  }

  // Written under a temporary name and renamed over the old file once
  // complete.
  std::unique_ptr<platform::FileReplacement> file;
  try {
    file = std::make_unique<platform::FileReplacement>(fileName);
  } catch (const platform::FileException& e) {
    ShowApiErrorBox("CreateFile", e);
    return false;
  }
  // A file whose writes failed does not replace the old one.
  bool written = true;
  // After one failed write the later ones and the commit are skipped, so the failure is reported
  // once.
  auto write = [&](const std::vector<std::uint8_t>& bytes) {
    try {
      if (written) file->Write(bytes.data(), bytes.size());
    } catch (const platform::FileException& e) {
      ShowApiErrorBox("WriteFile", e);
      written = ok = false;
    }
  };
  write(head);
  write(pixels);
  try {
    if (written) file->Commit();
  } catch (const platform::FileException& e) {
    ShowApiErrorBox("CloseHandle", e);
    ok = false;
  }
  return ok;
}

// Every failing return comes before the first assignment to the caller's objects, so they keep
// their old contents on false. infoOut and palette may be null.
bool LoadBitmapFile(const std::string& fileName, DibBitmap& bitmap, BitmapInfo* infoOut, std::vector<COLORREF>* palette) {
  platform::File file;
  if (!file.Open(fileName, platform::File::modeRead | platform::File::shareDenyNone)) return false;
  std::vector<std::uint8_t> bytes;
  try {
    const std::uint64_t length = file.GetLength();
    // The file must hold at least both headers, and the upper limit of 1 GiB bounds the buffer
    // allocated next.
    if (length < kFileHeaderSize + BitmapInfoHeader::kStoredSize || length > (1u << 30)) return false;
    bytes.resize(static_cast<std::size_t>(length));
    if (file.Read(bytes.data(), static_cast<std::uint32_t>(bytes.size())) != bytes.size()) return false;
  } catch (const platform::FileException&) {
    return false;
  }
  if (bytes[0] != 'B' || bytes[1] != 'M') return false;
  const std::uint8_t* p = bytes.data() + kFileHeaderSize;
  BitmapInfoHeader h;
  h.size = Get32(p);
  h.width = static_cast<std::int32_t>(Get32(p + 4));
  h.height = static_cast<std::int32_t>(Get32(p + 8));
  h.planes = static_cast<std::uint16_t>(Get16(p + 12));
  h.bitCount = static_cast<std::uint16_t>(Get16(p + 14));
  h.compression = Get32(p + 16);
  h.sizeImage = Get32(p + 20);
  h.xPelsPerMeter = static_cast<std::int32_t>(Get32(p + 24));
  h.yPelsPerMeter = static_cast<std::int32_t>(Get32(p + 28));
  h.clrUsed = Get32(p + 32);
  h.clrImportant = Get32(p + 36);
  // Longer info headers are accepted, and a negative height is valid; only zero is refused.
  if (h.size < BitmapInfoHeader::kStoredSize || h.width <= 0 || h.height == 0 || h.bitCount == 0 || h.bitCount > 32) {
    return false;
  }
  // Colour entries: the colours-used field, else 2^bits below 16 bits; bit
  // fields add three masks.
  std::uint64_t colors = h.clrUsed ? h.clrUsed : (h.bitCount <= 8 ? (1u << h.bitCount) : 0);
  // The masks count as table entries, so they also end up in bitmap.palette.
  if (h.bitCount > 8 && h.compression == 3) colors += 3;
  // The table starts after the header's own stated size. An 8-bit file with a 40-byte header and
  // clrUsed 0 has 256 entries, so its pixels are taken from 14 + 40 + 1024 = 1078.
  const std::uint64_t tableStart = kFileHeaderSize + h.size;
  const std::uint64_t pixelStart = tableStart + 4 * colors;
  const std::uint64_t rowBytes = DibBitmap::RowBytes(h.width, h.bitCount);
  const std::uint64_t rows = h.height < 0 ? -std::int64_t{h.height} : h.height;
  if (pixelStart + rowBytes * rows > bytes.size()) return false;

  bitmap.width = h.width;
  // The height is stored positive and the rows keep their file order, so only the header in
  // infoOut still shows a negative height.
  bitmap.height = static_cast<int>(rows);
  bitmap.planes = h.planes;
  bitmap.bitsPerPixel = h.bitCount;
  bitmap.palette.clear();
  for (std::uint64_t i = 0; i < colors; ++i) {
    const std::uint8_t* e = bytes.data() + tableStart + 4 * i;
    bitmap.palette.push_back(MakeRgb(e[2], e[1], e[0]));
  }
  bitmap.bits.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pixelStart),
                     bytes.begin() + static_cast<std::ptrdiff_t>(pixelStart + rowBytes * rows));
  if (infoOut) {
    infoOut->header = h;
    infoOut->colors = bitmap.palette;
  }
  // For deeper pictures or larger tables the caller's palette is left as it was, though the load
  // succeeds.
  if (palette && colors <= 256 && h.bitCount <= 8) *palette = bitmap.palette;
  return true;
}
