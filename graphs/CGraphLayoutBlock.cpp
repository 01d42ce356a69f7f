/*
 * Keeps one section of a trace file as raw bytes and decodes nothing of it but a version number.
 * Read and SetData both replace the bytes and then run TakeVersion, so the version follows the
 * data; of the two only SetData marks the block modified.
 */
#include "graphs/CGraphLayoutBlock.h"

#include <algorithm>

#include "platform/core/File.h"

void CGraphLayoutBlock::Write(platform::File& file) const {
  if (!bytes_.empty()) file.Write(bytes_.data(), GetSize());
}

void CGraphLayoutBlock::Read(platform::File& file, std::uint32_t length) {
  // Capping the position at the length keeps this unsigned subtraction from wrapping.
  if (length > file.GetLength() - std::min(file.GetLength(), file.GetPosition()))
    throw platform::FileException(platform::FileException::endOfFile, file.GetFilePath(), 0);
  std::vector<std::uint8_t> bytes(length);
  const std::uint32_t got = length != 0 ? file.Read(bytes.data(), length) : 0;
  bytes.resize(got);
  bytes_ = std::move(bytes);
  TakeVersion();
}

void CGraphLayoutBlock::SetData(std::vector<std::uint8_t> bytes) {
  if (bytes == bytes_) return;
  bytes_ = std::move(bytes);
  TakeVersion();
  modified_ = true;
}

void CGraphLayoutBlock::TakeVersion() {
  auto word = [this](std::size_t at) {
    return static_cast<int>(bytes_[at] | (bytes_[at + 1] << 8) | (bytes_[at + 2] << 16) |
                            (static_cast<unsigned>(bytes_[at + 3]) << 24));
  };
  layoutVersion_ = kDefaultLayoutVersion;
  if (bytes_.size() >= 4) layoutVersion_ = word(0);
  // Bytes 0 0 0 0 9 0 0 0 give version 9.
  if (bytes_.size() >= 8 && layoutVersion_ == 0) layoutVersion_ = word(4);
}
