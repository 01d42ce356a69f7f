/*
 * Shows a read-only text of very many lines without holding it: the text of a line is fetched
 * through a callback whenever it is painted or measured. A place in the text is one 64-bit number,
 * line times stride plus column, and the selection runs between anchor_ and caret_ in such
 * numbers. firstLine_ is the true scroll position, and the vertical bar holds a scaled copy of it.
 * Moves of the bar arrive in scrollContentsBy and moves by code or keys in LineScroll; both report
 * through onVerticalScroll. SetLines must come first for any text to appear.
 */
#include "traceview/CSyncScrollEdit.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

CSyncScrollEdit::CSyncScrollEdit(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
}

void CSyncScrollEdit::SetLines(std::int64_t count, std::int64_t stride,
                               std::function<std::string(std::int64_t)> lineText) {
  count_ = std::max<std::int64_t>(count, 0);
  // At least 2, because positions are divided by the stride and stride_ - 2 serves as the column
  // count for the horizontal bar.
  stride_ = std::max<std::int64_t>(stride, 2);
  lineText_ = std::move(lineText);
  // Keeps the top line inside a text that has become shorter; an empty text gives 0.
  firstLine_ = std::clamp<std::int64_t>(firstLine_, 0, std::max<std::int64_t>(count_ - 1, 0));
  UpdateScrollBars();
  viewport()->update();
}

