/*
 * Sets up caption-only cells that show a plain colour, and a variant that puts an ellipsis and an
 * explanatory description on top of that box.
 */
#include "traceview/CColorBoxCell.h"

#include <cstdio>

#include "trace/CLevelDescriptor.h"
#include "traceview/CTraceLine.h"

CColorBoxCell::CColorBoxCell(CTraceLine* row, double factor, COLORREF color)
    : CCaptionOnlyCell(row, CellKind::kColorBox) {
  // A box shows its colour, not the kind's name.
  captionText_.clear();
  captionDescription_.clear();
  SetWidthMode(kWidthFixed, factor);
  SetCaptionColor(color);
}

CTruncatedCell::CTruncatedCell(CTraceLine* row) : CColorBoxCell(row, 4.0, kColor) {
  captionText_ = " . . . ";
  // A missing row falls back to level 0; a level outside the name table leaves the name blank.
  const int level = row != nullptr ? row->GetLevel() : 0;
  char text[256];
  std::snprintf(text, sizeof text,
                "This %s has more information than shown.\nTo see it in full please invoke the Zoom In View.",
                level < kLevelCount ? GetActiveLevelDescriptor().shortNames[level].c_str() : "");
  captionDescription_ = text;
  // Replaces the fixed width set by the base constructor, as this cell has text to measure.
  SetWidthMode(kWidthFromTexts, 4.0);
}
