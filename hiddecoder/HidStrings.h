// The plug-in's compiled-in string tables: request, item, page, usage,
// flag, collection, designator, country and HID-descriptor names of the
// HID 1.11 specification and the HID Usage Tables. Any thread (read-only).
#pragma once

#include <cstdint>

namespace hiddecoder {

// bRequest 1-11 of a HID class request ("GET_REPORT", ... "Reserved" for
// 4-8), else null.
const char* RequestName(int request);
// The name of a short item by its prefix with the size bits cleared, or
// null for a tag and type without a name.
const char* ItemName(std::uint8_t prefixWithoutSize);
// The name of a usage page 0-255, or null.
const char* PageName(unsigned page);
// Whether the usage page has a block of usage names.
bool PageHasUsages(unsigned page);
// The name of usage 0-255 of a page, or null when the page's block has none.
const char* UsageName(unsigned page, unsigned usage);
// The flag word of bit 0-8 of an Input, Output or Feature item when the
// bit is set or clear; null when that state has no word.
const char* MainFlagWord(int bit, bool set);
// Collection types 0-2 ("Physical", "Application", "Logical"), else null.
const char* CollectionTypeName(unsigned type);
// Body-part designators 0-39 of physical descriptors, else null.
const char* DesignatorName(unsigned designator);
// Country codes 0-32, else null.
const char* CountryName(unsigned code);
// Bias names of bPhysicalInfo (0-7) and qualifier names of the designator
// flags (0-7).
const char* BiasName(unsigned bias);
const char* QualifierName(unsigned qualifier);
// Descriptor types of a HID descriptor: "HID", "Report", "Physical",
// "Unknown".
const char* HidDescriptorTypeName(unsigned type);
// The unit names of a system 1-4 and nibble 1-7.
const char* UnitName(unsigned system, unsigned nibble);

}  // namespace hiddecoder
