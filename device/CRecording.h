// One recording of the analyzer unit: preparation (trace path, reset,
// programming), recording (polled every 100 ms until the trigger and the
// post-trigger part are in or the user stops), upload (the collector reads
// the memory; DrainCollector hands it to one trace per recorded channel)
// and hand-over of the traces. The channel traces are made by a factory the
// caller gives (the trace documents live above this layer). User-interface
// thread, but DrainCollector on a drain thread of the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/CRecordingCollector.h"

class CAnalyzerDevice;
class CCoreRecOptions;

// A trace that takes one channel of the recording memory.
class RecordingChannelTrace {
 public:
  virtual ~RecordingChannelTrace() = default;
  // channel, the recorded channels' mask and the recording's id.
  virtual void BeginRecording(int channel, std::uint32_t channelMask, std::uint32_t recordingId) = 0;
  virtual void AppendRawData(const std::uint8_t* data, std::size_t length) = 0;
  // Finishes the file; false (with a message) when it cannot be written.
  virtual bool EndRecording(std::string* error) = 0;
  virtual std::string GetPath() const = 0;
};

class CRecording {
 public:
  enum State { kNotStarted = -1, kWaiting = 0, kTriggered = 1, kUploading = 2, kSaving = 3, kFinished = 4 };
  // kBadOptions: no trace file could be made at the options' path and the
  // user named no other.
  enum Result { kNone = 0, kNotReady = 1, kNoUnit = 2, kNoDiskSpace = 3, kNothing = 4, kEnded = 5, kBadOptions = 8 };
  // Makes the trace of a channel at a path; throws std::exception with its
  // message when the file cannot be created.
  using TraceFactory = std::function<std::unique_ptr<RecordingChannelTrace>(const std::string& path, int channel)>;

  CRecording(CCoreRecOptions& options, CAnalyzerDevice& device);
  virtual ~CRecording();
  CRecording(const CRecording&) = delete;
  CRecording& operator=(const CRecording&) = delete;

  void SetTraceFactory(TraceFactory factory) { factory_ = std::move(factory); }
  // Run when the user agrees to name another trace file because the trace
  // path cannot be written: lets the user change the options' path.
  void SetPathChooser(std::function<void()> chooser) { chooser_ = std::move(chooser); }
  // Closes one open document of a path before its file is replaced; true
  // when it closed one (it is asked again until it closes none).
  void SetDocumentCloser(std::function<bool(const std::string& path)> closer) { closer_ = std::move(closer); }
  // The trigger's sound (the platform beep by default).
  void SetBeeper(std::function<void(int hz, int ms)> beeper) { beeper_ = std::move(beeper); }

  bool Prepare();
  bool Start();
  bool Poll();
  bool WaitForPosition();
  bool BeginUpload();
  // True after each percent of the upload (call again), false at its end.
  bool DrainCollector();
  // Takes the finished channel traces (state 4).
  std::vector<std::unique_ptr<RecordingChannelTrace>> Finish();
  // Deletes the files this recording made.
  void DeleteTraceFiles();
  void CopyPositions(const CRecording& other);
  void AbortUpload();
  bool PauseUpload();
  void ResumeUpload();
  // 1 no collector; 2 reading; 3 paused; 4 starting; 5 finished.
  int GetUploadState() const;
  int GetUploadPercent() const;
  int GetFillPercent() const;
  std::string GetStatusText() const;
  std::uint64_t GetPreTriggerBytes() const;
  void SetUploadRange(std::uint64_t from, std::uint64_t to);
  bool ShortenUpload(std::uint64_t bytes);

