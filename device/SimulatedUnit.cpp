/*
 * Plays a stored memory image as a unit that records it in real time: how much counts as recorded
 * follows from the time since the start, up to the memory size or the end of the post-trigger
 * part. Open, Control, Read and Write take the lock and then look for the state file, so removing
 * and restoring that file acts as unplugging and plugging in. Control passes vendor requests to
 * DoRequest, which offers them to the generator first and answers the rest from shared state.
 * Flash data comes through Write after UPDATE_FLASH has announced it, header before image, and a
 * flashed version waits as pending until Restart.
 */
#include "device/SimulatedUnit.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "device/DeviceIds.h"
#include "device/SimulatedUnitFiles_p.h"

using namespace device_ids;

namespace {

std::string StatePath(const std::string& folder) { return folder + "/unit.ini"; }

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // Building the string from a range keeps the zero bytes inside an image.
  return platform::WriteFileAtomically(path, std::string(bytes.begin(), bytes.end()));
}

// Memory words have their high byte first, whereas request values have the low byte first. The
// caller makes sure four bytes are there.
std::uint32_t Be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

}  // namespace

// Walks the memory in entries of two 32-bit words. A start entry opens a packet, following entries
// of the same channel add bytes, and an idle entry or the channel's next start closes it. Totals
// are kept for the one channel asked for.
RecordedCounts CountRecordedPackets(const std::uint8_t* memory, std::uint64_t length, int channel) {
  RecordedCounts counts;
  // The packet being walked: its PID (-1 until known), its bytes so far and
  // whether its PID comes with its first data byte (full and low speed).
  int pid = -1;
  std::uint32_t bytes = 0;
  bool open = false, highSpeed = false;
  // Does nothing without an open packet, so it can be called at each idle entry, each start and
  // the end of the memory.
  const auto close = [&] {
    if (!open) return;
    counts.busBytes += bytes;
    if (pid == 0xC3 || pid == 0x4B || pid == 0x87 || pid == 0x0F) {
      // A packet of 11 bytes (PID, 8 payload bytes, CRC16) adds 8 here and 11 to the bus bytes;
      // one of 3 bytes or fewer adds no payload.
      ++counts.dataPackets;
      counts.dataBytes += bytes > 3 ? bytes - 3 : 0;  // less PID and CRC16
    }
    open = false;
  };
  // An incomplete entry at the end is left out, which also keeps both word reads within the
  // length.
  for (std::uint64_t i = 0; i + 8 <= length; i += 8) {
    const std::uint32_t first = Be32(&memory[i]);
    const std::uint32_t second = Be32(&memory[i + 4]);
    // This test has to come first: the top two bits of an idle word are also 3 and would pass for
    // a packet start. Idle closes the packet whichever channel is being counted.
    if (first == 0xFFFFFFFF) {
      close();
      continue;
    }
    const bool start = (first >> 30) == 3;
    // Start entries carry the channel in bits 12-13 of the second word, other entries in bits
    // 20-21 of the first.
    const int wordChannel = start ? (second >> 12) & 3 : (first >> 20) & 3;
    // Channel values 0, 2 and 3 all count as channel 0. An entry of the other channel is skipped
    // without closing the packet, since the two channels may alternate in memory.
    if ((wordChannel == 1 ? 1 : 0) != channel) continue;
    if (start) {
      close();
      const std::uint32_t kind = (second >> 8) & 0xF;
      if (kind >= 4) continue;  // a bus condition, not a packet
      open = true;
      highSpeed = kind != 1 && kind != 2;
      // A high-speed start already carries the PID, which counts as the packet's first byte. For
      // kinds 1 and 2 both wait for the first data entry.
      pid = highSpeed ? static_cast<int>(second & 0xFF) : -1;
      bytes = highSpeed ? 1 : 0;
      continue;
    }
    if (!open) continue;
    // The two count bits stand for 1 to 4 bytes, so a field of 3 means 4 bytes.
    int n = static_cast<int>((first >> 16) & 3) + 1;
    // A high-speed packet's last word may carry its end-of-packet byte.
    const bool eopBits = ((first >> 24) & 0xF) != 0, last = (first & (1u << 29)) != 0;
    // With a count field of 3, end-of-packet bits without the last flag leave 3 bytes, and the
    // last flag without those bits leaves none.
    if (highSpeed && eopBits && !last) --n;
    else if (highSpeed && !eopBits && last) n = 0;
    // The first byte of an entry is the low byte of its second word.
    if (pid < 0 && n > 0) pid = static_cast<int>(second & 0xFF);
    bytes += static_cast<std::uint32_t>(n);
  }
  // A packet still open where the counted part ends is counted with the bytes seen so far.
  close();
  return counts;
}

