// A note of an error on a row (kind 101): "Error" over the given value, the
// given text as its tip; no menu. User-interface thread.
#pragma once

#include <string>

#include "traceview/CUniformCell.h"

class CErrorCell : public CUniformCell {
 public:
  CErrorCell(CTraceLine* row, const std::string& valueText, const std::string& description);

  void BuildContextMenu(QMenu&) override {}
};
