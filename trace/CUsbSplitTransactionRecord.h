// The decoded record of a split transaction (level 2): 10 bytes whose first
// eight have the layout of a transaction record (CUsbTransactionRecord), taken
// from the start split and summarising the outcome of the whole split
// transaction. Written by the split decoder; read by the transfer decoder,
// the view, search and the item data readers. Plain functions on the
// caller's bytes: any thread.
//
//   bytes 0-3 as the start split's record (byte 0 bit 7 stays set); byte 1
//            bits 4-5 the speed of the device behind the hub (1 full, 2 low);
//            byte 2 bits 0-4 the outcome's handshakes, bits 6-7 transfer marks
//   word 4-5 data length accumulated over the split transaction, data PID,
//            endpoint type of the SPLIT token (true value)
//   byte 8   hub address (wire bit order) in bits 0-6; bit 7 ended with STALL or ERR
//   byte 9   hub port (wire bit order) in bits 0-6; bit 7 ended after three
//            complete splits without any response
#pragma once

#include <cstdint>

#include "trace/CUsbTransactionRecord.h"

namespace UsbSplitTransaction {

constexpr int kRecordSize = 10;
constexpr std::uint8_t kStallOrErrEndBit = 0x80;   // byte 8
constexpr std::uint8_t kNoResponseEndBit = 0x80;   // byte 9

// The start-split mark the split decoder sets in byte 2 of the start split
// that opened a split transaction (read by the transfer decoder): the
// transaction record's first-transfer mark.
constexpr std::uint8_t kStartSplitMark = UsbTransaction::kFirstMarkBit;

}  // namespace UsbSplitTransaction

// The accessors of a split-transaction record, on the caller's bytes:
// read-only through CUsbSplitTransactionView, also writing through
// CUsbSplitTransactionRecord. Its first eight bytes read as a transaction
// record (Transaction()).
template <typename Byte>
struct UsbSplitTransactionBytes {
  Byte* bytes;

  UsbTransactionBytes<Byte> Transaction() const { return {bytes}; }
  // The speed of the device behind the hub: 1 full, 2 low.
  int GetDeviceSpeedCode() const { return (bytes[1] >> 4) & 3; }
  int GetHubAddress() const { return bytes[8] & 0x7F; }   // wire bit order
  int GetHubPort() const { return bytes[9] & 0x7F; }      // wire bit order
  bool EndedWithStallOrErr() const { return (bytes[8] & UsbSplitTransaction::kStallOrErrEndBit) != 0; }
  bool EndedWithoutResponse() const { return (bytes[9] & UsbSplitTransaction::kNoResponseEndBit) != 0; }
};

using CUsbSplitTransactionView = UsbSplitTransactionBytes<const std::uint8_t>;

struct CUsbSplitTransactionRecord : UsbSplitTransactionBytes<std::uint8_t> {
  operator CUsbSplitTransactionView() const { return CUsbSplitTransactionView{bytes}; }
  void SetEndedWithStallOrErr() { bytes[8] |= UsbSplitTransaction::kStallOrErrEndBit; }
  void SetEndedWithoutResponse() { bytes[9] |= UsbSplitTransaction::kNoResponseEndBit; }
};
