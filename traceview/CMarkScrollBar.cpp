/*
 * Draws a scroll bar that carries coloured marks and bands along its track, and turns mouse input
 * into scroll messages for the parent. GetGeometry derives arrows, track and thumb from the size
 * and the scroll state; painting, hit testing and dragging work from that result, so they agree on
 * where things are. Scroll steps are posted to the parent, whereas questions about marks are sent
 * and answered at once. A held press repeats through a timer that posts the press back to the bar,
 * and the release ends both repeat and drag.
 */
#include "traceview/CMarkScrollBar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "platform/ui/ClassicScrollBar.h"
#include "platform/ui/QtSupport.h"
#include "trace/CLevelDescriptor.h"

using platform::Dc;
using platform::GetSysColor;
using platform::Rect;

namespace {

// Shared by the bars of the process, in the range 0 to 3; a new value takes effect when a repeat
// timer is next started.
int g_keyboardDelay = 1;

constexpr COLORREF kBlack = 0x000000;

COLORREF Face() { return GetSysColor(platform::COLOR_BTNFACE); }

QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

}  // namespace

void CMarkScrollBar::SetKeyboardDelay(int delay) { g_keyboardDelay = std::clamp(delay, 0, 3); }
int CMarkScrollBar::GetKeyboardDelay() { return g_keyboardDelay; }

CMarkScrollBar::CMarkScrollBar(QWidget* parent) : QWidget(parent), Wnd(this) {
  // paintEvent covers the whole widget, so Qt need not erase it first. Mouse tracking is needed
  // for the mark tips: without it Qt reports moves only while a button is held.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  info_.nPage = 0;
}

CMarkScrollBar::~CMarkScrollBar() { ClearMarks(); }

bool CMarkScrollBar::CreateBar(unsigned style, bool hollowThumb, const Rect& rect, QWidget* parent, int id) {
  style_ = style;
  hollowThumb_ = hollowThumb;
  id_ = id;
  // Qt hides a widget when its parent changes, so show() has to come after this.
  if (parent != nullptr) setParent(parent);
  setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
  show();
  return true;
}

// Fields outside fMask keep their old values. The range is stored first because the page is
// checked against it; the position is stored as given, without clamping to the range.
int CMarkScrollBar::SetScrollInfo(const SCROLLINFO& info, bool redraw) {
  if (info.fMask & SIF_RANGE) {
    info_.nMin = info.nMin;
    info_.nMax = info.nMax;
  }
  if (info.fMask & SIF_PAGE) {
    // With an inverted range no page can fit: the call ends with 0, the new range stays stored,
    // and neither position nor repaint follows.
    if (info_.nMax < info_.nMin) return 0;
    // The range includes both ends, so 0 to 99 allows a page of up to 100. The subtraction is done
    // in 64 bits because it can overflow an int.
    const unsigned size = static_cast<unsigned>(static_cast<std::int64_t>(info_.nMax) - info_.nMin + 1);
    info_.nPage = std::min(info.nPage, size);
  }
  if (info.fMask & SIF_POS) info_.nPos = info.nPos;
  // During a drag the thumb is drawn from dragThumbStart_, so a new position would not move it and
  // needs no repaint.
  if (redraw && !dragging_) update();
  return 1;
}

void CMarkScrollBar::SetRange(int minimum, int maximum, bool redraw) {
  SCROLLINFO info;
  info.fMask = SIF_RANGE;
  info.nMin = minimum;
  info.nMax = maximum;
  SetScrollInfo(info, redraw);
}

void CMarkScrollBar::SetPos(int position, bool redraw) {
  SCROLLINFO info;
  info.fMask = SIF_POS;
  info.nPos = position;
  SetScrollInfo(info, redraw);
}

void CMarkScrollBar::Invalidate(int mode) {
  if (mode == 0) thumbShown_ = true;
  if (mode == 3) thumbShown_ = false;
  update();
}

// Requests no repaint: what was drawn stays on screen until something else updates the bar.
void CMarkScrollBar::ClearMarks() {
  marks.clear();
  bands.clear();
}

void CMarkScrollBar::SetEdge(int width, COLORREF color) {
  edgeWidth_ = std::max(width, 0);
  edgeColor_ = color;
  update();
}

