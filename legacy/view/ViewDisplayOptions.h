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

constexpr COLORREF kInvalidDataColor = 0x0000FF;  // field colour 28, reserved
constexpr int kFieldColorCount = 29;

// The colour of device-address cell n (0..49).
COLORREF DefaultDeviceColor(int n);

struct ViewDisplayOptions : LegacyDisplayOptions {
  // The defaults; EOF1 and EOF2 come from the program's default display
  // options when those exist.
  ViewDisplayOptions();
  // Copies (signature, device colours, the two inherited flags and the
  // hiding snapshot stay; EOF1 and EOF2 come from the program's defaults
  // when those exist, else from the source). Nothing for itself.
  void CopyFrom(const ViewDisplayOptions& source);
  // Reads a ".opt" file into these options: 0 (and error text) when the
  // file cannot be opened or is damaged; the options are then unchanged.
  int LoadFromFile(const std::string& path, std::string* error = nullptr);
  // Writes these options as a ".opt" file: 0 (and error text) on failure.
  int SaveToFile(const std::string& path, std::string* error = nullptr) const;
  void SnapshotHiding();
  int HidingChanged() const;

  std::string signature = "Dravo!";
  int reservedWord = 0;
  bool hideCycleStarts = false, hideIsochronous = false;  // the two inherited view commands
  bool generalPageApplied = false;
  std::array<int, 8> hidingSnapshot{};

  std::string name = "default";
  int programFlavour = 0;              // 1: the program presents itself as a trace viewer
  std::array<COLORREF, 29> fieldColors{};        // A[n]: caption ids 2514 + n
  std::array<COLORREF, 50> deviceColors{};  // caption ids 900 + n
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

  ViewDisplayOptions(const ViewDisplayOptions&) = default;
  ViewDisplayOptions& operator=(const ViewDisplayOptions&) = default;

  int Format(fmt::Row row) const { return formats[static_cast<std::size_t>(row)]; }
  bool Msb(msb::Row row) const { return msbFirst[static_cast<std::size_t>(row)] != 0; }
};

// The program's default display options (none before start-up made them).
ViewDisplayOptions* ProgramDisplayOptions();
void SetProgramDisplayOptions(ViewDisplayOptions* options);
// The diagnostic flags of the ".opt" file read last.
std::uint32_t GetDiagnosticFlags();
void SetDiagnosticFlags(std::uint32_t flags);

}  // namespace legacy
