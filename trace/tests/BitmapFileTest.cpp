/*
 * Saves small bitmaps to files, checks the written bytes at fixed offsets and loads them back.
 * Failing calls are checked through their return values and, for creating and saving, through the
 * texts of the message boxes that a recorder collects. The last test uses the same folder fixture
 * for the seek arithmetic of the trace file handle.
 */
#include "trace/BitmapFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"
#include "trace/CTraceFileHandle.h"

namespace {

class BitmapFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return folder_ / name; }
  // A file that cannot be opened gives an empty vector, so a failed save shows up as a wrong size.
  static std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Reads a little-endian number; the caller makes sure that four bytes are there. The top byte is
  // widened before its shift, since a value of 128 or more would not fit a signed int.
  static std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
  }

  testsupport::TestFolder folder_;
};

TEST_F(BitmapFileTest, TwentyFourBitBitmapWritesHeaderAndPixels) {
  // 3 x 2 pixels, 24 bits: rows of 9 bytes padded to 12.
  DibBitmap bitmap;
  bitmap.width = 3;
  bitmap.height = 2;
  bitmap.bitsPerPixel = 24;
  bitmap.bits.resize(DibBitmap::RowBytes(3, 24) * 2);
  // Every byte differs, the row padding included, so a shifted or reordered row would fail the
  // comparison below.
  for (std::size_t i = 0; i < bitmap.bits.size(); ++i) bitmap.bits[i] = static_cast<std::uint8_t>(i);
  auto info = CreateBitmapInfo(bitmap);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->header.sizeImage, 24u);
  EXPECT_EQ(info->header.clrUsed, 0u);
  EXPECT_TRUE(info->colors.empty());

  const std::string path = Path("pixels.bmp");
  platform::RecordingMessageBoxes boxes;
  ASSERT_TRUE(SaveBitmapFile(path, *info, bitmap));
  EXPECT_TRUE(boxes.Shown().empty());
  const auto bytes = ReadAll(path);
  // File header, information header and pixels: 78 bytes. As an assertion it also stops the test
  // before the fixed offsets below could run past a shorter file.
  ASSERT_EQ(bytes.size(), 14u + 40u + 24u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(U32(bytes, 2), 78u);   // total size
  EXPECT_EQ(U32(bytes, 6), 0u);    // reserved words
  EXPECT_EQ(U32(bytes, 10), 54u);  // offset of the pixels
  EXPECT_EQ(U32(bytes, 14), 40u);
  EXPECT_EQ(U32(bytes, 18), 3u);
  EXPECT_EQ(U32(bytes, 22), 2u);
  EXPECT_EQ(bytes[26] | (bytes[27] << 8), 1);   // planes
  EXPECT_EQ(bytes[28] | (bytes[29] << 8), 24);  // bits per pixel
  EXPECT_EQ(U32(bytes, 30), 0u);                // uncompressed
  EXPECT_EQ(U32(bytes, 34), 24u);
  // The pixels are expected exactly as they lie in memory, with the rows neither flipped nor
  // repacked.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 54, bytes.end()), bitmap.bits);

  DibBitmap back;
  BitmapInfo backInfo;
  ASSERT_TRUE(LoadBitmapFile(path, back, &backInfo));
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.bitsPerPixel, 24);
  EXPECT_EQ(back.bits, bitmap.bits);
  EXPECT_EQ(backInfo.header.sizeImage, 24u);
}

TEST_F(BitmapFileTest, PaletteBitmapKeepsItsColourTable) {
  DibBitmap bitmap;
  bitmap.width = 10;
  bitmap.height = 1;
  bitmap.bitsPerPixel = 3;  // rounded up to 4 colour bits: 16 colours
  bitmap.palette = {MakeRgb(255, 0, 0), MakeRgb(0, 255, 0), MakeRgb(1, 2, 3)};
  // The rows are sized for the rounded 4 bits: 40 bits fill two 32-bit units, so 8 bytes.
  bitmap.bits.assign(DibBitmap::RowBytes(10, 4), 0x12);
  auto info = CreateBitmapInfo(bitmap);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->header.bitCount, 3);   // as the bitmap has it
  EXPECT_EQ(info->header.clrUsed, 16u);
  EXPECT_EQ(info->header.sizeImage, 8u);  // (10 x 4 + 31) / 32 x 4
  const std::string path = Path("palette.bmp");
  ASSERT_TRUE(SaveBitmapFile(path, *info, bitmap));
  const auto bytes = ReadAll(path);
  // The table takes 16 entries of 4 bytes although only three colours were given, which puts the
  // pixels at 118.
  EXPECT_EQ(U32(bytes, 10), 14u + 40u + 64u);
  // Entries are stored blue, green, red and a zero byte, from offset 54 on. Colour 2 therefore
  // starts at 54 + 2 x 4 = 62.
  EXPECT_EQ(bytes[54], 0);     // blue of colour 0
  EXPECT_EQ(bytes[56], 255);   // red of colour 0
  EXPECT_EQ(bytes[62], 3);     // blue of colour 2
  EXPECT_EQ(bytes[64], 1);     // red of colour 2
  EXPECT_EQ(bytes[57], 0);

  // Loading asks for 2^bits colours when the bit count is not rounded; here
  // the file says 16 colours used.
  DibBitmap back;
  std::vector<COLORREF> palette;
  ASSERT_TRUE(LoadBitmapFile(path, back, nullptr, &palette));
  ASSERT_EQ(palette.size(), 16u);
  // The three parts of this colour differ, so a swap of red and blue on the way back would be
  // noticed.
  EXPECT_EQ(palette[2], MakeRgb(1, 2, 3));
}

