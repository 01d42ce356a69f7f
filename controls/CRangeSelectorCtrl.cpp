#include "controls/CRangeSelectorCtrl.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include "trace/WindowMessageIds.h"

double RoundToDigits(double x, int digits) {
  const double scale = std::pow(10.0, digits);
  const double whole = std::floor(x);
  const double fraction = x - whole;
  double k = std::trunc(fraction * scale);
  const long long next = static_cast<long long>(std::trunc(fraction * scale * 10.0)) % 10;
  if (next > 5) k += 1.0;
  return whole + k / scale;
}

namespace {
QColor ToQColor(COLORREF c) { return QColor(RgbRed(c), RgbGreen(c), RgbBlue(c)); }
}  // namespace

CRangeSelectorCtrl::CRangeSelectorCtrl() : QWidget(nullptr), Wnd(this) {
  setCursor(Qt::SizeHorCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize CRangeSelectorCtrl::sizeHint() const {
  return {2 * handleWidth + 240, std::max(fontMetrics().height() + 10, 24)};
}

QSize CRangeSelectorCtrl::minimumSizeHint() const { return {2 * handleWidth + 60, sizeHint().height()}; }

bool CRangeSelectorCtrl::Create(const QRect& rect, QWidget* parent, std::uint32_t id) {
  if (parent == nullptr) return false;
  setParent(parent);
  setGeometry(rect);
  setObjectName(QString("RangeSelector%1").arg(id));
  show();
  return true;
}

void CRangeSelectorCtrl::Tell(int which) {
  if (Wnd* parent = Wnd::FromWidgetOrParent(parentWidget())) {
    parent->Send(kMsgRangeSelectorChanged, static_cast<platform::WPARAM>(which), 0);
  }
}

void CRangeSelectorCtrl::Clamp() {
  if (start_ < min_) {
    start_ = min_;
    Tell(0);
    if (end_ < start_) {
      end_ = RoundToDigits(start_, 1);
      Tell(1);
    }
  }
  if (end_ > max_) {
    end_ = max_;
    Tell(1);
    if (start_ > end_) {
      start_ = RoundToDigits(end_, 1);
      Tell(0);
    }
  }
}

void CRangeSelectorCtrl::SetRange(double a, double b) {
  min_ = RoundToDigits(std::min(a, b), 1);
  max_ = RoundToDigits(std::max(a, b), 1);
  Clamp();
  update();
}

void CRangeSelectorCtrl::SetSelection(double start, double end) {
  start_ = start;
  end_ = end;
  Clamp();
  update();
}

void CRangeSelectorCtrl::SetHighlightRange(double start, double end) {
  hlStart_ = std::max(start, min_);
  hlEnd_ = std::min(std::max(end, hlStart_), max_);
  hlStart_ = std::min(hlStart_, hlEnd_);
  update();
}

void CRangeSelectorCtrl::SetHighlight(bool shown) {
  if (shown != highlight_) update();
  highlight_ = shown;
}

int CRangeSelectorCtrl::PixelOf(double v) const {
  if (max_ <= min_) return 0;
  return static_cast<int>(std::floor(ScaleWidth() * (v - min_) / (max_ - min_) + 0.5));
}

QRect CRangeSelectorCtrl::LeftBox() const { return QRect(PixelOf(start_), 0, handleWidth, height()); }

QRect CRangeSelectorCtrl::RightBox() const {
  return QRect(PixelOf(end_) + handleWidth, 0, handleWidth, height());
}

void CRangeSelectorCtrl::ButtonDown(int x) {
  if (dragging_) return;
  const QPoint p(x, height() / 2);
  if (LeftBox().contains(p)) {
    dragHandle_ = 1;
    Tell(1);
  } else if (RightBox().contains(p)) {
    dragHandle_ = 2;
    Tell(1);
  } else if (x >= LeftBox().right() && x <= RightBox().left()) {
    dragHandle_ = 3;
  } else {
    return;
  }
  dragging_ = true;
  if (isVisible()) grabMouse();
  update();
}

void CRangeSelectorCtrl::MoveTo(int x) {
  if (!dragging_) return;
  const double w = std::max(ScaleWidth(), 1);
  const double r = max_ - min_;
  if (dragHandle_ == 1) {
    double s = min_ + (x - handleWidth / 2) / w * r;
    s = std::max(std::min(s, end_ - minimumGap), min_);
    start_ = RoundToDigits(s, 1);
    Tell(0);
  } else if (dragHandle_ == 2) {
    double e = min_ + (x - 3 * handleWidth / 2) / w * r;
    e = std::min(std::max(e, start_ + minimumGap), max_);
    const double before = end_;
    end_ = RoundToDigits(e, 1);
    Tell(end_ != before ? 1 : 0);
  } else if (dragHandle_ == 3) {
    const double s = end_ - start_;
    const double c = min_ + (x - handleWidth) / w * r;
    double a = c - s / 2, b = c + s / 2;
    if (a <= min_) {
      a = min_;
      b = min_ + s;
    }
    if (b >= max_) {
      b = max_;
      a = max_ - s;
    }
    a = RoundToDigits(a, 1);
    b = RoundToDigits(b, 1);
    const bool changed = a != start_ || b != end_;
    start_ = a;
    end_ = b;
    Tell(changed ? 2 : 0);
  }
  update();
}

void CRangeSelectorCtrl::ButtonUp() {
  if (!dragging_) return;
  dragging_ = false;
  if (isVisible()) releaseMouse();
  dragHandle_ = 0;
  Tell(1);
  update();
}

void CRangeSelectorCtrl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0x80, 0x80, 0x80));
  p.setPen(Qt::black);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  const QRect left = LeftBox(), right = RightBox();
  p.fillRect(left, palette().color(QPalette::Button));
  p.fillRect(right, palette().color(QPalette::Button));
  const int h = height();
  auto triangle = [&](const QRect& box, bool pointsRight, bool hollow) {
    const int third = handleWidth / 3;
    const int outer = pointsRight ? box.left() + third : box.right() - third;
    const int tip = pointsRight ? box.right() - third : box.left() + third;
    QPolygon t;
    t << QPoint(outer, h / 5) << QPoint(outer, 4 * h / 5) << QPoint(tip, h / 2);
    p.setPen(Qt::black);
    p.setBrush(hollow ? Qt::NoBrush : QBrush(Qt::black));
    p.drawPolygon(t);
  };
  triangle(left, true, dragHandle_ == 1);
  triangle(right, false, dragHandle_ == 2);
  const int a = PixelOf(start_) + handleWidth, b = PixelOf(end_) + handleWidth;
  p.fillRect(QRect(a, 1, b - a + 1, h - 1), ToQColor(selectionColor));
  if (highlight_ && hlStart_ < end_ && hlEnd_ > start_) {
    const int ha = PixelOf(std::max(hlStart_, start_)) + handleWidth;
    const int hb = PixelOf(std::min(hlEnd_, end_)) + handleWidth;
    p.fillRect(QRect(ha, 1, hb - ha + 1, h - 1), ToQColor(highlightColor));
  }
}

void CRangeSelectorCtrl::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) ButtonDown(e->position().toPoint().x());
}

void CRangeSelectorCtrl::mouseMoveEvent(QMouseEvent* e) { MoveTo(e->position().toPoint().x()); }

void CRangeSelectorCtrl::mouseReleaseEvent(QMouseEvent*) { ButtonUp(); }
