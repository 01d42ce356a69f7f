/*
 * Turns the lists of values a decoding script made into cells of a trace row. Items 0 to 3 of a
 * list are caption, value, description and caption colour, and options follow from item 4 on; the
 * data cell reads just item 1 and the options. A block head gets a bit from the view's flag
 * allocator, and that bit in the item's flag word picks the glyph and the expand or collapse
 * command. The block's inner cell values are kept as data, for callers of GetNestedCells and for
 * the text of the fields window.
 */
#include "traceview/CScriptCells.h"

#include <cstdio>

#include <QMenu>

#include "displayoptions/CDisplayOptions.h"
#include "displayoptions/CViewFlagsAllocator.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CRowDecodeContext.h"
#include "traceview/CSpacerCell.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceRowHost.h"

namespace {

// An integer is taken as a ready COLORREF. A list holds red, green and blue, each cut to 8 bits,
// so (255, 128, 0) becomes 0x0080FF. For other values given is false, which tells the returned 0
// apart from black.
COLORREF ColorOf(const CPValue& v, bool& given) {
  given = true;
  if (v.IsInt()) return static_cast<COLORREF>(v.Int());
  if (v.IsList()) {
    const std::uint32_t r = static_cast<std::uint32_t>(v.GetAt(0).AsInt()) & 0xFF;
    const std::uint32_t g = static_cast<std::uint32_t>(v.GetAt(1).AsInt()) & 0xFF;
    const std::uint32_t b = static_cast<std::uint32_t>(v.GetAt(2).AsInt()) & 0xFF;
    return static_cast<COLORREF>(b << 16 | g << 8 | r);
  }
  given = false;
  return 0;
}

}  // namespace

CViewFlagsAllocator* CScriptCell::FlagAllocator(CTraceLine* row) {
  CDisplayOptions* options = row ? row->GetDisplayOptions() : nullptr;
  return options ? &options->ViewFlags : nullptr;
}

std::uint32_t CScriptCell::ItemFlagWord(CTraceLine* row) {
  CTraceRowHost* view = row ? row->GetView() : nullptr;
  return view ? view->GetItemFlagWord(row->GetItem()) : 0;
}

// The order of steps matters: the caption colour comes before the options because option 1 copies
// it, and the options come before the width and block steps, which read options_ and blockName_.
// ApplyOption is virtual, but during construction C++ runs this class's version, so an override in
// a derived class is not reached from here.
CScriptCell::CScriptCell(CTraceLine* row, const CPValue& value) : CCell(row, 0, 0) {
  captionText_ = value.GetAt(0).AsString();
  valueText_ = value.GetAt(1).AsString();
  captionDescription_ = value.GetAt(2).AsString();
  bool given = false;
  const COLORREF color = ColorOf(value.GetAt(3), given);
  if (given) SetCaptionColor(color);
  const std::int32_t count = value.IsList() ? value.GetCount() : 0;
  for (std::int32_t i = 4; i < count; ++i) ApplyOption(value.GetAt(i));
  if (!(options_ & kFixedWidth)) SetWidthMode(kWidthFromTexts, -1.0);
  if (options_ & kBlockHead) {
    const std::string key = blockName_.empty() ? captionText_ : blockName_;
    const int level = row ? row->GetLevel() : 0;
    // Looking the name up first lets blocks of the same name at the same level share one bit; a
    // new bit is asked for when there is none yet. Without an allocator blockFlag_ stays 0 and the
    // cell has no toggle.
    if (CViewFlagsAllocator* allocator = FlagAllocator(row)) {
      const ViewFlagDescriptor* flag = allocator->LookupFlag(level, key);
      blockFlag_ = flag ? flag->bit : allocator->AllocateCellType(level, key, 0, 0, 1, 1);
    }
    // The glyph is settled once, from the flag word at construction, whereas the toggle commands
    // read the word anew at each call.
    glyph_ = blockFlag_ != 0 && (ItemFlagWord(row) & blockFlag_) ? kGlyphLeft : kGlyphRight;
  }
}

