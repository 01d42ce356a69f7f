// The Intel HEX reader of firmware images: data (type 0) and end-of-file
// (type 1) records of 16-bit Intel HEX, each line ending in CR LF (two
// characters, not looked at) or in LF alone. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Error codes the digit readers set.
constexpr int kHexNotADigit = -10;
constexpr int kHexEndInsideByte = -11;
constexpr int kHexEndBeforeRecord = -12;
// Data bytes a record may carry (the record buffer holds 256 bytes).
constexpr int kHexMaxRecordData = 252;
// The image does not fit the caller's buffer (the reader refuses it before
// writing anything).
constexpr int kHexImageTooLarge = -6;

int HexDigitValue(char c, bool& error, int& code);
std::uint8_t ReadHexByte(const char* text, std::size_t length, bool add, bool& error, int& code, std::uint8_t& sum,
                         std::size_t& position);
// A record into `record` (256 bytes: count, address high, address low,
// type, data): true when it was read and its checksum holds.
bool ReadIntelHexRecord(const char* text, std::size_t length, bool& error, int& code, std::uint8_t* record,
                        std::size_t& position);
// Turns the text into the image: 0, or -1 empty text, -2 unreadable record,
// -3 unknown record type, -4 no end record in the second pass, -5 unknown
// type in the second pass, kHexImageTooLarge, or a digit reader's code.
// `sum` gains the image bytes and is kept to 16 bits.
int ParseIntelHexImage(const char* text, std::size_t length, std::uint8_t* image, std::size_t capacity,
                       std::uint32_t& imageLength, std::uint32_t& sum);
