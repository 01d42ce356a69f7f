// The packet record of the older ".usb" trace file and the small packet
// utilities around it: record sizes from the length-table entry, the time in
// a record head, CRC checks and duration texts. Pure functions: any thread.
#pragma once

#include <cstdint>
#include <string>

namespace legacy {

namespace rec {
constexpr int kHeadSize = 8;
constexpr std::uint8_t kEventFlags = 0xF2;    // flag bits of a bus event (with an 8-byte payload)
constexpr std::uint8_t kLowSpeed = 0x04;
constexpr std::uint8_t kNotGenerated = 0x02;
constexpr std::uint8_t kOrderBit = 0x01;
constexpr std::uint16_t kLengthMask = 0x07FF;
constexpr std::uint16_t kHeadOnly = 0x1000;
constexpr std::uint16_t kOutsideTransaction = 0x2000;
constexpr std::uint16_t kOpensTransaction = 0x4000;
constexpr std::uint16_t kAppended = 0x8000;
constexpr double kTickNs = 1000.0 / 12.0;           // 83.333 ns
constexpr double kQuarterBitNs = 1000.0 / 48.0;     // 20.833 ns

// PID nibbles (low nibble of the stored PID byte).
enum Pid : int { kOut = 7, kIn = 6, kSof = 5, kSetup = 4, kData0 = 3, kData1 = 2,
                 kAck = 11, kNak = 10, kStall = 8, kPre = 12 };
}  // namespace rec

// Extra size of a record (head and appended blocks) for its table entry and
// the recording mode (1 ordinary, 2 long stamps, 3 external signals saved).
int RecordExtraSize(std::uint16_t entry, int mode);
int SignalBlockOffset(std::uint16_t entry, int mode);
int SignalSampleCount(std::uint16_t entry, int mode);
int AppendedBlockOffset(std::uint16_t entry, int mode);

// A record is a bus event when its flags have any of 0xF2 and its payload is
// 8 bytes long.
inline bool IsEventRecord(const std::uint8_t* record, int payload) {
  return (record[0] & rec::kEventFlags) != 0 && payload == 8;
}
// A PID byte is valid when its high nibble is the complement of its low one.
inline bool IsValidPid(std::uint8_t pid) { return ((pid >> 4) ^ (pid & 0x0F)) == 0x0F; }

// Time of a record head in ns.
double RecordTimeNs(const std::uint8_t* head);
// Time of a record head in 1/12 us units (the image's sample arithmetic).
std::int64_t RecordTicks(const std::uint8_t* head);
// Writes a time into a record head (bytes 2-7).
void EncodeTimestamp(std::uint8_t* head, double ns);
// End-of-packet length in quarter bit times, -1 when the head has none.
int EopQuarterBits(const std::uint8_t* head);

// CRC checks on packet bytes as stored (byte 0 SYNC, byte 1 PID).
bool IsTokenCrc5Good(const std::uint8_t* packet);
bool IsDataCrc16Good(const std::uint8_t* packet, int length);
std::uint8_t TokenCrc5(const std::uint8_t* packet);
std::uint16_t DataCrc16(const std::uint8_t* packet, int length);

// Bits on the wire of stored bytes, one stuffed bit after every six ones.
int CountBitTimesWithStuffing(const std::uint8_t* bytes, int count);

// "%d ns", "%7.3f µs", ... or "?????".
std::string FormatDuration(double ns);

// Bytes of a string with every lone "\n" made "\r\n" (a "\r\n" stays one).
std::string ToCrLf(const std::string& text);

}  // namespace legacy
