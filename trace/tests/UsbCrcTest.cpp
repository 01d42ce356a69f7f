#include "trace/UsbCrc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Independent reference: the USB CRC16 as the USB specification computes it,
// bit by bit over the data bytes in their true order (least significant bit
// first), preset all ones, remainder inverted. Its value over "123456789" is
// the published check value 0xB4C8.
std::uint16_t ReferenceCrc16(const std::vector<std::uint8_t>& data) {
  std::uint16_t reg = 0xFFFF;
  for (std::uint8_t byte : data) {
    for (int b = 0; b < 8; ++b) {
      const bool in = (byte >> b) & 1;
      const bool out = reg & 1;
      reg >>= 1;
      if (in != out) reg ^= 0xA001;  // x^16 + x^15 + x^2 + 1, reflected
    }
  }
  return static_cast<std::uint16_t>(~reg);
}

// Reference CRC5 of the 11 token bits, sent least significant bit first
// (address bits 0-6, then endpoint bits 0-3). Result written most significant
// (first sent) bit first, as the USB specification prints it.
unsigned ReferenceCrc5(unsigned address, unsigned endpoint) {
  const unsigned field = (address & 0x7F) | ((endpoint & 0xF) << 7);
  unsigned reg = 0x1F;
  for (int b = 0; b < 11; ++b) {
    const unsigned in = (field >> b) & 1;
    const unsigned fb = ((reg >> 4) & 1) ^ in;
    reg = (reg << 1) & 0x1F;
    if (fb) reg ^= 0x05;
  }
  return reg ^ 0x1F;
}

std::uint8_t Rev(std::uint8_t v) { return ReverseByteBits(v); }

// A token packet as a record stores it: PID byte, then the address and
// endpoint bits in wire order, CRC5 in bits 4-0 of byte 2.
std::vector<std::uint8_t> StoredToken(unsigned address, unsigned endpoint, unsigned crc5) {
  const unsigned field = ReverseBits((address & 0x7F) | ((endpoint & 0xF) << 7), 11);
  return {0x87, static_cast<std::uint8_t>(field >> 3),
          static_cast<std::uint8_t>(((field & 7) << 5) | (crc5 & 0x1F))};
}

// A data packet as stored: PID, data bytes bit-reversed, the two CRC bytes
// in sent order (low byte of the USB CRC first), each bit-reversed.
std::vector<std::uint8_t> StoredData(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> p{0xC3};
  for (auto b : data) p.push_back(Rev(b));
  const std::uint16_t crc = ReferenceCrc16(data);
  p.push_back(Rev(crc & 0xFF));
  p.push_back(Rev(crc >> 8));
  return p;
}

TEST(UsbCrc, Crc16CheckValueOfTheReference) {
  const std::string digits = "123456789";
  EXPECT_EQ(ReferenceCrc16({digits.begin(), digits.end()}), 0xB4C8);
}

TEST(UsbCrc, PublishedTokenExamples) {
  struct Case { unsigned address, endpoint, crc5; };
  // 10111, 11100, 01110 as the USB specification's examples print them.
  for (const Case c : {Case{0x15, 0xE, 0b10111}, Case{0x3A, 0xA, 0b11100}, Case{0x70, 0x4, 0b01110}}) {
    const auto packet = StoredToken(c.address, c.endpoint, c.crc5);
    EXPECT_EQ(UsbTokenCrc5(packet.data(), 0), c.crc5) << std::hex << c.address;
    EXPECT_TRUE(UsbCheckTokenCrc5(packet.data(), 0));
  }
}

TEST(UsbCrc, TokenTableAgreesWithBitwiseRuleForAll2048Fields) {
  for (unsigned a = 0; a < 128; ++a) {
    for (unsigned e = 0; e < 16; ++e) {
      const auto packet = StoredToken(a, e, 0);
      ASSERT_EQ(UsbTokenCrc5(packet.data(), 0), ReferenceCrc5(a, e)) << a << " " << e;
    }
  }
  // All-zero covered bits: the CRC of eleven zeros.
  const std::uint8_t zero[3] = {0x87, 0, 0};
  EXPECT_EQ(UsbTokenCrc5(zero, 0), ReferenceCrc5(0, 0));
}

