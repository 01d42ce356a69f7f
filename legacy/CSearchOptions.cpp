#include "legacy/CSearchOptions.h"

#include "legacy/OlderRecord.h"
#include "trace/UsbCrc.h"

namespace legacy {

CMaskMatch CMaskMatch::ForDevice(int address, int endpoint) {
  CMaskMatch m;
  // Stored bytes: byte 10 holds the address bits reversed in bits 7-1 and
  // the endpoint's first bit in bit 0; byte 11 the other endpoint bits in 7-5.
  const unsigned field = static_cast<unsigned>(address & 0x7F) | (static_cast<unsigned>(endpoint & 0xF) << 7);
  const unsigned stored = ReverseBits(field, 11) << 5;
  if (endpoint == 128) {
    m.mask = 0xFE00;
    m.kind = 1;
  } else {
    m.mask = 0xFFE0;
    m.kind = 2;
  }
  m.value = static_cast<std::uint16_t>(stored & m.mask);
  return m;
}

int CSearchOptions::MatchPacket(const std::uint8_t* record, int length, int extra, std::uint32_t packet,
                                std::uint8_t* roles) {
  *roles = 0;
  if (length < 2 || IsEventRecord(record, length)) return 0;
  const std::uint8_t pidByte = record[9];
  if (!IsValidPid(pidByte)) return 0;
  const int pid = pidByte & 0x0F;
  int match = 0;
  if (pidBits & (1u << pid)) match = 1;
  if (pid == rec::kSof && matchSof) {
    *roles |= role::kHide;
    if (searchKind == 2 || searchKind == 3) match = 1;
  }
  const bool token = pid == rec::kOut || pid == rec::kIn || pid == rec::kSetup;
  if (token) {
    deviceArmed_ = false;
    if (length >= 4 && !tokenMatches.empty()) {
      const std::uint16_t bytes = static_cast<std::uint16_t>((record[10] << 8) | record[11]);
      for (const CMaskMatch& m : tokenMatches) {
        if ((bytes & m.mask) == m.value) deviceArmed_ = true;
      }
    }
    if (deviceArmed_) {
      *roles |= role::kToken;
      match = 1;
    }
  } else if (pid == rec::kData0 || pid == rec::kData1) {
    if (deviceArmed_) *roles |= role::kData;
  } else if (pid == rec::kAck || pid == rec::kNak || pid == rec::kStall) {
    if (deviceArmed_) *roles |= role::kHandshake;
    deviceArmed_ = false;
  } else if (pid != rec::kPre) {
    deviceArmed_ = false;
  }
  (void)extra;
  (void)packet;
  return match;
}

}  // namespace legacy
