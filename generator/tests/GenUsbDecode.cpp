/*
 * Turns generator output text back into USB packets. ParseWords picks one segment's words out of
 * the text, SymbolsOf expands such words into line symbols, and DecodeFullSpeed cuts a symbol
 * stream into packets. No state is kept between calls. A damaged packet is still returned, with
 * its flags showing which checks failed.
 */
#include "GenUsbDecode.h"

#include <sstream>

namespace gentest {

std::vector<std::uint8_t> SymbolsOf(const std::vector<std::uint32_t>& words) {
  std::vector<std::uint8_t> symbols;
  for (std::uint32_t w : words) {
    if (((w >> 24) & 0x1F) != 1) continue;
    const int count = static_cast<int>((w >> 16) & 0xF);
    // Bit k is the symbol's high bit and bit k + 8 its low bit: 0x01020102 holds two symbols, 1
    // (K) and then 2 (J).
    for (int k = 0; k < count && k < 8; ++k)
      symbols.push_back(static_cast<std::uint8_t>((((w >> k) & 1) << 1) | ((w >> (k + 8)) & 1)));
  }
  return symbols;
}

namespace {
// The received CRC runs through the register after the data; an intact field leaves a fixed
// remainder, so the CRC need not be split off.
bool Crc5Ok(const std::vector<int>& bits) {
  unsigned crc = 0x1F;
  for (int b : bits) crc = (((crc >> 4) ^ static_cast<unsigned>(b)) & 1) ? ((crc << 1) ^ 0x05) & 0x1F : (crc << 1) & 0x1F;
  return crc == 0x0C;
}
bool Crc16Ok(const std::vector<int>& bits) {
  unsigned crc = 0xFFFF;
  for (int b : bits) crc = (((crc >> 15) ^ static_cast<unsigned>(b)) & 1) ? ((crc << 1) ^ 0x8005) & 0xFFFF : (crc << 1) & 0xFFFF;
  return crc == 0x800D;
}
int Field(const std::vector<int>& bits, int from, int width) {
  int v = 0;
  for (int i = 0; i < width; ++i) v |= bits[from + i] << i;
  return v;
}
}  // namespace

std::vector<DecodedPacket> DecodeFullSpeed(const std::vector<std::uint8_t>& s) {
  std::vector<DecodedPacket> packets;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != 1) {  // idle (J or the idle symbol 3) until the first K of a SYNC
      ++i;
      continue;
    }
    DecodedPacket p;
    p.start = static_cast<long long>(i);
    std::vector<int> raw;
    // The line idles at J before a SYNC, so the first K is a change and decodes as 0; KJKJKJKK
    // then reads 0x80, lowest bit first.
    int previous = 2;
    while (i < s.size() && (s[i] == 1 || s[i] == 2)) {
      raw.push_back(s[i] == previous ? 1 : 0);
      previous = s[i];
      ++i;
    }
    int se0 = 0;
    while (i < s.size() && s[i] == 0) ++se0, ++i;
    p.eopOk = se0 >= 1 && i < s.size() && s[i] == 2;
    // Unstuff.
    std::vector<int> bits;
    // Counting starts within the SYNC, whose final 1 can be the first of six.
    int ones = 0;
    for (std::size_t k = 0; k < raw.size(); ++k) {
      if (ones == 6) {
        ones = 0;
        continue;  // the stuffed 0
      }
      bits.push_back(raw[k]);
      ones = raw[k] ? ones + 1 : 0;
    }
    p.syncOk = bits.size() >= 16 && Field(bits, 0, 8) == 0x80;
    if (bits.size() >= 16) {
      const int pidByte = Field(bits, 8, 8);
      p.pid = ((pidByte >> 4) & 0xF) == ((~pidByte) & 0xF) ? (pidByte & 0xF) : -1;
      p.bits.assign(bits.begin() + 16, bits.end());
    }
    // For a PID of -1 this gives 3, the data kind, so each branch also tests p.pid >= 0.
    const int kind = p.pid & 3;
    if (p.pid >= 0 && kind == 1 && p.bits.size() == 16) {  // token or SOF
      p.crcOk = Crc5Ok(p.bits);
      if (p.pid == 5) p.frame = Field(p.bits, 0, 11);
      else p.address = Field(p.bits, 0, 7), p.endpoint = Field(p.bits, 7, 4);
    } else if (p.pid >= 0 && kind == 3 && p.bits.size() >= 16 && p.bits.size() % 8 == 0) {  // data
      p.crcOk = Crc16Ok(p.bits);
      // Stops before the 16 CRC bits: 32 bits give two bytes, 16 give none.
      for (std::size_t k = 0; k + 16 < p.bits.size(); k += 8)
        p.data.push_back(static_cast<std::uint8_t>(Field(p.bits, static_cast<int>(k), 8)));
    } else if (p.pid >= 0 && kind == 2) {
      p.crcOk = p.bits.empty();  // handshakes carry nothing
    }
    packets.push_back(p);
  }
  return packets;
}

std::vector<std::uint32_t> ParseWords(const std::string& output, int segment) {
  std::vector<std::uint32_t> words;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("segment", 0) == 0) continue;
    std::istringstream fields(line);
    int seg = 0, index = 0;
    std::string hex;
    // Words keep the order of their lines; index is read only to reach the hex column.
    if (fields >> seg >> index >> hex && seg == segment) words.push_back(static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
  }
  return words;
}

std::string PidName(int pid) {
  static const char* const names[16] = {"-", "OUT", "ACK", "DATA0", "PING", "SOF", "NYET", "DATA2",
                                        "SPLIT", "IN", "NAK", "DATA1", "PRE", "SETUP", "STALL", "MDATA"};
  return pid >= 0 && pid < 16 ? names[pid] : "?";
}

}  // namespace gentest
