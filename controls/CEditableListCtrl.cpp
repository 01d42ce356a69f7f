/*
 * Draws and runs a multi-column text list whose rows wrap their text, with its own header, an
 * in-place multi-line cell editor and a host widget that owns the scroll bars. The host's Create
 * builds the bars and the list, and Relayout shares the space among them. The horizontal position
 * is in pixels, but the vertical one, topLine_, counts steps of lineHeight_ over rows of differing
 * pixel heights. Changes of text or column width therefore have to refresh rowHeights_ and pass
 * through RecountHeight. Clicks, edits and double clicks are reported to the host's parent as
 * WM_NOTIFY, and its answer can refuse an edit or a sort.
 */
#include "controls/CEditableListCtrl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPolygon>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStyle>
#include <QWheelEvent>

#include "packetkinds/ColorUtils.h"
#include "platform/ui/QtSupport.h"

namespace {

// Shared by measuring and drawing. If the two used different flags, text could wrap into more
// lines than its row was sized for.
constexpr int kTextFlags = Qt::TextWordWrap | Qt::TextExpandTabs;

// A COLORREF keeps red in the lowest byte, so red 255, green 128, blue 0 is 0x0080FF, the reverse
// of the usual RRGGBB order.
QColor FromColorRef(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
COLORREF ToColorRef(const QColor& c) {
  return static_cast<COLORREF>(c.red() | (c.green() << 8) | (c.blue() << 16));
}
// Black or white, whichever reads on the background.
QColor ContrastOn(const QColor& background) { return FromColorRef(ContrastTextColor(ToColorRef(background))); }

// Reduces the result to -1, 0 or 1. Texts are compared as C strings, so anything after an embedded
// NUL does not count.
int CompareBytes(const std::string& a, const std::string& b) {
  const int r = std::strcmp(a.c_str(), b.c_str());  // unsigned bytes, case-sensitive
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

}  // namespace

// ------------------------------------------------------------------ header

COwnerDrawHeaderCtrl::COwnerDrawHeaderCtrl(CEditableListCtrl* list) : QWidget(list), list_(list) {
  // Qt does not clear the background of an opaque widget, so paintEvent has to fill the whole
  // rectangle itself. Mouse tracking delivers moves without a pressed button, which the divider
  // cursor needs.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
}

QSize COwnerDrawHeaderCtrl::sizeHint() const { return {list_->GetTotalColumnWidth(), fontMetrics().height() + 6}; }

// A negative image removes the column's entry, and SortImage answers -1 for a column without one,
// so "no arrow" has a single form.
void COwnerDrawHeaderCtrl::SetSortImage(int column, int image) {
  if (image < 0) {
    sortImages_.erase(column);
  } else {
    sortImages_[column] = image;
  }
  update();
}

int COwnerDrawHeaderCtrl::SortImage(int column) const {
  auto it = sortImages_.find(column);
  return it == sortImages_.end() ? -1 : it->second;
}

// Finds the column whose right edge lies within 3 pixels of x. With widths 100 and 50, x = 98
// gives column 0, x = 148 gives column 1 and x = 60 gives -1. Where two edges are close together
// the left one wins.
int COwnerDrawHeaderCtrl::DividerAt(int x) const {
  int right = 0;
  for (int c = 0; c < list_->GetColumnCount(); ++c) {
    right += list_->GetColumnWidth(c);
    if (std::abs(x - right) <= 3) return c;
  }
  return -1;
}

void COwnerDrawHeaderCtrl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
  const int space = fontMetrics().horizontalAdvance(' ');
  int x = 0;
  for (int c = 0; c < list_->GetColumnCount(); ++c) {
    const int w = list_->GetColumnWidth(c);
    QRect item(x, 0, w, height());
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(item.right(), 2, item.right(), height() - 3);
    p.drawLine(item.left(), height() - 1, item.right(), height() - 1);
    QRect text = item.adjusted(2 * space, 0, -2 * space, 0);
    if (c == pressed_) text.translate(1, 2);
    const int image = SortImage(c);
    if (image >= 0) {
      // The arrow at the item's right: 1 points up, 0 down.
      const int ax = item.right() - 2 * space - 8, ay = height() / 2;
      QPolygon arrow;
      if (image == 1) {
        arrow << QPoint(ax, ay + 3) << QPoint(ax + 8, ay + 3) << QPoint(ax + 4, ay - 3);
      } else {
        arrow << QPoint(ax, ay - 3) << QPoint(ax + 8, ay - 3) << QPoint(ax + 4, ay + 3);
      }
      p.setBrush(palette().color(QPalette::Dark));
      p.setPen(Qt::NoPen);
      p.drawPolygon(arrow);
      // Takes the arrow's room off the text before it is elided below, so a long heading ends in
      // dots instead of running under the arrow.
      text.setRight(text.right() - 12);
    }
    const int format = list_->columns_[static_cast<std::size_t>(c)].format;
    const int align = format == LVCFMT_CENTER ? Qt::AlignHCenter : format == LVCFMT_RIGHT ? Qt::AlignRight
                                                                                          : Qt::AlignLeft;
    p.setPen(palette().color(QPalette::ButtonText));
    const QString heading = platform::ToQString(list_->GetColumnHeading(c)).left(255);
    p.drawText(text, align | Qt::AlignVCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(heading, Qt::ElideRight, std::max(text.width(), 0)));
    x += w;
  }
}

void COwnerDrawHeaderCtrl::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const int x = e->position().toPoint().x();
  // A divider takes precedence over the heading beneath it. Returning with pressed_ still -1 keeps
  // a resize from ending as a header click.
  dragging_ = DividerAt(x);
  if (dragging_ >= 0) return;
  int left = 0;
  for (int c = 0; c < list_->GetColumnCount(); ++c) {
    const int w = list_->GetColumnWidth(c);
    if (x >= left && x < left + w) pressed_ = c;
    left += w;
  }
  update();
}

