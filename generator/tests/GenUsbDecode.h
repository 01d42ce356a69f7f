// An independent decoder of generator memory words for the tests: Immed
// symbol words back into line symbols, symbols into packets (NRZI, bit
// unstuffing, SYNC, EOP), and the packets' PID and CRC residual checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gentest {

struct DecodedPacket {
  long long start = 0;          // symbol index of the first SYNC symbol
  int pid = -1;                 // USB PID value (0-15), -1 when the check nibble is wrong
  std::vector<int> bits;        // unstuffed bits after the PID
  bool syncOk = false;
  bool eopOk = false;           // SE0 ... then J
  bool crcOk = false;           // residual check of tokens and data
  std::vector<std::uint8_t> data;  // data packets: payload bytes
  int address = -1, endpoint = -1, frame = -1;
};

// The line symbols of the Immed words of a segment at full or low speed
// (commands break nothing; only Immed words carry symbols).
std::vector<std::uint8_t> SymbolsOf(const std::vector<std::uint32_t>& words);
// Packets of a full-speed symbol stream (J = 2).
std::vector<DecodedPacket> DecodeFullSpeed(const std::vector<std::uint8_t>& symbols);
std::vector<std::uint32_t> ParseWords(const std::string& toolOutput, int segment);
std::string PidName(int pid);

}  // namespace gentest
