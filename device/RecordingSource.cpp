/*
 * Collects the analyzer's identity for a trace header and moves the recording options between
 * memory and a trace file. Writing serializes a clone into a byte vector and stores that; reading
 * fetches the caller's given length into a vector and lets the options parse it. No length is
 * written with the image, so the caller has to keep it for the later read.
 */
#include "device/RecordingSource.h"

#include "device/CAnalyzerDevice.h"
#include "device/CUsbRecOptions.h"
#include "platform/core/File.h"

namespace {
// A stored options image is a few kilobytes; anything beyond this is a
// damaged section.
constexpr std::uint32_t kMaxStoredOptions = 1u << 20;
}

RecordingDeviceFacts GetRecordingDeviceFacts(CAnalyzerDevice* device) {
  RecordingDeviceFacts facts;
  if (device == nullptr) return facts;
  facts.serialNumber = static_cast<std::uint16_t>(device->GetSerialNumber());
  facts.firmwareVersion = device->GetActualFirmwareVersion();
  facts.romVersion = static_cast<std::uint16_t>(device->GetRomVersion());
  // Keeps the low 12 bits: 0x1234 becomes 0x234.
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

void WriteRecordingOptions(const CCoreRecOptions& options, platform::File& file) {
  // Writing brings the record to its current form (version, sizes); the
  // caller's object keeps its values, so a copy is written.
  std::unique_ptr<CCoreRecOptions> copy = options.Clone();
  std::vector<std::uint8_t> bytes;
  // A failed save leaves the file untouched, and the caller is not told.
  if (!copy->SaveToMemory(bytes)) return;
  file.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

bool ReadRecordingOptions(CCoreRecOptions& options, platform::File& file, std::uint32_t length) {
  // Checked before the allocation, so a damaged length cannot demand a huge buffer.
  if (length > kMaxStoredOptions) return false;
  std::vector<std::uint8_t> bytes(length);
  // A short read fails before the options are touched.
  if (file.Read(bytes.data(), length) != length) return false;
  return options.LoadFromMemory(bytes.data(), bytes.size());
}

double GetRecordingBufferSizeMB(const CCoreRecOptions& options) { return options.GetBufferSizeMB(); }

std::uint32_t GetErrorIndexStartValue(const CCoreRecOptions& options) { return 0; }