void COwnerDrawHeaderCtrl::mouseMoveEvent(QMouseEvent* e) {
  const int x = e->position().toPoint().x();
  if (dragging_ >= 0) {
    int left = 0;
    // The new width is measured from the column's own left edge, so moves add up no rounding or
    // drift. x needs no scroll correction, because LayoutHeader shifts the whole header widget by
    // the horizontal offset.
    for (int c = 0; c < dragging_; ++c) left += list_->GetColumnWidth(c);
    list_->SetColumnWidth(dragging_, std::max(x - left, 0));
    return;
  }
  setCursor(DividerAt(x) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void COwnerDrawHeaderCtrl::mouseReleaseEvent(QMouseEvent* e) {
  // The press state is cleared before the list is told, since OnHeaderClick notifies the owner and
  // may sort. A release outside the header cancels the click, and a release over another heading
  // still counts for the one pressed.
  const int clicked = pressed_;
  pressed_ = -1;
  dragging_ = -1;
  update();
  if (clicked >= 0 && rect().contains(e->position().toPoint())) list_->OnHeaderClick(clicked);
}

// ------------------------------------------------------------------ editor

CInPlaceCellEdit::CInPlaceCellEdit(CEditableListCtrl* list, int item, int column, const std::string& text, int limit,
                                   const QRect& rect)
    : PasteGuarded<QPlainTextEdit>(list), list_(list), item_(item), column_(column), limit_(limit), createdTop_(rect.top()) {
  setObjectName("InPlaceCellEdit");
  setFont(list->font());
  setGeometry(rect);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // The text stands 2 pixels inside the border, so that its lines fit the
  // height sized for them below (the document's own margin is 4).
  document()->setDocumentMargin(2);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Set before textChanged is connected, so the starting text is not cut to the limit; only later
  // changes are.
  setPlainText(platform::ToQString(text));
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (limiting_) return;
    const QString t = toPlainText();
    if (t.size() > limit_) {
      // setPlainText emits textChanged again, and the flag stops that nested call. With a limit of
      // 10, a paste that makes 14 characters leaves the first 10. The cursor is moved to the end
      // because replacing the text puts it at the start.
      limiting_ = true;
      setPlainText(t.left(limit_));
      moveCursor(QTextCursor::End);
      limiting_ = false;
    }
    SizeToText();
  });
  // Shown before it is sized, because SizeToText asks whether the scroll bar is visible, and that
  // is false for a child of a hidden widget.
  show();
  setFocus();
  selectAll();
  SizeToText();
}

std::string CInPlaceCellEdit::Text() const { return platform::FromQString(toPlainText()); }

void CInPlaceCellEdit::SizeToText() {
  // As wide as the widest of: the text wrapped at the current width, the
  // text wrapped at the widest width the list allows (up to its client
  // right - 2), and "DDDD"; as tall as the wrapped text (at least one
  // line) + 5; each plus the frame, the vertical bar while it shows and
  // the document's margins, and 3 pixels on each side of the text. Within
  // the list's client area below the header; growing past the bottom
  // moves it up.
  const QFontMetrics fm(font());
  const QString text = toPlainText();
  const int lineH = fm.boundingRect("Dg").height();
  const int margin = static_cast<int>(std::ceil(document()->documentMargin()));
  // What the viewport loses to the frame and to a visible scroll bar is found by subtraction, so
  // the same sum works with and without the bar.
  const int chromeW = std::max(width() - viewport()->width(), 0) + 2 * margin + 6;
  const int chromeH = std::max(height() - viewport()->height(), 0) + 2 * margin;
  const int rightLimit = list_->width() - 2;
  auto wrappedWidth = [&](int width) {
    return fm.boundingRect(QRect(0, 0, std::max(width, 1), 100000), kTextFlags, text).width();
  };
  const int textWidth = std::max({wrappedWidth(width() - chromeW), wrappedWidth(rightLimit - x() - chromeW),
                                  fm.horizontalAdvance("DDDD")});
  const QRect wrapped = fm.boundingRect(QRect(0, 0, textWidth, 100000), kTextFlags, text);
  const int wanted = std::max(wrapped.height(), lineH) + 5 + chromeH;
  const int limitBottom = list_->height() - 2;
  const int limitTop = list_->HeaderHeight() + 2;
  const bool barShown = verticalScrollBar()->isVisible();
  QRect g = geometry();
  g.setWidth(textWidth + chromeW);
  // The height only grows during an edit; deleting lines does not shrink the box. With 16-pixel
  // lines, two lines of text and a chromeH of 6, wanted is 32 + 5 + 6 = 43.
  g.setHeight(std::max(wanted, g.height()));
  // The order of the limits matters: the top is checked last and wins, so a box taller than the
  // list starts just below the header and overruns the bottom. The first two limits move the box,
  // while the right one narrows it.
  if (g.bottom() > limitBottom) g.moveBottom(limitBottom);
  if (g.top() < limitTop) g.moveTop(limitTop);
  if (g.right() > rightLimit) g.setRight(rightLimit);
  setGeometry(g);
  // A bar that came up now (the text is taller than what shows) takes its
  // width from the text: sized once more with it.
  if (!barShown && verticalScrollBar()->isVisible()) SizeToText();
}

