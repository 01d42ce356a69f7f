// A simulated analyzer unit behind the driver transport: a platform unit
// that answers control calls and pipes as the hardware does. Its folder
// holds its state ("unit.ini"), its recording memory ("memory.dat", in the
// form of a raw data file: 8-byte records whose two 32-bit halves arrive
// byte-swapped) and the last flashed image of each kind ("firmware.bin",
// "engine.bin"). A folder without a state file is an absent unit; the
// folder is looked at on every call, so removing the state file unplugs
// the unit (even mid-upload). Any thread (internally locked).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "device/DriverTransport.h"
#include "device/SimulatedGenerator.h"

// What the real-time counters count of one channel's recorded words: the
// data packets (DATA0, DATA1, DATA2, MDATA), their payload bytes (less PID
// and CRC16) and the bytes of every packet from PID to CRC. Bus conditions
// count nowhere.
struct RecordedCounts {
  std::uint32_t dataPackets = 0, dataBytes = 0, busBytes = 0;
};
RecordedCounts CountRecordedPackets(const std::uint8_t* memory, std::uint64_t length, int channel);

class SimulatedUnit : public DriverTransport {
 public:
  // What a new unit carries (sim-init).
  struct Settings {
    std::uint16_t product = 0x0301;
    std::uint16_t serial = 0x1234;
    std::uint16_t firmware = 0x0109;
    std::uint16_t engine = 0x0257;
    std::uint16_t slotA = 0x10;
    std::uint16_t slotB = 0;
    std::uint32_t triggerAt = 0;  // address units after the start
    // The units its memory holds (0: those of the memory file; beyond the
    // file the memory reads as idle words).
    std::uint32_t memoryUnits = 0;
    // The speed of the bus on its channels (0 high, 1 full, 2 low); none:
    // the speed of each channel's first packet in the memory.
    std::optional<int> linkSpeed;
  };
  // Address units recorded per millisecond.
  static constexpr std::uint32_t kUnitsPerMs = 400;

  explicit SimulatedUnit(std::string folder);

  // Makes a unit in the folder; memory: a raw data file to copy into its
  // memory (empty: none). False when the folder cannot be written.
  static bool Create(const std::string& folder, const Settings& settings, const std::string& memory,
                     std::string* error);
  // True when `folder` holds a unit (its state file), without reading it.
  static bool HoldsUnit(const std::string& folder);

  int Open(const std::string& path, Access access) override;
  void Close(int handle) override;
  bool Control(int handle, std::uint32_t code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
               std::span<std::uint8_t> buffer) override;
  long Read(int handle, std::uint8_t* buffer, std::size_t length, int timeoutMs) override;
  long Write(int handle, const std::uint8_t* data, std::size_t length) override;
  std::optional<std::string> FirstDeviceInterface(const std::string& classGuid) override { return std::nullopt; }

  // Tests move the unit's clock instead of waiting.
  void SetClock(std::function<std::chrono::steady_clock::time_point()> clock) { clock_ = std::move(clock); }
  Settings CurrentSettings();
  // The unit's generator engine (tests set its holding state).
  SimulatedGenerator& Generator() { return generator_; }

 private:
  struct Flash {
    int expect = 0;  // 0 nothing, 1 header, 2 image
    bool firmware = false;
    std::uint32_t length = 0;
    std::uint32_t checksum = 0;
    std::vector<std::uint8_t> bytes;
    std::optional<std::uint16_t> headerVersion;
    std::optional<std::uint16_t> headerProduct;
  };
  bool Load();
  void Save();
  // Whether the unit is plugged in now: its folder still holds its state.
  // A unit whose state went is unplugged (every open handle fails from
  // then on); one whose state came back is read again.
  bool Present();
  bool Answers(const UnitPath& path) const;
  bool DoRequest(bool read, int request, int index, int value, std::span<std::uint8_t> data);
  std::uint32_t RecordedUnits();
  std::uint32_t MemoryUnits() const {
    // A file that ends inside a unit still holds that unit: its missing
    // half reads idle, as the memory beyond the file does.
    return s_.memoryUnits != 0 ? s_.memoryUnits : static_cast<std::uint32_t>((memory_.size() + 15) / 16);
  }
  // Where the recording ends by itself: the post-trigger count after the
  // trigger (after the start in snapshot mode), at the latest with the
  // memory full.
  std::uint64_t EndUnits() const;
  int StatusWord();
  void ScanMemory();
  void Restart();
  void FinishImage();

  std::string folder_;
  std::mutex mutex_;
  bool present_ = false;
  Settings s_;
  std::optional<std::uint16_t> pendingFirmware_;
  std::optional<std::uint16_t> pendingEngine_;
  // A generic unit becomes the product its flash headers name.
  std::optional<std::uint16_t> pendingProduct_;
  std::map<int, std::uint16_t> registers_;
  std::vector<std::uint8_t> memory_;
  int channelsNamed_ = 0;
  // Per channel: the speed of its first packet in the memory (3: none).
  int memorySpeed_[2] = {3, 3};
  int selectedChannel_ = 0;
  // Recording: started, snapshot mode, frozen units (after stop or upload).
  bool recording_ = false;
  bool snapshot_ = false;
  std::optional<std::uint32_t> frozen_;
  // The post-trigger count programmed (none: the memory ends it).
  std::optional<std::uint32_t> postCounter_;
  std::chrono::steady_clock::time_point start_;
  std::uint64_t readOffset_ = 0;
  // Per channel: data bytes, packets and bus bytes at the last counter read.
  std::uint32_t countedAtLastRead_[2][3] = {};
  Flash flash_;
  std::map<int, UnitPath> handles_;
  int next_ = 1;
  std::function<std::chrono::steady_clock::time_point()> clock_;
  // The generator engine, when the unit has one (its own files).
  SimulatedGenerator generator_;
};
