/*
 * Draws the marker bar as a solid stretch of the caption's colour, with the marker text as its
 * tip, and builds the menu whose commands edit or clear the marker.
 */
#include "traceview/CMarkerCell.h"

#include "displayoptions/CDisplayOptions.h"
#include "traceview/CCaptionMenu.h"

namespace {
std::string WithoutCarriageReturns(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops a carriage return just before a line feed, so "a\r\nb" becomes "a\nb" and a lone one
    // stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}
}  // namespace

CMarkerCell::CMarkerCell(CTraceLine* row, const std::string& markerText) : CCaptionOnlyCell(row, CellKind::kMarker) {
  captionText_ = "Marker";
  valueText_ = markerText;
  captionDescription_ = markerText;
  SetWidthMode(kWidthFixed, 1.0);
}

int CMarkerCell::Draw(platform::Dc& dc, platform::Point& position, CInfoTipWnd* tip, bool, bool*, bool paint) {
  ComputeWidth(dc);
  Layout(position.x, position.y);
  UpdateBounds();
  // Measuring and layout come first, as a cell that is not painted still reports its height and
  // advance.
  if (IsVisible(paint)) {
    CDisplayOptions* options = GetDisplayOptions();
    if (options != nullptr && options->EnableTips && tip != nullptr && !captionDescription_.empty()) {
      AddPartTip(tip, WithoutCarriageReturns(captionDescription_), captionRect_);
    }
    platform::Rect bar = captionRect_;
    bar.left += 2;
    dc.FillSolidRect(bar, captionColor_);
  }
  // One pixel less than the width, so the next cell starts on this cell's last pixel.
  position.x += width_ - 1;
  return captionRect_.Height();
}

void CMarkerCell::BuildContextMenu(QMenu& menu) {
  AppendMenuCaption(menu, captionDescription_);
  AppendMenuCommand(menu, CellCommand::kEditMarker, "Edit marker");
  AppendMenuCommand(menu, CellCommand::kClearMarker, "Clear marker");
}
