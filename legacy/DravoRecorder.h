// The older program's recording: start a recording on the unit, poll it
// every tick, upload the recording memory chunk by chunk into a ".usb"
// trace file and finish the file. The user interface (main frame) and the
// developer tool drive it through a host that shows messages, panes, tones
// and the gauge. User-interface thread; no threads of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "legacy/CDecodeAssociations.h"
#include "documents/RecordingOptions.h"
#include "platform/core/File.h"

namespace legacy {

// Text of string 10000, shown with the caption "Device not ready".
inline constexpr const char* kDeviceNotReadyText =
    "The analyzer is not responding properly.\nPlease make sure the it is\nproperly connected, powered and\nhas "
    "finished power-on self test\nbefore performing this operation.";

// The recording buffer size N for a memory of m words (in words, before the
// two-channel doubling).
std::uint32_t RecordingBufferWords(std::uint32_t bufferSetting, std::uint32_t memoryWords);
// The post-trigger amount sent to the unit: N * percent / 100; 0 becomes
// 1030, a full buffer at 100 % loses 12 words.
std::uint32_t PostTriggerWords(std::uint32_t n, std::uint32_t bufferSetting, std::uint32_t postTriggerPercent);

class DravoRecorderHost {
 public:
  virtual ~DravoRecorderHost() = default;
  // A message box (never called with quiet set).
  virtual void ShowMessage(const std::string& text, const std::string& caption) { (void)text, (void)caption; }
  // Status-bar panes 0 to 4.
  virtual void SetPane(int pane, const std::string& text) { (void)pane, (void)text; }
  // The search direction text of pane 4 ("Search: Fwd", or the channel's
  // text with the two-channel engine).
  virtual std::string SearchDirectionText(bool twoChannel) {
    (void)twoChannel;
    return "Search: Fwd";
  }
  // The Start button and menu item (pressed and checked while recording).
  virtual void SetStartPressed(bool pressed) { (void)pressed; }
  // The 10 ms timer.
  virtual void StartTimer() {}
  virtual void StopTimer() {}
  // A tone sequence: pairs of frequency (0 a pause) and milliseconds. The
  // host plays it without blocking the polls.
  virtual void PlayTones(const std::vector<std::pair<int, int>>& tones) { (void)tones; }
  // Closes the open documents of a trace file before it is overwritten.
  virtual void CloseDocumentByPath(const std::string& path) { (void)path; }
  // Opens a finished trace.
  virtual void OpenTrace(const std::string& path) { (void)path; }
  // Free bytes for the folder; nullopt when it cannot be asked.
  virtual std::optional<std::uint64_t> FreeBytes(const std::string& folder);
  // The "Abort Upload" choice while packets exist: 0 stop, 1 flush, 2
  // continue; without packets the question box: true to abort.
  virtual int AskAbortUpload() { return 2; }
  virtual bool AskAbortTrace() { return false; }
  // The gauge.
  virtual void GaugeStart(std::uint32_t memoryWords, std::uint32_t n, std::uint32_t t) {
    (void)memoryWords, (void)n, (void)t;
  }
  virtual void GaugeSetAddresses(std::uint32_t a0, std::uint32_t a1, bool triggered) { (void)a0, (void)a1, (void)triggered; }
  virtual void GaugeSetUploadTotal(std::uint32_t words) { (void)words; }
  virtual void GaugeSetUploadPosition(std::uint32_t words) { (void)words; }
  virtual void GaugeReset() {}
};

class DravoRecorder {
 public:
  DravoRecorder(RecordingOptions& options, DravoRecorderHost& host);
  ~DravoRecorder();

  // Where the trace goes: a name without a folder is placed in this folder.
  void SetDataFolder(std::string folder) { dataFolder_ = std::move(folder); }
  std::string TracePath() const;
  // The process-wide debug word (diagnostic files): a fixed word, or where
  // it is read each time it is needed (the display options read last).
  void SetDebugWord(std::uint32_t word) { debugWord_ = word; }
  std::function<std::uint32_t()> debugWordSource;
  // The associations kept across recordings, asked at each upload: their
  // decoders go into the associations of the uploaded trace (unset or
  // null: none, as while the keep flag is off).
  std::function<const CDecodeAssociations*()> keptAssociations;

  // 0 started; 2 no device; 3 device not ready; 4 already running; 5 not
  // enough disk space.
  std::uint16_t StartRecording(bool quiet);
  // In states 0 and 1 the result of PrepareUpload; in state 2 the upload is
  // aborted (how: 0 finish with what was read, 1 discard); else 0.
  std::uint16_t StopRecordingOrUpload(bool quiet, int how);
  void AbortUpload(bool quiet, int how);
  // One timer tick.
  void OnTimer();
  bool PollUnit();
  void EndRecording(bool blink);

  // 0 the upload runs; 1 the trace file cannot be created; 2 nothing was
  // recorded; 3 the unit did not finish its memory.
  std::uint16_t PrepareUpload(bool quiet);
  void UploadChunk();
  void FinishUpload();
  void DiscardUpload();

  int State() const { return state_; }
  // True once an upload wrote its trace completely (cleared at a start).
  bool TraceFinished() const { return finished_; }
  std::uint16_t Status() const { return status_; }
  bool TwoChannelEngine() const { return twoChannel_; }
  std::uint32_t BufferWords() const { return n_; }
  std::uint32_t PostWords() const { return options_.postTriggerWords; }
  // Upload progress (words read and to read of both channels).
  std::uint32_t WordsRead() const;
  std::uint32_t WordsToRead() const;
  std::int32_t PacketCount() const;
  // How many status reads the wait for the finished memory makes.
  void SetStatusWaitLimit(int reads) { statusWaitLimit_ = reads; }

  // The upload's conversion without a unit (tests and benchmarks): starts
  // an upload into the file for one channel of `words` words and converts
  // the chunks handed in.
  bool BeginConversion(const std::string& path, std::uint32_t words);
  void ConvertChunk(const std::uint8_t* bytes, std::size_t delivered);

 private:
  struct UploadState;
  void ShowStateText();
  void ShowActivity();
  void UpdateGauge();
  void BuildRecord(const std::uint32_t* w, int f, int i, std::uint32_t base);
  void WriteOut();
  void Convert(std::size_t delivered, std::uint32_t want, bool lastOfUpload, bool channelChanges);
  std::FILE* DebugFile(int bit);
  void CloseDebugFiles();
  void Message(bool quiet, const std::string& text, const std::string& caption);

  RecordingOptions& options_;
  DravoRecorderHost& host_;
  std::string dataFolder_;
  std::uint32_t debugWord_ = 0;
  int statusWaitLimit_ = 500;

  int state_ = -1;
  // The running recording was started for an automation client: nothing
  // it meets is shown.
  bool quietStart_ = false;
  bool finished_ = false;
  int blinkTick_ = 0;
  bool blinkOn_ = false;
  bool fullSpeed_ = false;
  bool twoChannel_ = false;
  bool beeped_ = false;
  std::uint32_t writeAddr_ = 0, writeAddr0_ = 0, writeAddr1_ = 0;
  std::int32_t writeDelta_ = 0;
  std::uint16_t status_ = 0;
  std::uint32_t rawWriteAddr_ = 0, rawWriteAddr1_ = 0;
  std::uint32_t n_ = 0;
  std::unique_ptr<UploadState> up_;
  std::FILE* debugFiles_[4] = {};
};

}  // namespace legacy
