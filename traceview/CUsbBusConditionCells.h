// The main cell of a bus-condition row: single-ended zero (with its
// keep-alive, resume-EOP and reset readings), SE1, suspend, resume, chirp,
// a full-speed state on a high-speed branch and a VBus voltage change. Each
// shows the duration (or voltage) and explains the condition by its
// duration and the speed of the bus branch. User-interface thread.
#pragma once

#include <string>

#include "traceview/CUsbCell.h"

// The duration text of a bus condition (ns): empty for "no duration",
// "?????" when negative or absurdly long, else ns, µs, ms or sec.
std::string FormatBusDuration(double nanoseconds);

class CUsbSe0Cell : public CUsbCell {
 public:
  // channel: the record's channel bit; afterResume: the SE0 follows a
  // resume; generated: made by a generator statement (no measured duration).
  CUsbSe0Cell(CTraceLine* row, double duration, int channel, bool afterResume, bool generated);
};

class CUsbSe1Cell : public CUsbCell {
 public:
  CUsbSe1Cell(CTraceLine* row, double duration);
};

class CUsbSuspendCell : public CUsbCell {
 public:
  CUsbSuspendCell(CTraceLine* row, double duration);
};

class CUsbResumeCell : public CUsbCell {
 public:
  CUsbResumeCell(CTraceLine* row, double duration);
};

class CUsbChirpCell : public CUsbCell {
 public:
  CUsbChirpCell(CTraceLine* row, double duration);
};

class CUsbFullSpeedStateCell : public CUsbCell {
 public:
  CUsbFullSpeedStateCell(CTraceLine* row, double duration);
};

class CUsbVBusCell : public CUsbCell {
 public:
  // value: the record's double, holding the voltage-change code.
  CUsbVBusCell(CTraceLine* row, double value);
  void GetValueText(std::string& out) override { out = shortValue_; }

 private:
  std::string shortValue_;
};
