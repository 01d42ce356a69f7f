// Synth trace texts (tools/tracesynth) that tests of several programs
// share.
#pragma once

#include <string>

namespace testsupport {

// Twenty OUT transactions of 64 bytes back to back on one full-speed
// channel, to endpoint 1 (channel 0) or 2 (channel 1) of device 1: the bus
// is busy nearly all the time.
inline std::string BusyFullSpeedChannel(int channel) {
  std::string data;
  for (int i = 0; i < 64; ++i) data += " " + std::to_string(10 + i % 90);
  std::string text = "channel " + std::to_string(channel) + "\nspeed fs\ngap 100ns\n";
  for (int i = 0; i < 20; ++i)
    text += "OUT 1 " + std::to_string(channel + 1) + "\nDATA" + std::to_string(i % 2) + data + "\nACK\n";
  return text;
}

}  // namespace testsupport
