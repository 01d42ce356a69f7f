// The time of a record: a bus position (seconds, microframe, 60 MHz tick) and
// the same instant as a signed count of 0.01 ns, each recomputed from the
// other. A plain value: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The 10-byte bus position as stored in trace files (little endian); packet
// records store its first 6 bytes.
struct BusPosition {
  std::uint16_t ticks = 0;         // 60 MHz ticks within the microframe (0-7499)
  std::uint32_t secondsLow = 0;    // bits 0-18: low seconds; bits 19-31: microframe
  std::uint32_t secondsHigh = 0;   // bits 0-30: seconds minus their low 19 bits; bit 31: sign

  static constexpr std::size_t kStoredSize = 10;
  static constexpr std::uint32_t kLowSecondsMask = 0x7FFFF;  // 19 bits
  static constexpr std::uint32_t kSignBit = 0x80000000u;

  std::uint64_t Seconds() const {
    return (secondsLow & kLowSecondsMask) + std::uint64_t{secondsHigh & ~kSignBit};
  }
  unsigned Microframe() const { return secondsLow >> 19; }
  unsigned Ticks() const { return ticks; }
  bool IsNegative() const { return (secondsHigh & kSignBit) != 0; }

  // Moves seconds at or above 2^19 into the high part; keeps the sign.
  void Normalise();

  // Reads count bytes (6 or 10) of the stored form; missing bytes read 0.
  static BusPosition FromBytes(const std::uint8_t* bytes, std::size_t count = kStoredSize);
  // Writes the 10-byte stored form.
  void ToBytes(std::uint8_t* bytes) const;

  friend bool operator==(const BusPosition&, const BusPosition&) = default;
};

class CBusTimeStamp {
 public:  // any thread
  static constexpr std::int64_t kUnitsPerSecond = 100000000000LL;  // 0.01 ns units
  static constexpr std::int64_t kUnitsPerMicroframe = 12500000LL;  // 125 µs

  CBusTimeStamp() = default;

  void Clear();
  // Copies the other's position (normalised) and its time unchanged.
  void Assign(const CBusTimeStamp& other);
  // 0 clears the stamp; any other time is stored and the position recomputed.
  void SetTime(std::int64_t time);
  // Sets the position (callers then call UpdateTimeFromPosition).
  void SetPosition(const BusPosition& position) { position_ = position; }
  void UpdateTimeFromPosition();
  void UpdatePositionFromTime();

  std::int64_t Time() const { return time_; }
  const BusPosition& Position() const { return position_; }

  // "%3.3f ns", "%7.3f µs", "%7.3f ms" or "%7.3f sec" by the magnitude.
  std::string FormatTime() const;
  // Seconds, microframe and ticks: style 4 "%05d.%04d %04d" (hex
  // "%05X.%04X %04X"), other styles "%05d.%03d %04d" ("%05X.%03X %04X");
  // "- " in front of a negative position.
  std::string FormatBusPosition(bool hex, int style) const;

 private:  // state
  BusPosition position_;
  std::int64_t time_ = 0;
};

// Normalises the stamp's position in place and returns the time it denotes.
std::int64_t BusPositionToTime(CBusTimeStamp& stamp);
std::int64_t BusPositionToTime(BusPosition& position);
// The bus position of a time.
BusPosition TimeToBusPosition(std::int64_t time);
// A copy of the stamp moved earlier by nanoseconds.
CBusTimeStamp ShiftTime(const CBusTimeStamp& stamp, double nanoseconds);
