// The row of a generator control statement ("wrap", "break", "mode", ...)
// in a generator document: one text cell with the statement's short text
// and its description as the tip. User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "generator/CGenControlItem.h"
#include "traceview/CTraceLine.h"

class CGenControlLine : public CTraceLine {
 public:
  CGenControlLine(LevelItemId item, gen::CGenControlItem control, bool hasMarker, int channel);

  const std::uint8_t* GetDataPointer() override { return nullptr; }
  int GetDataLength() override { return 0; }
  void GetDataTitle(std::string& out) override { out.clear(); }
  void BuildCells() override;

  const gen::CGenControlItem& Control() const { return control_; }

 private:
  gen::CGenControlItem control_;
};
