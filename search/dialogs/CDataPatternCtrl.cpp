/*
 * Edits a bit pattern as lines of three cells (binary bits, hexadecimal mask, hexadecimal match)
 * over one mask word and one match word per line. A change typed in a cell reaches OnCellNotify,
 * which rewrites the line's other two cells, reads the buffers back from the bits cells and calls
 * onChange_. A named field goes the other way: EditField opens a box, CloseFieldEditor parses it,
 * WriteField changes the buffers and the cells are formatted from them. Create builds everything
 * from the sizes, style, labels and layouts set by then. Painting rebuilds drawn_, the areas that
 * hovering and clicking look names up in.
 */
#include "search/dialogs/CDataPatternCtrl.h"

#include <algorithm>

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "graphs/CTipHtml.h"
#include "platform/ui/WindowMessages.h"

namespace {

// The value box of a field with predefined values: a hexadecimal box whose
// entries answer with their predefined value, masked to the field's width;
// each keeps the mask it sets.
class FieldValueList : public CHexComboBox {
 public:
  explicit FieldValueList(QWidget* parent) : CHexComboBox(true, parent) {}
  // Entries and current_ are filled in step, so a list index means the same value in both. The
  // caller passes the values already in display order.
  void Fill(const std::vector<DataPatternField::Predefined>& values, std::uint32_t widthMask) {
    clear();
    current_.clear();
    widthMask_ = widthMask;
    for (const auto& p : values) {
      AddEntry(p.name, p.value);
      current_.push_back(p);
    }
  }
  // The value comes back as the layout gives it, not cut to the field's width; an index outside
  // the list, such as -1 for no selection, gives 0.
  std::uint32_t ItemValue(int index) const override {
    return index >= 0 && index < static_cast<int>(current_.size()) ? current_[static_cast<std::size_t>(index)].value : 0;
  }
  std::uint32_t ItemMask(int) const override { return widthMask_; }
  // The mask an entry writes into the pattern, unlike ItemMask, which is the same for the whole
  // list. An entry whose mask has zero bits leaves those bits of the field don't-care.
  std::uint32_t PredefinedMask(int index) const {
    return index >= 0 && index < static_cast<int>(current_.size()) ? current_[static_cast<std::size_t>(index)].mask : 0;
  }

 private:
  std::vector<DataPatternField::Predefined> current_;
  std::uint32_t widthMask_ = 0xFFFFFFFFu;
};

}  // namespace

namespace {

// Cell digit modes: the bits in binary with don't-care digits, mask and
// match in hexadecimal (the match with don't-care digits).
constexpr int kBitsMode = 3, kMaskMode = 5, kMatchMode = 5;

// Trimming makes a header of blanks count as empty, so its column gets no header label and adds no
// header height.
QString Trimmed(const std::string& text) { return QString::fromStdString(text).trimmed(); }

}  // namespace

CDataPatternCtrl::CDataPatternCtrl(int lineCount, int bitsPerLine, QWidget* parent) : QWidget(parent) {
  Init(lineCount, bitsPerLine, nullptr);
}

CDataPatternCtrl::~CDataPatternCtrl() = default;

// Empties the pattern: with mask 0 and match 0 in every line, each bit is don't-care. A negative
// line count becomes 0 and a null style means the default one.
void CDataPatternCtrl::Init(int lineCount, int bitsPerLine, const DataPatternStyle* style) {
  lineCount_ = std::max(0, lineCount);
  bitsPerLine_ = bitsPerLine;
  style_ = style != nullptr ? *style : DataPatternStyle{};
  mask_.assign(static_cast<std::size_t>(lineCount_), 0);
  match_.assign(static_cast<std::size_t>(lineCount_), 0);
}

void CDataPatternCtrl::SetLineLabels(const std::vector<std::string>& labels) { labelTexts_ = labels; }

// The bits a line uses, for example 0xFF for 8 bits per line. Shifting a 32-bit value by 32 is
// undefined in C++, so 32 bits and more are answered separately.
std::uint32_t CDataPatternCtrl::LineMask() const {
  return bitsPerLine_ >= 32 ? 0xFFFFFFFFu : (1u << bitsPerLine_) - 1;
}

// Null for a line outside the column, which also covers the -1 that GetFocusPos gives when no bits
// cell has the focus.
CBitFieldEdit* CDataPatternCtrl::Cell(Column column, int line) const {
  const auto& cells = cells_[column];
  return line >= 0 && line < static_cast<int>(cells.size()) ? cells[static_cast<std::size_t>(line)] : nullptr;
}