namespace {

void PutLe(std::span<std::uint8_t> data, std::uint32_t v, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes && i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// The generator is built from the member because the parameter has been moved from by then;
// folder_ therefore has to be declared before generator_.
SimulatedUnit::SimulatedUnit(std::string folder) : folder_(std::move(folder)), generator_(folder_) {
  clock_ = [] { return std::chrono::steady_clock::now(); };
  present_ = Load();
  // A version flashed before counts from the unit's next start.
  if (present_ && (pendingFirmware_ || pendingEngine_ || pendingProduct_)) Restart();
}

bool SimulatedUnit::Create(const std::string& folder, const Settings& settings, const std::string& memory,
                           std::string* error) {
  if (!simunit::CopyInMemory(folder, memory, error)) return false;
  SimulatedUnit unit(folder);
  // A state file already in the folder was loaded by the constructor, so the settings are replaced
  // and the pending versions dropped before saving.
  unit.s_ = settings;
  unit.pendingFirmware_.reset();
  unit.pendingEngine_.reset();
  unit.pendingProduct_.reset();
  unit.Save();
  // Save gives no result, so the state file is read back to find out whether it was written.
  std::vector<std::uint8_t> written;
  if (!simunit::ReadRegularFile(StatePath(folder), written)) {
    if (error != nullptr) *error = "cannot write " + StatePath(folder);
    return false;
  }
  return true;
}

bool SimulatedUnit::Load() {
  // A key missing from the file leaves the value as it stands. When Present loads again after a
  // replug, that is the value from before.
  const bool read = simunit::ReadStateFile(StatePath(folder_), [&](const std::string& key, std::uint32_t value) {
    if (key == "product") s_.product = static_cast<std::uint16_t>(value);
    else if (key == "serial") s_.serial = static_cast<std::uint16_t>(value);
    else if (key == "firmware") s_.firmware = static_cast<std::uint16_t>(value);
    else if (key == "engine") s_.engine = static_cast<std::uint16_t>(value);
    else if (key == "slot_a") s_.slotA = static_cast<std::uint16_t>(value);
    else if (key == "slot_b") s_.slotB = static_cast<std::uint16_t>(value);
    else if (key == "trigger_at") s_.triggerAt = value;
    else if (key == "memory_units") s_.memoryUnits = value;
    else if (key == "link_speed") s_.linkSpeed = static_cast<int>(value & 3);
    else if (key == "pending_firmware") pendingFirmware_ = static_cast<std::uint16_t>(value);
    else if (key == "pending_engine") pendingEngine_ = static_cast<std::uint16_t>(value);
    else if (key == "pending_product") pendingProduct_ = static_cast<std::uint16_t>(value);
  });
  if (!read) return false;
  // The memory in one read (a unit may hold hundreds of megabytes); only a
  // regular file is read: a unit without one has an empty memory.
  simunit::ReadRegularFile(folder_ + "/memory.dat", memory_);
  // Has to follow the memory read, since the link bits and speeds in the status come from the
  // words found here.
  ScanMemory();
  return true;
}

void SimulatedUnit::Save() {
  std::ostringstream out;
  char line[64];
  auto put = [&](const char* key, std::uint32_t value) {
    std::snprintf(line, sizeof line, "%s=0x%04X\n", key, value);
    out << line;
  };
  put("product", s_.product);
  put("serial", s_.serial);
  put("firmware", s_.firmware);
  put("engine", s_.engine);
  put("slot_a", s_.slotA);
  put("slot_b", s_.slotB);
  std::snprintf(line, sizeof line, "trigger_at=%u\n", s_.triggerAt);
  out << line;
  if (s_.memoryUnits != 0) {
    std::snprintf(line, sizeof line, "memory_units=%u\n", s_.memoryUnits);
    out << line;
  }
  // Written only when set; without the key StatusWord takes the speed from the memory's own
  // packets.
  if (s_.linkSpeed) {
    std::snprintf(line, sizeof line, "link_speed=%d\n", *s_.linkSpeed);
    out << line;
  }
  // Pending versions are saved too, so that a flashed version is not lost when the object goes
  // before the unit restarts.
  if (pendingFirmware_) put("pending_firmware", *pendingFirmware_);
  if (pendingEngine_) put("pending_engine", *pendingEngine_);
  if (pendingProduct_) put("pending_product", *pendingProduct_);
  const std::string text = out.str();
  // A failure to create the folder is not reported here; it shows when the state file is looked
  // for.
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  WriteFile(StatePath(folder_), std::vector<std::uint8_t>(text.begin(), text.end()));
}

SimulatedUnit::Settings SimulatedUnit::CurrentSettings() {
  std::lock_guard<std::mutex> lock(mutex_);
  return s_;
}

// Records for both channels whether the memory has words of them and the speed of their first
// packet start that states one. A speed of 3 stands for not found.
void SimulatedUnit::ScanMemory() {
  channelsNamed_ = 0;
  memorySpeed_[0] = memorySpeed_[1] = 3;
  for (std::size_t i = 0; i + 8 <= memory_.size(); i += 8) {
    const std::uint32_t first = Be32(&memory_[i]);
    const std::uint32_t second = Be32(&memory_[i + 4]);
    // Idle words would otherwise look like starts and give channel 0 a link.
    if (first == 0xFFFFFFFF) continue;
    const bool start = (first >> 30) == 3;
    const int channel = (start ? (second >> 12) & 3 : (first >> 20) & 3) == 1 ? 1 : 0;
    channelsNamed_ |= 1 << channel;
    // A packet start of a stated speed (kinds 0 high, 1 full, 2 low).
    const int kind = static_cast<int>((second >> 8) & 0xF);
    if (start && kind <= 2 && memorySpeed_[channel] == 3) memorySpeed_[channel] = kind;
    // Ends the walk early once both channels and both speeds are known; a memory with only one
    // channel is walked to its end.
    if (channelsNamed_ == 3 && memorySpeed_[0] != 3 && memorySpeed_[1] != 3) break;
  }
}

// Makes the pending versions current and drops the recording, the post-trigger size and any flash
// in progress. Saving afterwards removes the pending keys from the file, so the next start does
// not apply them again.
void SimulatedUnit::Restart() {
  if (pendingFirmware_) s_.firmware = *pendingFirmware_;
  if (pendingEngine_) s_.engine = *pendingEngine_;
  if (pendingProduct_) s_.product = *pendingProduct_;
  pendingFirmware_.reset();
  pendingEngine_.reset();
  pendingProduct_.reset();
  recording_ = false;
  frozen_.reset();
  postCounter_.reset();
  flash_ = Flash{};
  Save();
}

bool SimulatedUnit::HoldsUnit(const std::string& folder) {
  std::error_code ec;
  return std::filesystem::is_regular_file(StatePath(folder), ec);
}

// Called under the lock before the unit's state is used, as it may clear the handles or load
// everything again.
bool SimulatedUnit::Present() {
  std::error_code ec;
  const bool there = std::filesystem::exists(StatePath(folder_), ec);
  if (!there) {
    // Handle numbers count on in next_, so one from before the unplugging does not turn valid when
    // the unit returns.
    if (present_) handles_.clear();  // unplugged: what was open is gone
    present_ = false;
  } else if (!present_) {
    // Plugged in again: a start, so a version flashed before counts now.
    present_ = Load();
    if (present_ && (pendingFirmware_ || pendingEngine_ || pendingProduct_)) Restart();
  }
  return present_;
}

bool SimulatedUnit::Answers(const UnitPath& path) const {
  if (!present_ || path.kind != UnitPath::platform || path.instance != 0) return false;
  // Compared with the current product, so once a restart has taken on a flashed product the unit
  // opens under the new number and no longer under the old one.
  return path.productId == s_.product;
}

int SimulatedUnit::Open(const std::string& path, Access) {
  std::lock_guard<std::mutex> lock(mutex_);
  const UnitPath p = ParseUnitPath(path);
  // Present has to run before Answers, which relies on the presence and product that Present may
  // just have refreshed.
  if (!Present() || !Answers(p) || p.pipe == UnitPath::pipe00) return -1;
  const int id = next_++;
  handles_[id] = p;
  return id;
}

void SimulatedUnit::Close(int handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  handles_.erase(handle);
}

std::uint64_t SimulatedUnit::EndUnits() const {
  // Without a post-trigger size only the memory size limits the recording.
  const std::uint64_t memory = MemoryUnits();
  if (!postCounter_) return memory;
  // As the hardware, the unit stops once the post-trigger part is in: a
  // recording never covers the whole ring after its trigger, so its end
  // address never comes round to the trigger address.
  const std::uint64_t trigger = snapshot_ ? 0 : s_.triggerAt;
  // With 1000 units of memory, a trigger at 300 and 200 units after it, the end is 500; a snapshot
  // counts from 0 and ends at 200. The sum is formed in 64 bits, so large values do not wrap.
  return std::min(memory, trigger + *postCounter_);
}

// While recording, the amount is worked out from the clock at each call and not stored. recording_
// stays set even after the end is reached, until a request stops it; from then on the frozen
// amount answers.
std::uint32_t SimulatedUnit::RecordedUnits() {
  if (frozen_) return *frozen_;
  if (!recording_) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - start_).count();
  // A clock that steps back counts as no time elapsed.
  const std::uint64_t units = static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0)) * kUnitsPerMs;
  return static_cast<std::uint32_t>(std::min(units, EndUnits()));
}

