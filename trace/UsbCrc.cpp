#include "trace/UsbCrc.h"

#include <array>

namespace {

constexpr std::array<std::uint8_t, 256> MakeReverseTable() {
  std::array<std::uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b) {
      if (i & (1 << b)) r |= 0x80 >> b;
    }
    table[i] = static_cast<std::uint8_t>(r);
  }
  return table;
}

// CRC5 of `count` bits of value, most significant of them first: preset all
// ones, polynomial x^5 + x^2 + 1, remainder inverted. Bit 4 of the result is
// the first CRC bit sent.
constexpr std::uint8_t Crc5OfBits(std::uint32_t value, int count) {
  unsigned reg = 0x1F;
  for (int i = count - 1; i >= 0; --i) {
    const unsigned in = (value >> i) & 1u;
    const unsigned feedback = ((reg >> 4) & 1u) ^ in;
    reg = (reg << 1) & 0x1F;
    if (feedback) reg ^= 0x05;
  }
  return static_cast<std::uint8_t>(reg ^ 0x1F);
}

constexpr std::array<std::uint8_t, 2048> MakeCrc5Table() {
  std::array<std::uint8_t, 2048> table{};
  for (std::uint32_t i = 0; i < 2048; ++i) table[i] = Crc5OfBits(i, 11);
  return table;
}

// Stored bytes are the data bytes with their bits reversed, so the USB CRC16
// (reflected, polynomial 0x8005) over the data equals the straight
// most-significant-bit-first CRC over the stored bytes, bit-reversed as a
// 16-bit number. That reversal is exactly the stored order of the two CRC
// bytes, so the straight CRC over the stored bytes is the stored CRC field.
constexpr std::array<std::uint16_t, 256> MakeCrc16Table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned reg = i << 8;
    for (int b = 0; b < 8; ++b) reg = (reg & 0x8000) ? ((reg << 1) ^ 0x8005) : (reg << 1);
    table[i] = static_cast<std::uint16_t>(reg);
  }
  return table;
}

constexpr auto kReverse = MakeReverseTable();
constexpr auto kCrc5 = MakeCrc5Table();
constexpr auto kCrc16 = MakeCrc16Table();

}  // namespace

std::uint8_t ReverseByteBits(std::uint8_t value) { return kReverse[value]; }

std::uint32_t ReverseBits(std::uint32_t value, int width) {
  if (width <= 0) return 0;
  const std::uint32_t full = (std::uint32_t{kReverse[value & 0xFF]} << 24) |
                             (std::uint32_t{kReverse[(value >> 8) & 0xFF]} << 16) |
                             (std::uint32_t{kReverse[(value >> 16) & 0xFF]} << 8) |
                             kReverse[value >> 24];
  return width >= 32 ? full : full >> (32 - width);
}

std::uint8_t UsbTokenCrc5(const std::uint8_t* packet, int split) {
  if (!split) return kCrc5[(std::uint32_t{packet[1]} << 3) | (packet[2] >> 5)];
  const std::uint32_t bits =
      (std::uint32_t{packet[1]} << 11) | (std::uint32_t{packet[2]} << 3) | (packet[3] >> 5);
  return Crc5OfBits(bits, 19);
}

std::uint16_t UsbDataCrc16(const std::uint8_t* packet, int length) {
  if (length <= 3) return 0;
  unsigned reg = 0xFFFF;
  for (int i = 1; i <= length - 3; ++i) {
    reg = (reg << 8) ^ kCrc16[((reg >> 8) ^ packet[i]) & 0xFF];
  }
  return static_cast<std::uint16_t>(~reg);
}

bool UsbCheckTokenCrc5(const std::uint8_t* packet, int split) {
  const std::uint8_t stored = packet[split ? 3 : 2] & 0x1F;
  return UsbTokenCrc5(packet, split) == stored;
}

bool UsbCheckDataCrc16(const std::uint8_t* packet, int length) {
  if (length == 3) return packet[1] == 0 && packet[2] == 0;
  if (length < 4 || length > 1027) return false;
  const unsigned stored = (unsigned{packet[length - 2]} << 8) | packet[length - 1];
  return UsbDataCrc16(packet, length) == stored;
}
