/*
 * Makes graph areas follow running statistics, the strip by sliding an X window of windowWidth
 * along the data. SetLive puts the window at the data's end, and each OnRefresh widens the data
 * ranges from the graphs and moves the window on. Zooming X while live changes windowWidth, so
 * later refreshes keep the zoom. ResetStrip clears the initialized flags, which makes the next
 * refresh take its ranges afresh from the graphs.
 */
#include "graphs/CRTView.h"

#include <algorithm>

#include "graphs/CBUGraph.h"
#include "graphs/GraphIds.h"

CRTView::CRTView() { templateId = 2; }

std::unique_ptr<CBUView> CRTView::MakePrototype() const {
  auto area = std::make_unique<CRTView>();
  area->templateId = templateId;
  return area;
}

void CRTView::SetLive(bool live) {
  const int flag = live ? 1 : 0;
  if (flag == live_) return;
  live_ = flag;
  ClearRenderedColumns();
}

CRTViewStripe::CRTViewStripe() { templateId = 2; }

std::unique_ptr<CBUView> CRTViewStripe::MakePrototype() const {
  auto area = std::make_unique<CRTViewStripe>();
  area->templateId = templateId;
  area->windowWidth = windowWidth;
  return area;
}

void CRTViewStripe::SetVisibleXRange(double min, double max) {
  CBUView::SetVisibleXRange(min, max);
  // A user zoom while live keeps its width as the strip moves on.
  if (IsLive() && max - min != 0) windowWidth = max - min;
}

void CRTViewStripe::SetLive(bool live) {
  if (live) {
    double lo, hi;
    GetVisibleXRange(lo, hi);
    hi = XDataMax();
    // Data from 0 to 100 and a width of 30 show 70 to 100; with less data than the width, the
    // window starts at the data's beginning.
    lo = std::max(XDataMax() - windowWidth, XDataMin());
    SetXVisible(lo, hi);
  }
  CRTView::SetLive(live);
}

void CRTViewStripe::ZoomAtValue(int mode, double value) {
  // The mode pairs change axes with the orientation: 8192 and 8193 zoom X in and out when X is
  // horizontal, 8190 and 8191 when it is vertical.
  const bool yMode = xHorizontal ? (mode == 8190 || mode == 8191) : (mode == 8192 || mode == 8193);
  if (!IsLive() || yMode) {
    CBUView::ZoomAtValue(mode, value);
    return;
  }
  const bool zoomIn = xHorizontal ? mode == 8192 : mode == 8190;
  const bool zoomOut = xHorizontal ? mode == 8193 : mode == 8191;
  if (zoomIn) windowWidth *= 0.8;
  if (zoomOut) windowWidth *= 1.2;
  windowWidth = std::min(windowWidth, XDataMax() - XDataMin());
  double lo, hi;
  GetVisibleXRange(lo, hi);
  // The right edge stays and only the left one moves: 50 to 100 zoomed in becomes 60 to 100.
  SetXVisible(hi - windowWidth, hi);
  ClearRenderedColumns();
}

void CRTViewStripe::ResetStrip() {
  ResetGraphs();
  newestX_ = 0.0;
  SetXRange(0.0, windowWidth);
  SetYRange(0.0, 0.0);
  SetXInitialized(false);
  SetYInitialized(false);
  ClearZoomHistory();
}

CRTViewStripe::Refresh CRTViewStripe::OnRefresh(double* oldXMin, double* oldXMax) {
  if (!IsLive()) return Refresh::kNone;
  double xLo, xHi, yLo, yHi;
  GetVisibleXRange(xLo, xHi);
  GetVisibleYRange(yLo, yHi);
  if (oldXMin != nullptr) *oldXMin = xLo;
  if (oldXMax != nullptr) *oldXMax = xHi;
  bool xNow = false, yChanged = false;
  double dxMin = XDataMin(), dxMax = XDataMax(), dyMin = YDataMin(), dyMax = YDataMax();
  for (const auto& g : Graphs()) {
    // A graph with no data yet must not affect the ranges.
    if (!g->HasExtents() && g->GetSampleCount() == 0) continue;
    // The first sample that is not idle starts the data.
    double x0 = g->MinX();
    for (std::int64_t n = 0; n < g->GetSampleCount(); ++n) {
      SampleExtent e;
      g->GetExtent(n, e);
      if (e.y != kIdleSampleY) {
        x0 = e.x;
        break;
      }
    }
    // The flag is set inside the loop, so the first graph with data sets the range and the
    // following ones widen it.
    if (IsXInitialized()) {
      dxMin = std::min(dxMin, x0);
      dxMax = std::max(dxMax, g->MaxX());
      xLo = dxMin, xHi = dxMax;
    } else {
      dxMin = xLo = x0;
      dxMax = xHi = g->MaxX();
      SetXInitialized(true);
      xNow = true;
    }
    if (IsYInitialized()) {
      dyMin = std::min(dyMin, g->MinY());
      dyMax = std::max(dyMax, g->MaxY());
      // A user's zoom suspends the automatic Y range until the zoom history is empty.
      if (autoYRange != 0 && ZoomHistorySize() == 0 && (dyMin < yLo || dyMax > yHi)) {
        yLo = dyMin, yHi = dyMax;
        yChanged = true;
      }
    } else {
      dyMin = yLo = g->MinY();
      dyMax = yHi = g->MaxY();
      SetYInitialized(true);
      yChanged = true;
    }
    newestX_ = std::max(newestX_, g->MaxX());
    // Data from 0 to 10 with a width of 30 shows 0 to 30, and the window stands still until
    // samples pass 30.
    if (dxMax - dxMin < windowWidth) dxMax = xHi = dxMin + windowWidth;
    xLo = xHi - windowWidth;
  }
  SetXData(dxMin, dxMax);
  SetYData(dyMin, dyMax);
  SetXVisible(xLo, xHi);
  SetYVisible(yLo, yHi);
  ClearRenderedColumns();
  // A shift moves the plot along X only, so a new Y range needs a full repaint.
  return (xNow || yChanged) ? Refresh::kFull : Refresh::kShift;
}
