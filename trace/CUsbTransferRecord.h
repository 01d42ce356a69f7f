// The decoded record of a transfer (level 3): 8 bytes, written by the
// transfer decoder and its analysis pass; read by the view, search, request
// decoding, the item data readers and the error index. Address and endpoint
// stay in wire bit order. Plain functions on the caller's bytes: any thread.
//
//   byte 0   bits 0-6 device address; bit 7 direction (1 device-to-host)
//   byte 1   bits 0-3 endpoint; 4 a transaction was answered by STALL;
//            5 complete; 6 channel; 7 host role (of the last transaction)
//   byte 2   bit 0 bad status stage (control); bits 1-2 speed code of the
//            first transaction; 4 contains split transactions; 5-6 type
//            (0 control, 1 isochronous, 2 bulk, 3 interrupt)
//   byte 3   mass-storage command code of a data transfer, 0 when none
//   bytes 4-7 total data bytes, little endian
#pragma once

#include <cstdint>

namespace UsbTransfer {

constexpr int kRecordSize = 8;

constexpr std::uint8_t kInBit = 0x80;          // byte 0
constexpr std::uint8_t kStallBit = 0x10;       // byte 1
constexpr std::uint8_t kCompleteBit = 0x20;    // byte 1
constexpr std::uint8_t kChannelBit = 0x40;     // byte 1
constexpr std::uint8_t kHostRoleBit = 0x80;    // byte 1
constexpr std::uint8_t kBadStatusBit = 0x01;   // byte 2
constexpr std::uint8_t kSplitBit = 0x10;       // byte 2

enum Type { kControl = 0, kIsochronous = 1, kBulk = 2, kInterrupt = 3 };

}  // namespace UsbTransfer

// The accessors of a transfer record, on the caller's bytes: read-only
// through CUsbTransferView, also writing through CUsbTransferRecord.
template <typename Byte>
struct UsbTransferBytes {
  Byte* bytes;

  int GetAddress() const { return bytes[0] & 0x7F; }   // wire bit order
  bool IsIn() const { return (bytes[0] & UsbTransfer::kInBit) != 0; }
  int GetEndpoint() const { return bytes[1] & 0x0F; }  // wire bit order
  bool HasStall() const { return (bytes[1] & UsbTransfer::kStallBit) != 0; }
  bool IsComplete() const { return (bytes[1] & UsbTransfer::kCompleteBit) != 0; }
  int GetChannel() const { return (bytes[1] >> 6) & 1; }
  int GetHostRole() const { return bytes[1] >> 7; }
  bool HasBadStatus() const { return (bytes[2] & UsbTransfer::kBadStatusBit) != 0; }
  int GetSpeedCode() const { return (bytes[2] >> 1) & 3; }
  bool HasSplits() const { return (bytes[2] & UsbTransfer::kSplitBit) != 0; }
  int GetType() const { return (bytes[2] >> 5) & 3; }
  // A control transfer: byte 2 bits 5-7 all clear (byte 2 below 32), the
  // test of the readers that pick out control transfers.
  bool IsControl() const { return (bytes[2] & 0xE0) == 0; }
  int GetCommandCode() const { return bytes[3]; }
  std::uint32_t GetLength() const {
    return std::uint32_t{bytes[4]} | (std::uint32_t{bytes[5]} << 8) | (std::uint32_t{bytes[6]} << 16) |
           (std::uint32_t{bytes[7]} << 24);
  }
};

using CUsbTransferView = UsbTransferBytes<const std::uint8_t>;

struct CUsbTransferRecord : UsbTransferBytes<std::uint8_t> {
  operator CUsbTransferView() const { return CUsbTransferView{bytes}; }
  void SetLength(std::uint32_t n) {
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  }
  void AddLength(std::uint32_t n) { SetLength(GetLength() + n); }
};
