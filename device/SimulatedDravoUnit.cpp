/*
 * Plays back a recording from a folder of files behind the transport interface. Open ties each
 * handle to a target, and that target decides whether Control, Read or Write accepts the handle.
 * Control unpacks the request block and passes it to Request, which changes the shared state; the
 * recording moves on only when its address is polled, so no clock is involved. A reader sets the
 * start address (request 7) before it switches reading on (request 5 with 0x2000), because the
 * switch copies that start into the read position. Open, Close, Control, Read and Write take the
 * mutex, and the private helpers rely on it being held.
 */
#include "device/SimulatedDravoUnit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "device/DravoUSB.h"
#include "device/SimulatedUnitFiles_p.h"

namespace {

std::string StatePath(const std::string& folder) { return folder + "/dravo.ini"; }

// The status bits that follow the control word: host detached, device
// detached, current measure (bits 3-5) and the two pull-ups (bits 8-9).
constexpr std::uint16_t kSwitchBits = 0x338;
// Request 19's bit that splits the memory in halves.
constexpr std::uint16_t kSplitMemory = 0x80;

// A block shorter than four bytes gives 0, so a truncated request sets a size or address of 0. The
// top byte is widened before its shift because a value of 0x80 or more would run into the sign of
// an int.
std::uint32_t Le32(std::span<const std::uint8_t> d) {
  if (d.size() < 4) return 0;
  return d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<std::uint32_t>(d[3]) << 24);
}

// Stops at the end of the shorter of the two lengths and leaves further answer bytes as they were:
// 0x0134 in two bytes gives 34 01.
void PutLe(std::span<std::uint8_t> d, std::uint32_t v, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes && i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size, bool append) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

}  // namespace

// Presence is settled here once; a state file that appears or goes later does not change it.
SimulatedDravoUnit::SimulatedDravoUnit(std::string folder) : folder_(std::move(folder)) { present_ = Load(); }

bool SimulatedDravoUnit::IsDravoFolder(const std::string& folder) {
  std::error_code ec;
  return std::filesystem::exists(StatePath(folder), ec);
}

bool SimulatedDravoUnit::Create(const std::string& folder, const Settings& s, const std::string& memory,
                                std::string* error) {
  // The state file is written last because its existence is what makes a folder a unit; a failed
  // image copy returns before that.
  if (!simunit::CopyInMemory(folder, memory, error)) return false;
  std::ostringstream text;
  char line[64];
  auto put = [&](const char* key, std::uint32_t value) {
    std::snprintf(line, sizeof line, "%s=0x%04X\n", key, value);
    text << line;
  };
  put("serial", s.serial);
  put("firmware", s.firmware);
  put("rom", s.rom);
  put("engine", s.engine);
  put("status", s.status);
  put("own_node", s.ownNode);
  // Both lines fit the buffer: with ten-digit values they take 38 characters.
  std::snprintf(line, sizeof line, "trigger_at=%u\nstep=%u\n", s.triggerAt, s.step);
  text << line;
  const std::string bytes = text.str();
  if (!WriteFile(StatePath(folder), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), false)) {
    if (error != nullptr) *error = "cannot write " + StatePath(folder);
    return false;
  }
  return true;
}

bool SimulatedDravoUnit::Load() {
  // Unknown keys are ignored and missing ones keep the defaults of Settings. A step of 0 is
  // skipped because Advance would then leave the address standing still.
  const bool read = simunit::ReadStateFile(StatePath(folder_), [&](const std::string& key, std::uint32_t value) {
    if (key == "serial") s_.serial = static_cast<std::uint16_t>(value);
    else if (key == "firmware") s_.firmware = static_cast<std::uint16_t>(value);
    else if (key == "rom") s_.rom = static_cast<std::uint16_t>(value);
    else if (key == "engine") s_.engine = static_cast<std::uint16_t>(value);
    else if (key == "status") s_.status = static_cast<std::uint16_t>(value);
    else if (key == "trigger_at") s_.triggerAt = value;
    else if (key == "step" && value > 0) s_.step = value;
    else if (key == "own_node") s_.ownNode = static_cast<std::uint16_t>(value);
  });
  if (!read) return false;
  // Until a switch is written the unit stands as its idle status says.
  controlWord_ = static_cast<std::uint16_t>(s_.status & kSwitchBits);
  std::vector<std::uint8_t> bytes;
  // A failed read does not make the unit absent. With no words in the image, a recording completes
  // at its first address poll.
  simunit::ReadRegularFile(folder_ + "/memory.dat", bytes);
  // Only whole words count, so 10 bytes give 2 words and the last 2 bytes are dropped. Read copies
  // the words out the same way they are copied in, so the bytes come back as the file has them.
  const std::size_t words = std::min<std::size_t>(bytes.size() / 4, kMemoryWords);
  image_.resize(words);
  if (words > 0) std::memcpy(image_.data(), bytes.data(), words * 4);
  return true;
}

