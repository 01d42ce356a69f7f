// The edit of a time in seconds: digits and Backspace pass, a decimal point
// only when the text outside the selection has none, and of the other
// characters only the clipboard and undo keys (Ctrl+C, Ctrl+V, Ctrl+X,
// Ctrl+Z); everything else is dropped. User-interface thread.
#pragma once

#include <QLineEdit>

class CTimeNumberEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit CTimeNumberEdit(QWidget* parent = nullptr);

  // Whether a typed character reaches the edit, with the current text and
  // selection (start, length).
  static bool AcceptsCharacter(const QString& text, int selectionStart, int selectionLength, QChar c);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
