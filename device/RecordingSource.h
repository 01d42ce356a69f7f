// What a new trace file takes from the recording: the facts of the analyzer
// unit that go into the file header, and the stored form of the recording
// options (section 2 of the trace file) with the option values the trace
// document reads: the ".rec" image of the options the trace was recorded
// with. A section that cannot be read leaves default options. Any thread
// (one owner at a time).
#pragma once

#include <cstdint>

class CAnalyzerDevice;
class CCoreRecOptions;
namespace platform {
class File;
}

struct RecordingDeviceFacts {
  std::uint16_t serialNumber = 0;
  std::uint16_t firmwareVersion = 0;
  std::uint16_t romVersion = 0;
  std::uint16_t engineVersion = 0;   // low 12 bits
  std::uint16_t engineType = 0;
  std::uint16_t pluginSlot1 = 0;
  std::uint16_t pluginSlot2 = 0;
  bool trafficGeneration = false;
  std::uint8_t motherboardId = 0;    // 4 bits
  std::uint8_t motherboardVersion = 0;  // 4 bits
  bool highSpeedModel = false;       // the header's product type becomes 12
};

// The facts of a device (all 0 without one): the serial number of its board
// when it has one, else its own.
RecordingDeviceFacts GetRecordingDeviceFacts(CAnalyzerDevice* device);

// The recording options' stored form (the ".rec" image, current form);
// ReadRecordingOptions answers false when it cannot be read.
void WriteRecordingOptions(const CCoreRecOptions& options, platform::File& file);
bool ReadRecordingOptions(CCoreRecOptions& options, platform::File& file, std::uint32_t length);
// The recording buffer size in megabytes.
double GetRecordingBufferSizeMB(const CCoreRecOptions& options);
// The start value the options carry for the error index.
std::uint32_t GetErrorIndexStartValue(const CCoreRecOptions& options);