void CInPlaceCellEdit::keyPressEvent(QKeyEvent* e) {
  const bool ctrl = (e->modifiers() & Qt::ControlModifier) != 0;
  if (e->key() == Qt::Key_Escape) {
    // Must be set before the focus moves: setFocus makes this editor lose focus, and focusOutEvent
    // then runs EndEdit at once, which reads the flag through OnEditEnded. The explicit EndEdit
    // covers an editor that did not have the focus.
    cancelled_ = true;
    list_->setFocus();
    EndEdit();
    return;
  }
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !ctrl) {
    list_->setFocus();
    EndEdit();
    return;
  }
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && ctrl) {
    insertPlainText("\n");
    return;
  }
  QPlainTextEdit::keyPressEvent(e);
}

void CInPlaceCellEdit::focusOutEvent(QFocusEvent* e) {
  QPlainTextEdit::focusOutEvent(e);
  EndEdit();
}

// Reached from the keys and from loss of focus, often both for one edit, and hide() can itself
// cause a focus loss. ended_ lets the first call through and drops the rest, so the owner hears of
// each edit once. Deletion is deferred because the editor's own event handler is still on the
// stack.
void CInPlaceCellEdit::EndEdit() {
  if (ended_) return;
  ended_ = true;
  hide();
  list_->OnEditEnded(this);
  deleteLater();
}

// -------------------------------------------------------------------- list

CEditableListCtrl::CEditableListCtrl(CListHostWnd* host)
    : QWidget(host), Wnd(this), host_(host), header_(new COwnerDrawHeaderCtrl(this)) {
  setObjectName("EditableList");
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setFont(host->font());
  const QFontMetrics fm(font());
  // lineHeight_ divides pixel heights throughout the scrolling code, so it must never be 0.
  lineHeight_ = std::max(fm.boundingRect(QRect(0, 0, 800, 1000), kTextFlags, "Dg").height(), 1);
  columnStep_ = std::max(fm.averageCharWidth(), 1);
  margin_ = fm.horizontalAdvance('D');
  LayoutHeader();
}

CEditableListCtrl::~CEditableListCtrl() = default;

int CEditableListCtrl::InsertColumnEx(int column, const std::string& heading, int format, int width, int subItem,
                                      bool editable, bool stretch) {
  if (column < 0) return -1;
  column = std::min(column, GetColumnCount());
  columns_.insert(columns_.begin() + column, Column{heading, format, std::max(width, 0)});
  // Each row gets an empty text at the same place, so that the text index keeps matching the
  // column index and no row has fewer texts than there are columns.
  for (Row& r : items_) r.texts.insert(r.texts.begin() + std::min<std::size_t>(column, r.texts.size()), "");
  if (editable) editableColumns_.push_back(column);
  if (stretch) stretchColumns_.push_back(column);
  LayoutHeader();
  MeasureAll();
  return column;
}

int CEditableListCtrl::GetColumnWidth(int column) const {
  return column >= 0 && column < GetColumnCount() ? columns_[static_cast<std::size_t>(column)].width : 0;
}

void CEditableListCtrl::SetColumnWidth(int column, int width) {
  if (column < 0 || column >= GetColumnCount()) return;
  columns_[static_cast<std::size_t>(column)].width = std::max(width, 0);
  // A new width measures every row again.
  LayoutHeader();
  MeasureAll();
}

const std::string& CEditableListCtrl::GetColumnHeading(int column) const {
  static const std::string empty;
  return column >= 0 && column < GetColumnCount() ? columns_[static_cast<std::size_t>(column)].heading : empty;
}

int CEditableListCtrl::GetTotalColumnWidth() const {
  int total = 0;
  for (const Column& c : columns_) total += c.width;
  return total;
}

int CEditableListCtrl::ColumnLeft(int column) const {
  int left = 0;
  for (int c = 0; c < column && c < GetColumnCount(); ++c) left += GetColumnWidth(c);
  return left;
}

int CEditableListCtrl::InsertItem(int item, const std::string& text) {
  // Positions out of range are clamped, so a very large index appends and a negative one inserts
  // at the front. The index really used is returned.
  item = std::clamp(item, 0, GetItemCount());
  Row row;
  row.texts.assign(static_cast<std::size_t>(std::max(GetColumnCount(), 1)), "");
  row.texts[0] = text;
  items_.insert(items_.begin() + item, row);
  // rowHeights_ runs parallel to items_, so a placeholder goes in first and the measured height
  // replaces it. A selection at or below the new row moves down to stay on the same row.
  rowHeights_.insert(rowHeights_.begin() + item, 0);
  if (selected_ >= item) ++selected_;
  rowHeights_[static_cast<std::size_t>(item)] = MeasureRow(item);
  RecountHeight();
  return item;
}

bool CEditableListCtrl::DeleteItem(int item) {
  if (item < 0 || item >= GetItemCount()) return false;
  items_.erase(items_.begin() + item);
  rowHeights_.erase(rowHeights_.begin() + item);
  if (selected_ == item) {
    selected_ = -1;
  } else if (selected_ > item) {
    --selected_;
  }
  RecountHeight();
  return true;
}

void CEditableListCtrl::DeleteAllItems() {
  items_.clear();
  rowHeights_.clear();
  selected_ = -1;
  // Reset before RecountHeight, which copies topLine_ into the scroll bar.
  topLine_ = 0;
  RecountHeight();
}

