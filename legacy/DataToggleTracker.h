// The data-toggle check of the error analysis: a first pass notes per
// endpoint which packets occur, the endpoints are classified (control,
// isochronous, bulk or interrupt), and a second pass follows each endpoint's
// DATA0/DATA1 sequence and reports packets that break it. One thread.
#pragma once

#include <cstdint>
#include <vector>

namespace legacy {

class DataToggleTracker {
 public:
  explicit DataToggleTracker(bool twoChannels) : table_(twoChannels ? 8192 : 4096, 0) {}

  // First pass: notes the packet (stored PID byte, token bytes) on the
  // channel's half of the table.
  void Note(const std::uint8_t* packet, int length, int channel);
  // Turns the notes into endpoint classes.
  void Classify();
  // Second pass: true when the packet breaks its endpoint's toggle sequence.
  bool Check(const std::uint8_t* packet, int length, int channel);
  // A bus reset: every endpoint starts again.
  void Reset();

 private:
  int Key(const std::uint8_t* packet, int channel) const;
  std::vector<std::uint8_t> table_;
  int key_ = -1;
  int lastTokenPid_ = 0;
};

}  // namespace legacy