  int GetState() const { return state_; }
  int GetResultCode() const { return result_; }
  // Why the upload ended early (kept data, finished traces); empty when it
  // did not.
  const std::string& GetUploadNote() const { return uploadNote_; }
  std::uint32_t GetUploadStart() const { return uploadStart_; }
  std::uint32_t GetUploadUnits() const { return uploadUnits_; }
  std::uint64_t GetUploadBytes() const { return uploadBytes_; }
  std::uint32_t GetPreTrigger() const { return preTrigger_; }
  std::uint32_t GetPostTrigger() const { return postTrigger_; }
  std::uint32_t GetChannelMask() const { return channelMask_; }
  // What the recording meter reads: the buffer (memory units), the
  // pre-trigger part asked for, where the unit records now, whether the
  // pre-trigger part is full and the trigger still awaited, and the bytes
  // the upload still has to read.
  std::uint32_t GetBufferUnits() const { return bufferUnits_; }
  std::uint32_t GetPreTriggerTarget() const { return preTriggerTarget_; }
  std::uint32_t GetCurrentAddress() const { return current_; }
  bool IsPreTriggerFilled() const { return preTriggerFilled_; }
  bool IsWaitingForTrigger() const { return triggerPending_; }
  bool HasCollector() const { return collector_ != nullptr; }
  std::uint64_t GetUploadRemaining() const;
  int GetBytesPerUnit() const;
  // Whether the memory positions of an upload are known (a recording that
  // ended, or positions copied from one).
  bool ArePositionsKnown() const { return result_ == kEnded && uploadUnits_ != 0; }
  int GetActivityLevelNow() const { return activity_; }
  // The paths of the traces this recording made.
  std::vector<std::string> GetTracePaths() const;
  // Those of them that the upload finished and saved (a trace that could
  // not be saved is not among them).
  const std::vector<std::string>& GetSavedTracePaths() const { return madePaths_; }
  void SetPollInterval(int ms) { defaultElapsedMs_ = ms; }

 protected:
  virtual void PrepareDevice() {}
  virtual void TriggerBeep();
  virtual void PollHook() {}
  virtual int GetActivityLevel(std::uint32_t distance);
  virtual int GetRecordingRate() const = 0;
  virtual void CreateChannelTraces(const std::string& path) = 0;
  virtual std::uint32_t ReadChannelMask() = 0;
  virtual int GetRecordChannel(const std::uint8_t* record) const = 0;
  virtual void CloseDocumentsOnPath(const std::string& path);
  virtual void WriteRawBlock(const std::uint8_t* data, std::size_t size);
  void DistributeBlock(const std::uint8_t* data, std::size_t size);
  // Copies each record of a block into its channel's buffer (room for the
  // whole block each) and counts the bytes; records of channels above 1
  // go to channel 0. The USB recording splits without a call per record.
  virtual void SplitBlock(const std::uint8_t* data, std::size_t size, std::uint8_t* out[2], std::size_t filled[2]);
  bool DeviceFailed(std::uint32_t callStatus);
  void MakeTrace(int entry, const std::string& path, int channel);

  CCoreRecOptions& options_;
  CAnalyzerDevice& device_;
  int state_ = kNotStarted;
  int result_ = kNone;
  bool positionsFixed_ = false;
  std::unique_ptr<DevicePipeSource> pipe_;
  // Set by BeginUpload, released by the drain at its end while the window's
  // thread may ask for the upload state: the pointer is read and replaced
  // under collectorMutex_.
  std::unique_ptr<CRecordingCollector> collector_;
  mutable std::mutex collectorMutex_;
  // Releases the collector (joining its reader) outside the lock.
  void ReleaseCollector();
  std::unique_ptr<RecordingChannelTrace> traces_[2];
  bool recorded_[2] = {false, false};
  std::vector<std::uint8_t> distribution_[2];
  std::string rawDumpPath_;
  std::FILE* rawDump_ = nullptr;
  int lastChannel_ = 0;
  int channelsRecorded_ = 0;
  bool triggerPending_ = false;
  bool preTriggerFilled_ = false;
  int activity_ = 0;
  std::uint32_t unitStatus_ = 0;
  std::uint32_t current_ = 0;
  std::uint32_t previous_ = 0;
  std::uint64_t bytesPerPercent_ = 0;
  int recordSize_ = 8;
  std::uint32_t triggerAddress_ = 0;
  std::uint32_t preTrigger_ = 0;
  std::uint32_t postTrigger_ = 0;
  std::uint32_t preTriggerTarget_ = 0;
  std::uint32_t bufferUnits_ = 0;
  std::uint32_t uploadStart_ = 0;
  std::uint32_t uploadUnits_ = 0;
  std::uint64_t uploadBytes_ = 0;
  std::uint32_t channelMask_ = 0;
  std::int64_t lastPollMs_ = 0;
  std::int64_t thisPollMs_ = 0;
  int defaultElapsedMs_ = 0;
  std::string uploadNote_;
  std::vector<std::string> madePaths_;
  TraceFactory factory_;
  std::function<void()> chooser_;
  std::function<bool(const std::string&)> closer_;
  std::function<void(int, int)> beeper_;
};
