/*
 * Builds a channel tag from one character, kept as the caption text that the context menu's
 * heading reuses.
 */
#include "traceview/CChannelCell.h"

#include "traceview/CCaptionMenu.h"
#include "traceview/CTraceLine.h"

CChannelCell::CChannelCell(CTraceLine* row, char character, const std::string& description)
    : CCaptionOnlyCell(row, CellKind::kChannel) {
  captionText_ = std::string(1, character);
  captionDescription_ = description;
  SetWidthMode(kWidthFixed, 2.0);
  // Without a row, or with a channel outside 0 to 7, no group colour is set.
  if (row != nullptr && row->GetChannel() >= 0 && row->GetChannel() <= 7) {
    SetCaptionColorId(row->GetChannelColorGroup(row->GetChannel()));
  }
}

void CChannelCell::BuildContextMenu(QMenu& menu) { AppendMenuCaption(menu, "Channel " + captionText_); }