std::string CEditableListCtrl::GetItemText(int item, int column) const {
  if (item < 0 || item >= GetItemCount()) return {};
  const Row& r = items_[static_cast<std::size_t>(item)];
  return column >= 0 && column < static_cast<int>(r.texts.size()) ? r.texts[static_cast<std::size_t>(column)]
                                                                   : std::string();
}

// Returns 1 when the text was stored and 0 for a bad row or a negative column. A column past the
// row's last text extends the row. Only this row is measured again, since no other height can have
// changed.
int CEditableListCtrl::SetItemTextEx(int item, int column, const std::string& text) {
  if (item < 0 || item >= GetItemCount() || column < 0) return 0;
  Row& r = items_[static_cast<std::size_t>(item)];
  if (column >= static_cast<int>(r.texts.size())) r.texts.resize(static_cast<std::size_t>(column) + 1);
  r.texts[static_cast<std::size_t>(column)] = text;
  rowHeights_[static_cast<std::size_t>(item)] = MeasureRow(item);
  RecountHeight();
  return 1;
}

void CEditableListCtrl::SetItemData(int item, std::intptr_t data) {
  if (item >= 0 && item < GetItemCount()) items_[static_cast<std::size_t>(item)].data = data;
}

std::intptr_t CEditableListCtrl::GetItemData(int item) const {
  return item >= 0 && item < GetItemCount() ? items_[static_cast<std::size_t>(item)].data : 0;
}

// -1 clears the selection; other values out of range are ignored and leave it as it was.
void CEditableListCtrl::SelectItem(int item) {
  if (item < -1 || item >= GetItemCount()) return;
  selected_ = item;
  if (item >= 0 && !EnsureVisible(item, false)) update();
  update();
}

// The tallest wrapped cell decides the row's height, with one line as the minimum. The width is
// the one paintEvent draws into: a 120-pixel column with a margin_ of 8 wraps at 104. A column
// narrower than its margins is measured as 1 pixel wide.
int CEditableListCtrl::MeasureRow(int item) const {
  const QFontMetrics fm(font());
  int height = 0;
  const Row& r = items_[static_cast<std::size_t>(item)];
  for (int c = 0; c < GetColumnCount() && c < static_cast<int>(r.texts.size()); ++c) {
    const int w = std::max(GetColumnWidth(c) - 2 * margin_, 1);
    const QString text = platform::ToQString(r.texts[static_cast<std::size_t>(c)]);
    if (text.isEmpty()) continue;
    height = std::max(height, fm.boundingRect(QRect(0, 0, w, 1000000), kTextFlags, text).height());
  }
  return std::max(height, lineHeight_);
}

int CEditableListCtrl::RowHeight(int item) const {
  return item >= 0 && item < GetItemCount() ? rowHeights_[static_cast<std::size_t>(item)] : 0;
}

void CEditableListCtrl::MeasureAll() {
  for (int i = 0; i < GetItemCount(); ++i) rowHeights_[static_cast<std::size_t>(i)] = MeasureRow(i);
  RecountHeight();
}

// Has to follow every change to rowHeights_, because scroll ranges and bar visibility are computed
// from totalHeight_.
void CEditableListCtrl::RecountHeight() {
  totalHeight_ = std::accumulate(rowHeights_.begin(), rowHeights_.end(), 0);
  UpdateScrollBars();
  update();
}

// Rows start 2 pixels below the header widget. Hit testing, painting and the editor's limits all
// measure from here.
int CEditableListCtrl::HeaderHeight() const { return header_->height() + 2; }

void CEditableListCtrl::LayoutHeader() {
  const int h = header_->sizeHint().height();
  // The header is moved by the scroll offset instead of being painted with one, and is made wide
  // enough to reach the list's right edge: 200 pixels of columns in a 300-pixel list still give a
  // 300-pixel header.
  header_->setGeometry(-hOffset_, 0, std::max(width() + hOffset_, GetTotalColumnWidth()), h);
  header_->update();
}

// Finds the first row that reaches below the scroll position, and how many of its pixels are
// scrolled off. With 16-pixel lines, topLine_ = 3 and rows of 32 and 48, top is 48: row 0 ends at
// 32, row 1 at 80, so the answer is row 1 with 16 hidden. Past the last row it returns the item
// count, which makes the callers' loops end at once.
int CEditableListCtrl::TopRow(int* hiddenPart) const {
  const int top = topLine_ * lineHeight_;
  int sum = 0;
  for (int i = 0; i < GetItemCount(); ++i) {
    const int before = sum;
    sum += rowHeights_[static_cast<std::size_t>(i)];
    if (sum > top) {
      if (hiddenPart != nullptr) *hiddenPart = top - before;
      return i;
    }
  }
  if (hiddenPart != nullptr) *hiddenPart = 0;
  return GetItemCount();
}

QRect CEditableListCtrl::ItemRect(int item) const {
  if (item < 0 || item >= GetItemCount()) return {};
  int top = HeaderHeight() - topLine_ * lineHeight_;
  for (int i = 0; i < item; ++i) top += rowHeights_[static_cast<std::size_t>(i)];
  return {-hOffset_, top, GetTotalColumnWidth(), rowHeights_[static_cast<std::size_t>(item)]};
}

