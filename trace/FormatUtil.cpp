/*
 * Turns field values and raw data bytes into display text in binary, hexadecimal, decimal or
 * character form. A single value is masked, put in bit order and printed by FormatBitFieldValue.
 * Data bytes go through FormatDataField, which may first reverse the bytes of each word and then
 * hands group after group to FormatDataGroup. Both count down the caller's number of remaining
 * bytes, so successive calls can work through a buffer. Small helpers count or locate bits by
 * constant tables and show error boxes.
 */
#include "trace/FormatUtil.h"

#include <algorithm>
#include <array>

#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "trace/UsbCrc.h"

namespace {

constexpr std::array<std::uint8_t, 256> MakeBitCounts() {
  std::array<std::uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    int n = 0;
    for (int b = 0; b < 8; ++b) n += (i >> b) & 1;
    table[i] = static_cast<std::uint8_t>(n);
  }
  return table;
}

// Maps a byte with exactly one set bit to that bit's index and others to -1: 0x08 gives 3, while 0
// and 0x0C give -1.
constexpr std::array<std::int8_t, 256> MakeSingleBits() {
  std::array<std::int8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = -1;
  for (int b = 0; b < 8; ++b) table[1 << b] = static_cast<std::int8_t>(b);
  return table;
}

constexpr auto kBitCounts = MakeBitCounts();
constexpr auto kSingleBits = MakeSingleBits();

// The hexadecimal width table: index 0 "%X", index d "%0dX".
std::string HexOfWidth(int digits, std::uint32_t value) {
  if (digits <= 0 || digits > 14) return platform::StrFormat("%X", value);
  return platform::StrFormat("%0*X", digits, value);
}

std::string BinaryOfByte(std::uint8_t byte) {
  std::string text(8, '0');
  // The highest bit comes first, so 0x05 becomes 00000101.
  for (int b = 0; b < 8; ++b) {
    if (byte & (0x80 >> b)) text[b] = '1';
  }
  return text;
}

}  // namespace

void FormatVersionWord(std::string& text, std::uint16_t value) {
  // The high byte is padded with a blank, not a zero: 0x0210 gives " 2.10".
  text = platform::StrFormat("%2X.%02X", value >> 8, value & 0xFF);
}

std::string FormatVersionWord(std::uint16_t value) {
  std::string text;
  FormatVersionWord(text, value);
  return text;
}

int FieldDigitCount(int formatCode, int bitCount) {
  if (bitCount > 31) bitCount = 32;
  if (formatCode == kFieldFormatBinary) return bitCount;
  if (formatCode == kFieldFormatHexBytes) return (bitCount + 7) / 8;
  // Rounds up to whole hexadecimal digits: 9 bits need (9 + 3) / 4 = 3.
  return (bitCount + 3) / 4;
}

std::uint32_t LowBitMask(int n) {
  if (n <= 0) return 0;
  // Shifting a 32-bit value by 32 is undefined in C++, so the full mask is returned separately.
  if (n >= 32) return 0xFFFFFFFFu;
  return (1u << n) - 1;
}

int FormatBitFieldValue(std::string& text, int formatCode, int bitOrder, int bitCount, std::uint32_t value,
                        bool isSigned, bool prefix) {
  // A bit count of -1 leaves the text untouched, without even a prefix.
  if (bitCount == -1) return 0;
  int n = bitCount > 31 ? 32 : bitCount;
  if (n < 0) n = 0;
  // Masking comes before the reversal, so bits above the field cannot get into the result.
  value &= LowBitMask(n);
  if (bitOrder == kBitOrderLsbFirst) value = ReverseBits(value, n);
  const int digits = FieldDigitCount(formatCode, n);
  switch (formatCode) {
    case kFieldFormatBinary:
      text.assign(static_cast<std::size_t>(n), '0');
      for (int i = 0; i < n; ++i) {
        if ((value >> (n - 1 - i)) & 1u) text[static_cast<std::size_t>(i)] = '1';
      }
      break;
    case kFieldFormatHex:
    case kFieldFormatHexBytes:
      text = HexOfWidth(digits, value);
      break;
    case kFieldFormatDecimal:
      if (isSigned && n > 0 && ((value >> (n - 1)) & 1u)) {
        // Fills the bits above the field with ones to extend the sign. For 4 bits and the value
        // 0xD this gives 0xFFFFFFFD, printed as -3.
        const std::uint32_t extended = value | ~LowBitMask(n);
        text = platform::StrFormat("%d", static_cast<std::int32_t>(extended));
      } else {
        text = platform::StrFormat("%u", value);
      }
      break;
    default:
      text.clear();
      break;
  }
  if (prefix) AddHexPrefix(text, formatCode);
  return 0;
}

void AddHexPrefix(std::string& text, int formatCode) {
  if (formatCode == kFieldFormatHex) text = "0x" + text;
}

int CountBits32(std::uint32_t value) {
  return kBitCounts[value & 0xFF] + kBitCounts[(value >> 8) & 0xFF] + kBitCounts[(value >> 16) & 0xFF] +
         kBitCounts[value >> 24];
}

