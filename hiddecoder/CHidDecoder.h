// The state and calls behind the plug-in's exports f1 to f5: the text
// buffer and the current request (the last request to an interface whose
// wValue text was asked for). The library holds one; tests make their own.
// Not thread-safe: one thread at a time.
#pragma once

#include <cstdint>

#include "hiddecoder/CHidTextBuffer.h"
#include "hiddecoder/HidDecoderApi.h"

namespace hiddecoder {

class CHidDecoder {
 public:  // one thread at a time
  std::int32_t RequestText(HidRequestRecord& record);           // f1
  std::int32_t DataStageText(HidDataRecord& record);            // f2
  std::int32_t DescriptorText(HidDataRecord& record);           // f3
  std::int32_t DescriptorFieldText(HidDescriptorFieldRecord& record);  // f4

  int CurrentRequest() const { return currentRequest_; }
  const CHidTextBuffer& Buffer() const { return buffer_; }

 private:  // state
  CHidTextBuffer buffer_;
  int currentRequest_ = -1;
};

}  // namespace hiddecoder
