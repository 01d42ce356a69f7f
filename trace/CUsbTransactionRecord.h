// The decoded record of a transaction (level 1): 8 bytes, 13 for a
// transaction opened by a SPLIT token. Written by the transaction decoder
// and its endpoint, toggle and split passes; read by the view, search,
// graphs, reports and request decoding. Addresses and endpoints stay in wire
// bit order. Plain functions on the caller's bytes: any thread.
//
//   byte 0   bit 7 split record; bits 0-6 device address (OTG records: result code)
//   byte 1   bits 0-3 SETUP, IN, OUT, PING seen; 4-5 speed code; 6 channel; 7 host role
//   byte 2   bits 0-4 ACK, NAK, STALL, NYET, ERR; 5 late response; 6-7 transfer marks
//   byte 3   bits 4-7 endpoint; bits 0-3 packet error code
//   word 4-5 bits 5-15 data length (2047 none, 2044 and up: no data); 4 MSB of the
//            first data byte; 2-3 low PID bits of the data packet; 0-1 endpoint type
//   byte 6   bits 0-1 isochronous position in the (micro)frame
//   byte 7   0
//   split:   byte 8, 9 SPLIT token bytes 1 and 2 as stored; byte 10 bits 0-1 ET
//            bits (wire order), 2 E, 5 data error; word 11-12 frame << 5 | microframe
#pragma once

#include <cstdint>
#include <cstring>

namespace UsbTransaction {

constexpr int kRecordSize = 8;
constexpr int kSplitRecordSize = 13;

constexpr std::uint8_t kSplitBit = 0x80;
constexpr std::uint8_t kSetupBit = 0x01;
constexpr std::uint8_t kInBit = 0x02;
constexpr std::uint8_t kOutBit = 0x04;
constexpr std::uint8_t kPingBit = 0x08;
constexpr std::uint8_t kTokenBits = 0x0F;
constexpr std::uint8_t kChannelBit = 0x40;
constexpr std::uint8_t kHostRoleBit = 0x80;
constexpr std::uint8_t kAckBit = 0x01;
constexpr std::uint8_t kNakBit = 0x02;
constexpr std::uint8_t kStallBit = 0x04;
constexpr std::uint8_t kNyetBit = 0x08;
constexpr std::uint8_t kErrBit = 0x10;
constexpr std::uint8_t kLateBit = 0x20;
constexpr std::uint8_t kHandshakeBits = 0x1F;
// Transfer marks of byte 2: the transaction opens a transfer (first) or
// ends one (last).
constexpr std::uint8_t kFirstMarkBit = 0x40;
constexpr std::uint8_t kLastMarkBit = 0x80;
constexpr std::uint8_t kMarkBits = 0xC0;
constexpr std::uint16_t kNoData = 2047;
constexpr std::uint16_t kFirstNoDataValue = 2044;
// The SPLIT token bits of a split record: byte 8 bit 0 SC (a complete
// split), byte 9 bit 0 S, byte 10 bits 0-1 ET, bit 2 E, bit 5 data error.
constexpr std::uint8_t kCompleteSplitBit = 0x01;  // byte 8
constexpr std::uint8_t kSplitSBit = 0x01;         // byte 9
constexpr std::uint8_t kSplitEtBits = 0x03;       // byte 10
constexpr std::uint8_t kSplitEBit = 0x04;         // byte 10
constexpr std::uint8_t kSplitDataErrorBit = 0x20; // byte 10
// The data-length values of On-The-Go records.
constexpr std::uint16_t kOtgSessionRequest = 2045;
constexpr std::uint16_t kOtgHostNegotiation = 2046;

// Packet error codes of byte 3 bits 0-3.
enum ErrorCode {
  kNoError = 0, kBadStuff = 1, kBadCrc5 = 2, kBadCrc16 = 3, kBadLength = 4, kBadToggle = 5,
  kMissingResponse = 6, kLastByteIncomplete = 7
};

}  // namespace UsbTransaction

// The accessors of a transaction record, on the caller's bytes: read-only
// through CUsbTransactionView, also writing through CUsbTransactionRecord.
template <typename Byte>
struct UsbTransactionBytes {
  Byte* bytes;

