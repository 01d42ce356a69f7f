// The decoder associations of one trace document: the recipients of class
// and vendor requests and the endpoints seen in the trace, as 12-byte
// entries, stored in the decoding-associations section of the trace file.
// Written only when changed. One thread at a time (under the document's
// file lock).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace platform {
class File;
}

class CDecoderAssociationSet {
 public:
  static constexpr std::uint8_t kVersion = 2;
  using Entry = std::array<std::uint8_t, 12>;

  // With markChanged clear the set marks itself changed at once.
  explicit CDecoderAssociationSet(bool markChanged = false);
  virtual ~CDecoderAssociationSet() = default;

  void MarkChanged() { changed_ = true; }
  bool IsChanged() const { return changed_; }
  // Bytes the section takes: 1 + 12 per entry when changed, else 0.
  std::uint32_t GetSize() const;
  // Version byte and the entries of both tables (recipients, then
  // endpoints) when changed; else nothing. Throws platform::FileException.
  void Write(platform::File& file) const;
  // Empties the set; reads length bytes (a version byte, then entries of 10
  // bytes for version 1, else 12) and marks the set changed.
  void Read(platform::File& file, std::uint32_t length);

  const std::vector<Entry>& Entries() const { return entries_; }
  void AddEntry(const Entry& entry);

  std::int32_t storedVersion = -1;   // version of what was last stored; -1 never
  std::int32_t currentVersion = 0;

 private:
  std::vector<Entry> entries_;
  bool changed_;
};
