/*
 * Decodes the stored packet record: sizes and block offsets come from its length-table entry,
 * times from bit fields in the head. The functions share one layout, eight head bytes, then the
 * payload, then the appended blocks. RecordTimeNs, RecordTicks and EncodeTimestamp must agree on
 * the same fields.
 */
#include "legacy/OlderRecord.h"

#include <cmath>
#include <cstdio>

#include "trace/UsbCrc.h"

namespace legacy {

// The head-only flag outranks the appended one. Outside mode 3 an appended block has one byte for
// each payload byte after the first, so an 11-byte payload gives 8 + 10 = 18. An appended entry
// with a payload under two bytes gives 0, without even the head.
int RecordExtraSize(std::uint16_t entry, int mode) {
  const int b = entry & rec::kLengthMask;
  if (entry & rec::kHeadOnly) return 8;
  const bool appended = (entry & rec::kAppended) != 0;
  if (mode != 3) {
    if (!appended) return 8;
    return b < 2 ? 0 : b + 7;
  }
  if (appended) {
    if (b < 2) return 0;
    if (b < 4) return b + 7;
    return (5 * b - 4) / 4 + 8;
  }
  return b >= 4 ? b / 4 + 8 : 8;
}

int SignalBlockOffset(std::uint16_t entry, int mode) {
  return mode == 3 ? (entry & rec::kLengthMask) + 8 : 0;
}

int SignalSampleCount(std::uint16_t entry, int mode) {
  const int b = entry & rec::kLengthMask;
  return mode == 3 && b >= 4 ? (b - 2) / 2 : 0;
}

int AppendedBlockOffset(std::uint16_t entry, int mode) {
  if (!(entry & rec::kAppended)) return 0;
  const int b = entry & rec::kLengthMask;
  if (mode != 3) return b + 8;
  if (b < 2) return 0;
  if (b < 4) return b + 8;
  return (b - 4) / 2 + b + 9;
}

namespace {
unsigned U16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
}  // namespace

// The seconds are split: bits 10-13 of the middle word hold the low four bits, the last word the
// upper fourteen. Words 6000, 0x0805 and 1 read as 0.5 ms, 5 ms and 16 + 2 s, so 18.0055 s.
double RecordTimeNs(const std::uint8_t* head) {
  const unsigned w2 = U16(head + 2), w4 = U16(head + 4), w6 = U16(head + 6);
  const unsigned second = ((w6 << 4) & 0x3FFFF) | ((w4 >> 10) & 0xF);
  return (w2 & 0x3FFF) * rec::kTickNs + (w4 & 0x3FF) * 1e6 + second * 1e9;
}

std::int64_t RecordTicks(const std::uint8_t* head) {
  const unsigned w2 = U16(head + 2), w4 = U16(head + 4), w6 = U16(head + 6);
  const std::int64_t second = ((w6 << 4) & 0x3FFFF) | ((w4 >> 10) & 0xF);
  return ((w4 & 0x3FF) + 1000 * second) * 12000 + (w2 & 0x3FFF);
}

// Truncates at each step and keeps the seconds modulo 262144; head bytes 0 and 1 stay as they are.
void EncodeTimestamp(std::uint8_t* head, double ns) {
  const double total = ns * 1e-9;
  const std::int64_t s = static_cast<std::int64_t>(total);
  const double f = (total - static_cast<double>(s)) * 1000.0;
  const std::int64_t m = static_cast<std::int64_t>(f);
  const unsigned w6 = static_cast<unsigned>((s >> 4) & 0x3FFF);
  const unsigned w4 = static_cast<unsigned>(((s & 0xF) << 10) | (m & 0x3FF));
  const unsigned w2 = static_cast<unsigned>(static_cast<std::int64_t>((f - static_cast<double>(m)) * 12000.0) & 0x3FFF);
  head[2] = static_cast<std::uint8_t>(w2);
  head[3] = static_cast<std::uint8_t>(w2 >> 8);
  head[4] = static_cast<std::uint8_t>(w4);
  head[5] = static_cast<std::uint8_t>(w4 >> 8);
  head[6] = static_cast<std::uint8_t>(w6);
  head[7] = static_cast<std::uint8_t>(w6 >> 8);
}

// Bits 5 and 6 move down to bits 4 and 5 of the count, so 0x35 gives 16 + 5 + 4 = 25. Results run
// from 4 to 67.
int EopQuarterBits(const std::uint8_t* head) {
  const std::uint8_t b = head[1];
  if (!(b & 0x10)) return -1;
  return (((b >> 1) & 0x30) | (b & 0x0F)) + 4;
}

std::uint8_t TokenCrc5(const std::uint8_t* packet) { return UsbTokenCrc5(packet + 1, 0); }

bool IsTokenCrc5Good(const std::uint8_t* packet) { return UsbCheckTokenCrc5(packet + 1, 0); }

std::uint16_t DataCrc16(const std::uint8_t* packet, int length) {
  return length <= 4 ? 0 : UsbDataCrc16(packet + 1, length - 1);
}

bool IsDataCrc16Good(const std::uint8_t* packet, int length) {
  // With no data bytes the CRC is zero, so two zero bytes after the PID pass.
  if (length == 4) return packet[2] == 0 && packet[3] == 0;
  if (length < 4) return false;
  return UsbDataCrc16(packet + 1, length - 1) ==
         static_cast<std::uint16_t>((packet[length - 2] << 8) | packet[length - 1]);
}

// The run of ones carries over byte borders: one 0xFF counts 9 bits, two in a row 18.
int CountBitTimesWithStuffing(const std::uint8_t* bytes, int count) {
  int bits = 0, ones = 0;
  for (int i = 0; i < count; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      ++bits;
      if (bytes[i] & (1 << bit)) {
        if (++ones == 6) {
          ++bits;
          ones = 0;
        }
      } else {
        ones = 0;
      }
    }
  }
  return bits;
}

std::string FormatDuration(double ns) {
  char text[64];
  // The upper limit is just under 262144 s, the reach of the head's 18-bit seconds. The negated
  // comparison is what catches NaN.
  if (!(ns >= 0) || ns >= 262143999999999.0) return "?????";  // negative or not a number
  if (ns < 1000) std::snprintf(text, sizeof text, "%d ns", static_cast<int>(ns));
  else if (ns < 1e6) std::snprintf(text, sizeof text, "%7.3f \xC2\xB5s", ns / 1000);
  else if (ns < 1e9) std::snprintf(text, sizeof text, "%7.3f ms", ns / 1e6);
  else std::snprintf(text, sizeof text, "%6.3f sec", ns / 1e9);
  return text;
}

std::string ToCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace legacy
