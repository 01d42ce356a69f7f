// The state of the external inputs recorded with a packet (kind 111), on
// packet rows: the inputs as binary digits or hexadecimal by the kind's
// format, 'X' for an input that changed within the packet.
// User-interface thread.
#pragma once

#include "traceview/CCell.h"

class CExternalDataCell : public CCell {
 public:
  explicit CExternalDataCell(CTraceLine* row);

  void PrepareText() override;
  void BuildContextMenu(QMenu& menu) override;
  int GetCaptionCommand() override { return static_cast<int>(CellCommand::kViewExternalData); }

 private:
  bool HasExternalData() const;
};
