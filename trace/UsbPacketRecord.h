// The stored form of one recorded USB packet or bus event (a packet record):
// the 10-byte header's fields and flag bits, the order and sizes of the
// trailing sections, and small readers and writers of them that the record
// accessor, the record builders and the writers share. Pure functions on
// caller bytes: any thread.
//
// Layout: header (10 bytes), payload (the packet from its PID byte on, or the
// 8-byte value of an event), then the trailing sections in this order:
//   1. EOP bytes        high-speed records that store their EOP pattern
//   2. SYNC byte        header byte 1 bit 6
//   3. external inputs  header byte 1 bit 7 (UsbExternalInputBlockLength)
//   4. stuff flags      header byte 3 bit 7 (UsbFlagBlockLength)
//   5. trailer          header byte 0 bit 7; its length at (record length - 4)
// Every byte that came from the bus is in wire bit order (stored bit 7 went
// first). A record has no length of its own: the record size table keeps it.
#pragma once

#include <cstdint>

namespace UsbRecord {

constexpr int kHeaderSize = 10;
constexpr int kEventPayloadSize = 8;  // the double of an event record

// Byte 0.
constexpr std::uint8_t kSpeedMask = 0x07;        // speed kind, or low event-code bits
constexpr std::uint8_t kEventBit = 0x08;         // a bus event, not a packet
constexpr std::uint8_t kChannelBit = 0x10;       // recording channel 1
constexpr std::uint8_t kExtendedEventBit = 0x20; // event code = byte 0 & 0x2F
constexpr std::uint8_t kFilteredBit = 0x40;      // traffic was filtered out before it
constexpr std::uint8_t kTrailerBit = 0x80;
// Byte 1.
constexpr std::uint8_t kEopLowMask = 0x0F;
constexpr std::uint8_t kDurationLowMask = 0x1F;  // with byte 2 bits 2-7: the duration count
constexpr std::uint8_t kEopValidBit = 0x20;
constexpr std::uint8_t kSyncBit = 0x40;
constexpr std::uint8_t kExternalBit = 0x80;
// Byte 2.
constexpr std::uint8_t kTerminatedBit = 0x01;    // closed by a termination word / EOP corrected
constexpr std::uint8_t kAfterResumeBit = 0x02;
constexpr std::uint8_t kEopHighMask = 0x0C;      // EOP count bits 4-5
constexpr std::uint8_t kDurationHighMask = 0xFC; // duration count bits 5-10
constexpr std::uint8_t kLastByteIncompleteBit = 0x10;
// Byte 3.
constexpr std::uint8_t kTruncatedMask = 0x0F;    // 15: data cut short by the recording
constexpr std::uint8_t kCrcResultMask = 0x30;
constexpr std::uint8_t kCrc16Bad = 0x10;
constexpr std::uint8_t kCrc5Bad = 0x20;
constexpr std::uint8_t kCrcGood = 0x30;
constexpr std::uint8_t kBitStuffBit = 0x80;      // a stuff-flag block follows

// Speed kinds (byte 0 bits 0-2 of a packet).
constexpr int kHighSpeed = 0;
constexpr int kFullSpeed = 1;
constexpr int kLowSpeed = 2;
constexpr int kNoSpeed = 3;   // a packet of no stated speed; also what events read as

// Event codes.
constexpr int kChirpK = 0;
constexpr int kChirpJ = 1;
constexpr int kFullSpeedK = 2;
constexpr int kFullSpeedJ = 3;
constexpr int kSuspend = 4;
constexpr int kResume = 5;
constexpr int kSe1 = 6;
constexpr int kSe0 = 7;
constexpr int kVBus = 44;

// Size-table word bits of a level-0 record (beyond the 12 size bits).
constexpr std::uint16_t kWordErrorBit = 0x1000;
constexpr std::uint16_t kWordChannelMask = 0x6000;
constexpr int kWordChannelShift = 13;

// The information-block origin of traces converted from the older product.
constexpr int kOriginOlderProduct = 2;

}  // namespace UsbRecord

inline bool IsUsbEventRecord(const std::uint8_t* record) {
  return (record[0] & UsbRecord::kEventBit) != 0;
}
// The event code of an event record (0-7, or 40-47 with the extended bit);
// -1 for a packet.
inline int UsbRecordEventCode(const std::uint8_t* record) {
  if (!IsUsbEventRecord(record)) return -1;
  return (record[0] & UsbRecord::kExtendedEventBit) ? (record[0] & 0x2F) : (record[0] & 0x07);
}
// Byte 0 for an event record of a code on a channel.
inline std::uint8_t UsbEventHeaderByte(int code, int channel) {
  std::uint8_t b = static_cast<std::uint8_t>(UsbRecord::kEventBit | (code & 0x07));
  if (code >= 40) b |= UsbRecord::kExtendedEventBit;
  if (channel & 1) b |= UsbRecord::kChannelBit;
  return b;
}

