// A simulated older analyzer unit (device "DravoUSB") behind the driver
// transport. Its folder holds its settings ("dravo.ini": serial, versions,
// idle status bits, trigger position, words recorded per poll) and the image
// it records ("memory.dat": little-endian raw memory words as the recording
// engine stores them). The switches of its control word (vendor write 4)
// answer in its status word (vendor read 9), the pull-ups only while the
// device is detached. It has 128 MB of recording memory and the one-channel
// engine; the memory split in halves (request 19 with 0x80: memory reserved
// for generation, or the two-channel engine) leaves the recording the first
// 64 MB, which the unit then reports as its size. A recording runs through
// the image, advancing its write address at every address poll, and ends
// when the image or the recording memory is used up or the recording size
// is reached; memory beyond the image reads 0. Images downloaded on
// pipe 0 are kept as "firmware.bin" and "engine.rbf", generator memory
// written to pipe 1 as "generator.dat". Its 1394 side (device "Scru1394")
// answers PIPE00 with the self-ID quadlets of "selfid.dat" (as a bus reset
// delivers them, at most what the read asks for), keeps what PIPE03 is
// given as "configrom.dat", and names the analyzer's own node in register
// 0x5128 ("own_node" in "dravo.ini"). A folder without "dravo.ini" is an
// absent unit. Any thread (internally locked).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device/DriverTransport.h"

class SimulatedDravoUnit : public DriverTransport {
 public:
  struct Settings {
    std::uint16_t serial = 0x0102;
    std::uint16_t firmware = 0x0134;
    std::uint16_t rom = 0x0201;     // register 0x3D0: major in the low byte
    std::uint16_t engine = 0x0312;  // register 0x6002
    std::uint16_t status = 0;       // status bits while idle
    std::uint32_t triggerAt = 0;    // memory word at which the trigger fires
    std::uint32_t step = 16384;     // words recorded per address poll
    std::uint16_t ownNode = 0;      // register 0x5128: bit 15 valid, bits 5-0 the phy_ID
  };
  static constexpr std::uint32_t kMemoryWords = 0x2000000;  // 128 MB

  explicit SimulatedDravoUnit(std::string folder);
  // Whether the folder holds an older unit.
  static bool IsDravoFolder(const std::string& folder);
  // Makes a unit in the folder; memory: an image file to copy (empty:
  // none). False with the reason when the folder cannot be written.
  static bool Create(const std::string& folder, const Settings& settings, const std::string& memory,
                     std::string* error);

  int Open(const std::string& path, Access access) override;
  void Close(int handle) override;
  bool Control(int handle, std::uint32_t code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
               std::span<std::uint8_t> buffer) override;
  long Read(int handle, std::uint8_t* buffer, std::size_t length, int timeoutMs) override;
  long Write(int handle, const std::uint8_t* data, std::size_t length) override;
  std::optional<std::string> FirstDeviceInterface(const std::string&) override { return std::nullopt; }

  const Settings& CurrentSettings() const { return s_; }
  std::uint16_t ControlWord() const { return controlWord_; }
  std::uint16_t ModeBits() const { return modeBits_; }

 private:
  enum Target { none = -1, control = 0, pipe0 = 1, pipe1 = 2, selfIds = 3, romImage = 4 };
  bool Load();
  bool Request(bool read, int request, int index, int value, std::span<std::uint8_t> data);
  std::uint32_t Word(std::uint32_t address) const;
  void Advance();
  bool Complete() const;
  // The recording memory in words: all of it, or the first half while the
  // memory is split.
  std::uint32_t RecordingWords() const;

  std::string folder_;
  std::mutex mutex_;
  bool present_ = false;
  Settings s_;
  std::vector<std::uint32_t> image_;
  std::map<int, Target> handles_;
  int next_ = 1;
  std::uint16_t controlWord_ = 0;
  std::uint16_t modeBits_ = 0;
  bool recording_ = false;
  bool snapshot_ = false;
  bool triggered_ = false;
  bool stopped_ = false;  // a recording ran and was stopped or completed
  std::uint32_t address_ = 0;
  std::uint32_t triggerAddress_ = 0;
  std::uint32_t amount_ = 0;  // request 6: size or post-trigger words
  std::uint32_t readStart_ = 0;
  std::uint32_t secondaryStart_ = 0;
  bool reading_ = false;
  std::uint64_t readPos_ = 0;
  // Image download on pipe 0.
  bool imageFirmware_ = false;
  std::uint32_t imageLength_ = 0;
  std::vector<std::uint8_t> imageBytes_;
};
