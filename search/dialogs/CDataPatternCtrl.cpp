#include "search/dialogs/CDataPatternCtrl.h"

#include <algorithm>

#include <QPainter>

namespace {

// Cell digit modes: the bits in binary with don't-care digits, mask and
// match in hexadecimal (the match with don't-care digits).
constexpr int kBitsMode = 3, kMaskMode = 5, kMatchMode = 5;

QString Trimmed(const std::string& text) { return QString::fromStdString(text).trimmed(); }

}  // namespace

CDataPatternCtrl::CDataPatternCtrl(int lineCount, int bitsPerLine, QWidget* parent) : QWidget(parent) {
  Init(lineCount, bitsPerLine, nullptr);
}

CDataPatternCtrl::~CDataPatternCtrl() = default;

void CDataPatternCtrl::Init(int lineCount, int bitsPerLine, const DataPatternStyle* style) {
  lineCount_ = std::max(0, lineCount);
  bitsPerLine_ = bitsPerLine;
  style_ = style != nullptr ? *style : DataPatternStyle{};
  mask_.assign(static_cast<std::size_t>(lineCount_), 0);
  match_.assign(static_cast<std::size_t>(lineCount_), 0);
}

void CDataPatternCtrl::SetLineLabels(const std::vector<std::string>& labels) { labelTexts_ = labels; }

std::uint32_t CDataPatternCtrl::LineMask() const {
  return bitsPerLine_ >= 32 ? 0xFFFFFFFFu : (1u << bitsPerLine_) - 1;
}

CBitFieldEdit* CDataPatternCtrl::Cell(Column column, int line) const {
  const auto& cells = cells_[column];
  return line >= 0 && line < static_cast<int>(cells.size()) ? cells[static_cast<std::size_t>(line)] : nullptr;
}