int SimulatedUnit::StatusWord() {
  int word = 0;
  // Link bits: a channel whose words the memory holds has a link.
  if (channelsNamed_ & 1) word |= 1 << 9;
  if (channelsNamed_ & 2) word |= 1 << 10;
  // The selected channel's bus speed, when it has a link (bits 4-5).
  const int channel = selectedChannel_;
  // The selected channel is stored as the host sent it, so its range is checked before it is used
  // as a shift and an index.
  if (channel >= 0 && channel < 2 && (channelsNamed_ >> channel) & 1) {
    const int speed = s_.linkSpeed ? *s_.linkSpeed : memorySpeed_[channel];
    // An unknown speed (3) reports 0, the same as high speed; low speed (2) sets 0x20.
    word |= (speed == 3 ? 0 : speed) << 4;
  }
  // A unit that has neither a running nor a stopped recording reports only link and speed.
  if (!recording_ && !frozen_) return word;
  const std::uint32_t units = RecordedUnits();
  const bool full = units >= MemoryUnits();
  // A snapshot counts as triggered from its start. A recording stopped before its trigger position
  // reports done without triggered.
  const bool triggered = snapshot_ || units >= s_.triggerAt;
  if (triggered) word |= kStatusTriggered;
  // A recording ends when its post-trigger part is in, when the memory is
  // used up or when it is stopped.
  if (units >= EndUnits() || frozen_) word |= kStatusDone;
  if (full && !triggered) word |= kStatusWrapped;
  return word;
}