// Builds labels, headers and cells once, measures the column widths from the two fonts and places
// everything. False when the line width is outside 1 to 32 bits: then there are no cells, and
// created_ stays false so that size hints and resizing fall back to the plain widget's.
bool CDataPatternCtrl::Create(const QRect& rect, QWidget* parent) {
  setParent(parent);
  setGeometry(rect);
  if (style_.fieldMode) {
    setObjectName("DataPatternBkgWnd");
    setMouseTracking(true);
    if (!tip_) {
      tip_ = std::make_unique<CInfoTipWnd>();
      tip_->Create(this);
      tip_->SetMaxTipWidth(1000);
      tip_->SetDelayTime(CInfoTipWnd::TTDT_INITIAL, 500);
      tip_->SetDelayTime(CInfoTipWnd::TTDT_AUTOPOP, 30000);
      tip_->Activate(true);
    }
  }
  // The digits' font: a fixed-pitch face of the style's height.
  LogFont digitFont;
  digitFont.height = -std::max(8, style_.digitFontHeight);
  digitFont.weight = 400;
  digitFont.pitchAndFamily = 0x31;  // fixed pitch, modern family
  digitFont.SetFaceName("Monospace");
  const QFontMetrics labelMetrics(font());
  const QFontMetrics digitMetrics(digitFont.ToQFont());
  // Headers of the shown columns with text.
  // Created once: a second call only takes the new rectangle.
  if (created_) {
    PlaceChildren(size());
    return true;
  }
  const std::string* texts[3] = {&style_.bitsHeader, &style_.maskHeader, &style_.matchHeader};
  int headerLines = 0;
  for (int c = 0; c < 3; ++c) {
    // Bits 0 to 2 of columnFlags show the bits, mask and match columns; bit 3 disables the cells.
    // The header with the most lines sets the height for all: one line break in it gives 2 lines.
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
  // The style's width is only a minimum, and it counts only when some line has label text; without
  // any, the label column has width 0.
  if (labelWidth > 0) labelWidth = std::max(labelWidth, style_.lineLabelWidth);
  if (bitsPerLine_ > 32 || bitsPerLine_ < 1) {
    for (int i = 0; i < lineCount_; ++i) lineLabels_.push_back(new QLabel(this));
    return false;
  }
  const int charWidth = digitMetrics.horizontalAdvance('0');
  // One character per bit, and one per four bits in the other two columns: 16 bits per line give
  // 16 and 4 characters, each plus 12 pixels.
  columnWidths_[kBits] = charWidth * bitsPerLine_ + 12;
  columnWidths_[kMask] = columnWidths_[kMatch] = charWidth * std::max(1, bitsPerLine_ / 4) + 12;
  labelWidth_ = labelWidth;
  headerHeight_ = headerLines * labelMetrics.height();
  lineHeight_ = digitMetrics.height() + 6;
  // The cell widths are kept apart from the column widths because a wide header below changes only
  // the latter.
  cellWidths_[kBits] = columnWidths_[kBits];
  cellWidths_[kMask] = cellWidths_[kMatch] = columnWidths_[kMask];
  for (int c = 0; c < 3; ++c) {
    if ((style_.columnFlags & (1u << c)) == 0 || Trimmed(*texts[c]).isEmpty()) continue;
    headers_[c] = new QLabel(Trimmed(*texts[c]), this);
    headers_[c]->setAlignment(Qt::AlignCenter);
    // A header wider than its cells widens the column (the cells stay in
    // its middle).
    int widest = 0;
    for (const QString& line : Trimmed(*texts[c]).split('\n'))
      widest = std::max(widest, labelMetrics.horizontalAdvance(line));
    columnWidths_[c] = std::max(columnWidths_[c], widest + 4);
  }
  for (int i = 0; i < lineCount_; ++i) {
    auto* label = new QLabel(i < static_cast<int>(labelTexts_.size()) ? QString::fromStdString(labelTexts_[static_cast<std::size_t>(i)]) : QString(), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lineLabels_.push_back(label);
    const int modes[3] = {kBitsMode, kMaskMode, kMatchMode};
    const int flags[3] = {style_.bitsDigitMode, style_.maskDigitMode, style_.matchDigitMode};
    const int lengths[3] = {bitsPerLine_, std::max(1, bitsPerLine_ / 4), std::max(1, bitsPerLine_ / 4)};
    // All three cells are made even for hidden columns, since OnCellNotify parses and formats the
    // mask and match cells whatever is shown.
    for (int c = 0; c < 3; ++c) {
      auto* cell = new CBitFieldEdit(this);
      cell->CreateWithFont(QRect(0, 0, cellWidths_[c], lineHeight_), this, this, static_cast<std::uint32_t>(c * 1000 + i),
                           digitFont);
      std::vector<CPatternFieldDescr> names;
      if (c == kBits && style_.fieldMode) {
        // Names come from the layout present now, and only for the bits column. They must have the
        // same order and widths as the layout, because DrawFieldName pairs them with it by
        // position.
        if (const std::vector<DataPatternField>* layout = GetLineLayout(i)) {
          for (const DataPatternField& field : *layout) names.push_back({field.width, DrawnFieldName(field)});
        }
      }
      // Only the low two bits of the style's digit mode are passed on; field mode and ticks are
      // added just for cells that have names.
      const std::uint32_t cellFlags = (static_cast<std::uint32_t>(flags[c]) & 0x3) |
                                      (names.empty() ? 0u : CBitFieldEdit::kFieldMode | CBitFieldEdit::kTicksAbove);
      cell->Setup(cellFlags, modes[c], lengths[c], 0, 0, names);
      cell->setVisible((style_.columnFlags & (1u << c)) != 0);
      cell->setEnabled((style_.columnFlags & 8u) == 0);
      // The filter lets eventFilter see Tab and Enter before the cell does.
      cell->installEventFilter(this);
      cells_[c].push_back(cell);
    }
  }
  // Set before the resize below, because resizeEvent places the children only when created_ is
  // true.
  created_ = true;
  RefreshFromBuffers();
  // Without fitting, the control takes the size it needs; with it, the
  // rectangle given (a layout's later sizes included).
  const QSize natural = FixedSize() + QSize(HorizontalSpacing(), VerticalSpacing());
  if (!style_.fitToRectangle || rect.isEmpty()) resize(rect.size().expandedTo(style_.fitToRectangle ? sizeHint() : natural));
  // Called directly as well, since Qt holds back the resize event of a hidden widget until it is
  // shown, and an unchanged size sends none.
  PlaceChildren(size());
  return true;
}

// The room for labels, shown columns and lines without any spacing. PlaceChildren never shrinks
// these parts, so this is also the minimum size.
QSize CDataPatternCtrl::FixedSize() const {
  int width = labelWidth_;
  for (int c = 0; c < 3; ++c)
    if ((style_.columnFlags & (1u << c)) != 0) width += columnWidths_[c];
  return {width, headerHeight_ + lineCount_ * lineHeight_};
}

// Must add up the same margins and gaps that PlaceChildren lays out, or the scale worked out from
// it would be wrong. The left margin counts only when there are labels.
int CDataPatternCtrl::HorizontalSpacing() const {
  int spacing = (labelWidth_ > 0 ? style_.leftMargin : 0) + style_.rightMargin;
  const int gaps[3] = {style_.bitsGap, style_.maskGap, style_.matchGap};
  for (int c = 0; c < 3; ++c)
    if ((style_.columnFlags & (1u << c)) != 0) spacing += gaps[c];
  return spacing;
}

int CDataPatternCtrl::VerticalSpacing() const {
  return (headerHeight_ > 0 ? style_.topMargin : 0) + style_.headerGap + std::max(0, lineCount_ - 1) * style_.lineGap +
         style_.bottomMargin;
}

// Asks for only a quarter of the vertical spacing, while Create without fitting uses all of it.
QSize CDataPatternCtrl::sizeHint() const {
  if (!created_) return QWidget::sizeHint();
  return FixedSize() + QSize(HorizontalSpacing(), VerticalSpacing() / 4);
}

QSize CDataPatternCtrl::minimumSizeHint() const {
  if (!created_) return QWidget::minimumSizeHint();
  return FixedSize();
}

void CDataPatternCtrl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (created_) PlaceChildren(size());
}

// Lays out from left to right and top to bottom, scaling only margins and gaps. With a fixed width
// of 200, a spacing of 40 and a widget 220 wide, sx is 20 / 40 = 0.5 and a gap of 10 becomes 5. A
// widget smaller than the fixed size gets scale 0, and its content runs past the edge.
void CDataPatternCtrl::PlaceChildren(QSize size) {
  // The spacing values, scaled to the free room when fitting.
  double sx = 1.0, sy = 1.0;
  if (style_.fitToRectangle) {
    const QSize fixed = FixedSize();
    // The test for a positive spacing avoids a division by zero; the scale then stays 1.
    if (HorizontalSpacing() > 0) sx = std::max(0, size.width() - fixed.width()) / double(HorizontalSpacing());
    if (VerticalSpacing() > 0) sy = std::max(0, size.height() - fixed.height()) / double(VerticalSpacing());
  }
  auto h = [sx](int v) { return static_cast<int>(v * sx); };
  auto v = [sy](int value) { return static_cast<int>(value * sy); };
  const int gaps[3] = {style_.bitsGap, style_.maskGap, style_.matchGap};
  // Hidden columns take neither width nor gap, as in FixedSize and HorizontalSpacing.
  int x = labelWidth_ > 0 ? h(style_.leftMargin) + labelWidth_ : 0;
  int columnX[3] = {0, 0, 0};
  for (int c = 0; c < 3; ++c) {
    if ((style_.columnFlags & (1u << c)) == 0) continue;
    x += h(gaps[c]);
    columnX[c] = x;
    x += columnWidths_[c];
  }
  int y = headerHeight_ > 0 ? v(style_.topMargin) : 0;
  for (int c = 0; c < 3; ++c)
    if (headers_[c] != nullptr) headers_[c]->setGeometry(columnX[c], y, columnWidths_[c], headerHeight_);
  y += headerHeight_ + v(style_.headerGap);
  for (int i = 0; i < lineCount_; ++i) {
    // lineLabels_ is indexed without a check, so it must hold one label for each of the lineCount_
    // lines.
    lineLabels_[static_cast<std::size_t>(i)]->setGeometry(labelWidth_ > 0 ? h(style_.leftMargin) : 0, y, labelWidth_,
                                                          lineHeight_);
    for (int c = 0; c < 3; ++c)
      if (i < static_cast<int>(cells_[c].size()))
        cells_[c][static_cast<std::size_t>(i)]->setGeometry(columnX[c] + (columnWidths_[c] - cellWidths_[c]) / 2, y,
                                                            cellWidths_[c], lineHeight_);
    y += lineHeight_ + v(style_.lineGap);
  }
}

// Carries the buffers to the cells. The mask passed with bits and match decides which digits show
// as don't-care; the mask cell itself gets all ones because each of its digits counts.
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

// The bits cell alone supplies both words: ParseValue with false gives its significant bits, with
// true its values. The bits cells must therefore be up to date before this call. The byte count is
// rounded up, so 12 bits are read as 2 bytes.
void CDataPatternCtrl::ReadBuffers() {
  const int bytes = (bitsPerLine_ + 7) / 8;
  for (int i = 0; i < static_cast<int>(cells_[kBits].size()); ++i) {
    mask_[static_cast<std::size_t>(i)] = cells_[kBits][static_cast<std::size_t>(i)]->ParseValue(bytes, false);
    match_[static_cast<std::size_t>(i)] = cells_[kBits][static_cast<std::size_t>(i)]->ParseValue(bytes, true);
  }
}

// Finds a cell by its address. On false, column and line are left as the caller set them.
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

// Keeps the three cells of a line in agreement after a change in one. The cell being typed in is
// not formatted again, so only the other two are written; codes other than navigation and change
// are ignored.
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
      // The bits cell tells both mask and match, so the other two cells follow from it alone.
      const std::uint32_t m = bits->ParseValue(bytes, false);
      const std::uint32_t v = bits->ParseValue(bytes, true);
      mask->FormatValue(m, true, 0xFFFFFFFFu);
      match->FormatValue(v, true, m);
      break;
    }
    case kMatch: {
      std::uint32_t m = mask->ParseValue(bytes, true);
      if ((p1 & 2) != 0) {
        // The typed digit's nibble becomes significant; an "X" (typed,
        // or left by Delete, Space or Backspace) makes it don't-care, as
        // the cell shows.
        const int nibble = bitsPerLine_ / 4 - static_cast<int>(p2) - 1;
        const QString digits = match->text();
        const QChar digit = static_cast<int>(p2) < digits.size() ? digits.at(static_cast<int>(p2)) : QChar();
        if (nibble >= 0 && nibble < 8) {
          if (digit.toUpper() == QChar('X')) {
            m &= ~(0xFu << (4 * nibble));
          } else {
            m |= 0xFu << (4 * nibble);
          }
        }
      } else {
        // Without a typed digit position, all digits of the match that are not don't-care make
        // their bits significant; bits are only added to the mask here.
        m |= match->ParseValue(bytes, false);
      }
      m &= LineMask();
      // Match bits outside the mask are dropped, so a don't-care bit is stored as 0.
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
  // Comes after the switch because the buffers are read from the bits cell, which a change of mask
  // or match has only just rewritten.
  ReadBuffers();
  if (onChange_) onChange_(p1);
}

