/*
 * Finds the outline handle under a point and drags a rubber band for it, painted directly on the
 * given device context. BeginTrack draws the first band, Track replaces it when the cell answers
 * with another rectangle, and EndTrack removes it. band_ and label_ must match what is on screen,
 * because erasing repeats the drawing from them.
 */
#include "traceview/COutlineTracker.h"

#include <algorithm>

#include <QWidget>

#include "platform/ui/Wnd.h"
#include "traceview/CCell.h"
#include "traceview/CTraceRowHost.h"
#include "traceview/CellColors_p.h"

void COutlineTracker::AddOutlinedCell(CCellBase* cell) {
  if (std::find(cells_.begin(), cells_.end(), cell) == cells_.end()) cells_.push_back(cell);
}

void COutlineTracker::RemoveOutlinedCell(CCellBase* cell) {
  cells_.erase(std::remove(cells_.begin(), cells_.end(), cell), cells_.end());
  if (tracked_ == cell) tracked_ = nullptr;
}

void COutlineTracker::Clear() {
  cells_.clear();
  tracked_ = nullptr;
}

CCellBase* COutlineTracker::FindCellAt(platform::Point point) {
  // Listing order decides: an earlier cell's secondary outline wins over a later cell's primary
  // one.
  for (CCellBase* cell : cells_) {
    if (const CellOutline* outline = cell->HitTestPrimaryOutline(point)) {
      cell->NoteOutlineHit(*outline, true);
      return cell;
    }
    if (const CellOutline* outline = cell->HitTestSecondaryOutline(point)) {
      cell->NoteOutlineHit(*outline, false);
      return cell;
    }
  }
  return nullptr;
}

int COutlineTracker::HitKindAt(platform::Point point) {
  CCellBase* cell = FindCellAt(point);
  if (cell == nullptr) return 0;
  return cell->WasPrimaryHit() ? 1 : 2;
}

void COutlineTracker::TellView(int tracking) {
  if (view_ == nullptr) return;
  if (platform::Wnd* window = view_->GetViewWindow()) {
    // The view reads its frozen flag from lParam.
    window->Send(kMsgViewFreeze, 0, static_cast<platform::LPARAM>(tracking));
    // repaint() paints at once instead of queueing, so the rows are up to date before the band
    // goes on top.
    if (tracking != 0 && window->Widget() != nullptr) window->Widget()->repaint();
  }
}

void COutlineTracker::BeginTrack(CCellBase* cell, platform::Dc& dc, int x, int y) {
  // Comes before tracked_ is set, because a repaint clears the tracker and would forget the cell.
  TellView(1);
  tracked_ = cell;
  band_ = {};
  label_.clear();
  if (cell == nullptr) return;
  cell->TrackOutline(x, y, band_, label_);
  DrawTracker(dc, band_, label_, true);
}

void COutlineTracker::Track(platform::Dc& dc, int x, int y) {
  if (tracked_ == nullptr) return;
  const int scroll = view_ != nullptr ? view_->GetHorizontalScrollPosition() : 0;
  platform::Rect rect;
  std::string label;
  // Cells work in unscrolled coordinates: with a scroll of 200, mouse x 50 is asked for as 250,
  // and DrawTracker shifts the band back by 200.
  tracked_->TrackOutline(x + scroll, y, rect, label);
  if (rect == band_) return;
  DrawTracker(dc, band_, label_, false);
  DrawTracker(dc, rect, label, true);
  band_ = rect;
  label_ = label;
}

void COutlineTracker::EndTrack(platform::Dc& dc) {
  // Erase first: Clear and the resets below drop the rectangle and label that the erase needs.
  DrawTracker(dc, band_, label_, false);
  Clear();
  band_ = {};
  label_.clear();
  TellView(0);
}

void COutlineTracker::DrawTracker(platform::Dc& dc, const platform::Rect& rect, const std::string& label, bool draw) {
  if (rect.IsEmpty()) return;
  platform::Rect r = rect;
  if (view_ != nullptr) r.Offset(-view_->GetHorizontalScrollPosition(), 0);
  const platform::Pen pen = dc.SelectPen({platform::PS_SOLID, kBandWidth, kBandColor});
  const platform::Brush brush = dc.SelectBrush({0, true});
  const int rop = dc.SetROP2(platform::R2_XORPEN);
  // Drawing and erasing are the same XOR call; the draw flag matters only to the label.
  dc.Rectangle(r);
  dc.SetROP2(rop);
  DrawLabel(dc, r.left + 10, r.top, label, draw);
  dc.SelectBrush(brush);
  dc.SelectPen(pen);
}

void COutlineTracker::DrawLabel(platform::Dc& dc, int x, int y, const std::string& label, bool draw) {
  if (label.empty() || view_ == nullptr) return;
  // The font is selected before measuring in both cases, so the erase covers the same rectangle as
  // the draw.
  const platform::FontDesc font = view_->SelectHostFont(dc, view_->GetRowFont());
  const platform::Size extent = dc.GetTextExtent(label);
  platform::Rect r{x, y, x + extent.cx, y + view_->GetRowHeight()};
  if (draw) {
    const COLORREF background = view_->GetTraceColorAt(x, y + r.Height() / 2);
    const int mode = dc.SetBkMode(platform::OPAQUE);
    const COLORREF bk = dc.SetBkColor(background);
    const COLORREF text = dc.SetTextColor(CellContrastColor(background));
    dc.FillSolidRect(r, background);
    dc.DrawText(label, r, platform::DT_LEFT | platform::DT_VCENTER | platform::DT_SINGLELINE | platform::DT_NOPREFIX);
    dc.SetTextColor(text);
    dc.SetBkColor(bk);
    dc.SetBkMode(mode);
  } else if (const platform::MemoryDc* picture = view_->GetTracePicture()) {
    dc.BitBlt(r.left, r.top, r.Width(), r.Height(), *picture, r.left, r.top);
  }
  view_->SelectHostFont(dc, font);
}
