// A caption-only box of one colour (kind 103), and its use as the note that
// a row shows less than its item holds (CTruncatedCell). The colour is set
// directly and stays until the row is rebuilt. User-interface thread.
#pragma once

#include "traceview/CUniformCell.h"

class CColorBoxCell : public CCaptionOnlyCell {
 public:
  CColorBoxCell(CTraceLine* row, double factor, COLORREF color);
};

class CTruncatedCell : public CColorBoxCell {
 public:
  static constexpr COLORREF kColor = 0x3FB6E9;
  explicit CTruncatedCell(CTraceLine* row);
};
