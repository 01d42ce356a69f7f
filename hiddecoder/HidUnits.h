// Unit texts of the HID plug-in: the user's table "hidunits.ini" and the
// unit decoded from the nibbles of a Unit item. Any thread; one table
// object per listing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Profile;
}

namespace hiddecoder {

// The user's units table: section "Units" of "hidunits.ini", keyed by the
// unit value in eight lower-case hexadecimal digits. The file is found and
// read on the first lookup, so a listing without Unit items never looks.
class CHidUnitTable {
 public:  // one thread at a time
  // The table of the default file (HidUnitsFilePath()).
  CHidUnitTable();
  // The table of a given file (tests).
  explicit CHidUnitTable(std::string path);
  ~CHidUnitTable();
  CHidUnitTable(const CHidUnitTable&) = delete;
  CHidUnitTable& operator=(const CHidUnitTable&) = delete;

  // The text for the unit value, at most 79 characters, or empty.
  std::string LookupUnitText(std::uint32_t value) const;

 private:  // state
  mutable bool findPath_ = false;  // the default file, not yet looked for
  mutable std::string path_;       // empty: no file
  mutable std::unique_ptr<platform::Profile> profile_;
};

// "hidunits.ini" in the user's configuration folder $XDG_CONFIG_HOME/ZEDA/
// when it is there, else in the installed data folder; empty when neither
// has one.
std::string HidUnitsFilePath();

// The value part of a Unit item (without the parentheses), word by word:
// the table's text when it has one, else "None" for a system of 0 or above
// 4, else each non-zero exponent as "name" or "name*exponent" (empty for a
// unit without exponents). dataSize is the item's number of data bytes.
std::vector<std::string> FormatUnitText(std::uint32_t value, unsigned dataSize,
                                        const CHidUnitTable& table);

}  // namespace hiddecoder
