// CRC checks on stored packet bytes, the duration text and the Intel HEX
// reader of the firmware update.
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "legacy/DravoImageDownload.h"
#include "legacy/OlderRecord.h"

using namespace legacy;

namespace {

TEST(PacketCrc, StoredChecksumsLeaveTheirResiduals) {
  // SYNC, IN, address and endpoint in wire order; the CRC5 fills byte 3.
  std::uint8_t token[4] = {0x80, 0x96, 0xA0, 0x80};
  token[3] = static_cast<std::uint8_t>((token[3] & 0xE0) | TokenCrc5(token));
  EXPECT_TRUE(IsTokenCrc5Good(token));
  token[2] ^= 0x10;
  EXPECT_FALSE(IsTokenCrc5Good(token));

  std::uint8_t data[8] = {0x80, 0xC3, 0x12, 0x34, 0x56, 0x78, 0, 0};
  const std::uint16_t crc = DataCrc16(data, 8);
  data[6] = static_cast<std::uint8_t>(crc >> 8);
  data[7] = static_cast<std::uint8_t>(crc);
  EXPECT_TRUE(IsDataCrc16Good(data, 8));
  data[4] ^= 1;
  EXPECT_FALSE(IsDataCrc16Good(data, 8));

  // A zero-length data packet: its CRC bytes are 0.
  const std::uint8_t empty[4] = {0x80, 0xC3, 0, 0};
  EXPECT_EQ(DataCrc16(empty, 4), 0);
  EXPECT_TRUE(IsDataCrc16Good(empty, 4));
  EXPECT_FALSE(IsDataCrc16Good(empty, 2));
}

TEST(PacketDuration, TextsByRange) {
  EXPECT_EQ(FormatDuration(1500), "  1.500 \xC2\xB5s");
  EXPECT_EQ(FormatDuration(999), "999 ns");
  EXPECT_EQ(FormatDuration(2.5e6), "  2.500 ms");
  EXPECT_EQ(FormatDuration(3e9), " 3.000 sec");
  EXPECT_EQ(FormatDuration(-1), "?????");
  EXPECT_EQ(FormatDuration(std::nan("")), "?????");
  EXPECT_EQ(FormatDuration(262143999999999.0), "?????");
}

TEST(IntelHex, ImageStartsAtItsLowestAddress) {
  const std::string text =
      ":10010000000102030405060708090A0B0C0D0E0F77\r\n"
      ":00000001FF\r\n";
  std::uint8_t image[64] = {};
  std::uint32_t length = 0, sum = 0;
  EXPECT_EQ(ReadIntelHex(text.data(), text.size(), image, sizeof image, length, sum), 0);
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(image[0], 0x00);
  EXPECT_EQ(image[15], 0x0F);
  EXPECT_EQ(sum, 120u);
  // An image larger than the buffer is refused before anything is written.
  std::uint8_t small[8];
  std::memset(small, 0xEE, sizeof small);
  length = sum = 0;
  EXPECT_EQ(ReadIntelHex(text.data(), text.size(), small, sizeof small, length, sum), -6);
  EXPECT_EQ(small[0], 0xEE);
  EXPECT_EQ(ReadIntelHex("", 0, image, sizeof image, length, sum), -1);
}

}  // namespace
