/*
 * Paints a captioned colour box and lets a left click replace its colour. An accepted choice goes
 * through SetColor and is then reported by onChanged; RefreshSwatches pushes table colours through
 * the same SetColor, which repaints but reports nothing.
 */
#include "legacy/dravo/CColorSwatch.h"

#include <QMouseEvent>
#include <QPainter>

#include "packetkinds/ColorUtils.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"

namespace legacy {

namespace {
// COLORREF keeps red in its low byte, so this is pure red; 0x0000FE does not match it.
constexpr COLORREF kReserved = 0x0000FF;
QColor ToQColor(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
}  // namespace

CColorSwatch::CColorSwatch(const QString& caption, QWidget* parent) : QWidget(parent), caption_(caption) {
  setMinimumSize(60, 18);
  setToolTip(caption);
}

void CColorSwatch::SetColor(COLORREF color) {
  color_ = color;
  update();
}

COLORREF CColorSwatch::TextColor() const { return ContrastTextColor(color_); }

void CColorSwatch::OnClicked() {
  if (!editable_) return;
  const std::optional<COLORREF> chosen = platform::ChooseColor(color_);
  if (!chosen) return;
  if (*chosen == kReserved) {
    platform::MessageBox("This color is reserved for invalid data!\nPlease select a different color.",
                         platform::MB_OK | platform::MB_ICONWARNING, "Reserved Color");
    return;
  }
  SetColor(*chosen);
  if (onChanged) onChanged();
}

void CColorSwatch::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) OnClicked();
}

void CColorSwatch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor fill = ToQColor(color_);
  painter.fillRect(rect(), fill);
  painter.setPen(Qt::black);
  // The outline extends one pixel beyond the given size, so a 60 by 18 box passes 59 by 17 to keep
  // its right and bottom edges visible.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  painter.setPen(ToQColor(TextColor()));
  painter.drawText(rect(), Qt::AlignCenter, caption_);
}

}  // namespace legacy

namespace legacy {

void CColorSwatchSet::RefreshSwatches() {
  // The shorter of table and swatch list ends the loop; null swatches are skipped.
  for (int i = 0; i < tableCount_ && static_cast<std::size_t>(i) < swatches_.size(); ++i)
    if (swatches_[static_cast<std::size_t>(i)] != nullptr) swatches_[static_cast<std::size_t>(i)]->SetColor(table_[i]);
}

}  // namespace legacy
