#include "traceview/CFilteredTrafficCell.h"

#include <cstdio>

#include "displayoptions/CDisplayOptions.h"
#include "trace/CLevelDescriptor.h"
#include "traceview/CTraceLine.h"
#include "documents/CTraceRowDocument.h"
#include "traceview/CTraceRowHost.h"

CFilteredTrafficCell::CFilteredTrafficCell(CTraceLine* row)
    : CCell(row, CellKind::kFilteredTraffic, CellKind::kChannelValue) {
  captionText_ = "Filtered Traffic";
  const int level = row != nullptr ? row->GetLevel() : 0;
  char text[128];
  std::snprintf(text, sizeof text, "%ss were filtered",
                level < kLevelCount ? GetActiveLevelDescriptor().shortNames[level].c_str() : "");
  captionDescription_ = text;
  CTraceRowDocument* document = row != nullptr ? row->GetDocument() : nullptr;
  if (document != nullptr && document->IsRecordedWithDataTruncation()) captionDescription_ += " or data truncated";
}

int CFilteredTrafficCell::Draw(platform::Dc& dc, platform::Point& position, CInfoTipWnd* tip, bool, bool*, bool paint) {
  CTraceRowHost* view = View();
  const int rowHeight = view != nullptr ? view->GetRowHeight() : lineHeight_;
  const platform::Rect area = view != nullptr ? view->GetTraceArea() : platform::Rect{};
  const int bandHeight = rowHeight / 3;
  width_ = area.Width();
  const int top = position.y - rowHeight / 6;
  captionRect_ = {position.x, top, position.x + width_, top + bandHeight - 1};
  valueRect_ = {position.x, captionRect_.bottom, position.x + width_, captionRect_.bottom};
  valueText_.clear();
  valueHeight_ = 0;
  UpdateBounds();
  if (IsVisible(paint)) {
    CDisplayOptions* options = GetDisplayOptions();
    if (options != nullptr && options->EnableTips && tip != nullptr) AddPartTip(tip, captionDescription_, captionRect_);
    dc.FillSolidRect(captionRect_, captionColor_);
  }
  position.y = top + 2 * bandHeight;
  return 0;
}