// Returns {-1, -1} over the header or below the last row, and {row, -1} to the right of the last
// column, so callers must test the two parts separately.
std::pair<int, int> CEditableListCtrl::HitTest(QPoint p) const {
  if (p.y() < HeaderHeight()) return {-1, -1};
  for (int i = TopRow(nullptr); i < GetItemCount(); ++i) {
    const QRect r = ItemRect(i);
    if (r.top() > height()) break;
    if (p.y() < r.top() || p.y() >= r.top() + r.height()) continue;
    const int x = p.x() + hOffset_;
    int left = 0;
    for (int c = 0; c < GetColumnCount(); ++c) {
      if (x >= left && x < left + GetColumnWidth(c)) return {i, c};
      left += GetColumnWidth(c);
    }
    return {i, -1};
  }
  return {-1, -1};
}

bool CEditableListCtrl::EnsureVisible(int item, bool partialOk) {
  if (item < 0 || item >= GetItemCount()) return false;
  int rowTop = 0;
  for (int i = 0; i < item; ++i) rowTop += rowHeights_[static_cast<std::size_t>(i)];
  const int rowBottom = rowTop + rowHeights_[static_cast<std::size_t>(item)];
  const int viewTop = topLine_ * lineHeight_;
  const int viewH = std::max(height() - HeaderHeight(), lineHeight_);
  const int before = topLine_;
  // With partialOk, a row that shows even in part is left where it is.
  if (rowTop < viewTop && !(partialOk && rowBottom > viewTop)) {
    SetTopLine(rowTop / lineHeight_);
  } else if (rowBottom > viewTop + viewH && !(partialOk && rowTop < viewTop + viewH)) {
    SetTopLine(std::min((rowBottom - viewH + lineHeight_ - 1) / lineHeight_, rowTop / lineHeight_));
  }
  return before != topLine_ || true;
}

void CEditableListCtrl::SetTopLine(int line) {
  const int lines = totalHeight_ / lineHeight_;
  const int page = std::max((height() - HeaderHeight()) / lineHeight_, 1);
  const int maxPos = std::max(lines - page, 0);
  line = std::clamp(line, 0, maxPos);
  if (line == topLine_) return;
  topLine_ = line;
  if (QScrollBar* bar = host_->VerticalBar()) {
    // Without the blocker, the bar's valueChanged would call VScroll, which takes the focus and so
    // would end an open edit.
    const QSignalBlocker block(bar);
    bar->setValue(line);
  }
  update();
}

void CEditableListCtrl::SetHOffset(int offset) {
  const int maxPos = std::max(GetTotalColumnWidth() - width(), 0);
  offset = std::clamp(offset, 0, maxPos);
  if (offset == hOffset_) return;
  hOffset_ = offset;
  if (QScrollBar* bar = host_->HorizontalBar()) {
    const QSignalBlocker block(bar);
    bar->setValue(offset);
  }
  LayoutHeader();
  update();
}

void CEditableListCtrl::VScroll(int code, int position) {
  CancelPendingEdit();
  // Taking the focus ends an open edit, which may change a row's height. The page and line counts
  // are therefore read after it.
  setFocus();
  const int page = std::max((height() - HeaderHeight()) / lineHeight_, 1);
  const int lines = totalHeight_ / lineHeight_;
  int line = topLine_;
  switch (code) {
    case SB_LINEUP: --line; break;
    case SB_LINEDOWN: ++line; break;
    case SB_PAGEUP: line -= page; break;
    case SB_PAGEDOWN: line += page; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: line = position; break;
    // 6 goes to the start and 7 to the end; 7 aims beyond the last page and relies on SetTopLine
    // to clamp it.
    case 6: line = 0; break;
    case 7: line = lines; break;
    default: return;
  }
  SetTopLine(line);
}

void CEditableListCtrl::HScroll(int code, int position) {
  CancelPendingEdit();
  setFocus();
  int x = hOffset_;
  switch (code) {
    case SB_LINEUP: x -= columnStep_; break;
    case SB_LINEDOWN: x += columnStep_; break;
    case SB_PAGEUP: x -= width(); break;
    case SB_PAGEDOWN: x += width(); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: x = position; break;
    case 6: x = 0; break;
    case 7: x = GetTotalColumnWidth(); break;
    default: return;
  }
  SetHOffset(x);
}

void CEditableListCtrl::OnWheel(int delta) {
  int lines = QApplication::wheelScrollLines();
  if (lines <= 0) lines = 3;
  // 120 is one wheel notch. At 3 lines a notch, a delta of 240 gives k = 2 and six single-line
  // steps up.
  const int k = static_cast<int>(std::ceil(delta / 120.0));
  const int count = std::abs(k * lines);
  for (int i = 0; i < count; ++i) VScroll(k >= 0 ? SB_LINEUP : SB_LINEDOWN);
}

void CEditableListCtrl::UpdateScrollBars() {
  QScrollBar* v = host_->VerticalBar();
  QScrollBar* h = host_->HorizontalBar();
  if (v == nullptr || h == nullptr) return;
  const int lines = totalHeight_ / lineHeight_;
  const int page = std::max((height() - HeaderHeight()) / lineHeight_, 0);
  const int total = GetTotalColumnWidth();
  {
    // These calls only mirror the list's state. Their signals would come back as scroll requests.
    const QSignalBlocker bv(v), bh(h);
    v->setRange(0, std::max(lines - page, 0));
    v->setPageStep(std::max(page, 1));
    v->setValue(topLine_);
    h->setRange(0, std::max(total - width(), 0));
    h->setPageStep(std::max(width(), 1));
    h->setValue(hOffset_);
  }
  // Each bar shows while its range is not smaller than its page.
  const bool showV = lines - 1 >= page;
  const bool showH = total - 1 >= width();
  // isHidden reads the bar's own flag, so the comparison also holds before the host is on screen,
  // when isVisible would be false. Relayout can resize the list, which leads back here through
  // resizeEvent; acting only on a difference lets that cycle stop.
  if (showV != !v->isHidden() || showH != !h->isHidden()) {
    v->setVisible(showV);
    h->setVisible(showH);
    host_->Relayout();
  }
}