int SimulatedDravoUnit::Open(const std::string& path, Access) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An absent unit and an unknown path both answer -1. The access mode plays no part, and handle
  // numbers count up from 1 without being reused after Close.
  if (!present_) return -1;
  Target target = none;
  if (path == dravo_usb::kControlDevice) target = control;
  else if (path == dravo_usb::kRecordingPipe) target = pipe0;
  else if (path == dravo_usb::kGeneratorPipe) target = pipe1;
  else if (path == "\\\\.\\Scru1394\\PIPE00") target = selfIds;
  else if (path == "\\\\.\\Scru1394\\PIPE03") target = romImage;
  if (target == none) return -1;
  handles_[next_] = target;
  return next_++;
}

void SimulatedDravoUnit::Close(int handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  handles_.erase(handle);
}

std::uint32_t SimulatedDravoUnit::Word(std::uint32_t address) const {
  return address < image_.size() ? image_[address] : 0;
}

std::uint32_t SimulatedDravoUnit::RecordingWords() const {
  return (modeBits_ & kSplitMemory) != 0 ? kMemoryWords / 2 : kMemoryWords;
}

// The end of the image or of the recording memory ends both kinds of recording. Otherwise amount_
// is the total size for a snapshot, with 0 meaning no limit, and the words after the trigger for a
// triggered recording: with the trigger at 1000 and an amount of 500 it is complete at 1500.
bool SimulatedDravoUnit::Complete() const {
  const auto size = std::min(static_cast<std::uint32_t>(image_.size()), RecordingWords());
  if (address_ >= size) return true;
  if (snapshot_) return amount_ != 0 && address_ >= amount_;
  return triggered_ && address_ - triggerAddress_ >= amount_;
}

// One poll moves the address by one step. With a step of 16384, a trigger at 20000 and 5000 words
// after it, the first poll reaches 16384; the second would reach 32768, so it fires the trigger at
// 20000, is cut back to 25000 and ends the recording.
void SimulatedDravoUnit::Advance() {
  if (!recording_) return;
  const auto size = std::min(static_cast<std::uint32_t>(image_.size()), RecordingWords());
  std::uint32_t next = address_ + s_.step;
  // These limits come before the trigger test, so a trigger position beyond the image or the
  // snapshot size is not reached and does not fire.
  if (next > size) next = size;
  if (snapshot_ && amount_ != 0 && next > amount_) next = amount_;
  if (!triggered_ && next >= s_.triggerAt) {
    triggered_ = true;
    triggerAddress_ = std::max(s_.triggerAt, address_);
    if (!snapshot_ && next > triggerAddress_ + amount_) next = triggerAddress_ + amount_;
  }
  address_ = next;
  if (Complete()) {
    recording_ = false;
    stopped_ = true;
  }
}

