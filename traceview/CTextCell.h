// A plain text label of a given kind: one line high, drawn as a slanted tag
// with its caption centred. User-interface thread.
#pragma once

#include <string>

#include "traceview/CUniformCell.h"

class CTextCell : public CCaptionOnlyCell {
 public:
  CTextCell(CTraceLine* row, int kind, const std::string& caption, const std::string& description);

  int Draw(platform::Dc& dc, platform::Point& position, CInfoTipWnd* tip, bool firstOnLine, bool* wrapRequest,
           bool paint) override;
  // A single-height caption without a value part.
  void Layout(int x, int y) override;
};
