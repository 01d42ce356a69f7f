// A scripted driver transport for tests: it answers control calls and pipe
// reads from a script, records every call in a transcript and fails the
// operations it is told to fail. Test thread.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "device/DriverTransport.h"

class ScriptedTransport : public DriverTransport {
 public:
  struct Call {
    enum Kind { open, close, control, read, write } kind = open;
    std::string path;
    int handle = -1;
    std::uint32_t code = 0;
    std::vector<std::uint8_t> input;   // the control call's input
    std::vector<std::uint8_t> data;    // the caller's buffer (after the call) or the bytes written
    std::size_t length = 0;
    // Request code, value, index and length of a request block (-1 when
    // the call carries none).
    int request = -1;
    int value = 0;
    int index = 0;
  };

  // Whether a path opens (default: every path while the unit is present).
  bool present = true;
  std::function<bool(const std::string& path)> opens;
  // Reply bytes of device-to-host requests by request code; the function,
  // when set, answers first (nullopt: fall back to the map).
  std::map<int, std::vector<std::uint8_t>> replies;
  std::function<std::optional<std::vector<std::uint8_t>>(int request, int index, int value)> reply;
  // Requests the driver refuses, by code: how many times.
  std::map<int, int> refuse;
  std::uint16_t firmwareVersion = 0;
  bool refuseFlashMode = false;
  // Recording-pipe reads: one entry per read; with none left a read fails
  // as one that timed out.
  std::deque<std::vector<std::uint8_t>> pipeReads;
  int refuseWrites = 0;  // pipe writes that fail
  std::optional<std::string> deviceInterface;

  std::vector<Call> calls;
  // The request calls (control calls with a request block), in order.
  std::vector<Call> Requests() const;
  int CountRequests(int request) const;
  std::vector<Call> Writes() const;

  int Open(const std::string& path, Access access) override;
  void Close(int handle) override;
  bool Control(int handle, std::uint32_t code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
               std::span<std::uint8_t> buffer) override;
  long Read(int handle, std::uint8_t* buffer, std::size_t length, int timeoutMs) override;
  long Write(int handle, const std::uint8_t* data, std::size_t length) override;
  std::optional<std::string> FirstDeviceInterface(const std::string& classGuid) override { return deviceInterface; }

 private:
  std::map<int, std::string> open_;
  int next_ = 1;
};
