/*
 * Edits a number of up to 32 bits, with an optional mask, as a fixed row of digits that are
 * overwritten in place. The caret is cursor_, shown as a one-character selection that has to be
 * set again after each setText. Keys go from keyPressEvent to HandleKey or HandleChar, which
 * update text and caret and then notify the owner, a change before a navigation. FormatValue and
 * ParseValue convert between number and text, TranslateNavigation works out the row to go to from
 * a caret that has already moved, and DrawFieldMarks paints around the cell with a painter in its
 * parent's coordinates.
 */
#include "controls/CBitFieldEdit.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

namespace {

// Digits per value unit: 8 binary digits or 2 hexadecimal digits per byte;
// the decimal modes hold no bits.
int DigitsPerByte(int mode) {
  switch (mode) {
    case 0:
    case 3: return 8;
    case 2:
    case 5: return 2;
    // Only a non-zero divisor for FormatValue; the zero DigitMask of these modes is what keeps it
    // from formatting bits.
    default: return 10000;
  }
}

std::uint32_t DigitMask(int mode) {
  switch (mode) {
    case 0:
    case 3: return 1;
    case 2:
    case 5: return 0xF;
    default: return 0;
  }
}

int DigitValue(QChar c) {
  const char ch = c.toLatin1();
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  // An X lands here and counts as 0, so don't-care digits add nothing to a parsed value.
  return 0;
}

QChar DigitChar(std::uint32_t value) { return QChar(QLatin1Char("0123456789ABCDEF"[value & 0xF])); }

}  // namespace

int CBitFieldEditOwner::GetTickLength(int kind) const {
  static constexpr int kDefaults[7] = {5, 5, 3, 2, 5, 3, 2};
  // Kinds run from 1 to 7, and any other gives no tick. DrawFieldMarks uses 2 to 4 above the cell
  // and 5 to 7 below it.
  return kind >= 1 && kind <= 7 ? kDefaults[kind - 1] : 0;
}

void CBitFieldEditOwner::DrawFieldName(QPainter& painter, const CPatternFieldDescr& field, const QRect& rect) {
  const QString name = QString::fromStdString(field.name);
  painter.drawText(rect, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine,
                   painter.fontMetrics().elidedText(name, Qt::ElideRight, rect.width()));
}

CBitFieldEdit::CBitFieldEdit(QWidget* parent) : QLineEdit(parent) {
  setFrame(true);
  ShowCursorBlock(false);
  Setup(0, 5, 8, 0, 0xFFFFFFFFu, {});
}

CBitFieldEdit::~CBitFieldEdit() {
  // The font belongs to the cache; the cell only gives back what CreateWithFont took.
  if (cachedFont_ != nullptr) CFontCache::Program().Release(cachedFont_);
}

void CBitFieldEdit::CreateWithFont(const QRect& rect, QWidget* drawWindow, CBitFieldEditOwner* owner, std::uint32_t id,
                                   const LogFont& font) {
  drawWindow_ = drawWindow;
  owner_ = owner;
  id_ = id;
  setParent(drawWindow);
  // The new font is taken before the old one is given back, so a cell created again with the same
  // font never lets go of it in between.
  const QFont* previous = cachedFont_;
  cachedFont_ = CFontCache::Program().GetFont(font);
  if (previous != nullptr) CFontCache::Program().Release(previous);
  setFont(*cachedFont_);
  setGeometry(rect);
  markColour_ = Qt::black;
  // Must follow setFont, because Setup measures the digits in the current font. It also resizes
  // the cell, so only the position of rect lasts.
  Setup(0, 5, 8, 0, 0xFFFFFFFFu, {});
}

