// The marker bar at the start of a row whose item carries a trace marker
// (kind 104): a caption-only bar in the marker colour with the marker's text
// as its tip; its menu edits or clears the marker. User-interface thread.
#pragma once

#include <string>

#include "traceview/CUniformCell.h"

class CMarkerCell : public CCaptionOnlyCell {
 public:
  CMarkerCell(CTraceLine* row, const std::string& markerText);

  int Draw(platform::Dc& dc, platform::Point& position, CInfoTipWnd* tip, bool firstOnLine, bool* wrapRequest,
           bool paint) override;
  void BuildContextMenu(QMenu& menu) override;
  int GetCaptionCommand() override { return static_cast<int>(CellCommand::kEditMarker); }
};