// The owner is looked up from the host's parent and gets a pointer to the caller's local
// structure, valid only during the call. Without an owner the answer is 0, which means no editing
// in EditSubItem and the default sort in OnHeaderClick.
platform::LRESULT CEditableListCtrl::SendNotify(ListNotify& n) {
  n.hdr.from = this;
  n.hdr.idFrom = kId;
  platform::Wnd* owner = platform::Wnd::FromWidgetOrParent(host_->parentWidget());
  if (owner == nullptr) return 0;
  return owner->Send(WM_NOTIFY, host_->Id(), reinterpret_cast<platform::LPARAM>(&n));
}

void CEditableListCtrl::CancelPendingEdit() {
  if (pendingItem_ < 0) return;
  pendingItem_ = pendingColumn_ = -1;
  KillTimer(kEditTimer);
}

void CEditableListCtrl::OnTimer(std::uint32_t id) {
  if (id != kEditTimer) return;
  KillTimer(kEditTimer);
  const int item = pendingItem_, column = pendingColumn_;
  // The pending cell is cleared before the edit starts, because EditSubItem sends a notification
  // and may bring other calls into the list.
  pendingItem_ = pendingColumn_ = -1;
  if (item >= 0) EditSubItem(item, column);
}

// Opens the editor on a cell and returns it, or nullptr if the edit is refused. The owner's answer
// to LVN_BEGINLABELEDIT is the text limit, and 0 or less refuses. All scrolling comes before the
// rectangle is computed, since the position depends on it.
CInPlaceCellEdit* CEditableListCtrl::EditSubItem(int item, int column) {
  if (item < 0 || item >= GetItemCount()) return nullptr;
  ListNotify begin;
  begin.hdr.code = LVN_BEGINLABELEDIT;
  begin.item = item;
  begin.column = column;
  const platform::LRESULT limit = SendNotify(begin);
  if (limit <= 0) return nullptr;
  if (!EnsureVisible(item, false)) return nullptr;
  if (column < 0 || column >= GetColumnCount() || GetColumnWidth(column) <= 4) return nullptr;
  // Bring the column's left edge into view.
  const int left = ColumnLeft(column);
  if (left < hOffset_) SetHOffset(left);
  const int maxPos = std::max(GetTotalColumnWidth() - width(), 0);
  // Aims to put the column at the left edge, as far as the scroll range allows: with left = 200
  // and maxPos = 120 the offset becomes 120 and the cell starts at x = 80.
  if (hOffset_ < std::min(left, maxPos)) SetHOffset(std::min(left, maxPos));
  const QRect row = ItemRect(item);
  const int x = left - hOffset_;
  const QRect rect(QPoint(x, row.top() - 2),
                   QPoint(std::min(x + GetColumnWidth(column), width()) - 1, row.top() + row.height() + 1));
  // The row keeps its height while its old text is hidden.
  Row& r = items_[static_cast<std::size_t>(item)];
  savedText_ = r.texts[static_cast<std::size_t>(column)];
  // Blank lines stand in for the hidden text: a 48-pixel row with 16-pixel lines gets two line
  // breaks, which measure as three lines. savedText_ holds the real text until OnEditEnded puts
  // back that or the new one.
  const int breaks = rowHeights_[static_cast<std::size_t>(item)] / lineHeight_ - 1;
  r.texts[static_cast<std::size_t>(column)] = std::string(static_cast<std::size_t>(std::max(breaks, 0)), '\n');
  update();
  if (editor_ != nullptr) editor_->deleteLater();
  editor_ = new CInPlaceCellEdit(this, item, column, savedText_, static_cast<int>(limit), rect);
  return editor_;
}

void CEditableListCtrl::OnEditEnded(CInPlaceCellEdit* editor) {
  // The list takes the new text (or the old one back) before the dialog
  // hears of it.
  ListNotify end;
  end.hdr.code = LVN_ENDLABELEDIT;
  end.item = editor->Item();
  end.column = editor->Column();
  end.hasText = !editor->Cancelled();
  if (end.hasText) {
    end.text = editor->Text();
    end.textLength = static_cast<int>(end.text.size());
  }
  const int item = editor->Item();
  if (item >= 0 && item < GetItemCount()) {
    Row& r = items_[static_cast<std::size_t>(item)];
    if (editor->Column() < static_cast<int>(r.texts.size())) {
      r.texts[static_cast<std::size_t>(editor->Column())] = end.hasText ? end.text : savedText_;
    }
    rowHeights_[static_cast<std::size_t>(item)] = MeasureRow(item);
    RecountHeight();
  }
  // Cleared before the owner is notified, so that an edit started from its handler keeps its
  // pointer. The comparison leaves a newer editor alone if an earlier one ends late.
  if (editor_ == editor) editor_ = nullptr;
  end.hdr.from = this;
  // Sent directly, because SendNotify would put the list's own id here in place of the editor's.
  end.hdr.idFrom = CInPlaceCellEdit::kId;
  platform::Wnd* owner = platform::Wnd::FromWidgetOrParent(host_->parentWidget());
  if (owner != nullptr) owner->Send(WM_NOTIFY, host_->Id(), reinterpret_cast<platform::LPARAM>(&end));
}

