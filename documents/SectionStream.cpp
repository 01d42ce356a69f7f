/*
 * Decodes and gathers little-endian values over a file whose own position is the reader's only
 * cursor. U8, U16 and U32 all go through Bytes, which checks the limit, refills the buffer when
 * needed and then moves the position. The writer only appends to memory until Flush, and has no
 * destructor that would flush for it.
 */
#include "documents/SectionStream.h"

#include <algorithm>
#include <cstring>

SectionReader::SectionReader(platform::File& file, std::uint64_t limit) : file_(file) {
  limit_ = std::min<std::uint64_t>(limit, file.GetLength());
}

void SectionReader::Fail() const {
  throw platform::FileException(platform::FileException::invalidFile, file_.GetFilePath(), 0);
}

// The position may lie past the limit after a caller's seek; the test keeps the unsigned
// difference from wrapping.
std::uint64_t SectionReader::Remaining() const {
  std::uint64_t pos = file_.GetPosition();
  return pos >= limit_ ? 0 : limit_ - pos;
}

// Divides instead of multiplying, so a huge count cannot overflow. With 10 bytes left and items of
// 4, 10 / 4 = 2, so a count of 3 fails.
void SectionReader::Require(std::uint64_t count, std::uint64_t itemSize) const {
  if (itemSize != 0 && count > Remaining() / itemSize) Fail();
}

void SectionReader::Bytes(void* out, std::uint32_t count) {
  const std::uint64_t pos = file_.GetPosition();
  const std::uint64_t left = pos >= limit_ ? 0 : limit_ - pos;
  if (count > left) throw platform::FileException(platform::FileException::endOfFile, file_.GetFilePath(), 0);
  if (count == 0) return;
  if (pos < bufferStart_ || pos + count > bufferStart_ + bufferLength_) {
    // A request larger than the buffer goes straight to the file, and Read moves the position
    // itself.
    if (count > kBufferSize) {
      if (file_.Read(out, count) != count)
        throw platform::FileException(platform::FileException::endOfFile, file_.GetFilePath(), 0);
      return;
    }
    // The next piece of the section, up to its limit (a small section
    // needs no more buffer than it has bytes).
    const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(kBufferSize, left));
    if (buffer_.size() < piece) buffer_.resize(piece);
    bufferStart_ = pos;
    // Emptied first, so if ReadAt throws, no stale bytes pass for the new range.
    bufferLength_ = 0;
    bufferLength_ = file_.ReadAt(pos, buffer_.data(), piece);
  }
  const std::uint64_t at = pos - bufferStart_;
  const std::uint32_t held = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, bufferLength_ - at));
  std::memcpy(out, buffer_.data() + at, held);
  // ReadAt is relied on to leave the position alone; this seek does the advancing.
  file_.Seek(held, platform::File::current);
  // The file ended early: what was there is read, as a direct read would.
  if (held != count) throw platform::FileException(platform::FileException::endOfFile, file_.GetFilePath(), 0);
}

// Leaves the buffer as it is; the next Bytes call checks whether the new position still falls
// inside it.
void SectionReader::Skip(std::uint32_t count) {
  if (count > Remaining())
    throw platform::FileException(platform::FileException::endOfFile, file_.GetFilePath(), 0);
  file_.Seek(count, platform::File::current);
}

std::uint8_t SectionReader::U8() {
  std::uint8_t b;
  Bytes(&b, 1);
  return b;
}

std::uint16_t SectionReader::U16() {
  std::uint8_t b[2];
  Bytes(b, 2);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

// Widening before the shifts keeps a high top byte out of the sign bit of an int.
std::uint32_t SectionReader::U32() {
  std::uint8_t b[4];
  Bytes(b, 4);
  return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
         (std::uint32_t{b[3]} << 24);
}

void SectionWriter::U16(std::uint16_t v) {
  buffer_.push_back(static_cast<std::uint8_t>(v));
  buffer_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void SectionWriter::U32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) buffer_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void SectionWriter::Bytes(const void* data, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  buffer_.insert(buffer_.end(), p, p + count);
}

// Clearing comes after the write, so the bytes stay pending if Write throws.
void SectionWriter::Flush() {
  if (!buffer_.empty()) file_.Write(buffer_.data(), static_cast<std::uint32_t>(buffer_.size()));
  buffer_.clear();
}
