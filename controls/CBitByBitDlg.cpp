#include "controls/CBitByBitDlg.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "controls/CHexEdit.h"
#include "platform/ui/QtSupport.h"

using platform::ControlKind;

namespace {

platform::DialogTemplate BitByBitTemplate() {
  return {CBitByBitDlg::kTemplate,
          "Bit-by-bit",
          {},
          // The column captions, each wide enough for its text with room
          // to spare; the dialog moves them above their columns.
          {{CBitByBitDlg::kMaskCaption, ControlKind::Static, "Mask", {0, 0, 26, 8}},
           {CBitByBitDlg::kMatchCaption, ControlKind::Static, "Match", {0, 0, 30, 8}},
           {CBitByBitDlg::kMsbCaption, ControlKind::Static, "msb", {0, 0, 20, 8}},
           {CBitByBitDlg::kLsbCaption, ControlKind::Static, "lsb", {0, 0, 20, 8}},
           {platform::IDOK, ControlKind::DefButton, "OK", {0, 0, 50, 14}},
           {platform::IDCANCEL, ControlKind::Button, "Cancel", {0, 0, 50, 14}}}};
}

// The value of one hexadecimal character as the OK parse reads it: digits,
// upper-case letters A-F and lower-case letters from "a" = 10 upward.
int DigitValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  if (u >= 'a' && u <= 'z') return u - 'a' + 10;
  return 0;
}

int ParseHexText(const QString& text) {
  if (text.isEmpty()) return 0;
  int value = DigitValue(text[0]);
  if (text.size() >= 2) value = 16 * value + DigitValue(text[1]);
  return value;
}

// "%X": the leading hexadecimal digits, 0 when there are none.
unsigned ScanHex(const QString& text) {
  unsigned value = 0;
  for (QChar c : text.trimmed()) {
    const char16_t u = c.toUpper().unicode();
    if (u >= '0' && u <= '9') value = value * 16 + (u - '0');
    else if (u >= 'A' && u <= 'F') value = value * 16 + (u - 'A' + 10);
    else break;
  }
  return value;
}

QString Hex2(std::uint8_t v) { return QString::asprintf("%02X", v); }

}  // namespace

CBitByBitDlg::CBitByBitDlg(int byteCount, QWidget* parent)
    : platform::Dialog(BitByBitTemplate(), parent),
      count_(std::max(byteCount, 0)),
      mask_(static_cast<std::size_t>(count_), 0),
      match_(static_cast<std::size_t>(count_), 0),
      labelTexts_(static_cast<std::size_t>(count_)) {
  // Up to 32 bytes the cells carry the ids 200 + 8b + j, 500 + b and 600 + b;
  // longer patterns move the mask and match ids past the bit cells.
  maskBase_ = std::max<std::uint32_t>(500, kFirstBitId + 8 * static_cast<std::uint32_t>(count_));
  matchBase_ = maskBase_ + std::max<std::uint32_t>(100, static_cast<std::uint32_t>(count_));
}

void CBitByBitDlg::SetByteLabel(int index, const std::string& text) {
  if (index >= 0 && index < count_) labelTexts_[static_cast<std::size_t>(index)] = text;
}

int CBitByBitDlg::SetMask(const std::uint8_t* bytes, int length) {
  const int n = std::clamp(length, 0, count_);
  std::copy(bytes, bytes + n, mask_.begin());
  return n;
}

int CBitByBitDlg::SetMatch(const std::uint8_t* bytes, int length) {
  const int n = std::clamp(length, 0, count_);
  std::copy(bytes, bytes + n, match_.begin());
  return n;
}

int CBitByBitDlg::GetMask(std::uint8_t* bytes, int length) const {
  const int n = std::clamp(length, 0, count_);
  std::copy(mask_.begin(), mask_.begin() + n, bytes);
  return n;
}

