// Little-endian reading and writing of section contents on an open trace
// file. The reader keeps a limit (the end of the section or of the file):
// reading past it throws platform::FileException (endOfFile), so a damaged
// count or length never reads outside its section or loops. It reads ahead
// through a buffer of at most kBufferSize bytes, never past its limit, and
// keeps the file's position where its reads took it, so the caller may move
// the position or read the file directly between its reads; the file is not
// written while a reader is in use. Used under the document's file lock by
// one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/File.h"

class SectionReader {
 public:
  // Reads from the file's current position up to limit (an absolute file
  // offset; clipped to the file's length).
  SectionReader(platform::File& file, std::uint64_t limit);

  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  void Bytes(void* out, std::uint32_t count);
  void Skip(std::uint32_t count);
  // Bytes left before the limit.
  std::uint64_t Remaining() const;
  // Throws (invalidFile) unless count items of itemSize bytes fit in what is left.
  void Require(std::uint64_t count, std::uint64_t itemSize) const;
  [[noreturn]] void Fail() const;
  platform::File& File() { return file_; }

  static constexpr std::uint32_t kBufferSize = 65536;

 private:
  platform::File& file_;
  std::uint64_t limit_;
  // Bytes of the file from bufferStart_ on (bufferLength_ of them).
  std::vector<std::uint8_t> buffer_;
  std::uint64_t bufferStart_ = 0;
  std::uint32_t bufferLength_ = 0;
};

class SectionWriter {
 public:
  explicit SectionWriter(platform::File& file) : file_(file) {}
  void U8(std::uint8_t v) { buffer_.push_back(v); }
  void U16(std::uint16_t v);
  void U32(std::uint32_t v);
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void Bytes(const void* data, std::size_t count);
  // Writes what is gathered: nothing reaches the file before this is called.
  void Flush();
  std::size_t Pending() const { return buffer_.size(); }

 private:
  platform::File& file_;
  std::vector<std::uint8_t> buffer_;
};
