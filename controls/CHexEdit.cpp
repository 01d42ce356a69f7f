/*
 * Provides a combo box whose edit field holds a number, and a line edit that restricts its keys by
 * mode. In the combo box, typing and picking both go through SetCurSel, which puts the entry's
 * number in the field, while current_ remembers the entry whose label GetText returns. quiet_
 * marks the text changes that the code makes itself. The line edit decides in keyPressEvent,
 * before the text changes; mode 1 reports cell moves to the parent as commands, and mode 3
 * overwrites digits in place.
 */
#include "controls/CHexEdit.h"

#include <cstdio>

#include <QKeyEvent>

#include "documents/CommandIds.h"
#include "platform/ui/QtSupport.h"
#include "platform/ui/Wnd.h"

namespace {

bool IsHexDigit(QChar c) { return c.isDigit() || (c.toLower() >= 'a' && c.toLower() <= 'f'); }

}  // namespace

// ------------------------------------------------------------------- combo

CHexComboEdit::CHexComboEdit(CHexComboBox* combo) : QLineEdit(combo), combo_(combo) {}

void CHexComboEdit::keyPressEvent(QKeyEvent* e) {
  const QString t = e->text();
  // Only single printable characters are filtered; Backspace, the arrows and control shortcuts
  // pass on to QLineEdit.
  if (t.size() == 1 && t[0].isPrint()) {
    const QChar c = t[0];
    const bool digit = combo_->IsHexadecimal() ? IsHexDigit(c) : c.isDigit();
    if (!digit) return;  // every other character is dropped
  }
  QLineEdit::keyPressEvent(e);
}

CHexComboBox::CHexComboBox(bool hexadecimal, QWidget* parent) : QComboBox(parent), hexadecimal_(hexadecimal) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  edit_ = new CHexComboEdit(this);
  setLineEdit(edit_);
  // Taken off after the edit field is in place, because Qt's default completer would complete
  // typed digits to entry labels.
  setCompleter(nullptr);
  SetTextQuietly("0");
  // textEdited fires for the user's edits but not for setText, so the texts that OnEditChange sets
  // do not call it again.
  connect(edit_, &QLineEdit::textEdited, this, [this] { OnEditChange(); });
  connect(this, qOverload<int>(&QComboBox::activated), this, [this](int index) { SetCurSel(index); });
}

int CHexComboBox::AddEntry(const std::string& label, std::uint32_t value) {
  quiet_ = true;
  // Qt selects the first item added to an empty combo box and writes its label into the field, so
  // the shown text is kept and put back.
  const QString shown = edit_->text();
  addItem(platform::ToQString(label), QVariant::fromValue<quint32>(value));
  edit_->setText(shown);
  quiet_ = false;
  return count() - 1;
}

std::uint32_t CHexComboBox::ItemValue(int index) const { return itemData(index).value<quint32>(); }

int CHexComboBox::IndexOfValue(std::uint32_t value) const {
  for (int i = 0; i < count(); ++i) {
    // Only the entry's side is masked: with a mask of 0xFF an entry 0x1FF is found by 0xFF, not by
    // 0x1FF. The first match wins.
    if ((ItemValue(i) & ItemMask(i)) == value) return i;
  }
  return -1;
}

std::string CHexComboBox::NumberText(int index) const {
  char text[16];
  const std::uint32_t v = ItemValue(index) & ItemMask(index);
  if (hexadecimal_) {
    std::snprintf(text, sizeof text, "%X", v);
  } else {
    // Decimal numbers are shown signed: 0xFFFFFFFF reads "-1" here and "FFFFFFFF" in hexadecimal.
    std::snprintf(text, sizeof text, "%d", static_cast<int>(v));
  }
  return text;
}

void CHexComboBox::SetTextQuietly(const std::string& text) {
  // The earlier state is put back instead of false, so a call made while quiet_ is set does not
  // end it.
  const bool was = quiet_;
  quiet_ = true;
  edit_->setText(platform::ToQString(text));
  quiet_ = was;
}