// The 6-bit EOP count of bytes 1 and 2 (valid or not).
inline int UsbRecordEopField(const std::uint8_t* record) {
  return (record[1] & UsbRecord::kEopLowMask) | ((record[2] & UsbRecord::kEopHighMask) << 2);
}
// Writes an EOP count (64 and above saturate at 63); leaves the valid bit.
inline void SetUsbRecordEopField(std::uint8_t* record, int count) {
  if (count < 0) count = 0;
  if (count > 63) count = 63;
  record[1] = static_cast<std::uint8_t>((record[1] & ~UsbRecord::kEopLowMask) | (count & 0x0F));
  record[2] = static_cast<std::uint8_t>((record[2] & ~UsbRecord::kEopHighMask) | ((count >> 2) & 0x0C));
}
// The 11-bit duration count of bytes 1 and 2 (high-speed records of units
// that measure the packet length instead of storing EOP bytes).
inline int UsbRecordDurationCount(const std::uint8_t* record) {
  return ((record[2] & UsbRecord::kDurationHighMask) << 3) | (record[1] & UsbRecord::kDurationLowMask);
}
inline void SetUsbRecordDurationCount(std::uint8_t* record, int count) {
  if (count < 0) count = 0;
  if (count > 0x7FF) count = 0x7FF;
  record[1] = static_cast<std::uint8_t>((record[1] & ~UsbRecord::kDurationLowMask) | (count & 0x1F));
  record[2] = static_cast<std::uint8_t>((record[2] & ~UsbRecord::kDurationHighMask) | ((count >> 3) & 0xFC));
}

// The time stamp of bytes 4-9: ticks (0-7499), and the word of seconds
// (bits 0-18) and microframe (bits 19-31).
inline std::uint16_t UsbRecordStampTicks(const std::uint8_t* record) {
  return static_cast<std::uint16_t>(record[4] | (record[5] << 8));
}
inline std::uint32_t UsbRecordStampSeconds(const std::uint8_t* record) {
  return std::uint32_t{record[6]} | (std::uint32_t{record[7]} << 8) | (std::uint32_t{record[8]} << 16) |
         (std::uint32_t{record[9]} << 24);
}
inline void SetUsbRecordStamp(std::uint8_t* record, std::uint16_t ticks, std::uint32_t secondsWord) {
  record[4] = static_cast<std::uint8_t>(ticks);
  record[5] = static_cast<std::uint8_t>(ticks >> 8);
  for (int i = 0; i < 4; ++i) record[6 + i] = static_cast<std::uint8_t>(secondsWord >> (8 * i));
}

// The hardware family of an analyzer unit by the product type stored in a
// trace header: 1 for 10, 2 for 11 and 12, 3 for 13, 4 for 14, else 0.
int UsbHardwareFamilyOf(int productType);

// The external inputs per sample that the units of a hardware family
// record: 2 on family 1, 8 on family 2, none on the others.
int UsbExternalInputCountOf(int hardwareFamily);

// The length of the stuff-flag block of a payload of n bytes: two flag bits
// per data byte (the PID byte of a high-speed packet carries none).
int UsbFlagBlockLength(int payloadLength, int speedKind);
// The length of the external-input block of a record whose packet took
// `dataWords` data words of the recording memory: one sample of w bits per
// data word, packed most significant bit first, in the whole bytes the
// samples fill and one byte more when w is not a multiple of 8 (with w 2
// or 4: words / (8 / w) + 1). That is the block the recording writes, so
// the traces recorded so far read back with it; it holds every sample,
// sometimes with a spare byte. 0 without data words or for an input count
// outside 1 to 32.
int UsbExternalInputBlockLengthOfWords(int dataWords, int externalInputCount);
// The same for a payload of n bytes: its data bytes (n - 1 at high speed,
// where the PID comes in the start word; n otherwise) fill data words of
// four bytes. Traces of the older product (origin 2) hold ceil((n - 2) / 4)
// bytes. The recording, the trace builder and the record accessor all size
// the block through these two functions.
int UsbExternalInputBlockLength(int payloadLength, int speedKind, int origin, int externalInputCount);
