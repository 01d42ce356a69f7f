/*
 * Provides a combo box whose text, picked or typed, becomes a repeat count, and a pane that draws
 * a moving dashed line. The combo normalizes its text before it reports the count; the pane's line
 * moves only when SetGenerating is called.
 */
#include "generator/ui/CGenControls.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>

#include "generator/CGenerationControl.h"

namespace {
const QColor kDarkBlue(0, 0, 0x80);
constexpr int kOffsets[] = {0, 4, 8, 12, 16};
}  // namespace

CRepeatComboButton::CRepeatComboButton(QWidget* parent) : QComboBox(parent) {
  setObjectName("CRepeatComboButton");
  setEditable(true);
  // What is typed is the count: no item's text completes it ("1" is not
  // "10 times").
  setCompleter(nullptr);
  setInsertPolicy(QComboBox::NoInsert);
  addItems({"Run once", "2 times", "5 times", "10 times", "50 times", "100 times", "1000 times", "10000 times",
            "16382 times", "Infinite"});
  setMaxVisibleItems(10);
  setCurrentIndex(0);
  connect(this, qOverload<int>(&QComboBox::activated), this, [this](int) { Normalize(); });
}

int CRepeatComboButton::GetRepeatCount() const { return gen::RepeatCountOfText(currentText().toStdString()); }

void CRepeatComboButton::SetRepeatCount(int times) {
  const QString text = QString::fromStdString(gen::RepeatTextOfCount(times));
  setEditText(text);
  if (lineEdit() != nullptr) lineEdit()->setText(text);
}

// Runs on a pick from the list and on each loss of focus, so the setter can be called again with
// an unchanged count.
void CRepeatComboButton::Normalize() {
  const QString text = QString::fromStdString(gen::NormalizeRepeatText(currentText().toStdString()));
  setEditText(text);
  if (setter_) setter_(GetRepeatCount());
}

void CRepeatComboButton::focusOutEvent(QFocusEvent* e) {
  QComboBox::focusOutEvent(e);
  Normalize();
}

CGenToolsView::CGenToolsView(QWidget* parent) : QWidget(parent) {
  setObjectName("GenToolsView");
  setAutoFillBackground(false);
}

int CGenToolsView::Offset() const { return kOffsets[state_ == 1 && phase_ >= 0 ? phase_ : 0]; }

void CGenToolsView::SetGenerating(int state) {
  state_ = state;
  if (state != 0) {
    // A pane that has not animated yet starts at the first phase.
    if (phase_ < 0) phase_ = 0;
    // The offset is stored before the phase advances, so that a later repaint draws the same
    // picture. Calls with state 1 on a new pane draw at 0, 4, 8, 12, 16 and then 0 again.
    drawnOffset_ = Offset();
    phase_ = phase_ + 1 > 4 ? 0 : phase_ + 1;
  }
  repaint();
}

void CGenToolsView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kDarkBlue);
  if (state_ == 0) return;
  const int x = width() / 2;
  QPen white(Qt::white, 3);
  QPen blue(kDarkBlue, 3);
  // Starting one 20-pixel period higher leaves no gap at the top: at offset 8 the first dash runs
  // from -12 to 0 and the next from 8 to 20.
  for (int y = drawnOffset_ - 20; y < height(); y += 20) {
    p.setPen(white);
    p.drawLine(x, y, x, y + 12);
    p.setPen(blue);
    p.drawLine(x, y + 12, x, y + 20);
  }
}