TEST(UsbCrc, SplitTokenIsCheckedAgainstByte3) {
  // SPLIT: hub address 2, start, port 3, S 0, E 0, ET bulk (2).
  const unsigned field = (2u) | (0u << 7) | (3u << 8) | (0u << 15) | (0u << 16) | (2u << 17);
  // Reference: CRC5 over the 19 bits sent least significant bit first.
  unsigned reg = 0x1F;
  for (int b = 0; b < 19; ++b) {
    const unsigned fb = ((reg >> 4) & 1) ^ ((field >> b) & 1);
    reg = (reg << 1) & 0x1F;
    if (fb) reg ^= 0x05;
  }
  const unsigned crc = reg ^ 0x1F;
  const unsigned stored = ReverseBits(field, 19);
  std::uint8_t split[4] = {0x1E, static_cast<std::uint8_t>(stored >> 11),
                           static_cast<std::uint8_t>(stored >> 3),
                           static_cast<std::uint8_t>(((stored & 7) << 5) | crc)};
  EXPECT_EQ(UsbTokenCrc5(split, 1), crc);
  EXPECT_TRUE(UsbCheckTokenCrc5(split, 1));
  EXPECT_FALSE(UsbCheckTokenCrc5(split, 0));  // the ordinary form reads byte 2
  split[3] ^= 0x01;
  EXPECT_FALSE(UsbCheckTokenCrc5(split, 1));
}

TEST(UsbCrc, WorkedDataExample) {
  const std::uint8_t packet[] = {0xC3, 0x00, 0x80, 0x40, 0xC0, 0xF7, 0x5E};
  EXPECT_EQ(UsbDataCrc16(packet, 7), 0xF75E);
  EXPECT_TRUE(UsbCheckDataCrc16(packet, 7));
  EXPECT_EQ(StoredData({0, 1, 2, 3}), std::vector<std::uint8_t>(packet, packet + 7));
}

TEST(UsbCrc, DataCrcMatchesReferenceOnRandomPayloads) {
  std::mt19937 rng(12345);
  for (int len = 0; len <= 1024; len += (len < 40 ? 1 : 37)) {
    std::vector<std::uint8_t> data(len);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    auto packet = StoredData(data);
    const int n = static_cast<int>(packet.size());
    const unsigned stored = (unsigned{packet[n - 2]} << 8) | packet[n - 1];
    if (len > 0) {
      EXPECT_EQ(UsbDataCrc16(packet.data(), n), stored) << len;
    }
    EXPECT_TRUE(UsbCheckDataCrc16(packet.data(), n)) << len;
    if (len > 0) {
      packet[1 + rng() % len] ^= 0x10;
      EXPECT_FALSE(UsbCheckDataCrc16(packet.data(), n)) << len;
    }
  }
}

TEST(UsbCrc, DataLengthRules) {
  std::vector<std::uint8_t> buf(1100, 0);
  for (int len = 0; len <= 3; ++len) EXPECT_EQ(UsbDataCrc16(buf.data(), len), 0) << len;
  // No data: valid only with both CRC bytes zero.
  const std::uint8_t empty[] = {0xC3, 0x00, 0x00};
  EXPECT_TRUE(UsbCheckDataCrc16(empty, 3));
  const std::uint8_t badEmpty[] = {0xC3, 0x00, 0x01};
  EXPECT_FALSE(UsbCheckDataCrc16(badEmpty, 3));
  EXPECT_FALSE(UsbCheckDataCrc16(empty, 2));
  EXPECT_FALSE(UsbCheckDataCrc16(empty, 0));
  // 1024 data bytes are checked; 1025 are refused without computing.
  auto big = StoredData(std::vector<std::uint8_t>(1024, 0x5A));
  EXPECT_TRUE(UsbCheckDataCrc16(big.data(), 1027));
  auto bigger = StoredData(std::vector<std::uint8_t>(1025, 0x5A));
  EXPECT_FALSE(UsbCheckDataCrc16(bigger.data(), 1028));
}

TEST(UsbCrc, BitReversal) {
  EXPECT_EQ(ReverseByteBits(0x01), 0x80);
  EXPECT_EQ(ReverseByteBits(0xC3), 0xC3);
  EXPECT_EQ(ReverseBits(0x1, 4), 0x8u);
  EXPECT_EQ(ReverseBits(0x15, 7), 0x54u);
  EXPECT_EQ(ReverseBits(0x1, 11), 0x400u);
  EXPECT_EQ(ReverseBits(0x1, 32), 0x80000000u);
}

}  // namespace
