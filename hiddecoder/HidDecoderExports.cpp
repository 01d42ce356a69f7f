// The exports of libhiddecoder.so. The library's one decoder (text buffer
// and current request) is made when the library is loaded and freed when
// it is unloaded.
#include "hiddecoder/CHidDecoder.h"
#include "hiddecoder/HidDecoderApi.h"

#define HID_EXPORT __attribute__((visibility("default")))

namespace {

hiddecoder::CHidDecoder& Decoder() {
  static hiddecoder::CHidDecoder decoder;
  return decoder;
}

// Makes the decoder (and its buffer) at load time, not at the first call.
[[maybe_unused]] const bool kMadeAtLoad = (Decoder(), true);

}  // namespace

extern "C" {

HID_EXPORT std::int32_t f1(HidRequestRecord* record) {
  return record ? Decoder().RequestText(*record) : 0;
}

HID_EXPORT std::int32_t f2(HidDataRecord* record) {
  return record ? Decoder().DataStageText(*record) : 0;
}

HID_EXPORT std::int32_t f3(HidDataRecord* record) {
  return record ? Decoder().DescriptorText(*record) : 0;
}

HID_EXPORT std::int32_t f4(HidDescriptorFieldRecord* record) {
  return record ? Decoder().DescriptorFieldText(*record) : 0;
}

HID_EXPORT std::int32_t f5(std::int32_t) { return 1; }

}  // extern "C"
