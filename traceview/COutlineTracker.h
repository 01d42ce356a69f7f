// The outline handles of a trace view: the cells that drew outline handles
// in the last paint, the handle under the mouse, and the rubber band with
// its label that follows a dragged handle (XOR-drawn, so drawing it twice
// removes it; the label is erased from the view's picture of the rows).
// One per trace view. User-interface thread.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Dc.h"
#include "trace/WindowMessageIds.h"

class CCellBase;
class CTraceRowHost;

class COutlineTracker {
 public:  // user-interface thread
  static constexpr COLORREF kBandColor = 0xFF7F00;
  static constexpr int kBandWidth = 3;

  explicit COutlineTracker(CTraceRowHost* view) : view_(view) {}
  COutlineTracker(const COutlineTracker&) = delete;
  COutlineTracker& operator=(const COutlineTracker&) = delete;

  void AddOutlinedCell(CCellBase* cell);
  void RemoveOutlinedCell(CCellBase* cell);
  // Empties the list and forgets the tracked cell (before every repaint).
  void Clear();
  int GetOutlinedCount() const { return static_cast<int>(cells_.size()); }

  // The first listed cell with an outline whose hit area holds the point;
  // the cell notes the hit (which list, the outline's values).
  CCellBase* FindCellAt(platform::Point point);
  // 1 over a primary outline, 2 over a secondary one, 0 elsewhere.
  int HitKindAt(platform::Point point);

  // Starts dragging a handle of the cell: tells the view, then draws the
  // band the cell gives for (x, y).
  void BeginTrack(CCellBase* cell, platform::Dc& dc, int x, int y);
  // Moves the band to the cell's answer for (x + horizontal scroll, y) when
  // that differs from the band shown.
  void Track(platform::Dc& dc, int x, int y);
  // Erases the band, clears the tracker and tells the view.
  void EndTrack(platform::Dc& dc);

  CCellBase* GetTrackedCell() const { return tracked_; }
  const platform::Rect& GetBand() const { return band_; }
  const std::string& GetLabel() const { return label_; }

 private:
  void DrawTracker(platform::Dc& dc, const platform::Rect& rect, const std::string& label, bool draw);
  void DrawLabel(platform::Dc& dc, int x, int y, const std::string& label, bool draw);
  void TellView(int tracking);

  CTraceRowHost* view_;
  std::vector<CCellBase*> cells_;
  CCellBase* tracked_ = nullptr;
  platform::Rect band_;
  std::string label_;
};
