/*
 * Turns the fields of a split token, and the data PID of a transaction, into the texts a row
 * displays. Numeric input is masked to the width of its field, so higher bits do no harm, and then
 * picks texts from small tables. Endpoint types pass through SplitEndpointType first, since the
 * tables and the bulk check use the reversed numbering. The start and end cells also check a rule
 * of the split token and mark themselves as errors when it is broken.
 */
#include "traceview/CUsbSplitCells.h"

#include "traceview/CUsbPacketCells.h"

namespace {
// These three tables are indexed by the result of SplitEndpointType and not by the stored bits,
// which would exchange bulk and isochronous.
const char* const kTypeShort[4] = {"Ctrl", "Iso", "Bulk", "Int"};
const char* const kTypeName[4] = {"Control", "Isochronous", "Bulk", "Interrupt"};
const char* const kTypeWord[4] = {"control", "isochronous", "bulk", "interrupt"};
}  // namespace

int SplitEndpointType(int storedBits) {
  // Swaps the two bits: stored 1 (01) becomes 2, bulk, and stored 2 (10) becomes 1, isochronous; 0
  // and 3 read the same both ways.
  static const int kTypes[4] = {0, 2, 1, 3};
  return kTypes[storedBits & 3];
}

CUsbSplitScCell::CUsbSplitScCell(CTraceLine* row, int sc) : CUsbCell(row, UsbCellKind::kSplitSc) {
  SetValue(1, sc & 1, 0, false);
  captionDescription_ = (sc & 1) ? "This transaction is a Complete-Split transaction"
                                 : "This transaction is a Start-Split transaction";
  SetShortCaption("SC");
  SetWidth(-1.0);
}

CUsbHubAddressCell::CUsbHubAddressCell(CTraceLine* row, std::uint32_t storedBits)
    : CUsbCell(row, UsbCellKind::kHubAddress) {
  // The field has seven bits and the mask drops the rest: 0x85 is passed on as 0x05.
  SetValue(7, storedBits & 0x7F, 0, true);
  captionDescription_ = "USB device address of the hub supporting\nthe specified full/low speed device";
  SetShortCaption("HbA");
  SetWidth(-1.0);
}

CUsbHubPortCell::CUsbHubPortCell(CTraceLine* row, std::uint32_t storedBits) : CUsbCell(row, UsbCellKind::kPort) {
  SetValue(7, storedBits & 0x7F, 0, true);
  captionDescription_ = "Port number on the target hub for which\nfull/low speed traffic is destined";
  SetShortCaption("P");
  SetWidth(-1.0);
}

CUsbSplitStartCell::CUsbSplitStartCell(CTraceLine* row, int s, int storedEt)
    : CUsbCell(row, UsbCellKind::kSplitStart) {
  valueText_ = UsbFormat("%d", s & 1);
  // The test needs the reversed type: with s = 1, stored 1 is bulk and an error, while stored 2 is
  // isochronous and passes. The value still shows the bit as recorded.
  if ((s & 1) && SplitEndpointType(storedEt) == 2) {
    error_ = true;
    captionDescription_ = "Error: For bulk IN/OUT splits,\nthe S field must be set to zero.";
  } else {
    captionDescription_ = "Start";
  }
  SetShortCaption("S");
  SetWidth(-1.0);
}

CUsbSplitEndCell::CUsbSplitEndCell(CTraceLine* row, int e, int sc) : CUsbCell(row, UsbCellKind::kSplitEnd) {
  valueText_ = UsbFormat("%d", e & 1);
  // The same bit is the E field of a start-split and a reserved bit of a complete-split. So e = 1
  // is an error only when sc is 1; with sc = 0 it is plain "End".
  if (sc & 1) {
    captionText_ = "U";
    captionDescription_ = "Unused/reserved: must be 0";
    error_ = (e & 1) != 0;
    SetShortCaption("U");
  } else {
    captionDescription_ = "End";
    SetShortCaption("E");
  }
  SetWidth(-1.0);
}

CUsbSplitEndpointTypeCell::CUsbSplitEndpointTypeCell(CTraceLine* row, int storedEt)
    : CUsbCell(row, UsbCellKind::kSplitEndpointType) {
  const int type = SplitEndpointType(storedEt);
  valueText_ = kTypeShort[type];
  captionDescription_ = std::string("The classic-speed endpoint type is ") + kTypeName[type];
  SetShortCaption("ET");
  SetWidth(-1.0);
}

CUsbSplitKindCell::CUsbSplitKindCell(CTraceLine* row, bool complete, int storedEt)
    : CUsbCell(row, complete ? UsbCellKind::kCompleteSplit : UsbCellKind::kStartSplit) {
  const int type = SplitEndpointType(storedEt);
  valueText_ = kTypeShort[type];
  captionDescription_ = std::string(complete ? "Complete" : "Start") + "-split " + kTypeWord[type] + " transaction";
  SetShortCaption(complete ? "CSplit" : "SSplit");
  SetWidth(-1.0);
}

CUsbSplitSpeedCell::CUsbSplitSpeedCell(CTraceLine* row, bool lowSpeed) : CUsbCell(row, UsbCellKind::kSplitSpeed) {
  valueText_ = lowSpeed ? "Low" : "Full";
  // Built from the value, which must therefore be set first.
  captionDescription_ = valueText_ + " Speed transaction being handled by this Split";
  SetShortCaption("Speed");
  SetWidth(-1.0);
}

CUsbSplitPositionCell::CUsbSplitPositionCell(CTraceLine* row, int s, int e) : CUsbCell(row, UsbCellKind::kPosition) {
  static const char* const kValues[4] = {"Middle", "End", "Beginning", "All"};
  static const char* const kTexts[4] = {
      "High-speed data is the middle of the full-speed data payload",
      "High-speed data is the end of the full-speed data payload",
      "High-speed data is the beginning of the full-speed data payload",
      "High-speed data is all of the full-speed data payload",
  };
  // S is the high bit and E the low one, which fixes the order of both tables: s = 1, e = 0 gives
  // 2, "Beginning", and s = 0, e = 1 gives 1, "End".
  const int index = ((s & 1) << 1) | (e & 1);
  valueText_ = kValues[index];
  captionDescription_ = kTexts[index];
  SetShortCaption("Position");
  SetWidth(-1.0);
}

// The same two bits choose the cell kind and the texts. The codes run against the sequence
// numbers: 3 shows "0", 2 shows "1", 1 shows "2" and 0 shows "M".
CUsbDataPidCell::CUsbDataPidCell(CTraceLine* row, int code)
    : CUsbCell(row, CUsbPidCell::KindOfPid(static_cast<std::uint8_t>(code & 3), 3)) {
  static const char* const kValues[4] = {"M", "2", "1", "0"};
  static const char* const kTexts[4] = {
      "Data PID sequence indicates more data is coming\n(for split or high bandwidth isochronous transaction)",
      "Data PID sequence number is 2\n(for a high-speed, high bandwidth isochronous transaction)",
      "Data PID sequence number is 1",
      "Data PID sequence number is 0",
  };
  captionText_ = "T";
  valueText_ = kValues[code & 3];
  captionDescription_ = kTexts[code & 3];
  SetWidth(-1.0);
}
