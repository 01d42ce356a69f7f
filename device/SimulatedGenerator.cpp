/*
 * Keeps the addresses and wrap parameters of nine generator segments and mirrors them in a text
 * file beside the binary generator memory. Load fills the state on construction, and Request works
 * on it and saves the changes. PipeWrite stores bytes at the selected segment's address and only
 * marks the state dirty, which leaves saving to the next request or the destructor. Because
 * addresses, wraps and pipe data go to the selected segment, the segment has to be selected first.
 */
#include "device/SimulatedGenerator.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "device/DeviceIds.h"

using namespace device_ids;

namespace {

constexpr int kStartGen = 0x0001;
// Either of the two bits is enough to let the generator start and keep running.
constexpr int kEnableBits = 0x0600;
constexpr int kSelectSegmentRegister = 0x6914;
constexpr int kSlowClockRegister = 0x690A;
constexpr int kTimeoutRegister = 0x6D14;
// Both status bits lie above the 24 address bits a request can set, so one answer word carries
// address and state.
constexpr std::uint32_t kStatusRunning = 0x04000000;
constexpr std::uint32_t kStatusHolding = 0x10000000;

std::string TextPath(const std::string& folder) { return folder + "/generator.txt"; }
std::string MemoryPath(const std::string& folder) { return folder + "/generator.bin"; }

std::uint32_t Le32(std::span<std::uint8_t> d) {
  return d.size() < 4 ? 0 : d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<std::uint32_t>(d[3]) << 24);
}

}  // namespace

SimulatedGenerator::SimulatedGenerator(std::string folder) : folder_(std::move(folder)) { Load(); }

SimulatedGenerator::~SimulatedGenerator() {
  // Saving comes before the close because Save flushes the memory file through this pointer.
  if (dirty_) Save();
  if (memory_ != nullptr) std::fclose(memory_);
}

bool SimulatedGenerator::Create(const std::string& folder, std::uint32_t recorded) {
  // The temporary stream creates or empties the file and closes it again at the end of the
  // statement.
  std::ofstream(MemoryPath(folder), std::ios::binary | std::ios::trunc);
  SimulatedGenerator g(folder);
  // Set by hand because Load leaves a folder without a text file absent, and Save writes nothing
  // for an absent generator.
  g.present_ = true;
  g.recorded_ = recorded;
  g.Save();
  // Save reports no result, so success is judged by whether the text file can be opened.
  return std::ifstream(TextPath(folder)).good();
}

void SimulatedGenerator::Load() {
  std::ifstream in(TextPath(folder_));
  // Without the text file the generator stays absent, and both Request and PipeWrite refuse.
  if (!in) return;
  present_ = true;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const char* value = line.c_str() + eq + 1;
    // Base 0 accepts the hexadecimal values with their 0x as well as the decimal ones, since Save
    // writes both.
    const auto number = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 0));
    const std::size_t dot = key.find('.');
    // A key such as "eog.3" names segment 3. Keys without a dot get -1, and numbers outside 0 to 8
    // are ignored so that they cannot index past the arrays.
    const int segment = dot == std::string::npos ? -1 : std::atoi(key.c_str() + dot + 1);
    const bool inRange = segment >= 0 && segment < 9;
    if (key == "control") control_ = static_cast<std::uint16_t>(number);
    else if (key == "selected") selected_ = static_cast<int>(number % 9);
    else if (key == "slowclock") slowClock_ = static_cast<int>(number);
    else if (key == "timeout") timeout_ = number;
    else if (key == "written") written_ = std::strtoull(value, nullptr, 0);
    else if (key == "running") running_ = number != 0;
    else if (key == "recorded") recorded_ = number;
    else if (inRange && key.rfind("current.", 0) == 0) current_[segment] = number;
    else if (inRange && key.rfind("eog.", 0) == 0) eog_[segment] = number;
    else if (inRange && key.rfind("wrap.", 0) == 0) {
      std::istringstream parts(value);
      char comma = 0;
      // Read into a wider signed type so that -1 is accepted and becomes 0xFFFFFFFF.
      long long loop = 0;
      parts >> wrap_[segment][0] >> comma >> wrap_[segment][1] >> comma >> loop;
      wrap_[segment][2] = static_cast<std::uint32_t>(loop);
    }
  }
}

void SimulatedGenerator::Save() {
  // A text file written here would make an absent generator present at the next Load.
  if (!present_) return;
  dirty_ = false;
  // Flushed first, so that the addresses in the text file do not run ahead of the bytes in the
  // memory file.
  if (memory_ != nullptr) std::fflush(memory_);
  std::ostringstream out;
  // The stream stays hexadecimal until told otherwise; without the switch back, the later numbers
  // would lack a 0x and Load would misread them.
  out << "control=0x" << std::hex << control_ << std::dec << "\n";
  out << "selected=" << selected_ << "\n";
  for (int n = 0; n < 9; ++n) {
    out << "current." << n << "=" << current_[n] << "\n";
    out << "eog." << n << "=" << eog_[n] << "\n";
    out << "wrap." << n << "=" << wrap_[n][0] << "," << wrap_[n][1] << "," << wrap_[n][2] << "\n";
  }
  out << "slowclock=0x" << std::hex << slowClock_ << std::dec << "\n";
  out << "timeout=" << timeout_ << "\n";
  out << "written=" << written_ << "\n";
  out << "running=" << (running_ ? 1 : 0) << "\n";
  out << "recorded=" << recorded_ << "\n";
  std::ofstream(TextPath(folder_), std::ios::trunc) << out.str();
}

