#include "device/RecordingSource.h"

#include "device/CAnalyzerDevice.h"
#include "device/CUsbRecOptions.h"

namespace {
constexpr double kDefaultBufferSizeMB = 2.0;
}

RecordingDeviceFacts GetRecordingDeviceFacts(CAnalyzerDevice* device) {
  RecordingDeviceFacts facts;
  if (device == nullptr) return facts;
  facts.serialNumber = static_cast<std::uint16_t>(device->GetSerialNumber());
  facts.firmwareVersion = device->GetActualFirmwareVersion();
  facts.romVersion = static_cast<std::uint16_t>(device->GetRomVersion());
  facts.engineVersion = static_cast<std::uint16_t>(device->GetActualEngineVersion() & 0x0FFF);
  facts.engineType = static_cast<std::uint16_t>(device->GetEngineKind());
  facts.pluginSlot1 = device->GetSlotAId();
  facts.pluginSlot2 = device->GetSlotBId();
  facts.trafficGeneration = device->HasGenerator();
  facts.motherboardId = static_cast<std::uint8_t>(device->GetHardwareNumber(0) & 0xF);
  facts.motherboardVersion = static_cast<std::uint8_t>(device->GetHardwareNumber(1) & 0xF);
  facts.highSpeedModel = device->IsSecondFamily();
  return facts;
}

void WriteRecordingOptions(const CCoreRecOptions& options, platform::File& file) {}

bool ReadRecordingOptions(CCoreRecOptions& options, platform::File& file, std::uint32_t length) { return true; }

double GetRecordingBufferSizeMB(const CCoreRecOptions& options) { return kDefaultBufferSizeMB; }

std::uint32_t GetErrorIndexStartValue(const CCoreRecOptions& options) { return 0; }
