// The stored layout of a trace's bus-utilisation graphs: the bytes of the
// graph-layout section, kept as they were read and written back unchanged.
// Every trace document owns one (empty at first, layout version 7). One
// thread at a time (under the document's file lock).
#pragma once

#include <cstdint>
#include <vector>

namespace platform {
class File;
}

class CGraphLayoutBlock {
 public:
  static constexpr int kDefaultLayoutVersion = 7;

  // Bytes of the block, 0 when empty.
  std::uint32_t GetSize() const { return static_cast<std::uint32_t>(bytes_.size()); }
  // Writes the block's bytes; nothing when empty. Throws platform::FileException.
  void Write(platform::File& file) const;
  // Reads a block of length bytes; its first word is the layout version.
  // Throws platform::FileException when the file ends early.
  void Read(platform::File& file, std::uint32_t length);
  int GetLayoutVersion() const { return layoutVersion_; }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  void SetBytes(std::vector<std::uint8_t> bytes);

 private:
  std::vector<std::uint8_t> bytes_;
  int layoutVersion_ = kDefaultLayoutVersion;
};
