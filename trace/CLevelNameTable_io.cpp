// Reading and writing the stored level name table block.
#include "trace/CLevelNameTable.h"

#include <cstring>

#include "platform/core/File.h"
#include "platform/core/Text.h"

namespace {

// Low byte first, whatever the machine's own byte order. The unsigned copy gives a negative value
// defined bits: -1 becomes four bytes FF.
void PutI32(std::vector<std::uint8_t>& out, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 24));
}

void ReadExactly(platform::File& file, void* buffer, std::uint32_t count) {
  // A short read becomes an exception here, so callers can use the whole buffer without checking a
  // count.
  if (file.Read(buffer, count) != count) {
    throw platform::FileException(platform::FileException::endOfFile, file.GetFilePath(), 0);
  }
}

std::int32_t GetI32(platform::File& file) {
  std::uint8_t b[4];
  ReadExactly(file, b, 4);
  return static_cast<std::int32_t>(std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                                   std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24);
}

[[noreturn]] void Damaged(platform::File& file) {
  throw platform::FileException(platform::FileException::invalidFile, file.GetFilePath(), 0);
}

}  // namespace

std::uint32_t CLevelNameTable::Write(platform::File& file) const {
  std::vector<std::uint8_t> block;
  PutI32(block, 0);
  for (const IdNamePair& pair : pairs_) {
    // Default pairs only fill positions. They are left out, and since each entry carries its id,
    // the gap costs nothing on reading.
    if (pair.name.empty()) {
      continue;
    }
    // Converted before its length is taken, because the stored length counts code page bytes and
    // the closing zero: "Packet" gives 7, and its entry takes 4 + 4 + 7 = 15 bytes.
    const std::string stored = platform::Utf8ToCp1252(pair.name);
    PutI32(block, pair.id);
    PutI32(block, static_cast<std::int32_t>(stored.size() + 1));
    block.insert(block.end(), stored.begin(), stored.end());
    block.push_back(0);
  }
  PutI32(block, -1);
  file.Write(block.data(), static_cast<std::uint32_t>(block.size()));
  return static_cast<std::uint32_t>(block.size());
}

void CLevelNameTable::Read(platform::File& file) {
  // The alias pairs are not part of the block and stay as they are. If a later read throws, the
  // entries read up to then remain.
  pairs_.clear();
  GetI32(file);  // leading word, not used
  for (;;) {
    const std::int32_t id = GetI32(file);
    if (id == -1) {
      break;
    }
    if (id < 0 || id > kMaxStoredId) {
      Damaged(file);
    }
    const std::int32_t length = GetI32(file);
    // Must come before the read below, which fills a buffer of exactly this maximum size.
    if (length < 1 || length > kMaxStoredNameLength) {
      Damaged(file);
    }
    char buffer[kMaxStoredNameLength];
    ReadExactly(file, buffer, static_cast<std::uint32_t>(length));
    // The text ends at the first zero, or at the stored length when there is none.
    const std::size_t textLength = strnlen(buffer, static_cast<std::size_t>(length));
    pairs_.push_back({id, platform::Cp1252ToUtf8(std::string_view(buffer, textLength))});
  }
}