// Shared by keys and the mouse wheel. TranslateNavigation returns the new caret, line and message
// through its reference arguments; the line is then used as an index unchecked, so it must lie
// between 0 and lineCount_ - 1.
void CDataPatternCtrl::Navigate(CBitFieldEdit& edit, int key, int wheelDelta, int keyState) {
  Column column = kBits;
  int line = 0;
  if (!Locate(edit, column, line)) return;
  int cursor = 0;
  int target = line;
  int message = CBitFieldEdit::kNoMessage;
  edit.TranslateNavigation(cursor, target, lineCount_, key, wheelDelta, keyState, message);
  CBitFieldEdit* next = cells_[column][static_cast<std::size_t>(target)];
  // The caret is set after the focus has moved, and a delete message is carried out last so that
  // it acts at the new caret in the new cell.
  if (target != line) next->setFocus();
  next->SetCaret(cursor);
  if (message == CBitFieldEdit::kMessageDelete) next->HandleKey(Qt::Key_Delete);
}

// A wheel turn takes the same way as a key, with key 0 and the turn as delta.
void CDataPatternCtrl::OnCellWheel(CBitFieldEdit& edit, int keyState, int delta, int x, int y) {
  Navigate(edit, 0, delta, keyState);
}

// Kinds count from 1 and the style's array from 0; a kind outside 1 to 7 has no tick.
int CDataPatternCtrl::GetTickLength(int kind) const {
  return kind >= 1 && kind <= 7 ? style_.tickLengths[kind - 1] : 0;
}

