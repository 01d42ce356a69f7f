#include "device/RecordingSource.h"

#include "device/CAnalyzerDevice.h"
#include "device/CUsbRecOptions.h"

namespace {
constexpr double kDefaultBufferSizeMB = 2.0;
}

RecordingDeviceFacts GetRecordingDeviceFacts(CAnalyzerDevice* device) {
  RecordingDeviceFacts facts;
  if (device == nullptr) return facts;
  facts.serialNumber = device->GetSerialNumber();
  facts.highSpeedModel = device->highSpeedModel;
  return facts;
}

void WriteRecordingOptions(const CCoreRecOptions& options, platform::File& file) {}

bool ReadRecordingOptions(CCoreRecOptions& options, platform::File& file, std::uint32_t length) { return true; }

double GetRecordingBufferSizeMB(const CCoreRecOptions& options) { return kDefaultBufferSizeMB; }

std::uint32_t GetErrorIndexStartValue(const CCoreRecOptions& options) { return 0; }
