// The recording options: how the analyzer unit records (mode, buffer size,
// post-trigger position, trace path) and up to four sequences of events.
// Holds the 472-byte options record of the ".rec" file and the event lists;
// reads and writes the ".rec" form, which is also the byte image a trace
// file keeps of the options it was recorded with. One owner at a time (the
// main frame's current options live on the user-interface thread).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/CRecEvent.h"

class CAnalyzerDevice;
class RecOptionsReader;
class RecOptionsWriter;

class CChannelSettings;

class CCoreRecOptions {
 public:
  static constexpr int kRecordSize = 472;
  static constexpr int kRecordVersion = 6;
  static constexpr int kSignatureSize = 64;
  static constexpr int kMaxSequences = 4;

  // Record offsets.
  enum Field {
    kSize = 0, kVersion = 4, kMode = 8, kBufferStep = 12, kPostTrigger = 16, kName = 20, kPath = 120,
    kTruncation = 376, kBeep = 380, kSaveExternal = 384, kFilterPolarity = 388, kExternalOutputMode = 392,
    kActiveSequence = 396, kTruncationLength = 400, kAutoMerge = 404, kSequenceCount = 408, kSequenceMarker = 416,
    kWord440 = 440, kWord444 = 444, kChannelSettingsFollow = 452, kUploadLimitStep = 460, kPulseWidth = 464
  };
  enum Mode { kSnapshot = 0, kManualTrigger = 1, kEventTrigger = 2 };

  CCoreRecOptions();
  virtual ~CCoreRecOptions() = default;
  CCoreRecOptions& operator=(const CCoreRecOptions&) = delete;
  // An exact copy (every member, not only what CopyFrom takes).
  virtual std::unique_ptr<CCoreRecOptions> Clone() const = 0;

  virtual void CopyFrom(const CCoreRecOptions& other);
  // The trace path: the stored path when it is a full path; else the user
  // data folder followed by its name.
  std::string GetTracePath() const;
  double GetBufferSizeMB() const;
  double GetUploadSizeMB() const { return GetBufferSizeMB(); }
  std::uint32_t GetMemoryUnits() const { return memoryUnits_; }
  std::uint32_t RingDistance(std::uint32_t a, std::uint32_t b) const {
    return a >= b ? a - b : a + memoryUnits_ - b;
  }
  virtual std::string GetSignatureText() const;
  virtual bool CheckSignature(const std::uint8_t* field) const;
  virtual std::string GetChannelLabel(int channel) const { return {}; }
  std::uint32_t GetRecordingAddress() const;
  std::uint32_t GetTriggerAddress() const;
  virtual bool IsRawDumpOn() const { return false; }
  static bool UseOutputCollector();
  virtual bool ProgramAnalyzer();
  virtual void ApplyChannelDefaults() {}
  // The options' channel-settings object: none in this program (the block
  // that would carry one is always written as absent).
  virtual const CChannelSettings* GetChannelSettings() const { return nullptr; }
  // The ".rec" form. Read answers false (and changes nothing) when the
  // signature is not accepted; throws RecOptionsFormatError on a cut or
  // damaged form.
  virtual bool Read(RecOptionsReader& in);
  virtual void Write(RecOptionsWriter& out);
  // Reads a whole image; false on any failure.
  bool LoadFromMemory(const std::uint8_t* data, std::size_t length);
  // Whether the last read failed for running past the end of its bytes: a
  // form shorter than its own sizes say (a ".rec" file cut short).
  bool WasCutShort() const { return cutShort_; }
  // "%s: the file is shorter than the recording options it holds.", for a
  // ".rec" file (the path) that was cut short.
  static const char kCutShortText[];
  bool SaveToMemory(std::vector<std::uint8_t>& out);
  // Whole ".rec" files; false when the file cannot be read or written.
  bool LoadFile(const std::string& path);
  bool SaveFile(const std::string& path);
  virtual bool IsTriggered(std::uint32_t status) const { return false; }
  virtual bool IsRecordingDone(std::uint32_t status) const { return false; }
  virtual bool IsMemoryWrapped(std::uint32_t status) const { return false; }
  virtual std::uint32_t GetBufferUnits() const { return 0; }
  std::uint32_t GetUploadUnits() const { return GetBufferUnits(); }
  virtual std::string GetEventName(int id) const { return {}; }
  virtual bool CanDriveExternalOutput(int id) const { return false; }
  int GetExternalOutputMode() const { return Get(kExternalOutputMode); }
  void SetExternalOutputMode(int mode) { Set(kExternalOutputMode, mode); }
  void SetExternalOutputPulseWidth(double width);
  double GetExternalOutputPulseWidth() const;
  void SetActiveSequence(int index) { Set(kActiveSequence, index); }
  int GetActiveSequence() const { return Get(kActiveSequence); }
  void SetCurrentSequence(int index) { currentSequence_ = index; }
  int GetCurrentSequence() const { return currentSequence_; }
  static std::string GetExternalOutputText(int kind);
  virtual int SelectDeviceChannel() { return 0; }
  virtual void AppendRecOptionPairs(std::vector<std::uint32_t>& pairs);
  virtual int GetActionWord(const CRecEvent& event) const;
  virtual int GetResourceIndex(int id) const { return id; }
  void PrepareSequence();
  // The summary of the options (the file information of a trace).
  void GetSummaryText(std::string& text) const;
  std::string DescribeEventAction(const CRecEvent& event) const;
  virtual void AppendSummaryLinks(std::string& text) const;
  std::uint32_t GetPostCounter() const;
  void SetBufferSizeBytes(double bytes);
  static std::string GetDefaultOptionsPath(int index);