// Looks at the bits cells only: with the focus in a mask or match cell, in an editor or elsewhere,
// line is -1 and caret 0. Both arguments are overwritten in any case, so callers that want an
// earlier position must keep it themselves.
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

// Also remembers the position, which NextField, PrevField and CloseFieldEditor fall back on. A
// line without a bits cell changes nothing, neither focus nor memory.
void CDataPatternCtrl::SetFocusPos(int line, int caret) {
  CBitFieldEdit* cell = Cell(kBits, line);
  if (cell == nullptr) return;
  focusLine_ = line;
  focusCaret_ = caret;
  cell->setFocus();
  cell->SetCaret(caret);
}

// Names are drawn by this widget, not by the cells, so their areas are in its own coordinates and
// can be compared with mouse positions directly.
void CDataPatternCtrl::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  QPainter painter(this);
  // The names and their tips are registered anew as they are drawn.
  drawn_.clear();
  if (tip_) tip_->RemoveAllTools();
  for (const auto& column : cells_) {
    for (std::size_t line = 0; line < column.size(); ++line) {
      paintLine_ = static_cast<int>(line);
      // DrawFieldName moves these counters on by one name at a time, so they have to start from 0
      // for each cell.
      paintField_ = paintStart_ = 0;
      column[line]->DrawFieldMarks(painter);
    }
  }
  // With line -1, a DrawFieldName call outside this loop takes the base class's drawing and
  // registers nothing.
  paintLine_ = -1;
}

// A name the cursor has touched is blue whatever colour its layout gives; a field without a layout
// entry is black. The low byte is red, so 0xFF0000 unpacks to red 0, green 0, blue 255.
QColor CDataPatternCtrl::NameColour(int line, int field) const {
  // Colours as the program stores them: 0x00BBGGRR.
  auto colour = [](std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); };
  if (highlighted_ >= 0 && static_cast<std::size_t>(highlighted_) < drawn_.size()) {
    const DrawnName& on = drawn_[static_cast<std::size_t>(highlighted_)];
    if (on.line == line && on.field == field) return colour(255);  // red
  }
  if (touched_.count({line, field}) != 0) return colour(0xFF0000);  // blue
  const std::vector<DataPatternField>* layout = GetLineLayout(line);
  if (layout != nullptr && field >= 0 && static_cast<std::size_t>(field) < layout->size())
    return colour((*layout)[static_cast<std::size_t>(field)].colour);
  return colour(0);
}