CMarkScrollBar::Geometry CMarkScrollBar::GetGeometry() const {
  Geometry g;
  const int w = width();
  const int h = height();
  const int e = edgeWidth_;
  if (IsVertical()) {
    // On a bar too short for two full arrows each takes half, which leaves a track of length zero
    // rather than a negative one.
    const int a = std::min(platform::GetSystemMetrics(platform::SM_CYHSCROLL), h / 2);
    g.firstArrow = {e, 0, w, a};
    g.secondArrow = {e, h - a, w, h};
    g.trackStart = a;
    g.trackEnd = h - a;
  } else {
    // The arrow width of a horizontal bar: the same metric as the height of
    // a vertical bar's arrow in the fixed metrics table.
    const int a = std::min(platform::GetSystemMetrics(platform::SM_CXVSCROLL), w / 2);
    g.firstArrow = {0, e, a, h};
    g.secondArrow = {w - a, e, w, h};
    g.trackStart = a;
    g.trackEnd = w - a;
  }
  const std::int64_t range = static_cast<std::int64_t>(info_.nMax) - info_.nMin;
  const std::int64_t length = g.trackEnd - g.trackStart;
  int thumbLength;
  if (range > 0) {
    // The thumb's share of the track is the page's share of the range, but at least 8 pixels. With
    // a track from 16 to 116, range 0 to 99, page 10 and position 50, the thumb is 100 * 10 / 100
    // = 10 long and starts at 16 + 100 * 50 / 99 = 66.
    thumbLength = static_cast<int>(std::max<std::int64_t>(length * info_.nPage / (range + 1), 8));
    g.thumbStart = g.trackStart + static_cast<int>(length * (info_.nPos - info_.nMin) / range);
  } else {
    g.thumbStart = g.trackStart;
    thumbLength = static_cast<int>(std::max<std::int64_t>(length, 8));
  }
  if (dragging_) g.thumbStart = dragThumbStart_;
  if (g.thumbStart + thumbLength > g.trackEnd) g.thumbStart = g.trackEnd - thumbLength;
  g.thumbEnd = g.thumbStart + thumbLength;
  // At the last full page, rounding down can leave a gap before the arrow. With a track of 100,
  // range 0 to 299, page 100 and position 200, the thumb starts at 66 and is 33 long, so it would
  // end at 99; it is stretched to 100. A drag skips this so that the thumb keeps its length.
  if (!dragging_ && static_cast<std::int64_t>(info_.nPos) == info_.nMax - static_cast<std::int64_t>(info_.nPage) + 1) {
    g.thumbEnd = g.trackEnd;
  }
  return g;
}

// Rounds down, so several values may share a pixel when the range is longer than the track. An
// empty or inverted range gives the track start instead of a division by zero.
int CMarkScrollBar::PixelOf(int value, const Geometry& g) const {
  const std::int64_t range = static_cast<std::int64_t>(info_.nMax) - info_.nMin;
  if (range <= 0) return g.trackStart;
  return g.trackStart + static_cast<int>((g.trackEnd - g.trackStart) * (static_cast<std::int64_t>(value) - info_.nMin) / range);
}

// Areas run along the bar: 0 first arrow, 1 track before the thumb, 2 thumb, 3 track after it, 4
// second arrow. Each ends just before the next begins, and the position across the bar is not
// looked at.
int CMarkScrollBar::AreaAt(int c) const {
  const Geometry g = GetGeometry();
  if (c < g.trackStart) return 0;
  if (c < g.thumbStart) return 1;
  if (c < g.thumbEnd) return 2;
  if (c < g.trackEnd) return 3;
  return 4;
}

Rect CMarkScrollBar::Across(int from, int to, int inset) const {
  if (IsVertical()) return {edgeWidth_ + inset, from, width() - inset, to};
  return {from, edgeWidth_ + inset, to, height() - inset};
}

void CMarkScrollBar::PostScroll(int code, int position) {
  platform::Wnd* parent = platform::Wnd::FromWidgetOrParent(parentWidget());
  if (parent == nullptr) return;
  parent->Post(IsVertical() ? WM_VSCROLL : WM_HSCROLL, MakeScrollWParam(code, position), 0);
}

// The record lives on the caller's stack and the parent may write its answer into it, so it must
// be sent, not posted. Gives 0 when there is no parent to ask.
platform::LRESULT CMarkScrollBar::NotifyParent(NotifyRecord& record) {
  platform::Wnd* parent = platform::Wnd::FromWidgetOrParent(parentWidget());
  if (parent == nullptr) return 0;
  record.hdr.from = this;
  record.hdr.idFrom = static_cast<std::uintptr_t>(id_);
  return parent->Send(WM_NOTIFY, static_cast<platform::WPARAM>(id_), reinterpret_cast<platform::LPARAM>(&record));
}

