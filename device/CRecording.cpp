/*
 * Takes one recording from the analyzer unit into trace files, with Prepare, Start, repeated Poll,
 * BeginUpload, repeated DrainCollector and Finish called in that order. Positions and lengths are
 * counted in memory units on a ring and become bytes only when multiplied by the device's bytes
 * per address. A step that returns false leaves its reason in result_; for Poll that includes the
 * normal end, kEnded. SetUploadRange and CopyPositions fix the positions in advance, and
 * BeginUpload then uses them as they are.
 */
#include "device/CRecording.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <thread>

#include "device/CAnalyzerDevice.h"
#include "device/CUsbRecOptions.h"
#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/core/System.h"

namespace {

// Uses the steady clock, so a change of the system time disturbs neither the activity level nor
// the wait for the end.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Whether a file can be made in the folder of path: a temporary file is
// created there and removed.
bool TracePathWritable(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // A bare file name is tested in the current folder; "/a.dat" leaves an empty folder name, which
  // stands for the root.
  std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  if (folder.empty()) folder = "/";
  std::string name = folder + "/tmpXXXXXX";
  // mkstemp writes the name it chose back into the buffer, and unlink needs that name afterwards.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(name.c_str());
  return true;
}

// How long WaitForPosition asks for the end of the recording before it
// gives up.
constexpr std::int64_t kWaitForEndMs = 5000;

}  // namespace

CRecording::CRecording(CCoreRecOptions& options, CAnalyzerDevice& device) : options_(options), device_(device) {}

CRecording::~CRecording() {
  // The collector's reader uses pipe_ by reference, so it is joined while the pipe still exists.
  ReleaseCollector();
  if (rawDump_) std::fclose(rawDump_);
}

// Zero means success. For any other value the device's last status decides between kNoUnit and
// kNotReady. Callers whose device call only returned false pass 1 to get the same translation.
bool CRecording::DeviceFailed(std::uint32_t callStatus) {
  const int status = static_cast<int>(callStatus);
  if (status == 0) return false;
  result_ = device_.GetLastStatus() == kNoUnit ? kNoUnit : kNotReady;
  return true;
}

bool CRecording::Prepare() {
  // The upper 16 bits carry the status of the call, the lower 16 the flags of the unit: 0x00010000
  // gives 1 and fails, 0x00000003 gives 0 and passes.
  if (DeviceFailed(device_.GetRecStatus() >> 16)) return false;
  std::string path = options_.GetTracePath();
  // The user names another file until one can be made, or gives up.
  while (!TracePathWritable(path)) {
    const std::string question =
        "Cannot create trace file " + path + "\n\nDo you want to specify a different file name?";
    // Giving up is a failure of its own: the start must not read as one
    // that worked.
    if (platform::MessageBox(question, platform::MB_OKCANCEL | platform::MB_ICONQUESTION) != platform::IDOK ||
        !chooser_) {
      result_ = kBadOptions;
      return false;
    }
    chooser_();
    path = options_.GetTracePath();
  }
  CloseDocumentsOnPath(path);
  // The comma keeps DeviceFailed only for its effect on result_; the value returned is false.
  if (!device_.SetRecControl(0)) return DeviceFailed(1), false;
  PrepareDevice();
  device_.SoftReset(1);
  // The first Poll measures its distance from address 0.
  previous_ = 0;
  triggerAddress_ = preTrigger_ = postTrigger_ = preTriggerTarget_ = 0;
  preTriggerFilled_ = false;
  // Start derives the pre-trigger target from this size, so Prepare has to come first.
  bufferUnits_ = options_.GetBufferUnits();
  auto* usb = dynamic_cast<CUsbRecOptions*>(&options_);
  const bool programmed = usb ? usb->ProgramRegisters() : options_.ProgramAnalyzer();
  if (!programmed) {
    // A request the unit refused: its code tells why.
    const int status = device_.GetLastStatus();
    // Only the two device conditions keep their own code; any other refusal is reported as
    // kNothing.
    result_ = status == kNotReady || status == kNoUnit ? status : kNothing;
    return false;
  }
  return true;
}

