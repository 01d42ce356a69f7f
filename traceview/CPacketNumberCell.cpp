/*
 * Fills the number cells of trace rows and their context menus. Both constructors clear the
 * caption and fill caption and value only when the row has an item: names come from the active
 * level descriptor, the number from the item index through CNumberFormat. In CItemNumberCell,
 * expanded_ picks the glyph, the two caption commands and the collapse or expand entry. Both menus
 * end with the shared marker entries.
 */
#include "traceview/CPacketNumberCell.h"

#include <algorithm>

#include <QMenu>

#include "displayoptions/CDisplayOptions.h"
#include "trace/CLevelDescriptor.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CNumberFormat.h"
#include "traceview/CTraceLine.h"
#include "documents/CTraceRowDocument.h"

namespace {
bool RowHasItem(const CTraceLine* row) { return row != nullptr && row->GetItem() != kNoItem; }
}  // namespace

void AppendMarkerMenuItems(QMenu& menu, CTraceLine* row) {
  CTraceRowDocument* document = row != nullptr ? row->GetDocument() : nullptr;
  // The document's marker list decides when there is a document; the row's own flag is only the
  // fallback. A null row counts as unmarked.
  const bool marked = document != nullptr ? document->HasMarker(row->GetItem()) : row != nullptr && row->HasMarker();
  if (marked) {
    AppendMenuCommand(menu, CellCommand::kEditMarker, "Edit marker");
    AppendMenuCommand(menu, CellCommand::kClearMarker, "Clear marker");
  } else {
    AppendMenuCommand(menu, CellCommand::kSetMarker, "Set marker");
  }
  if (document == nullptr) return;
  // Packet 0 can be the trigger, so only a negative number means none.
  const bool trigger = document->GetTriggerPacket() >= 0;
  const bool markers = document->GetMarkerCount() > 0;
  // Leaves before the separator is added, so the menu does not end with one.
  if (!trigger && !markers) return;
  menu.addSeparator();
  if (trigger) AppendMenuCommand(menu, CellCommand::kTimeFromTrigger, "Time From &Trigger");
  if (markers) AppendMenuCommand(menu, CellCommand::kTimeFromMarker, "Time From &Marker");
}

// ---- CPacketNumberCell ----

CPacketNumberCell::CPacketNumberCell(CTraceLine* row) : CUniformCell(row, CellKind::kPacketNumberPre) {
  captionText_.clear();
  captionDescription_.clear();
  SetWidthMode(kWidthFixed, 9.0);
  // Without an item the cell keeps its width but has no caption or number.
  if (!RowHasItem(row)) return;
  const int level = row->GetLevel();
  const CLevelDescriptor& levels = GetActiveLevelDescriptor();
  captionText_ = levels.shortNames[level];
  captionDescription_ = levels.names[level] + " number";
  CTraceRowDocument* document = row->GetDocument();
  const std::int32_t trigger = document != nullptr ? document->GetTriggerPacket() : -1;
  // The trigger packet itself is post-trigger: with trigger 100, item 99 is before and item 100
  // after. Without a trigger every item counts as before.
  if (trigger < 0 || ItemIndex(row->GetItem()) < trigger) {
    captionDescription_ += " (Pre-Trigger)";
  } else {
    captionKind_ = CellKind::kPacketNumberPost;
    if (CDisplayOptions* options = GetDisplayOptions()) {
      SetBothColorIds(options->GetCellColorGroup(CellKind::kPacketNumberPost));
    }
    captionDescription_ += " (Post-Trigger)";
  }
  // Zero digits means no padding: index 255 prints as 255 or 0xFF, and the binary format falls
  // back to decimal. The format is that of the pre-trigger kind on both sides of the trigger.
  CNumberFormat(GetDisplayOptions(), CellKind::kPacketNumberPre, 0)
      .Format(valueText_, static_cast<std::uint32_t>(ItemIndex(row->GetItem())));
}

void CPacketNumberCell::BuildContextMenu(QMenu& menu) {
  AppendMenuCaption(menu, captionText_ + " " + valueText_);
  AppendMenuCommand(menu, CellCommand::kShowRawBits, "Show Raw Bits");
  menu.addSeparator();
  AppendMarkerMenuItems(menu, row_);
}

// ---- CItemNumberCell ----

CItemNumberCell::CItemNumberCell(CTraceLine* row, double factor)
    : CUniformCell(row, CellKind::kItemNumber + (row != nullptr ? std::min(row->GetLevel(), 30) : 0)) {
  captionText_.clear();
  captionDescription_.clear();
  if (RowHasItem(row)) {
    const int level = row->GetLevel();
    const CLevelDescriptor& levels = GetActiveLevelDescriptor();
    const int group = levels.colorIds[level];
    // A level without a colour group supplies its own fixed colour for both halves of the cell.
    if (group == kNoLevelColorId) {
      SetCaptionColor(levels.colors[level]);
      SetValueColor(levels.colors[level]);
    } else {
      SetBothColorIds(group);
    }
    captionText_ = levels.shortNames[level];
    CNumberFormat(GetDisplayOptions(), CellKind::kPacketNumberPre, 0)
        .Format(valueText_, static_cast<std::uint32_t>(ItemIndex(row->GetItem())));
    expanded_ = !row->IsRecordFlag5Clear();
  }
  SetGlyph(expanded_ ? kGlyphUp : kGlyphDown);
  // A negative factor asks for a width from the caption, at least 9: 12 characters give 12, 4 give
  // 9. It must come after the caption is filled.
  if (factor < 0) factor = std::max(static_cast<double>(captionText_.size()), 9.0);
  SetWidthMode(kWidthFixed, factor);
}

int CItemNumberCell::GetCaptionCommand() {
  return static_cast<int>(expanded_ ? CellCommand::kCollapseItem : CellCommand::kExpandItem);
}

int CItemNumberCell::GetCaptionAltCommand() {
  return static_cast<int>(expanded_ ? CellCommand::kCollapseAll : CellCommand::kExpandAll);
}

void CItemNumberCell::BuildContextMenu(QMenu& menu) {
  if (!RowHasItem(row_)) return;
  const int level = row_->GetLevel();
  const CLevelDescriptor& levels = GetActiveLevelDescriptor();
  const std::string& name = levels.names[level];
  AppendMenuCaption(menu, name + " " + valueText_);
  // Only the opposite of the current state is offered for this item, but both "All" entries are,
  // as other items may be in either state.
  if (expanded_) {
    AppendMenuCommand(menu, CellCommand::kCollapseItem, "&Collapse This " + name);
  } else {
    AppendMenuCommand(menu, CellCommand::kExpandItem, "&Expand This " + name);
  }
  const std::string shown = levels.GetPluralName(level);
  AppendMenuCommand(menu, CellCommand::kExpandAll, "E&xpand All " + shown);
  AppendMenuCommand(menu, CellCommand::kCollapseAll, "C&ollapse All " + shown);
  menu.addSeparator();
  AppendMarkerMenuItems(menu, row_);
}