// An option is a bare integer or a list whose first item is the code, and the two forms have
// separate codes: a bare 2 or a list starting with 8 changes nothing. Unknown codes are passed
// over, and the result is true on every path.
bool CScriptCell::ApplyOption(const CPValue& o) {
  if (o.IsList()) {
    const CPValue code = o.GetAt(0);
    if (!code.IsInt()) return true;
    switch (code.Int()) {
      case 2:
        options_ |= kFixedWidth;
        SetWidthMode(kWidthFixed, static_cast<double>(o.GetAt(1).AsInt()));
        break;
      case 32: {
        // A list of its own: removing the 32 from the shared content list
        // would change the cell value the context keeps (a second Finish,
        // the fields window) as well.
        options_ |= kBlockHead;
        inner_ = CPValue::NewList();
        CPValue::Walk walk = o.GetHeadPosition();
        // Steps over the leading 32, so that inner_ holds the cell values alone.
        if (walk.valid) o.GetNext(walk);
        while (walk.valid) inner_.AddTail(o.GetNext(walk));
        break;
      }
      case 64:
        blockName_ = o.GetAt(1).AsString();
        break;
      case 256:
        SetValueColor(static_cast<COLORREF>(o.GetAt(1).AsInt()));
        break;
      default:
        break;
    }
    return true;
  }
  if (!o.IsInt()) return true;
  switch (o.Int()) {
    case 1:
      options_ |= kMonoColor;
      // Option 256 sets the value colour too, so when both are given the later one in the list
      // wins.
      SetValueColor(captionColor_);
      break;
    case 4:
      options_ |= kMonoField;
      SetCaptionOnly(true);
      break;
    case 8:
      options_ |= kWarningFlag;
      SetWarning(true);
      break;
    case 16:
      options_ |= kErrorFlag;
      SetError(true);
      break;
    default:
      break;
  }
  return true;
}

int CScriptCell::GetToggleCommand() {
  if (blockFlag_ == 0) return static_cast<int>(CellCommand::kDebugFlag);
  return (ItemFlagWord(row_) & blockFlag_) ? static_cast<int>(CellCommand::kCollapseField)
                                           : static_cast<int>(CellCommand::kExpandField);
}

int CScriptCell::GetToggleAllCommand() {
  if (blockFlag_ == 0) return static_cast<int>(CellCommand::kDebugFlag);
  return (ItemFlagWord(row_) & blockFlag_) ? static_cast<int>(CellCommand::kCollapseAllFields)
                                           : static_cast<int>(CellCommand::kExpandAllFields);
}

// A cell without a block flag answers -1 here, not the kDebugFlag that GetToggleCommand would
// return.
int CScriptCell::GetCaptionCommand() { return blockFlag_ == 0 ? -1 : GetToggleCommand(); }

// When the cell is no block head, out is left as it was.
bool CScriptCell::GetNestedCells(CPValue& out) const {
  if (!(options_ & kBlockHead)) return false;
  out = inner_;
  return true;
}

void CScriptCell::BuildContextMenu(QMenu& menu) { CCell::BuildContextMenu(menu); }

void CScriptFieldsCell::BuildContextMenu(QMenu& menu) {
  CScriptCell::BuildContextMenu(menu);
  const std::string title = GetFieldsTitle();
  std::string text = "View %s &Fields";
  text.replace(text.find("%s"), 2, title);
  AppendMenuCommand(menu, CellCommand::kViewFields, text);
}

std::string CScriptFieldsCell::GetFieldsTitle() {
  if (CViewFlagsAllocator* allocator = FlagAllocator(row_))
    if (const ViewFlagDescriptor* flag = allocator->GetDescriptor(row_ ? row_->GetLevel() : 0, blockFlag_))
      if (blockFlag_ != 0) return flag->name;
  return "Decoded";
}

