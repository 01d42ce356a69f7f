/*
 * Timer ticks drive the animation, and painting stays apart from it. Each tick asks whether the
 * document generates, then advances or resets the phase, requesting a repaint only when the
 * picture changes. Painting just reads the phase left behind.
 */
#include "legacy/dravo/CGenToolsView.h"

#include <QPainter>
#include <QPen>
#include <QTimerEvent>

#include "legacy/dravo/CMainFrame.h"

namespace legacy {

namespace {
const QColor kStripNavy(0, 0, 128);
const QColor kStripWhite(255, 255, 255);
// The pattern repeats every 20 pixels, so going from 16 back to 0 looks like one more step of 4.
constexpr int kOffsets[5] = {0, 4, 8, 12, 16};
}  // namespace

CGenToolsView::CGenToolsView(const CScrutanelDoc* doc, QWidget* parent) : QWidget(parent), doc_(doc) {
  setObjectName("CGenToolsView");
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, kStripNavy);
  setPalette(palette);
}

CGenToolsView::~CGenToolsView() {
  if (timer_) killTimer(timer_);
}

void CGenToolsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The timer starts with the strip's first update and runs while it lives.
  if (!timer_) timer_ = startTimer(kPeriodMs);
}

bool CGenToolsView::DocumentGenerates() const {
  if (!doc_) return false;
  // A test that was set replaces the search up the parents.
  if (generating_) return generating_(doc_);
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* frame = dynamic_cast<CMainFrame*>(w)) return frame->GeneratingDocument() == doc_;
  }
  return false;
}

void CGenToolsView::OnTimer() {
  if (DocumentGenerates()) {
    if (phase_ == -1) phase_ = 0;
    // The paint comes after phase_ has moved on, so it needs its own copy.
    drawnPhase_ = phase_;
    phase_ = (phase_ + 1) % 5;
    update();
  } else if (phase_ != -1) {
    phase_ = -1;
    drawnPhase_ = -1;
    update();  // the background alone
  }
}

void CGenToolsView::timerEvent(QTimerEvent* event) {
  if (event->timerId() == timer_) OnTimer();
  else QWidget::timerEvent(event);
}

void CGenToolsView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kStripNavy);
  // Idle is -1, which must not index kOffsets.
  if (drawnPhase_ < 0) return;
  const int x = width() / 2;
  QPen white(kStripWhite, 3, Qt::SolidLine, Qt::FlatCap);
  QPen navy(kStripNavy, 3, Qt::SolidLine, Qt::FlatCap);
  // 12 pixels white, 8 navy, starting above the top by the phase's offset.
  for (int y = kOffsets[drawnPhase_] - 20; y < height(); y += 20) {
    // In phase 2, y starts at 8 - 20 = -12: white to 0, navy to 8, then white again.
    painter.setPen(white);
    painter.drawLine(x, y, x, y + 12);
    painter.setPen(navy);
    painter.drawLine(x, y + 12, x, y + 20);
  }
}

}  // namespace legacy