// Compares two rows by the sort column, then by the other columns from left to right until one
// differs. Descending order swaps the rows instead of negating the result, and the swap also
// applies to the tie-breaking columns and to registered comparers.
int CEditableListCtrl::DefaultCompare(int a, int b) const {
  if (!ascending_) std::swap(a, b);
  auto compareColumn = [&](int column) {
    auto it = comparers_.find(column);
    if (it != comparers_.end() && it->second) return it->second(a, b, 0);
    return CompareBytes(GetItemText(a, column), GetItemText(b, column));
  };
  int r = compareColumn(sortColumn_);
  for (int c = 0; r == 0 && c < GetColumnCount(); ++c) {
    if (c != sortColumn_) r = compareColumn(c);
  }
  return r;
}

int CEditableListCtrl::SortByColumn(Comparer comparer, std::intptr_t data, int column) {
  if (!sortingEnabled_) return 0;
  if (sortColumn_ >= 0 && sortColumn_ != column) header_->SetSortImage(sortColumn_, -1);
  // Sorting the same column again reverses the direction; another column starts ascending.
  if (column == sortColumn_) {
    ascending_ = !ascending_;
  } else {
    sortColumn_ = column;
    ascending_ = true;
  }
  std::vector<int> order(static_cast<std::size_t>(GetItemCount()));
  std::iota(order.begin(), order.end(), 0);
  // Sorts row indices, not rows, because the comparers look texts up by index and items_ must stay
  // unchanged until the order is final. A comparer passed in gets the rows unswapped, so
  // ascending_ does not reverse its order here. Stable sorting keeps equal rows in their present
  // order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return (comparer ? comparer(a, b, data) : DefaultCompare(a, b)) < 0;
  });
  std::vector<Row> sorted;
  sorted.reserve(items_.size());
  int newSelected = -1;
  for (std::size_t i = 0; i < order.size(); ++i) {
    sorted.push_back(items_[static_cast<std::size_t>(order[i])]);
    // The selection follows its row: if row 4 was selected and order[1] is 4, the selected index
    // becomes 1.
    if (order[i] == selected_) newSelected = static_cast<int>(i);
  }
  items_ = std::move(sorted);
  selected_ = newSelected;
  header_->SetSortImage(column, ascending_ ? 1 : 0);
  // rowHeights_ still has the old order at this point, so every row is measured again.
  MeasureAll();
  return 1;
}

void CEditableListCtrl::OnHeaderClick(int column) {
  ListNotify n;
  n.hdr.code = HDN_ITEMCLICK;
  n.column = column;
  // A nonzero answer means the owner has dealt with the click, and the default sort is skipped.
  if (SendNotify(n) != 0) return;
  SortByColumn(nullptr, 0, column);
}

void CEditableListCtrl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor window = palette().color(QPalette::Base);
  const QColor highlight = palette().color(QPalette::Highlight);
  const int headerH = HeaderHeight();
  p.fillRect(QRect(0, headerH - 2, width(), height()), window);
  p.setFont(font());
  int hidden = 0;
  const int total = GetTotalColumnWidth();
  int y = headerH - 2 - 0;
  int first = TopRow(&hidden);
  // The first row starts above the visible area by its hidden part, so scrolling past a tall row
  // moves through it line by line. The header, being a child widget, covers what lies beneath it.
  y = headerH - hidden;
  for (int i = first; i < GetItemCount() && y < height(); ++i) {
    const int h = rowHeights_[static_cast<std::size_t>(i)];
    const bool selected = i == selected_;
    if (selected) p.fillRect(QRect(-hOffset_ + 2, y - 1, total - 4, h), highlight);
    p.setPen(ContrastOn(selected ? highlight : window));
    int x = -hOffset_;
    const Row& r = items_[static_cast<std::size_t>(i)];
    for (int c = 0; c < GetColumnCount(); ++c) {
      const int w = GetColumnWidth(c);
      if (c < static_cast<int>(r.texts.size())) {
        p.drawText(QRect(x + margin_, y, w - 2 * margin_, h), kTextFlags | Qt::AlignTop | Qt::AlignLeft,
                   platform::ToQString(r.texts[static_cast<std::size_t>(c)]));
      }
      x += w;
    }
    p.setPen(palette().color(QPalette::Button));
    p.drawLine(-hOffset_, y + h - 2, -hOffset_ + total, y + h - 2);
    y += h;
  }
}

void CEditableListCtrl::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;  // the right button does nothing here
  CancelPendingEdit();
  const int before = selected_;
  // Ends an open edit before the hit test, as storing its text can change row heights and so move
  // the rows under the pointer.
  setFocus();
  const auto [item, column] = HitTest(e->position().toPoint());
  if (item < 0) return;
  SelectItem(item);
  const bool editable = std::find(editableColumns_.begin(), editableColumns_.end(), column) != editableColumns_.end();
  // The first click only selects; editing needs a click on a row that was selected before it. The
  // delay leaves time for a double click, which cancels the pending edit.
  if (item == before && editable && editingEnabled) {
    pendingItem_ = item;
    pendingColumn_ = column;
    SetTimer(kEditTimer, kEditDelayMs);
  }
}

void CEditableListCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
  CancelPendingEdit();
  ListNotify n;
  n.hdr.code = NM_DBLCLK;
  n.item = selected_;
  n.point = {e->position().toPoint().x(), e->position().toPoint().y()};
  SendNotify(n);
}