bool SimulatedUnit::Control(int handle, std::uint32_t code, std::span<const std::uint8_t> input,
                            std::span<std::uint8_t> output, std::span<std::uint8_t> buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Present()) return false;
  auto it = handles_.find(handle);
  // Requests are taken on the device handle only; pipe handles are refused.
  if (it == handles_.end() || it->second.pipe != UnitPath::device) return false;
  switch (code) {
    case kPipeWriteRequest:
    case kPipeReadRequest: {
      // The block holds the request in byte 0, then value, index and length as little-endian pairs
      // from byte 2. A length larger than the caller's buffer is refused below, so DoRequest can
      // use the whole span it gets.
      if (input.size() < static_cast<std::size_t>(kPipeBlockSize)) return false;
      const int request = input[0];
      const int value = input[2] | (input[3] << 8);
      const int index = input[4] | (input[5] << 8);
      const std::size_t length = input[6] | (input[7] << 8);
      if (length > buffer.size()) return false;
      if (!DoRequest(code == kPipeReadRequest, request, index, value, buffer.first(length))) return false;
      // The request block is returned to the caller for writes as well as reads, as far as the
      // output has room.
      std::copy(input.begin(), input.begin() + std::min(input.size(), output.size()), output.begin());
      return true;
    }
    case kPipeFlashMode: return true;
    case kPipeFirmwareVersion:
      PutLe(output, s_.firmware, 2);
      return output.size() >= 2;
    default: return false;
  }
}

