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

 protected:
  void paintEvent(QPaintEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  std::string DocumentTitle() const;
  void SetDocked(bool docked);
  bool seeThrough_;
  bool docking_ = false;
  QPointer<QWidget> owner_;  // the window it floats over
};
