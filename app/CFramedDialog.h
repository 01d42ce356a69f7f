// Modeless dialogs that belong to one trace view and either float as
// windows of their own ("caption - [document]") or are pinned into the view
// at its right edge, drawn with a thin etched frame and a small caption,
// optionally see-through (the view's rows show behind them on displays of
// more than 15 bits per pixel). User-interface thread.
#pragma once

#include <string>

#include <QPointer>

#include "traceview/CPinnableTipDlg.h"

class CFramedDialog : public CPinnableTipDlg {
 public:
  // parent: the window it floats over (null: none).
  CFramedDialog(const platform::DialogTemplate& dialogTemplate, CPinnedTipHost* host, bool seeThrough,
                QWidget* parent = nullptr);

  // The pin action: toggles the pin, updates the caption and docks into
  // the view or floats again.
  virtual void DockToParent();
  // The title; while floating followed by " - [", the view's document
  // title and "]".
  virtual void UpdateCaption();
  std::string CaptionText() const;
  bool IsSeeThrough() const { return seeThrough_; }
  int floatingHeight = 0;
  // The colour behind the controls (COLORREF).
  COLORREF BackgroundColor() const;

  bool OnInitDialog() override;
  void TogglePin() override;
  // Docked: the small caption bar at the top (window coordinates).
  QRect CaptionRect() const;
  // Docked: moves the window's top left corner towards `topLeft` (the
  // view's coordinates), kept at the view's right edge and inside it.
  void OnMoving(const QPoint& topLeft);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool event(QEvent* e) override;
  // Docked, the dialog is its own frame: a press on the close box hides
  // it, a drag on the caption moves it along the view's edge, a double
  // click on the caption unpins it. Other presses stay with the dialog.
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  bool IsDocked() const { return IsPinned() && !isWindow(); }
  // Docked and shortened, the layout keeps the dialog's whole height.
  void KeepControlsWhole();
  std::string DocumentTitle() const;
  void SetDocked(bool docked);
  void UseBackgroundColors();
  void RememberRelativePosition();
  bool seeThrough_;
  bool docking_ = false;
  bool dragging_ = false;
  QPoint dragOffset_;        // where the caption was taken, window coordinates
  QPointer<QWidget> owner_;  // the window it floats over
};
