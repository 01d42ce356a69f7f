// The older program's recording options as a trace file keeps them inside
// its file information: defaults, the stored form by schema and the text
// description of the File Information report. One thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Archive.h"

namespace legacy {

// One event of the recording options (36 bytes when stored).
struct RecEventBlock {
  std::uint32_t id = 0;
  std::uint32_t action = 0;  // 0 none, 2 trigger, 3 filter
  std::uint8_t mask[8] = {};
  std::uint8_t value[8] = {};
  std::uint32_t sendMask = 0;
  std::uint32_t sendValue = 0;
  std::uint16_t patternLength = 0;
  std::uint32_t target = 0;
  std::uint32_t enabled = 0;
  std::uint32_t groupNameId = 0;
};

class RecordingOptions : public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(RecordingOptions)

 public:
  RecordingOptions();
  RecordingOptions(const RecordingOptions& other);
  RecordingOptions& operator=(const RecordingOptions& other);

  void Serialize(platform::Archive& ar) override;

  // Appends the options' description for the File Information report.
  void DescribeOptions(std::string& text) const;
  // False once an enabled event other than 4 and 5 triggers; else true when
  // an enabled PID event triggers.
  bool TriggersOnPidOnly() const;
  bool TruncatesData() const { return (controlWord & 1) != 0; }
  // Event action word of a block.
  std::uint16_t EventActionCode(const RecEventBlock& block) const;
  // Programs every event into the unit (set match and set action vendor
  // requests, no retry); called by the recording start.
  void ProgramEvents() const;
  // Buffer size for a memory of m units.
  double BufferSize(double m) const;

  // Event blocks by event number (0..23), null where there is none.
  RecEventBlock* Event(int number) { return eventTable_[number]; }
  const RecEventBlock* Event(int number) const { return eventTable_[number]; }

 public:  // state (stored fields)
  std::uint32_t fromFile = 0;
  RecEventBlock busConditionEvent, externalInputEvent, errorEvent, counterEvents[2];
  std::uint32_t externalOutputForm = 1;
  std::uint32_t triggerInActiveLow = 1;
  std::uint16_t controlWord = 0;
  RecEventBlock frameEvent, tokenEvents[3], dataPatternEvents[2], pidEvents[2], deviceRequestEvents[2];
  std::uint32_t beepOnTrigger = 0;
  std::uint32_t timestampMode = 2;  // 1 short, 2 long, 3 long with external signals
  std::uint32_t filterOut = 1;
  std::uint32_t recordingType = 0;  // 0 snapshot, 1 manual trigger, 2 event trigger
  std::uint32_t bufferSetting = 10;
  std::uint32_t postTriggerPercent = 50;
  std::string optionsName = "Default";
  std::string traceFileName = "data.usb";
  std::uint32_t reserveGenerationMemory = 0;
  std::uint32_t twoChannelEngine = 0;
  std::uint32_t noAutoDisplay = 0;
  std::uint32_t memoryWords = 0x1FFFFFF;
  std::uint32_t postTriggerWords = 0x100000;

 private:
  void RebuildEventTable();
  RecEventBlock* eventTable_[24] = {};
};

}  // namespace legacy
