/*
 * Shows the recorded external inputs of a packet row as a trace cell and offers a command to open
 * them. PrepareText builds the value and the caption's description from the packet, and the
 * context menu gets its entries only where the packet has such data. Both go through PacketOf, so
 * a row that is not a packet line counts as having no data.
 */
#include "traceview/CExternalDataCell.h"

#include <QMenu>

#include "displayoptions/CDisplayOptions.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraceEntity.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CTraceLine.h"

namespace {
CTraceEntity* PacketOf(CTraceLine* row) {
  CPacketLineBase* line = row != nullptr ? row->AsPacketLine() : nullptr;
  return line != nullptr ? line->GetPacketObject() : nullptr;
}

std::string LevelShortName(const CTraceLine* row) {
  const int level = row != nullptr ? row->GetLevel() : 0;
  return level < kLevelCount ? GetActiveLevelDescriptor().shortNames[level] : std::string();
}
}  // namespace

CExternalDataCell::CExternalDataCell(CTraceLine* row) : CCell(row, CellKind::kExternalData, CellKind::kChannelValue) {
  captionText_ = "External";
  captionDescription_.clear();
}

bool CExternalDataCell::HasExternalData() const {
  CTraceEntity* packet = PacketOf(row_);
  int count = 0;
  int width = 0;
  // Only the returned block matters here; the call needs somewhere to put the count and width.
  return packet != nullptr && packet->GetExternalInputs(count, width) != nullptr;
}

// The value is cleared before the packet check so that a row without a packet shows no old text. A
// true result from FormatExternalInputs means that inputs changed within the packet, and the
// description then points to the detailed view.
void CExternalDataCell::PrepareText() {
  CTraceEntity* packet = PacketOf(row_);
  valueText_.clear();
  if (packet == nullptr) return;
  CDisplayOptions* options = GetDisplayOptions();
  const bool hex = options != nullptr && options->GetCellFormat(CellKind::kExternalData) == 1;
  if (packet->FormatExternalInputs(valueText_, hex)) {
    captionDescription_ = "User data bits have changed within this " + LevelShortName(row_) +
                          ". Click on the field header to view the data";
  } else {
    captionDescription_ = packet->GetExternalInputsDescription();
  }
}

void CExternalDataCell::BuildContextMenu(QMenu& menu) {
  if (!HasExternalData()) return;
  AppendMenuCaption(menu, "External Interface Data");
  AppendMenuCommand(menu, CellCommand::kViewExternalData,
                    "&View External Data within this " + LevelShortName(row_));
}
