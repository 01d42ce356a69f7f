/*
 * Converts between a bus position and a signed count of 0.01 ns, and formats both. A stamp holds
 * the two forms side by side: SetTime recomputes the position at once, while after SetPosition the
 * time stays old until UpdateTimeFromPosition runs. Ticks are truncated on the way to a time and
 * rounded on the way back, so that a tick survives the round trip.
 */
#include "trace/CBusTimeStamp.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::uint64_t kLowSecondsRange = 524288;  // 2^19

std::uint32_t ReadU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

void WriteU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

// Equality compares the raw fields, so one instant needs one split of its seconds. High 3 with low
// 524287 makes 524290 seconds, which becomes high 524288 and low 2. The microframe bits and the
// sign are carried over untouched.
void BusPosition::Normalise() {
  const std::uint64_t seconds = Seconds();
  const std::uint32_t low = static_cast<std::uint32_t>(seconds % kLowSecondsRange);
  const std::uint32_t high = static_cast<std::uint32_t>(seconds - low) & ~kSignBit;
  secondsLow = (secondsLow & ~kLowSecondsMask) | low;
  secondsHigh = (secondsHigh & kSignBit) | high;
}

// With the 6-byte form secondsHigh stays 0, so the result is positive and its seconds lie below
// 2^19.
BusPosition BusPosition::FromBytes(const std::uint8_t* bytes, std::size_t count) {
  std::uint8_t full[kStoredSize] = {};
  for (std::size_t i = 0; i < count && i < kStoredSize; ++i) {
    full[i] = bytes[i];
  }
  BusPosition position;
  position.ticks = static_cast<std::uint16_t>(full[0] | full[1] << 8);
  position.secondsLow = ReadU32(full + 2);
  position.secondsHigh = ReadU32(full + 6);
  return position;
}

void BusPosition::ToBytes(std::uint8_t* bytes) const {
  bytes[0] = static_cast<std::uint8_t>(ticks);
  bytes[1] = static_cast<std::uint8_t>(ticks >> 8);
  WriteU32(bytes + 2, secondsLow);
  WriteU32(bytes + 6, secondsHigh);
}

std::int64_t BusPositionToTime(BusPosition& position) {
  position.Normalise();
  // Unsigned arithmetic: seconds beyond the 64-bit range wrap instead of
  // overflowing (they lie some 2.9 years past the origin).
  const std::uint64_t seconds = position.Seconds();
  // One second, microframe 2 and tick 1 give 100000000000 + 25000000 + 1666 = 100025001666.
  std::uint64_t time = seconds * static_cast<std::uint64_t>(CBusTimeStamp::kUnitsPerSecond) +
                       std::uint64_t{position.Microframe()} *
                           static_cast<std::uint64_t>(CBusTimeStamp::kUnitsPerMicroframe);
  // The tick part is truncated, not rounded.
  time += static_cast<std::uint64_t>(static_cast<std::int64_t>(position.ticks * 1666.6666666666667));
  if (position.IsNegative()) {
    time = 0 - time;
  }
  return static_cast<std::int64_t>(time);
}

// Changes the stamp: its position is normalised and its stored time replaced by the value
// returned.
std::int64_t BusPositionToTime(CBusTimeStamp& stamp) {
  stamp.UpdateTimeFromPosition();
  return stamp.Time();
}