  // Events of the current sequence.
  CRecEvent* FindEvent(int id);
  const CRecEvent* FindEvent(int id) const;
  void SetCounterValue(int id, int value);
  int GetCounterValue(int id) const;
  std::vector<CRecEvent>& Events(int sequence) { return sequences_[static_cast<std::size_t>(sequence)]; }
  const std::vector<CRecEvent>& Events(int sequence) const { return sequences_[static_cast<std::size_t>(sequence)]; }
  std::vector<CRecEvent>& CurrentEvents() { return Events(ClampSequence(currentSequence_)); }
  const std::vector<CRecEvent>& CurrentEvents() const { return Events(ClampSequence(currentSequence_)); }

  // Record fields.
  int Get(Field f) const;
  void Set(Field f, int value);
  std::string GetText(Field f, int size) const;
  void SetText(Field f, int size, const std::string& text);
  int GetMode() const { return Get(kMode); }
  void SetMode(int mode) { Set(kMode, mode); }
  int GetBufferStep() const { return Get(kBufferStep); }
  void SetBufferStep(int step) { Set(kBufferStep, step); }
  int GetPostTrigger() const { return Get(kPostTrigger); }
  std::string GetOptionsName() const { return GetText(kName, 100); }
  std::string GetPathField() const { return GetText(kPath, 256); }
  void SetPathField(const std::string& path) { SetText(kPath, 256, path); }
  // The path as the file read last stored it.
  const std::string& GetStoredPath() const { return storedPath_; }
  bool IsTruncationOn() const { return Get(kTruncation) != 0; }
  int GetTruncationLength() const { return Get(kTruncationLength); }
  bool IsBeepOn() const { return Get(kBeep) != 0; }
  bool IsAutoMergeOn() const { return Get(kAutoMerge) != 0; }
  int GetSequenceCount() const { return Get(kSequenceCount); }
  const std::array<std::uint8_t, kRecordSize>& Record() const { return record_; }
  int GetHighestStep() const { return highestStep_; }

 protected:
  CCoreRecOptions(const CCoreRecOptions&) = default;
  int ClampSequence(int s) const { return s < 0 ? 0 : (s >= kMaxSequences ? kMaxSequences - 1 : s); }
  // The recording device (the program's analyzer device, or null).
  static CAnalyzerDevice* Device();

  std::array<std::uint8_t, kRecordSize> record_{};
  std::array<std::vector<CRecEvent>, kMaxSequences> sequences_;
  int currentSequence_ = 0;
  std::uint32_t memoryUnits_ = 0x1000000;
  int highestStep_ = 100;
  int stepsPerDoubling_ = 10;
  int wordSize_ = 8;
  std::string storedPath_;
  bool cutShort_ = false;  // the last LoadFromMemory ran past the end
};
