// An empty gap between cells (caption kind 100): a fixed width in half line
// heights plus an extra gap; it paints nothing and takes no room at the
// start of a continuation line. User-interface thread.
#pragma once

#include "traceview/CCell.h"

class CSpacerCell : public CCell {
 public:
  CSpacerCell(CTraceLine* row, double factor, int gap);

  int Draw(platform::Dc& dc, platform::Point& position, CInfoTipWnd* tip, bool firstOnLine, bool* wrapRequest,
           bool paint) override;

  int GetGap() const { return gap_; }

 private:
  int gap_;
};