// This and the character width are used as divisors, hence the lower bound of 1.
int CSyncScrollEdit::LineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }
// The width of "0" stands for every character, so selection, caret and clicks line up with the
// text only in a fixed-pitch font.
int CSyncScrollEdit::CharWidth() const { return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0'))); }
int CSyncScrollEdit::VisibleLines() const { return std::max(1, viewport()->height() / LineHeight()); }

std::int64_t CSyncScrollEdit::Scale() const {
  // Lines per scroll-bar step, so that the range fits an int.
  constexpr std::int64_t kMaxSteps = 1'000'000'000;
  // Up to 999,999,999 lines a step is one line. With 3,000,000,000 lines it is 4, and the bar's
  // range stays within 750,000,000.
  return count_ / kMaxSteps + 1;
}

void CSyncScrollEdit::UpdateScrollBars() {
  settingBar_ = true;
  const std::int64_t scale = Scale();
  const std::int64_t last = std::max<std::int64_t>(count_ - VisibleLines(), 0);
  verticalScrollBar()->setRange(0, static_cast<int>(last / scale));
  verticalScrollBar()->setPageStep(std::max(1, static_cast<int>(VisibleLines() / scale)));
  verticalScrollBar()->setValue(static_cast<int>(firstLine_ / scale));
  // The cap of 1,048,576 columns keeps the product with the character width within an int for
  // characters up to 2047 pixels wide.
  const int columns = static_cast<int>(std::min<std::int64_t>(stride_ - 2, 1 << 20));
  horizontalScrollBar()->setRange(0, std::max(0, columns * CharWidth() - viewport()->width() + 4));
  horizontalScrollBar()->setPageStep(viewport()->width());
  settingBar_ = false;
}

// The caret may lie before the anchor, so the two are put in order here; start equal to end means
// nothing is selected.
void CSyncScrollEdit::GetSel(std::int64_t& start, std::int64_t& end) const {
  start = std::min(anchor_, caret_);
  end = std::max(anchor_, caret_);
}

// Negative positions become 0, but there is no upper limit: painting cuts the selection to the
// text of each line. The view does not scroll to the new caret.
void CSyncScrollEdit::SetSel(std::int64_t start, std::int64_t end) {
  anchor_ = std::max<std::int64_t>(start, 0);
  caret_ = std::max<std::int64_t>(end, 0);
  viewport()->update();
}

std::int64_t CSyncScrollEdit::GetFirstVisibleLine() const { return firstLine_; }

void CSyncScrollEdit::LineScroll(std::int64_t lines) {
  const std::int64_t last = std::max<std::int64_t>(count_ - VisibleLines(), 0);
  const std::int64_t first = std::clamp<std::int64_t>(firstLine_ + lines, 0, last);
  // Returning without a report when nothing moves also ends a loop between linked boxes: if the
  // handler scrolls a second box and that one scrolls this one back to the same line, the echo
  // stops here.
  if (first == firstLine_) return;
  firstLine_ = first;
  UpdateScrollBars();
  viewport()->update();
  if (onVerticalScroll) onVerticalScroll();
}

void CSyncScrollEdit::scrollContentsBy(int dx, int dy) {
  if (settingBar_) return;
  if (dy != 0) {
    const std::int64_t scale = Scale();
    const std::int64_t wanted = static_cast<std::int64_t>(verticalScrollBar()->value()) * scale;
    if (wanted != firstLine_) {
      firstLine_ = std::clamp<std::int64_t>(wanted, 0, std::max<std::int64_t>(count_ - 1, 0));
      if (onVerticalScroll) onVerticalScroll();
    }
  }
  (void)dx;
  // The whole viewport is painted anew, and paintEvent reads the horizontal offset from the bar
  // itself, so dx is not needed.
  viewport()->update();
}

void CSyncScrollEdit::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void CSyncScrollEdit::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), palette().color(isEnabled() ? QPalette::Base : QPalette::Window));
  if (!lineText_) return;
  const int height = LineHeight();
  const int width = CharWidth();
  const int ascent = fontMetrics().ascent();
  const int shift = horizontalScrollBar()->value();
  std::int64_t selStart = 0, selEnd = 0;
  GetSel(selStart, selEnd);
  const QColor highlight = palette().color(QPalette::Highlight);
  // One more than the full lines, for the line cut off at the bottom edge.
  const int lines = VisibleLines() + 1;
  for (int i = 0; i < lines && firstLine_ + i < count_; ++i) {
    const std::int64_t line = firstLine_ + i;
    const std::string text = lineText_(line);
    const int y = i * height;
    // Right-aligned text ends 2 pixels before the right edge and ignores the horizontal bar; other
    // text starts at 2 and moves left with it.
    const int x0 = rightAligned_ ? viewport()->width() - 2 - static_cast<int>(text.size()) * width : 2 - shift;
    const std::int64_t lineStart = line * stride_;
    const std::int64_t a = std::clamp<std::int64_t>(selStart - lineStart, 0, static_cast<std::int64_t>(text.size()));
    const std::int64_t b = std::clamp<std::int64_t>(selEnd - lineStart, 0, static_cast<std::int64_t>(text.size()));
    if (b > a) {
      p.fillRect(QRect(x0 + static_cast<int>(a) * width, y, static_cast<int>(b - a) * width, height), highlight);
    }
    p.setPen(palette().color(QPalette::Text));
    p.drawText(x0, y + ascent, QString::fromLatin1(text.data(), static_cast<int>(text.size())));
    // The line is drawn a second time in the highlight text colour, clipped to the selected
    // columns, so the characters keep their exact places.
    if (b > a) {
      p.save();
      p.setClipRect(QRect(x0 + static_cast<int>(a) * width, y, static_cast<int>(b - a) * width, height));
      p.setPen(palette().color(QPalette::HighlightedText));
      p.drawText(x0, y + ascent, QString::fromLatin1(text.data(), static_cast<int>(text.size())));
      p.restore();
    }
    // The caret, while the box has the keyboard.
    if (hasFocus() && caret_ >= lineStart && caret_ <= lineStart + static_cast<std::int64_t>(text.size())) {
      const int x = x0 + static_cast<int>(caret_ - lineStart) * width;
      p.fillRect(QRect(x, y, 1, height), palette().color(QPalette::Text));
    }
  }
}

std::int64_t CSyncScrollEdit::PositionAt(const QPoint& point) const {
  if (count_ == 0) return 0;
  const std::int64_t line =
      std::clamp<std::int64_t>(firstLine_ + std::max(point.y(), 0) / LineHeight(), 0, count_ - 1);
  // Half a character is added to pick the nearer gap between characters: unscrolled and 8 pixels
  // wide, x = 15 gives (15 - 2 + 4) / 8 = column 2. The column is then limited to the line's
  // length.
  const int column = std::max(0, (point.x() - 2 + horizontalScrollBar()->value() + CharWidth() / 2) / CharWidth());
  const std::int64_t length = lineText_ ? static_cast<std::int64_t>(lineText_(line).size()) : 0;
  return line * stride_ + std::min<std::int64_t>(column, length);
}

