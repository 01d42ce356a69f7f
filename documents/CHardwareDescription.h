// The hardware-description section of a trace file: a u16 kind (1 a chassis
// with slots, 2 a set of analyzers) followed by the description of that
// kind, kept as its stored bytes and written back unchanged. Owned by the
// trace document; used under its file lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class File;
}

class CHardwareDescription {
 public:
  // An empty description of the kind: version 1 and no analyzers (kind 2),
  // or a blank chassis record without slots (kind 1).
  explicit CHardwareDescription(std::uint16_t kind);
  std::uint16_t GetKind() const { return kind_; }
  // Reads the description after its kind word: length bytes.
  void Read(platform::File& file, std::uint32_t length);
  // Writes the kind word and the description.
  void Write(platform::File& file) const;
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  // The text of the file information: serial numbers and versions of the
  // chassis and its slots, or of each analyzer of the set; empty for a
  // version other than 1. Records cut short by the file end are left out.
  std::string GetInfoText() const;

 private:
  std::uint16_t kind_;
  std::vector<std::uint8_t> bytes_;
};
