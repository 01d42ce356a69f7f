// Builds archive bytes by hand, as the file format lays them out: words,
// length-prefixed strings, class tags with the shared index counter.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ArchiveBytes {
 public:
  ArchiveBytes& U8(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  ArchiveBytes& U16(std::uint16_t v) {
    bytes.push_back(v & 0xFF);
    bytes.push_back(v >> 8);
    return *this;
  }
  ArchiveBytes& U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back((v >> (8 * i)) & 0xFF);
    return *this;
  }
  ArchiveBytes& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
  ArchiveBytes& Str(const std::string& s) {
    if (s.size() < 255) {
      bytes.push_back(static_cast<std::uint8_t>(s.size()));
    } else if (s.size() < 0xFFFE) {
      bytes.push_back(0xFF);
      U16(static_cast<std::uint16_t>(s.size()));
    } else {
      bytes.push_back(0xFF);
      U16(0xFFFF);
      U32(static_cast<std::uint32_t>(s.size()));
    }
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  // A class tag: new (0xFFFF, schema, name) or a reference to its index.
  ArchiveBytes& Class(const std::string& name, std::uint16_t schema) {
    auto it = classes_.find(name);
    if (it != classes_.end()) return U16(static_cast<std::uint16_t>(0x8000 | it->second));
    U16(0xFFFF).U16(schema).U16(static_cast<std::uint16_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
    classes_[name] = next_++;
    return *this;
  }
  // The tag of a new object of that class (its data follows).
  ArchiveBytes& Object(const std::string& name, std::uint16_t schema) {
    Class(name, schema);
    ++next_;
    return *this;
  }
  ArchiveBytes& Null() { return U16(0); }

  std::vector<std::uint8_t> bytes;

 private:
  std::map<std::string, std::uint32_t> classes_;
  std::uint32_t next_ = 1;
};
