/*
 * Checks the conversions between a time in 10-picosecond units and a bus position of seconds,
 * microframes and ticks, in both directions. One second is 100000000000 units, a microframe
 * 12500000 and a tick 1666.67, so the tick part is where rounding shows. The remaining tests cover
 * the text forms, shifting and the stored bytes.
 */
#include "trace/CBusTimeStamp.h"

#include <gtest/gtest.h>

namespace {

// Builds a position field by field, independently of the conversions under test. The low word
// takes the seconds below 2^19 with the microframe above them; the high word takes the rest as a
// multiple of 524288, with the sign in its top bit. 524290 seconds become 2 and 524288.
BusPosition Position(std::uint64_t seconds, unsigned microframe, unsigned ticks, bool negative = false) {
  BusPosition p;
  p.ticks = static_cast<std::uint16_t>(ticks);
  p.secondsLow = static_cast<std::uint32_t>(seconds % 524288) | (microframe << 19);
  p.secondsHigh = static_cast<std::uint32_t>(seconds - seconds % 524288) | (negative ? 0x80000000u : 0);
  return p;
}

CBusTimeStamp FromTime(std::int64_t time) {
  CBusTimeStamp stamp;
  stamp.SetTime(time);
  return stamp;
}

TEST(CBusTimeStamp, PositionFromTime) {
  struct Case {
    std::int64_t time;
    std::uint64_t seconds;
    unsigned microframe;
    unsigned ticks;
  };
  // Ticks round to the nearest: 1666 units are just under one tick and give 1, while 833 lie just
  // below half a tick and give 0.
  const Case cases[] = {
      {100000000000LL, 1, 0, 0},     // one second
      {12500000, 0, 1, 0},           // 125 µs
      {1666, 0, 0, 1},               // 16.66 ns rounds to one tick
      {833, 0, 0, 0},
      {12500000 - 500, 0, 0, 7500},  // last half tick: 7500, not carried
      {524289LL * 100000000000LL, 524289, 0, 0},
  };
  for (const Case& c : cases) {
    const CBusTimeStamp stamp = FromTime(c.time);
    SCOPED_TRACE(c.time);
    // The time is kept as it was set, not derived from the rounded ticks: 833 stays 833 although
    // its position has 0 ticks.
    EXPECT_EQ(stamp.Time(), c.time);
    EXPECT_EQ(stamp.Position().Seconds(), c.seconds);
    EXPECT_EQ(stamp.Position().Microframe(), c.microframe);
    EXPECT_EQ(stamp.Position().Ticks(), c.ticks);
    EXPECT_FALSE(stamp.Position().IsNegative());
    EXPECT_LT(stamp.Position().secondsLow & 0x7FFFFu, 524288u);
  }
  // Seconds at or above 2^19 use the high part.
  const CBusTimeStamp late = FromTime(524289LL * 100000000000LL);
  EXPECT_EQ(late.Position().secondsLow & 0x7FFFFu, 1u);
  EXPECT_EQ(late.Position().secondsHigh, 524288u);
}

TEST(CBusTimeStamp, TimeZeroClearsTheStamp) {
  CBusTimeStamp stamp = FromTime(12345);
  // The stamp held 7 ticks before, so anything left over from them would show.
  stamp.SetTime(0);
  EXPECT_EQ(stamp.Position(), BusPosition{});
  EXPECT_EQ(stamp.Time(), 0);
  EXPECT_EQ(stamp.FormatTime(), "0.000 ns");
}

TEST(CBusTimeStamp, TimeFromPositionTruncatesTheTickPart) {
  CBusTimeStamp stamp;
  stamp.SetPosition(Position(1, 7999, 7499));
  // The position is set first and the time then derived from it; reading Time() comes after both
  // steps.
  stamp.UpdateTimeFromPosition();
  // 7499 x 1666.666... = 12498333.33 -> 12498333.
  EXPECT_EQ(stamp.Time(), 100000000000LL + 7999LL * 12500000LL + 12498333LL);

  // An unnormalised position is normalised first.
  BusPosition raw;
  raw.secondsLow = 0x7FFFF;         // 524287 low seconds
  raw.secondsHigh = 1;              // plus 1: 524288 in all
  // The call also changes its argument: the full low seconds and the stray 1 of the high part join
  // into 524288, which the next checks find in the high part alone.
  EXPECT_EQ(BusPositionToTime(raw), 524288LL * 100000000000LL);
  EXPECT_EQ(raw.secondsLow & 0x7FFFFu, 0u);
  EXPECT_EQ(raw.secondsHigh, 524288u);
}

TEST(CBusTimeStamp, NegativeTimesKeepTheirMagnitudeAndSetTheSign) {
  const CBusTimeStamp stamp = FromTime(-(100000000000LL + 3 * 12500000LL));
  EXPECT_TRUE(stamp.Position().IsNegative());
  EXPECT_EQ(stamp.Position().Seconds(), 1u);
  EXPECT_EQ(stamp.Position().Microframe(), 3u);
  EXPECT_EQ(stamp.FormatBusPosition(false, 4), "- 00001.0003 0000");

  CBusTimeStamp back;
  back.SetPosition(stamp.Position());
  back.UpdateTimeFromPosition();
  // Exact because this time is a whole number of microframes; a time between two ticks would come
  // back changed.
  EXPECT_EQ(back.Time(), stamp.Time());
}

// Values from microseconds up are padded to seven characters, nanoseconds are not. The two escaped
// bytes are the micro sign in UTF-8.
TEST(CBusTimeStamp, FormatTimePicksTheUnitFromTheUnroundedValue) {
  const struct {
    std::int64_t time;
    const char* text;
  } cases[] = {
      {99999, "999.990 ns"},
      {100000, "  1.000 \xC2\xB5s"},            // exactly 1000 ns
      {-150000, " -1.500 \xC2\xB5s"},
      {12500000, "125.000 \xC2\xB5s"},
      {123456789000LL, "  1.235 sec"},
      {250000000LL, "  2.500 ms"},
      {-5, "-0.050 ns"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FromTime(c.time).FormatTime(), c.text) << c.time;
  }
}

TEST(CBusTimeStamp, FormatBusPositionStyles) {
  CBusTimeStamp stamp;
  // In hexadecimal 31 is 1F, 1000 is 3E8 and 7499 is 1D4B. The second argument sets the
  // microframe's width: four digits for 4, three for 0 and 1.
  stamp.SetPosition(Position(31, 1000, 7499));
  EXPECT_EQ(stamp.FormatBusPosition(false, 4), "00031.1000 7499");
  EXPECT_EQ(stamp.FormatBusPosition(true, 4), "0001F.03E8 1D4B");
  stamp.SetPosition(Position(31, 5, 12));
  EXPECT_EQ(stamp.FormatBusPosition(false, 0), "00031.005 0012");
  EXPECT_EQ(stamp.FormatBusPosition(true, 1), "0001F.005 000C");
}

TEST(CBusTimeStamp, AssignShiftAndStoredBytes) {
  CBusTimeStamp source = FromTime(100000000000LL);
  CBusTimeStamp copy;
  copy.Assign(source);
  EXPECT_EQ(copy.Time(), source.Time());
  EXPECT_EQ(copy.Position(), source.Position());

  // 1.5 ns earlier: 150 units.
  const CBusTimeStamp shifted = ShiftTime(source, 1.5);
  // Going back across the full second borrows from it, which leaves second 0 and the last
  // microframe, 7999.
  EXPECT_EQ(shifted.Time(), 100000000000LL - 150);
  EXPECT_EQ(shifted.Position().Seconds(), 0u);
  EXPECT_EQ(shifted.Position().Microframe(), 7999u);
  // A negative shift moves the stamp later: 0.019 ns are 1.9 units, of which 1 counts.
  EXPECT_EQ(ShiftTime(source, -0.019).Time(), 100000000000LL + 1);  // truncated towards zero

  const BusPosition p = Position(524288 + 2, 0x1ABC, 0x1234, true);
  std::uint8_t bytes[10];
  p.ToBytes(bytes);
  // Ticks, low word and high word follow each other, each lowest byte first. The low word is
  // 0x1ABC << 19 plus 2, so 0xD5E00002; the high word is 0x80080000, the sign bit and 524288.
  const std::uint8_t expected[10] = {0x34, 0x12, 0x02, 0x00, 0xE0, 0xD5, 0x00, 0x00, 0x08, 0x80};
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 10), std::vector<std::uint8_t>(expected, expected + 10));
  EXPECT_EQ(BusPosition::FromBytes(bytes), p);
  // A packet record's 6 bytes: no high part.
  const BusPosition shortForm = BusPosition::FromBytes(bytes, 6);
  // The short form loses the sign and the multiple of 524288 seconds, so this position reads back
  // as 2 seconds.
  EXPECT_EQ(shortForm.secondsHigh, 0u);
  EXPECT_EQ(shortForm.secondsLow, p.secondsLow);
}

}  // namespace
