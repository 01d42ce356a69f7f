// A push button that keeps sending its click to its parent while the left
// mouse button is held over it, paced by the keyboard-delay setting like a
// held key: the first repeat comes with the ninth tick of a timer of
// 30 x (delay + 1) ms, then one per tick; leaving the button stops it for
// good. The click is WM_COMMAND with the button's id, sent (not posted).
// User-interface thread.
#pragma once

#include <cstdint>

#include <QPushButton>

#include "platform/ui/Wnd.h"

class CAutoRepeatButton : public QPushButton, public platform::Wnd {
 public:
  CAutoRepeatButton(const QString& text, std::uint32_t controlId, QWidget* parent);

  std::uint32_t ControlId() const { return controlId_; }
  std::uint32_t TimerId() const { return timerId_; }
  unsigned TickCount() const { return ticks_; }
  unsigned TicksBeforeRepeat() const { return threshold_; }
  int PeriodMs() const { return period_; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void OnTimer(std::uint32_t id) override;
  // Where the cursor is now (global coordinates).
  virtual QPoint CursorPosition() const;

 private:
  void StartRepeating();
  void StopRepeating();
  void SendClick();

  std::uint32_t controlId_;
  bool doubleClickPending_ = false;
  std::uint32_t timerId_ = 0;
  unsigned ticks_ = 0;
  unsigned threshold_ = 0;
  int period_ = 0;
  bool suppressClick_ = false;
};
