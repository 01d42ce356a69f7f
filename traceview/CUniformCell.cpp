/*
 * Sets up two cell variants entirely in their constructors, after the CCell base is built.
 */
#include "traceview/CUniformCell.h"

CUniformCell::CUniformCell(CTraceLine* row, int kind) : CCell(row, kind, CellKind::kChannelValue) {
  SetValueColorId(GetCaptionColorId());
}

CCaptionOnlyCell::CCaptionOnlyCell(CTraceLine* row, int kind) : CCell(row, kind, CellKind::kNone) {
  SetCaptionOnly(true);
}
