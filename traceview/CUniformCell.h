// Two intermediate cells: CUniformCell, whose value part takes the caption's
// colour group so the whole cell has one colour, and CCaptionOnlyCell, a
// caption part two line heights high with no value part.
// User-interface thread.
#pragma once

#include "traceview/CCell.h"

class CUniformCell : public CCell {
 public:
  CUniformCell(CTraceLine* row, int kind);
};

class CCaptionOnlyCell : public CCell {
 public:
  CCaptionOnlyCell(CTraceLine* row, int kind);
};
