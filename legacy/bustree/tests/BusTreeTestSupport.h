// Self-ID buffers and ".tsf" files for the bus tree tests, and a simulated
// older unit installed behind the driver for one test.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/DriverTransport.h"
#include "device/SimulatedDravoUnit.h"
#include "legacy/bustree/BusTree.h"

namespace bustree_test {

// Self-ID packet 0 of a node: ports p0-p2 (0 absent, 1 unconnected, 2
// parent, 3 child).
inline std::uint32_t Packet0(int phy, int p0, int p1 = 0, int p2 = 0, int sp = 2, int initiated = 0) {
  return 2u << 30 | static_cast<std::uint32_t>(phy) << 24 | 1u << 22 | 63u << 16 | static_cast<std::uint32_t>(sp) << 14 |
         static_cast<std::uint32_t>(p0) << 6 | static_cast<std::uint32_t>(p1) << 4 | static_cast<std::uint32_t>(p2) << 2 |
         static_cast<std::uint32_t>(initiated) << 1;
}
inline std::uint32_t Extended(int phy, int n, std::uint32_t fields) {
  return 2u << 30 | static_cast<std::uint32_t>(phy) << 24 | 1u << 23 | static_cast<std::uint32_t>(n) << 20 | fields;
}

// Appends a packet and its complement.
inline void Pair(std::vector<std::uint32_t>& b, std::uint32_t q) {
  b.push_back(q);
  b.push_back(~q);
}

// Five nodes: 0 and 1 under 2, 2 and 3 under the root 4; strays before the
// first packet and after node 1; node 2 with an extended packet (port 3
// unconnected) and an n = 7 packet.
inline std::vector<std::uint32_t> FiveNodes() {
  std::vector<std::uint32_t> b{0x12345678};
  Pair(b, Packet0(0, 2));
  Pair(b, Packet0(1, 2, 1, 0, 2, 1));
  b.push_back(0xDEADBEEF);
  Pair(b, Packet0(2, 3, 3, 2, 3));
  Pair(b, Extended(2, 0, 1u << 16));
  Pair(b, Extended(2, 7, 2u << 8 | 5u << 4 | 4u << 1));
  Pair(b, Packet0(3, 2));
  Pair(b, Packet0(4, 3, 3, 1));
  return b;
}

inline void WriteTsf(const std::string& path, const std::vector<std::uint32_t>& b, std::uint16_t own,
                     std::uint32_t format = 256, std::int64_t count = -1, const char* text = legacy::CBTDoc::kFileText) {
  std::vector<std::uint8_t> bytes = legacy::TreeFileBytes(b, own);
  std::fill(bytes.begin(), bytes.begin() + 32, 0);
  std::copy(text, text + std::min<std::size_t>(32, std::char_traits<char>::length(text)), bytes.begin());
  for (int i = 0; i < 4; ++i) bytes[32 + i] = static_cast<std::uint8_t>(format >> (8 * i));
  if (count >= 0)
    for (int i = 0; i < 4; ++i) bytes[36 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(count) >> (8 * i));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A simulated older unit in a folder, installed for the guard's life.
class UnitGuard {
 public:
  UnitGuard(const std::string& folder, const SimulatedDravoUnit::Settings& settings) {
    SimulatedDravoUnit::Create(folder, settings, "", nullptr);
    unit_ = std::make_unique<SimulatedDravoUnit>(folder);
    previous_ = SetDriverTransport(unit_.get());
  }
  ~UnitGuard() { SetDriverTransport(previous_); }

 private:
  std::unique_ptr<SimulatedDravoUnit> unit_;
  DriverTransport* previous_ = nullptr;
};

}  // namespace bustree_test
