// The USB token CRC5 and data CRC16 computed and checked on packet bytes as
// packet records store them (wire bit order: stored bit 7 went first over the
// bus). Pure functions: any thread.
#pragma once

#include <cstdint>

// The CRC5 of a token (bytes 1, 2 and bits 7-5 of byte 2 covered) or, with
// split set, of a split token (bytes 1, 2 and bits 7-5 of byte 3), in the bit
// order in which it is stored: bit 4 is the first CRC bit on the wire.
std::uint8_t UsbTokenCrc5(const std::uint8_t* packet, int split);

// The CRC16 of a data packet of `length` bytes (PID byte through the last CRC
// byte) as the stored CRC bytes read it: byte length-2 in the high half,
// byte length-1 in the low half. 0 for lengths of 3 or less.
std::uint16_t UsbDataCrc16(const std::uint8_t* packet, int length);

// True when the stored CRC5 (bits 4-0 of byte 2, or of byte 3 for a split
// token) matches.
bool UsbCheckTokenCrc5(const std::uint8_t* packet, int split);

// True when the data packet's CRC16 is right: lengths 4 to 1027 compare the
// computed CRC; length 3 (no data) needs two zero CRC bytes; other lengths
// are never right.
bool UsbCheckDataCrc16(const std::uint8_t* packet, int length);

// The 8 bits of a byte in reverse order (stored <-> true bit order).
std::uint8_t ReverseByteBits(std::uint8_t value);
// The low `width` bits of value in reverse order (for 7-bit addresses,
// 4-bit endpoints, 11-bit frame numbers read from stored bytes).
std::uint32_t ReverseBits(std::uint32_t value, int width);
