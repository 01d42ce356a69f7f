// The generator engine of a simulated unit: the generator's requests
// (addresses, control, wrap parameters, memory reads), its registers and
// the generator pipe. Its folder keeps "generator.bin" (the generator
// memory as received, each write at its address times 16) and
// "generator.txt" (control=, current.<seg>=, eog.<seg>=,
// wrap.<seg>=start,end,loop, slowclock=, timeout=, written= bytes received,
// running=, recorded= the recording memory's last address). It runs from
// START_GEN until a control word without the enable bits. The unit's lock
// guards it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

class SimulatedGenerator {
 public:
  explicit SimulatedGenerator(std::string folder);
  ~SimulatedGenerator();
  SimulatedGenerator(const SimulatedGenerator&) = delete;
  SimulatedGenerator& operator=(const SimulatedGenerator&) = delete;

  // Makes the folder's generator: idle, empty memory, a recording that
  // ended at `recorded` (0: never recorded).
  static bool Create(const std::string& folder, std::uint32_t recorded);

  // A vendor request: true when the generator answered it alone. Register
  // writes are noted and left to the unit as well (false).
  bool Request(bool read, int request, int index, int value, std::span<std::uint8_t> data);
  // Bytes on the generator pipe: written at the selected segment's current
  // address, which moves on.
  long PipeWrite(const std::uint8_t* data, std::size_t length);
  // The last recording address the generator's unit keeps (0: none).
  std::uint32_t Recorded() const { return recorded_; }
  bool Present() const { return present_; }
  // A generator that holds (waits where it may pause) reports so.
  void SetHolding(bool on) { holding_ = on; }
  bool Running() const { return running_; }

 private:
  void Load();
  void Save();

  std::string folder_;
  bool present_ = false;
  std::uint16_t control_ = 0;
  int selected_ = 0;
  std::uint32_t current_[9] = {};
  std::uint32_t eog_[9] = {};
  std::uint32_t wrap_[9][3] = {};
  std::uint32_t wrapStart_ = 0, wrapEnd_ = 0;
  int slowClock_ = 0;
  std::uint32_t timeout_ = 0;
  std::uint64_t written_ = 0;
  bool running_ = false;
  bool holding_ = false;
  bool dirty_ = false;  // written since the files were last brought up to date
  std::uint32_t recorded_ = 0;
  std::FILE* memory_ = nullptr;
};
