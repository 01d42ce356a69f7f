/*
 * Keeps the fields of a bit view in order and finds a field from a bit number. No start bit is
 * stored: a field begins where the widths before it end. The order of the appends therefore fixes
 * the positions, and widening a field through FieldAt moves the fields behind it.
 */
#include "trace/CBitFieldLayout.h"

void CBitFieldLayout::DeclareField(int width, const std::string& name) {
  BitFieldDesc field;
  field.width = width;
  field.name = name;
  fields_.push_back(std::move(field));
}

BitFieldDesc CBitFieldLayout::GetField(int i) const {
  if (i < 0 || i >= GetFieldCount()) return {};
  return fields_[static_cast<std::size_t>(i)];
}

int CBitFieldLayout::GetTotalWidth() const {
  int total = 0;
  for (const auto& field : fields_) total += field.width;
  return total;
}

void CBitFieldLayout::DeclareField(int width, const std::string& name, COLORREF nameColor, std::uint32_t nameWord1,
                                   std::uint32_t nameWord2, const std::string& shortName, COLORREF shortColor,
                                   std::uint32_t shortNameWord, const std::vector<BitFieldValueName>& namedValues) {
  BitFieldDesc field;
  field.width = width;
  field.name = name;
  field.color = nameColor;
  field.nameWord1 = nameWord1;
  field.nameWord2 = nameWord2;
  field.shortName = shortName;
  field.shortColor = shortColor;
  field.shortNameWord = shortNameWord;
  field.namedValues = namedValues;
  fields_.push_back(std::move(field));
}

int CBitFieldLayout::FindFieldAtBit(int bit, int* start) const {
  if (bit < 0) return -1;
  int sum = 0;
  for (int i = 0; i < GetFieldCount(); ++i) {
    const int first = sum;
    sum += fields_[static_cast<std::size_t>(i)].width;
    // With widths 8, 7 and 4, bit 8 fails 8 < 8 and passes 8 < 15: index 1, start 8. When -1 is
    // returned, *start is left unwritten.
    if (bit < sum) {
      if (start != nullptr) *start = first;
      return i;
    }
  }
  return -1;
}
