// The request block that request decoding exchanges with a USB document's
// GetRequestData: which packet and what is asked (the data stage of its
// transfer, or the setup of its transaction), and what comes back (host
// role, address, the setup bytes and the data in bus bit order). The caller
// owns the block and its buffers. Used on the caller's thread.
#pragma once

#include <cstdint>

#include "trace/LevelItemId.h"

struct UsbRequestData {
  static constexpr std::uint8_t kSetupPidByte = 0xB4;  // SETUP in recorded bit order

  LevelItemId packet = kNoItem;     // in: the packet item
  std::uint32_t mode = 0;           // in: 0 the data stage of the transfer, otherwise the setup
  std::uint8_t pidByte = 0;         // in: the packet's PID byte in recorded bit order
  std::int32_t maxPacketSize = 0;   // in: the endpoint's maximum packet size a decoder gives, 0 none
  std::uint8_t hostRole = 0;        // out: 0 the A-device is host, 1 the B-device
  std::uint8_t addressByte = 0;     // out: byte 0 of the (split) transaction record shifted left by 1
  std::uint8_t* setupBuffer = nullptr;  // in: 8 bytes for the setup data
  std::uint8_t* dataBuffer = nullptr;   // in: the buffer of the data stage
  std::int32_t dataLength = 0;      // in: the size of the data buffer; out: the data bytes stored
};