void CBitFieldEdit::Setup(std::uint32_t flags, int mode, int length, std::uint32_t value, std::uint32_t mask,
                          const std::vector<CPatternFieldDescr>& layout) {
  flags_ = flags;
  mode_ = mode;
  // At least one digit, since the caret is clamped to 0 .. length_ - 1 and that range must not be
  // empty.
  length_ = std::max(1, length);
  layout_ = layout;
  setMaxLength(length_);
  FormatValue(value, true, mask);
  const QFontMetrics metrics(font());
  const int width = metrics.horizontalAdvance(QString(length_, QChar('0'))) + 2 * frameSize().width() / 100 + 8;
  resize(width, metrics.height() + 6);
  // Read-only is a flag tested in HandleKey and HandleChar rather than a state of the base edit,
  // so the caret still moves through a read-only cell.
  setReadOnly(false);
}

void CBitFieldEdit::FormatValue(std::uint32_t value, bool useMask, std::uint32_t mask, std::uint32_t flags,
                                int position) {
  const int d = DigitsPerByte(mode_);
  const std::uint32_t e = DigitMask(mode_);
  // A digit is written when any of its tested bits is set, otherwise it shows the fill character.
  // In mode 5 with length 4, value 0x12 and mask 0xFF give "XX12". Without a mask the value tests
  // itself, so its zero digits show as fill.
  const std::uint32_t tested = useMask ? mask : value;
  if ((flags & kFormatOneDigit) != 0) {
    if (position < 0 || position >= length_ || e == 0) return;
    // Position counts from the left and the shift from the right: position 2 of 4 hexadecimal
    // digits gives (2 * 8 - 8) / 2 = 4.
    const int shift = ((length_ - position) * 8 - 8) / d;
    // Shifting a 32-bit number by 32 or more is undefined in C++, so digits beyond the value are
    // left alone.
    if (shift >= 32) return;
    QString current = text();
    if (current.size() < length_) current = current.leftJustified(length_, FillChar());
    if (((tested >> shift) & e) != 0) current[position] = DigitChar((value >> shift) & e);
    const int caret = cursor_;
    setText(current);
    SetCaret(caret);
    return;
  }
  QString digits(length_, FillChar());
  // The bound 4 * d is 32 binary or 8 hexadecimal digits, which keeps the shift below 32; further
  // digits on the left stay fill.
  for (int i = 0; i < length_ && i < 4 * d && e != 0; ++i) {
    const int shift = 8 * i / d;
    if (((tested >> shift) & e) != 0) digits[length_ - 1 - i] = DigitChar((value >> shift) & e);
  }
  // setText drops the selection and moves the text cursor to the end, so the caret is put back
  // afterwards.
  const int caret = cursor_;
  setText(digits);
  SetCaret(caret);
}

// Reads digits from the right end and returns the value when valueOrMask is true, the mask when it
// is false. "XX12" in mode 5 gives 0x12 and 0xFF. Modes 0 and 2 have no X, so there a 0 digit
// counts as don't care: "0012" in mode 2 also has mask 0xFF. The decimal modes return 0.
std::uint32_t CBitFieldEdit::ParseValue(int byteCount, bool valueOrMask) const {
  const QString digits = text();
  std::uint32_t result = 0;
  if (mode_ == 0 || mode_ == 3) {
    for (int i = 0; i < 8 * byteCount && i < length_ && i < 32 && i < digits.size(); ++i) {
      const QChar c = digits[digits.size() - 1 - i];
      const bool dontCare = c.toUpper() == 'X' || (mode_ == 0 && c == '0');
      const bool bit = valueOrMask ? c == '1' : !dontCare;
      if (bit) result |= 1u << i;
    }
  } else if (mode_ == 2 || mode_ == 5) {
    for (int i = 0; i < 2 * byteCount && i < length_ && i < 8 && i < digits.size(); ++i) {
      const QChar c = digits[digits.size() - 1 - i];
      const bool dontCare = c.toUpper() == 'X' || (mode_ == 2 && c == '0');
      const std::uint32_t nibble = valueOrMask ? static_cast<std::uint32_t>(DigitValue(c)) : (dontCare ? 0u : 0xFu);
      result |= nibble << (4 * i);
    }
  }
  return result;
}

void CBitFieldEdit::SetCaret(int index) {
  cursor_ = std::clamp(index, 0, length_ - 1);
  setSelection(cursor_, 1);
}

