// How the number cells print a number: by the format of their kind in the
// display options, decimal, hexadecimal with a digit count, or a fixed
// count of binary digits. A value; user-interface thread.
#pragma once

#include <cstdint>
#include <string>

class CDisplayOptions;

class CNumberFormat {
 public:
  // Format 2 decimal; 3 binary with `digits` digits (decimal when 0);
  // 1 and 4 hexadecimal "0x" with `digits` digits (0 to 14: at least that
  // many); any other format prints nothing.
  CNumberFormat(const CDisplayOptions* options, int kind, int digits);

  void Format(std::string& out, std::uint32_t value) const;
  const std::string& FormatString() const { return format_; }
  int BinaryDigits() const { return binaryDigits_; }

 private:
  std::string format_;
  int binaryDigits_ = 0;
};
