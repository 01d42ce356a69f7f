// Writes a VCD dump of the two USB data lines from known packets, as an
// analyzer probe would record them: NRZI, bit stuffing, SYNC, EOP and idle
// periods, at full or low speed. Shared by the import tests and benchmark.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vcdtest {

class VcdWriter {
 public:
  // speed 1 full, 2 low; the timescale is 1 ps.
  explicit VcdWriter(int speed = 1) : bitPs_(speed == 2 ? 666667.0 : 83333.0), speed_(speed) {
    text_ =
        "$date today $end\n$version probe 1.0 $end\n$timescale 1ps $end\n$scope module usb $end\n"
        "$var wire 1 !a Dp $end\n$var wire 1 \"b Dn $end\n$var wire 8 #c bus $end\n$upscope $end\n"
        "$enddefinitions $end\n$dumpvars\n";
    Level(J(), 20);
  }

  int J() const { return speed_ == 2 ? 1 : 2; }
  int K() const { return speed_ == 2 ? 2 : 1; }
  double BitPs() const { return bitPs_; }
  double Now() const { return now_; }

  // Holds a line state (0 SE0, 1 D- high, 2 D+ high, 3 both high) for a
  // number of bit times.
  void Level(int state, double bits) { Hold(state, bits * bitPs_); }
  void Hold(int state, double ps) {
    char line[64];
    std::snprintf(line, sizeof line, "#%.0f\n", now_);
    text_ += line;
    text_ += (state & 2) ? "1!a\n" : "0!a\n";
    text_ += (state & 1) ? "1\"b\n" : "0\"b\n";
    if (++changes_ % 16 == 0) text_ += "b1010 #c\n";  // another signal's vector
    now_ += ps;
  }
  // A packet from idle J: SYNC, the bytes (first bit of each byte in bit 0)
  // with stuffing, an EOP of eopBits SE0 bit times and one J bit.
  void Packet(const std::vector<std::uint8_t>& bytes, double eopBits = 2) {
    std::vector<int> bits = {0, 0, 0, 0, 0, 0, 0, 1};
    int ones = 1;
    for (std::uint8_t b : bytes)
      for (int i = 0; i < 8; ++i) {
        const int bit = (b >> i) & 1;
        bits.push_back(bit);
        ones = bit ? ones + 1 : 0;
        if (ones == 6) {
          bits.push_back(0);
          ones = 0;
        }
      }
    int state = J();
    int run = 0;
    for (int bit : bits) {
      if (bit == 0) {
        if (run > 0) Level(state, run);
        state = state == J() ? K() : J();
        run = 1;
      } else {
        ++run;
      }
    }
    Level(state, run);
    Level(0, eopBits);
    Level(J(), 1);
  }
  // Idle J for a time in ps.
  void Idle(double ps) { Hold(J(), ps); }
  // Ends the dump with a last time line.
  const std::string& Finish() {
    char line[64];
    std::snprintf(line, sizeof line, "#%.0f\n", now_);
    text_ += line;
    return text_;
  }
  std::string& Text() { return text_; }

 private:
  std::string text_;
  double bitPs_;
  int speed_;
  double now_ = 0;
  long changes_ = 0;
};

}  // namespace vcdtest
