#include "traceview/CGenControlLine.h"

#include <utility>

#include "traceview/CTextCell.h"

CGenControlLine::CGenControlLine(LevelItemId item, gen::CGenControlItem control, bool hasMarker, int channel)
    : CTraceLine(item, 0, hasMarker, channel), control_(std::move(control)) {}

void CGenControlLine::BuildCells() {
  const gen::GenControlCell cell = control_.BuildCell();
  AddCell(new CTextCell(this, cell.kind, cell.text, cell.description));
}
