// The upload's reading side: a thread that reads the recording memory
// through the recording pipe in 64000-byte blocks into a ring of ten
// blocks, and hands the filled blocks to the consumer in order. The last
// block is the tail (what is left below a whole block). An upload that ends
// early (a short or failed read) keeps the whole words it read. Abort ends
// every wait; pause idles the reader while pending blocks are still
// drained. The reader never touches a window. Reader thread and one
// consumer thread; the flags from any thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Where the collector reads from: the unit's recording pipe.
class RecordingPipeSource {
 public:
  virtual ~RecordingPipeSource() = default;
  virtual bool OpenPipe() = 0;
  // Bytes read (fewer at the end of the data or on a time-out; negative on
  // failure).
  virtual long ReadPipe(std::uint8_t* buffer, long length) = 0;
  virtual void ClosePipe() = 0;
};

class CAnalyzerDevice;
// The pipe of an analyzer device.
class DevicePipeSource : public RecordingPipeSource {
 public:
  explicit DevicePipeSource(CAnalyzerDevice& device) : device_(device) {}
  bool OpenPipe() override;
  long ReadPipe(std::uint8_t* buffer, long length) override;
  void ClosePipe() override;

 private:
  CAnalyzerDevice& device_;
};

class CRecordingCollector {
 public:
  static constexpr std::size_t kBlockSize = 64000;
  static constexpr std::size_t kBlocks = 10;
  static constexpr std::size_t kWordSize = 8;
  // Upload states as GetUploadState reports them.
  enum State { kStarting = 3, kReading = 2, kPaused = 1, kFinished = 4 };
  // Why an upload ended early: the unit sent less than asked, or a read
  // failed (the unit is gone).
  static const char kShortReadText[];
  static const char kUnitGoneText[];

  // bytes: the upload's size; simulated: a unit simulated from a raw file
  // (its tail is read in whole words, not in 512-byte packets).
  CRecordingCollector(RecordingPipeSource& pipe, std::uint64_t bytes, bool simulated);
  ~CRecordingCollector();
  CRecordingCollector(const CRecordingCollector&) = delete;
  CRecordingCollector& operator=(const CRecordingCollector&) = delete;

  void Start();
  // Consumer: the next filled block, false once the upload has ended and
  // every block was taken. Each taken block is released before the next.
  bool TakeBlock(const std::uint8_t** data, std::size_t* size);
  void ReleaseBlock();

  void Abort();
  void SetPause(bool on) { pause_ = on; }
  int GetState() const { return state_; }
  std::uint64_t Remaining() const { return remaining_; }
  // Lowers what is still to be read (a shortened upload).
  void SubtractRemaining(std::uint64_t n);
  // Why the upload ended early; empty when it read everything or was
  // aborted.
  std::string EndedEarly() const;
  // The tail request for the remaining bytes.
  static std::size_t TailRequest(std::uint64_t remaining, bool simulated);

 private:
  void Run();
  bool WaitForFreeBlock();
  void PushFilled(std::size_t size);

  RecordingPipeSource& pipe_;
  const bool simulated_;
  std::vector<std::uint8_t> ring_;
  std::atomic<std::uint64_t> remaining_;
  std::atomic<bool> abort_{false};
  std::atomic<bool> pause_{false};
  std::atomic<int> state_{kStarting};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t free_ = kBlocks;
  std::size_t writeBlock_ = 0;
  std::size_t readBlock_ = 0;
  std::deque<std::size_t> filled_;  // sizes of the filled blocks, in ring order
  bool moreData_ = true;
  std::string endedEarly_;
  std::thread thread_;
};