void CHexComboBox::SetCurSel(int index) {
  current_ = index < count() ? index : -1;
  // Without an entry the field keeps its text, so a typed number that matches nothing stays as
  // typed.
  if (current_ == -1) return;
  // The edit field shows the entry's number in place of any text set.
  const bool was = quiet_;
  quiet_ = true;
  {
    // Keeps the combo box from announcing a selection that the code makes itself.
    const QSignalBlocker block(this);
    QComboBox::setCurrentIndex(current_);
  }
  // Has to follow setCurrentIndex, which writes the entry's label into the field.
  edit_->setText(platform::ToQString(NumberText(current_)));
  quiet_ = was;
}

std::string CHexComboBox::GetText() const {
  if (quiet_ || current_ < 0) return ShownText();
  return platform::FromQString(itemText(current_));
}

std::string CHexComboBox::ShownText() const { return platform::FromQString(edit_->text()); }

void CHexComboBox::OnEditChange() {
  // The selection is read first, because setting the text below moves the caret.
  int start = edit_->selectionStart() >= 0 ? edit_->selectionStart() : edit_->cursorPosition();
  int end = edit_->selectionStart() >= 0 ? edit_->selectionEnd() : edit_->cursorPosition();
  const std::string text = ShownText();
  std::uint32_t value = 0;
  if (!text.empty()) {
    unsigned v = 0;
    int d = 0;
    // Text that cannot be read as a number leaves the value at 0 and is looked up as 0.
    if (hexadecimal_ ? std::sscanf(text.c_str(), "%X", &v) == 1 : std::sscanf(text.c_str(), "%d", &d) == 1) {
      value = hexadecimal_ ? v : static_cast<std::uint32_t>(d);
    }
  } else {
    SetTextQuietly("0");
    start = 0xFFFF;
    end = 0;
  }
  const int index = IndexOfValue(value);
  current_ = index;
  // A match rewrites the field from the entry, so a typed "007" becomes "7" when an entry has the
  // value 7.
  SetCurSel(index);
  // The two ends exchanged: after an empty text the whole "0" is selected.
  const int from = std::min(end, static_cast<int>(edit_->text().size()));
  const int to = std::min(start, static_cast<int>(edit_->text().size()));
  if (from == to) {
    edit_->setCursorPosition(from);
  } else {
    edit_->setSelection(std::min(from, to), std::abs(to - from));
  }
}

// -------------------------------------------------------------------- edit

CHexEdit::CHexEdit(QWidget* parent) : QLineEdit(parent) {
  // Upper case: what is typed is turned before it is taken (below); what
  // comes in otherwise (a paste) afterwards.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (!upperCase || t == t.toUpper()) return;
    // setText moves the caret to the end, so its place is kept and restored. It does not emit
    // textEdited, so this handler does not run again.
    const int caret = cursorPosition();
    setText(t.toUpper());
    setCursorPosition(caret);
  });
}

void CHexEdit::TellParent(std::uint32_t command) {
  platform::Wnd* parent = platform::Wnd::FromWidgetOrParent(parentWidget());
  if (parent != nullptr) parent->Send(platform::WM_COMMAND, command, 28);
}

