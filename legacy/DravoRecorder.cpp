/*
 * Runs a recording on the unit and turns its memory into a trace file, as a state machine driven
 * by a timer: -1 idle, 0 waiting for the trigger, 1 recording, 2 uploading, 3 saving.
 * StartRecording programs the unit and starts the timer; OnTimer polls, calls PrepareUpload when
 * the unit reports completion, then UploadChunk once per tick, and FinishUpload at the end.
 * UploadChunk hands raw words to Convert, which cuts them into packets for BuildRecord, and
 * WriteOut moves finished records to the file. These steps share up_, which exists from
 * PrepareUpload or BeginConversion until FinishUpload or DiscardUpload.
 */
#include "legacy/DravoRecorder.h"

#include <sys/statvfs.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/DravoUSB.h"
#include "device/DriverTransport.h"
#include "documents/RecFileInfo.h"
#include "platform/core/Archive.h"
#include "platform/core/Folders.h"

namespace legacy {

using namespace dravo_usb;

namespace {

// Holds a carried packet start (under 516 words, 2064 bytes) plus one read of 64000 bytes;
// UploadState adds 8 bytes for the word that Convert may clear behind the data.
constexpr std::size_t kRawBufferBytes = 104000;
constexpr std::size_t kOutBufferBytes = 1208576;
// Fill level at which BuildRecord flushes. It is compared with a packet's word count although a
// record takes several bytes per word; the buffer is over four times as large to take up the
// difference.
constexpr int kOutBudget = 0x40000;
constexpr int kLongestPacketWords = 516;

// Reverses the bit order by swapping nibbles, then pairs, then single bits: 0x2D becomes 0xD2,
// 0x78 and finally 0xB4. USB sends the lowest bit first and the unit's bytes hold that bit on top,
// so fields must pass through here before they are used as numbers.
std::uint8_t Reverse(std::uint8_t b) {
  b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The top two bits tag a word's place in its packet: 3 is the first word, 2 the second, 1 the
// third and 0 the words after it. Packet borders are found by this tag alone.
bool IsFirst(std::uint32_t w) { return (w >> 30) == 3; }

int VendorWrite32(std::uint8_t request, std::uint16_t index, std::uint16_t value, std::uint32_t data) {
  return DeviceWriteVendorRequest(request, index, value, 4, &data, false);
}

// The value starts at 0, so a request that delivers nothing reads as 0. A caller that must tell
// this from a real 0 passes `result`.
std::uint32_t VendorRead32(std::uint8_t request, std::uint16_t value, int* result = nullptr) {
  std::uint32_t v = 0;
  const int r = DeviceReadVendorRequest(request, 0, value, 4, &v, false);
  if (result != nullptr) *result = r;
  return v;
}

}  // namespace

// The tens digit picks a power of two and the ones digit moves linearly towards the next one; from
// 10 on, ten more doubles the size. With 524288 memory words, 70 gives 262144, 80 gives 524288,
// and 75 gives 262144 + 262144 * 0.5 = 393216.
std::uint32_t RecordingBufferWords(std::uint32_t bufferSetting, std::uint32_t memoryWords) {
  const std::uint32_t q = bufferSetting / 10, r = bufferSetting % 10;
  const double m = memoryWords;
  const double a = std::ldexp(1.0, 7 - static_cast<int>(q));
  const double b = std::ldexp(1.0, 8 - static_cast<int>(q));
  const double c = q == 0 ? 0.0 : m / b;
  return static_cast<std::uint32_t>(c + (m / a - c) * 0.1 * r);
}

// The product is formed in 64 bits so that it cannot overflow before the division. 1000 words at
// 25 percent give 250; a share that comes out as 0 is replaced by 1030 words, even if that is more
// than n.
std::uint32_t PostTriggerWords(std::uint32_t n, std::uint32_t bufferSetting, std::uint32_t postTriggerPercent) {
  std::uint32_t post = static_cast<std::uint32_t>(static_cast<std::uint64_t>(n) * postTriggerPercent / 100);
  if (post == 0) return 1030;
  if (bufferSetting == 100 && postTriggerPercent == 100) post -= 12;
  return post;
}

// Counts the blocks open to ordinary users, not the ones reserved for root. No value means the
// folder could not be queried, and StartRecording then goes on without the space check.
std::optional<std::uint64_t> DravoRecorderHost::FreeBytes(const std::string& folder) {
  struct statvfs s {};
  if (::statvfs(folder.c_str(), &s) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
}

// The state of one upload. Arrays of two are indexed by channel, 0 primary and 1 secondary;
// positions and counts in them are in 32-bit words, not bytes.
struct DravoRecorder::UploadState {
  // The new trace, written beside the file of its name and put in its place
  // only once the upload finished it: an upload that is discarded, finds
  // nothing, fills the disk or is killed leaves an older trace of that name
  // as it was (and nothing beside it).
  std::unique_ptr<platform::FileReplacement> replacement;
  platform::File& file() { return replacement->file(); }
  std::string path;
  std::int32_t packetCount = 0;
  std::vector<std::uint8_t> rawBuffer = std::vector<std::uint8_t>(kRawBufferBytes + 8);
  // One entry per record. The low bits hold the length of the data behind the 8-byte record head;
  // 0x1000, 0x2000, 0x4000 and 0x8000 are flags. Bytes appended for bit-stuff errors or finer time
  // stamps are not part of that length.
  std::vector<std::uint16_t> lengthTable;
  std::vector<std::uint8_t> outBuffer = std::vector<std::uint8_t>(kOutBufferBytes);
  int outUsed = 0;
  std::uint32_t lengthTablePos = 0;
  // Size of the unfinished packet kept at the front of rawBuffer. The next read lands directly
  // behind it, so that a packet split between two reads becomes contiguous again.
  int carryBytes = 0;
  std::uint32_t wordsToRead[2] = {};
  std::uint32_t wordsRead[2] = {};
  std::uint32_t triggerAddress[2] = {};
  // Trigger position in words counted from the channel's readStart, the same count BuildRecord
  // uses; 0xFFFFFFFF means there is none.
  std::uint32_t triggerOffset[2] = {};
  std::int32_t triggerPacket[2] = {};
  std::uint32_t readStart[2] = {};
  bool twoChannel = false;
  int channel = 0;
  std::int32_t firstSecondaryPacket = -1;
  std::uint32_t firstSecondaryPos = 0xFFFFFFFF;
  std::uint32_t recordsEnd = 0;
  std::uint32_t addressMask = 0x1FFFFFF;
  // Running clock of the channel: ticks of 1/12 microsecond within the millisecond, milliseconds,
  // seconds modulo 16, and units of 16 seconds. Short packets carry only part of the time, and the
  // rest is filled in from here.
  std::uint16_t lastBitTime = 0, milliseconds = 0, seconds16 = 0, secondsHigh = 0;
  bool prePending = false, prevBit2Clear = false;
  std::uint32_t lastEventWord = 0;
  // Nonzero while the last record is an event whose counter was full, so that the next event may
  // continue it.
  int eventRun = 0;
  double eventCount = 0;
  std::uint32_t bitmapAreaPos = 0;
  // 1024 bits, one for each data length modulo 1024.
  std::uint32_t lengthBitmap[32] = {};
  // 2048 bits, indexed by the 11 bits of address and endpoint in the order they came over the
  // wire.
  std::uint32_t addressBitmap[64] = {};
  CDecodeAssociations associations;
  std::uint8_t lastPidNibble = 0;
  std::uint8_t lastTokenAddress = 0;
  bool channelChanges = false;
  bool lastOfUpload = false;
};

DravoRecorder::DravoRecorder(RecordingOptions& options, DravoRecorderHost& host) : options_(options), host_(host) {}

DravoRecorder::~DravoRecorder() {
  up_.reset();
  CloseDebugFiles();
}

// A name with a slash is taken as a path as it stands; a bare name goes to dataFolder_, or to the
// user data folder when that is empty.
std::string DravoRecorder::TracePath() const {
  const std::string& name = options_.traceFileName;
  if (name.find('/') != std::string::npos) return name;
  if (!dataFolder_.empty()) return dataFolder_ + (dataFolder_.back() == '/' ? "" : "/") + name;
  return platform::UserDataPath(name);
}

std::uint32_t DravoRecorder::WordsRead() const { return up_ ? up_->wordsRead[0] + up_->wordsRead[1] : 0; }
std::uint32_t DravoRecorder::WordsToRead() const { return up_ ? up_->wordsToRead[0] + up_->wordsToRead[1] : 0; }
std::int32_t DravoRecorder::PacketCount() const { return up_ ? up_->packetCount : 0; }

void DravoRecorder::Message(bool quiet, const std::string& text, const std::string& caption) {
  if (!quiet) host_.ShowMessage(text, caption);
}

// Returns null when the bit is off or the file cannot be opened, so callers test the pointer. A
// file is opened and emptied at its first use and kept open until CloseDebugFiles, after which the
// next use empties it again.
std::FILE* DravoRecorder::DebugFile(int bit) {
  static const char* const names[4] = {"RecStream.write", "TobsData.txt", "TobsUnfData.txt", "Vorn.txt"};
  const std::uint32_t word = debugWordSource ? debugWordSource() : debugWord_;
  if ((word & (1u << bit)) == 0) return nullptr;
  if (debugFiles_[bit] == nullptr) {
    std::string path = dataFolder_.empty() ? platform::UserDataPath(names[bit]) : dataFolder_ + "/" + names[bit];
    // Never follow a link planted in the data folder; the owner alone reads
    // the diagnostics.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    debugFiles_[bit] = ::fdopen(fd, bit == 0 ? "wb" : "w");
    if (debugFiles_[bit] == nullptr) ::close(fd);
  }
  return debugFiles_[bit];
}

void DravoRecorder::CloseDebugFiles() {
  for (std::FILE*& f : debugFiles_) {
    if (f != nullptr) std::fclose(f);
    f = nullptr;
  }
}

// Returns 0 when the recording runs, 2 without a device, 3 when the unit stays unready, 4 when a
// recording or upload is already going, and 5 for too little disk space. `quiet` silences the
// messages, and is kept for the one that OnTimer may have to show later.
std::uint16_t DravoRecorder::StartRecording(bool quiet) {
  std::uint16_t probe = 0;
  DeviceReadVendorRequest(9, 0, 0, 2, &probe, true);
  twoChannel_ = GetRecordingEngineKind() == 2;
  options_.twoChannelEngine = twoChannel_ ? 1 : 0;
  if (state_ != -1) {
    host_.SetStartPressed(true);
    return 4;
  }
  quietStart_ = quiet;
  host_.CloseDocumentByPath(TracePath());
  int r = DeviceWriteVendorRequest(5, 0, 0, 0, nullptr, true);
  if (r == 0) {
    Message(quiet, "The analyzer device is not connected!", "No device");
    return 2;
  }
  // A refusal gets one ResetDevice and one more try before the unit is reported as not ready.
  if (r == -1) {
    ResetDevice(0, false);
    r = DeviceWriteVendorRequest(5, 0, 0, 0, nullptr, false);
    if (r == -1) {
      Message(quiet, kDeviceNotReadyText, "Device not ready");
      return 3;
    }
  }
  if (twoChannel_) {
    DeviceWriteVendorRequest(0, 0, 1, 0, nullptr, false);
    DeviceWriteVendorRequest(19, 0xFFFF, 0x80, 0, nullptr, false);
  } else {
    DeviceWriteVendorRequest(19, 0, options_.reserveGenerationMemory ? 0x80 : 0, 0, nullptr, false);
  }
  const std::uint32_t raw = VendorRead32(13, 0xFFFF);
  // Addresses have 24 bits with the two-channel engine and 25 with the other. PollUnit and
  // PrepareUpload use the same widths and must stay in step with this.
  options_.memoryWords = raw & (twoChannel_ ? 0xFFFFFFu : 0x1FFFFFFu);
  const std::uint32_t primaryN = RecordingBufferWords(options_.bufferSetting, options_.memoryWords);
  n_ = twoChannel_ ? 2 * primaryN + 1 : primaryN;
  options_.postTriggerWords = PostTriggerWords(n_, options_.bufferSetting, options_.postTriggerPercent);
  // Disk space of the trace's folder: the trace and an eighth for its tables.
  const std::string path = TracePath();
  const std::string folder = path.substr(0, path.find_last_of('/') + 1);
  const std::optional<std::uint64_t> free = host_.FreeBytes(folder.empty() ? "." : folder);
  // Four bytes per word plus an eighth: 1000000 words need 4500000 bytes. The 64-bit factor keeps
  // the product from overflowing.
  const std::uint64_t need = 4ull * n_ + ((4ull * n_) >> 3);
  if (free && *free < need) {
    Message(quiet,
            "It might not be enough space on this drive to save the amount of data you have specified.\nPlease free "
            "some additional space or specify smaller buffer size.",
            "Not enough space");
    return 5;
  }
  host_.SetStartPressed(true);
  finished_ = false;
  if (!twoChannel_) DeviceWriteVendorRequest(0, 0, 1, 0, nullptr, false);
  std::uint16_t status = 0;
  DeviceReadVendorRequest(9, 0, 0, 2, &status, false);
  // Bit 0x20 follows the unit's status and the other bits keep the user's setting; the two-channel
  // engine also has bit 0 cleared.
  options_.controlWord = static_cast<std::uint16_t>((options_.controlWord & ~0x20) | (status & 0x20));
  if (twoChannel_) options_.controlWord &= static_cast<std::uint16_t>(~1);
  DeviceWriteVendorRequest(4, 0, options_.controlWord & 0x33F, 0, nullptr, false);
  const std::uint32_t post = options_.postTriggerWords;
  VendorWrite32(6, 0, 0, options_.recordingType != 0 ? post : n_);
  // The gauge gets the plain percentage, without the corrections of PostTriggerWords: 1000 words
  // at 0 percent send 1030 to the unit but 0 to the gauge.
  const std::uint32_t t =
      options_.recordingType != 0 ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(n_) * options_.postTriggerPercent / 100)
                                  : n_;
  VendorWrite32(7, 0, 0, 0);
  if (twoChannel_) VendorWrite32(8, 0, 0, 0);
  writeAddr_ = writeAddr0_ = writeAddr1_ = 0;
  beeped_ = false;
  fullSpeed_ = false;
  state_ = 1;
  options_.ProgramEvents();
  // Type 2 waits in state 0 until the trigger is seen. The other types start in state 1, where
  // completion alone leads to the upload.
  if (options_.recordingType == 2) state_ = 0;
  else if (options_.recordingType == 0) DeviceWriteVendorRequest(2, 1, 1, 0, nullptr, false);
  // Comes after the counts, addresses and events, so that they are in place when the unit gets
  // this request.
  DeviceWriteVendorRequest(5, 0, 0x800, 0, nullptr, false);
  blinkOn_ = true;
  blinkTick_ = 0;
  host_.StartTimer();
  host_.GaugeStart(options_.memoryWords, n_, t);
  if (std::FILE* f = DebugFile(3)) {
    std::fprintf(f, "\nprimary_rec_size=  0x%08X\nfull_rec_size=     0x%08X\nPostTriggerSize=   0x%08X", primaryN, n_, t);
    std::fprintf(f, "\nPostTriggerCount=  0x%08X\npostCounterRecSize=0x%08X\nLastAddress=       0x%08X", post,
                 options_.recordingType != 0 ? post : n_, options_.memoryWords);
    std::fflush(f);
  }
  return 0;
}

// Refreshes status and write addresses; false means one of the two main reads found no device. A
// negative result does not count as a lost device.
bool DravoRecorder::PollUnit() {
  const int r1 = DeviceReadVendorRequest(9, 0, 0, 2, &status_, false);
  int r2 = 0;
  rawWriteAddr_ = VendorRead32(13, 0, &r2);
  if (r1 == 0 || r2 == 0) return false;
  const std::uint32_t masked = rawWriteAddr_ & (twoChannel_ ? 0xFFFFFFu : 0x1FFFFFFu);
  // Distance since the last poll, shown by ShowActivity. It turns negative when the address wraps
  // or the unit starts again from the beginning.
  writeDelta_ = static_cast<std::int32_t>(masked - writeAddr_);
  writeAddr_ = masked;
  if (twoChannel_) {
    writeAddr0_ = rawWriteAddr_ & 0x1FFFFFF;
    rawWriteAddr1_ = VendorRead32(18, 0);
    const std::uint32_t t = VendorRead32(14, 0xFFFF);
    // The top bit of the secondary address comes from another register: bit 31 shifted down by 7
    // becomes bit 24.
    writeAddr1_ = ((t >> 7) & 0x1000000) | (rawWriteAddr1_ & 0x1FFFFFF);
  }
  return true;
}

// Flips blinkOn_ at each call, so the text is shown and cleared in turn; OnTimer calls it on every
// tenth tick.
void DravoRecorder::ShowStateText() {
  std::string text;
  if (blinkOn_) {
    switch (state_) {
      case 0: text = "Trigger?"; break;
      case 1: text = (status_ & kStatusTriggered) ? "Triggered!" : "Trigger?"; break;
      case 2: text = "Uploading"; break;
      case 3: text = "Saving"; break;
      default: break;
    }
  }
  host_.SetPane(2, text);
  blinkOn_ = !blinkOn_;
}

void DravoRecorder::ShowActivity() {
  std::string text = fullSpeed_ ? "FS:" : "LS:";
  // As an unsigned value, a negative distance from an address wrap becomes huge and gives the full
  // bar of 20 marks. A distance of 1000 words gives 6 marks, and no movement gives none.
  const auto delta = static_cast<std::uint32_t>(writeDelta_);
  const std::uint32_t k = delta == 0 ? 0 : delta <= 4000 ? delta / 200 + 1 : 20;
  text.append(k, '|');
  host_.SetPane(3, text);
}

void DravoRecorder::UpdateGauge() {
  if (state_ == 2) {
    host_.GaugeSetUploadPosition(WordsRead());
  } else if (state_ == 3 || state_ == -1) {
    host_.GaugeReset();
  } else if (twoChannel_) {
    host_.GaugeSetAddresses(writeAddr0_, writeAddr1_, (status_ & kStatusTriggered) != 0);
  } else {
    host_.GaugeSetAddresses(writeAddr_, 0, (status_ & kStatusTriggered) != 0);
  }
}

// Takes the machine back to idle. ShowStateText runs before state_ becomes -1, so that with
// `blink` set the pane keeps the text of the state that just ended.
void DravoRecorder::EndRecording(bool blink) {
  host_.StopTimer();
  host_.GaugeReset();
  host_.SetStartPressed(false);
  blinkOn_ = blink;
  ShowStateText();
  state_ = -1;
  host_.SetPane(3, "");
  if (!blink) host_.SetPane(2, "");
}

void DravoRecorder::OnTimer() {
  if (state_ == -1) return;
  if (state_ == 2 && up_) {
    const std::uint32_t total = WordsToRead();
    // Multiplied in 64 bits, since a word count times 100 can pass 32 bits; a total of 0 shows 0
    // instead of dividing by it.
    host_.SetPane(3, std::to_string(total ? static_cast<std::uint64_t>(WordsRead()) * 100 / total : 0) + "% done");
  }
  // The unit is polled only while it records. In states 2 and 3 status_ is old, and so `triggered`
  // below is limited to states 0 and 1 as well.
  if (state_ == 0 || state_ == 1) {
    if (!PollUnit()) {
      EndRecording(false);
      // The unit went away: the user hears why the recording ended (an
      // automation client's start hears it from its result).
      Message(quietStart_, "The analyzer device is not connected!", "No device");
      return;
    }
    if (!options_.fromFile) ShowActivity();
    fullSpeed_ = (status_ & kStatusLowSpeed) == 0;
    host_.SetPane(4, (status_ & kStatusCurrentOn) ? "USB Current ON!" : host_.SearchDirectionText(twoChannel_));
  }
  const bool triggered = (state_ == 0 || state_ == 1) && (status_ & kStatusTriggered) != 0;
  switch (state_) {
    case 0:
      if (triggered) {
        if (options_.beepOnTrigger && !beeped_) {
          host_.PlayTones({{400, 800}, {0, 100}, {2000, 800}, {0, 100}, {1200, 1200}});
          beeped_ = true;
        }
        state_ = 1;
      }
      break;
    case 1:
      if (triggered && options_.beepOnTrigger && !beeped_) {
        host_.PlayTones({{1200, 1200}, {0, 100}, {2000, 800}, {0, 100}, {400, 800}});
        beeped_ = true;
      }
      // PrepareUpload moves to state 2, or back to -1 when it fails, so this branch runs once per
      // recording.
      if (status_ & kStatusComplete) {
        PrepareUpload(false);
        PollUnit();
      }
      break;
    case 2: UploadChunk(); break;
    // FinishUpload sets -1 itself but leaves the timer, the panes and the start button alone;
    // EndRecording sees to those before the trace is opened.
    case 3:
      FinishUpload();
      if (state_ == -1) {
        EndRecording(false);
        if (!options_.noAutoDisplay) host_.OpenTrace(TracePath());
      }
      break;
    default: break;
  }
  UpdateGauge();
  if (blinkTick_ == 9) {
    ShowStateText();
    blinkTick_ = 0;
  } else {
    ++blinkTick_;
  }
}

// Stopping a recording does not throw it away: what the unit holds so far is uploaded. In states
// -1 and 3 there is nothing to stop and the result is 0.
std::uint16_t DravoRecorder::StopRecordingOrUpload(bool quiet, int how) {
  if (state_ == 0 || state_ == 1) return PrepareUpload(quiet);
  if (state_ == 2) AbortUpload(quiet, how);
  return 0;
}

void DravoRecorder::AbortUpload(bool quiet, int how) {
  if (state_ != 2) return;
  if (quiet) {
    // State 3 lets the next timer tick finish the file with the packets converted so far. With
    // `quiet`, a `how` other than 0 or 1 leaves the upload running.
    if (how == 0) state_ = 3;
    else if (how == 1) DiscardUpload();
    return;
  }
  blinkOn_ = true;
  ShowStateText();
  // OnTimer returns at once in state -1, so ticks that arrive while the question is open read no
  // further chunk. The branches below then restore 2, or set 3 to save what is there.
  state_ = -1;
  if (up_ && up_->packetCount > 0) {
    const int choice = host_.AskAbortUpload();
    if (choice == 0) {
      state_ = 3;
    } else if (choice == 1) {
      state_ = 2;
      DiscardUpload();
    } else {
      state_ = 2;
    }
  } else if (host_.AskAbortTrace()) {
    state_ = 2;
    DiscardUpload();
  } else {
    state_ = 2;
  }
}

// Returns 0 when the upload has begun, 1 when the trace file cannot be made, 2 when nothing was
// recorded and 3 when the unit does not finish. The new state stays in the local `up` until the
// end, so an early return drops the unfinished file and leaves up_ empty.
std::uint16_t DravoRecorder::PrepareUpload(bool quiet) {
  DeviceWriteVendorRequest(5, 0, 0, 0, nullptr, false);
  host_.SetPane(2, "");
  host_.SetPane(3, "");
  // The unit finishes its memory quickly; one that never does is reported
  // instead of holding the program forever.
  bool complete = false;
  for (int i = 0; i < statusWaitLimit_ && !complete; ++i) {
    std::uint16_t status = 0;
    const int r = DeviceReadVendorRequest(9, 0, 0, 2, &status, false);
    if (r > 0 && (status & kStatusComplete)) complete = true;
    else if (i + 1 < statusWaitLimit_) DeviceSleep(10);
  }
  if (!complete) {
    DeviceWriteVendorRequest(5, 0, 0, 0, nullptr, false);
    EndRecording(false);
    Message(quiet, kDeviceNotReadyText, "Device not ready");
    return 3;
  }
  host_.SetPane(4, host_.SearchDirectionText(twoChannel_));
  auto up = std::make_unique<UploadState>();
  up->twoChannel = twoChannel_;
  up->addressMask = twoChannel_ ? 0xFFFFFF : 0x1FFFFFF;
  up->path = TracePath();
  try {
    up->replacement = std::make_unique<platform::FileReplacement>(up->path);
  } catch (const platform::FileException&) {
    host_.SetStartPressed(false);
    EndRecording(false);
    Message(quiet, "Unable to create the trace file " + up->path + ".", "Error!");
    return 1;
  }
  try {
    platform::FileArchiveStream stream(&up->file());
    platform::Archive ar(platform::Archive::store, &stream);
    ar.WriteString("ZEDAUSBDravoScrulFile");
    // Fifty slots of 4 bytes, filled in by FinishUpload. They begin at byte 22, behind the string,
    // so its seeks to 22, 42 and 58 reach slots 0, 5 and 9. Changing the string or this table
    // moves those positions.
    for (int i = 0; i < 50; ++i) ar << static_cast<std::int32_t>(i == 8 ? 50 : -1);
    RecFileInfo info;
    info.SetComment("");
    info.options = std::make_unique<RecordingOptions>(options_);
    const UnitIdentity& id = GetUnitIdentity();
    info.unitValid = static_cast<std::int32_t>(id.valid);
    info.unitOptionWord = id.optionFlag;
    info.serialLow = id.serialLow;
    info.serialHigh = id.serialHigh;
    info.firmwareVersion = id.firmwareVersion;
    info.romVersion = id.romVersion;
    info.engineVersion = id.engineVersion;
    info.bitmapsValid = 1;
    platform::File* file = &up->file();
    // Gives the object the file position while it is being written. The bitmapPosition read
    // afterwards tells FinishUpload where to put the bitmaps, and the callback is cleared because
    // it holds a bare pointer to the file.
    info.streamPosition = [file]() { return file->GetPosition(); };
    ar.WriteObject(&info);
    info.streamPosition = nullptr;
    up->bitmapAreaPos = info.bitmapPosition;
    ar.WriteString("DocHeaderEnd");
    // The archive is closed before the position is taken, so that recordsEnd counts all it wrote.
    ar.Close();
    up->recordsEnd = static_cast<std::uint32_t>(up->file().GetPosition());
  } catch (const std::exception&) {
    up->replacement.reset();
    EndRecording(false);
    Message(quiet, "Unable to create the trace file " + up->path + ".", "Error!");
    return 1;
  }

  const std::uint32_t memory = options_.memoryWords;
  const std::uint32_t b = RecordingBufferWords(options_.bufferSetting, memory);
  // Words wanted before the trigger: 400 words per channel at 50 percent after the trigger leave
  // 200. A share of 0 is raised to 6.
  std::uint32_t p = static_cast<std::uint32_t>(static_cast<std::uint64_t>(100 - options_.postTriggerPercent) * b / 100);
  if (p == 0) p = 6;
  const std::uint32_t mask = up->addressMask;
  const int channels = twoChannel_ ? 2 : 1;
  std::uint32_t raw[2] = {}, trg[2] = {}, stop[2] = {};
  for (int c = 0; c < channels; ++c) {
    if (options_.recordingType == 0 && channels == 1) {
      up->triggerOffset[c] = up->triggerAddress[c] = 0;
      up->triggerPacket[c] = 0;
    } else {
      up->triggerOffset[c] = up->triggerAddress[c] = 0xFFFFFFFF;
      up->triggerPacket[c] = options_.recordingType == 0 ? 0 : -1;
      // The register carries flags above the address: bit 29 says the trigger came and bit 31 that
      // the memory was overwritten from its start. Bit 29 is taken from the primary channel for
      // both. With one channel and type 0 it is not read, so both flags stay clear.
      raw[c] = VendorRead32(14, c == 0 ? 0 : 0xFFFF);
      trg[c] = raw[c] & mask;
      if (raw[0] & (1u << 29)) up->triggerAddress[c] = trg[c];
    }
    stop[c] = VendorRead32(c == 0 ? 13 : 18, 0) & mask;
  }
  const bool triggered = (raw[0] & (1u << 29)) != 0;
  auto wrapped = [&](int c) { return (raw[c] & (1u << 31)) != 0; };
  if (channels == 1) {
    up->triggerOffset[0] = up->triggerAddress[0];
    std::uint32_t& start = up->readStart[0];
    std::uint32_t& words = up->wordsToRead[0];
    const std::uint32_t s = stop[0], t = trg[0];
    // The memory is a ring, so a start before address 0 gets the memory size added. With 1000
    // words of memory, b = 400, p = 200, trigger t = 900 and stop s = 100, the next branch gives
    // start 900 - 200 = 700 and 200 - 900 + 100 + 1000 = 400 words, with the trigger at offset
    // 200.
    if (options_.recordingType != 0 && wrapped(0) && !triggered) {
      start = s - b + (s < b ? memory : 0);
      words = b;
    } else if (options_.recordingType != 0 && wrapped(0) && triggered) {
      start = t - p + (t < p ? memory : 0);
      words = std::min(p - t + s + (s < t ? memory : 0), memory);
      up->triggerOffset[0] = p;
    } else if (triggered) {
      if (t > p) {
        start = t - p;
        up->triggerOffset[0] = p;
      }
      words = std::min(std::min(s - start, b), memory);
    } else if (s <= b) {
      words = std::min(s, memory);
    } else {
      start = s - b;
      words = std::min(b, memory);
    }
  } else if (options_.recordingType == 0) {
    // Type 0 has no trigger to centre on: a wrapped channel is read from the word behind its stop
    // address, the oldest one, and the other from address 0 up to the stop.
    for (int c = 0; c < 2; ++c) {
      if (wrapped(c)) {
        up->readStart[c] = stop[c] + 1;
        up->wordsToRead[c] = b;
      } else {
        up->readStart[c] = 0;
        up->wordsToRead[c] = stop[c];
      }
      up->triggerAddress[c] = up->readStart[c];
      up->triggerOffset[c] = 0;
    }
  } else {
    // Both channels share a budget of 2 * p words before the trigger. post is what a channel holds
    // after the trigger, and max is what it can offer before it.
    const std::uint32_t p2 = 2 * p;
    std::uint32_t post[2] = {}, max[2] = {}, share[2] = {};
    for (int c = 0; c < 2; ++c) {
      if (triggered && wrapped(c)) {
        post[c] = stop[c] - trg[c] + (stop[c] < trg[c] ? memory : 0);
        max[c] = p2;
      } else if (triggered) {
        post[c] = stop[c] - trg[c];
        max[c] = std::min(trg[c], p2);
      } else {
        max[c] = wrapped(c) ? p2 : std::min(stop[c], p2);
      }
    }
    // A channel with too little leaves the rest of the budget to the other. With p = 200 and max
    // of 400 and 50, the secondary gives 50 and the primary min(400 - 50, 400) = 350.
    if (max[0] >= p && max[1] >= p) {
      share[0] = share[1] = p;
    } else if (max[0] >= p) {
      share[1] = max[1];
      share[0] = std::min(p2 - max[1], max[0]);
    } else {
      share[0] = max[0];
      share[1] = max[1] < p ? max[1] : std::min(p2 - max[0], max[1]);
    }
    for (int c = 0; c < 2; ++c) {
      up->wordsToRead[c] = std::min(post[c] + share[c], memory);
      // Counts back from the stop address and around the ring if needed: stop 100, 300 words and
      // 1000 words of memory give 800.
      up->readStart[c] = stop[c] - up->wordsToRead[c] + (up->wordsToRead[c] > stop[c] ? memory : 0);
      if (triggered) up->triggerOffset[c] = up->wordsToRead[c] - post[c];
    }
  }
  // An empty channel ends the upload before up_ is set. Dropping the replacement leaves an older
  // trace of that name in place.
  if (up->wordsToRead[0] == 0 || (channels == 2 && up->wordsToRead[1] == 0)) {
    up->replacement.reset();
    EndRecording(false);
    if (channels == 2) {
      Message(quiet,
              up->wordsToRead[0] != 0 ? "No Secondary Channel bus activity recorded"
                                      : "No Primary Channel bus activity recorded",
              "Insufficient traffic");
    } else {
      Message(quiet, "No bus activity recorded", "No traffic");
    }
    return 2;
  }
  PollUnit();
  // The read address must be set before request 5 switches the unit to reading.
  VendorWrite32(7, 0, 0, up->readStart[0]);
  DeviceWriteVendorRequest(5, 0, 0x2000, 0, nullptr, false);
  // A packet has at least one word, so one entry per word is enough; BuildRecord still enlarges
  // the table if it has to.
  up->lengthTable.assign(static_cast<std::size_t>(up->wordsToRead[0]) + up->wordsToRead[1] + 1, 0);
  up_ = std::move(up);
  state_ = 2;
  host_.SetPane(0, "Hit <esc> to abort upload");
  if (twoChannel_) host_.GaugeSetAddresses(writeAddr0_, writeAddr1_, (status_ & kStatusTriggered) != 0);
  else host_.GaugeSetAddresses(writeAddr_, 0, (status_ & kStatusTriggered) != 0);
  host_.GaugeSetUploadTotal(WordsToRead());
  if (std::FILE* f = DebugFile(3)) {
    std::fprintf(f, "\nlast_RecStatus=0x%08X", status_);
    std::fprintf(f, "\nstop_addr_raw0=0x%08X  stop_addr_raw1=0x%08X\ntrg_addr_raw0 =0x%08X  trg_addr_raw1 =0x%08X",
                 stop[0], stop[1], raw[0], raw[1]);
    std::fprintf(f, "\nread_start0=0x%08X  read_start1=0x%08X\nwords_to_read0=0x%08X  words_to_read1=0x%08X",
                 up_->readStart[0], up_->readStart[1], up_->wordsToRead[0], up_->wordsToRead[1]);
    std::fflush(f);
  }
  return 0;
}

// recordsEnd follows the end of the records in the file. After a flush the record offsets start
// again at 0, so a record already written can no longer be changed in the buffer.
void DravoRecorder::WriteOut() {
  UploadState& u = *up_;
  if (u.outUsed > 0) u.file().Write(u.outBuffer.data(), static_cast<std::uint32_t>(u.outUsed));
  u.recordsEnd += static_cast<std::uint32_t>(u.outUsed);
  u.outUsed = 0;
}

// Reads and converts at most 64000 bytes (16000 words) per timer tick, so the interface stays
// responsive between chunks.
void DravoRecorder::UploadChunk() {
  if (!up_) return;
  UploadState& u = *up_;
  const int c = u.channel;
  std::uint32_t want = 64000;
  std::size_t readLength = 64000;
  u.channelChanges = false;
  u.lastOfUpload = false;
  // The last read of a channel is rounded up to 64 bytes: 1010 words are 4040 bytes and read as
  // 4096. If exactly 16000 words are left, a full chunk goes first; the next tick then wants 0
  // bytes, skips the read and just completes the carried packet.
  if (u.wordsRead[c] + 16000 > u.wordsToRead[c]) {
    want = (u.wordsToRead[c] - u.wordsRead[c]) * 4;
    readLength = (want + 63) / 64 * 64;
    if (u.twoChannel && c == 0) u.channelChanges = true;
    else u.lastOfUpload = true;
  }
  std::size_t delivered = 0;
  int r = 1;
  if (readLength > 0) {
    r = ReadRecordingPipe(u.rawBuffer.data() + u.carryBytes, readLength, &delivered);
  }
  if (r <= 0) {
    // Copied first because DiscardUpload destroys the UploadState that `u` refers to. Nothing
    // below it may use `u`.
    const std::size_t position = static_cast<std::size_t>(u.carryBytes);
    DiscardUpload();
    char text[96];
    std::snprintf(text, sizeof text, "USB Read Error! Dest:0x%8zX  Len:%zu", position, readLength);
    host_.ShowMessage(text, "Error!");
    return;
  }
  // Set before Convert runs, so that DiscardUpload in the catch block has the last word and the
  // machine ends at -1. wordsRead is also advanced first, since Convert counts back from it.
  if (u.lastOfUpload) state_ = 3;
  u.wordsRead[c] += want / 4;
  try {
    Convert(delivered, want, u.lastOfUpload, u.channelChanges);
  } catch (const std::exception& error) {
    // A trace that cannot be written (disk full) is given up, not left half.
    DiscardUpload();
    host_.ShowMessage(error.what(), "Error!");
  }
}

// Cuts the raw words into packets at the first-word tags, passes each to BuildRecord and carries
// the open end over to the next chunk. Carried bytes and new data lie contiguously in rawBuffer.
void DravoRecorder::Convert(std::size_t delivered, std::uint32_t want, bool lastOfUpload, bool channelChanges) {
  UploadState& u = *up_;
  const int c = u.channel;
  const std::size_t got = std::min<std::size_t>(delivered, want);
  const auto* w = reinterpret_cast<const std::uint32_t*>(u.rawBuffer.data());
  const int n = static_cast<int>((static_cast<std::size_t>(u.carryBytes) + got) / 4);
  // Index within the channel of the first word in the buffer, carried words included: with 32000
  // words read, 10 carried and 16000 new, it is 32000 - 16010 = 15990.
  const std::uint32_t base = u.wordsRead[c] - static_cast<std::uint32_t>(n);
  // The word behind the wanted data was read when the 64-byte rounding
  // brought it. It is not part of the recording (the unit's write address
  // points at it: it holds whatever an earlier recording left), so it does
  // not decide whether a channel's last packet is kept: a last packet of
  // two words or more always is, at the end of either channel. A lone
  // first word at the end is a packet the stop cut off after its first
  // word; it is kept only when a first word follows. A one-word packet
  // looks at the word behind (for its PID class); unread, it reads as 0.
  const bool channelEnd = lastOfUpload || channelChanges;
  const bool behindRead = channelEnd && delivered >= static_cast<std::size_t>(want) + 4;
  if (channelEnd && !behindRead) std::memset(u.rawBuffer.data() + static_cast<std::size_t>(n) * 4, 0, 4);
  if (std::FILE* f = DebugFile(2)) {
    std::fprintf(f, "\nREAD raw=0x%8X start=%d trans_len=%d currentPacket#=%d\n", u.readStart[c] + base, u.carryBytes,
                 static_cast<int>(got), u.packetCount);
    for (int k = 0; k < n; ++k) {
      const std::uint8_t* b = u.rawBuffer.data() + 4 * k;
      std::fprintf(f, "%02X%02X%02X%02X ", b[3], b[2], b[1], b[0]);
      if (k % 4 == 3) std::fputc('\n', f);
    }
  }
  int f = -1;
  if (n > 0 && IsFirst(w[0])) {
    f = 0;
  } else {
    for (int k = 0; k < n; ++k) {
      if (IsFirst(w[k])) {
        f = k;
        break;
      }
    }
    // Before the first record, words ahead of the first tag are the tail of a packet the ring cut
    // off. Building then starts at the second first word, and what lies before it goes only to the
    // debug file.
    if (f >= 0 && u.packetCount == 0) {
      int next = -1;
      for (int k = f + 1; k < n; ++k) {
        if (IsFirst(w[k])) {
          next = k;
          break;
        }
      }
      if (std::FILE* d = DebugFile(0)) std::fwrite(w, 4, static_cast<std::size_t>(next < 0 ? n : next), d);
      if (std::FILE* d = DebugFile(1)) std::fputs("\n// Fractional Packet at start of Recording Memory!!!\n", d);
      f = next;
    }
  }
  if (f < 0) {
    u.carryBytes = 0;
  } else {
    // A packet ends where the next first word begins, so the last one in the buffer stays open
    // until more data comes or the channel ends.
    for (int i = f + 1; i < n; ++i) {
      if (IsFirst(w[i])) {
        BuildRecord(w, f, i, base);
        f = i;
      }
    }
    if (channelEnd && f < n && (n - f >= 2 || (behindRead && IsFirst(w[n])))) {
      BuildRecord(w, f, n, base);
      f = n;
    }
    u.carryBytes = (n - f) * 4;
    // An open packet of 516 words or more is dropped. The next chunk then starts in its middle,
    // and the search above skips to the next first word.
    if (u.carryBytes < kLongestPacketWords * 4) {
      // The ranges may overlap, hence memmove; with f at 0 the data is already in its place.
      if (u.carryBytes > 0 && f > 0) std::memmove(u.rawBuffer.data(), w + f, static_cast<std::size_t>(u.carryBytes));
    } else {
      if (std::FILE* d = DebugFile(1)) std::fprintf(d, "\n// Packet TOO LONG!!!!! %d", n - f);
      for (int bit = 0; bit < 2; ++bit)
        if (debugFiles_[bit] != nullptr) std::fflush(debugFiles_[bit]);
      u.carryBytes = 0;
    }
  }
  if (channelChanges) {
    // Flushed here so that recordsEnd is the exact file position of the first secondary record.
    WriteOut();
    u.firstSecondaryPos = u.recordsEnd;
    u.firstSecondaryPacket = u.packetCount;
    u.channel = 1;
    u.eventRun = 0;
    u.carryBytes = 0;
    // The secondary channel is read from its own start, so the clock, the event run and the PRE
    // state of the primary must not carry over. The read address is again set before the unit is
    // switched on to this channel.
    u.lastBitTime = u.milliseconds = u.seconds16 = u.secondsHigh = 0;
    u.lastEventWord = 0;
    u.eventCount = 0;
    u.prePending = false;
    u.prevBit2Clear = false;
    DeviceWriteVendorRequest(5, 0, 0, 0, nullptr, false);
    VendorWrite32(8, 0, 0, u.readStart[1]);
    DeviceWriteVendorRequest(19, 0xFFFF, 0x1080, 0, nullptr, false);
  }
}

// Turns words f to i - 1 into one record: byte 0 status, byte 1 flags, bytes 2 to 7 the time, then
// the data from byte 8. The form depends on the word count, and two words with a nonzero top
// nibble in the low half are an event with a duration. The word at i may be read for a one-word
// packet, so it has to exist.
void DravoRecorder::BuildRecord(const std::uint32_t* w, int f, int i, std::uint32_t base) {
  UploadState& u = *up_;
  const int len = i - f;
  if (static_cast<std::size_t>(u.packetCount) >= u.lengthTable.size()) u.lengthTable.resize(u.lengthTable.size() * 2 + 16);
  u.lengthTable[static_cast<std::size_t>(u.packetCount)] = 0;
  const int c = u.channel;
  // The test includes both ends, so an offset on a border fits two packets; the later one, built
  // second, keeps the trigger.
  if (u.triggerOffset[c] != 0xFFFFFFFF && u.triggerOffset[c] >= base + static_cast<std::uint32_t>(f) &&
      u.triggerOffset[c] <= base + static_cast<std::uint32_t>(i))
    u.triggerPacket[c] = u.packetCount;
  // Flushing ends an event run, because the record to be extended is no longer in the buffer.
  if (u.outUsed - f + i + 1 > kOutBudget) {
    WriteOut();
    u.eventRun = 0;
  }
  if (std::FILE* d = DebugFile(0)) std::fwrite(w + f, 4, static_cast<std::size_t>(len), d);
  std::uint8_t* out = u.outBuffer.data();
  int rec = u.outUsed;
  u.outUsed += 8;
  std::uint8_t* r = out + rec;
  r[0] = static_cast<std::uint8_t>(w[f] >> 8);
  r[8] = static_cast<std::uint8_t>(w[f]);
  int err = 0;
  bool stuff = false;
  std::uint32_t entry = 0;
  bool duration = false;
  auto stamp = [&](std::uint16_t t, std::uint16_t msField, std::uint16_t high) {
    Put16(r + 2, t);
    Put16(r + 4, msField);
    Put16(r + 6, high);
  };
  const std::uint32_t k0 = w[f] & 0xFFFF;
  if (len == 1) {
    u.eventRun = 0;
    r[1] = 0;
    std::uint16_t t = (w[f] >> 16) & 0x3FFF;
    // One word carries only the ticks, so a smaller value than before is taken as the next
    // millisecond: 11000 followed by 500 adds one. At the end of its range the clock stays at the
    // highest time instead of starting over.
    if (t < u.lastBitTime) {
      if (++u.milliseconds == 1000) {
        u.milliseconds = 0;
        if (++u.seconds16 == 16) {
          u.seconds16 = 0;
          if (++u.secondsHigh == 0x4000) {
            t = 11999;
            u.milliseconds = 999;
            u.seconds16 = 15;
            u.secondsHigh = 0x3FFF;
          }
        }
      }
    }
    u.lastBitTime = t;
    stamp(t, static_cast<std::uint16_t>((u.seconds16 << 10) | u.milliseconds), u.secondsHigh);
    u.outUsed += 1;
    entry = 1;
  } else if (len == 2 && (k0 >> 12) != 0) {
    duration = true;
    if ((w[f + 1] >> 30) != 2) err = 2;
    const std::uint32_t k = k0;
    const bool isLong = (k & 0x8000) != 0;
    if (!isLong) u.prevBit2Clear = false;
    // A long count has 14 bits in two pieces around bit 11: 0x9005 gives 0x0800 + 5 = 2053. A
    // short count is the low 11 bits.
    const std::uint32_t count = isLong ? ((k >> 1) & 0x3800) + (k & 0x7FF) : (k & 0x7FF);
    auto statusByte = [&]() {
      // Bit 2 of this byte belongs to the count here, so it is replaced by the level kept in
      // prevBit2Clear.
      std::uint8_t s = static_cast<std::uint8_t>(k >> 8);
      return u.prevBit2Clear ? static_cast<std::uint8_t>(s & ~4) : static_cast<std::uint8_t>(s | 4);
    };
    // A full counter means the event went on, so an event of the same kind is added to the record
    // before it: 16383 followed by 100 becomes one record of 16483. The packet number and the 16
    // bytes are taken back, and the time of the first part stays.
    const bool extend = u.eventRun != 0 && ((isLong && (u.lastEventWord & 0x8000)) ||
                                            (!isLong && ((k >> 12) & 0xF) == ((u.lastEventWord >> 12) & 0xF)));
    if (extend && u.packetCount > 0 && rec >= 16) {
      const bool saturated = isLong ? (k & 0x77FF) == 0x77FF : (k & 0x7FF) == 0x7FF;
      u.eventRun = saturated ? u.eventRun + 1 : 0;
      u.packetCount -= 1;
      rec -= 16;
      u.outUsed = rec + 8;
      r = out + rec;
      r[0] = statusByte();
      u.eventCount += count;
    } else {
      // A long event of count 1 leaves no record: its 8 bytes are given back and the packet number
      // is not used up.
      if (isLong && count == 1) {
        u.outUsed -= 8;
        return;
      }
      u.eventRun = isLong ? (count >= 0x3FFF) : ((k & 0x7FF) >= 0x3FF);
      r[0] = statusByte();
      u.lastEventWord = k;
      u.eventCount = count;
      r[1] = 0;
      const std::uint32_t b = (w[f] >> 16) & 0x3FFF;
      const std::uint32_t x = (w[f + 1] >> 16) & 0x3FFF;
      const std::uint32_t ms = x & 0x3FF, s = (x >> 10) & 0xF;
      const std::uint32_t w1 = w[f + 1] & 0xFFFF;
      const std::uint32_t h = ((w1 >> 1) & 0x3C00) + (w1 & 0x3FF);
      // Time in nanoseconds: milliseconds, ticks of 1/12 microsecond and full seconds. Unless the
      // kind is 2, the stamp marks the end of the event, so its length in 48 MHz ticks is
      // subtracted: a count of 4800 moves the start 100 microseconds back. The result is not
      // allowed below 0.
      double t = ms * 1e6 + b * 83.33333333333333 + (h * 16.0 + s) * 1e9;
      if (((k >> 12) & 0xF) != 2) t -= u.eventCount * 20.833333333;
      if (t < 0) t = 0;
      const double seconds = std::trunc(t / 1e9);
      const auto S = static_cast<std::uint32_t>(seconds);
      const double fraction = (t - seconds * 1e9) / 1e9;
      const auto m = static_cast<std::uint32_t>(std::trunc(fraction * 1000));
      std::uint16_t high = static_cast<std::uint16_t>((S >> 4) & 0x3FFF);
      const auto bits = static_cast<std::uint16_t>(static_cast<std::uint32_t>(std::trunc((fraction * 1000 - m) * 12000)) & 0x3FFF);
      u.lastBitTime = bits;
      u.milliseconds = static_cast<std::uint16_t>(m);
      u.seconds16 = static_cast<std::uint16_t>(S & 0xF);
      std::uint16_t stored = high;
      // Bit 0x4000 marks a time that lies before the previous one.
      if (high < u.secondsHigh) stored |= 0x4000;
      u.secondsHigh = high;
      stamp(bits, static_cast<std::uint16_t>(((S & 0xF) << 10) | (m & 0x3FF)), stored);
    }
    std::memcpy(r + 8, &u.eventCount, 8);
    u.outUsed = rec + 16;
    entry = 8 | 0x1000;
  } else if (len == 2) {
    if ((w[f + 1] >> 30) != 2) err = 2;
    u.eventRun = 0;
    const auto t = static_cast<std::uint16_t>((w[f] >> 16) & 0x3FFF);
    r[1] = static_cast<std::uint8_t>((w[f + 1] >> 11) & 0x1F);
    const std::uint32_t x = (w[f + 1] >> 16) & 0x3FFF;
    u.milliseconds = static_cast<std::uint16_t>(x & 0x3FF);
    const auto s = static_cast<std::uint16_t>((x >> 10) & 0xF);
    if (w[f + 1] & 0x300) stuff = true;
    r[9] = static_cast<std::uint8_t>(w[f + 1]);
    std::uint16_t mark = 0;
    // Two words carry the seconds only modulo 16, so a drop, such as from 15 to 2, counts as the
    // next 16 seconds.
    if (s < u.seconds16) {
      if (++u.secondsHigh == 0x4000) mark = 0x4000;
    }
    u.lastBitTime = t;
    u.seconds16 = s;
    stamp(t, static_cast<std::uint16_t>((s << 10) | u.milliseconds), static_cast<std::uint16_t>(u.secondsHigh | mark));
    u.outUsed += 2;
    entry = 2;
  } else {
    u.eventRun = 0;
    const auto t = static_cast<std::uint16_t>((w[f] >> 16) & 0x3FFF);
    if ((w[f + 2] >> 30) != 1) err = 3;
    r[1] = static_cast<std::uint8_t>((w[i - 1] >> 11) & 0x1F);
    u.lastBitTime = t;
    const auto x = static_cast<std::uint16_t>((w[f + 1] >> 16) & 0x3FFF);
    u.milliseconds = x & 0x3FF;
    u.seconds16 = (x >> 10) & 0xF;
    const auto high = static_cast<std::uint16_t>((w[f + 2] >> 16) & 0x3FFF);
    std::uint16_t stored = high;
    if (high < u.secondsHigh) stored |= 0x4000;
    u.secondsHigh = high;
    stamp(t, x, stored);
    if ((w[f + 1] & 0x300) || (w[f + 2] & 0x300)) stuff = true;
    r[9] = static_cast<std::uint8_t>(w[f + 1]);
    r[10] = static_cast<std::uint8_t>(w[f + 2]);
    u.outUsed += 3;
    for (int k = f + 3; k < i; ++k) {
      if ((w[k] >> 30) != 0) err = 4;
      out[u.outUsed++] = static_cast<std::uint8_t>(w[k]);
      if (w[k] & 0x300) stuff = true;
      // Words from the fourth on hold two bytes, in bits 0 to 7 and 16 to 23. Bit 0x400 in the
      // last word says that the second one is not there.
      if (!((w[k] & 0x400) && k == i - 1)) {
        out[u.outUsed++] = static_cast<std::uint8_t>(w[k] >> 16);
        if (w[k] & 0x3000000) stuff = true;
      }
    }
    // Taken before anything is appended, so it counts data alone. Four words with a full last one
    // give 3 + 2 = 5.
    entry = static_cast<std::uint32_t>(u.outUsed - (rec + 8));
    const std::uint8_t p = r[9] & 0xF;
    // With the bits reversed, the low nibble 3 or 2 stands for DATA0 or DATA1. Four bytes are not
    // payload: the sync byte, the PID and two CRC bytes, hence entry - 4.
    if (p == 3 || p == 2) {
      const std::uint32_t bit = (entry - 4) & 0x3FF;
      u.lengthBitmap[bit / 32] |= 1u << (bit % 32);
      // Eight bytes after a SETUP token are a control request. Bits 1 and 2 of the reversed first
      // byte are its type field, nonzero for class and vendor requests; the low byte of wIndex, at
      // r[14], is noted with it.
      if (u.lastPidNibble == 4 && entry - 4 == 8 && (r[10] & 6) != 0)
        u.associations.FindOrAdd(u.lastTokenAddress, Reverse(r[10]) & 0x7F, Reverse(r[14]));
    }
    if (entry == 4 && (p == 6 || p == 7 || p == 4)) {
      // Address 5 with endpoint 1 arrives as 0xA1 and three zero bits: the bitmap index is 0xA1 *
      // 8 = 1288, the address Reverse(0xA0) = 5, and the endpoint's lowest bit is the last bit of
      // r[10].
      const std::uint32_t bit = ((r[11] >> 5) + r[10] * 8u) & 0x7FF;
      u.addressBitmap[bit / 32] |= 1u << (bit % 32);
      const std::uint8_t address = Reverse(r[10] & 0xFE);
      std::uint8_t endpoint = static_cast<std::uint8_t>((Reverse(r[11] & 0xE0) << 1) | (r[10] & 1));
      // Endpoint 0 is left out; an IN token (nibble 6) sets the direction bit 0x80.
      if (endpoint != 0) u.associations.FindOrAddEndpoint(address, static_cast<std::uint8_t>(endpoint | (p == 6 ? 0x80 : 0)));
      u.lastTokenAddress = address;
    }
    u.lastPidNibble = p;
    // This mode adds four more bits per word from the fourth on, two words to a byte with the
    // earlier one on top, behind the data and outside `entry`.
    if (options_.timestampMode == 3) {
      bool high = true;
      for (int k = f + 3; k < i; ++k) {
        const auto nibble = static_cast<std::uint8_t>((w[k] >> 26) & 0xF);
        if (high) out[u.outUsed++] = static_cast<std::uint8_t>(nibble << 4);
        else out[u.outUsed - 1] |= nibble;
        high = !high;
      }
    }
  }
  if (!duration) {
    u.prevBit2Clear = (r[0] & 4) == 0;
    // Appends a byte with two error bits for each data byte after the first, in the same order as
    // the data. Packets with misplaced words get no such bytes.
    if (stuff && err == 0) {
      entry |= 0x8000;
      r[1] |= 0x80;
      out[u.outUsed++] = static_cast<std::uint8_t>((w[f + 1] >> 8) & 3);
      if (len >= 3) out[u.outUsed++] = static_cast<std::uint8_t>((w[f + 2] >> 8) & 3);
      if (len >= 4) {
        const int last = std::min(i, f + kLongestPacketWords) - 1;
        for (int k = f + 3; k <= last; ++k) {
          out[u.outUsed++] = static_cast<std::uint8_t>((w[k] >> 8) & 3);
          if (!((w[k] & 0x400) && k == last)) out[u.outUsed++] = static_cast<std::uint8_t>((w[k] >> 24) & 3);
        }
      }
    }
    // These packets are finished here and skip the PID check below.
    if (len >= 3 && (k0 >> 12) != 0) {
      entry |= 0x2000;
      u.prePending = false;
      u.lengthTable[static_cast<std::size_t>(u.packetCount)] = static_cast<std::uint16_t>(entry);
      u.packetCount += 1;
      return;
    }
  }
  if (std::FILE* d = DebugFile(1)) {
    std::fprintf(d, "\n// Packet # %d\n", u.packetCount);
    for (int k = f; k < i; ++k) std::fprintf(d, "0x%08X , // %02X\n", w[k], Reverse(static_cast<std::uint8_t>(w[k])));
    if (err != 0) std::fprintf(d, "// ERROR: BLOCKS RECIEVED OUT OF ORDER!!! (123N...) Ref: %d\n", err);
    if (stuff) std::fputs("// STUFF BIT ERRORS FOUND!!\n", d);
  }
  // The second word's low byte is the PID in wire order: 0x3C is PRE, the next group handshakes
  // and data, and 0x87, 0x96 and 0xB4 are the tokens OUT, IN and SETUP. For a one-word packet this
  // is the word behind it, which Convert cleared if it was not read.
  const std::uint8_t b = static_cast<std::uint8_t>(w[f + 1]);
  switch (b) {
    case 0x3C: u.prePending = true; break;
    case 0x4B:
    case 0x5A:
    case 0x78:
    case 0xC3:
    case 0xD2: u.prePending = false; break;
    case 0x87:
    case 0x96:
    case 0xB4:
      // The 0x4000 flag of a token goes to the PRE packet just before it, if there is one, so that
      // the pair begins with the PRE.
      if (u.prePending && u.packetCount > 0) {
        u.lengthTable[static_cast<std::size_t>(u.packetCount) - 1] |= 0x4000;
        u.prePending = false;
      } else {
        entry |= 0x4000;
      }
      break;
    default:
      entry |= 0x2000;
      u.prePending = false;
      break;
  }
  u.lengthTable[static_cast<std::size_t>(u.packetCount)] = static_cast<std::uint16_t>(entry);
  u.packetCount += 1;
}

// Writes the remaining records, the length table and the associations in this order, then goes
// back to fill in the bitmaps and header slots that PrepareUpload left open. The positions are
// noted along the way, so the order of the writes matters.
void DravoRecorder::FinishUpload() {
  if (!up_) {
    state_ = -1;
    return;
  }
  UploadState& u = *up_;
  try {
    WriteOut();
    u.lengthTablePos = static_cast<std::uint32_t>(u.file().GetPosition());
    u.file().Write(u.lengthTable.data(), static_cast<std::uint32_t>(u.packetCount) * 2);
    const auto a = static_cast<std::uint32_t>(u.file().GetPosition());
    // The callback may be unset or return null; the associations found in this upload are then
    // written as they are.
    if (const CDecodeAssociations* kept = keptAssociations ? keptAssociations() : nullptr)
      u.associations.ApplyDecoders(*kept);
    u.associations.WriteTo(u.file());
    const auto e = static_cast<std::uint32_t>(u.file().GetPosition());
    // The 4 bytes at bitmapAreaPos are left as they are; each bitmap follows its own marker word.
    u.file().Seek(u.bitmapAreaPos + 4, platform::File::begin);
    std::uint32_t word = 0xEDACEF0D;
    u.file().Write(&word, 4);
    u.file().Write(u.lengthBitmap, sizeof u.lengthBitmap);
    word = 0xBEBAEFBE;
    u.file().Write(&word, 4);
    u.file().Write(u.addressBitmap, sizeof u.addressBitmap);
    if (!u.twoChannel) {
      u.firstSecondaryPacket = -1;
      u.firstSecondaryPos = 0xFFFFFFFF;
    }
    const std::uint32_t head[4] = {static_cast<std::uint32_t>(u.packetCount), u.lengthTablePos,
                                   static_cast<std::uint32_t>(u.triggerPacket[0]), e};
    u.file().Seek(22, platform::File::begin);
    u.file().Write(head, sizeof head);
    u.file().Seek(42, platform::File::begin);
    u.file().Write(&a, 4);
    const std::uint32_t second[2] = {static_cast<std::uint32_t>(u.firstSecondaryPacket), u.firstSecondaryPos};
    u.file().Seek(58, platform::File::begin);
    u.file().Write(second, sizeof second);
    // A window the user opened on the trace path while the unit recorded
    // shows the file this one replaces: it closes first, the new trace
    // opens in its place.
    host_.CloseDocumentByPath(u.path);
    // Up to here an older trace is untouched. If a write or the commit fails, the replacement is
    // dropped and finished_ stays false.
    u.replacement->Commit();
    finished_ = true;
  } catch (const std::exception& error) {
    u.replacement.reset();
    host_.ShowMessage(error.what(), "Error!");
  }
  DeviceWriteVendorRequest(5, 0, 0, 0, nullptr, false);
  if (u.twoChannel) DeviceWriteVendorRequest(19, 0xFFFF, 0, 0, nullptr, false);
  state_ = -1;
  // `u` ends here, so twoChannel is read before it.
  up_.reset();
  CloseDebugFiles();
  host_.SetPane(0, "");  // the upload's Esc hint is over
}

// Gives up the upload from any point: the unit is stopped, and the uncommitted file goes away with
// up_. References into up_ held by a caller are invalid afterwards.
void DravoRecorder::DiscardUpload() {
  DeviceWriteVendorRequest(5, 0, 0, 0, nullptr, false);
  up_.reset();
  CloseDebugFiles();
  host_.SetPane(0, "");
  EndRecording(false);
  host_.SetStartPressed(false);
  UpdateGauge();
}

// Sets up a conversion of words that the caller already has, without sending anything to the unit.
// It runs as a single-channel upload in state 2; false means the file could not be created and the
// state is unchanged.
bool DravoRecorder::BeginConversion(const std::string& path, std::uint32_t words) {
  auto up = std::make_unique<UploadState>();
  up->path = path;
  try {
    up->replacement = std::make_unique<platform::FileReplacement>(path);
  } catch (const platform::FileException&) {
    return false;
  }
  up->wordsToRead[0] = words;
  up->lengthTable.assign(static_cast<std::size_t>(words) + 1, 0);
  up_ = std::move(up);
  state_ = 2;
  return true;
}

// Needs a successful BeginConversion first. `bytes` may hold up to 64 bytes beyond the 64000
// wanted, so that Convert can see the word behind the end. Unlike in UploadChunk, exactly 64000
// bytes left already count as the last chunk, so no empty call has to follow.
void DravoRecorder::ConvertChunk(const std::uint8_t* bytes, std::size_t delivered) {
  UploadState& u = *up_;
  const std::uint32_t left = (u.wordsToRead[0] - u.wordsRead[0]) * 4;
  const bool last = left <= 64000;
  const std::uint32_t want = std::min<std::uint32_t>(left, 64000);
  std::memcpy(u.rawBuffer.data() + u.carryBytes, bytes, std::min<std::size_t>(delivered, 64064));
  u.wordsRead[0] += want / 4;
  Convert(delivered, want, last, false);
}

}  // namespace legacy
