// Trace-view cells made from the cell values a decoding script collected:
// a caption-over-value cell (CScriptCell), the same with a "View ... Fields"
// menu item (CScriptFieldsCell), and a data dump (CScriptDataCell). A block
// head carries the view flag of its block; the cells inside carry the same
// flag, so both offer the block's toggle. The flag bit in the item's flag
// word of the view is the block's expanded state. User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoding/CPValue.h"
#include "traceview/CDataFieldCell.h"

class CViewFlagsAllocator;

class CScriptCell : public CCell {
 public:
  // Option flags.
  static constexpr std::uint32_t kMonoColor = 1, kFixedWidth = 2, kMonoField = 4, kWarningFlag = 8,
                                 kErrorFlag = 16, kBlockHead = 0x20;

  CScriptCell(CTraceLine* row, const CPValue& value);

  // 4000 without a block flag; else 4020 (collapse) while the block is
  // expanded on the row's item, 4019 (expand) while not.
  virtual int GetToggleCommand();
  virtual int GetToggleAllCommand();
  virtual std::uint32_t GetBlockFlag() const { return blockFlag_; }
  void SetBlockFlag(std::uint32_t flag) { blockFlag_ = flag; }
  // A copy of the inner cell values of a block head.
  virtual bool GetNestedCells(CPValue& out) const;
  virtual bool ApplyOption(const CPValue& option);

  // The trace view's expand and collapse items work through these.
  std::uint32_t GetViewFlag() override { return blockFlag_; }
  int GetCaptionCommand() override;
  void GetFlagName(std::string& out) override { out = captionText_; }
  void GetFlagGroupName(std::string& out) override { out = captionText_; }
  void BuildContextMenu(QMenu& menu) override;

  std::uint32_t GetOptionFlags() const { return options_; }
  const std::string& GetBlockName() const { return blockName_; }

  // The row's item flag word in its view (0 without one).
  static std::uint32_t ItemFlagWord(CTraceLine* row);
  // The view-flag allocator of the row's view, or null.
  static CViewFlagsAllocator* FlagAllocator(CTraceLine* row);

 protected:
  std::uint32_t options_ = 0;
  CPValue inner_;
  std::uint32_t blockFlag_ = 0;
  std::string blockName_;
};

class CScriptFieldsCell : public CScriptCell {
 public:
  using CScriptCell::CScriptCell;
  void BuildContextMenu(QMenu& menu) override;
  // The allocator's name of the block flag at the row's level, or "Decoded".
  virtual std::string GetFieldsTitle();
  // What the fields window shows: one line per field, "caption: value"
  // with the description after a tab when there is one; a block head's
  // inner fields follow it, indented by two spaces per block.
  std::string GetFieldsText() const;
};

class CScriptDataCell : public CDataFieldCell {
 public:
  static constexpr std::uint32_t kBlockIdGiven = 1, kBytesGiven = 2, kDwordsGiven = 4;
  CScriptDataCell(CTraceLine* row, const CPValue& value, int unused);
  const std::vector<std::uint8_t>& GetBytes() const { return bytes_; }
  std::uint32_t GetOptionFlags() const { return options_; }
  int GetBlockId() const { return blockId_; }
  int GetUnit() const { return unit_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t options_ = 0;
  int blockId_ = 0;
  int unit_ = 1;
};
