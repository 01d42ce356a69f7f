// The class and vendor request decoding manager, created and deleted by the
// main frame. A minimal stand-in until the request-decoding subsystem
// exists: it knows no decoder. User-interface thread.
#pragma once

#include <cstdint>

class CDecoderModule;

class CClassDecodingManager {
 public:
  CClassDecodingManager() = default;
  // The decoding-script decoder held for a request key; none yet.
  CDecoderModule* FindRequestDecoder(std::uint32_t requestKey) const { return nullptr; }
};
