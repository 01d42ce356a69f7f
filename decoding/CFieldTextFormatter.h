// Turns the field entries that a data-block decoding script collected into
// one multi-line text: offset, name, hexadecimal value, the script's value
// text and, on request, the description. Made by its caller for one text;
// keeps no state between calls (any thread).
#pragma once

#include <cstdint>
#include <list>
#include <string>

// One field description of a decoded data block.
struct ViewFieldEntry {
  std::string name;
  std::int32_t bitLength = 0;
  std::int32_t bitOffset = 0;
  std::string valueText;
  std::string description;
  std::uint8_t shown = 1;
};

class CFieldTextFormatter {
 public:
  // Lines end with "\r\n". A field that does not lie inside the data ends
  // the walk (it and every later entry are left out).
  std::string Format(const std::list<ViewFieldEntry>& entries, const std::uint8_t* data, std::int32_t length,
                     bool withDescriptions) const;
};