void CHexEdit::keyPressEvent(QKeyEvent* e) {
  // The key is handled again as an upper-case copy; the copy's text no longer differs, so this
  // happens once. The accepted flag goes back to the original event, the one Qt looks at.
  if (upperCase && e->text() != e->text().toUpper()) {
    QKeyEvent upper(e->type(), e->key(), e->modifiers(), e->text().toUpper(), e->isAutoRepeat(), e->count());
    keyPressEvent(&upper);
    e->setAccepted(upper.isAccepted());
    return;
  }
  const QString t = e->text();
  // Backspace counts as a character here, so each mode has to let it through explicitly. Keys
  // without a printable character, such as Home, skip the filters.
  const bool character = t.size() == 1 && (t[0].isPrint() || e->key() == Qt::Key_Backspace);
  const bool backspace = e->key() == Qt::Key_Backspace;
  const QChar c = character ? t[0] : QChar();
  switch (mode) {
    case 0:
      // A plain return drops the key: the text does not change and the event is not handed to
      // QLineEdit.
      if (character && !backspace && !IsHexDigit(c) && c != ',') return;
      break;
    case 1: {
      // The arrow keys move between cells (the parent's work).
      if (e->key() >= Qt::Key_Left && e->key() <= Qt::Key_Down) {
        static const std::uint32_t codes[] = {37, 38, 39, 40};
        // Qt numbers the keys Left, Up, Right, Down in a row, which is the order of the table: Up
        // is at index 1 and sends 38.
        TellParent(codes[e->key() - Qt::Key_Left]);
        return;
      }
      if (e->key() == Qt::Key_Delete) return;
      if (character && !backspace) {
        if (c != '0' && c != '1' && c.toLower() != 'x') return;
        // A cell holds one character. The old one is cleared and the next-cell command sent before
        // the new one goes in, so keep this order when changing the parent's handling.
        clear();
        TellParent(kCmdHexEditNextCell);
        insert(QString(c));
        return;
      }
      break;
    }
    case 2:
      if (character && !backspace && !c.isDigit()) return;
      break;
    case 3:
      // Both keys write zeros instead of removing digits, which keeps the length of the text.
      if (backspace || e->key() == Qt::Key_Delete) {
        OverwriteKey(e->key());
        return;
      }
      if (character) {
        if (IsHexDigit(c)) OverwriteDigit(c);
        return;
      }
      break;
    case 4:
      // With olderKeys set this mode filters nothing.
      if (olderKeys) break;
      if (character && !backspace && !IsHexDigit(c) && c.toLower() != 'x') return;
      break;
    default: break;
  }
  QLineEdit::keyPressEvent(e);
}

void CHexEdit::OverwriteDigit(QChar digit) {
  QString t = text();
  if (hasSelectedText()) {
    // Digits enter the selection from the right.
    const int start = selectionStart(), length = static_cast<int>(selectedText().size());
    QString part = t.mid(start, length);
    // With "1234" selected, typing 5 gives "2345". The selection is set again so that the next
    // digit shifts in the same way.
    part = part.mid(1) + digit;
    t.replace(start, length, part);
    setText(t);
    setSelection(start, length);
    return;
  }
  const int caret = cursorPosition();
  if (caret < t.size()) {
    t[caret] = digit;
  } else {
    // Only at the end of the text does a digit make it longer; elsewhere it replaces the one after
    // the caret.
    t.append(digit);
  }
  setText(t);
  setCursorPosition(caret + 1);
}

void CHexEdit::OverwriteKey(int key) {
  QString t = text();
  if (hasSelectedText()) {
    const int start = selectionStart(), length = static_cast<int>(selectedText().size());
    QString part = t.mid(start, length);
    if (key == Qt::Key_Delete) {
      // On a selected "1234", Delete gives "0000", while Backspace shifts the digits right and
      // gives "0123".
      part.fill('0');
    } else {
      part = "0" + part.left(length - 1);
    }
    t.replace(start, length, part);
    setText(t);
    setSelection(start, length);
    return;
  }
  const int caret = cursorPosition();
  if (key == Qt::Key_Delete) {
    if (caret < t.size()) t[caret] = '0';
    setText(t);
    setCursorPosition(caret);
  } else {
    // With the caret after "12" in "1234", Backspace gives "1034" and steps back to position 1. At
    // the start of the text nothing changes.
    if (caret > 0) t[caret - 1] = '0';
    setText(t);
    setCursorPosition(std::max(caret - 1, 0));
  }
}