void CSyncScrollEdit::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  caret_ = PositionAt(event->position().toPoint());
  // With Shift the anchor stays, so the click extends the selection.
  if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = caret_;
  viewport()->update();
}

void CSyncScrollEdit::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  const QPoint point = event->position().toPoint();
  // Dragging past an edge scrolls one line per mouse move, and does so before PositionAt, which
  // counts from firstLine_.
  if (point.y() < 0) LineScroll(-1);
  if (point.y() > viewport()->height()) LineScroll(1);
  caret_ = PositionAt(point);
  viewport()->update();
}

void CSyncScrollEdit::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    std::int64_t start = 0, end = 0;
    GetSel(start, end);
    if (end > start && selectionText) {
      const std::string text = selectionText(start, end);
      QApplication::clipboard()->setText(QString::fromLatin1(text.data(), static_cast<int>(text.size())));
    }
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    // The end lies one stride past the start of the last line, beyond its text.
    SetSel(0, count_ * stride_);
    return;
  }
  // The keys of a read-only edit: they move the caret (Shift: the end of
  // the selection, which keeps its anchor) and scroll it into view.
  if (count_ == 0) {
    // The clamps below need at least one line, so an empty box passes the key on.
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
  const std::int64_t line = std::clamp<std::int64_t>(caret_ / stride_, 0, count_ - 1);
  const std::int64_t column = std::min(caret_ - line * stride_, LineLength(line));
  // The column is taken from the caret each time and not remembered, so passing through a shorter
  // line leaves the caret at that line's end column.
  const auto onLine = [&](std::int64_t lines) {
    const std::int64_t to = std::clamp<std::int64_t>(line + lines, 0, count_ - 1);
    return to * stride_ + std::min(column, LineLength(to));
  };
  std::int64_t to = 0;
  switch (event->key()) {
    case Qt::Key_Left:
      to = column > 0 ? caret_ - 1 : line > 0 ? (line - 1) * stride_ + LineLength(line - 1) : caret_;
      break;
    case Qt::Key_Right:
      to = column < LineLength(line) ? caret_ + 1 : line + 1 < count_ ? (line + 1) * stride_ : caret_;
      break;
    case Qt::Key_Up: to = onLine(-1); break;
    case Qt::Key_Down: to = onLine(1); break;
    case Qt::Key_PageUp: to = onLine(-VisibleLines()); break;
    case Qt::Key_PageDown: to = onLine(VisibleLines()); break;
    case Qt::Key_Home: to = control ? 0 : line * stride_; break;
    case Qt::Key_End: to = control ? (count_ - 1) * stride_ + LineLength(count_ - 1) : line * stride_ + LineLength(line); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
  }
  caret_ = to;
  if ((event->modifiers() & Qt::ShiftModifier) == 0) anchor_ = caret_;
  ShowCaret();
  viewport()->update();
}

// The caret shows while the box has the keyboard only.
void CSyncScrollEdit::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void CSyncScrollEdit::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

std::int64_t CSyncScrollEdit::LineLength(std::int64_t line) const {
  return lineText_ ? static_cast<std::int64_t>(lineText_(line).size()) : 0;
}

void CSyncScrollEdit::ShowCaret() {
  const std::int64_t line = caret_ / stride_;
  if (line < firstLine_) LineScroll(line - firstLine_);
  const int visible = std::max(VisibleLines(), 1);
  if (line >= firstLine_ + visible) LineScroll(line - firstLine_ - visible + 1);
  // Right-aligned text is painted without the horizontal offset, so moving that bar would have no
  // effect.
  if (rightAligned_) return;
  const int x = static_cast<int>(std::min<std::int64_t>(caret_ - line * stride_, 1 << 20)) * CharWidth();
  QScrollBar* bar = horizontalScrollBar();
  if (x < bar->value()) bar->setValue(x);
  if (x + CharWidth() > bar->value() + viewport()->width() - 4) bar->setValue(x + CharWidth() - viewport()->width() + 4);
}
