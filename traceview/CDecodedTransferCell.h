// The cell of a transfer that a decoding script decoded: a script cell
// whose block is tied to the Transfer level's view flag "Script-Based
// Decoded Transfer" (256), so that its fields fold in and out with that
// flag. A cell value marked "USBBulkHeader" (or the script constant
// _USBBULK_HEADER) heads the transfer with an expander and shows its value
// in the caption colour. Made by the row-bound decode context.
// User-interface thread.
#pragma once

#include <cstdint>

#include "traceview/CScriptCells.h"

class CDecodedTransferCell : public CScriptCell {
 public:
  static constexpr std::uint32_t kTransferFlag = 256;
  // Option bits of its own, beside CScriptCell's.
  static constexpr std::uint32_t kTransferHead = 0x10000, kFollowsViewFlag = 0x20000;
  static constexpr std::int32_t kUsbBulkHeader = 0x23900003;

  CDecodedTransferCell(CTraceLine* row, const CPValue& value);

  // "View Decoded &Fields" with the row's decoder command, on transfer rows
  // that carry one.
  void BuildContextMenu(QMenu& menu) override;
  int GetToggleCommand() override;
  int GetToggleAllCommand() override;
  std::uint32_t GetBlockFlag() const override { return kTransferFlag; }
  std::uint32_t GetViewFlag() override { return kTransferFlag; }

 private:
  bool Expanded() const;
};
