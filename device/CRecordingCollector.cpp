/*
 * Reads the recording pipe on a thread of its own into a ring of equal blocks, while one consumer
 * empties them in the same order. WaitForFreeBlock and PushFilled serve the reader, TakeBlock and
 * ReleaseBlock the consumer, and a full ring makes the reader wait. The block counts and queued
 * sizes are guarded by mutex_, and changed_ announces their changes. At its end the reader closes
 * the pipe, then marks the data complete.
 */
#include "device/CRecordingCollector.h"

#include <chrono>

#include "device/CAnalyzerDevice.h"

const char CRecordingCollector::kShortReadText[] = "The upload ended early: the unit sent less than was recorded.";
const char CRecordingCollector::kUnitGoneText[] =
    "The upload ended early: the analyzer device no longer answers.\n\nThe data uploaded before is kept.";

bool DevicePipeSource::OpenPipe() { return device_.OpenRecordingPipe(); }
long DevicePipeSource::ReadPipe(std::uint8_t* buffer, long length) { return device_.ReadRecordingPipe(buffer, length); }
void DevicePipeSource::ClosePipe() { device_.CloseRecordingPipe(); }

CRecordingCollector::CRecordingCollector(RecordingPipeSource& pipe, std::uint64_t bytes, bool simulated)
    : pipe_(pipe), simulated_(simulated), ring_(kBlockSize * kBlocks), remaining_(bytes) {}

CRecordingCollector::~CRecordingCollector() {
  // Wakes a reader waiting for a free block, without which the join could hang; a pipe read under
  // way still has to return first.
  Abort();
  if (thread_.joinable()) thread_.join();
}

void CRecordingCollector::Start() {
  // To be called once: assigning over a running thread ends the program.
  thread_ = std::thread([this] { Run(); });
}

// The simulation is asked for whole 8-byte units, rounded down, the unit for whole 512-byte
// packets, rounded up: 1001 bytes become 1000 or 1024. Run cuts off the surplus.
std::size_t CRecordingCollector::TailRequest(std::uint64_t remaining, bool simulated) {
  if (simulated) return static_cast<std::size_t>(remaining & ~std::uint64_t{7});
  return static_cast<std::size_t>((remaining + 511) & ~std::uint64_t{511});
}

void CRecordingCollector::Abort() {
  abort_ = true;
  // Taking the lock keeps the notice from falling between a waiter's check of abort_ and its
  // sleep.
  std::lock_guard<std::mutex> lock(mutex_);
  changed_.notify_all();
}

// The reader and ShortenUpload may subtract at the same time, so the exchange is retried with the
// fresh value; the result stops at 0.
void CRecordingCollector::SubtractRemaining(std::uint64_t n) {
  std::uint64_t old = remaining_.load();
  while (!remaining_.compare_exchange_weak(old, old > n ? old - n : 0)) {
  }
}

std::string CRecordingCollector::EndedEarly() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return endedEarly_;
}

bool CRecordingCollector::WaitForFreeBlock() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return free_ > 0 || abort_; });
  // An abort with a block still free returns true, so Run checks abort_ itself.
  if (free_ == 0) return false;
  --free_;
  return true;
}

void CRecordingCollector::PushFilled(std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  filled_.push_back(size);
  writeBlock_ = (writeBlock_ + 1) % kBlocks;
  changed_.notify_all();
}

void CRecordingCollector::Run() {
  auto finish = [this](const std::string& early) {
    std::lock_guard<std::mutex> lock(mutex_);
    remaining_ = 0;
    moreData_ = false;
    // An abort was asked for, so it leaves no message.
    if (!early.empty() && !abort_) endedEarly_ = early;
    state_ = kFinished;
    changed_.notify_all();
  };
  if (!pipe_.OpenPipe()) {
    finish("Unable to open pipe");
    return;
  }
  state_ = kReading;
  std::string early;
  bool stop = false;
  // The last block, even an exactly full one, is left to the tail request below.
  while (!stop && remaining_ > kBlockSize) {
    if (!WaitForFreeBlock()) {
      stop = true;
      break;
    }
    const bool aborting = abort_;
    long n = pipe_.ReadPipe(ring_.data() + writeBlock_ * kBlockSize, static_cast<long>(kBlockSize));
    const bool failed = n < 0;
    if (n < 0) n = 0;
    SubtractRemaining(static_cast<std::uint64_t>(n));
    if (static_cast<std::size_t>(n) < kBlockSize) {
      // A short read ends the upload; the whole words it brought are kept.
      stop = true;
      early = failed ? kUnitGoneText : kShortReadText;
      const std::size_t words = static_cast<std::size_t>(n) / kWordSize * kWordSize;
      if (words > 0 && !aborting && !abort_) PushFilled(words);
      break;
    }
    if (aborting || abort_) {
      stop = true;
      break;
    }
    PushFilled(kBlockSize);
    // A pause takes effect between blocks, after the one just read is handed over, and ends on
    // resume, abort or when nothing remains.
    while (pause_ && remaining_ > 0 && !abort_) {
      state_ = kPaused;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    state_ = kReading;
    if (abort_) stop = true;
  }
  if (!stop && remaining_ > 0) {
    // Held in a local because ShortenUpload may lower remaining_ during the read.
    const std::uint64_t left = remaining_;
    const std::size_t request = TailRequest(left, simulated_);
    if (request > 0 && WaitForFreeBlock()) {
      long n = pipe_.ReadPipe(ring_.data() + writeBlock_ * kBlockSize, static_cast<long>(request));
      const bool failed = n < 0;
      if (n < 0) n = 0;
      // Drops the surplus of a rounded request: with 1000 left and 1024 received, 1000 are kept.
      std::size_t tail = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), left);
      if (tail < std::min<std::uint64_t>(left, request)) early = failed ? kUnitGoneText : kShortReadText;
      // Only an incomplete tail is cut to whole words.
      if (tail < left && tail % kWordSize != 0) tail = tail / kWordSize * kWordSize;
      if (tail > 0 && !abort_) PushFilled(tail);
    }
  }
  pipe_.ClosePipe();
  finish(early);
}

// Waits for a block or the end. Filled blocks are still handed out after the end or an abort, and
// the pointer holds until ReleaseBlock lets the reader reuse the space.
bool CRecordingCollector::TakeBlock(const std::uint8_t** data, std::size_t* size) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !filled_.empty() || !moreData_ || abort_; });
  if (filled_.empty()) return false;
  *size = filled_.front();
  *data = ring_.data() + readBlock_ * kBlockSize;
  return true;
}

void CRecordingCollector::ReleaseBlock() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (filled_.empty()) return;
  filled_.pop_front();
  readBlock_ = (readBlock_ + 1) % kBlocks;
  ++free_;
  changed_.notify_all();
}
