// The cells that open a row with the item's number: CPacketNumberCell on
// packet rows (kind 106 before the trigger, 107 from the trigger on) and
// CItemNumberCell on rows of the higher levels (kind 112 + level, with the
// expand and collapse glyph and commands). Both offer the marker commands.
// User-interface thread.
#pragma once

#include "traceview/CUniformCell.h"

class CPacketNumberCell : public CUniformCell {
 public:
  explicit CPacketNumberCell(CTraceLine* row);

  void BuildContextMenu(QMenu& menu) override;
  int GetCaptionCommand() override { return 0; }
};

class CItemNumberCell : public CUniformCell {
 public:
  // A negative factor sizes the cell by its caption (at least 9 half line
  // heights).
  CItemNumberCell(CTraceLine* row, double factor);

  void BuildContextMenu(QMenu& menu) override;
  int GetCaptionCommand() override;
  int GetCaptionAltCommand() override;

 private:
  bool expanded_ = false;
};

// The marker items of a number cell's menu: edit and clear, or set; then the
// time-from-trigger and time-from-marker items when the trace has them.
void AppendMarkerMenuItems(QMenu& menu, CTraceLine* row);
