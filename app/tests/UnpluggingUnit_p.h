// A simulated unit behind a transport that pulls the unit's plug (takes its
// state file from its folder) at a chosen moment: at the n-th read of a
// pipe (the upload's blocks) or the n-th write to one (a generator image's
// download). Reads and writes may come on the upload's own thread: nothing
// here throws.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "device/DriverTransport.h"
#include "device/SimulatedUnit.h"

namespace apptest {

// A simulated unit behind a transport that hands it every call: the base of
// the transports below and of the tests' own, which override what they
// watch or hold.
class ForwardingUnit : public DriverTransport {
 public:
  explicit ForwardingUnit(SimulatedUnit& unit) : unit_(unit) {}
  int Open(const std::string& path, Access access) override { return unit_.Open(path, access); }
  void Close(int handle) override { unit_.Close(handle); }
  bool Control(int handle, std::uint32_t code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
               std::span<std::uint8_t> buffer) override {
    return unit_.Control(handle, code, input, output, buffer);
  }
  long Read(int handle, std::uint8_t* buffer, std::size_t length, int timeoutMs) override {
    return unit_.Read(handle, buffer, length, timeoutMs);
  }
  long Write(int handle, const std::uint8_t* data, std::size_t length) override {
    return unit_.Write(handle, data, length);
  }
  std::optional<std::string> FirstDeviceInterface(const std::string& classGuid) override {
    return unit_.FirstDeviceInterface(classGuid);
  }

 protected:
  SimulatedUnit& unit_;
};

class UnpluggingUnit : public ForwardingUnit {
 public:
  // 0 for a count: never on that kind of transfer.
  UnpluggingUnit(SimulatedUnit& unit, std::string stateFile, int atRead, int atWrite)
      : ForwardingUnit(unit), stateFile_(std::move(stateFile)), atRead_(atRead), atWrite_(atWrite) {}
  long Read(int handle, std::uint8_t* buffer, std::size_t length, int timeoutMs) override {
    if (++reads_ == atRead_) Unplug();
    return ForwardingUnit::Read(handle, buffer, length, timeoutMs);
  }
  long Write(int handle, const std::uint8_t* data, std::size_t length) override {
    if (++writes_ == atWrite_) Unplug();
    return ForwardingUnit::Write(handle, data, length);
  }
  void PlugIn() {
    std::error_code ec;
    std::filesystem::rename(stateFile_ + ".unplugged", stateFile_, ec);
  }

 private:
  void Unplug() {
    std::error_code ec;
    std::filesystem::rename(stateFile_, stateFile_ + ".unplugged", ec);
  }

  std::string stateFile_;
  const int atRead_;
  const int atWrite_;
  std::atomic<int> reads_{0};
  std::atomic<int> writes_{0};
};

}  // namespace apptest
