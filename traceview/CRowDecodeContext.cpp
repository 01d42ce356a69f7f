#include "traceview/CRowDecodeContext.h"

#include "displayoptions/CViewFlagsAllocator.h"
#include "traceview/CDecodedTransferCell.h"
#include "traceview/CScriptCells.h"
#include "traceview/CSpacerCell.h"
#include "traceview/CTraceLine.h"

CCell* CRowDecodeContext::CreateCell(const CPValue& value) {
  // The transaction and transfer rows show a decoded transfer, folded by
  // the Transfer level's fixed view flag; the rows of script levels keep
  // the fields cells with a flag per block.
  if (row_ != nullptr && row_->GetLevel() >= 1 && row_->GetLevel() <= 3) return new CDecodedTransferCell(row_, value);
  return new CScriptFieldsCell(row_, value);
}

CCell* CRowDecodeContext::CreateCellFromValue(const CPValue& v, std::uint32_t parentFlag, int state) {
  const std::int32_t count = v.IsList() ? v.GetCount() : 0;
  for (std::int32_t i = 4; i < count; ++i) {
    const CPValue element = v.GetAt(i);
    if (!element.IsInt()) continue;
    switch (element.Int()) {
      case ScriptCellOption::kSpacerMarker:
        return new CSpacerCell(row_, 0.7, 0);
      case ScriptCellOption::kDataMarker:
        return new CScriptDataCell(row_, v, 1);
      case ScriptCellOption::kExpanded:
        if (state != ScriptBlockState::kExpanded) return nullptr;
        break;
      case ScriptCellOption::kCollapsed:
        if (state != ScriptBlockState::kCollapsed) return nullptr;
        break;
      case ScriptCellOption::kHidden:
        return nullptr;
      default:
        break;
    }
  }
  CCell* cell = CreateCell(v);
  auto* script = dynamic_cast<CScriptCell*>(cell);
  if (!script) return cell;
  nested_ = script->GetNestedCells(nestedCells_);
  if (!nested_) script->SetBlockFlag(parentFlag);
  return cell;
}

void CRowDecodeContext::AddCells(const CPValue& list, std::uint32_t parentFlag, int state) {
  if (!row_) return;
  nested_ = false;
  // Each level of blocks adds one level here; blocks nested deeper than the
  // bound are left out rather than run the stack out.
  if (depth_ >= kMaxBlockNesting) return;
  ++depth_;
  const std::int32_t count = list.IsList() ? list.GetCount() : 0;
  CPValue::Walk walk = list.GetHeadPosition();
  for (std::int32_t i = 0; i < count && walk.valid; ++i) {
    const CPValue v = list.GetNext(walk);
    CCell* cell = CreateCellFromValue(v, parentFlag, state);
    if (!cell) continue;
    auto* script = dynamic_cast<CScriptCell*>(cell);
    const std::uint32_t flag = script ? script->GetBlockFlag() : 0;
    const int glyph = cell->GetGlyph();
    row_->AddCell(cell);
    if (nested_) {
      const CPValue inner = nestedCells_;
      // The head's glyph is the block's state: 3 expanded, 4 collapsed.
      AddCells(inner, flag, glyph);
    }
  }
  nested_ = false;
  --depth_;
}

CPValue CRowDecodeContext::IsBlockExpanded(const std::string& name) {
  if (!row_) return {};
  const int level = row_->GetLevel();
  CViewFlagsAllocator* allocator = CScriptCell::FlagAllocator(row_);
  if (!allocator) return {};
  std::uint32_t flag = 0;
  if (const ViewFlagDescriptor* found = allocator->LookupFlag(level, name)) {
    flag = found->bit;
  } else {
    if (name.empty()) return {};
    flag = allocator->AllocateCellType(level, name, 0, 0, 1, 1);
  }
  if (flag == 0) return {};
  return CPValue((CScriptCell::ItemFlagWord(row_) & flag) ? 1 : 0);
}
