// The output context of a script call that fills a trace-view row: Finish
// turns the collected cell values into script cells of the row, blocks
// with their inner cells after their heads. Without a row it only
// collects (the request and endpoint-data decoders read its entries).
// User-interface thread.
#pragma once

#include "decoding/CScriptDecodeContext.h"

class CCell;
class CTraceLine;

class CRowDecodeContext : public CScriptDataContext {
 public:
  // Blocks nest at most this deep in a row; deeper blocks are left out.
  static constexpr int kMaxBlockNesting = 32;

  explicit CRowDecodeContext(CTraceLine* row) : row_(row) {}

  bool HasRow() const override { return row_ != nullptr; }
  CTraceLine* GetRow() const { return row_; }
  // Makes the cell of a value that the row itself does not make: in
  // transaction and transfer rows a CDecodedTransferCell, whose fields fold
  // with the transfer's view flag; else a CScriptFieldsCell.
  virtual CCell* CreateCell(const CPValue& value);
  CCell* CreateCellFromValue(const CPValue& value, std::uint32_t parentFlag, int state);
  void AddCells(const CPValue& list, std::uint32_t parentFlag, int state) override;
  CPValue IsBlockExpanded(const std::string& name) override;

 private:
  CTraceLine* row_;
  int depth_ = 0;
};
