// The text formatter behind Format and FormatEx: renders the conversions
// d i u o x X c s (and C S) and %% with the flags - + space # 0, a width and
// a precision (each bounded to kMaxFormatWidth) and the length modifiers
// h hh l ll L (F and N are accepted and ignored), as printf renders them
// for 32-bit integers. Script text never reaches the C library's printf.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kMaxFormatWidth = 4096;

struct ScriptFormatArg {
  bool isInt = true;
  std::int32_t value = 0;
  std::string text;
};

// Formats args into out. strict (FormatEx): false for a missing argument,
// a text conversion of an integer, %n, '*' or a conversion that is not
// rendered. Not strict (Format): conversions without an argument, %n and
// unknown conversions give nothing.
bool ScriptFormat(const std::string& format, const std::vector<ScriptFormatArg>& args, bool strict, std::string& out);
