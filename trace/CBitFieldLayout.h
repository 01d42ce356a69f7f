// The ordered list of field descriptors that labels the bits of a packet
// view (PID, address, data bytes, CRC ...), filled by the packet-kind
// handlers and read by the raw-bits and bit-by-bit displays. A value type
// owned by one bit view: used by the thread that owns the view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Types.h"

// A named value of a field, with a word its users keep beside the name.
struct BitFieldValueName {
  std::uint32_t value = 0;
  std::string name;
  std::uint32_t extra = 0;
  bool operator==(const BitFieldValueName&) const = default;
};

// One field of a bit view.
struct BitFieldDesc {
  int width = 0;                        // bits the field spans in its view
  std::string name;                     // "Pid", "Address", "CRC5", "0", "SYNC" ...
  COLORREF color = kDefaultFieldColor;  // colour of the field's bits
  std::string shortName;                // narrow caption; empty: the name
  COLORREF shortColor = kDefaultFieldColor;
  std::vector<std::string> valueNames;  // names of the field's values, by value; may be empty
  // Words the layout keeps for its users: two beside the name, one beside
  // the short name.
  std::uint32_t nameWord1 = 0;
  std::uint32_t nameWord2 = 0;
  std::uint32_t shortNameWord = 0;
  std::vector<BitFieldValueName> namedValues;  // (value, name, extra) entries; may be empty

  // Field colours start white: the displays draw them in their own colours
  // until a caller gives one.
  static constexpr COLORREF kDefaultFieldColor = 0x00FFFFFF;
};

class CBitFieldLayout {
 public:  // owner's thread
  void RemoveAll() { fields_.clear(); }
  // Appends a field of the width and name with the default attributes.
  void DeclareField(int width, const std::string& name);
  // Appends a field with every attribute given.
  void DeclareField(int width, const std::string& name, COLORREF nameColor, std::uint32_t nameWord1,
                    std::uint32_t nameWord2, const std::string& shortName, COLORREF shortColor,
                    std::uint32_t shortNameWord, const std::vector<BitFieldValueName>& namedValues);
  // Appends a copy of the descriptor.
  void AddField(const BitFieldDesc& field) { fields_.push_back(field); }

  int GetFieldCount() const { return static_cast<int>(fields_.size()); }
  // A copy of descriptor i (an empty one outside the list).
  BitFieldDesc GetField(int i) const;
  // Descriptor i in place (the stuffed view widens fields by stuff bits).
  BitFieldDesc& FieldAt(int i) { return fields_[static_cast<std::size_t>(i)]; }
  const BitFieldDesc& FieldAt(int i) const { return fields_[static_cast<std::size_t>(i)]; }
  // The sum of the widths.
  int GetTotalWidth() const;
  // The field that holds the bit (fields follow each other from bit 0):
  // its index, and its first bit in *start when asked; -1 past the last
  // field (and for a negative bit).
  int FindFieldAtBit(int bit, int* start = nullptr) const;

 private:  // state
  std::vector<BitFieldDesc> fields_;
};