unsigned CMarkScrollBar::KeyFlags(const QMouseEvent* event) {
  unsigned flags = 0;
  if (event->buttons() & Qt::LeftButton) flags |= MK_LBUTTON;
  if (event->buttons() & Qt::RightButton) flags |= MK_RBUTTON;
  if (event->buttons() & Qt::MiddleButton) flags |= MK_MBUTTON;
  if (event->modifiers() & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (event->modifiers() & Qt::ControlModifier) flags |= MK_CONTROL;
  return flags;
}

void CMarkScrollBar::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    OnLButtonDown(KeyFlags(event), p.x(), p.y());
  } else if (event->button() == Qt::RightButton) {
    OnRButtonDown(p.x(), p.y());
  }
}

// Qt delivers the second press of a quick pair here, so it has to step like the first: two fast
// clicks on an arrow move two positions.
void CMarkScrollBar::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint p = event->position().toPoint();
  OnLButtonDown(KeyFlags(event), p.x(), p.y());
  pressed_ = false;
}

void CMarkScrollBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) OnLButtonUp();
}

void CMarkScrollBar::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  OnMouseMove(p.x(), p.y());
}

// Only the presses posted by OnTimer are handled here; those from Qt's mouse events reach
// OnLButtonDown directly.
platform::LRESULT CMarkScrollBar::WindowProc(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
  if (message == WM_LBUTTONDOWN) {
    // A press repeated by the timer; one still queued when the button has
    // been released is dropped.
    if (repeatTimer_ != 0) OnLButtonDown(static_cast<unsigned>(wParam), PointXOf(lParam), PointYOf(lParam));
    return 0;
  }
  return Wnd::WindowProc(message, wParam, lParam);
}

void CMarkScrollBar::OnLButtonDown(unsigned flags, int x, int y) {
  const int c = Along(x, y);
  const int area = AreaAt(c);
  // Repeats count only while the pointer is over the area first pressed. This ends paging once the
  // thumb arrives under the pointer, instead of turning the repeat into a drag.
  if (pressed_ && area != pressedArea_) return;
  pressedArea_ = area;
  pressed_ = true;
  SCROLLINFO info = info_;
  // 64 bits, so that a page step near the ends of the int range cannot overflow before the clamp
  // below.
  std::int64_t position = info.nPos;
  switch (area) {
    case 0:
      PostScroll(SB_LINEUP);
      position -= 1;
      break;
    case 1:
      PostScroll(SB_PAGEUP);
      position -= info.nPage;
      break;
    case 3:
      PostScroll(SB_PAGEDOWN);
      position += info.nPage;
      break;
    case 4:
      PostScroll(SB_LINEDOWN);
      position += 1;
      break;
    default: {  // the thumb: start dragging
      // Must be read before dragging_ is set, as GetGeometry would then return the dragThumbStart_
      // of an earlier drag.
      const Geometry g = GetGeometry();
      dragging_ = true;
      dragAnchor_ = c;
      trackedPosition_ = info.nPos;
      dragThumbStart_ = g.thumbStart;
      update();
      return;
    }
  }
  info.nPos = static_cast<int>(std::clamp<std::int64_t>(position, info.nMin, info.nMax));
  info.fMask = SIF_POS;
  SetScrollInfo(info, false);
  update();  // the pressed area
  // The area is tested again because the step has moved the thumb: if it now lies under the
  // pointer there is nothing to repeat. A running timer is left alone, so repeated presses do not
  // restart the initial delay.
  if (repeatTimer_ == 0 && AreaAt(c) != 2) {
    keyFlags_ = flags;
    const unsigned k = static_cast<unsigned>(GetKeyboardDelay());
    const unsigned interval = 30 * k + 30;
    // The initial delay is counted in ticks of the repeat interval. With delay 1 the interval is
    // 60 ms and the count 500 / 60 = 8, so the first repeat comes on the ninth tick, after about
    // 540 ms, and then one every 60 ms.
    initialTicks_ = (k + 1) * 250 / interval;
    repeatTicks_ = 0;
    SetTimer(kRepeatTimer, static_cast<int>(interval));
    repeatTimer_ = kRepeatTimer;
  }
}

void CMarkScrollBar::OnTimer(std::uint32_t id) {
  if (id != kRepeatTimer) return;
  if (repeatTicks_ >= initialTicks_) {
    // The pointer's present place is used, not that of the press, so moving off the pressed area
    // pauses the repeat and moving back resumes it.
    const QPoint p = mapFromGlobal(QCursor::pos());
    Post(WM_LBUTTONDOWN, keyFlags_, MakePointLParam(p.x(), p.y()));
  }
  ++repeatTicks_;
}