void CEditableListCtrl::wheelEvent(QWheelEvent* e) { OnWheel(e->angleDelta().y()); }

void CEditableListCtrl::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Left) {
    HScroll(SB_LINEUP);
  } else if (e->key() == Qt::Key_Right) {
    HScroll(SB_LINEDOWN);
  } else if (e->key() == Qt::Key_Up && selected_ > 0) {
    SelectItem(selected_ - 1);
  } else if (e->key() == Qt::Key_Down && selected_ + 1 < GetItemCount()) {
    SelectItem(selected_ + 1);
  } else {
    // Up on the first row and Down on the last also end here, so the base class can pass them on
    // to the parent.
    QWidget::keyPressEvent(e);
  }
}

void CEditableListCtrl::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  LayoutHeader();
  // A list wider than its columns reach scrolls back right.
  if (hOffset_ > 0 && width() + hOffset_ > GetTotalColumnWidth()) SetHOffset(GetTotalColumnWidth() - width());
  // The view at its end with empty space below the last row scrolls up.
  const int viewH = height() - HeaderHeight();
  // With a 200-pixel view, 320 pixels of rows and topLine_ = 10 at 16 pixels a line, 160 pixels
  // remain below the top, so 40 are empty and the view moves up 40 / 16 = 2 lines.
  const int empty = viewH - (totalHeight_ - topLine_ * lineHeight_);
  if (topLine_ > 0 && empty > 0) SetTopLine(topLine_ - empty / lineHeight_);
  UpdateScrollBars();
}

// -------------------------------------------------------------------- host

CListHostWnd::CListHostWnd() : QWidget(nullptr), Wnd(this) {}

CListHostWnd::~CListHostWnd() = default;

// Must succeed before the host is used, as the list and bars do not exist until then. It fails
// only without a parent.
bool CListHostWnd::Create(const QRect& rect, QWidget* parent, std::uint32_t id) {
  if (parent == nullptr) return false;
  setParent(parent);
  id_ = id;
  setObjectName("ListHost");
  setGeometry(rect);
  sizeBox_ = new QSizeGrip(this);
  sizeBox_->setEnabled(false);
  sizeBox_->hide();
  vbar_ = new QScrollBar(Qt::Vertical, this);
  hbar_ = new QScrollBar(Qt::Horizontal, this);
  // Hidden explicitly, so that the show() below does not bring the bars up with the host;
  // UpdateScrollBars shows them when needed.
  vbar_->hide();
  hbar_->hide();
  list_ = new CEditableListCtrl(this);
  list_->setGeometry(0, 0, width(), height());
  connect(vbar_, &QScrollBar::valueChanged, this, [this](int v) { list_->VScroll(SB_THUMBTRACK, v); });
  connect(hbar_, &QScrollBar::valueChanged, this, [this](int v) { list_->HScroll(SB_THUMBTRACK, v); });
  show();
  return true;
}

void CListHostWnd::Relayout() {
  if (list_ == nullptr) return;
  const int barW = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const bool v = !vbar_->isHidden(), h = !hbar_->isHidden();
  const int newW = std::max(width() - (v ? barW : 0), 0);
  const int newH = std::max(height() - (h ? barW : 0), 0);
  sizeBox_->setGeometry(width() - barW, height() - barW, barW, barW);
  // Taken before the list is resized, because the stretch columns have to share exactly this
  // change in width.
  const int d = newW - list_->width();
  auto stretch = [&] {
    std::vector<int>& columns = list_->stretchColumns_;
    const int e = static_cast<int>(columns.size());
    // Columns stretch only while they all fit and nothing is scrolled sideways. Once they are
    // wider than the list, their widths stay and the horizontal bar takes over.
    if (e == 0 || d == 0 || list_->width() < list_->GetTotalColumnWidth() || list_->hOffset_ != 0) return;
    std::vector<int> extra(static_cast<std::size_t>(e), d / e);
    // Pixels that do not divide evenly go one each to successive columns. With d = 7 and three
    // columns each gets 2 and one gets 3; with d = -7 they get -2, and one gets -3.
    // stretchRotation_ moves on each time, so repeated small resizes do not favour one column.
    const int rest = std::abs(d % e);
    const int sign = d > 0 ? 1 : -1;
    for (int i = 0; i < rest; ++i) extra[static_cast<std::size_t>((list_->stretchRotation_ + i) % e)] += sign;
    for (int i = 0; i < e; ++i) {
      auto& column = list_->columns_[static_cast<std::size_t>(columns[static_cast<std::size_t>(i)])];
      column.width = std::max(column.width + extra[static_cast<std::size_t>(i)], 0);
    }
    list_->stretchRotation_ = (list_->stretchRotation_ + 1) % e;
    list_->LayoutHeader();
    list_->MeasureAll();
  };
  {
    const platform::RepaintsHeldOff held(this);
    // When growing, the list is widened first, so the columns are checked against the new width.
    // When shrinking, the columns give way first; otherwise they would briefly be wider than the
    // list and could bring up the horizontal bar.
    if (d >= 0) {
      list_->setGeometry(0, 0, newW, newH);
      stretch();
    } else {
      stretch();
      list_->setGeometry(0, 0, newW, newH);
    }
    vbar_->setGeometry(newW, 0, barW, newH);
    hbar_->setGeometry(0, newH, newW, barW);
  }
  // The corner piece fills the square that is left empty only when both bars are showing.
  sizeBox_->setVisible(v && h);
  update();
}

void CListHostWnd::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Relayout();
}