int CBitByBitDlg::GetMatch(std::uint8_t* bytes, int length) const {
  const int n = std::clamp(length, 0, count_);
  std::copy(match_.begin(), match_.begin() + n, bytes);
  return n;
}

bool CBitByBitDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  const int h = std::max(1, QFontMetrics(font()).height());
  auto place = [](QWidget* w, int left, int top, int right, int bottom) {
    w->setGeometry(left, top, right - left, bottom - top);
  };

  // Row labels, right-aligned, 2h apart.
  for (int b = 0; b < count_; ++b) {
    auto* label = new QLabel(platform::ToQString(labelTexts_[static_cast<std::size_t>(b)]), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(label, 0, 2 * h + 2 * h * b, 9 * h, 4 * h + 2 * h * b);
    label->show();
    labels_.push_back(label);
  }

  // Column captions on the top line.
  const int captionY = h / 2;
  auto moveCaption = [&](std::uint32_t id, int x) {
    if (QWidget* w = GetDlgItem(id)) w->move(x, captionY);
  };
  moveCaption(kMsbCaption, 10 * h);
  moveCaption(kLsbCaption, 17 * h);
  moveCaption(kMaskCaption, 21 * h);
  moveCaption(kMatchCaption, 26 * h);

  // Cells: eight bit cells h wide, then mask and match three h wide.
  const int cellHeight = static_cast<int>(1.5 * h);
  for (int b = 0; b < count_; ++b) {
    const int top = 2 * h + 2 * h * b;
    for (int j = 0; j < 8; ++j) {
      auto* cell = new CHexEdit(this);
      cell->mode = 1;
      cell->upperCase = true;
      cell->setFrame(false);
      cell->setMaxLength(1);
      cell->setAlignment(Qt::AlignCenter);
      // A cell of one character without a border: its size is the one it
      // is given, not an edit box's least.
      cell->setMinimumSize(h, cellHeight);
      place(cell, (10 + j) * h, top, (11 + j) * h, top + cellHeight);
      const int index = 8 * b + j;
      AddControl(BitId(b, j), cell);
      connect(cell, &QLineEdit::textChanged, this, [this, index] { OnBitChanged(index); });
      cell->show();
      bits_.push_back(cell);
    }
    for (int k = 0; k < 2; ++k) {
      auto* cell = new CHexEdit(this);
      cell->mode = 3;
      cell->upperCase = true;
      cell->setMaxLength(2);
      const int left = k == 0 ? 21 * h : 26 * h;
      place(cell, left, top, left + 3 * h, top + cellHeight);
      AddControl(k == 0 ? MaskId(b) : MatchId(b), cell);
      const bool isMask = k == 0;
      connect(cell, &QLineEdit::textChanged, this, [this, b, isMask] { OnHexChanged(b, isMask); });
      cell->show();
      (isMask ? masks_ : matches_).push_back(cell);
    }
  }
  for (int b = 0; b < count_; ++b) {
    ShowHex(b);
    ShowBits(b);
  }

  // OK and Cancel centred h below the last row.
  QWidget* ok = GetDlgItem(platform::IDOK);
  QWidget* cancel = GetDlgItem(platform::IDCANCEL);
  const int rowBottom = 2 * h + 2 * h * count_;
  const int buttonsTop = rowBottom + h;
  const int clientWidth = std::max(width(), 30 * h);
  if (ok != nullptr && cancel != nullptr) {
    const int gap = std::max(0, cancel->x() - ok->geometry().right() - 1);
    const int gapUsed = gap > 0 ? gap : h;
    cancel->move((clientWidth + gapUsed) / 2, buttonsTop);
    ok->move((clientWidth + gapUsed) / 2 - gapUsed - ok->width(), buttonsTop);
    resize(clientWidth, ok->geometry().bottom() + 1 + h);
  }
  initialised_ = true;
  return true;
}