bool SimulatedUnit::DoRequest(bool read, int request, int index, int value, std::span<std::uint8_t> data) {
  // Reads the unit does not know thus succeed with zeros, and the cases below fill in only the
  // bytes they have.
  if (read) std::fill(data.begin(), data.end(), 0);
  // A false answer does not mean failure: register writes come back false on purpose, so that they
  // are stored in registers_ as well.
  if (generator_.Request(read, request, index, value, data)) return true;
  if (!read) {
    switch (request) {
      case SOFT_RESET:
        if (value == 2) {
          Restart();
        } else {
          // Nothing is frozen here, unlike at a stop, so the recorded amount goes back to 0.
          recording_ = false;
          frozen_.reset();
        }
        return true;
      case SET_REGISTER: registers_[index] = static_cast<std::uint16_t>(value); return true;
      case SET_POST_COUNTER:
        if (data.size() < 4) return false;
        postCounter_ = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
        return true;
      case SET_REC_CONTROL:
        if (value == kRecControlTrigger || value == kRecControlSnapshot) {
          recording_ = true;
          snapshot_ = value == kRecControlSnapshot;
          frozen_.reset();
          start_ = clock_();
          // The totals of a new recording begin at 0, so the marks of the last read have to as
          // well.
          std::memset(countedAtLastRead_, 0, sizeof countedAtLastRead_);
        } else if (value == kRecControlUpload || value == 0) {
          // The amount is taken before recording_ is cleared, since RecordedUnits would answer 0
          // afterwards. A second stop finds recording_ clear and keeps the first amount.
          if (recording_) frozen_ = RecordedUnits();
          recording_ = false;
        }
        return true;
      case SET_REC_ADDRESS:
        // The address counts units of 16 bytes, so 0x10 becomes byte 256. It is widened before the
        // multiplication so that high addresses do not wrap.
        if (data.size() >= 4) readOffset_ = static_cast<std::uint64_t>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                                                       (static_cast<std::uint32_t>(data[3]) << 24)) * 16;
        return true;
      case UPDATE_FLASH: {
        if (data.size() < 4) return false;
        // Clears the collected data but carries over what the last header said, because the image
        // announced next takes its version and product from there.
        flash_ = Flash{flash_.expect, false, 0, 0, {}, flash_.headerVersion, flash_.headerProduct};
        flash_.length = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
        if (index == kFirmwareTarget || index == kEngineTarget) {
          // A firmware or engine target announces the image itself, with the expected checksum in
          // the value; other targets announce a header.
          flash_.expect = 2;
          flash_.firmware = index == kFirmwareTarget;
          flash_.checksum = static_cast<std::uint32_t>(value);
        } else {
          flash_.expect = 1;
          flash_.headerVersion.reset();
        }
        return true;
      }
      // Kept unchecked; StatusWord tests the range and the counters use only its lowest bit.
      case SET_CHANNEL_NUM: selectedChannel_ = value; return true;
      default: return true;  // options, events and actions are taken as they come
    }
  }
  switch (request) {
    case GET_REC_STATUS: PutLe(data, static_cast<std::uint32_t>(StatusWord()), 2); return true;
    case GET_REGISTER: {
      std::uint16_t word = 0;
      // The engine version takes precedence over a value written to this register. Registers not
      // written before read 0.
      if (index == 0x6802) word = s_.engine;
      else if (index == 0x6706) word = 0x11;
      else if (registers_.count(index)) word = registers_[index];
      PutLe(data, word, 2);
      return true;
    }
    case REGISTER_16:
      if (data.size() >= 2) {
        const std::uint16_t word = registers_.count(index) ? registers_[index] : 0;
        // Here the high byte comes first, unlike GET_REGISTER: 0x1234 answers 12 34.
        data[0] = static_cast<std::uint8_t>(word >> 8);
        data[1] = word & 0xFF;
      }
      return true;
    case GET_REC_ADDRESS: {
      // A generator unit that has recorded keeps its last address.
      const std::uint32_t units = RecordedUnits();
      // An amount of 0 means that nothing has been recorded since the unit started, so the
      // generator's stored address stands in.
      PutLe(data, units != 0 ? units : generator_.Recorded(), 4);
      return true;
    }
    case GET_TRIG_ADDRESS:
      // A snapshot has no trigger position and answers 0, although its status says triggered.
      PutLe(data, (StatusWord() & kStatusTriggered) && !snapshot_ ? s_.triggerAt : 0, 4);
      return true;
    case READ_SERIAL_NUMBER:
      PutLe(data, s_.serial, 2);
      if (data.size() > 8) data[8] = (s_.slotB & 0x3F0) == 0x40 ? 0 : 1;
      return true;
    case PLUGIN_INFO: {
      std::uint8_t block[6] = {};
      // Slot B goes into bytes 0-1 and slot A into bytes 4-5, low byte first.
      if (value == 0) {
        block[0] = s_.slotB & 0xFF;
        block[1] = static_cast<std::uint8_t>(s_.slotB >> 8);
        block[4] = s_.slotA & 0xFF;
        block[5] = static_cast<std::uint8_t>(s_.slotA >> 8);
      } else if (value == 1 || value == 2) {
        // The product the engine (1) and firmware (2) were programmed for.
        block[0] = s_.product & 0xFF;
        block[1] = static_cast<std::uint8_t>(s_.product >> 8);
      }
      std::copy(block, block + std::min<std::size_t>(6, data.size()), data.begin());
      return true;
    }
    case COUNTER_BLOCK: {
      // Counters of the selected channel over the traffic recorded so far:
      // data packets (DATA0/1/2, MDATA), their payload bytes, and the bytes
      // of every packet from PID to CRC.
      const std::uint64_t end = std::min<std::uint64_t>(static_cast<std::uint64_t>(RecordedUnits()) * 16, memory_.size());
      const RecordedCounts counts = CountRecordedPackets(memory_.data(), end, selectedChannel_ & 1);
      const std::uint32_t packets = counts.dataPackets, dataBytes = counts.dataBytes;
      const auto ms = recording_ ? std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - start_).count() : 0;
      // Each read answers what was counted since the channel's last read.
      std::uint32_t* last = countedAtLastRead_[selectedChannel_ & 1];
      const std::uint32_t totals[3] = {dataBytes, packets, counts.busBytes};
      std::uint32_t since[3];
      for (int k = 0; k < 3; ++k) {
        // With 500 at the last read and 700 now, the answer is 200. A total below the last one
        // means the recording was dropped in between, so the total itself is the answer.
        since[k] = totals[k] >= last[k] ? totals[k] - last[k] : totals[k];
        last[k] = totals[k];
      }
      const std::uint32_t values[4] = {since[0], since[1], since[2], static_cast<std::uint32_t>((ms * 8) % 8000)};
      // Only whole words that fit are filled in: a 10-byte request gets two.
      for (int w = 0; w < 4 && static_cast<std::size_t>(w * 4 + 4) <= data.size(); ++w) {
        const int type = 3 - w;
        // The type, 3 down to 0, sits above 27 value bits. With 512 payload bytes the first word
        // is 0x18000200, sent high byte first as 18 00 02 00.
        const std::uint32_t word = (static_cast<std::uint32_t>(type) << 27) | (values[w] & 0x07FFFFFF);
        for (int b = 0; b < 4; ++b) data[static_cast<std::size_t>(w * 4 + b)] = static_cast<std::uint8_t>(word >> (24 - 8 * b));
      }
      return true;
    }
    default: return true;
  }
}