  bool IsSplit() const { return (bytes[0] & UsbTransaction::kSplitBit) != 0; }
  int GetAddress() const { return bytes[0] & 0x7F; }         // wire bit order
  int GetEndpoint() const { return bytes[3] >> 4; }          // wire bit order
  int GetSpeedCode() const { return (bytes[1] >> 4) & 3; }
  int GetChannel() const { return (bytes[1] >> 6) & 1; }
  int GetHostRole() const { return bytes[1] >> 7; }
  int GetErrorCode() const { return bytes[3] & 0x0F; }
  bool HasToken(std::uint8_t tokenBits) const { return (bytes[1] & tokenBits) != 0; }
  bool HasHandshake(std::uint8_t handshakeBits) const { return (bytes[2] & handshakeBits) != 0; }
  int GetHandshakes() const { return bytes[2] & UsbTransaction::kHandshakeBits; }
  int GetTokens() const { return bytes[1] & UsbTransaction::kTokenBits; }
  bool IsLate() const { return (bytes[2] & UsbTransaction::kLateBit) != 0; }
  std::uint16_t GetWord45() const { return static_cast<std::uint16_t>(bytes[4] | (bytes[5] << 8)); }
  int GetDataLength() const { return GetWord45() >> 5; }
  bool HasData() const { return GetDataLength() < UsbTransaction::kFirstNoDataValue; }
  // An On-The-Go record (host negotiation or session request): it has no
  // token, and its address and endpoint bits hold its check result.
  bool IsOtg() const {
    const int length = GetDataLength();
    return length == UsbTransaction::kOtgSessionRequest || length == UsbTransaction::kOtgHostNegotiation;
  }
  // The most significant bit of the first data byte (a control transfer's
  // direction when the data is a SETUP's request).
  bool HasFirstDataMsb() const { return (GetWord45() & 0x10) != 0; }
  int GetDataPidBits() const { return (GetWord45() >> 2) & 3; }
  int GetEndpointType() const { return GetWord45() & 3; }
  // The SPLIT token of a split record: hub address and port (wire bit
  // order, as stored), SC, S, ET (wire order), E and the data-error mark.
  int GetSplitHubAddress() const { return bytes[8] >> 1; }
  int GetSplitHubPort() const { return bytes[9] >> 1; }
  bool IsCompleteSplit() const { return (bytes[8] & UsbTransaction::kCompleteSplitBit) != 0; }
  bool HasSplitSBit() const { return (bytes[9] & UsbTransaction::kSplitSBit) != 0; }
  int GetSplitEtBits() const { return bytes[10] & UsbTransaction::kSplitEtBits; }
  bool HasSplitEBit() const { return (bytes[10] & UsbTransaction::kSplitEBit) != 0; }
  bool HasSplitDataError() const { return (bytes[10] & UsbTransaction::kSplitDataErrorBit) != 0; }
  // The SPLIT token's bytes 1 and 2 as stored.
  int GetSplitTokenByte1() const { return bytes[8]; }
  int GetSplitTokenByte2() const { return bytes[9]; }
  std::uint16_t GetSplitFrameWord() const { return static_cast<std::uint16_t>(bytes[11] | (bytes[12] << 8)); }
  bool IsIn() const { return (bytes[1] & UsbTransaction::kInBit) != 0; }
  bool HasFirstMark() const { return (bytes[2] & UsbTransaction::kFirstMarkBit) != 0; }
  bool HasLastMark() const { return (bytes[2] & UsbTransaction::kLastMarkBit) != 0; }
  // Transfer marks: bit 0 first (byte 2 bit 6), bit 1 last (byte 2 bit 7).
  int GetBoundaryMarks() const { return bytes[2] >> 6; }
  // 1 SETUP, 2 IN, 3 OUT or PING, 4 none.
  int GetTokenClass() const {
    if (bytes[1] & UsbTransaction::kSetupBit) return 1;
    if (bytes[1] & UsbTransaction::kInBit) return 2;
    if (bytes[1] & (UsbTransaction::kOutBit | UsbTransaction::kPingBit)) return 3;
    return 4;
  }
};

using CUsbTransactionView = UsbTransactionBytes<const std::uint8_t>;

struct CUsbTransactionRecord : UsbTransactionBytes<std::uint8_t> {
  // Bytes 0-3 zero, word 4-5 0xFFE0, bytes 6-7 zero; a split record also
  // zeroes its five split bytes and sets byte 0 bit 7.
  static void Initialise(std::uint8_t* record, bool split) {
    std::memset(record, 0, split ? UsbTransaction::kSplitRecordSize : UsbTransaction::kRecordSize);
    record[4] = 0xE0;
    record[5] = 0xFF;
    if (split) record[0] = UsbTransaction::kSplitBit;
  }

  operator CUsbTransactionView() const { return CUsbTransactionView{bytes}; }
  void SetWord45(std::uint16_t w) {
    bytes[4] = static_cast<std::uint8_t>(w);
    bytes[5] = static_cast<std::uint8_t>(w >> 8);
  }
  void SetSplitFrameWord(std::uint16_t w) {
    bytes[11] = static_cast<std::uint8_t>(w);
    bytes[12] = static_cast<std::uint8_t>(w >> 8);
  }
  // Adds transfer marks (bit 0: byte 2 bit 6, bit 1: byte 2 bit 7).
  void SetBoundaryMarks(int marks) { bytes[2] |= static_cast<std::uint8_t>((marks & 3) << 6); }
  // Clears the handshake bits; the late bit and the marks stay.
  void ClearHandshakes() { bytes[2] &= static_cast<std::uint8_t>(~UsbTransaction::kHandshakeBits); }
};