int CBitFieldEdit::GetCaret() {
  const int start = selectionStart();
  // With a character selected, the base edit's text cursor stands behind it, so the selection
  // start is the caret. It is -1 without a selection, and then the text cursor serves.
  cursor_ = start >= 0 ? start : cursorPosition();
  cursor_ = std::clamp(cursor_, 0, length_ - 1);
  return cursor_;
}

QChar CBitFieldEdit::FillChar() const { return mode_ <= 2 ? QChar('0') : QChar('X'); }

bool CBitFieldEdit::Allowed(QChar c) const {
  // A character outside Latin-1 becomes 0 here and is refused in each mode.
  const char ch = c.toLatin1();
  const bool binary = ch == '0' || ch == '1';
  const bool decimal = ch >= '0' && ch <= '9';
  const bool hex = decimal || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
  const bool x = ch == 'x' || ch == 'X';
  switch (mode_) {
    case 0: return binary;
    case 1: return decimal;
    case 2: return hex;
    case 3: return binary || x;
    case 4: return decimal || x;
    case 5: return hex || x;
    default: return false;
  }
}

// Takes each digit to be as wide as "0"; the mouse hit test and the field marks both rely on it.
int CBitFieldEdit::CharX(int i) const {
  const QFontMetrics metrics(font());
  return textMargins().left() + 2 + metrics.horizontalAdvance(QString(i, QChar('0')));
}

// Finds what changed by comparing with the text before the key. The owner gets the first changed
// index, with 2 for a single changed digit and 1 for several, and hears of the move only once the
// caret is set.
void CBitFieldEdit::ApplyText(const QString& before, bool moved, int key) {
  const QString after = text();
  int first = -1, changed = 0;
  for (int i = 0; i < std::min(before.size(), after.size()); ++i) {
    if (before[i] != after[i]) {
      if (first < 0) first = i;
      ++changed;
    }
  }
  if (first >= 0 && owner_ != nullptr) {
    owner_->OnCellNotify(*this, kNotifyChange, changed == 1 ? 2 : 1, static_cast<std::uint32_t>(first));
  }
  SetCaret(cursor_);
  if (moved && owner_ != nullptr) owner_->OnCellNotify(*this, kNotifyNavigate, static_cast<std::uint32_t>(key), 0);
}

void CBitFieldEdit::HandleKey(int key) {
  const QString before = text();
  QString digits = before;
  bool moved = false;
  const bool readOnly = (flags_ & kReadOnly) != 0;
  switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Left:
      // Backspace only steps left and erases nothing here. Stepping left from digit 0 wraps to the
      // last one, which TranslateNavigation later takes as the sign of a row change.
      cursor_ = (cursor_ > 0 ? cursor_ : length_) - 1;
      moved = true;
      break;
    case Qt::Key_Space:
      if (!readOnly && cursor_ < digits.size()) digits[cursor_] = FillChar();
      [[fallthrough]];
    case Qt::Key_Right:
      cursor_ = cursor_ + 1 >= length_ ? 0 : cursor_ + 1;
      moved = true;
      break;
    case Qt::Key_Delete:
      if (!readOnly && cursor_ < digits.size()) digits[cursor_] = FillChar();
      break;
    case Qt::Key_Home: cursor_ = 0; break;
    case Qt::Key_End: cursor_ = length_ - 1; break;
    // The caret stays, but the owner is still told, as the row is its to change.
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: moved = true; break;
    default: return;
  }
  if (digits != before) setText(digits);
  ApplyText(before, moved, key);
}

void CBitFieldEdit::HandleChar(QChar c) {
  if (!Allowed(c)) return;
  const QString before = text();
  if ((flags_ & kReadOnly) == 0 && cursor_ < before.size()) {
    QString digits = before;
    digits[cursor_] = c.toUpper();
    setText(digits);
    // Sent before the caret advances, and also when the typed digit equals the old one.
    if (owner_ != nullptr) owner_->OnCellNotify(*this, kNotifyChange, 2, static_cast<std::uint32_t>(cursor_));
  }
  cursor_ = cursor_ + 1 >= length_ ? 0 : cursor_ + 1;
  SetCaret(cursor_);
  // Typing reports itself as a right move, so an owner using TranslateNavigation goes on to the
  // next row after the last digit.
  if (owner_ != nullptr) owner_->OnCellNotify(*this, kNotifyNavigate, Qt::Key_Right, 0);
}