long SimulatedUnit::Read(int handle, std::uint8_t* buffer, std::size_t length, int) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Present()) return -1;
  auto it = handles_.find(handle);
  if (it == handles_.end() || it->second.pipe != UnitPath::recording) return -1;
  // Beyond the memory's contents the unit reads idle words.
  std::size_t n = 0;
  if (readOffset_ < memory_.size()) {
    n = std::min<std::size_t>(length, memory_.size() - readOffset_);
    std::memcpy(buffer, memory_.data() + readOffset_, n);
  }
  // Bytes of 0xFF form the idle word that the packet walk skips, so a read past the image adds no
  // packets. The full length is always reported, and the next read continues after it.
  std::fill(buffer + n, buffer + length, 0xFF);
  readOffset_ += length;
  return static_cast<long>(length);
}

void SimulatedUnit::FinishImage() {
  const bool firmware = flash_.firmware;
  std::uint32_t sum = 0;
  // Only the low 16 bits are compared: a sum of 0x12345 matches an announced 0x2345. An engine
  // image is accepted whatever its sum.
  for (std::uint8_t b : flash_.bytes) sum += b;
  // A firmware image whose sum differs from the one announced is refused.
  const bool good = !firmware || (sum & 0xFFFF) == (flash_.checksum & 0xFFFF);
  if (good && WriteFile(folder_ + (firmware ? "/firmware.bin" : "/engine.bin"), flash_.bytes)) {
    // A version becomes pending only once the image file is written. If the header was not
    // accepted, the image is kept but the versions stay as they are.
    if (flash_.headerVersion) (firmware ? pendingFirmware_ : pendingEngine_) = flash_.headerVersion;
    if (flash_.headerProduct && *flash_.headerProduct != s_.product) pendingProduct_ = flash_.headerProduct;
    Save();
  }
  // Cleared whether or not the image was accepted, so further flash data needs a new announcement.
  flash_ = Flash{};
}

