// The constant descriptor tables of the colour, format and hiding groups
// (generic groups from 100, USB groups from 1000) and the old name tables by
// which group values of earlier layouts are matched. Read-only after start-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Types.h"

struct ColorGroupDesc {
  int id;
  std::string name;
  std::string caption;
  int fieldGroup;
  COLORREF defaultColor;
  int flags;  // bit 0: enabled (the user may change it; it takes part in copies)
};

struct FormatGroupDesc {
  int id;
  std::string name;
  std::string caption;
  int fieldGroup;
  int defaultFormat;    // 0 none, 1 Hex, 2 Dec, 3 Bin, 4 ASCII
  int defaultBitOrder;  // 0 none, 1 MSB first, 2 LSB first
  int allowedFormats;   // bit 0 Hex, bit 1 Dec, bit 2 Bin, bit 3 ASCII
};

struct HidingGroupDesc {
  int id;
  std::string name;
  std::string caption;
  int fieldGroup;
  int defaultState;
  int flags;  // bit 0: the group can be hidden
};

namespace grouptables {

const std::vector<ColorGroupDesc>& GenericColors();  // 100-178
const std::vector<ColorGroupDesc>& UsbColors();      // 1000-1069
const std::vector<FormatGroupDesc>& GenericFormats();  // 100-110
const std::vector<FormatGroupDesc>& UsbFormats();      // 1000-1011
const std::vector<HidingGroupDesc>& GenericHiding();   // 100-106
const std::vector<HidingGroupDesc>& UsbHiding();       // 1000-1043

// Old name tables of the layouts that stored values by position; empty when
// the schema has none.
const std::vector<std::string>& OldGenericColorNames(unsigned schema);
const std::vector<std::string>& OldGenericFormatNames(unsigned schema);
const std::vector<std::string>& OldGenericHidingNames(unsigned schema);
const std::vector<std::string>& OldUsbColorNames(unsigned schema);
const std::vector<std::string>& OldUsbFormatNames(unsigned schema);
const std::vector<std::string>& OldUsbHidingNames(unsigned schema);

}  // namespace grouptables
