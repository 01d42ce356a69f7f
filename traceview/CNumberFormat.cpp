/*
 * Settles the print format once, in the constructor, so that Format only applies the stored
 * choice: binary digits first, else the printf format, else an empty string.
 */
#include "traceview/CNumberFormat.h"

#include <cstdio>

#include "displayoptions/CDisplayOptions.h"

namespace {
const char* const kHexFormats[15] = {"0x%X",    "0x%01X",  "0x%02X",  "0x%03X",  "0x%04X",
                                     "0x%05X",  "0x%06X",  "0x%07X",  "0x%08X",  "0x%09X",
                                     "0x%010X", "0x%011X", "0x%012X", "0x%013X", "0x%014X"};
}  // namespace

CNumberFormat::CNumberFormat(const CDisplayOptions* options, int kind, int digits) {
  const int format = options != nullptr ? options->GetCellFormat(kind) : 2;
  switch (format) {
    case 2: format_ = "%d"; break;
    case 3:
      format_ = "%d";
      binaryDigits_ = digits;
      break;
    case 1:
    case 4:
      // A digit count outside 0 to 14 leaves format_ empty, and Format then prints nothing.
      if (digits >= 0 && digits < 15) format_ = kHexFormats[digits];
      break;
    default: break;
  }
}

void CNumberFormat::Format(std::string& out, std::uint32_t value) const {
  if (binaryDigits_ > 0) {
    out.assign(static_cast<std::size_t>(binaryDigits_), '0');
    // Bit 0 lands in the last character: 5 with 4 digits gives 0101. Stopping at 32 keeps the
    // shift valid, and further places stay 0.
    for (int i = 0; i < binaryDigits_ && i < 32; ++i) {
      if ((value >> i) & 1u) out[static_cast<std::size_t>(binaryDigits_ - 1 - i)] = '1';
    }
    return;
  }
  out.clear();
  if (format_.empty()) return;
  char text[48];
  std::snprintf(text, sizeof text, format_.c_str(), value);
  out = text;
}