long SimulatedUnit::Write(int handle, const std::uint8_t* data, std::size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Present()) return -1;
  auto it = handles_.find(handle);
  if (it != handles_.end() && it->second.pipe == UnitPath::generator) return generator_.PipeWrite(data, length);
  if (it == handles_.end() || it->second.pipe != UnitPath::flash) return -1;
  // Flash data is refused until UPDATE_FLASH has said what is coming.
  if (flash_.expect == 0) return -1;
  flash_.bytes.insert(flash_.bytes.end(), data, data + length);
  // Chunks collect until the announced length is reached; only the one that completes it goes
  // further.
  if (flash_.bytes.size() < flash_.length) return static_cast<long>(length);
  if (flash_.expect == 1) {
    const std::vector<std::uint8_t>& h = flash_.bytes;
    // A header for a product of the unit's family: its version counts from
    // the next restart, and a generic unit becomes that product.
    std::optional<std::uint16_t> version, product;
    const int headerProduct = h.size() >= 6 ? (h[0] | (h[1] << 8)) : 0;
    // The sixth byte has to equal the low byte of the sum of the first five: 00 12 05 01 00 needs
    // 18. A unit with product 0x1200 accepts a header for 0x1234, while a unit with 0x1234 accepts
    // only its own number.
    if (h.size() >= 6 && static_cast<std::uint8_t>(h[0] + h[1] + h[2] + h[3] + h[4]) == h[5] &&
        (headerProduct == s_.product || ((s_.product & 0xFF) == 0 && (headerProduct & 0xFF00) == s_.product))) {
      version = static_cast<std::uint16_t>(h[2] | (h[3] << 8));
      product = static_cast<std::uint16_t>(headerProduct);
    }
    // Version and product were copied out first because h refers to the bytes cleared here. Both
    // stay empty after a header that did not match, and the image needs its own announcement in
    // either case.
    flash_ = Flash{};
    flash_.headerVersion = version;
    flash_.headerProduct = product;
  } else {
    FinishImage();
  }
  return static_cast<long>(length);
}
