// A stand-in for the HID decoder plug-in in the tests: its f3 writes the
// descriptor type, the length and the data bytes (after reversing their bit
// order back) into its text buffer; f1, f2, f4 and f5 only exist.
#include <cstdint>
#include <cstdio>
#include <string>

#include "decoding/CHidPlugin.h"

namespace {
std::string buffer;
std::uint8_t Reverse(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | ((b >> i) & 1) << (7 - i));
  return r;
}
}  // namespace

#define HID_EXPORT extern "C" __attribute__((visibility("default")))
HID_EXPORT std::int32_t f1(HidRequestRecord*) { return 0; }
HID_EXPORT std::int32_t f2(HidDataRecord*) { return 1; }
HID_EXPORT std::int32_t f3(HidDataRecord* record) {
  char head[64];
  std::snprintf(head, sizeof head, "HID type 0x%02X, %u bytes:\r\n", record->setup[3], record->length);
  buffer = head;
  for (std::uint32_t i = 0; i < record->length; ++i) {
    record->data[i] = Reverse(record->data[i]);
    std::snprintf(head, sizeof head, "%02X ", record->data[i]);
    buffer += head;
  }
  record->text = buffer.c_str();
  return 1;
}
HID_EXPORT std::int32_t f4(HidDescriptorFieldRecord*) { return 0; }
#ifndef HID_DOUBLE_WITHOUT_F5
HID_EXPORT std::int32_t f5(std::int32_t) { return 1; }
#endif
