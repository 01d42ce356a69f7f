/*
 * Checks text conversion between code pages and UTF-8, small string helpers, and line-wise reading
 * and writing of files. The writer tests compare the target file before and after Commit, because
 * a new text may replace the old one only as a whole. Files are read back byte for byte so that
 * line ends count.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/Text.h"
#include "tools/testsupport/TestFolder.h"

namespace {

using testsupport::TestFolder;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// All 256 byte values in order, the zero byte included, which is why the string is built by
// appending.
std::string AllBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

TEST(Text, CodePagesConvertBothWays) {
  EXPECT_EQ(platform::Cp1252ToUtf8("\x80 caf\xE9 \x93q\x94"), "\u20AC caf\u00E9 \u201Cq\u201D");
  EXPECT_EQ(platform::Utf8ToCp1252("\u20AC caf\u00E9 \u201Cq\u201D"), "\x80 caf\xE9 \x93q\x94");
  // Each character without a counterpart becomes one '?', not one per UTF-8 byte.
  EXPECT_EQ(platform::Utf8ToCp1252("\u65E5 \u2554"), "? ?");  // not in the code page
  EXPECT_EQ(platform::Cp437ToUtf8("\xC9\xCD\xBB \xE1\xE6"), "\u2554\u2550\u2557 \u00DF\u00B5");
  EXPECT_EQ(platform::Utf8ToCp437("\u2554\u2550\u2557 \u00DF"), "\xC9\xCD\xBB \xE1");
  EXPECT_EQ(platform::Utf8ToCp437("\u20AC"), "?");
  // Every byte survives a round trip, controls and undefined bytes included.
  EXPECT_EQ(platform::Utf8ToCp1252(platform::Cp1252ToUtf8(AllBytes())), AllBytes());
  EXPECT_EQ(platform::Utf8ToCp437(platform::Cp437ToUtf8(AllBytes())), AllBytes());
  // Broken UTF-8 becomes '?' per bad byte, never a crash.
  EXPECT_EQ(platform::Utf8ToCp1252("a\xC3"), "a?");
  // A three-byte sequence cut short after two bytes gives two marks.
  EXPECT_EQ(platform::Utf8ToCp1252("\xE2\x82"), "??");
  // The length 8 is given because the data contains zero bytes. The units are 0041, 20AC and the
  // surrogate pair D83D DE00, which joins into U+1F600.
  EXPECT_EQ(platform::Utf16LeToUtf8(std::string("A\0\xAC\x20\x3D\xD8\x00\xDE", 8)), "A\u20AC\U0001F600");
}

TEST(Text, StrFormat) {
  EXPECT_EQ(platform::StrFormat("%2X.%02X", 0x2, 0x15), " 2.15");
  EXPECT_EQ(platform::StrFormat(", Build %d", 358), ", Build 358");
  const std::string longText(1000, 'x');
  EXPECT_EQ(platform::StrFormat("[%s]", longText.c_str()), "[" + longText + "]");
}

TEST(Text, SplitLinesAcceptsLfAndCrLf) {
  using V = std::vector<std::string>;
  // Empty text has no lines, not one empty line.
  EXPECT_EQ(platform::SplitLines(""), V{});
  EXPECT_EQ(platform::SplitLines("a\r\nb\nc"), (V{"a", "b", "c"}));
  // A line end closes a line and does not open another, so the two here give "a" and one empty
  // line.
  EXPECT_EQ(platform::SplitLines("a\n\n"), (V{"a", ""}));
  EXPECT_EQ(platform::SplitLines("a\rb\r\n"), (V{"a\rb"}));  // a lone CR is text
  EXPECT_EQ(platform::TrimSpaces(" \t x y \r\n"), "x y");
  EXPECT_TRUE(platform::EqualsNoCase("Misc", "mISC"));
  // Only ASCII letters change; the byte E9 is left alone.
  EXPECT_EQ(platform::ToUpper("ab\xE9"), "AB\xE9");
}

TEST(Text, ReaderAcceptsLfAndCrLfAcrossBufferBoundaries) {
  TestFolder dir;
  // A CR LF pair split across the reader's 64 KB chunks and a long line.
  std::string first(64 * 1024 - 1, 'a');
  // The first line is 65535 characters long, so its CR is the last byte of the first 64 KB and its
  // LF the first byte of the next. This line then spans several chunks.
  std::string longLine(200000, 'b');
  const std::string content = first + "\r\n" + longLine + "\nshort\r\n\r\nlast";
  std::ofstream(dir / "in.txt", std::ios::binary) << content;
  platform::TextFileReader reader;
  ASSERT_TRUE(reader.Open(dir / "in.txt"));
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(line)) lines.push_back(line);
  // The last line has no line end and is still returned.
  EXPECT_EQ(lines, (std::vector<std::string>{first, longLine, "short", "", "last"}));
  EXPECT_FALSE(reader.Open(dir / "missing.txt"));
  // After a failed Open the reader has nothing to give, not the rest of the earlier file.
  EXPECT_FALSE(reader.ReadLine(line));
}

TEST(Text, WriterUsesTheFormatsLineEndAndCommitsAtomically) {
  TestFolder dir;
  const std::string path = dir / "report.txt";
  std::ofstream(path) << "previous";
  {
    platform::TextFileWriter writer;  // CR LF
    ASSERT_TRUE(writer.Open(path));
    writer.WriteLine("Errors:");
    // Write adds no line end, so the file finishes right after "none".
    writer.Write("none");
    EXPECT_EQ(ReadAll(path), "previous");  // nothing shows before Commit
    ASSERT_TRUE(writer.Commit());
  }
  EXPECT_EQ(ReadAll(path), "Errors:\r\nnone");
  {
    platform::TextFileWriter writer("\n");
    ASSERT_TRUE(writer.Open(path));
    writer.WriteLine(std::string(100000, 'z'));
    // Destroyed without Commit: the file stays as it was, no leftovers.
  }
  EXPECT_EQ(ReadAll(path), "Errors:\r\nnone");
  int entries = 0;
  // Counts regular files, so a temporary file left by the abandoned writer would make this 2.
  for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
  platform::TextFileWriter writer;
  EXPECT_FALSE(writer.Open(dir / "no/such/folder.txt"));
  // Without an open file Commit fails, and the error text still names the reason Open failed.
  EXPECT_FALSE(writer.Commit());
  EXPECT_NE(writer.Error().find("was not found"), std::string::npos);
  {
    platform::SimulatedFullDisk disk(dir.path(), 10);
    platform::TextFileWriter full;
    ASSERT_TRUE(full.Open(path));
    full.WriteLine(std::string(100000, 'z'));
    // Commit must report the full disk, so a caller that checks only its result does not miss a
    // lost write.
    EXPECT_FALSE(full.Commit());
    EXPECT_NE(full.Error().find("The disk is full while accessing " + path), std::string::npos);
  }
  // The failed Commit left the earlier report in place.
  EXPECT_EQ(ReadAll(path), "Errors:\r\nnone");
}

}  // namespace
