// The C interface of the HID class decoder plug-in (libhiddecoder.so): the
// records that its five exports f1 to f5 take and the exports themselves.
// A caller loads the library by absolute path, finds the exports by name
// and copies each text before the next call. The exports share one text
// buffer and one "current request": callers must not run them on two
// threads at once.
//
// The records keep the field order and meaning of the plug-in's classic
// interface, but are laid out natively for 64-bit Linux: pointers are
// native pointers and lengths are unsigned 32-bit values, with the
// platform's natural alignment (no packing).
#pragma once

#include <cstdint>

// The library's file name. It is installed in <prefix>/lib/USBVantix/ and
// built in <build tree>/hiddecoder/.
inline constexpr const char kHidDecoderLibraryName[] = "libhiddecoder.so";

// f1: the name of a HID class request or the text of its wValue.
struct HidRequestRecord {
  std::int16_t kind = 0;      // 3 = name of the request, 4 = text of wValue
  std::int16_t hasData = 0;   // out: 1 when f2 can show the data stage (kind 4)
  const std::uint8_t* setup = nullptr;  // the 8-byte SETUP packet
  const char* text = nullptr;           // out: the library's text buffer
};

// f2 (data stage of a HID class request) and f3 (a HID class descriptor).
struct HidDataRecord {
  std::uint32_t length = 0;             // number of data bytes
  const std::uint8_t* setup = nullptr;  // the SETUP packet (f3 reads bytes 2 and 3)
  // The data bytes, each bit-reversed as the analyzer stores bus data; the
  // library reverses them back in place, so pass a copy.
  std::uint8_t* data = nullptr;
  const char* text = nullptr;  // out: the library's text buffer
};

// f4: the title and the fields of a HID descriptor.
struct HidDescriptorFieldRecord {
  std::int16_t mode = 0;          // 0 = title and field count, 1 = one field
  std::int16_t field = 0;         // field index (mode 1)
  std::uint32_t offset = 0;       // offset of the HID descriptor within the data
  std::uint32_t length = 0;       // length of the data
  std::uint32_t reserved = 0;     // not used
  const std::uint8_t* data = nullptr;  // the data bytes, not reversed
  const char* text = nullptr;          // out: the library's text buffer
};

extern "C" {
// Function types of the exports, for a caller that finds them by name.
using HidF1 = std::int32_t (*)(HidRequestRecord*);
using HidF2 = std::int32_t (*)(HidDataRecord*);
using HidF3 = std::int32_t (*)(HidDataRecord*);
using HidF4 = std::int32_t (*)(HidDescriptorFieldRecord*);
using HidF5 = std::int32_t (*)(std::int32_t);

// kind 3: 1 when the request has a name, else 0; kind 4: 1; other kinds: 0.
std::int32_t f1(HidRequestRecord* record);
// The data-stage text of the current request (the last f1 of kind 4 to an
// interface); returns 1.
std::int32_t f2(HidDataRecord* record);
// The text of a report (type 0x22 or 2) or physical (0x23) descriptor, a
// dump of any other; returns 1.
std::int32_t f3(HidDataRecord* record);
// Mode 0: writes "HID Descriptor" and returns the number of fields; mode 1:
// the text of one field, returns 0; other modes: empty text, 0.
std::int32_t f4(HidDescriptorFieldRecord* record);
// Ignores its argument and returns 1.
std::int32_t f5(std::int32_t unused);
}
