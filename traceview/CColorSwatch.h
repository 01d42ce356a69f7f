// A small colour swatch for dialog pages: a static control filled with its
// colour, its text in the colour that reads on it; when clickable, a click
// opens the colour chooser and takes the chosen colour. User-interface
// thread.
#pragma once

#include <QLabel>

#include "platform/core/Types.h"

class CColorSwatch : public QLabel {
  Q_OBJECT

 public:
  explicit CColorSwatch(QWidget* parent = nullptr);

  void SetColor(COLORREF color);
  COLORREF GetColor() const { return color_; }
  bool HasColor() const { return hasColor_; }
  void SetClickable(bool clickable) { clickable_ = clickable; }
  bool IsClickable() const { return clickable_; }

 signals:
  // The user picked a new colour through the chooser.
  void colorChosen(COLORREF color);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:  // state
  COLORREF color_ = 0;
  bool hasColor_ = false;  // no fill before the first SetColor
  bool clickable_ = false;
};