int SingleBitIndex(std::uint32_t value) {
  // Looks at the bytes from the lowest up and adds 8 for each one passed: 0x0400 gives 8 + 2 = 10,
  // and zero gives -1.
  for (int i = 0; i < 4; ++i) {
    const int bit = kSingleBits[(value >> (8 * i)) & 0xFF];
    if (bit >= 0) return 8 * i + bit;
  }
  return -1;
}

int FormatDataGroup(const std::uint8_t* data, int& remaining, std::uint8_t* outBytes, std::string& text, int blanks,
                    int format, int displayBitOrder, int byteOrderFlag, int groupLength, int storedBitOrder) {
  const int g = groupLength;
  if (!data) return g;
  // The local buffers hold 8 bytes. Other lengths, like null data, return at once and leave the
  // text, outBytes and remaining unchanged.
  if (g <= 0 || g > 8) return g;
  std::uint8_t placed[8] = {};
  bool present[8] = {};
  const bool reverseBits = storedBitOrder != displayBitOrder;
  // Equal bit orders give 0 here, so the bytes are then reversed exactly when byteOrderFlag is 0.
  const bool reverseBytes = (storedBitOrder ^ displayBitOrder) == byteOrderFlag;
  for (int i = 0; i < g; ++i) {
    const int position = reverseBytes ? g - 1 - i : i;
    if (i < remaining) {
      placed[position] = reverseBits ? ReverseByteBits(data[i]) : data[i];
      // Presence is recorded at the target position, so missing bytes show as gaps where they
      // would have stood after reordering.
      present[position] = true;
    }
  }
  if (outBytes) std::copy(placed, placed + g, outBytes);

  text.clear();
  int presentCount = std::min(std::max(remaining, 0), g);
  // A decimal number needs the whole group; if a byte is missing, dots of the same width keep
  // columns aligned. Bytes 0x01 and 0x02 give 258, printed as 00258.
  if (format == kDataFormatDecimal) {
    if (g == 1) {
      text = presentCount >= 1 ? platform::StrFormat("%03u", placed[0]) : "...";
    } else if (g == 2) {
      text = presentCount >= 2 ? platform::StrFormat("%05u", (unsigned{placed[0]} << 8) | placed[1]) : ".....";
    } else {
      std::uint32_t number = 0;
      for (int i = 0; i < g; ++i) number = (number << 8) | placed[i];
      text = presentCount >= g ? platform::StrFormat("%010u", number) : "..........";
    }
  } else if (format != kDataFormatNone) {
    for (int i = 0; i < g; ++i) {
      const std::uint8_t byte = placed[i];
      if (format == kDataFormatBinary) {
        text += present[i] ? BinaryOfByte(byte) : "........";
      } else if (format == kDataFormatChars) {
        text += present[i] ? static_cast<char>(byte < 32 || byte > 126 ? 127 : byte) : ' ';
      } else {
        text += present[i] ? platform::StrFormat("%02X", byte) : "..";
      }
    }
  }
  if (blanks > 0) text.append(static_cast<std::size_t>(blanks), ' ');
  remaining -= presentCount > 0 ? presentCount : 0;
  return g;
}

int FormatDataField(const std::uint8_t* data, int& remaining, std::uint8_t* outBytes, std::string& text, int blanks,
                    int format, int displayBitOrder, int byteOrderFlag, int length, int storedBitOrder,
                    bool keepOrder, int wordSize) {
  if (keepOrder || wordSize <= 1 || length <= 0 || !data) {
    return FormatDataGroup(data, remaining, outBytes, text, blanks, format, displayBitOrder, byteOrderFlag, length,
                           storedBitOrder);
  }
  constexpr int kMaxReordered = 48;
  const int total = std::max(length, wordSize);
  // Rounds the length up to whole words: 6 bytes with a word size of 4 become 8. The cap below
  // also stays a multiple of the word size.
  int bytes = (length + wordSize - 1) / wordSize * wordSize;
  if (bytes > kMaxReordered) bytes = kMaxReordered / wordSize * wordSize;
  const int available = std::min(std::max(remaining, 0), bytes);
  std::uint8_t reordered[kMaxReordered] = {};
  for (int word = 0; word < bytes; word += wordSize) {
    for (int j = 0; j < wordSize; ++j) {
      // Reverses the bytes within each word: 11 22 33 44 becomes 44 33 22 11 for a word size of 4.
      if (word + j < available) reordered[word + wordSize - 1 - j] = data[word + j];
    }
  }
  text.clear();
  int left = available;
  int done = 0;
  // A length smaller than the word is repeated until the word is covered: length 1 with word size
  // 4 gives four groups. The test against bytes keeps each group inside the buffer.
  while (done < total && done + length <= bytes && left > 0) {
    std::string piece;
    FormatDataGroup(reordered + done, left, outBytes ? outBytes + done : nullptr, piece, blanks, format,
                    displayBitOrder, byteOrderFlag, length, storedBitOrder);
    text += piece;
    done += length;
  }
  // The groups counted down only the local left; the caller's count is reduced once here, by no
  // more than it held.
  const int used = std::min(done, std::max(remaining, 0));
  remaining -= used;
  return used;
}

void ShowApiErrorBox(const std::string& callName) { platform::MessageBox(callName, platform::MB_OK, "Error"); }

void ShowApiErrorBox(const std::string& callName, const std::exception& fileError) {
  platform::MessageBox(callName + "\n\n" + fileError.what(), platform::MB_OK, "Error");
}
