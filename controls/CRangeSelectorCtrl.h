// A scale from a minimum to a maximum with a selected sub-range between
// two draggable handles and an optional highlighted part. The user drags
// either handle or the whole range; every value keeps one decimal digit
// (RoundToDigits). The parent hears of changes through message 1524.
// User-interface thread.
#pragma once

#include <cstdint>

#include <QWidget>

#include "platform/core/Types.h"
#include "platform/ui/Wnd.h"

// x rounded to n decimal digits: the next digit rounds up only when it is
// greater than 5 (0.26 -> 0.3, 0.25 -> 0.2). For x >= 0.
double RoundToDigits(double x, int digits);

class CRangeSelectorCtrl : public QWidget, public platform::Wnd {
 public:
  CRangeSelectorCtrl();
  bool Create(const QRect& rect, QWidget* parent, std::uint32_t id);
  // A scale wide enough to pick a tenth, as high as the handles need; in a
  // layout it takes the spare width.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  void SetRange(double a, double b);
  void SetSelection(double start, double end);
  void SetHighlightRange(double start, double end);
  void SetHighlight(bool shown);

  double Minimum() const { return min_; }
  double Maximum() const { return max_; }
  double SelectionStart() const { return start_; }
  double SelectionEnd() const { return end_; }
  double HighlightStart() const { return hlStart_; }
  double HighlightEnd() const { return hlEnd_; }
  int DragHandle() const { return dragHandle_; }
  int ScaleWidth() const { return width() - 2 * handleWidth; }
  // The pixel of a value on the scale.
  int PixelOf(double v) const;

  // What the mouse does (client x).
  void ButtonDown(int x);
  void MoveTo(int x);
  void ButtonUp();

  double minimumGap = 0.0;
  int handleWidth = 15;
  COLORREF highlightColor = MakeRgb(100, 200, 100);
  COLORREF selectionColor = MakeRgb(255, 255, 255);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void Clamp();
  void Tell(int which);
  QRect LeftBox() const;
  QRect RightBox() const;
  double min_ = 0.0, max_ = 1.0;
  double start_ = 0.0, end_ = 1.0;
  double hlStart_ = 0.0, hlEnd_ = 0.0;
  bool highlight_ = false;
  bool dragging_ = false;
  int dragHandle_ = 0;
};