namespace {

// Lines of a list of cell values (spacers and hidden cells have none; a
// data cell shows its bytes in hex). Blocks deeper than the row's bound
// are left out, as in the row.
void AppendFieldLines(const CPValue& values, int depth, std::string& text) {
  // GetFieldsText starts at depth 1 and the recursion adds one per block, so this bound ends it
  // however deep the values nest.
  if (depth >= CRowDecodeContext::kMaxBlockNesting || !values.IsList()) return;
  CPValue::Walk walk = values.GetHeadPosition();
  while (walk.valid) {
    const CPValue v = values.GetNext(walk);
    if (!v.IsList()) continue;
    bool data = false, skip = false;
    CPValue inner;
    const std::int32_t count = v.GetCount();
    // The options are all read before any text is added, since a marker may stand at any place
    // from item 4 on. A skipped cell takes its inner cells with it.
    for (std::int32_t i = 4; i < count; ++i) {
      const CPValue o = v.GetAt(i);
      if (o.IsInt() && (o.Int() == ScriptCellOption::kSpacerMarker || o.Int() == ScriptCellOption::kHidden))
        skip = true;
      else if (o.IsInt() && o.Int() == ScriptCellOption::kDataMarker)
        data = true;
      else if (o.IsList() && o.GetAt(0).IsInt() && o.GetAt(0).Int() == ScriptCellOption::kBlockContent)
        inner = o;
    }
    if (skip) continue;
    std::string value;
    const CPValue shown = v.GetAt(1);
    if (data && (shown.IsList() || shown.IsBytes())) {
      const std::int32_t n = shown.GetCount();
      // Room for a space, two digits and the closing null; the mask to 8 bits below keeps the
      // number at two digits. Bytes 10 and 255 give "0A FF".
      char hex[4];
      for (std::int32_t i = 0; i < n; ++i) {
        std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", static_cast<unsigned>(shown.GetAt(i).AsInt() & 0xFF));
        value += hex;
      }
    } else {
      value = shown.AsString();
    }
    text += std::string(static_cast<std::size_t>(depth) * 2, ' ') + v.GetAt(0).AsString() + ": " + value;
    const std::string description = v.GetAt(2).AsString();
    if (!description.empty()) text += "\t" + description;
    text += "\r\n";
    if (inner.IsList()) {
      // The content option without its leading 32.
      CPValue cells;
      for (std::int32_t i = 1; i < inner.GetCount(); ++i) cells.AddTail(inner.GetAt(i));
      AppendFieldLines(cells, depth + 1, text);
    }
  }
}

}  // namespace

std::string CScriptFieldsCell::GetFieldsText() const {
  std::string text = captionText_ + ": " + valueText_;
  if (!captionDescription_.empty()) text += "\t" + captionDescription_;
  text += "\r\n";
  if (options_ & kBlockHead) AppendFieldLines(inner_, 1, text);
  return text;
}

// The base class starts with no data and receives it through SetData at the end, once bytes_ has
// been filled from whichever form item 1 has.
CScriptDataCell::CScriptDataCell(CTraceLine* row, const CPValue& value, int)
    : CDataFieldCell(CellKind::kData, row, nullptr, 0, 1, false, 0, DataFieldFormat{}, -1, -1, -1) {
  const CPValue data = value.GetAt(1);
  if (data.IsBytes()) {
    if (const auto* bytes = data.GetBytes()) bytes_ = *bytes;
  } else if (data.IsList()) {
    CPValue::Walk walk = data.GetHeadPosition();
    while (walk.valid) bytes_.push_back(static_cast<std::uint8_t>(data.GetNext(walk).AsInt() & 0xFF));
  } else if (data.IsInt()) {
    const std::uint32_t v = static_cast<std::uint32_t>(data.Int());
    // An integer always gives four bytes, highest first: 5 becomes 00 00 00 05.
    bytes_ = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
              static_cast<std::uint8_t>(v)};
  } else {
    // Leaves before the options are read, so unit_ stays 1 and blockId_ stays 0.
    return;  // no data: shown empty
  }
  const std::int32_t count = value.IsList() ? value.GetCount() : 0;
  for (std::int32_t i = 4; i < count; ++i) {
    // The codes differ from those of CScriptCell: a bare 4 asks for units of four bytes here, not
    // for a caption alone. If both 2 and 4 occur, the later one decides unit_, while options_
    // keeps both bits.
    const CPValue o = value.GetAt(i);
    if (o.IsList() && o.GetAt(0).IsInt() && o.GetAt(0).Int() == 1) {
      blockId_ = o.GetAt(1).AsInt() & 0xFF;
      options_ |= kBlockIdGiven;
    } else if (o.IsInt() && o.Int() == 2) {
      unit_ = 1;
      options_ |= kBytesGiven;
    } else if (o.IsInt() && o.Int() == 4) {
      unit_ = 4;
      options_ |= kDwordsGiven;
    }
  }
  // bytes_ must be complete before its pointer is handed over, because adding to a vector can move
  // its storage.
  SetData(bytes_.data(), static_cast<int>(bytes_.size()), unit_, false, static_cast<std::uint32_t>(blockId_),
          DataFieldFormat{}, 512, -1, -1);
}
