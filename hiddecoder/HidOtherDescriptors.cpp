// Physical descriptors and the fields of the HID descriptor.
#include <cstdio>

#include "hiddecoder/HidDescriptors.h"
#include "hiddecoder/HidStrings.h"
#include "hiddecoder/HidText.h"

namespace hiddecoder {

namespace {

// One field's place within the HID descriptor: offset counts from the descriptor's first byte,
// size is 1 or 2 bytes.
struct HidField {
  unsigned offset;
  const char* name;
  unsigned size;
};

// Fields 0-4 of the HID descriptor; field 5 + 2k and 6 + 2k describe the
// k-th class descriptor that the HID descriptor lists.
constexpr HidField kFixedFields[5] = {
    {0, "bLength", 1}, {1, "bDescriptorType", 1}, {2, "bcdHID", 2},
    {4, "bCountryCode", 1}, {5, "bNumDescriptor", 1}};

// Needs a field of 0 or more, which FormatHidDescriptorField checks first. Each listed descriptor
// takes 3 bytes from offset 6: field 7 has k = 1 and is the type at offset 9, field 8 the length
// at offset 10.
HidField FieldByIndex(int field) {
  if (field < 5) return kFixedFields[field];
  const unsigned k = static_cast<unsigned>(field - 5) / 2;
  if ((field - 5) % 2 == 0) return {6 + 3 * k, "bDescriptorType", 1};
  return {7 + 3 * k, "wDescriptorLength", 2};
}

std::string Format(const char* format, unsigned a, unsigned b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

}  // namespace

std::string FormatPhysicalDescriptor(unsigned descriptorIndex, const std::uint8_t* data,
                                     std::size_t length) {
  std::string out = "HID Class Physical Descriptor :\r\n\r\n";
  out += HexDump(data, length);
  // Without data the first byte counts as 0 and the loops below list nothing.
  const unsigned first = length > 0 ? data[0] : 0;
  char line[160];
  if (descriptorIndex != 0) {
    out += "Bias : ";
    // A first byte of 0x41 gives bias 2, Left Hand, and preference 1.
    out += BiasName(first >> 5);
    std::snprintf(line, sizeof line, "\r\nPreference : %d (0 = Most Preference)\r\n\r\n",
                  static_cast<int>(first & 0x1F));
    out += line;
    out += "\tIndex\tDesignator\tQualifier\t\tEffort\r\n\t";
    out.append(88, '-');
    out += "\r\n";
    int number = 1;
    // Stops at the last whole pair; a single byte left over gets no row.
    for (std::size_t i = 1; i + 1 < length; i += 2, ++number) {
      const char* designator = DesignatorName(data[i]);
      if (!designator) designator = "Reserved";
      const char* qualifier = QualifierName(data[i + 1] >> 5);
      std::snprintf(line, sizeof line, "\t  %d\t%s\t", number, designator);
      out += line;
      // A name narrower than one tab stop gets a second tab, which keeps the next column aligned.
      if (TextWidth(designator) < kTabWidth) out += "\t";
      out += qualifier;
      out += TextWidth(qualifier) < kTabWidth ? "\t\t" : "\t";
      std::snprintf(line, sizeof line, "  %d\r\n", static_cast<int>(data[i + 1] & 0x1F));
      out += line;
    }
  } else {
    std::snprintf(line, sizeof line,
                  "# Of Descriptor Sets : %d\r\n\r\n\tDescriptor Set #\t            Length\r\n"
                  "              ",
                  static_cast<int>(first));
    out += line;
    out.append(65, '-');
    out += "\r\n";
    int number = 1;
    for (std::size_t i = 1; i + 1 < length; i += 2, ++number) {
      // The length is two bytes, low byte first: 3F 00 is 63.
      std::snprintf(line, sizeof line, "\t       %d\t\t\t%d\r\n", number,
                    data[i] | data[i + 1] << 8);
      out += line;
    }
  }
  return out;
}

int HidDescriptorFieldCount(const std::uint8_t* data, std::size_t length, std::size_t offset) {
  // Both offset and at are tested, since adding 5 to a huge offset could wrap round to a small
  // index.
  const std::size_t at = offset + 5;
  const int descriptors = (offset < length && at < length) ? data[at] : 0;
  return 5 + 2 * descriptors;
}

std::string FormatHidDescriptorField(int field, const std::uint8_t* data, std::size_t length,
                                     std::size_t offset) {
  if (field < 0) return {};
  const HidField f = FieldByIndex(field);
  std::string text = Format("%d\n", f.offset);
  text += f.name;
  text += "\n";
  // Only a field whose every byte lies inside the data has a value.
  const std::size_t available = offset < length ? length - offset : 0;
  // With 7 bytes available field 5 (offset 6, size 1) still fits, but field 6 needs bytes 7 and 8
  // and is N/A.
  if (f.offset + f.size > available) return text + "N/A";
  const std::uint8_t* at = data + offset + f.offset;
  const unsigned value = f.size == 2 ? static_cast<unsigned>(at[0] | at[1] << 8) : at[0];
  if (field == 1 || (field >= 5 && f.size == 1)) return text + HidDescriptorTypeName(value);
  // A bcdHID of 0x0110 becomes " 1.10", the high byte padded with a blank to two places.
  if (field == 2) return text + Format("%2X.%02X", value >> 8, value & 0xFF);
  if (field == 3) {
    const char* country = CountryName(value);
    return text + (country ? country : "Reserved");
  }
  return text + Format("%u", value);
}

}  // namespace hiddecoder
