/*
 * Paints a scroll bar into an off-screen MemoryDc and copies the finished picture to the widget at
 * the end. paintEvent takes the rectangles of the arrows and the thumb from the widget's style and
 * works out the track as the gap between the arrows. It then passes these to the free drawing
 * functions, which know nothing of the widget and draw into whatever Dc they are given.
 */
#include "platform/ui/ClassicScrollBar.h"

#include <algorithm>

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include "platform/ui/QtSupport.h"

namespace platform {

namespace {

constexpr COLORREF kBlack = 0x000000;

COLORREF Face() { return GetSysColor(COLOR_BTNFACE); }

// QRect::right() is left + width - 1, so the edges come from the width and height: a QRect at 0
// that is 16 wide gives right = 16.
Rect ToRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

}  // namespace

const QPixmap& ScrollTrackPattern() {
  // Built on the first call, which needs an existing QApplication because it makes a QPixmap;
  // later calls return the same pixmap with the colours read then.
  static const QPixmap pattern = [] {
    QImage image(8, 8, QImage::Format_RGB32);
    const QColor a = ToQColor(GetSysColor(COLOR_SCROLLBAR));
    const QColor b = ToQColor(GetSysColor(COLOR_BTNHIGHLIGHT));
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) image.setPixelColor(x, y, (x + y) % 2 == 0 ? a : b);
    }
    return QPixmap::fromImage(image);
  }();
  return pattern;
}

void DrawRaisedEdge(Dc& dc, const Rect& r, COLORREF outerTopLeft) {
  dc.Draw3dRect(r, outerTopLeft, kBlack);
  Rect inner = r;
  inner.Inflate(-1, -1);
  dc.Draw3dRect(inner, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
}

void DrawScrollArrow(Dc& dc, const Rect& r, ScrollArrow direction, bool pressed, bool enabled) {
  if (r.IsEmpty()) return;
  if (pressed) {
    dc.SelectPen({PS_SOLID, 0, GetSysColor(COLOR_BTNSHADOW)});
    dc.SelectBrush({Face(), false});
    dc.Rectangle(r);
  } else {
    dc.FillSolidRect(r, Face());
    DrawRaisedEdge(dc, r, Face());
  }
  // A triangle of n lines, each one pixel shorter at both ends than the
  // one before, centred on the button.
  const bool vertical = direction == ScrollArrow::Up || direction == ScrollArrow::Down;
  const int cross = vertical ? r.Width() : r.Height();
  // A button 16 pixels across gives n = 16 / 3 - 1 = 4 and base = 7, so the lines are 7, 5, 3 and
  // 1 pixels long. Below 6 pixels n is not positive and the button stays without a triangle.
  const int n = cross / 3 - 1;
  if (n <= 0) return;
  const int base = 2 * n - 1;
  const int shift = pressed ? 1 : 0;
  const int left = r.left + (r.Width() - (vertical ? base : n)) / 2 + shift;
  const int top = r.top + (r.Height() - (vertical ? n : base)) / 2 + shift;
  const QColor color = ToQColor(GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_BTNSHADOW));
  QPainter* painter = dc.Painter();
  for (int i = 0; i < n; ++i) {
    const int length = base - 2 * i;  // line i from the base
    switch (direction) {
      case ScrollArrow::Up: painter->fillRect(QRect(left + i, top + n - 1 - i, length, 1), color); break;
      case ScrollArrow::Down: painter->fillRect(QRect(left + i, top + i, length, 1), color); break;
      case ScrollArrow::Left: painter->fillRect(QRect(left + n - 1 - i, top + i, 1, length), color); break;
      default: painter->fillRect(QRect(left + i, top + i, 1, length), color); break;
    }
  }
}

ClassicScrollBar::ClassicScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {
  // Qt then skips erasing the background, which holds only as long as paintEvent covers the whole
  // widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ClassicScrollBar::paintEvent(QPaintEvent*) {
  QStyleOptionSlider o;
  initStyleOption(&o);
  const auto part = [&](QStyle::SubControl sc) { return style()->subControlRect(QStyle::CC_ScrollBar, &o, sc, this); };
  const bool vertical = orientation() == Qt::Vertical;
  const bool sunken = (o.state & QStyle::State_Sunken) != 0;
  // activeSubControls can also name a part the mouse merely hovers over, so the sunken state must
  // be set too.
  const auto pressed = [&](QStyle::SubControl sc) { return sunken && (o.activeSubControls & sc) != 0; };
  const bool usable = isEnabled() && maximum() > minimum();
  MemoryDc dc(std::max(width(), 1), std::max(height(), 1), Face());

  // The arrows where the style puts them (the mouse hits them there), the
  // track between them.
  const QRect first = part(QStyle::SC_ScrollBarSubLine);
  const QRect second = part(QStyle::SC_ScrollBarAddLine);
  DrawScrollArrow(dc, ToRect(first), vertical ? ScrollArrow::Up : ScrollArrow::Left,
                  pressed(QStyle::SC_ScrollBarSubLine), usable);
  DrawScrollArrow(dc, ToRect(second), vertical ? ScrollArrow::Down : ScrollArrow::Right,
                  pressed(QStyle::SC_ScrollBarAddLine), usable);
  // QRect's corner points are inclusive, hence the + 1 and - 1: with a height of 100 and 16-pixel
  // arrows the track runs from 16 to 83.
  const QRect track = vertical ? QRect(QPoint(0, first.bottom() + 1), QPoint(width() - 1, second.top() - 1))
                               : QRect(QPoint(first.right() + 1, 0), QPoint(second.left() - 1, height() - 1));
  if (track.isEmpty()) {
    QPainter(this).drawPixmap(0, 0, dc.Take());
    return;
  }
  dc.Painter()->fillRect(track, QBrush(ScrollTrackPattern()));

  // The thumb, and the stretch of track pressed on either side of it
  // (black while the press repeats).
  const QRect thumb = usable ? part(QStyle::SC_ScrollBarSlider) & track : QRect();
  if (!thumb.isEmpty()) {
    const QRect before = vertical ? QRect(QPoint(0, track.top()), QPoint(width() - 1, thumb.top() - 1))
                                  : QRect(QPoint(track.left(), 0), QPoint(thumb.left() - 1, height() - 1));
    const QRect after = vertical ? QRect(QPoint(0, thumb.bottom() + 1), QPoint(width() - 1, track.bottom()))
                                 : QRect(QPoint(thumb.right() + 1, 0), QPoint(track.right(), height() - 1));
    // A thumb at the very start of the track leaves an empty stretch before it.
    if (pressed(QStyle::SC_ScrollBarSubPage) && !before.isEmpty()) dc.FillSolidRect(ToRect(before), kBlack);
    if (pressed(QStyle::SC_ScrollBarAddPage) && !after.isEmpty()) dc.FillSolidRect(ToRect(after), kBlack);
    dc.FillSolidRect(ToRect(thumb), Face());
    DrawRaisedEdge(dc, ToRect(thumb), Face());
  }
  QPainter(this).drawPixmap(0, 0, dc.Take());
}

}  // namespace platform