bool CRecording::Start() {
  lastPollMs_ = NowMs();
  const bool snapshot = options_.GetMode() == CCoreRecOptions::kSnapshot;
  if (!device_.SetRecControl(snapshot ? 0x1800 : 0x800)) return DeviceFailed(1), false;
  // A snapshot awaits no trigger: it counts as triggered at once, with the trigger address left at
  // 0 by Prepare, so Poll counts its whole length as post-trigger.
  if (snapshot) {
    triggerPending_ = false;
    preTriggerFilled_ = true;
    state_ = kTriggered;
  } else {
    triggerPending_ = true;
    state_ = kWaiting;
    // What the post-trigger part leaves of the buffer: 1000 units with a post counter of 300 give
    // 700. A counter above the buffer size gives 0 instead of wrapping below zero.
    preTriggerTarget_ = bufferUnits_ - std::min(bufferUnits_, options_.GetPostCounter());
  }
  return true;
}

// Rates the distance since the last poll against what the recording rate allows in that time, in
// steps of a twentieth. At 50 units per ms, 100 ms allow 5000; a distance of 1000 is 1000 / 250 +
// 1 = 5.
int CRecording::GetActivityLevel(std::uint32_t distance) {
  // An interval set by SetPollInterval takes precedence over the measured time.
  const std::int64_t elapsed = defaultElapsedMs_ > 0 ? defaultElapsedMs_ : thisPollMs_ - lastPollMs_;
  // So short a time gives no usable rate, so the last level stays.
  if (elapsed < 11) return activity_;
  if (distance == 0) return 0;
  const double capacity = static_cast<double>(elapsed) * GetRecordingRate();
  // This also catches a rate of 0, which would otherwise be a divisor below.
  if (capacity < distance) return 20;
  return static_cast<int>(distance / (capacity / 20)) + 1;
}

// Reads status and address once and updates all positions from them. False means either a failure
// or the normal end, so the caller has to look at result_.
bool CRecording::Poll() {
  const std::uint32_t status = device_.GetRecStatus();
  if (DeviceFailed(status >> 16)) return false;
  unitStatus_ = status & 0xFFFF;
  current_ = options_.GetRecordingAddress();
  // The address itself carries no status, so the device is asked for its last one before the
  // address is used.
  if (DeviceFailed(static_cast<std::uint32_t>(device_.GetLastStatus()))) return false;
  thisPollMs_ = NowMs();
  // Must run before previous_ and lastPollMs_ are overwritten, as it compares with the poll
  // before.
  activity_ = GetActivityLevel(options_.RingDistance(current_, previous_));
  lastPollMs_ = thisPollMs_;
  previous_ = current_;
  bool triggeredNow = false;
  if (triggerPending_ && options_.IsTriggered(unitStatus_)) {
    triggerAddress_ = options_.GetTriggerAddress();
    triggeredNow = true;
  }
  // Once memory has wrapped, the pre-trigger part is full. Before that, the trigger address counts
  // in the poll that finds the trigger, because later data is not pre-trigger: with target 700,
  // trigger 650 and current 720 it is not full, and preTrigger_ becomes 650.
  if (!preTriggerFilled_) {
    if (options_.IsMemoryWrapped(unitStatus_)) preTriggerFilled_ = true;
    else if (triggeredNow) preTriggerFilled_ = preTriggerTarget_ < triggerAddress_;
    else preTriggerFilled_ = preTriggerTarget_ < current_;
  }
  if (triggeredNow) {
    TriggerBeep();
    preTrigger_ = preTriggerFilled_ ? preTriggerTarget_ : triggerAddress_;
    state_ = kTriggered;
    // Makes this branch run once per recording, so the trigger address and the pre-trigger length
    // stay as first found.
    triggerPending_ = false;
  }
  PollHook();
  if (!triggerPending_) postTrigger_ = options_.RingDistance(current_, triggerAddress_);
  // Checked last, so the positions are already up to date when the end is reported;
  // WaitForPosition relies on this.
  if (options_.IsRecordingDone(unitStatus_)) {
    result_ = kEnded;
    return false;
  }
  return true;
}

