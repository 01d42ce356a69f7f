/*
 * Turns a held left button into a series of clicks to the parent. A press or double-click starts
 * the timer, OnTimer counts ticks and sends once the threshold is reached, and a release or a
 * cursor outside the button stops it. A short press gets its click from Qt's clicked signal at the
 * release instead.
 */
#include "controls/CAutoRepeatButton.h"

#include <QCursor>
#include <QMouseEvent>

#include "platform/ui/KeyboardSettings.h"

// The button's own repeat timer.
constexpr std::uint32_t kAutoRepeatTimerId = 100;

CAutoRepeatButton::CAutoRepeatButton(const QString& text, std::uint32_t controlId, QWidget* parent)
    : QPushButton(text, parent), Wnd(this), controlId_(controlId) {
  // The ordinary click of a press and release.
  connect(this, &QPushButton::clicked, this, [this] {
    if (!suppressClick_) SendClick();
  });
}

void CAutoRepeatButton::SendClick() {
  if (Wnd* parent = Wnd::FromWidgetOrParent(parentWidget())) parent->Send(platform::WM_COMMAND, controlId_, 0);
}

void CAutoRepeatButton::StartRepeating() {
  if (timerId_ != 0) return;
  const unsigned d = static_cast<unsigned>(platform::GetKeyboardDelaySetting());
  // With a delay setting of 1 the period is 60 ms and the threshold 500 / 60 = 8: ticks 0 to 7 are
  // silent and the ninth, at about 540 ms, sends.
  period_ = static_cast<int>(30 * (d + 1));
  threshold_ = (d + 1) * 250 / static_cast<unsigned>(period_);  // 8 for every delay
  ticks_ = 0;
  if (SetTimer(kAutoRepeatTimerId, period_)) timerId_ = kAutoRepeatTimerId;
}

void CAutoRepeatButton::StopRepeating() {
  if (timerId_ != 0) KillTimer(timerId_);
  timerId_ = 0;
  ticks_ = 0;
}

QPoint CAutoRepeatButton::CursorPosition() const { return QCursor::pos(); }

void CAutoRepeatButton::OnTimer(std::uint32_t id) {
  if (id != kAutoRepeatTimerId) return;
  setDown(true);
  if (ticks_ >= threshold_) SendClick();
  ++ticks_;
  // Tested after the send, so the tick that finds the cursor outside can still send a click.
  const QRect window(mapToGlobal(QPoint(0, 0)), size());
  if (!window.contains(CursorPosition())) StopRepeating();
}

void CAutoRepeatButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) StartRepeating();
  QPushButton::mousePressEvent(e);
}

void CAutoRepeatButton::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    StartRepeating();
    doubleClickPending_ = true;
  }
  QPushButton::mouseDoubleClickEvent(e);
}

void CAutoRepeatButton::mouseReleaseEvent(QMouseEvent* e) {
  StopRepeating();
  // The double-click's own click comes at its release, once.
  const bool pending = doubleClickPending_;
  doubleClickPending_ = false;
  if (pending) SendClick();
  // The base class emits clicked inside the call below, so the flag must be set around it or a
  // double-click's release would send twice.
  suppressClick_ = pending;
  QPushButton::mouseReleaseEvent(e);
  suppressClick_ = false;
}
