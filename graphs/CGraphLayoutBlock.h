// The stored layout of a trace's bus-utilisation graphs: the bytes of the
// trace file's graph-layout section, which the graph frame reads and
// writes (GraphLayoutIo). Every trace document owns one (empty at first,
// layout version 7); it is marked modified only when new bytes differ from
// the old. One thread at a time (under the document's file lock).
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
  // Reads a block of length bytes (0: empty); the layout version is its
  // first word, or the second when the first is 0. A length beyond the end
  // of the file is refused with platform::FileException before anything is
  // read or changed.
  void Read(platform::File& file, std::uint32_t length);
  int GetLayoutVersion() const { return layoutVersion_; }
  const std::vector<std::uint8_t>& GetData() const { return bytes_; }
  // Identical bytes change nothing; others replace the data and mark the
  // block modified.
  void SetData(std::vector<std::uint8_t> bytes);
  bool IsModified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }

 private:
  void TakeVersion();

  std::vector<std::uint8_t> bytes_;
  int layoutVersion_ = kDefaultLayoutVersion;
  bool modified_ = false;
};