// Runs on the polling thread and holds up the poll until the tones are out. The platform beep
// takes no pitch or length, so pauses of 100 ms separate the three; a beeper set by the caller
// gets no pause.
void CRecording::TriggerBeep() {
  if (!options_.IsBeepOn()) return;
  auto tone = [this](int hz, int ms) {
    if (beeper_) beeper_(hz, ms);
    else platform::Beep();
  };
  tone(400, 800);
  std::this_thread::sleep_for(std::chrono::milliseconds(beeper_ ? 0 : 100));
  tone(2000, 800);
  std::this_thread::sleep_for(std::chrono::milliseconds(beeper_ ? 0 : 100));
  tone(1200, 1200);
}

// Waits for the end, then fixes the start, length and channels of the upload from a last Poll.
bool CRecording::WaitForPosition() {
  // The unit ends its recording shortly after the stop; ask with a short
  // pause and give up when it does not.
  const std::int64_t until = NowMs() + kWaitForEndMs;
  while (true) {
    const std::uint32_t status = device_.GetRecStatus();
    if (DeviceFailed(status >> 16)) return false;
    if (options_.IsRecordingDone(status & 0xFFFF)) break;
    if (NowMs() > until) {
      result_ = kNotReady;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Poll returns false at a normal end too, so its return value is ignored and result_ decides.
  Poll();
  if (result_ != kNone && result_ != kEnded) return false;
  // Stopped before any trigger: the last address stands in for it and all data is pre-trigger.
  // With a buffer of 1000 and current_ at 400 that is 400 units, or 1000 once memory has wrapped.
  if (triggerPending_) {
    triggerAddress_ = current_;
    preTrigger_ = bufferUnits_ < current_ || options_.IsMemoryWrapped(unitStatus_) ? bufferUnits_ : current_;
  }
  // Going back from the trigger by the pre-trigger length gives the oldest unit to upload; this
  // may pass address 0, hence the ring distance.
  uploadStart_ = options_.RingDistance(triggerAddress_, preTrigger_);
  uploadUnits_ = preTrigger_ + postTrigger_;
  // Widened before the multiplication, as the byte count can exceed 32 bits.
  uploadBytes_ = std::uint64_t{uploadUnits_} * static_cast<std::uint64_t>(device_.GetBytesPerAddress());
  channelMask_ = ReadChannelMask();
  return true;
}

void CRecording::CloseDocumentsOnPath(const std::string& path) {
  if (!closer_) return;
  while (closer_(path)) {
  }
}

void CRecording::MakeTrace(int entry, const std::string& path, int channel) {
  // BeginUpload catches this, like the factory's own exceptions, when it is thrown while the
  // channel traces are being created.
  if (!factory_) throw std::runtime_error("No trace can be made for the recording.");
  traces_[entry] = factory_(path, channel);
}

// Repeating the call during an upload changes nothing and succeeds.
bool CRecording::BeginUpload() {
  if (state_ == kUploading) return true;
  if (!device_.SetRecControl(0)) return DeviceFailed(1), false;
  // Fixed positions come from a range or another recording, so there is no end to wait for, but
  // documents on the path must still be closed.
  if (!positionsFixed_) {
    if (!WaitForPosition()) return false;
  } else {
    CloseDocumentsOnPath(options_.GetTracePath());
  }
  channelsRecorded_ = 0;
  // Only bits 0 and 1 count. A mask of 2 records channel 1 alone, and lastChannel_ = 1 tells
  // DistributeBlock where whole blocks go.
  for (int c = 0; c < 2; ++c) {
    recorded_[c] = (channelMask_ >> c) & 1;
    if (recorded_[c]) {
      ++channelsRecorded_;
      lastChannel_ = c;
    }
  }
  if (uploadUnits_ == 0 || channelsRecorded_ == 0) {
    result_ = kNothing;
    return false;
  }
  // Below 100 bytes this is 0, and DrainCollector then returns after each block.
  bytesPerPercent_ = uploadBytes_ / 100;
  if (channelsRecorded_ == 2)
    for (auto& b : distribution_) b.reserve(CRecordingCollector::kBlockSize);
  if (!device_.SetRecAddress(uploadStart_) || !device_.SetRecControl(0x2000)) return DeviceFailed(1), false;
  // Both traces of a two-channel recording get the same nonzero id; a single channel keeps 0.
  std::uint32_t id = 0;
  if (channelsRecorded_ == 2) {
    std::mt19937 random(static_cast<std::uint32_t>(std::time(nullptr)));
    while (id == 0) id = static_cast<std::uint32_t>(random() & 0x7FFF) | (static_cast<std::uint32_t>(random() & 0x7FFF) << 16);
  }
  // A trace that cannot be made or begun (a full disk already at its
  // header) ends the upload before it starts: unfinished traces leave
  // nothing behind, and the user hears why.
  try {
    CreateChannelTraces(options_.GetTracePath());
    for (int c = 0; c < 2; ++c)
      if (traces_[c]) traces_[c]->BeginRecording(c, channelMask_, id);
  } catch (const std::exception& e) {
    for (auto& trace : traces_) trace.reset();
    uploadNote_ = e.what();
    result_ = kNothing;
    return false;
  }
  if (options_.IsRawDumpOn()) {
    rawDumpPath_ = platform::UserDataPath("KestralonRawTrace.dat");
    // If the dump cannot be opened, rawDump_ stays null and the upload runs without it.
    rawDump_ = std::fopen(rawDumpPath_.c_str(), "wb");
  }
  state_ = kUploading;
  pipe_ = std::make_unique<DevicePipeSource>(device_);
  auto collector = std::make_unique<CRecordingCollector>(*pipe_, uploadBytes_, device_.IsSimulation());
  // Started before it is stored, so another thread finds either no collector or one already
  // running.
  collector->Start();
  {
    std::lock_guard<std::mutex> lock(collectorMutex_);
    collector_ = std::move(collector);
  }
  return true;
}

// Passes on about one percent of the bytes, then returns true so the caller can show progress.
// When no block is left or a write fails, it closes the traces and frees the collector, and later
// calls return false at once.
bool CRecording::DrainCollector() {
  if (!collector_) return false;
  std::int64_t budget = static_cast<std::int64_t>(bytesPerPercent_);
  const std::uint8_t* data;
  std::size_t size;
  std::string writeError;
  while (collector_->TakeBlock(&data, &size)) {
    try {
      if (rawDump_) WriteRawBlock(data, size);
      DistributeBlock(data, size);
    } catch (const std::exception& e) {
      // A trace that cannot be written (a full disk) ends the upload here:
      // the traces are finished with what they hold, the user hears why.
      writeError = e.what();
    }
    // The data points into the collector's ring, so the block is given back only after the dump
    // and the traces have taken it, and also after a failed write.
    collector_->ReleaseBlock();
    if (!writeError.empty()) {
      AbortUpload();
      break;
    }
    budget -= static_cast<std::int64_t>(size);
    if (budget < 1) return true;
  }
  // Read before ReleaseCollector below, because the text belongs to the collector.
  uploadNote_ = writeError.empty() ? collector_->EndedEarly() : "The upload stopped: " + writeError;
  for (auto& trace : traces_) {
    if (!trace) continue;
    std::string error;
    // A finished trace is this recording's file; an unfinished one leaves
    // nothing behind (and any older file of its name untouched).
    bool finished = false;
    try {
      finished = trace->EndRecording(&error);
    } catch (const std::exception& e) {
      error = e.what();
    }
    // DeleteTraceFiles removes only the paths listed here.
    if (finished) madePaths_.push_back(trace->GetPath());
    else if (uploadNote_.empty()) uploadNote_ = error;
    else if (!writeError.empty() && !error.empty()) uploadNote_ += "\n\nThe trace " + trace->GetPath() + " could not be saved: " + error;
  }
  if (rawDump_) {
    std::fclose(rawDump_);
    rawDump_ = nullptr;
  }
  device_.SetRecControl(0);
  // The reader is joined before its pipe goes.
  ReleaseCollector();
  pipe_.reset();
  return false;
}

void CRecording::DistributeBlock(const std::uint8_t* data, std::size_t size) {
  // With one channel there is nothing to sort, so the block goes on without a copy.
  if (channelsRecorded_ < 2) {
    if (traces_[lastChannel_]) traces_[lastChannel_]->AppendRawData(data, size);
    return;
  }
  // Each channel's buffer can take the whole block: records are copied
  // into place without growing a vector record by record.
  std::uint8_t* out[2];
  std::size_t filled[2] = {0, 0};
  for (int c = 0; c < 2; ++c) {
    // The buffers only grow and are reused for later blocks.
    if (distribution_[c].size() < size) distribution_[c].resize(size);
    out[c] = distribution_[c].data();
  }
  SplitBlock(data, size, out, filled);
  for (int c = 0; c < 2; ++c)
    if (traces_[c] && filled[c] != 0) traces_[c]->AppendRawData(out[c], filled[c]);
}

void CRecording::SplitBlock(const std::uint8_t* data, std::size_t size, std::uint8_t* out[2], std::size_t filled[2]) {
  const auto record = static_cast<std::size_t>(recordSize_);
  // Bytes after the last whole record are dropped: with 8-byte records, a block of 20 bytes yields
  // two records and leaves 4.
  for (std::size_t i = 0; i + record <= size; i += record) {
    int channel = GetRecordChannel(data + i);
    if (channel >= 2) channel = 0;
    std::memcpy(out[channel] + filled[channel], data + i, record);
    filled[channel] += record;
  }
}

// Reverses the bytes of each 4-byte word, so 01 02 03 04 is written as 04 03 02 01; up to 3 bytes
// left at the end are not written.
void CRecording::WriteRawBlock(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> swapped(size / 4 * 4);
  for (std::size_t i = 0; i < swapped.size(); i += 4)
    for (int k = 0; k < 4; ++k) swapped[i + k] = data[i + 3 - k];
  std::fwrite(swapped.data(), 1, swapped.size(), rawDump_);
  std::fflush(rawDump_);
}

// Ownership passes to the caller, and GetTracePaths is empty afterwards. The list has no gaps: if
// only channel 1 was recorded, its trace is at index 0.
std::vector<std::unique_ptr<RecordingChannelTrace>> CRecording::Finish() {
  state_ = kFinished;
  std::vector<std::unique_ptr<RecordingChannelTrace>> out;
  for (auto& trace : traces_)
    if (trace) out.push_back(std::move(trace));
  return out;
}

std::vector<std::string> CRecording::GetTracePaths() const {
  std::vector<std::string> out;
  for (const auto& trace : traces_)
    if (trace) out.push_back(trace->GetPath());
  return out;
}

void CRecording::ReleaseCollector() {
  // Declared outside the inner block so that it is destroyed after the lock is gone. Joining may
  // wait for a pipe read, and threads asking for the upload state would otherwise wait with it.
  std::unique_ptr<CRecordingCollector> gone;
  {
    std::lock_guard<std::mutex> lock(collectorMutex_);
    gone = std::move(collector_);
  }
}

void CRecording::DeleteTraceFiles() {
  ReleaseCollector();
  for (auto& trace : traces_) trace.reset();
  for (const std::string& path : madePaths_) ::unlink(path.c_str());
  madePaths_.clear();
}

// Lets this recording upload what another one measured. Positions already fixed are kept.
void CRecording::CopyPositions(const CRecording& other) {
  if (positionsFixed_) return;
  uploadStart_ = other.uploadStart_;
  uploadUnits_ = other.uploadUnits_;
  uploadBytes_ = other.uploadBytes_;
  channelMask_ = other.channelMask_;
  preTrigger_ = other.preTrigger_;
  postTrigger_ = other.postTrigger_;
  preTriggerTarget_ = other.preTriggerTarget_;
  bufferUnits_ = other.bufferUnits_;
  current_ = other.current_;
  triggerPending_ = other.triggerPending_;
  preTriggerFilled_ = other.preTriggerFilled_;
  result_ = kEnded;
  // Keeps the difference between waiting and triggered, because GetFillPercent chooses its formula
  // by it.
  state_ = other.state_ != kWaiting ? kTriggered : kWaiting;
  positionsFixed_ = true;
}

// Only signals the reader. Blocks already filled can still be drained before the traces are
// finished.
void CRecording::AbortUpload() {
  std::lock_guard<std::mutex> lock(collectorMutex_);
  if (collector_) collector_->Abort();
}

bool CRecording::PauseUpload() {
  std::lock_guard<std::mutex> lock(collectorMutex_);
  if (!collector_) return false;
  collector_->SetPause(true);
  return true;
}

void CRecording::ResumeUpload() {
  std::lock_guard<std::mutex> lock(collectorMutex_);
  if (collector_) collector_->SetPause(false);
}

int CRecording::GetUploadState() const {
  std::lock_guard<std::mutex> lock(collectorMutex_);
  if (!collector_) return 1;
  switch (collector_->GetState()) {
    case CRecordingCollector::kReading: return 2;
    case CRecordingCollector::kPaused: return 3;
    case CRecordingCollector::kStarting: return 4;
    default: return 5;
  }
}

int CRecording::GetUploadPercent() const {
  std::lock_guard<std::mutex> lock(collectorMutex_);
  if (!collector_ || uploadBytes_ == 0) return 100;
  // Capped so the subtraction below cannot wrap. Of 1000 bytes with 250 remaining, 75 percent are
  // done.
  const std::uint64_t remaining = std::min(collector_->Remaining(), uploadBytes_);
  return static_cast<int>((uploadBytes_ - remaining) * 100 / uploadBytes_);
}

// While waiting, the level follows the address and then stays at the pre-trigger target: buffer
// 1000 and target 700 give 35 at address 350 and hold at 70 until the trigger.
int CRecording::GetFillPercent() const {
  if (bufferUnits_ == 0) return 0;
  std::uint64_t amount;
  if (state_ != kWaiting) amount = std::uint64_t{preTrigger_} + postTrigger_;
  else if (preTriggerFilled_) amount = preTriggerTarget_;
  else amount = current_;
  return static_cast<int>(amount * 100 / bufferUnits_);
}

std::uint64_t CRecording::GetUploadRemaining() const {
  std::lock_guard<std::mutex> lock(collectorMutex_);
  return collector_ ? std::min(collector_->Remaining(), uploadBytes_) : 0;
}

int CRecording::GetBytesPerUnit() const { return device_.GetBytesPerAddress(); }

std::string CRecording::GetStatusText() const { return "Act:" + std::string(static_cast<std::size_t>(activity_), '|'); }

std::uint64_t CRecording::GetPreTriggerBytes() const {
  return std::uint64_t{preTrigger_} * static_cast<std::uint64_t>(device_.GetBytesPerAddress());
}

// Narrows the upload to byte offsets within the present one. With 8 bytes per unit, start 900,
// memory 1000 and pre-trigger 500, the range 1600 to 8000 skips 200 units: start 100, 800 units,
// pre-trigger 300, post-trigger 500.
void CRecording::SetUploadRange(std::uint64_t from, std::uint64_t to) {
  const auto u = static_cast<std::uint64_t>(device_.GetBytesPerAddress());
  if (to < from) std::swap(from, to);
  const auto fromUnits = static_cast<std::uint32_t>(from / u);
  // The old pre-trigger and length are saved before they are overwritten, so the fill level shows
  // the range as a share of the former upload.
  preTriggerTarget_ = preTrigger_;
  bufferUnits_ = uploadUnits_;
  const std::uint64_t start = std::uint64_t{uploadStart_} + fromUnits;
  const std::uint32_t memory = options_.GetMemoryUnits();
  uploadStart_ = static_cast<std::uint32_t>(memory ? start % memory : start);
  uploadBytes_ = to - from;
  uploadUnits_ = static_cast<std::uint32_t>((to - from) / u);
  // A range that begins after the trigger has no pre-trigger part; one that ends before it gets a
  // post-trigger part of 0 below.
  preTrigger_ = preTrigger_ > fromUnits ? preTrigger_ - fromUnits : 0;
  postTrigger_ = uploadUnits_ - std::min(uploadUnits_, preTrigger_);
  positionsFixed_ = true;
}

// True means nothing more needs reading, false that the reader goes on to the shorter end. Cutting
// 1000 bytes to 600 is a reduction of 400: with 300 remaining it returns true, with 700 remaining
// it leaves 300 and returns false.
bool CRecording::ShortenUpload(std::uint64_t bytes) {
  const auto u = static_cast<std::uint64_t>(device_.GetBytesPerAddress());
  const std::uint64_t old = uploadBytes_;
  uploadBytes_ = bytes;
  uploadUnits_ = static_cast<std::uint32_t>(bytes / u);
  positionsFixed_ = true;
  std::lock_guard<std::mutex> lock(collectorMutex_);
  if (!collector_) return true;
  const std::uint64_t reduction = old > bytes ? old - bytes : 0;
  if (collector_->Remaining() <= reduction) return true;
  collector_->SubtractRemaining(reduction);
  return false;
}
