// Counters of one device endpoint for the transaction summary: transactions
// by kind and outcome, bytes attempted and delivered, and the control
// transfers seen. One thread at a time.
#pragma once

#include <cstdint>
#include <vector>

namespace legacy {

class TransactionStatsEntry {
 public:
  // From a token's stored bytes (SYNC, PID, address/endpoint bytes).
  explicit TransactionStatsEntry(const std::uint8_t* token);
  TransactionStatsEntry(int address, int endpoint) : address(address), endpoint(endpoint) {}

  // Category 0-11 of a transaction from its kind mask (1 << PID nibble).
  static int ClassifyTransaction(std::uint32_t mask);
  // Counts a closed transaction; false for category 0.
  bool CountTransaction(std::uint32_t packet, int dataLength, std::uint32_t mask, const std::uint8_t* setup);

  struct Group {
    int total = 0, valid = 0, error = 0, ack = 0, none = 0, nak = 0;
    double attempted = 0, delivered = 0;
  };
  struct Control {
    std::uint32_t packet = 0;
    std::uint8_t bytes[8] = {};  // request bytes in their normal bit order
  };

 public:  // state
  int address = 0;
  int endpoint = 0;
  Group setup, in, out;
  std::vector<Control> controls;
};

}  // namespace legacy