void CBitFieldEdit::keyPressEvent(QKeyEvent* event) {
  // Takes over a selection or text cursor the base edit may have moved, before the key acts on
  // cursor_.
  GetCaret();
  switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Space:
    case Qt::Key_Delete:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      HandleKey(event->key());
      event->accept();
      return;
    case Qt::Key_Alt:
    case Qt::Key_Insert: event->accept(); return;
    default: break;
  }
  // Swallowed, because the base edit's paste would insert text without asking Allowed or telling
  // the owner.
  if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Paste)) {
    event->accept();
    return;
  }
  const QString typed = event->text();
  // Printable characters end here even when HandleChar refuses them, so the base edit cannot
  // insert them.
  if (typed.size() == 1 && typed[0].isPrint()) {
    HandleChar(typed[0]);
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void CBitFieldEdit::mousePressEvent(QMouseEvent* event) {
  // Focus comes first, since focusInEvent selects the old caret again; the clicked digit is
  // selected after it. The base handler is not called, so no drag selection starts.
  setFocus();
  const int x = static_cast<int>(event->position().x());
  int index = 0;
  while (index + 1 < length_ && CharX(index + 1) <= x) ++index;
  SetCaret(index);
  event->accept();
}

void CBitFieldEdit::wheelEvent(QWheelEvent* event) {
  if (owner_ != nullptr) {
    // Modifiers and mouse buttons are joined into one number that is zero for a plain wheel turn.
    owner_->OnCellWheel(*this, static_cast<int>(event->modifiers() | event->buttons()), event->angleDelta().y(),
                        static_cast<int>(event->position().x()), static_cast<int>(event->position().y()));
  }
  event->accept();
}

void CBitFieldEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  ShowCursorBlock(true);
  // The base edit selects the whole text when focus arrives by Tab, so the one-digit selection is
  // restored after it.
  SetCaret(cursor_);
}

void CBitFieldEdit::focusOutEvent(QFocusEvent* event) {
  // The cursor stays where it was: the one-character selection that marks
  // it is set again first, and the base edit is told the focus went with
  // the window, so it keeps that selection and then hides its text cursor
  // (set after the hiding, the selection would bring the bar back, drawn
  // for good since nothing blinks it away any more).
  ShowCursorBlock(false);
  SetCaret(cursor_);
  QFocusEvent keeping(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QLineEdit::focusOutEvent(&keeping);
}

void CBitFieldEdit::ShowCursorBlock(bool shown) {
  // Colours come from the application's palette because the cell's own has been altered. Without
  // focus the selection takes the plain background and text colours, which makes it invisible
  // while it still marks the caret.
  const QPalette standard = QApplication::palette(this);
  QPalette p = palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::Highlight, standard.color(group, shown ? QPalette::Highlight : QPalette::Base));
    p.setColor(group, QPalette::HighlightedText,
               standard.color(group, shown ? QPalette::HighlightedText : QPalette::Text));
  }
  setPalette(p);
}

