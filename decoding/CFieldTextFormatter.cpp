#include "decoding/CFieldTextFormatter.h"

#include <array>

#include "platform/core/Text.h"

namespace {

// Strings of 0 to 14 spaces, shared by every formatter.
const std::array<std::string, 15>& Spaces() {
  static const std::array<std::string, 15> spaces = [] {
    std::array<std::string, 15> s;
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = std::string(i, ' ');
    return s;
  }();
  return spaces;
}

// "0x" and two digits per byte that bits start..start+count-1 touch,
// showing the bits as a right-aligned number; groups of 16 digits from the
// right are set apart by line feeds.
std::string HexText(const std::uint8_t* data, std::int64_t start, std::int64_t count) {
  const std::int64_t firstByte = start / 8;
  const std::int64_t lastByte = (start + count - 1) / 8;
  const std::int64_t byteCount = lastByte - firstByte + 1;
  // The field's bits, right-aligned into byteCount bytes.
  std::string bytes(static_cast<std::size_t>(byteCount), '\0');
  const std::int64_t pad = byteCount * 8 - count;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t bit = start + i;
    if ((data[bit >> 3] >> (7 - (bit & 7))) & 1) {
      const std::int64_t out = pad + i;
      bytes[static_cast<std::size_t>(out >> 3)] |= static_cast<char>(0x80 >> (out & 7));
    }
  }
  std::string digits;
  for (char b : bytes) digits += platform::StrFormat("%02X", static_cast<unsigned char>(b));
  if (digits.size() > 16) {
    std::string grouped;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0 && (n - i) % 16 == 0) grouped += '\n';
      grouped += digits[i];
    }
    digits = grouped;
  }
  return "0x" + digits;
}

}  // namespace

std::string CFieldTextFormatter::Format(const std::list<ViewFieldEntry>& entries, const std::uint8_t* data,
                                        std::int32_t length, bool withDescriptions) const {
  const auto& spaces = Spaces();
  std::string text;
  std::int64_t base = 0;
  for (const ViewFieldEntry& e : entries) {
    const std::string& name = e.name;
    if (name == "SEPARATOR" || name == "WARNING" || name == "ERROR" || name == "DATABLOCK") continue;
    if (name == "CAPTION") {
      text += e.valueText.size() < 2 ? std::string() : e.valueText.substr(0, e.valueText.size() - 2);
      text += "\r\n";
      continue;
    }
    if (name == "STRING") {
      text += e.valueText + "\r\n";
      continue;
    }
    if (name == "FIELD_INIT") {
      base = e.bitOffset;
      continue;
    }
    // A field row; a negative offset or length, or a field beyond the
    // data, ends the walk.
    const std::int64_t start = base + e.bitOffset;
    if (e.bitOffset < 0 || e.bitLength < 0 || start < 0 || !data) break;
    if ((start + e.bitLength - 1) / 8 >= length) break;
    text += platform::StrFormat("%5d  ", e.bitOffset / 8);
    text += name.size() >= 14 ? name.substr(0, 14) : name + spaces[14 - name.size()];
    if (e.bitLength == 0) {
      text += spaces[12];
    } else {
      const std::string hex = HexText(data, start, e.bitLength);
      text += hex.size() <= 10 ? std::string(12 - hex.size(), ' ') + hex : "  " + hex.substr(0, 10);
    }
    text += "  " + e.valueText;
    if (withDescriptions) {
      if (e.valueText.size() < 14) text += spaces[14 - e.valueText.size()];
      std::string description = e.description.substr(0, 290);
      for (char& c : description)
        if (c == '\n') c = ' ';
      text += "  ->  " + description;
    }
    text += "\r\n";
  }
  return text;
}
