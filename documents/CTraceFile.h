// The trace document: a CAnalyzerDoc that holds a ".usb" trace file open
// while it lives. Opens and checks a file (signature, magic, product type),
// reads its sections, upgrades older headers, compares two files for a
// merge, and writes new files for recordings, conversions and saved ranges.
// User-interface thread for opening; the recording's thread for writing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "documents/CAnalyzerDoc.h"

class CAnalyzerDevice;

class CTraceFile : public CAnalyzerDoc {
 public:
  // Texts of the open path's messages.
  static const char kReadErrorText[];
  static const char kUpgradeErrorText[];
  static const char kNotIntactText[];
  // A trace file shorter than its header says (path, bytes held, bytes the
  // header gives), or shorter than the header itself.
  static const char kShortFileText[];
  static const char kShortHeaderText[];

  // A document for a file to be opened later.
  CTraceFile();
  // A document for a new file at path (written in place once complete).
  // Throws platform::FileException when the file cannot be created.
  explicit CTraceFile(const std::string& path);
  ~CTraceFile() override;

 public:  // opening (user-interface thread, or the thread of a merge or conversion)
  bool OnOpenDocument(const std::string& path) override;
  bool OpenForMerge(const std::string& path);
  virtual bool OpenTraceFile(const std::string& path);
  virtual bool ReadHeader(const std::string& path);
  virtual bool CheckMagic();
  // The product types of this kind of trace (header byte 74).
  virtual bool IsOwnProductType(int productType) = 0;
  bool VerifyHeaderSignature();
  // kShortFileText for the open file and its header.
  std::string ShortFileText() const;
  // kShortHeaderText for a file of length bytes at path.
  static std::string ShortHeaderText(const std::string& path, std::uint64_t length);
  // kShortFileText for a file of length bytes at path with that header, or
  // empty when the file holds every section its header places.
  static std::string ShortFileText(const std::string& path, std::uint64_t length, const TraceFileHeader& header);
  void UpgradeOlderFile();
  void UpgradeStoredForm() override { UpgradeOlderFile(); }
  bool HasSignatureRoom() const;
  // The header is of an older version, or the file has no room for the
  // signature block: opening brings it up to date.
  bool NeedsUpgrade() const;
  // Whether the trace file at path opens (through a new document of this
  // kind, without messages and without writing) and needs no upgrade.
  bool ReadsBackUnchanged(const std::string& path);
  // 1 when the two files can be merged, else the reason's code (2-10).
  virtual int CompareForMerge(const std::string& pathA, const std::string& pathB);
  virtual std::string GetReadErrorText() { return kReadErrorText; }
  static std::string GetMagicText() { return TraceFileHeader::kMagicText; }
  // Reads the saved higher-level segments (entry 13) into the record store.
  virtual void ReadSegmentDirectory() { ReadSegments(); }
  // Called after opening when the error index must be rebuilt.
  virtual void OnDecodingAssociationsChanged();
  void CollectFileInformation(bool recreate, bool reportProgress, bool releaseLock,
                              std::uint32_t startValue) override;
  // The file information text of a header. A plug-in board is named by
  // partNumber (its slot word); without one, by the analyzer device object
  // when there is one, else by the application (GetDeviceTextOrAppText).
  static void FormatHeaderInfo(const TraceFileHeader& header, std::string& text, const std::string& itemWord,
                               bool full, bool hasHardwareDescription = false,
                               const std::function<std::string(std::uint16_t)>& partNumber = {});

 public:  // writing new files (the recording's or converter's thread)
  void SetRecordingSource(CCoreRecOptions* options, CAnalyzerDevice* device, std::uint32_t value);
  virtual void BeginRecordingFile(int channel, std::uint32_t channelsRecorded, std::uint32_t recordingId);
  virtual void SetAutomationFlag(std::uint8_t value);
  // Appends the records the record feed parses out of a block of recording
  // memory.
  virtual void FillFromRecording(const std::uint8_t* data, std::uint32_t length);
  virtual void FinishRecordingFile();
  virtual void RestartRecordingFile();
  virtual void FinishFile();
  std::int64_t GetExpectedItemCount() override;
  // The record feed: the next record parsed from the stored block, or false
  // when the block holds no further one. Sets the pending record and the
  // feed's trigger flag and post-trigger count.
  virtual bool ParseRecordingBlock() { return false; }
  // Fills the information block from the unit; the base has none.
  virtual void FillInfoBlockFromBoard() {}
  // What the recording's unit decides in a new header beyond its facts
  // (device: the recording's unit, null for files made without one).
  virtual void InitRecordingHeader(CAnalyzerDevice* device) {}

 protected:
  void ApplyTriggerRule();
  bool OpenFileObject(const std::string& path);
  void CloseFileObject();
  // The upgrade and re-index of the open path, written to a copy of the
  // file that replaces it only once it reads back. A copy that does not
  // read back is dropped: the file stays as it was and the document keeps
  // it open for reading only. Throws platform::FileException when the copy
  // cannot be made or written (the file is untouched then too).
  void RewriteThroughCopy(bool upgrade, bool reindex);

 protected:  // state: opening
  bool checkOnly_ = false;  // a check of a rewritten copy: no messages, no writes

 protected:  // state: the recording writer
  CCoreRecOptions* sourceOptions_ = nullptr;
  CAnalyzerDevice* sourceDevice_ = nullptr;
  std::uint32_t sourceValue_ = 0;
  const std::uint8_t* block_ = nullptr;
  std::uint32_t blockLength_ = 0;
  const std::uint8_t* pendingRecord_ = nullptr;
  std::uint32_t pendingLength_ = 0;
  bool feedTrigger_ = false;
  std::int64_t feedPostTrigger_ = 0;
};

// Reads the first 50 bytes of a file into text (empty when it cannot be
// opened); true when text is not empty.
bool ReadFileStart(const std::string& path, std::string& text);
// The recording options stored in a trace file, or null.
std::unique_ptr<CCoreRecOptions> LoadRecordingOptionsFromTrace(const std::string& path);