// Works out the new row and caret for an owner that stacks cells in rows, without changing the
// cell. For keys it expects the caret to have moved already, so a left move that ended on the last
// digit, or a right move that ended on digit 0, must have wrapped.
void CBitFieldEdit::TranslateNavigation(int& outCursor, int& row, int rows, int key, int wheelDelta, int keyState,
                                        int& outMessage) {
  outMessage = kNoMessage;
  outCursor = cursor_;
  if (rows <= 0) return;
  if (wheelDelta != 0) {
    // One wheel notch is 120, and turning away from the user goes up: 240 gives -2. Less than a
    // notch truncates to 0.
    const int n = wheelDelta / -120;
    if (keyState != 0) {
      outCursor = std::clamp(cursor_ + n, 0, length_ - 1);
    } else {
      row = std::clamp(row + n, 0, rows - 1);
    }
    return;
  }
  switch (key) {
    case Qt::Key_Backspace:
      outMessage = kMessageDelete;
      [[fallthrough]];
    case Qt::Key_Left:
      // Left and right wrap around the rows: with 3 rows, row 0 goes to (0 + 3 - 1) % 3 = 2. Up
      // and down stop at the ends.
      if (cursor_ == length_ - 1) row = (row + rows - 1) % rows;
      break;
    case Qt::Key_Right:
    case Qt::Key_Space:
      if (cursor_ == 0) row = (row + 1) % rows;
      break;
    case Qt::Key_Up: row = std::max(0, row - 1); break;
    case Qt::Key_Down: row = std::min(rows - 1, row + 1); break;
    case Qt::Key_PageUp: row = 0; break;
    case Qt::Key_PageDown: row = rows - 1; break;
    default: break;
  }
}

void CBitFieldEdit::DrawFieldMarks(QPainter& painter) {
  if (owner_ == nullptr || !isVisible()) return;
  // In the parent's coordinates, so the painter has to be one for the parent; the marks lie
  // outside the cell.
  const QRect r = geometry();
  const int w = CharX(1) - CharX(0);
  const int x0 = CharX(0);
  const bool hex = mode_ == 2 || mode_ == 5;
  const bool fieldMode = (flags_ & kFieldMode) != 0;
  painter.save();
  for (int pass = 0; pass < 2; ++pass) {
    painter.setPen(QPen(markColour_, pass == 0 ? 1 : 2));
    for (int b = 0; b <= length_; ++b) {
      // A hexadecimal digit is a nibble, so even boundaries, counted from the left, map to 4 and
      // odd ones to 5. Byte boundaries then get the middle tick and the nibbles between them the
      // short one, while the long tick is left to the two ends. In binary, boundary 8 is long, 4
      // middle and 3 short.
      const int g = hex ? 4 + (b % 2) : b;
      // The first pass draws the fine boundaries, the second the nibble
      // and byte boundaries and the last one.
      const bool inPass = (pass == 1) == (g % 4 == 0 || b == length_);
      const int x = r.left() + b * w + x0;
      const bool edge = g % 8 == 0 || b == 0 || b == length_;
      if ((flags_ & kTicksAbove) != 0) {
        if (fieldMode) {
          // Field mode puts an equal short tick at each digit, drawn in the thin pass only.
          if (pass == 0) painter.drawLine(x, r.top() - 1, x, r.top() - 4);
        } else if (inPass) {
          const int kind = edge ? 2 : (g % 4 != 0 ? 4 : 3);
          painter.drawLine(x, r.top() - 1, x, r.top() - 1 - owner_->GetTickLength(kind));
        }
      }
      if ((flags_ & kTicksBelow) != 0 && inPass) {
        const int kind = edge ? 5 : (g % 4 != 0 ? 7 : 6);
        painter.drawLine(x, r.bottom() + 1, x, r.bottom() + 1 + owner_->GetTickLength(kind));
      }
    }
  }
  if (fieldMode && !layout_.empty()) {
    painter.setPen(QPen(markColour_, 1));
    int digit = 0;
    const int band = owner_->GetTickLength(4) + 1;
    // Fields follow each other from the left, their widths counted in digits, and each draws only
    // its left border. The line after the loop closes the last one.
    for (const CPatternFieldDescr& field : layout_) {
      const int x = r.left() + digit * w + x0;
      painter.drawLine(x, r.top() - 1, x, r.top() - 1 - band);
      const int last = std::min(length_, digit + field.width);
      const QRect nameRect(x, r.top() - band - 1 - painter.fontMetrics().height() * 2, (last - digit) * w,
                           painter.fontMetrics().height() * 2);
      owner_->DrawFieldName(painter, field, nameRect);
      digit += field.width;
    }
    const int x = r.left() + std::min(digit, length_) * w + x0;
    painter.drawLine(x, r.top() - 1, x, r.top() - 1 - band);
  }
  painter.restore();
}
