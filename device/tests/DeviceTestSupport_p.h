// Helpers of the device tests: a USB device on a scripted transport, an
// application stand-in that switches command logging, small byte helpers.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "appservices/AnalyzerAppServices.h"
#include "device/CUsbAnalyzerDevice.h"
#include "device/ScriptedTransport.h"

// A pipe-transport USB device on a scripted transport; the subclass lets a
// test set the discovery result and the compatibility table as a unit's
// answers would.
class TestDevice : public CUsbAnalyzerDevice {
 public:
  explicit TestDevice(ScriptedTransport& t, int simulation = 0) : CUsbAnalyzerDevice(simulation) { SetTransport(&t); }
  void SetResult(int code, bool firmware, bool engine) {
    discoveryCode_ = code;
    firmwareNeedsUpdate_ = firmware ? 1 : 0;
    engineNeedsUpdate_ = engine ? 1 : 0;
  }
  void SetRequiredFirmware(std::uint16_t version) {
    for (CompatibilityEntry& e : compatibility_) e.firmwareVersion = version;
  }
  void SetPlatform(bool on) { platform_ = on ? 1 : 0; }
  void SetRawDataFile(const std::string& path) { rawDataFile_ = path; }
};

// The answers of a configured platform unit 0x0301 with an analyzer board
// in slot A, firmware 0x0109 and engine 0x0257.
inline void ScriptConfiguredUnit(ScriptedTransport& t, std::uint16_t firmware = 0x0109, std::uint16_t engine = 0x0257) {
  t.firmwareVersion = firmware;
  t.replies[17] = {0x34, 0x12, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  t.reply = [engine](int request, int index, int value) -> std::optional<std::vector<std::uint8_t>> {
    if (request == 10 && index == 0x6802) return std::vector<std::uint8_t>{static_cast<std::uint8_t>(engine & 0xFF), static_cast<std::uint8_t>(engine >> 8)};
    if (request == 27 && value == 0) return std::vector<std::uint8_t>{0, 0, 0, 0, 0x10, 0};
    if (request == 27) return std::vector<std::uint8_t>{0x01, 0x03, 0, 0, 0, 0};
    return std::nullopt;
  };
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A raw data record as a two-channel unit sends it: both 32-bit halves
// with their bytes in the other order.
inline void AppendRecord(std::vector<std::uint8_t>& out, std::uint32_t first, std::uint32_t second) {
  for (std::uint32_t w : {first, second}) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(w >> s));
  }
}
