// A read-only text box for very long texts of fixed-width lines: it asks
// for the text of the lines it shows only, keeps a selection as character
// positions of the whole text (lines joined by "\r\n"; the keys of a
// read-only edit move its caret, with Shift they select) and tells its owner
// after every vertical scroll, so that a second box (the data block
// dialog's offsets column) can follow it. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QAbstractScrollArea>

class CSyncScrollEdit : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit CSyncScrollEdit(QWidget* parent = nullptr);

  // The lines: their number, the characters of a full line with its line
  // break, and the text of one line (without the break).
  void SetLines(std::int64_t count, std::int64_t stride, std::function<std::string(std::int64_t)> lineText);
  void SetRightAligned(bool right) { rightAligned_ = right; }
  std::int64_t LineCount() const { return count_; }

  // The selection as character positions (start <= end).
  void GetSel(std::int64_t& start, std::int64_t& end) const;
  void SetSel(std::int64_t start, std::int64_t end);
  std::int64_t GetFirstVisibleLine() const;
  // Scrolls by a number of lines (negative: up).
  void LineScroll(std::int64_t lines);
  int VisibleLines() const;

  // Text the copy command puts on the clipboard for a selection.
  std::function<std::string(std::int64_t, std::int64_t)> selectionText;
  // Called after every vertical scroll.
  std::function<void()> onVerticalScroll;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // Scroll bars count lines in steps small enough for an int.
  void UpdateScrollBars();
  std::int64_t PositionAt(const QPoint& point) const;
  std::int64_t LineLength(std::int64_t line) const;
  // Scrolls the caret into view.
  void ShowCaret();
  int LineHeight() const;
  int CharWidth() const;
  std::int64_t Scale() const;

  std::int64_t count_ = 0;
  std::int64_t stride_ = 2;
  std::int64_t firstLine_ = 0;
  std::function<std::string(std::int64_t)> lineText_;
  std::int64_t anchor_ = 0;
  std::int64_t caret_ = 0;
  bool rightAligned_ = false;
  bool settingBar_ = false;
};