bool SimulatedGenerator::Request(bool read, int request, int index, int value, std::span<std::uint8_t> data) {
  if (!present_) return false;
  // Pipe data still pending is brought to the files before any request is handled, even one that
  // is then refused.
  if (dirty_) Save();
  if (!read) {
    switch (request) {
      case SOFT_RESET:
        // Only a reset with value 3 belongs to the generator; others go back to the caller
        // unanswered.
        if (value != 3) return false;
        running_ = false;
        break;
      case SET_REGISTER:
        // The selection indexes the arrays unchecked later on, so a value outside 0 to 8 selects
        // segment 0.
        if (index == kSelectSegmentRegister) selected_ = value >= 0 && value < 9 ? value : 0;
        else if (index == kSlowClockRegister) slowClock_ = value;
        else return false;
        Save();
        return false;
      case REQUEST_42:
        if (index != kTimeoutRegister || data.size() < 4) return false;
        // This value arrives with its high byte first, unlike the addresses: 00 00 01 F4 is 500.
        timeout_ = (static_cast<std::uint32_t>(data[0]) << 24) | (data[1] << 16) | (data[2] << 8) | data[3];
        break;
      case SET_GENERATOR_ADDRESS:
        (value == 0 ? current_ : eog_)[selected_] = Le32(data) & 0xFFFFFF;
        break;
      case SET_GENERATOR_CONTROL:
        // Starting works only if an earlier control word set an enable bit, and the start value
        // itself is not stored: 0x0200 followed by 0x0001 runs, and a later 0x0000 stops it. The
        // comparison is exact, so 0x0201 is stored as a control word and does not start anything.
        if (value == kStartGen) {
          running_ = (control_ & kEnableBits) != 0;
        } else {
          control_ = static_cast<std::uint16_t>(value);
          if (!(control_ & kEnableBits)) running_ = false;
        }
        break;
      // The start and end wait here until request 67 assigns them, together with the loop value,
      // to the selected segment; only then are they saved.
      case 65: wrapStart_ = Le32(data); return true;
      case 66: wrapEnd_ = Le32(data); return true;
      case 67:
        wrap_[selected_][0] = wrapStart_;
        wrap_[selected_][1] = wrapEnd_;
        wrap_[selected_][2] = static_cast<std::uint32_t>(value);
        break;
      default: return false;
    }
    Save();
    return true;
  }
  switch (request) {
    case GET_GENERATOR_ADDRESS: {
      // A running segment at address 0x1000 answers 0x04001000. Holding is reported only while
      // running.
      const std::uint32_t word = (value == 0 ? current_ : eog_)[selected_] | (running_ ? kStatusRunning : 0) |
                                 (running_ && holding_ ? kStatusHolding : 0);
      for (std::size_t i = 0; i < 4 && i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(word >> (8 * i));
      return true;
    }
    case READ_GENERATOR_MEMORY: {
      // The reader starts two units early and skips 8 bytes of its answer.
      const std::uint32_t c = ((static_cast<std::uint32_t>(index) << 16) | static_cast<std::uint32_t>(value)) & 0xFFFFFF;
      // To read address 0x10 the caller asks for 0x0E, which gives byte 248; after the 8 skipped
      // bytes it is at 256, where PipeWrite put address 0x10.
      const long long offset = static_cast<long long>(c + 2) * 16 - 8;
      // Bytes the file does not hold therefore read as 0, and a missing file still gives a
      // successful answer.
      std::fill(data.begin(), data.end(), 0);
      if (memory_ == nullptr) memory_ = std::fopen(MemoryPath(folder_).c_str(), "r+b");
      if (memory_ != nullptr && offset >= 0 && fseeko(memory_, static_cast<off_t>(offset), SEEK_SET) == 0)
        (void)std::fread(data.data(), 1, data.size(), memory_);
      return true;
    }
    default: return false;
  }
}

long SimulatedGenerator::PipeWrite(const std::uint8_t* data, std::size_t length) {
  if (!present_) return -1;
  // The existing file is tried first because the second mode empties it. Reads use the same
  // stream, and both sides seek before each transfer, which C requires when an update stream
  // changes direction.
  if (memory_ == nullptr) memory_ = std::fopen(MemoryPath(folder_).c_str(), "r+b");
  if (memory_ == nullptr) memory_ = std::fopen(MemoryPath(folder_).c_str(), "w+b");
  if (memory_ == nullptr) return -1;
  const long long offset = static_cast<long long>(current_[selected_]) * 16;
  if (fseeko(memory_, static_cast<off_t>(offset), SEEK_SET) != 0) return -1;
  if (std::fwrite(data, 1, length, memory_) != length) return -1;
  // Only whole units of 16 bytes move the address: after 40 bytes it has moved by 2, so chunks
  // need to be multiples of 16 to join up. Past 0xFFFFFF it goes round to 0.
  current_[selected_] = (current_[selected_] + static_cast<std::uint32_t>(length / 16)) & 0xFFFFFF;
  written_ += length;
  // The files catch up at the next request (a download writes thousands of
  // chunks in a row) or when the unit goes.
  dirty_ = true;
  return static_cast<long>(length);
}
