// The display options that the older trace view, its rows and cells read:
// the hiding rules of the document's options plus field colours, formats,
// bit orders, hidden fields, zoom, wrapping and the time presentation.
// One instance per child frame and the program's defaults. User-interface
// thread.
#pragma once

#include <array>
#include <string>

#include "legacy/LegacyDisplayOptions.h"
#include "platform/core/Types.h"

namespace legacy {

// Rows of the field formats and of the bit-order flags.
namespace fmt {
enum Row { kSync = 0, kPid, kAddr, kEndp, kDataLength, kData, kTime, kFrame, kCrc, kUserData };
constexpr int kHex = 0, kDecimal = 1, kBinary = 2, kAscii = 3;
}  // namespace fmt
namespace msb {
enum Row { kSync = 0, kPid, kAddr, kEndp, kData, kFrame, kCrc };
}  // namespace msb

struct ViewDisplayOptions : LegacyDisplayOptions {
  ViewDisplayOptions() {
    fieldColors.fill(0xFFFFFF);
    fieldColors[28] = 0x0000FF;  // reserved for invalid data
    transactionColors.fill(0xFFFFFF);
  }

  std::string name = "default";
  int programFlavour = 0;              // 1: the program presents itself as a trace viewer
  std::array<COLORREF, 29> fieldColors{};        // A[n]: caption ids 2514 + n
  std::array<COLORREF, 50> transactionColors{};  // B[n]: caption ids 900 + n
  bool dataFieldsCollapsed = false;
  int zoom = 5;                        // 0..10
  bool hideUserData = false, hideTime = false, hideSpeed = false, hideData = false, hideAddr = false,
       hideCrc5 = false, hideCrc16 = false, hideEndp = false, hideEop = false, hideFrame = false,
       hidePid = false, hideSync = false;
  int timePresentation = 1;            // 0 time stamp, 1 idle, 2 idle in bit times
  std::array<int, 16> formats{2, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  std::array<int, 7> msbFirst{0, 1, 1, 1, 1, 1, 1};
  bool tips = true;
  bool eopBitTime = true;
  std::uint32_t diagnosticFlags = 0;
  bool wrap = true;
  int secondaryIndent = 0;             // pixels; used when above 6

  int Format(fmt::Row row) const { return formats[static_cast<std::size_t>(row)]; }
  bool Msb(msb::Row row) const { return msbFirst[static_cast<std::size_t>(row)] != 0; }
};

}  // namespace legacy