TEST_F(BitmapFileTest, FailuresAreReportedByStepName) {
  platform::RecordingMessageBoxes boxes;
  DibBitmap empty;
  // A bitmap without size or pixels gives a null result as well as a message.
  EXPECT_EQ(CreateBitmapInfo(empty), nullptr);
  ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"GetObject"});

  DibBitmap bitmap;
  bitmap.width = 2;
  bitmap.height = 2;
  bitmap.bits.assign(16, 0);
  auto info = CreateBitmapInfo(bitmap);
  // Drops the message of the step before, so that the list compared next holds just what this save
  // reports.
  boxes.Clear();
  const std::string nowhere = folder_.path() + "/no/such/folder/x.bmp";
  EXPECT_FALSE(SaveBitmapFile(nowhere, *info, bitmap));
  // A call on a file names the file and why, below the call.
  EXPECT_EQ(boxes.Texts(),
            std::vector<std::string>{"CreateFile\n\n" + nowhere + " was not found. (No such file or directory)"});
  EXPECT_EQ(boxes.Shown()[0].caption, "Error");

  // Too few pixels: reported, and the file is still written.
  bitmap.bits.resize(4);
  boxes.Clear();
  const std::string path = Path("short.bmp");
  EXPECT_FALSE(SaveBitmapFile(path, *info, bitmap));
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"GetDIBits"});
  // The information was made while all 16 bytes were there, so the file keeps its full pixel size
  // although only 4 bytes were supplied.
  EXPECT_EQ(ReadAll(path).size(), 14u + 40u + 16u);
}

TEST_F(BitmapFileTest, LoadRefusesWhatIsNoBitmap) {
  DibBitmap bitmap;
  EXPECT_FALSE(LoadBitmapFile(folder_.path() + "/missing.bmp", bitmap));
  const std::string text = Path("text.bmp");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // load. Its 75 characters exceed the 54 bytes of both headers, so shortness alone does not
  // explain the refusal.
  std::ofstream(text) << "this is not a bitmap file at all, though it is long enough to hold a header";
  EXPECT_FALSE(LoadBitmapFile(text, bitmap));
  // A bitmap header whose pixels run past the end of the file.
  DibBitmap big;
  big.width = 100;
  big.height = 100;
  big.bits.assign(DibBitmap::RowBytes(100, 24) * 100, 0);
  const std::string path = Path("cut.bmp");
  ASSERT_TRUE(SaveBitmapFile(path, *CreateBitmapInfo(big), big));
  auto bytes = ReadAll(path);
  // A row is 300 bytes, so the file of 30054 bytes is cut to 15027: both headers stay whole and
  // about half of the pixels are gone.
  bytes.resize(bytes.size() / 2);
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                static_cast<std::streamsize>(bytes.size()));
  EXPECT_FALSE(LoadBitmapFile(path, bitmap));
}

TEST_F(BitmapFileTest, TraceFileHandleSeeksFromTheStartUnsigned) {
  const std::string path = Path("seek.bin");
  CTraceFileHandle file(path, platform::File::modeCreate | platform::File::modeReadWrite);
  EXPECT_EQ(file.Seek(100, platform::File::begin), 100u);
  // A negative offset from the start is read as an unsigned 32-bit number, so -1 becomes
  // 4294967295.
  EXPECT_EQ(file.Seek(-1, platform::File::begin), 0xFFFFFFFFull);  // a 32-bit offset past 2 GB
  // An offset that needs more than 32 bits comes back whole.
  EXPECT_EQ(file.Seek(5000000000LL, platform::File::begin), 5000000000ull);
  // Relative to the current position the sign counts: the result is 4999999990.
  EXPECT_EQ(file.Seek(-10, platform::File::current), 5000000000ull - 10);
}

}  // namespace
