// The thin band across the view that stands for traffic the recording
// filtered out (kind 144) before the row of a filtered record. It takes no
// horizontal room and never wraps. User-interface thread.
#pragma once

#include "traceview/CCell.h"

class CFilteredTrafficCell : public CCell {
 public:
  explicit CFilteredTrafficCell(CTraceLine* row);

  // Draws the band from a sixth of a row height above the position, one
  // third of a row height high, across the trace area; moves the position
  // down by twice the band height (x stays); returns 0.
  int Draw(platform::Dc& dc, platform::Point& position, CInfoTipWnd* tip, bool firstOnLine, bool* wrapRequest,
           bool paint) override;
  int GetWidth(platform::Dc& dc) override { return 0; }
};
