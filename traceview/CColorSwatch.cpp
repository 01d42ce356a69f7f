/*
 * Paints a label in a chosen colour and, when clickable, lets a left click replace that colour;
 * SetColor serves both callers and the click, but only the click emits colorChosen.
 */
#include "traceview/CColorSwatch.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/ui/CommonDialogs.h"
#include "platform/ui/QtSupport.h"
#include "packetkinds/ColorUtils.h"

CColorSwatch::CColorSwatch(QWidget* parent) : QLabel(parent) { setAlignment(Qt::AlignCenter); }

void CColorSwatch::SetColor(COLORREF color) {
  color_ = color;
  hasColor_ = true;
  QPalette p = palette();
  p.setColor(QPalette::WindowText, platform::ToQColor(ContrastTextColor(color)));
  setPalette(p);
  update();
}

void CColorSwatch::paintEvent(QPaintEvent* event) {
  if (hasColor_) {
    QPainter painter(this);
    painter.fillRect(rect(), platform::ToQColor(color_));
  }
  // The label draws after the fill, so its text stays on top.
  QLabel::paintEvent(event);
}

void CColorSwatch::mousePressEvent(QMouseEvent* event) {
  if (clickable_ && event->button() == Qt::LeftButton) {
    // A cancelled chooser gives no value, which leaves the colour as it was.
    if (const std::optional<COLORREF> chosen = platform::ChooseColor(color_)) {
      SetColor(*chosen);
      emit colorChosen(*chosen);
    }
  }
  QLabel::mousePressEvent(event);
}