BusPosition TimeToBusPosition(std::int64_t time) {
  const bool negative = time < 0;
  // Negating as unsigned also covers the lowest 64-bit value, which has no positive signed
  // counterpart.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(time) : static_cast<std::uint64_t>(time);
  const std::uint64_t seconds = magnitude / CBusTimeStamp::kUnitsPerSecond;
  const std::int64_t rest =
      static_cast<std::int64_t>(magnitude - seconds * CBusTimeStamp::kUnitsPerSecond);
  // The factor is 1 / 12500000. For 100025001666 the rest is 25001666, giving microframe 2 and
  // 1666 units over; 1666 x 0.0006 + 0.5 = 1.4996 gives tick 1, where plain truncation would give
  // 0.
  const std::uint32_t microframe = static_cast<std::uint32_t>(static_cast<double>(rest) * 0.00000008);
  const std::int64_t rest2 =
      rest - static_cast<std::int64_t>(microframe % 8192) * CBusTimeStamp::kUnitsPerMicroframe;
  // Rounded to the nearest tick; a value of 7500 is not carried.
  const std::uint16_t ticks =
      static_cast<std::uint16_t>(static_cast<std::int64_t>(static_cast<double>(rest2) * 0.0006 + 0.5));

  BusPosition position;
  position.ticks = ticks;
  const std::uint32_t low = static_cast<std::uint32_t>(seconds % kLowSecondsRange);
  position.secondsLow = low | (microframe << 19);
  // A 64-bit time holds at most 92233720 seconds, below 2^31, so the mask loses nothing and bit 31
  // is free for the sign.
  position.secondsHigh = static_cast<std::uint32_t>(seconds - low) & ~BusPosition::kSignBit;
  if (negative) {
    position.secondsHigh |= BusPosition::kSignBit;
  }
  return position;
}

void CBusTimeStamp::Clear() {
  position_ = BusPosition{};
  time_ = 0;
}

// The time is copied, not recomputed: a stamp whose time lags behind its position passes that
// state on.
void CBusTimeStamp::Assign(const CBusTimeStamp& other) {
  position_ = other.position_;
  position_.Normalise();
  time_ = other.time_;
}

void CBusTimeStamp::SetTime(std::int64_t time) {
  if (time == 0) {
    Clear();
    return;
  }
  time_ = time;
  UpdatePositionFromTime();
}

void CBusTimeStamp::UpdateTimeFromPosition() {
  time_ = BusPositionToTime(position_);
}

void CBusTimeStamp::UpdatePositionFromTime() {
  position_ = TimeToBusPosition(time_);
  position_.Normalise();
}

std::string CBusTimeStamp::FormatTime() const {
  const double ns = static_cast<double>(time_) * 0.01;
  const double magnitude = ns < 0 ? -ns : ns;
  // The unit is chosen from the unrounded value.
  if (magnitude < 1000.0) {
    return Format("%3.3f ns", ns);
  }
  if (magnitude < 1000000.0) {
    // The two escaped bytes are the micro sign in UTF-8. Since rounding comes after the choice of
    // unit, a time of 99999999 prints as "1000.000" microseconds, not as 1 ms.
    return Format("%7.3f \xC2\xB5s", ns * 0.001);
  }
  if (magnitude < 1000000000.0) {
    return Format("%7.3f ms", ns * 0.000001);
  }
  return Format("%7.3f sec", ns * 0.000000001);
}

std::string CBusTimeStamp::FormatBusPosition(bool hex, int style) const {
  const char* format;
  if (style == 4) {
    // The widths are minimums, so a microframe above 999 still prints whole in the other styles.
    // Second 5, microframe 12, tick 34 reads "00005.0012 0034" here and "00005.012 0034" there.
    format = hex ? "%05llX.%04X %04X" : "%05llu.%04u %04u";
  } else {
    format = hex ? "%05llX.%03X %04X" : "%05llu.%03u %04u";
  }
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(position_.Seconds()),
                position_.Microframe(), position_.Ticks());
  if (position_.IsNegative()) {
    return std::string("- ") + text;
  }
  return text;
}

CBusTimeStamp ShiftTime(const CBusTimeStamp& stamp, double nanoseconds) {
  CBusTimeStamp shifted;
  shifted.Assign(stamp);
  const std::int64_t delta = static_cast<std::int64_t>(nanoseconds * 100.0);  // towards zero
  // Works from the stamp's time alone, so that must be up to date; SetTime then replaces the
  // position copied above. A shift of 1.5 ns subtracts 150 units, and a negative one moves the
  // stamp later.
  shifted.SetTime(stamp.Time() - delta);
  return shifted;
}