// The data span is already cut to the length the request block states. False means the request is
// unknown, and Control passes that on as a failed call.
bool SimulatedDravoUnit::Request(bool read, int request, int index, int value, std::span<std::uint8_t> data) {
  if (read) {
    switch (request) {
      case 9: {
        // The switches written with request 4 answer in the status: host
        // and device detached and current measuring (bits 3-5), and the
        // pull-ups (bits 8-9) while the device is detached.
        std::uint16_t status = static_cast<std::uint16_t>((s_.status & ~kSwitchBits) | (controlWord_ & 0x38));
        // A control word of 0x310 therefore answers with 0x310, while 0x308 answers with 0x08
        // only, since its pull-ups need bit 4.
        if ((controlWord_ & 0x10) != 0) status |= controlWord_ & 0x300;
        if (triggered_) status |= dravo_usb::kStatusTriggered;
        if (stopped_) status |= dravo_usb::kStatusComplete;
        PutLe(data, status, 2);
        return true;
      }
      case 10:
        // Other registers read 0 instead of failing the request.
        if (index == 0x3D0) PutLe(data, s_.rom, 2);
        else if (index == 0x6002) PutLe(data, s_.engine, 2);
        else if (index == 0x5128) PutLe(data, s_.ownNode, 2);
        else PutLe(data, 0, 2);
        return true;
      case 13:
        if (value == 0xFFFF) {
          // The value 0xFFFF asks for the last word address, not the current one: 0x1FFFFFF, or
          // 0xFFFFFF while the memory is split.
          PutLe(data, RecordingWords() - 1, 4);
        } else {
          Advance();
          // The answer holds 25 address bits, so a recording that has filled the whole memory
          // (0x2000000) reports address 0; the complete bit of request 9 tells it from one that
          // has not started.
          PutLe(data, address_ & 0x1FFFFFF, 4);
        }
        return true;
      case 14: {
        std::uint32_t t = triggerAddress_ & 0x1FFFFFF;
        // Bit 29 lies above the address bits and tells a trigger at word 0 from no trigger.
        if (triggered_) t |= 1u << 29;
        PutLe(data, value == 0xFFFF ? 0 : t, 4);
        return true;
      }
      case 17: {
        std::uint8_t block[12] = {};
        block[0] = static_cast<std::uint8_t>(s_.serial);
        block[1] = static_cast<std::uint8_t>(s_.serial >> 8);
        std::memcpy(data.data(), block, std::min<std::size_t>(data.size(), sizeof block));
        return true;
      }
      case 18:
        if (value == 0xFFFF) PutLe(data, kMemoryWords / 2, 4);
        else {
          // With mode bits 0xC00 the first read reports bit 26 and the next one 0. With 0x400
          // alone the bit stays until request 19 changes the mode.
          PutLe(data, (modeBits_ & 0x400) ? (1u << 26) : 0, 4);
          // A single run is over once it has been seen running.
          if ((modeBits_ & 0x800) != 0) modeBits_ &= static_cast<std::uint16_t>(~0x400);
        }
        return true;
      default: return false;
    }
  }
  switch (request) {
    case 0:
    case 3: return true;
    case 2:
      if (index == 1 && value == 1) snapshot_ = true;
      return true;
    case 4: controlWord_ = static_cast<std::uint16_t>(value); return true;
    case 5:
      if (value == 0x800) {
        // The amount, the snapshot choice and the read start are left alone, so they can be set
        // before the start.
        recording_ = true;
        stopped_ = false;
        triggered_ = false;
        address_ = 0;
        triggerAddress_ = 0;
        reading_ = false;
      } else if (value == 0x2000) {
        reading_ = true;
        readPos_ = readStart_;
      } else if (value == 0) {
        // Only a running recording is marked as stopped; a stop sent to an idle unit does not make
        // the status report completion.
        if (recording_) stopped_ = true;
        recording_ = false;
        reading_ = false;
      }
      return true;
    case 6: amount_ = Le32(data); return true;
    // The start is brought into the memory's range: 0x2000001 becomes 1.
    case 7: readStart_ = Le32(data) % kMemoryWords; return true;
    case 8: secondaryStart_ = Le32(data); return true;
    case 15:
      // This announces an image for pipe 0, and Write refuses that pipe until a length other than
      // 0 is set here. A new announcement drops an unfinished image.
      imageFirmware_ = index == 0xFFFF;
      imageLength_ = Le32(data);
      imageBytes_.clear();
      return true;
    case 19:
      // Writing the generator memory starts a new "generator.dat".
      if ((value & 0x2000) != 0 && (modeBits_ & 0x2000) == 0) std::filesystem::remove(folder_ + "/generator.dat");
      // Stored after the test above, which needs the previous mode: only a change of bit 0x2000
      // from clear to set removes the file, so repeating the mode during a download keeps the
      // data.
      modeBits_ = static_cast<std::uint16_t>(value);
      return true;
    default: return false;
  }
}