void CMarkScrollBar::OnLButtonUp() {
  if (repeatTimer_ != 0) KillTimer(repeatTimer_);
  repeatTimer_ = 0;
  repeatTicks_ = 0;
  // A drag never writes info_.nPos. Once dragging_ is cleared the thumb is drawn from nPos again,
  // so it stays where it was dropped only if the parent sets the position.
  if (dragging_) PostScroll(SB_THUMBPOSITION, trackedPosition_);
  pressed_ = false;
  dragging_ = false;
  update();
}

void CMarkScrollBar::OnMouseMove(int x, int y) {
  if (x == lastMouseX_ && y == lastMouseY_) return;
  lastMouseX_ = x;
  lastMouseY_ = y;
  const std::int64_t range = static_cast<std::int64_t>(info_.nMax) - info_.nMin;
  if (range < 1) return;
  const int c = Along(x, y);
  const Geometry g = GetGeometry();
  if (dragging_) {
    const int delta = c - dragAnchor_;
    // The anchor follows the pointer even while the thumb is held at an end, so the thumb moves
    // back as soon as the pointer turns.
    dragAnchor_ = c;
    const int thumbLength = g.thumbEnd - g.thumbStart;
    int start = dragThumbStart_ + delta;
    if (start < g.trackStart) start = g.trackStart;
    if (delta > 0 && start + thumbLength > g.trackEnd) start = g.trackEnd - thumbLength;
    dragThumbStart_ = start;
    const std::int64_t length = g.trackEnd - g.trackStart;
    std::int64_t v = 0;
    if (length > 0) {
      // Inverse of PixelOf, which rounds down, so the quotient may be one value short. With a
      // track of 100 and range 0 to 299, offset 50 gives 149, which would be drawn at 49; the loop
      // steps on to 150, drawn at 50.
      v = (start - g.trackStart) * range / length;
      while (v < range && PixelOf(static_cast<int>(v + info_.nMin), g) < start) ++v;
    }
    const int tracked = static_cast<int>(v + info_.nMin);
    // Several pixels can map to one value; the parent hears only of changes.
    if (tracked != trackedPosition_) {
      trackedPosition_ = tracked;
      PostScroll(SB_THUMBTRACK, tracked);
    }
    update();
    return;
  }
  const Mark* found = nullptr;
  for (const Mark& mark : marks) {
    const int p = PixelOf(mark.position, g);
    // A mark is hit when it lies one or two pixels before the pointer: at 50, marks at 48 and 49.
    // The first in the list wins.
    if (c - 3 < p && p < c) {
      found = &mark;
      break;
    }
  }
  if (found != nullptr) {
    // Still on the same mark: its tip stays and the parent is not asked again. Leaving the mark
    // resets hoveredMark_ to 0, so coming back asks afresh.
    if (found->id == hoveredMark_) return;
    hoveredMark_ = found->id;
    // Copied because found points into marks and may dangle after the parent has answered.
    const int id = found->id;
    NotifyRecord record;
    record.hdr.code = kNotifyMarkText;
    record.item = id;
    record.bufferSize = static_cast<int>(sizeof record.buffer);
    NotifyParent(record);
    // The parent fills the buffer, so the end is forced before it is read as a string.
    record.buffer[sizeof record.buffer - 1] = '\0';
    // The parent's answer may have changed the list: find the mark again.
    auto it = std::find_if(marks.begin(), marks.end(), [id](const Mark& m) { return m.id == id; });
    const std::string text = record.buffer;
    if (it != marks.end()) it->text = text;
    char tip[700];
    std::snprintf(tip, sizeof tip, "%s %ld - %s", GetActiveLevelDescriptor().GetLevelName(0).c_str(),
                  static_cast<long>(id), text.c_str());
    tipText_ = tip;
  } else {
    hoveredMark_ = 0;
    tipText_.clear();
  }
  UpdateTip();
}

void CMarkScrollBar::UpdateTip() {
  if (tipText_.empty()) {
    QToolTip::hideText();
  } else if (isVisible()) {
    QToolTip::showText(QCursor::pos(), platform::ToQString(tipText_), this);
  }
}

