/*
 * Fills a uniform cell's caption, value and description once, at construction.
 */
#include "traceview/CErrorCell.h"

CErrorCell::CErrorCell(CTraceLine* row, const std::string& valueText, const std::string& description)
    : CUniformCell(row, CellKind::kError) {
  captionText_ = "Error";
  valueText_ = valueText;
  captionDescription_ = description;
}
