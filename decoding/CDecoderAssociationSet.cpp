#include "decoding/CDecoderAssociationSet.h"

#include <algorithm>

#include "platform/core/File.h"

CDecoderAssociationSet::CDecoderAssociationSet(bool markChanged) : changed_(!markChanged) {}

std::uint32_t CDecoderAssociationSet::GetSize() const {
  return changed_ ? 1 + 12 * static_cast<std::uint32_t>(entries_.size()) : 0;
}

void CDecoderAssociationSet::Write(platform::File& file) const {
  if (!changed_) return;
  std::vector<std::uint8_t> out{kVersion};
  for (const Entry& e : entries_) out.insert(out.end(), e.begin(), e.end());
  file.Write(out.data(), static_cast<std::uint32_t>(out.size()));
}

void CDecoderAssociationSet::Read(platform::File& file, std::uint32_t length) {
  entries_.clear();
  if (length == 0) return;
  std::uint64_t left = file.GetLength() - std::min(file.GetLength(), file.GetPosition());
  if (length > left) throw platform::FileException(platform::FileException::endOfFile, file.GetFilePath(), 0);
  std::vector<std::uint8_t> bytes(length);
  if (file.Read(bytes.data(), length) != length)
    throw platform::FileException(platform::FileException::endOfFile, file.GetFilePath(), 0);
  std::size_t size = bytes[0] == 1 ? 10 : 12;
  for (std::size_t pos = 1; pos + size <= bytes.size(); pos += size) {
    Entry e{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(pos), size, e.begin());
    entries_.push_back(e);
  }
  changed_ = true;
}

void CDecoderAssociationSet::AddEntry(const Entry& entry) {
  entries_.push_back(entry);
  changed_ = true;
}