void CBitByBitDlg::ShowHex(int byte) {
  const auto i = static_cast<std::size_t>(byte);
  masks_[i]->setText(Hex2(mask_[i]));
  matches_[i]->setText(Hex2(match_[i]));
}

void CBitByBitDlg::ShowBits(int byte) {
  const auto i = static_cast<std::size_t>(byte);
  for (int j = 0; j < 8; ++j) {
    const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> j);
    const char* text = (mask_[i] & bit) == 0 ? "X" : ((match_[i] & bit) != 0 ? "1" : "0");
    bits_[static_cast<std::size_t>(8 * byte + j)]->setText(text);
  }
}

void CBitByBitDlg::OnBitChanged(int cell) {
  if (!initialised_) return;
  const int byte = cell / 8;
  const auto i = static_cast<std::size_t>(byte);
  const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (cell % 8));
  const QString text = bits_[static_cast<std::size_t>(cell)]->text();
  if (text.isEmpty()) return;
  const QChar c = text[0];
  if (c == '0') {
    mask_[i] |= bit;
    match_[i] &= static_cast<std::uint8_t>(~bit);
  } else if (c == '1') {
    mask_[i] |= bit;
    match_[i] |= bit;
  } else if (c == 'X' || c == 'x') {
    mask_[i] &= static_cast<std::uint8_t>(~bit);
    match_[i] &= static_cast<std::uint8_t>(~bit);
  } else {
    return;
  }
  initialised_ = false;
  ShowHex(byte);
  initialised_ = true;
}

void CBitByBitDlg::OnHexChanged(int byte, bool mask) {
  if (!initialised_) return;
  const auto i = static_cast<std::size_t>(byte);
  const auto value = static_cast<std::uint8_t>(ScanHex((mask ? masks_ : matches_)[i]->text()) & 0xFF);
  std::uint8_t& stored = mask ? mask_[i] : match_[i];
  if (value == stored) return;
  stored = value;
  // The match as its cell shows it, reduced to the mask: a mask typed over
  // digit by digit passes through values that would otherwise take bits
  // from the match for good.
  match_[i] = static_cast<std::uint8_t>(ScanHex(matches_[i]->text()) & 0xFF) & mask_[i];
  initialised_ = false;
  ShowBits(byte);
  initialised_ = true;
}

void CBitByBitDlg::Navigate(int key) {
  QWidget* focus = focusWidget();  // this dialog's focus child
  const auto it = std::find(bits_.begin(), bits_.end(), focus);
  if (it == bits_.end()) return;
  const int cell = static_cast<int>(it - bits_.begin());
  const int last = static_cast<int>(bits_.size()) - 1;
  int next = cell;
  switch (key) {
    case 37: next = cell > 0 ? cell - 1 : cell; break;             // left
    case 39: next = cell < last ? cell + 1 : cell; break;          // right
    case 38: next = cell >= 8 ? cell - 8 : cell; break;            // up
    case 40: next = cell + 8 <= last ? cell + 8 : cell; break;     // down
    default: return;
  }
  if (next != cell) {
    bits_[static_cast<std::size_t>(next)]->setFocus();
    bits_[static_cast<std::size_t>(next)]->selectAll();
  }
}

platform::LRESULT CBitByBitDlg::WindowProc(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
  if (message == platform::WM_COMMAND && lParam == 28) {
    Navigate(static_cast<int>(wParam & 0xFFFF));
    return 0;
  }
  return platform::Dialog::WindowProc(message, wParam, lParam);
}

void CBitByBitDlg::OnOK() {
  // The result is what the hexadecimal cells read; the match is taken as
  // typed, not reduced to the mask.
  for (int b = 0; b < count_; ++b) {
    const auto i = static_cast<std::size_t>(b);
    mask_[i] = static_cast<std::uint8_t>(ParseHexText(masks_[i]->text()));
    match_[i] = static_cast<std::uint8_t>(ParseHexText(matches_[i]->text()));
  }
  EndDialog(platform::IDOK);
}
