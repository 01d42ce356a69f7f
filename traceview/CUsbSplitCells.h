// The fields of a split token and of a split transaction: start/complete,
// hub address, port, start and end bits, endpoint type, the split kind,
// speed and position summaries, and the data-PID sequence cell of a
// transaction's data phase. Bits are given as stored (wire order); a 2-bit
// endpoint type is reversed before use (stored 1 is bulk, 2 isochronous).
// User-interface thread.
#pragma once

#include <cstdint>

#include "traceview/CUsbCell.h"

// The endpoint type (0 control, 1 isochronous, 2 bulk, 3 interrupt) of the
// 2-bit field as a split token stores it.
int SplitEndpointType(int storedBits);

class CUsbSplitScCell : public CUsbCell {
 public:
  CUsbSplitScCell(CTraceLine* row, int sc);
};

class CUsbHubAddressCell : public CUsbCell {
 public:
  CUsbHubAddressCell(CTraceLine* row, std::uint32_t storedBits);
};

class CUsbHubPortCell : public CUsbCell {
 public:
  CUsbHubPortCell(CTraceLine* row, std::uint32_t storedBits);
};

class CUsbSplitStartCell : public CUsbCell {
 public:
  CUsbSplitStartCell(CTraceLine* row, int s, int storedEt);
};

class CUsbSplitEndCell : public CUsbCell {
 public:
  CUsbSplitEndCell(CTraceLine* row, int e, int sc);
};

class CUsbSplitEndpointTypeCell : public CUsbCell {
 public:
  CUsbSplitEndpointTypeCell(CTraceLine* row, int storedEt);
};

class CUsbSplitKindCell : public CUsbCell {
 public:
  CUsbSplitKindCell(CTraceLine* row, bool complete, int storedEt);
};

class CUsbSplitSpeedCell : public CUsbCell {
 public:
  CUsbSplitSpeedCell(CTraceLine* row, bool lowSpeed);
};

class CUsbSplitPositionCell : public CUsbCell {
 public:
  CUsbSplitPositionCell(CTraceLine* row, int s, int e);
};

class CUsbDataPidCell : public CUsbCell {
 public:
  // code: the data PID code 0 MDATA, 1 DATA2, 2 DATA1, 3 DATA0.
  CUsbDataPidCell(CTraceLine* row, int code);
};
