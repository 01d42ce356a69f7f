/*
 * Takes up room without showing anything: Draw measures and places the cell, then moves the
 * drawing position past it.
 */
#include "traceview/CSpacerCell.h"

CSpacerCell::CSpacerCell(CTraceLine* row, double factor, int gap)
    : CCell(row, CellKind::kSeparator, CellKind::kChannelValue), gap_(gap) {
  captionText_.clear();
  valueText_.clear();
  captionDescription_.clear();
  valueDescription_.clear();
  SetWidthMode(kWidthFixed, factor);
}

int CSpacerCell::Draw(platform::Dc& dc, platform::Point& position, CInfoTipWnd*, bool firstOnLine, bool*, bool) {
  ComputeWidth(dc);
  Layout(position.x, position.y);
  UpdateBounds();
  if (!firstOnLine) {
    // With gap_ 4 and width_ 10 the position moves on by 13, and the bounds are stretched to the
    // same end.
    const int advance = gap_ + width_ - 1;
    position.x += advance;
    bounds_.right = bounds_.left + advance;
  }
  return 0;
}