// Draws one name and records where it is, with its field and start bit, for NameAt. The tip text
// is built here too, so it shows the value and mask as they were at the last paint.
void CDataPatternCtrl::DrawFieldName(QPainter& painter, const CPatternFieldDescr& field, const QRect& rect) {
  // The counters advance before the early return, so a name drawn by the base class still leaves
  // the next one with the right index and start bit.
  const int line = paintLine_, index = paintField_++, start = paintStart_;
  paintStart_ += field.width;
  const std::vector<DataPatternField>* layout = line >= 0 ? GetLineLayout(line) : nullptr;
  if (!style_.fieldMode || layout == nullptr || static_cast<std::size_t>(index) >= layout->size()) {
    CBitFieldEditOwner::DrawFieldName(painter, field, rect);
    return;
  }
  painter.save();
  painter.setPen(NameColour(line, index));
  painter.setFont(font());
  const QString name = QString::fromStdString(field.name);
  painter.drawText(rect, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine,
                   painter.fontMetrics().elidedText(name, Qt::ElideRight, rect.width()));
  painter.restore();
  const DataPatternField& desc = (*layout)[static_cast<std::size_t>(index)];
  DrawnName drawn{rect, line, index, start,
                  BuildTipText(desc, ReadField(line, start, desc.width), ReadFieldMask(line, start, desc.width))};
  // QRect's right and bottom are the last pixels inside, hence the + 1 for exclusive edges. Tool
  // ids start from 1.
  if (tip_) tip_->AddTool(this, drawn.tip, {rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1},
                          static_cast<int>(drawn_.size()) + 1);
  drawn_.push_back(std::move(drawn));
}

int CDataPatternCtrl::NameAt(const QPoint& point) const {
  for (std::size_t i = 0; i < drawn_.size(); ++i)
    if (drawn_[i].rect.contains(point)) return static_cast<int>(i);
  return -1;
}

// Tracks the name under the cursor, and does nothing while a field editor is open. A repaint is
// asked for only when the name changes, not at every mouse move.
void CDataPatternCtrl::HoverAt(const QPoint& point) {
  if (!style_.fieldMode || editingMode_ != 0) return;
  const int at = NameAt(point);
  if (at != highlighted_) {
    // The name left turns blue, the one under the cursor red.
    if (highlighted_ >= 0 && static_cast<std::size_t>(highlighted_) < drawn_.size()) {
      const DrawnName& old = drawn_[static_cast<std::size_t>(highlighted_)];
      touched_.insert({old.line, old.field});
    }
    highlighted_ = at;
    // The entered name joins touched_ at once, so it is blue later even if the cursor leaves the
    // widget without a further move event.
    if (at >= 0) touched_.insert({drawn_[static_cast<std::size_t>(at)].line, drawn_[static_cast<std::size_t>(at)].field});
    update();
  }
  setCursor(at >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // Once the cursor has left the window every name is blue.
  if (hoverTimer_ == nullptr) {
    hoverTimer_ = new QTimer(this);
    hoverTimer_->setInterval(10);
    connect(hoverTimer_, &QTimer::timeout, this, [this] {
      // Polls the cursor every 10 ms, since no move event arrives once it is outside. The timer
      // stops itself then, and the next hover starts it again.
      if (rect().contains(mapFromGlobal(QCursor::pos()))) return;
      hoverTimer_->stop();
      if (highlighted_ >= 0) {
        highlighted_ = -1;
        update();
      }
    });
  }
  hoverTimer_->start();
}

void CDataPatternCtrl::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (tip_) tip_->RelayEvent(this, WM_MOUSEMOVE, {at.x(), at.y()});
  HoverAt(at);
  QWidget::mouseMoveEvent(event);
}

void CDataPatternCtrl::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (tip_) tip_->RelayEvent(this, WM_LBUTTONDOWN, {at.x(), at.y()});
  if (style_.fieldMode && editingMode_ == 0 && event->button() == Qt::LeftButton) {
    const int name = NameAt(at);
    if (name >= 0) {
      const DrawnName& drawn = drawn_[static_cast<std::size_t>(name)];
      highlighted_ = -1;
      setCursor(Qt::ArrowCursor);
      // Opens the editor by the field's start bit, which FieldAt turns back into the field. The
      // press ends here and does not reach the base class.
      EditField(drawn.line, drawn.startBit);
      return;
    }
  }
  QWidget::mousePressEvent(event);
}

// ---- fields ---------------------------------------------------------------------------

namespace {

// ReadField's answer for a field that does not fit the line; EditField shows 0 in its place.
constexpr std::uint32_t kNoFit = 0xFEFEFEFEu;

// The low width bits: 3 gives 7. Widths of 32 and more give all ones, because shifting by 32 is
// undefined; zero or less gives none.
std::uint32_t WidthMask(int width) { return width >= 32 ? 0xFFFFFFFFu : width <= 0 ? 0u : (1u << width) - 1; }

// Line breaks are removed, not replaced by a space, so words on two lines join up.
std::string WithoutLineBreaks(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\n' && c != '\r') out += c;
  }
  return out;
}

// The first predefined value that equals the field's value and mask on the
// field's width (with kMatchStoredValue, first the one equal to the stored
// current value on all bits).
const DataPatternField::Predefined* MatchingPredefined(const DataPatternField& field, std::uint32_t value, std::uint32_t mask) {
  // Entries can differ only above the field's width. In a 4-bit field 0x10 and 0x00 both write 0,
  // and the stored full value tells which one was picked.
  if ((field.flags & DataPatternField::kMatchStoredValue) != 0) {
    for (const auto& p : field.predefined) {
      if (p.value == field.currentValue) return &p;
    }
  }
  // Value and mask must both agree. In a 4-bit field w is 0xF, so an entry value 0x13 matches a
  // field value 3, but not if the field has a don't-care bit that the entry sets.
  const std::uint32_t w = WidthMask(field.width);
  for (const auto& p : field.predefined) {
    if ((p.value & w) == (value & w) && (p.mask & w) == (mask & w)) return &p;
  }
  return nullptr;
}

}  // namespace