bool CDataPatternCtrl::Create(const QRect& rect, QWidget* parent) {
  setParent(parent);
  setGeometry(rect);
  QFont digitFont("Monospace");
  digitFont.setStyleHint(QFont::TypeWriter);
  digitFont.setFixedPitch(true);
  digitFont.setPixelSize(std::max(8, style_.digitFontHeight));
  const QFontMetrics labelMetrics(font());
  const QFontMetrics digitMetrics(digitFont);
  // Headers of the shown columns with text.
  const std::string* texts[3] = {&style_.bitsHeader, &style_.maskHeader, &style_.matchHeader};
  int headerLines = 0;
  for (int c = 0; c < 3; ++c) {
    if ((style_.columnFlags & (1u << c)) != 0 && !Trimmed(*texts[c]).isEmpty()) {
      headerLines = std::max(headerLines, static_cast<int>(Trimmed(*texts[c]).count('\n')) + 1);
    }
  }
  // Line labels.
  int labelWidth = 0;
  for (int i = 0; i < lineCount_; ++i) {
    if (i < static_cast<int>(labelTexts_.size()) && !labelTexts_[static_cast<std::size_t>(i)].empty()) {
      labelWidth = std::max(labelWidth, labelMetrics.horizontalAdvance(QString::fromStdString(labelTexts_[static_cast<std::size_t>(i)])));
    }
  }
  if (labelWidth > 0) labelWidth = std::max(labelWidth, style_.lineLabelWidth);
  if (bitsPerLine_ > 32 || bitsPerLine_ < 1) {
    for (int i = 0; i < lineCount_; ++i) lineLabels_.push_back(new QLabel(this));
    return false;
  }
  const int charWidth = digitMetrics.horizontalAdvance('0');
  const int widths[3] = {charWidth * bitsPerLine_ + 12, charWidth * std::max(1, bitsPerLine_ / 4) + 12,
                         charWidth * std::max(1, bitsPerLine_ / 4) + 12};
  const int gaps[3] = {style_.bitsGap, style_.maskGap, style_.matchGap};
  int x = (labelWidth > 0 ? style_.leftMargin : 0) + labelWidth;
  int columnX[3] = {0, 0, 0};
  for (int c = 0; c < 3; ++c) {
    if ((style_.columnFlags & (1u << c)) == 0) continue;
    x += gaps[c];
    columnX[c] = x;
    x += widths[c];
  }
  const int headerHeight = headerLines * labelMetrics.height();
  int y = headerLines > 0 ? style_.topMargin : 0;
  for (int c = 0; c < 3; ++c) {
    if ((style_.columnFlags & (1u << c)) == 0 || Trimmed(*texts[c]).isEmpty()) continue;
    headers_[c] = new QLabel(Trimmed(*texts[c]), this);
    headers_[c]->setAlignment(Qt::AlignCenter);
    headers_[c]->setGeometry(columnX[c], y, widths[c], headerHeight);
  }
  y += headerHeight + style_.headerGap;
  const int lineHeight = digitMetrics.height() + 6;
  for (int i = 0; i < lineCount_; ++i) {
    auto* label = new QLabel(i < static_cast<int>(labelTexts_.size()) ? QString::fromStdString(labelTexts_[static_cast<std::size_t>(i)]) : QString(), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(style_.leftMargin, y, labelWidth, lineHeight);
    lineLabels_.push_back(label);
    const int modes[3] = {kBitsMode, kMaskMode, kMatchMode};
    const int flags[3] = {style_.bitsDigitMode, style_.maskDigitMode, style_.matchDigitMode};
    const int lengths[3] = {bitsPerLine_, std::max(1, bitsPerLine_ / 4), std::max(1, bitsPerLine_ / 4)};
    for (int c = 0; c < 3; ++c) {
      auto* cell = new CBitFieldEdit(this);
      cell->CreateWithFont(QRect(columnX[c], y, widths[c], lineHeight), this, this,
                           static_cast<std::uint32_t>(c * 1000 + i), digitFont);
      cell->Setup(static_cast<std::uint32_t>(flags[c]) & 0x3, modes[c], lengths[c], 0, 0, {});
      cell->setGeometry(columnX[c], y, widths[c], lineHeight);
      cell->setVisible((style_.columnFlags & (1u << c)) != 0);
      cell->setEnabled((style_.columnFlags & 8u) == 0);
      cells_[c].push_back(cell);
    }
    y += lineHeight + (i + 1 < lineCount_ ? style_.lineGap : 0);
  }
  RefreshFromBuffers();
  resize(std::max(rect.width(), x + style_.rightMargin), std::max(rect.height(), y + style_.bottomMargin));
  return true;
}

void CDataPatternCtrl::RefreshFromBuffers() {
  const std::uint32_t lineMask = LineMask();
  for (int i = 0; i < static_cast<int>(cells_[kBits].size()); ++i) {
    const std::uint32_t mask = mask_[static_cast<std::size_t>(i)] & lineMask;
    const std::uint32_t match = match_[static_cast<std::size_t>(i)] & lineMask;
    cells_[kBits][static_cast<std::size_t>(i)]->FormatValue(match, true, mask);
    cells_[kMask][static_cast<std::size_t>(i)]->FormatValue(mask, true, 0xFFFFFFFFu);
    cells_[kMatch][static_cast<std::size_t>(i)]->FormatValue(match, true, mask);
  }
}

void CDataPatternCtrl::ReadBuffers() {
  const int bytes = (bitsPerLine_ + 7) / 8;
  for (int i = 0; i < static_cast<int>(cells_[kBits].size()); ++i) {
    mask_[static_cast<std::size_t>(i)] = cells_[kBits][static_cast<std::size_t>(i)]->ParseValue(bytes, false);
    match_[static_cast<std::size_t>(i)] = cells_[kBits][static_cast<std::size_t>(i)]->ParseValue(bytes, true);
  }
}

bool CDataPatternCtrl::Locate(const CBitFieldEdit& edit, Column& column, int& line) const {
  for (int c = 0; c < 3; ++c) {
    const auto& cells = cells_[c];
    const auto it = std::find(cells.begin(), cells.end(), &edit);
    if (it != cells.end()) {
      column = static_cast<Column>(c);
      line = static_cast<int>(it - cells.begin());
      return true;
    }
  }
  return false;
}

void CDataPatternCtrl::OnCellNotify(CBitFieldEdit& edit, std::uint32_t code, std::uint32_t p1, std::uint32_t p2) {
  Column column = kBits;
  int line = 0;
  if (!Locate(edit, column, line)) return;
  if (code == CBitFieldEdit::kNotifyNavigate) {
    Navigate(edit, static_cast<int>(p1), 0, 0);
    return;
  }
  if (code != CBitFieldEdit::kNotifyChange) return;
  const int bytes = std::max(1, (bitsPerLine_ + 7) / 8);
  CBitFieldEdit* bits = cells_[kBits][static_cast<std::size_t>(line)];
  CBitFieldEdit* mask = cells_[kMask][static_cast<std::size_t>(line)];
  CBitFieldEdit* match = cells_[kMatch][static_cast<std::size_t>(line)];
  switch (column) {
    case kBits: {
      const std::uint32_t m = bits->ParseValue(bytes, false);
      const std::uint32_t v = bits->ParseValue(bytes, true);
      mask->FormatValue(m, true, 0xFFFFFFFFu);
      match->FormatValue(v, true, m);
      break;
    }
    case kMatch: {
      std::uint32_t m = mask->ParseValue(bytes, true);
      if ((p1 & 2) != 0) {
        // The typed digit's nibble becomes significant.
        const int nibble = bitsPerLine_ / 4 - static_cast<int>(p2) - 1;
        if (nibble >= 0 && nibble < 8) m |= 0xFu << (4 * nibble);
      } else {
        m |= match->ParseValue(bytes, false);
      }
      m &= LineMask();
      const std::uint32_t v = match->ParseValue(bytes, true) & m;
      mask->FormatValue(m, true, 0xFFFFFFFFu);
      bits->FormatValue(v, true, m);
      break;
    }
    case kMask: {
      const std::uint32_t m = mask->ParseValue(bytes, true) & LineMask();
      // A bit that is no longer significant is cleared in the match.
      const std::uint32_t v = match->ParseValue(bytes, true) & m;
      match->FormatValue(v, true, m);
      bits->FormatValue(v, true, m);
      break;
    }
  }
  ReadBuffers();
  if (onChange_) onChange_(p1);
}

void CDataPatternCtrl::Navigate(CBitFieldEdit& edit, int key, int wheelDelta, int keyState) {
  Column column = kBits;
  int line = 0;
  if (!Locate(edit, column, line)) return;
  int cursor = 0;
  int target = line;
  int message = CBitFieldEdit::kNoMessage;
  edit.TranslateNavigation(cursor, target, lineCount_, key, wheelDelta, keyState, message);
  CBitFieldEdit* next = cells_[column][static_cast<std::size_t>(target)];
  if (target != line) next->setFocus();
  next->SetCaret(cursor);
  if (message == CBitFieldEdit::kMessageDelete) next->HandleKey(Qt::Key_Delete);
}

void CDataPatternCtrl::OnCellWheel(CBitFieldEdit& edit, int keyState, int delta, int x, int y) {
  Navigate(edit, 0, delta, keyState);
}

int CDataPatternCtrl::GetTickLength(int kind) const {
  return kind >= 1 && kind <= 7 ? style_.tickLengths[kind - 1] : 0;
}

void CDataPatternCtrl::GetFocusPos(int& line, int& caret) {
  line = -1;
  caret = 0;
  for (int i = 0; i < static_cast<int>(cells_[kBits].size()); ++i) {
    if (cells_[kBits][static_cast<std::size_t>(i)]->hasFocus()) {
      line = i;
      caret = cells_[kBits][static_cast<std::size_t>(i)]->GetCaret();
    }
  }
}

void CDataPatternCtrl::SetFocusPos(int line, int caret) {
  CBitFieldEdit* cell = Cell(kBits, line);
  if (cell == nullptr) return;
  cell->setFocus();
  cell->SetCaret(caret);
}

void CDataPatternCtrl::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  QPainter painter(this);
  for (const auto& column : cells_) {
    for (CBitFieldEdit* cell : column) cell->DrawFieldMarks(painter);
  }
}
