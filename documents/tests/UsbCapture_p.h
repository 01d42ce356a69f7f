// The traffic of a test trace written a second time as a USB link-layer
// capture (pcap, link type 288), built from the packets' fields alone, and
// read back with tshark: the reference that the program's counts and
// positions are compared with. CRCs are computed here, apart from the
// program's own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace usbcapture {

inline bool TsharkInstalled() { return std::system("command -v tshark >/dev/null 2>&1") == 0; }

// Standard USB CRC5 of the 11 bits of a token or SOF, first sent bit first
// (preset all ones, x^5 + x^2 + 1, inverted); bit 4 is sent first.
inline unsigned Crc5(unsigned field) {
  unsigned reg = 0x1F;
  for (int i = 0; i < 11; ++i) {
    const unsigned feedback = ((reg >> 4) ^ (field >> i)) & 1u;
    reg = (reg << 1) & 0x1F;
    if (feedback) reg ^= 0x05;
  }
  return reg ^ 0x1F;
}

// USB CRC16 of data bytes (reflected 0x8005, preset all ones, inverted),
// low byte first on the wire.
inline unsigned Crc16(const std::vector<std::uint8_t>& data) {
  unsigned crc = 0xFFFF;
  for (std::uint8_t b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc ^ 0xFFFF;
}

class Capture {
 public:
  Capture() {
    Put(0xA1B2C3D4, 4);
    Put(2, 2);
    Put(4, 2);
    Put(0, 8);
    Put(65535, 4);
    Put(288, 4);  // USB 2.0 link layer
  }
  // Token (OUT, IN, SETUP, PING) or SOF: 11 bits and their CRC5; a bad
  // CRC has all five bits inverted.
  void Field11(std::uint8_t pid, unsigned field, bool badCrc = false) {
    unsigned crc = Crc5(field) ^ (badCrc ? 0x1Fu : 0u);
    unsigned reversed = 0;
    for (int i = 0; i < 5; ++i)
      if (crc & (1u << i)) reversed |= 1u << (4 - i);
    const unsigned word = field | (reversed << 11);
    Packet({pid, static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8)});
  }
  void Token(std::uint8_t pid, int address, int endpoint, bool badCrc = false) {
    Field11(pid, static_cast<unsigned>(address | (endpoint << 7)), badCrc);
  }
  void Sof(int frame, bool badCrc = false) { Field11(0xA5, static_cast<unsigned>(frame), badCrc); }
  void Data(std::uint8_t pid, const std::vector<std::uint8_t>& payload, bool badCrc = false) {
    const unsigned crc = Crc16(payload) ^ (badCrc ? 0xFFFFu : 0u);
    std::vector<std::uint8_t> bytes{pid};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    bytes.push_back(static_cast<std::uint8_t>(crc));
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    Packet(bytes);
  }
  void Handshake(std::uint8_t pid) { Packet({pid}); }
  bool Write(const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    out << bytes_;
    return static_cast<bool>(out);
  }
  int Frames() const { return frames_; }

 private:
  void Put(std::uint64_t v, int count) {
    for (int i = 0; i < count; ++i) bytes_ += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  void Packet(const std::vector<std::uint8_t>& packet) {
    Put(1, 4);
    Put(static_cast<std::uint32_t>(frames_++), 4);  // one microsecond apart
    Put(packet.size(), 4);
    Put(packet.size(), 4);
    bytes_.append(packet.begin(), packet.end());
  }
  std::string bytes_;
  int frames_ = 0;
};

// tshark's fields of the packets that pass a display filter, one vector of
// field texts per packet; empty when tshark fails.
inline std::vector<std::vector<std::string>> TsharkFields(const std::string& capture, const std::string& filter,
                                                          const std::vector<std::string>& fields) {
  const std::string listing = capture + ".fields.txt";
  std::string command = "tshark -r '" + capture + "' -Y '" + filter + "' -T fields -E separator=/t";
  for (const std::string& f : fields) command += " -e " + f;
  command += " > '" + listing + "' 2>/dev/null";
  std::vector<std::vector<std::string>> rows;
  if (std::system(command.c_str()) != 0) return rows;
  std::ifstream in(listing);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> row;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) row.push_back(cell);
    rows.push_back(row);
  }
  std::remove(listing.c_str());
  return rows;
}

}  // namespace usbcapture
