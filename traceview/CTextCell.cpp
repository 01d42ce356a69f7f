/*
 * Draws a fixed-width label as a slanted tag and hands the pen position on to the next cell. Draw
 * settles text, width, rectangles and bounds before it asks whether the cell is visible, so a cell
 * that is not painted still takes its room in the row.
 */
#include "traceview/CTextCell.h"

#include "displayoptions/CDisplayOptions.h"

CTextCell::CTextCell(CTraceLine* row, int kind, const std::string& caption, const std::string& description)
    : CCaptionOnlyCell(row, kind) {
  captionText_ = caption;
  captionDescription_ = description;
  SetWidthMode(kWidthFixed, 32.0);
}

void CTextCell::Layout(int x, int y) {
  const int h = lineHeight_;
  captionRect_ = {x, y, x + width_, y + h - 1};
  // The value part has no height: its top and bottom both lie on the caption's lower edge.
  valueRect_ = {x, captionRect_.bottom, x + width_, captionRect_.bottom};
  valueText_.clear();
}

int CTextCell::Draw(platform::Dc& dc, platform::Point& position, CInfoTipWnd* tip, bool, bool*, bool paint) {
  PrepareDraw();
  ComputeWidth(dc);
  Layout(position.x, position.y);
  UpdateBounds();
  if (IsVisible(paint)) {
    CDisplayOptions* options = GetDisplayOptions();
    if (options != nullptr && options->EnableTips && tip != nullptr && !captionDescription_.empty()) {
      AddPartTip(tip, captionDescription_, captionRect_);
    }
    // The tag leans right: its left edge runs from left - H/2 + 2 at the top
    // to left + H/2 + 2 at the bottom.
    const platform::Rect& r = captionRect_;
    const int height = r.Height();
    // With a height of 20 and a left edge of 100, the slant runs from 92 at the top to 112 at the
    // bottom, one pixel per line.
    const int topLeft = r.left - height / 2 + 2;
    for (int line = 0; line < height; ++line) {
      dc.FillSolidRect({topLeft + line, r.top + line, r.right, r.top + line + 1}, captionColor_);
    }
    const platform::Pen previous = dc.SelectPen({platform::PS_SOLID, 0, FrameColor()});
    dc.MoveTo(topLeft, r.top);
    dc.LineTo(r.right, r.top);
    dc.LineTo(r.right, r.bottom);
    dc.LineTo(topLeft + height, r.bottom);
    dc.LineTo(topLeft, r.top);
    dc.SelectPen(previous);
    dc.SetTextColor(captionTextColor_);
    platform::Rect text = r;
    dc.DrawText(captionText_, text,
                platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE | platform::DT_NOPREFIX);
  }
  valueHeight_ = 0;
  // One pixel less than the width, so neighbouring cells share a border.
  position.x += width_ - 1;
  return captionRect_.Height();
}