// Jumps straight to the clicked place, unless a left press is in progress. With a track from 16 to
// 116 and range 0 to 99, a click at 66 gives 50 * 99 / 100 = 49; clicks on the arrows are clamped
// to the ends of the range.
void CMarkScrollBar::OnRButtonDown(int x, int y) {
  if (pressed_) return;
  const Geometry g = GetGeometry();
  const std::int64_t range = static_cast<std::int64_t>(info_.nMax) - info_.nMin;
  const std::int64_t length = g.trackEnd - g.trackStart;
  std::int64_t v = length > 0 ? (Along(x, y) - g.trackStart) * range / length : 0;
  v = std::clamp<std::int64_t>(v + info_.nMin, info_.nMin, info_.nMax);
  trackedPosition_ = static_cast<int>(v);
  info_.nPos = trackedPosition_;
  update();
  // Over a mark the parent is told of the mark instead of a scroll, though nPos has already moved
  // to the click.
  if (hoveredMark_ != 0) {
    NotifyRecord record;
    record.hdr.code = kNotifyMarkClicked;
    record.item = hoveredMark_;
    NotifyParent(record);
  } else {
    PostScroll(SB_THUMBPOSITION, trackedPosition_);
  }
}

void CMarkScrollBar::paintEvent(QPaintEvent*) {
  const Geometry g = GetGeometry();
  // Everything is drawn off screen and copied in one go, which avoids flicker. The size is kept at
  // 1 or more for a bar with no extent.
  platform::MemoryDc dc(std::max(width(), 1), std::max(height(), 1), Face());
  const bool vertical = IsVertical();
  const std::int64_t range = static_cast<std::int64_t>(info_.nMax) - info_.nMin;

  // 1. Arrow buttons.
  platform::DrawScrollArrow(dc, g.firstArrow, vertical ? platform::ScrollArrow::Up : platform::ScrollArrow::Left,
                            pressed_ && pressedArea_ == 0);
  platform::DrawScrollArrow(dc, g.secondArrow, vertical ? platform::ScrollArrow::Down : platform::ScrollArrow::Right,
                            pressed_ && pressedArea_ == 4);

  // 2. Track, pressed page, bands.
  if (g.trackEnd > g.trackStart) {
    dc.Painter()->fillRect(ToQRect(Across(g.trackStart, g.trackEnd)), QBrush(platform::ScrollTrackPattern()));
  }
  if (range >= 1) {
    for (const Band& band : bands) {
      const int from = std::max(PixelOf(band.from, g), g.trackStart);
      const int to = std::min(PixelOf(band.to, g), g.trackEnd);
      if (to > from) dc.FillRect(Across(from, to), band.brush);
    }
  }
  if (pressed_ && pressedArea_ == 1) dc.FillSolidRect(Across(g.trackStart, g.thumbStart), kBlack);
  if (pressed_ && pressedArea_ == 3) dc.FillSolidRect(Across(g.thumbEnd, g.trackEnd), kBlack);

  // 3. Edge line along the long side.
  if (edgeWidth_ != 0) {
    const QColor edge = platform::ToQColor(edgeColor_);
    dc.Painter()->fillRect(vertical ? QRect(0, 0, 1, height()) : QRect(0, 0, width(), 1), edge);
  }

  // 4. Thumb.
  if (thumbShown_ && g.trackEnd - g.trackStart > 7) {
    const Rect thumb = Across(g.thumbStart, g.thumbEnd);
    // A hollow thumb gets only its raised edge, leaving track and bands visible inside it.
    if (!hollowThumb_) {
      Rect inside = thumb;
      inside.Inflate(-2, -2);
      dc.FillSolidRect(inside, Face());
    }
    platform::DrawRaisedEdge(dc, thumb, Face());
  }

  // 5. Marks.
  if (range >= 1) {
    const int cross = CrossSize();
    for (const Mark& mark : marks) {
      const int p = PixelOf(mark.position, g);
      int from = edgeWidth_ + 2;
      int to = cross - 3;
      if (thumbShown_) {
        // Marks are drawn over the thumb but must spare its raised edge: those on its first or
        // last pixel are skipped, those inside are shortened by one pixel at each end. With a
        // cross size of 17 and no edge, a mark spans 2 to 14, or 3 to 13 inside the thumb.
        if (p == g.thumbStart || p == g.thumbEnd - 1) continue;
        if (p > g.thumbStart && p < g.thumbEnd - 1) {
          ++from;
          --to;
        }
      }
      if (to <= from) continue;
      const QColor color = platform::ToQColor(mark.color);
      dc.Painter()->fillRect(vertical ? QRect(from, p, to - from, 1) : QRect(p, from, 1, to - from), color);
    }
  }

  QPainter painter(this);
  painter.drawPixmap(0, 0, dc.Take());
}