// Null for a line without fields as well as for one out of range, so a layout that is returned has
// at least one field.
const std::vector<DataPatternField>* CDataPatternCtrl::GetLineLayout(int line) const {
  if (line < 0 || line >= static_cast<int>(layouts_.size()) || layouts_[static_cast<std::size_t>(line)].empty()) return nullptr;
  return &layouts_[static_cast<std::size_t>(line)];
}

// Start bits count from the left, the most significant end. With 8 storage bits and match 0xA5,
// start 0 and width 4 shift right by 4 and give 0xA; start 4 gives 5. The checks keep the shift
// from going negative.
std::uint32_t CDataPatternCtrl::ReadField(int line, int startBit, int width) const {
  const int storage = StorageBits();
  if (line < 0 || line >= lineCount_ || width < 1 || width > 32 || startBit < 0 || startBit + width > storage) return kNoFit;
  return (match_[static_cast<std::size_t>(line)] >> (storage - startBit - width)) & WidthMask(width);
}

// Reads the mask as ReadField reads the match, but a field that does not fit gives 0, which means
// all don't-care.
std::uint32_t CDataPatternCtrl::ReadFieldMask(int line, int startBit, int width) const {
  const int storage = StorageBits();
  if (line < 0 || line >= lineCount_ || width < 1 || width > 32 || startBit < 0 || startBit + width > storage) return 0;
  return (mask_[static_cast<std::size_t>(line)] >> (storage - startBit - width)) & WidthMask(width);
}

// Replaces one field and leaves the line's other bits alone. With 8 storage bits, start 2 and
// width 3, the shift is 3 and bits is 0x38; value 7 with mask 5 writes 0x28 to both words. The
// cells are not touched: the caller has to refresh them.
void CDataPatternCtrl::WriteField(int line, int startBit, int width, std::uint32_t value, std::uint32_t mask) {
  const int storage = StorageBits();
  if (line < 0 || line >= lineCount_ || width < 1 || width > 32 || startBit < 0 || startBit + width > storage) return;
  const int shift = storage - startBit - width;
  const std::uint32_t bits = WidthMask(width) << shift;
  const std::uint32_t m = (mask & WidthMask(width)) << shift;
  // Masking the value keeps don't-care bits at 0 in the match, as OnCellNotify does.
  const std::uint32_t v = (value & mask & WidthMask(width)) << shift;
  auto& lineMask = mask_[static_cast<std::size_t>(line)];
  auto& lineMatch = match_[static_cast<std::size_t>(line)];
  lineMask = (lineMask & ~bits) | m;
  lineMatch = (lineMatch & ~bits) | v;
}

// Finds the field that covers a bit by adding up widths from the left: with widths 3 and 5, bit 4
// is in field 1, which starts at 3. A line without a layout counts as one field 0. On -1 with a
// layout, startBit is not written.
int CDataPatternCtrl::FieldAt(int line, int bit, int* startBit) const {
  const std::vector<DataPatternField>* layout = GetLineLayout(line);
  int start = 0;
  if (layout == nullptr) {
    if (startBit != nullptr) *startBit = 0;
    return bit >= 0 && bit < bitsPerLine_ ? 0 : -1;
  }
  for (std::size_t j = 0; j < layout->size(); ++j) {
    const int width = (*layout)[j].width;
    if (bit >= start && bit < start + width) {
      if (startBit != nullptr) *startBit = start;
      return static_cast<int>(j);
    }
    start += width;
  }
  return -1;
}

// Moves to the start of the next field, or of the next line after the last field, going round from
// the last line to the first. With widths 3 and 5, caret 1 goes to bit 3, and caret 4 to bit 0 of
// the next line.
void CDataPatternCtrl::NextField() {
  int line = focusLine_, caret = focusCaret_;
  if (editingMode_ == 0) GetFocusPos(line, caret);
  // GetFocusPos has overwritten both values when no bits cell has the focus, so the remembered
  // position is taken again. Without one there is nowhere to start from.
  if (line < 0) line = focusLine_, caret = focusCaret_;
  if (line < 0 || lineCount_ == 0) return;
  int start = 0;
  const int field = FieldAt(line, caret, &start);
  const std::vector<DataPatternField>* layout = GetLineLayout(line);
  const int width = layout != nullptr && field >= 0 ? (*layout)[static_cast<std::size_t>(field)].width : bitsPerLine_;
  int next = field >= 0 ? start + width : bitsPerLine_;
  if (next >= bitsPerLine_ || (layout != nullptr && field + 1 >= static_cast<int>(layout->size()))) {
    line = (line + 1) % lineCount_;
    next = 0;
  }
  focusLine_ = line;
  focusCaret_ = next;
  SetFocusPos(line, next);
}

// Moves to the last bit of the field before, not to its start: with widths 3 and 5, caret 4 goes
// to bit 2. From the first field it goes to the last bit of the line before.
void CDataPatternCtrl::PrevField() {
  int line = focusLine_, caret = focusCaret_;
  if (editingMode_ == 0) GetFocusPos(line, caret);
  if (line < 0) line = focusLine_, caret = focusCaret_;
  if (line < 0 || lineCount_ == 0) return;
  int start = 0;
  const int field = FieldAt(line, caret, &start);
  int target = start - 1;
  if (field <= 0 || target < 0) {
    line = (line + lineCount_ - 1) % lineCount_;
    target = bitsPerLine_ - 1;
  }
  focusLine_ = line;
  focusCaret_ = target;
  SetFocusPos(line, target);
}

