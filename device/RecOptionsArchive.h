// Byte streams of the recording-options file form: a reader over a byte
// range that refuses to read past its end, and a growing writer. All
// integers are little-endian. Any thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// Raised when the stored options are cut short or hold a size that the
// model cannot take.
class RecOptionsFormatError : public std::runtime_error {
 public:
  explicit RecOptionsFormatError(const std::string& what) : std::runtime_error(what) {}
};

// Raised when a read runs past the end of the stored options: the form
// is shorter than its own sizes say (a file cut short).
class RecOptionsCutShort : public RecOptionsFormatError {
 public:
  RecOptionsCutShort() : RecOptionsFormatError("end of the recording options") {}
};

class RecOptionsReader {
 public:
  RecOptionsReader(const std::uint8_t* data, std::size_t length) : data_(data), length_(length) {}
  void Read(void* out, std::size_t count) {
    if (count > length_ - pos_) throw RecOptionsCutShort();
    if (count == 0) return;  // an empty buffer may have no storage
    std::memcpy(out, data_ + pos_, count);
    pos_ += count;
  }
  void Skip(std::size_t count) {
    if (count > length_ - pos_) throw RecOptionsCutShort();
    pos_ += count;
  }
  std::uint32_t U32() {
    std::uint8_t b[4];
    Read(b, 4);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t{b[3]} << 24);
  }
  std::size_t Position() const { return pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t length_;
  std::size_t pos_ = 0;
};

class RecOptionsWriter {
 public:
  void Write(const void* data, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + count);
  }
  void U32(std::uint32_t v) {
    std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                         static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    Write(b, 4);
  }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Little-endian fields of a fixed record.
inline std::int32_t RecGetI32(const std::uint8_t* record, int offset) {
  std::uint32_t v;
  std::memcpy(&v, record + offset, 4);
  return static_cast<std::int32_t>(v);
}
inline void RecSetI32(std::uint8_t* record, int offset, std::int32_t value) { std::memcpy(record + offset, &value, 4); }
