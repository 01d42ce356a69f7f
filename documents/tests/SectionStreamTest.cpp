#include "documents/SectionStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/File.h"
#include "tools/testsupport/TestFolder.h"

namespace {

// The byte at offset i of the test file.
std::uint8_t SectionPatternByte(std::uint64_t i) { return static_cast<std::uint8_t>(i * 7 + (i >> 8)); }

std::uint32_t SectionPatternU32(std::uint64_t at) {
  return std::uint32_t{SectionPatternByte(at)} | (std::uint32_t{SectionPatternByte(at + 1)} << 8) |
         (std::uint32_t{SectionPatternByte(at + 2)} << 16) | (std::uint32_t{SectionPatternByte(at + 3)} << 24);
}

std::string WriteSectionPatternFile(const char* name, std::uint32_t length) {
  const std::string path = testsupport::ProcessPath(name);
  std::vector<std::uint8_t> bytes(length);
  for (std::uint32_t i = 0; i < length; ++i) bytes[i] = SectionPatternByte(i);
  platform::File f(path, platform::File::modeCreate | platform::File::modeReadWrite);
  f.Write(bytes.data(), length);
  return path;
}

// Whether the read throws the file exception of the given cause.
template <class Read>
bool ThrowsSectionFileException(Read read, platform::FileException::Cause cause) {
  try {
    read();
  } catch (const platform::FileException& e) {
    return e.cause() == cause;
  }
  return false;
}

}  // namespace

// Values that cross the read-ahead buffer's ends read as the file holds them,
// and the file's position is always just behind what was read, so that the
// caller can move it or read the file directly between two reads.
TEST(SectionReader, ReadsThroughItsBufferAtTheFilesPosition) {
  const std::uint32_t length = 4 * SectionReader::kBufferSize;
  const std::string path = WriteSectionPatternFile("section-pattern.bin", length);
  platform::File f(path, platform::File::modeRead);
  f.Seek(3, platform::File::begin);
  SectionReader in(f, length - 500);
  for (std::uint64_t at = 3; at + 4 <= SectionReader::kBufferSize + 40; at += 4) {
    ASSERT_EQ(in.U32(), SectionPatternU32(at)) << at;
    ASSERT_EQ(f.GetPosition(), at + 4);
  }
  // Back into what the buffer holds, and on past it.
  f.Seek(-6, platform::File::current);
  const std::uint64_t back = f.GetPosition();
  EXPECT_EQ(in.U16(), static_cast<std::uint16_t>(SectionPatternByte(back) | (SectionPatternByte(back + 1) << 8)));
  f.Seek(70000, platform::File::current);
  EXPECT_EQ(in.U8(), SectionPatternByte(back + 2 + 70000));
  // A direct read of the file in between.
  std::uint8_t direct[3];
  ASSERT_EQ(f.Read(direct, 3), 3u);
  EXPECT_EQ(direct[0], SectionPatternByte(back + 2 + 70001));
  EXPECT_EQ(in.U8(), SectionPatternByte(back + 2 + 70004));
  // A read larger than the buffer.
  const std::uint64_t from = f.GetPosition();
  std::vector<std::uint8_t> big(SectionReader::kBufferSize + 9);
  in.Bytes(big.data(), static_cast<std::uint32_t>(big.size()));
  for (std::size_t i = 0; i < big.size(); ++i) ASSERT_EQ(big[i], SectionPatternByte(from + i)) << i;
  EXPECT_EQ(f.GetPosition(), from + big.size());
  EXPECT_EQ(in.Remaining(), length - 500 - f.GetPosition());
}

// The limit holds whatever the buffer has read: a value that crosses it is
// not read and leaves the position where it was; a limit beyond the file
// ends at the file's end; Require refuses counts that cannot fit.
TEST(SectionReader, NothingIsReadPastTheLimitOrTheFile) {
  const std::uint32_t length = 1000;
  const std::string path = WriteSectionPatternFile("section-limit.bin", length);
  platform::File f(path, platform::File::modeRead);
  f.Seek(10, platform::File::begin);
  SectionReader in(f, 21);
  EXPECT_EQ(in.U32(), SectionPatternU32(10));
  EXPECT_EQ(in.U32(), SectionPatternU32(14));
  EXPECT_EQ(in.U16(), static_cast<std::uint16_t>(SectionPatternByte(18) | (SectionPatternByte(19) << 8)));
  EXPECT_TRUE(ThrowsSectionFileException([&] { in.U16(); }, platform::FileException::endOfFile));
  EXPECT_EQ(f.GetPosition(), 20u);
  EXPECT_EQ(in.U8(), SectionPatternByte(20));
  EXPECT_TRUE(ThrowsSectionFileException([&] { in.U8(); }, platform::FileException::endOfFile));
  EXPECT_TRUE(ThrowsSectionFileException([&] { in.Skip(1); }, platform::FileException::endOfFile));

  f.Seek(990, platform::File::begin);
  SectionReader wide(f, 1u << 30);
  EXPECT_EQ(wide.Remaining(), 10u);
  EXPECT_TRUE(ThrowsSectionFileException([&] { wide.Require(3, 4); }, platform::FileException::invalidFile));
  wide.Require(2, 4);
  std::uint8_t rest[10];
  wide.Bytes(rest, 10);
  EXPECT_EQ(rest[9], SectionPatternByte(999));
  EXPECT_TRUE(ThrowsSectionFileException([&] { wide.U8(); }, platform::FileException::endOfFile));
}
