#include "traceview/CTimeNumberEdit.h"

#include <QKeyEvent>

CTimeNumberEdit::CTimeNumberEdit(QWidget* parent) : QLineEdit(parent) {}

bool CTimeNumberEdit::AcceptsCharacter(const QString& text, int selectionStart, int selectionLength, QChar c) {
  if (c == QChar('\b') || (c >= QChar('0') && c <= QChar('9'))) return true;
  if (c == QChar('.')) {
    if (selectionStart < 0) selectionStart = 0;
    const QString outside = text.left(selectionStart) + text.mid(selectionStart + selectionLength);
    return !outside.contains(QChar('.'));
  }
  // Ctrl+C, Ctrl+V, Ctrl+X and Ctrl+Z arrive as these control characters.
  return c == QChar(3) || c == QChar(0x16) || c == QChar(0x18) || c == QChar(0x1A);
}

void CTimeNumberEdit::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
  if (control) {
    // The clipboard and undo keys pass; other control keys are dropped.
    if (key == Qt::Key_C || key == Qt::Key_V || key == Qt::Key_X || key == Qt::Key_Z) QLineEdit::keyPressEvent(event);
    else event->accept();
    return;
  }
  if (key == Qt::Key_Backspace) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  const QString typed = event->text();
  if (typed.isEmpty() || !typed[0].isPrint()) {
    // Keys that type no character (arrows, Home, Delete, Tab, Enter) keep
    // their usual work.
    QLineEdit::keyPressEvent(event);
    return;
  }
  const int start = hasSelectedText() ? selectionStart() : cursorPosition();
  const int length = hasSelectedText() ? static_cast<int>(selectedText().size()) : 0;
  for (QChar c : typed) {
    if (!AcceptsCharacter(text(), start, length, c)) {
      event->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}
