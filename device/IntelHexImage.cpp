/*
 * Turns Intel HEX text into a flat byte image in two passes over the same records. The first pass
 * checks the records up to the end record and finds the lowest and highest address; the second
 * copies each data byte to its address less the lowest. The readers share one text position and
 * one error flag, which they set but never clear.
 */
#include "device/IntelHexImage.h"

#include <algorithm>
#include <cstring>

// Lower-case digits count as errors. A bad digit yields 0 and sets the flag, and reading goes on;
// the checksum or the final result of ParseIntelHexImage then reports it.
int HexDigitValue(char c, bool& error, int& code) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  error = true;
  code = kHexNotADigit;
  return 0;
}

std::uint8_t ReadHexByte(const char* text, std::size_t length, bool add, bool& error, int& code, std::uint8_t& sum,
                         std::size_t& position) {
  // Two characters must remain. The test for zero comes first because length - 1 would wrap around
  // in the unsigned type.
  if (length == 0 || position >= length - 1) {
    error = true;
    code = kHexEndInsideByte;
    return 0;
  }
  const int high = HexDigitValue(text[position], error, code);
  const int low = HexDigitValue(text[position + 1], error, code);
  position += 2;
  const auto value = static_cast<std::uint8_t>(high << 4 | low);
  if (add) sum = static_cast<std::uint8_t>(sum + value);
  return value;
}

bool ReadIntelHexRecord(const char* text, std::size_t length, bool& error, int& code, std::uint8_t* record,
                        std::size_t& position) {
  if (length == 0 || position >= length - 1) {
    error = true;
    code = kHexEndBeforeRecord;
    return false;
  }
  if (text[position++] != ':') return false;
  std::uint8_t sum = 0;
  record[0] = ReadHexByte(text, length, true, error, code, sum, position);
  const int count = record[0];
  // The buffer holds count, address, type and at most 252 data bytes; a
  // longer record cannot be read (its data would lie past the buffer).
  if (count > kHexMaxRecordData) return false;
  // Reads address high, address low, type and then the data. With the largest count of 252 the
  // last index is 255, which just fills the buffer.
  for (int i = 1; i < count + 4; ++i) record[i] = ReadHexByte(text, length, true, error, code, sum, position);
  std::uint8_t ignored = 0;
  // Read without adding, so that `sum` covers only the bytes before the checksum.
  const std::uint8_t checksum = ReadHexByte(text, length, false, error, code, ignored, position);
  // The line end: carriage return and line feed as the images come, or a
  // line feed alone as text files are written here.
  position += position < length && text[position] == '\n' ? 1 : 2;
  // The checksum makes all bytes add up to 0 modulo 256: for ":0100000010EF" the sum is 0x11, and
  // 0x11 + 0xEF = 0x100.
  return static_cast<std::uint8_t>(sum + checksum) == 0;
}

int ParseIntelHexImage(const char* text, std::size_t length, std::uint8_t* image, std::size_t capacity,
                       std::uint32_t& imageLength, std::uint32_t& sum) {
  if (length == 0) return -1;
  bool error = false;
  int code = 0;
  std::uint8_t record[256];
  std::size_t position = 0;
  std::uint32_t lowest = 0xFFFFFFFF;
  std::uint32_t highest = 0;
  bool any = false;
  for (;;) {
    std::memset(record, 0, sizeof record);
    if (!ReadIntelHexRecord(text, length, error, code, record, position)) return -2;
    const int type = record[3];
    if (type == 1) break;
    if (type != 0) return -3;
    const std::uint32_t address = static_cast<std::uint32_t>(record[1]) << 8 | record[2];
    lowest = std::min(lowest, address);
    // The address of the record's last byte: 16 bytes at 0x0100 end at 0x010F.
    highest = std::max(highest, address + record[0] - 1);
    any = true;
  }
  if (!any) lowest = highest = 0;
  // The image must fit the caller's buffer before anything is placed in it.
  if (any && highest >= lowest && highest - lowest + 1 > capacity) return kHexImageTooLarge;
  position = 0;
  for (;;) {
    std::memset(record, 0, sizeof record);
    if (!ReadIntelHexRecord(text, length, error, code, record, position)) return -4;
    const int type = record[3];
    if (type == 1) break;
    if (type != 0) return -5;
    const std::uint32_t address = static_cast<std::uint32_t>(record[1]) << 8 | record[2];
    // Addresses that no record covers are not written. They keep what the caller's buffer held,
    // and the sum below counts them too.
    for (int i = 0; i < record[0]; ++i) image[address - lowest + i] = record[4 + i];
  }
  imageLength = any ? highest - lowest + 1 : 0;
  for (std::uint32_t i = 0; i < imageLength; ++i) sum += image[i];
  sum &= 0xFFFF;
  // A digit error in a record whose checksum still held comes out here, after the image has been
  // filled.
  return error ? code : 0;
}
