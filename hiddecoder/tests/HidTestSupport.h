// Helpers of the plug-in's tests: hex bytes and the analyzer's bit order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hiddecoder/HidText.h"

namespace hiddecoder::test {

inline std::vector<std::uint8_t> Bytes(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size() + 1; i += 3)
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The bytes as the analyzer stores bus data (each byte bit-reversed).
inline std::vector<std::uint8_t> StoredBytes(const std::string& hex) {
  std::vector<std::uint8_t> bytes = Bytes(hex);
  ReverseBitsInPlace(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace hiddecoder::test
