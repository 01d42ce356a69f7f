// The Intel HEX reader of firmware images.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device/IntelHexImage.h"

namespace {

std::string Record(int address, int type, const std::vector<int>& data, const char* end = "\r\n") {
  char buffer[600];
  int sum = static_cast<int>(data.size()) + (address >> 8) + (address & 0xFF) + type;
  int n = std::snprintf(buffer, sizeof buffer, ":%02X%04X%02X", static_cast<int>(data.size()), address, type);
  for (int b : data) {
    n += std::snprintf(buffer + n, sizeof buffer - static_cast<std::size_t>(n), "%02X", b);
    sum += b;
  }
  std::snprintf(buffer + n, sizeof buffer - static_cast<std::size_t>(n), "%02X%s", (0x100 - (sum & 0xFF)) & 0xFF, end);
  return buffer;
}

struct Parsed {
  int result;
  std::uint32_t length;
  std::uint32_t sum;
  std::vector<std::uint8_t> image;
};

Parsed Parse(const std::string& text, std::size_t capacity = 65600, std::uint32_t sum = 0) {
  Parsed p{0, 0xDEAD, sum, std::vector<std::uint8_t>(capacity, 0)};
  p.result = ParseIntelHexImage(text.data(), text.size(), p.image.data(), capacity, p.length, p.sum);
  return p;
}

const std::string kEnd = ":00000001FF\r\n";

}  // namespace

TEST(IntelHex, EndRecordAloneGivesAnEmptyImage) {
  const Parsed p = Parse(kEnd, 16, 0x1234);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.length, 0u);
  EXPECT_EQ(p.sum, 0x1234u);
}

TEST(IntelHex, DataRecordsFromTheLowestAddressOn) {
  std::vector<int> a(16), b(16);
  for (int i = 0; i < 16; ++i) {
    a[static_cast<std::size_t>(i)] = 0xF0 + i;
    b[static_cast<std::size_t>(i)] = 0x10 + i;
  }
  // Records out of order; the image starts at the lowest address.
  const Parsed p = Parse(Record(0x0110, 0, b) + Record(0x0100, 0, a) + kEnd);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.length, 32u);
  EXPECT_EQ(p.image[0], 0xF0);
  EXPECT_EQ(p.image[16], 0x10);
  std::uint32_t sum = 0;
  for (int v : a) sum += static_cast<std::uint32_t>(v);
  for (int v : b) sum += static_cast<std::uint32_t>(v);
  EXPECT_EQ(p.sum, sum & 0xFFFF);
}

TEST(IntelHex, SumIsKeptToSixteenBits) {
  std::vector<int> ff(252, 0xFF);
  std::string text;
  for (int i = 0; i < 2; ++i) text += Record(i * 252, 0, ff);
  const Parsed p = Parse(text + kEnd, 65600, 0xFFFF);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.sum, (0xFFFFu + 504u * 0xFF) & 0xFFFF);
}

TEST(IntelHex, RefusedTexts) {
  std::string badChecksum = Record(0, 0, {1, 2});
  badChecksum[badChecksum.size() - 3] = badChecksum[badChecksum.size() - 3] == '0' ? '1' : '0';
  const struct {
    const char* what;
    std::string text;
    int result;
  } cases[] = {
      {"empty", "", -1},
      {"wrong checksum", badChecksum + kEnd, -2},
      {"extended address record", Record(0, 4, {0, 1}) + kEnd, -3},
      {"no end record", Record(0, 0, {1, 2}), -2},
      {"lower-case digits", Record(0, 0, {0xAB}) .replace(9, 2, "ab") + kEnd, -2},
      {"image past the buffer", Record(0, 0, {1}) + Record(0xFFF0, 0, {2}) + kEnd, kHexImageTooLarge},
      // 253 data bytes: more than the record buffer holds. Its last data
      // byte and checksum are chosen so that a reader that stops at the
      // buffer's end takes them for checksum and line end and reads on.
      {"record of more than 252 data bytes",
       [] {
         std::string text = ":FD000000";
         for (int i = 0; i < 252; ++i) text += "01";
         return text + "0700" + kEnd;
       }(),
       -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Parse(c.text, 1024).result, c.result);
  }
}

// A line ends in CR LF or in LF alone (a file written on this system), in
// any mix; the last line may have none. Other characters after a record
// still end the text there.
TEST(IntelHex, LinesEndInCarriageReturnAndLineFeedOrLineFeedAlone) {
  const std::vector<int> a{0x10, 0x11, 0x12}, b{0x20, 0x21};
  const Parsed crlf = Parse(Record(0x0100, 0, a) + Record(0x0103, 0, b) + kEnd);
  ASSERT_EQ(crlf.result, 0);
  ASSERT_EQ(crlf.length, 5u);
  const struct {
    const char* what;
    std::string text;
  } same[] = {
      {"line feeds only", Record(0x0100, 0, a, "\n") + Record(0x0103, 0, b, "\n") + ":00000001FF\n"},
      {"mixed", Record(0x0100, 0, a, "\n") + Record(0x0103, 0, b) + ":00000001FF\n"},
      {"no line end after the end record", Record(0x0100, 0, a, "\n") + Record(0x0103, 0, b, "\n") + ":00000001FF"},
  };
  for (const auto& c : same) {
    SCOPED_TRACE(c.what);
    const Parsed p = Parse(c.text);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.length, crlf.length);
    EXPECT_EQ(p.sum, crlf.sum);
    EXPECT_TRUE(std::equal(p.image.begin(), p.image.begin() + 5, crlf.image.begin()));
  }
  // Lower-case digits are still refused in a file with LF line ends.
  std::string lower = Record(0, 0, {0xAB}, "\n");
  lower.replace(9, 2, "ab");
  EXPECT_NE(Parse(lower + ":00000001FF\n").result, 0);
  // A blank line is no line end: the record after it is not reached.
  EXPECT_EQ(Parse(Record(0, 0, {1}, "\n\n") + kEnd).result, -2);
}

TEST(IntelHex, LowerCaseDigitSetsTheErrorFlag) {
  bool error = false;
  int code = 0;
  EXPECT_EQ(HexDigitValue('a', error, code), 0);
  EXPECT_TRUE(error);
  EXPECT_EQ(code, kHexNotADigit);
  error = false;
  EXPECT_EQ(HexDigitValue('F', error, code), 15);
  EXPECT_FALSE(error);
}
