/*
 * Sorts each closed transaction into one category by the PID kinds seen in it and adds it to the
 * setup, in or out counters of its endpoint. CountTransaction picks the group from the number
 * ClassifyTransaction returns (1-4 in, 5-8 out, 9-11 setup), so the numbering must stay the same
 * in both.
 */
#include "legacy/TransactionStatsEntry.h"

#include <cstring>

#include "trace/UsbCrc.h"

namespace legacy {

// Token bytes hold the low bit first: 0xA1 0x00 gives address 5 from the upper seven bits, and
// endpoint 1 from the bit left over plus the next three.
TransactionStatsEntry::TransactionStatsEntry(const std::uint8_t* token)
    : address(ReverseByteBits(static_cast<std::uint8_t>(token[2] & 0xFE))),
      endpoint(static_cast<int>(ReverseBits(((token[2] & 1u) << 3) | (token[3] >> 5), 4))) {}

int TransactionStatsEntry::ClassifyTransaction(std::uint32_t mask) {
  const bool data = mask & ((1u << 2) | (1u << 3));
  const bool nak = mask & (1u << 10), ack = mask & (1u << 11);
  if (mask & (1u << 4)) {
    if (!data || (!nak && !ack)) return 11;
    if (nak && ack) return 0;
    return nak ? 9 : 10;
  }
  if (mask & (1u << 6)) {
    if (nak && ack) return 0;
    if (data) {
      if (!nak && !ack) return 3;
      return nak ? 1 : 2;
    }
    // Without data, an IN that has no NAK counts as an error, even if an ACK was seen.
    return nak ? 4 : 1;
  }
  if (mask & (1u << 7)) {
    if (!data) return 8;
    if (nak && ack) return 0;
    if (!nak && !ack) return 7;
    return nak ? 5 : 6;
  }
  return 0;
}

bool TransactionStatsEntry::CountTransaction(std::uint32_t packet, int dataLength, std::uint32_t mask,
                                             const std::uint8_t* request) {
  const int category = ClassifyTransaction(mask);
  Group* g = category >= 9 ? &setup : category >= 5 ? &out : &in;
  switch (category) {
    case 0:
      return false;
    case 1: case 8: case 11:
      ++g->total;
      ++g->error;
      break;
    case 2: case 6: case 10:
      ++g->total, ++g->valid, ++g->ack;
      g->attempted += dataLength;
      g->delivered += dataLength;
      break;
    case 3: case 7:
      ++g->total, ++g->valid, ++g->none;
      g->attempted += dataLength;
      g->delivered += dataLength;
      break;
    case 4:
      ++g->total, ++g->valid, ++g->nak;
      break;
    case 5: case 9:
      ++g->total, ++g->valid, ++g->nak;
      // A NAK leaves the data undelivered, so only attempted grows.
      g->attempted += dataLength;
      break;
  }
  if (category >= 9) {
    Control c;
    c.packet = packet;
    // Without request bytes the transfer is still listed, with eight zeros.
    if (request) std::memcpy(c.bytes, request, 8);
    controls.push_back(c);
  }
  return true;
}

}  // namespace legacy
