/*
 * Pins the exact text and return values of the trace formatting helpers: version words, bit
 * fields, bit counting, byte groups, word-ordered data fields and the API error box. Two local
 * wrappers carry most of the checks. Field starts from a marker string, and FormatGroup supplies a
 * padded buffer and collects text, remaining count and output bytes in one Group. The data field
 * tests call the formatter directly and reuse one string, resetting the remaining count before
 * each call.
 */
#include "trace/FormatUtil.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/MessageBox.h"

namespace {

// The marker text tells a call that leaves the string alone from one that clears it: code 9 gives
// an empty string, while a width of -1 keeps "unchanged".
std::string Field(int code, int bitOrder, int n, std::uint32_t value, bool isSigned = false, bool prefix = false) {
  std::string text = "unchanged";
  FormatBitFieldValue(text, code, bitOrder, n, value, isSigned, prefix);
  return text;
}

TEST(FormatUtil, VersionWord) {
  // Both bytes are printed in hex, the high one padded with a space and the low one with a zero.
  EXPECT_EQ(FormatVersionWord(0x0102), " 1.02");
  EXPECT_EQ(FormatVersionWord(0x1A05), "1A.05");
  EXPECT_EQ(FormatVersionWord(0x0215), " 2.15");
  std::string text;
  FormatVersionWord(text, 0xFFFF);
  EXPECT_EQ(text, "FF.FF");
}

TEST(FormatUtil, BitFieldValues) {
  EXPECT_EQ(Field(1, 1, 11, 0x7FF), "7FF");
  EXPECT_EQ(Field(1, 1, 12, 0x7F), "07F");
  // With four bits, 0xE has its top bit set, so the signed reading is 14 - 16 = -2.
  EXPECT_EQ(Field(2, 1, 4, 0xE, true), "-2");
  EXPECT_EQ(Field(2, 1, 4, 0xE, false), "14");
  EXPECT_EQ(Field(2, 1, 32, 0xFFFFFFFF, true), "-1");
  EXPECT_EQ(Field(2, 1, 32, 0xFFFFFFFF, false), "4294967295");
  EXPECT_EQ(Field(3, 1, 4, 5), "0101");
  EXPECT_EQ(Field(1, 1, 8, 0x1F, false, true), "0x1F");
  EXPECT_EQ(Field(3, 1, 4, 5, false, true), "0101");   // the prefix is for hex only
  EXPECT_EQ(Field(1, 2, 4, 0x1), "8");                  // least significant bit first
  // 0x15 in seven bits is 0010101, which reads 1010100 from the other end; the width decides where
  // the mirrored bits land.
  EXPECT_EQ(Field(3, 2, 7, 0x15), "1010100");
  EXPECT_EQ(Field(1, 1, 4, 0xF5), "5");                 // bits above n are dropped
  EXPECT_EQ(Field(1, 1, 40, 0xDEADBEEF), "DEADBEEF");   // n above 31 counts as 32
  EXPECT_EQ(Field(4, 1, 16, 0x12), "12");               // hex by bytes: two digits
  EXPECT_EQ(Field(4, 1, 9, 0x5), "05");
  EXPECT_EQ(Field(9, 1, 8, 0x12), "");
  EXPECT_EQ(Field(1, 1, -1, 0x12), "unchanged");
  EXPECT_EQ(FieldDigitCount(3, 40), 32);
  EXPECT_EQ(FieldDigitCount(4, 9), 2);
  // Code 1 needs one digit per started group of four bits, so 9 bits take three digits where code
  // 4 takes two.
  EXPECT_EQ(FieldDigitCount(1, 9), 3);
}

TEST(FormatUtil, BitCounting) {
  EXPECT_EQ(CountBits32(0xFFFFFFFF), 32);
  EXPECT_EQ(CountBits32(0), 0);
  EXPECT_EQ(CountBits32(0x80000101), 3);
  EXPECT_EQ(SingleBitIndex(256), 8);
  EXPECT_EQ(SingleBitIndex(3), -1);
  // A result other than -1 does not prove that a single bit is set: 0x0103 has bits 0, 1 and 8 set
  // and gives 8, while 3 gives -1.
  EXPECT_EQ(SingleBitIndex(0x0103), 8);
  EXPECT_EQ(SingleBitIndex(1), 0);
  EXPECT_EQ(SingleBitIndex(0x80000000), 31);
  EXPECT_EQ(SingleBitIndex(0), -1);
  EXPECT_EQ(LowBitMask(0), 0u);
  EXPECT_EQ(LowBitMask(3), 7u);
  // Shifting a 32-bit value by 32 is undefined in C++, so the full width cannot come from (1u <<
  // n) - 1.
  EXPECT_EQ(LowBitMask(32), 0xFFFFFFFFu);
}

struct Group {
  std::string text;
  int remaining;
  std::vector<std::uint8_t> out;
};
// The parameter order differs from that of FormatDataGroup, and since these are plain ints a
// swapped pair would still compile. The count remaining is independent of the size of data, which
// lets a test describe a group that is cut short.
Group FormatGroup(std::vector<std::uint8_t> data, int remaining, int format, int g, int display = 1, int stored = 1,
                  int byteOrder = 1, int blanks = 0) {
  // The 0xEE fill makes output bytes that were not written stand out from real zeros.
  Group result{"", remaining, std::vector<std::uint8_t>(static_cast<std::size_t>(g), 0xEE)};
  data.resize(8, 0);
  // The return value must be the full group size g even when fewer bytes remain.
  EXPECT_EQ(FormatDataGroup(data.data(), result.remaining, result.out.data(), result.text, blanks, format, display,
                            byteOrder, g, stored),
            g);
  return result;
}

TEST(FormatUtil, DataGroups) {
  // The first byte is the high one: 1 * 256 + 2 = 258, padded to the five digits that 65535 needs.
  EXPECT_EQ(FormatGroup({1, 2}, 2, 2, 2).text, "00258");
  // A decimal group with a byte missing has no value to show, so dots fill its whole width; hex
  // and binary below dot out just the missing bytes.
  EXPECT_EQ(FormatGroup({1, 2}, 1, 2, 2).text, ".....");
  EXPECT_EQ(FormatGroup({7}, 1, 2, 1).text, "007");
  EXPECT_EQ(FormatGroup({7}, 0, 2, 1).text, "...");
  EXPECT_EQ(FormatGroup({0, 0, 1, 0}, 4, 2, 4).text, "0000000256");
  EXPECT_EQ(FormatGroup({0, 0, 1}, 3, 2, 4).text, "..........");
  EXPECT_EQ(FormatGroup({0xA5, 0x3C}, 2, 3, 2).text, "1010010100111100");
  EXPECT_EQ(FormatGroup({0xA5}, 1, 3, 2).text, "10100101........");
  // Bytes 0x10 and 0xC8 come out as 0x7F, and the missing fourth byte becomes a space.
  EXPECT_EQ(FormatGroup({'H', 0x10, 0xC8}, 3, 4, 4).text, "H\x7F\x7F ");
  EXPECT_EQ(FormatGroup({0xAB, 0x01}, 2, 1, 2, 1, 1, 1, 3).text, "AB01   ");
  EXPECT_EQ(FormatGroup({0xAB}, 1, 1, 2).text, "AB..");
  EXPECT_EQ(FormatGroup({0xAB}, 1, 0, 1, 1, 1, 1, 2).text, "  ");
  // Stored bit order differing from the shown one reverses the bits; the
  // byte order reverses when (stored XOR shown) equals the byte-order flag.
  EXPECT_EQ(FormatGroup({0x01, 0x80}, 2, 1, 2, 2, 1, 0).text, "8001");  // bits reversed, order kept
  // Here 1 XOR 2 = 3 equals the flag, so 01 02 becomes 80 40 by bits and then 40 80 by bytes.
  EXPECT_EQ(FormatGroup({0x01, 0x02}, 2, 1, 2, 2, 1, 3).text, "4080");  // both reversed
  // The bits stay and the bytes swap, as 1 XOR 1 = 0 equals the flag. The text matches the
  // bits-only case above because 01 80 mirrors to 80 01 either way.
  EXPECT_EQ(FormatGroup({0x01, 0x80}, 2, 1, 2, 1, 1, 0).text, "8001");
  const Group reversed = FormatGroup({0x01, 0x02}, 2, 1, 2, 1, 1, 0);
  EXPECT_EQ(reversed.out, (std::vector<std::uint8_t>{0x02, 0x01}));
  EXPECT_EQ(reversed.remaining, 0);
  EXPECT_EQ(FormatGroup({1, 2, 3}, 5, 1, 2).remaining, 3);
  std::string text = "x";
  int remaining = 4;
  // With null data the group size still comes back and the text is left as it was.
  EXPECT_EQ(FormatDataGroup(nullptr, remaining, nullptr, text, 0, 1, 1, 1, 2, 1), 2);
  EXPECT_EQ(text, "x");
}

TEST(FormatUtil, DataFieldsWithWordOrder) {
  const std::uint8_t data[] = {0x11, 0x22, 0x33, 0x44};
  std::string text;
  int remaining = 4;
  // Words of two bytes, groups of one: 22 11 44 33.
  EXPECT_EQ(FormatDataField(data, remaining, nullptr, text, 1, 1, 1, 1, 1, 1, false, 2), 2);
  EXPECT_EQ(text, "22 11 ");
  EXPECT_EQ(remaining, 2);
  remaining = 4;
  // The string still holds "22 11 " here, so the exact match below also shows that the field
  // replaces the text. Bytes swap within each two-byte word, not across the group of four.
  EXPECT_EQ(FormatDataField(data, remaining, nullptr, text, 0, 1, 1, 1, 4, 1, false, 2), 4);
  EXPECT_EQ(text, "22114433");
  // Keeping the order formats the group as it is.
  remaining = 4;
  EXPECT_EQ(FormatDataField(data, remaining, nullptr, text, 0, 1, 1, 1, 2, 1, true, 2), 2);
  EXPECT_EQ(text, "1122");
  remaining = 1;
  FormatDataField(data, remaining, nullptr, text, 0, 2, 1, 1, 2, 1, false, 2);
  EXPECT_EQ(text, ".....");
}

TEST(FormatUtil, ApiErrorBox) {
  // The recorder has to exist before the call, because it is what collects the box.
  platform::RecordingMessageBoxes boxes;
  ShowApiErrorBox("CreateFile");
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "CreateFile");
  EXPECT_EQ(boxes.Shown()[0].caption, "Error");
  EXPECT_EQ(boxes.Shown()[0].type, platform::MB_OK);
}

}  // namespace