// A tip text given by the layout is returned as it stands, without value or predefined name.
// Otherwise the tip shows the value in one hexadecimal digit per four bits, rounded up.
std::string CDataPatternCtrl::BuildTipText(const DataPatternField& field, std::uint32_t value, std::uint32_t mask) {
  if (!field.tipText.empty()) return field.tipText;
  const int n = std::max(1, (field.width + 3) / 4);
  // The value in n upper-case hexadecimal digits ("%0nX"); a field wider
  // than the 32 stored bits has zero digits above them.
  const std::uint32_t shown = value & WidthMask(field.width);
  std::string digits(static_cast<std::size_t>(n), '0');
  for (int i = 0; i < n; ++i) {
    const int shift = 4 * (n - 1 - i);
    if (shift < 32) digits[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[(shown >> shift) & 0xF];
  }
  bool replaced = false;
  for (int i = 0; i < n; ++i) {
    const int shift = 4 * (n - 1 - i);
    std::uint32_t full = 0xF;
    // The top digit of a field may stand for fewer than four bits: for width 6 it has 2, so 3 is
    // its full mask and not 0xF.
    if (i == 0 && field.width % 4 != 0) full = WidthMask(field.width % 4);
    // A digit without significant bits shows X, one with only some of them a question mark. Width
    // 6 with mask 0x0C gives X for the top digit (0 of 3) and a question mark for the other (0xC
    // of 0xF).
    const std::uint32_t bits = shift < 32 ? (mask >> shift) & full : 0;
    if (bits == 0) {
      digits[i] = 'X';
      replaced = true;
    } else if (bits != full) {
      digits[i] = '?';
      replaced = true;
    }
  }
  // Names come from layouts and scripts: they are shown as text, never as
  // markup.
  const std::string name = TipHtmlEscaped(WithoutLineBreaks(field.name));
  std::string tip = "<HTML><b>" + name + ":</b> 0x" + digits;
  if (replaced) {
    char tail[96];
    char format[96];
    // The digit count varies, so the format is itself formatted first: with n = 2 each number
    // becomes %02X.
    std::snprintf(format, sizeof format, " (<I>mask</I>: 0x%%0%dX, <I>value</I>: 0x%%0%dX)", n, n);
    std::snprintf(tail, sizeof tail, format, mask & WidthMask(field.width), value & WidthMask(field.width));
    tip += tail;
  }
  if (!field.predefined.empty()) {
    tip += "<p>";
    if (const DataPatternField::Predefined* p = MatchingPredefined(field, value, mask)) {
      tip += "<i>" + TipHtmlEscaped(p->name) + "</i>";
    } else {
      tip += "<i>Value doesn't match any of predefined ones.</i>";
    }
    tip += "</p>";
  }
  return tip + "</HTML>";
}

// A one-bit field is a single digit wide, so only the first char of its name is drawn, unless the
// name has line breaks. The tip still shows the full name.
std::string CDataPatternCtrl::DrawnFieldName(const DataPatternField& field) {
  if (field.width == 1 && field.name.find('\n') == std::string::npos && !field.name.empty()) return field.name.substr(0, 1);
  return field.name;
}

// Opens the editor for the field at a bit and returns its mode: 1 for the value list, 2 for the
// hexadecimal box, 0 when none opens. An editor that is still open is closed first and its input
// dropped.
int CDataPatternCtrl::EditField(int line, int bit) {
  if (editingMode_ != 0) CloseFieldEditor(false);
  int start = 0;
  const int index = FieldAt(line, bit, &start);
  const std::vector<DataPatternField>* layout = GetLineLayout(line);
  if (index < 0 || layout == nullptr) return 0;
  // Remembers where the caret was, for CloseFieldEditor to put it back. With no bits cell focused
  // this stores line -1, and the later SetFocusPos does nothing.
  GetFocusPos(focusLine_, focusCaret_);
  const DataPatternField& field = (*layout)[static_cast<std::size_t>(index)];
  CBitFieldEdit* cell = Cell(kBits, line);
  if (field.predefined.empty() && field.width == 1) {
    // A single bit is typed in the bits cell itself.
    SetFocusPos(line, start);
    return 0;
  }
  editLine_ = line;
  editField_ = index;
  editStart_ = start;
  const int n = (field.width + 3) / 4;
  const std::uint32_t value = ReadField(line, start, field.width);
  QRect area = cell != nullptr ? cell->geometry() : QRect();
  if (cell != nullptr) {
    // The box covers the field's digits, starting 3 pixels before them, and is at least 20 pixels
    // wide even for a very narrow field.
    area.setLeft(cell->x() + cell->CharX(start) - 3);
    area.setWidth(std::max(20, cell->CharX(start + field.width) - cell->CharX(start) + 2));
  }
  if (field.predefined.empty()) {
    if (hexEdit_ == nullptr) {
      hexEdit_ = new QLineEdit(this);
      hexEdit_->setObjectName("FieldHexEdit");
      hexEdit_->setAlignment(Qt::AlignCenter);
      hexEdit_->installEventFilter(this);
      // Only typed text (or Enter) is applied when the edit closes; an
      // edit left untouched changes nothing.
      connect(hexEdit_, &QLineEdit::textEdited, this, [this] { commit_ = true; });
      connect(hexEdit_, &QLineEdit::returnPressed, this, [this] { commit_ = true; });
      // Qt sends editingFinished on loss of focus too. On Enter it sends returnPressed first, so
      // commit_ is already set when this runs.
      connect(hexEdit_, &QLineEdit::editingFinished, this, [this] {
        if (editingMode_ == 2) CloseFieldEditor(commit_);
      });
    }
    // Reset before the text is set; setText does not emit textEdited, so commit_ stays false until
    // the user acts.
    commit_ = false;
    // The limit is in whole digits, so a 6-bit field accepts FF; WriteField cuts it to 0x3F.
    hexEdit_->setMaxLength(n);
    hexEdit_->setText(QString::number(value == kNoFit ? 0 : value, 16).toUpper());
    hexEdit_->setGeometry(area);
    hexEdit_->show();
    hexEdit_->setFocus();
    hexEdit_->selectAll();
    editingMode_ = 2;
  } else {
    if (valueList_ == nullptr) {
      valueList_ = new FieldValueList(this);
      valueList_->setObjectName("FieldValueList");
      valueList_->installEventFilter(this);
    }
    // A copy is sorted, so the layout keeps its order. The sort is stable: entries of the same
    // name stay in layout order.
    std::vector<DataPatternField::Predefined> values = field.predefined;
    if ((field.flags & DataPatternField::kSorted) != 0) {
      std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    }
    auto* list = static_cast<FieldValueList*>(valueList_);
    list->Fill(values, field.width >= 32 ? 0xFFFFFFFFu : (1u << field.width) - 1u);
    list->lineEdit()->setMaxLength(n);
    // The match points into the layout's own list, whose order may differ from the sorted copy, so
    // the entry to select is looked up by name.
    const DataPatternField::Predefined* match = MatchingPredefined(field, value, ReadFieldMask(line, start, field.width));
    int selected = -1;
    for (std::size_t i = 0; match != nullptr && i < values.size(); ++i)
      if (values[i].name == match->name) selected = static_cast<int>(i);
    if (selected >= 0) {
      list->SetCurSel(selected);
    } else {
      // No entry: the box shows the field's value.
      list->SetCurSel(-1);
      list->setEditText(QString::number(value == kNoFit ? 0 : value, 16).toUpper());
    }
    valueList_->setGeometry(area.adjusted(0, 0, 200, 0));
    valueList_->show();
    editingMode_ = 1;
  }
  return editingMode_;
}

// Reads the open editor, applies it if commit holds and returns the focus to the remembered place.
// Empty text that is committed gives mask 0, which makes the whole field don't-care.
void CDataPatternCtrl::CloseFieldEditor(bool commit) {
  const int mode = editingMode_;
  if (mode == 0) return;
  // Cleared before the box is hidden: hiding takes its focus away, and the editingFinished that
  // follows would otherwise close the editor a second time.
  editingMode_ = 0;
  std::uint32_t value = 0, mask = 0;
  if (mode == 2) {
    hexEdit_->hide();
    const QString text = hexEdit_->text().trimmed();
    if (commit && !text.isEmpty()) {
      bool ok = false;
      value = text.toUInt(&ok, 16);
      if (!ok) commit = false;
      mask = 0xFFFFFFFFu;
    }
  } else {
    valueList_->hide();
    const int index = valueList_->GetCurSel();
    if (index >= 0) {
      const auto* list = static_cast<FieldValueList*>(valueList_);
      value = list->ItemValue(index);
      // The entry brings its own mask, while typed text makes all bits of the field significant.
      mask = list->PredefinedMask(index);
    } else {
      const QString text = QString::fromStdString(valueList_->ShownText()).trimmed();
      bool ok = false;
      value = text.toUInt(&ok, 16);
      mask = text.isEmpty() ? 0 : 0xFFFFFFFFu;
      // Text that is not hexadecimal changes nothing.
      if (!text.isEmpty() && !ok) commit = false;
    }
  }
  // Called without commit too, because it also forgets the edited field and repaints.
  ApplyFieldValue(value, mask, commit);
  SetFocusPos(focusLine_, focusCaret_);
}

void CDataPatternCtrl::ApplyFieldValue(std::uint32_t value, std::uint32_t mask, bool commit) {
  if (commit && editLine_ >= 0 && editField_ >= 0 && editLine_ < static_cast<int>(layouts_.size())) {
    // editField_ is used without a check against the layout, so the layouts must keep their shape
    // while an editor is open.
    DataPatternField& field = layouts_[static_cast<std::size_t>(editLine_)][static_cast<std::size_t>(editField_)];
    // The value is kept in full, not cut to the width, so that MatchingPredefined can find the
    // picked entry again.
    field.currentValue = value;
    WriteField(editLine_, editStart_, field.width, value, mask);
    RefreshFromBuffers();
    if (onChange_) onChange_(2);
  }
  editLine_ = editField_ = -1;
  update();
}

// Handles keys of cells and editors before they do; returning true keeps a key from them.
bool CDataPatternCtrl::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  const bool editor = watched == hexEdit_ || watched == valueList_;
  if (editor && key->key() == Qt::Key_Escape) {
    CloseFieldEditor(false);
    return true;
  }
  if (!style_.fieldMode) return QWidget::eventFilter(watched, event);
  if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
    // Tab applies what the editor shows, where Escape drops it. Closing puts the focus back on the
    // remembered cell, and the step to the next or previous field starts from there.
    if (editor) CloseFieldEditor(true);
    if (key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier) != 0) {
      PrevField();
    } else {
      NextField();
    }
    return true;
  }
  if (!editor && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
    int line = 0, caret = 0;
    // Enter opens the field at the caret of a bits cell. In a mask or match cell the line is -1,
    // so nothing opens, but the key is still used up.
    GetFocusPos(line, caret);
    if (line >= 0) EditField(line, caret);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}