bool SimulatedDravoUnit::Control(int handle, std::uint32_t code, std::span<const std::uint8_t> input,
                                 std::span<std::uint8_t> output, std::span<std::uint8_t> buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = handles_.find(handle);
  if (it == handles_.end() || it->second != control) return false;
  switch (code) {
    case dravo_usb::kVendorWrite:
    case dravo_usb::kVendorRead: {
      // The block holds the request in byte 0, then value, index and length as little-endian pairs
      // from byte 2.
      if (input.size() < 12) return false;
      const bool read = code == dravo_usb::kVendorRead;
      const int value = input[2] | (input[3] << 8);
      const int index = input[4] | (input[5] << 8);
      const int length = input[6] | (input[7] << 8);
      if (static_cast<std::size_t>(length) > buffer.size()) return false;
      if (!Request(read, input[0], index, value, buffer.subspan(0, static_cast<std::size_t>(length)))) return false;
      if (read) std::memcpy(output.data(), input.data(), std::min<std::size_t>(output.size(), 12));
      return true;
    }
    case dravo_usb::kReset:
      // stopped_ stays as it is, so a recording cut off by a reset is not reported as complete.
      recording_ = false;
      reading_ = false;
      return true;
    case dravo_usb::kVersion: PutLe(output, s_.firmware, 2); return true;
    default: return false;
  }
}

long SimulatedDravoUnit::Read(int handle, std::uint8_t* buffer, std::size_t length, int) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = handles_.find(handle);
  if (it != handles_.end() && it->second == selfIds) {
    std::vector<std::uint8_t> ids;
    // Each read starts at the beginning of the file, and a file that cannot be read counts as no
    // data, not as an error.
    if (!simunit::ReadRegularFile(folder_ + "/selfid.dat", ids)) return 0;
    const std::size_t n = std::min(length, ids.size());
    if (n > 0) std::memcpy(buffer, ids.data(), n);
    return static_cast<long>(n);
  }
  if (it == handles_.end() || it->second != pipe0 || !reading_) return -1;
  // Only whole words are delivered: a request for 10 bytes returns 8.
  const std::size_t words = length / 4;
  for (std::size_t i = 0; i < words; ++i) {
    // Reading runs round the memory, so word 0 follows word 0x1FFFFFF.
    const std::uint32_t w = Word(static_cast<std::uint32_t>((readPos_ + i) % kMemoryWords));
    std::memcpy(buffer + 4 * i, &w, 4);
  }
  readPos_ += words;
  return static_cast<long>(words * 4);
}

long SimulatedDravoUnit::Write(int handle, const std::uint8_t* data, std::size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return -1;
  if (it->second == romImage)
    return WriteFile(folder_ + "/configrom.dat", data, length, false) ? static_cast<long>(length) : -1;
  if (it->second == pipe1) {
    return WriteFile(folder_ + "/generator.dat", data, length, true) ? static_cast<long>(length) : -1;
  }
  // Image data is taken only after request 15 has announced its length.
  if (it->second != pipe0 || imageLength_ == 0) return -1;
  imageBytes_.insert(imageBytes_.end(), data, data + length);
  // Chunks collect until the announced length is reached and surplus bytes are cut off: for 100
  // bytes sent as 64 and 64, the last 28 are dropped. Clearing the length then closes the pipe to
  // further data until the next announcement.
  if (imageBytes_.size() >= imageLength_) {
    imageBytes_.resize(imageLength_);
    const std::string name = imageFirmware_ ? "/firmware.bin" : "/engine.rbf";
    if (!WriteFile(folder_ + name, imageBytes_.data(), imageBytes_.size(), false)) return -1;
    imageLength_ = 0;
    imageBytes_.clear();
  }
  return static_cast<long>(length);
}
