/*
 * Stateless drawing helpers that work only on their arguments; the line routine hands the painter
 * back with its pen and composition mode unchanged.
 */
#include "device/dialogs/DiagramPaint.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QPainter>

void EraseDiagramBackground(QPainter& painter, const QRect& client) { painter.fillRect(client, QColor(198, 198, 198)); }

void DrawRubberLine(QPainter& painter, QPoint from, QPoint to) {
  painter.save();
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  painter.setPen(QPen(Qt::white, 3));
  painter.drawLine(from, to);
  // With equal end points there is no direction for an arrow head, so only the line call remains.
  if (from != to) {
    const double dx = from.x() - to.x(), dy = from.y() - to.y();
    const double length = std::min(std::hypot(dx, dy) / 3, 20.0);
    const double angle = std::atan2(dy, dx);
    for (double turn : {M_PI / 8, -M_PI / 8}) {
      const int ox = static_cast<int>(length * std::cos(angle + turn) + 0.5);
      const int oy = static_cast<int>(length * std::sin(angle + turn) + 0.5);
      painter.drawLine(to, to + QPoint(ox, oy));
    }
  }
  painter.restore();
}

QFont BoxCaptionFont(QFont font, int pixelHeight, const QString& caption, int boxWidth) {
  font.setWeight(QFont::Bold);
  for (int height = std::max(pixelHeight, 1);; --height) {
    font.setPixelSize(height);
    // The limit is tested first, so the loop ends even where no size fits; a pixelHeight of 4 is
    // returned as 4.
    if (height <= 6 || QFontMetrics(font).horizontalAdvance(caption) <= boxWidth - 4) return font;
  }
}
