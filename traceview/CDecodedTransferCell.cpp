/*
 * Turns a decoded script value into a transfer row's cell. The constructor reads the value's
 * markers into options_; colour and starting glyph follow from them, while the toggle commands
 * come from the row's flag word.
 */
#include "traceview/CDecodedTransferCell.h"

#include <QMenu>

#include "documents/CommandIds.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CTraLine.h"

CDecodedTransferCell::CDecodedTransferCell(CTraceLine* row, const CPValue& value) : CScriptCell(row, value) {
  const std::int32_t count = value.IsList() ? value.GetCount() : 0;
  // Markers are looked for from index 4 on; a value that is no list counts 0 elements, so it sets
  // no options.
  for (std::int32_t i = 4; i < count; ++i) {
    const CPValue option = value.GetAt(i);
    if ((option.IsString() && option.AsString() == "USBBulkHeader") ||
        (option.IsInt() && option.Int() == kUsbBulkHeader)) {
      options_ |= kMonoColor | kTransferHead | kFollowsViewFlag;
    }
  }
  if (options_ & kMonoColor) SetValueColor(captionColor_);
  if (options_ & kTransferHead) glyph_ = Expanded() ? kGlyphLeft : kGlyphRight;
}

bool CDecodedTransferCell::Expanded() const { return (ItemFlagWord(row_) & kTransferFlag) != 0; }

// The flag is read at each call, so the command offered is the opposite of the row's current
// state.
int CDecodedTransferCell::GetToggleCommand() {
  return static_cast<int>(Expanded() ? CellCommand::kCollapseField : CellCommand::kExpandField);
}

int CDecodedTransferCell::GetToggleAllCommand() {
  return static_cast<int>(Expanded() ? CellCommand::kCollapseAllFields : CellCommand::kExpandAllFields);
}

void CDecodedTransferCell::BuildContextMenu(QMenu& menu) {
  CScriptCell::BuildContextMenu(menu);
  auto* transfer = dynamic_cast<CTraLine*>(row_);
  // Other rows and levels keep just the script cell's menu.
  if (transfer == nullptr || transfer->GetLevel() != 3) return;
  const int command = transfer->GetDecoderCommand();
  if (command != -1) AppendMenuCommand(menu, static_cast<std::uint32_t>(command), "View Decoded &Fields");
}
