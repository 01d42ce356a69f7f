// The texts of HID class descriptors: report descriptors item by item,
// physical descriptors, and the title and fields of the HID descriptor.
// Each reads only the bytes it is given. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hiddecoder {

class CHidUnitTable;

// The listing of a report descriptor (bytes in their ordinary bit order):
// one line per item, indented by collection depth, with the item's bytes in
// the value column.
std::string FormatReportDescriptor(const std::uint8_t* data, std::size_t length,
                                   const CHidUnitTable& units);

// The text of a physical descriptor; descriptorIndex is SETUP byte 2 (set 0
// lists the descriptor sets, others the designators).
std::string FormatPhysicalDescriptor(unsigned descriptorIndex, const std::uint8_t* data,
                                     std::size_t length);

// The number of fields of the HID descriptor at offset within the data:
// 5 + 2 x bNumDescriptors (5 when that byte lies outside the data).
int HidDescriptorFieldCount(const std::uint8_t* data, std::size_t length, std::size_t offset);
// "offset\nname\nvalue" of one field of the HID descriptor at offset within
// the data; the value is "N/A" when the field lies outside the data. Empty
// for a negative field index.
std::string FormatHidDescriptorField(int field, const std::uint8_t* data, std::size_t length,
                                     std::size_t offset);

}  // namespace hiddecoder
