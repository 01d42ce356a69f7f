// Formatting helpers shared by the trace view, the bit editors, graphs,
// reports and the file version check: version words, bit-field values in
// hexadecimal, decimal or binary, groups of data bytes in the layouts of the
// data cells, bit counting, and the error box for failed system calls.
// Pure functions (but ShowApiErrorBox): any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

// Field-value format codes.
constexpr int kFieldFormatHex = 1;
constexpr int kFieldFormatDecimal = 2;
constexpr int kFieldFormatBinary = 3;
constexpr int kFieldFormatHexBytes = 4;
// Data-group format codes (any other value is hexadecimal).
constexpr int kDataFormatNone = 0;
constexpr int kDataFormatDecimal = 2;
constexpr int kDataFormatBinary = 3;
constexpr int kDataFormatChars = 4;
// Bit order of a field: reversed when it is 2 (least significant bit first).
constexpr int kBitOrderLsbFirst = 2;

// "%2X.%02X" of the high and the low byte (0x0215 gives " 2.15").
void FormatVersionWord(std::string& text, std::uint16_t value);
std::string FormatVersionWord(std::uint16_t value);

// Digits of an n-bit value: n for binary, (n + 7) / 8 for hex by bytes,
// (n + 3) / 4 otherwise; n above 31 counts as 32.
int FieldDigitCount(int formatCode, int bitCount);

// The text of the low n bits of value (bit-reversed within n bits for bit
// order 2): code 1 hex zero-padded to the digit count, 2 decimal (signed:
// sign-extended from bit n - 1), 3 binary digits, 4 hex padded to the byte
// count; other codes give an empty text. n = -1 leaves the text alone.
// With prefix, hex gets "0x". Returns 0.
int FormatBitFieldValue(std::string& text, int formatCode, int bitOrder, int bitCount, std::uint32_t value,
                        bool isSigned, bool prefix);
// "0x" in front of the text for code 1.
void AddHexPrefix(std::string& text, int formatCode);

// The n lowest bits set (n 0 to 32).
std::uint32_t LowBitMask(int n);
int CountBits32(std::uint32_t value);
// The index of the set bit of the lowest byte that has exactly one bit set;
// -1 when no byte has.
int SingleBitIndex(std::uint32_t value);

// The text of one group of g data bytes (g 1, 2 or 4) from data, of which
// `remaining` are left: bytes are bit-reversed when the stored and the shown
// bit order differ, and placed in reverse order when (stored XOR shown bit
// order) equals the byte-order flag. Decimal shows the group as one number
// ("%03u", "%05u", "%010u" big endian, dots when bytes are missing); binary,
// characters and hex one piece per byte. `blanks` blanks follow. The placed
// bytes go to outBytes when given. Reduces remaining by the bytes used and
// returns g.
int FormatDataGroup(const std::uint8_t* data, int& remaining, std::uint8_t* outBytes, std::string& text, int blanks,
                    int format, int displayBitOrder, int byteOrderFlag, int groupLength, int storedBitOrder);
// A data field of n bytes: as one group, or, unless keepOrder is set and for
// a word size w above 1, with the byte order reversed inside every w-byte
// word first and formatted group by group. At most 48 bytes are reordered.
// Returns the bytes formatted.
int FormatDataField(const std::uint8_t* data, int& remaining, std::uint8_t* outBytes, std::string& text, int blanks,
                    int format, int displayBitOrder, int byteOrderFlag, int length, int storedBitOrder,
                    bool keepOrder, int wordSize);

// The error box of a failed system call: its name as text, caption "Error".
void ShowApiErrorBox(const std::string& callName);
// The same for a call on a file: the name, a blank line, then the file and
// why the call failed (the file exception's text).
void ShowApiErrorBox(const std::string& callName, const std::exception& fileError);
