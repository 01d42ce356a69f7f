#include "graphs/CGraphLayoutBlock.h"

#include <algorithm>

#include "platform/core/File.h"

void CGraphLayoutBlock::Write(platform::File& file) const {
  if (!bytes_.empty()) file.Write(bytes_.data(), GetSize());
}

void CGraphLayoutBlock::Read(platform::File& file, std::uint32_t length) {
  if (length > file.GetLength() - std::min(file.GetLength(), file.GetPosition()))
    throw platform::FileException(platform::FileException::endOfFile, file.GetFilePath(), 0);
  std::vector<std::uint8_t> bytes(length);
  if (length != 0 && file.Read(bytes.data(), length) != length)
    throw platform::FileException(platform::FileException::endOfFile, file.GetFilePath(), 0);
  SetBytes(std::move(bytes));
}

void CGraphLayoutBlock::SetBytes(std::vector<std::uint8_t> bytes) {
  bytes_ = std::move(bytes);
  if (bytes_.size() >= 4)
    layoutVersion_ = static_cast<int>(bytes_[0] | (bytes_[1] << 8) | (bytes_[2] << 16) | (bytes_[3] << 24));
  else
    layoutVersion_ = kDefaultLayoutVersion;
}
