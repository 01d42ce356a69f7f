/*
 * Arranges child widgets in a grid separated by bars and lets one column at a time be taken out
 * and put back. Sizes flow from ideal to current: SetColumnInfo, SetRowInfo and a bar drag write
 * ideals, and RecalcLayout turns them into current sizes and pane geometry. Panes are found by id,
 * so hiding a column renumbers ids and leaves the order of panes_ alone, with columns_ one below
 * maxColumns_ meanwhile. CreateStatic has to come first, since SetPane and the size setters reject
 * positions outside its grid. Focus changes of the application keep activePane_ current.
 */
#include "controls/CCollapsibleSplitterWnd.h"

#include <algorithm>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "platform/ui/Dc.h"
#include "platform/ui/QtSupport.h"

CCollapsibleSplitterWnd::CCollapsibleSplitterWnd(QWidget* parent) : QWidget(parent), Wnd(this) {
  setMouseTracking(true);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { FollowFocus(now); });
}

// The QWidget base deletes the child panes after panes_ is already destroyed, so a focus change
// arriving then would make FollowFocus walk a dead vector.
CCollapsibleSplitterWnd::~CCollapsibleSplitterWnd() { disconnect(qApp, nullptr, this, nullptr); }

bool CCollapsibleSplitterWnd::CreateStatic(QWidget* parent, int rows, int columns) {
  // Ids leave 16 numbers to a row: column 16 of row 0 would have the same id as column 0 of row 1.
  if (rows < 1 || columns < 1 || rows > 16 || columns > 16) return false;
  if (parent != nullptr) setParent(parent);
  rows_ = rows;
  columns_ = columns;
  maxColumns_ = columns;
  columnInfo_.assign(static_cast<std::size_t>(columns), {});
  rowInfo_.assign(static_cast<std::size_t>(rows), {});
  return true;
}

void CCollapsibleSplitterWnd::SetPane(int row, int column, QWidget* pane) {
  if (pane == nullptr || row < 0 || row >= rows_ || column < 0 || column >= maxColumns_) return;
  const int id = IdFromRowCol(row, column);
  if (Pane* old = FindPane(id)) old->widget = pane;
  else panes_.push_back({pane, id});
  pane->setParent(this);
  // Qt hides a widget when its parent is set, so it has to be shown again.
  pane->show();
  RecalcLayout();
}

CCollapsibleSplitterWnd::Pane* CCollapsibleSplitterWnd::FindPane(int id) {
  for (Pane& pane : panes_) {
    // An entry whose widget was deleted keeps its id but has a null pointer; it is passed over
    // here, and SetPane then adds a fresh entry for that place.
    if (pane.id == id && !pane.widget.isNull()) return &pane;
  }
  return nullptr;
}

const CCollapsibleSplitterWnd::Pane* CCollapsibleSplitterWnd::FindPane(int id) const {
  return const_cast<CCollapsibleSplitterWnd*>(this)->FindPane(id);
}

QWidget* CCollapsibleSplitterWnd::GetPane(int row, int column) const {
  const Pane* pane = FindPane(IdFromRowCol(row, column));
  return pane != nullptr ? pane->widget.data() : nullptr;
}

int CCollapsibleSplitterWnd::GetPaneId(const QWidget* widget) const {
  for (const Pane& pane : panes_) {
    // Without the null test, a null argument would match the entry of a deleted pane.
    if (pane.widget == widget && widget != nullptr) return pane.id;
  }
  return -1;
}

// Only stores the sizes; they take effect at the next RecalcLayout.
void CCollapsibleSplitterWnd::SetColumnInfo(int column, int ideal, int minimum) {
  if (column < 0 || column >= maxColumns_) return;
  columnInfo_[static_cast<std::size_t>(column)].ideal = ideal;
  columnInfo_[static_cast<std::size_t>(column)].minimum = minimum;
}

void CCollapsibleSplitterWnd::GetColumnInfo(int column, int& current, int& minimum) const {
  if (column < 0 || column >= maxColumns_) return;
  current = columnInfo_[static_cast<std::size_t>(column)].current;
  minimum = columnInfo_[static_cast<std::size_t>(column)].minimum;
}

void CCollapsibleSplitterWnd::SetRowInfo(int row, int ideal, int minimum) {
  if (row < 0 || row >= rows_) return;
  rowInfo_[static_cast<std::size_t>(row)].ideal = ideal;
  rowInfo_[static_cast<std::size_t>(row)].minimum = minimum;
}

void CCollapsibleSplitterWnd::Layout(std::vector<Info>& infos, int count, int total) {
  int position = 0;
  for (int i = 0; i < count; ++i) {
    Info& info = infos[static_cast<std::size_t>(i)];
    // The last one takes the rest, whatever its ideal and minimum say.
    if (i == count - 1) {
      info.current = std::max(total - position, 0);
      break;
    }
    // A pane below its minimum is not shown at all.
    const int size = info.ideal < info.minimum ? 0 : info.ideal;
    // Room for the bar is kept back, and the inner max keeps the upper bound from dropping below
    // 0. With a total of 400 and an ideal of 100, the first column gets 100, the bar 4 and the
    // last column 296. A column collapsed to 0 still has its bar.
    info.current = std::clamp(size, 0, std::max(total - position - kBarSize, 0));
    position += info.current + kBarSize;
  }
}

void CCollapsibleSplitterWnd::RecalcLayout() {
  if (rows_ == 0 || columns_ == 0) return;
  Layout(columnInfo_, columns_, width());
  Layout(rowInfo_, rows_, height());
  int y = 0;
  for (int row = 0; row < rows_; ++row) {
    const int h = rowInfo_[static_cast<std::size_t>(row)].current;
    int x = 0;
    for (int column = 0; column < columns_; ++column) {
      const int w = columnInfo_[static_cast<std::size_t>(column)].current;
      if (QWidget* pane = GetPane(row, column)) pane->setGeometry(x, y, w, h);
      x += w + kBarSize;
    }
    y += h + kBarSize;
  }
  update();
}

QWidget* CCollapsibleSplitterWnd::GetActivePane(int* row, int* column) const {
  const int id = GetPaneId(activePane_);
  if (id < 0) return nullptr;
  // Reverses IdFromRowCol: 0xE912 is 18 past the first id, so row 1, column 2.
  if (row != nullptr) *row = (id - kFirstPaneId) / 16;
  if (column != nullptr) *column = (id - kFirstPaneId) % 16;
  return activePane_;
}

void CCollapsibleSplitterWnd::SetActivePane(int row, int column) {
  QWidget* pane = GetPane(row, column);
  if (pane == nullptr) return;
  activePane_ = pane;
  pane->setFocus(Qt::OtherFocusReason);
}

// When the focus goes to a widget outside the panes, or to none, the last active pane stays
// recorded.
void CCollapsibleSplitterWnd::FollowFocus(QWidget* now) {
  for (const Pane& pane : panes_) {
    if (!pane.widget.isNull() && (pane.widget == now || pane.widget->isAncestorOf(now))) {
      activePane_ = pane.widget;
      return;
    }
  }
}

void CCollapsibleSplitterWnd::SetMode(int mode) {
  mode_ = mode;
  if (mode == 2) HideColumn(1);
  if (mode == 3) {
    // The column has to be back before the test, as columns_ is 1 while one of two is hidden.
    ShowColumn();
    if (width() >= kToolsWidth + 1 && columns_ >= 2) {
      // At a width of 400, column 0 gets 370; the remaining 30 pixels hold the 4-pixel bar and 26
      // pixels of pane. An equal minimum does not collapse the column, since only a smaller ideal
      // does.
      SetColumnInfo(0, width() - kToolsWidth, width() - kToolsWidth);
      SetColumnInfo(1, 0, 0);
      RecalcLayout();
    }
  }
  if (mode != 1) {
    trackingBar_ = -1;
    unsetCursor();
  }
}

void CCollapsibleSplitterWnd::HideColumn(int column) {
  if (columns_ < 2 || column < 0 || column >= columns_ || hiddenColumn_ != -1) return;
  hiddenColumn_ = column;
  int activeRow = 0;
  int activeColumn = 0;
  // The active pane is moved on before the renumbering, while its id still gives the old column.
  // The right neighbour takes over, or column 0 when the last column goes.
  if (GetActivePane(&activeRow, &activeColumn) != nullptr && activeColumn == column) {
    SetActivePane(activeRow, column + 1 >= columns_ ? 0 : column + 1);
  }
  for (int row = 0; row < rows_; ++row) {
    Pane* hidden = FindPane(IdFromRowCol(row, column));
    std::vector<Pane*> right;
    for (int c = column + 1; c < columns_; ++c) right.push_back(FindPane(IdFromRowCol(row, c)));
    if (hidden != nullptr) {
      hidden->widget->hide();
      // The hidden pane is parked one past the last column. Hiding column 1 of 3 gives it column
      // 3, and the pane of column 2 becomes column 1.
      hidden->id = IdFromRowCol(row, columns_);
    }
    for (int c = column + 1; c < columns_; ++c) {
      if (Pane* pane = right[static_cast<std::size_t>(c - column - 1)]) pane->id = IdFromRowCol(row, c - 1);
    }
  }
  // The hidden column's size waits in the last slot.
  columnInfo_[static_cast<std::size_t>(columns_ - 1)].current = columnInfo_[static_cast<std::size_t>(column)].current;
  --columns_;
  RecalcLayout();
}

void CCollapsibleSplitterWnd::ShowColumn() {
  if (columns_ >= maxColumns_ || hiddenColumn_ < 0) return;
  const int column = hiddenColumn_;
  hiddenColumn_ = -1;
  // HideColumn left the width in this slot, and Layout has not touched it since, as it stops at
  // columns_.
  const int kept = columnInfo_[static_cast<std::size_t>(columns_)].current;
  ++columns_;
  for (int row = 0; row < rows_; ++row) {
    Pane* hidden = FindPane(IdFromRowCol(row, columns_));
    if (hidden != nullptr) hidden->widget->show();  // shown without taking the focus
    // Runs from the right so that the next id is already free; FindPane returns the first match,
    // so two panes must not share an id.
    for (int c = columns_ - 2; c >= column; --c) {
      if (Pane* pane = FindPane(IdFromRowCol(row, c))) pane->id = IdFromRowCol(row, c + 1);
    }
    if (hidden != nullptr) hidden->id = IdFromRowCol(row, column);
  }
  for (int c = column + 1; c < columns_; ++c) {
    // The columns moved right keep the width they had on screen, read from the slot they occupied
    // while the column was hidden.
    columnInfo_[static_cast<std::size_t>(c)].ideal = columnInfo_[static_cast<std::size_t>(c - 1)].current;
  }
  columnInfo_[static_cast<std::size_t>(column)].ideal = kept;
  RecalcLayout();
}

void CCollapsibleSplitterWnd::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  RecalcLayout();
  if (olderBuild_) return;
  // The tools column keeps the last pixels of the window.
  if (mode_ == 3 && width() >= kToolsWidth + 1 && columns_ >= 2) {
    SetColumnInfo(0, width() - kToolsWidth, width() - kToolsWidth);
    SetColumnInfo(1, 0, 0);
    RecalcLayout();
  }
}

void CCollapsibleSplitterWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), platform::ToQColor(platform::GetSysColor(platform::COLOR_BTNFACE)));
}

int CCollapsibleSplitterWnd::ColumnBarAt(int x) const {
  int start = 0;
  for (int c = 0; c + 1 < columns_; ++c) {
    start += columnInfo_[static_cast<std::size_t>(c)].current;
    // The bar covers 4 pixels: after a column 100 wide, x from 100 to 103 hits it. The last column
    // has no bar.
    if (x >= start && x < start + kBarSize) return c;
    start += kBarSize;
  }
  return -1;
}

void CCollapsibleSplitterWnd::mousePressEvent(QMouseEvent* event) {
  if (mode_ != 1 || event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  trackingBar_ = ColumnBarAt(event->position().toPoint().x());
}

void CCollapsibleSplitterWnd::mouseMoveEvent(QMouseEvent* event) {
  if (mode_ != 1) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  const int x = event->position().toPoint().x();
  if (trackingBar_ >= 0) {
    int start = 0;
    for (int c = 0; c < trackingBar_; ++c) start += columnInfo_[static_cast<std::size_t>(c)].current + kBarSize;
    // The start is summed from current sizes, which are what is on screen. With column 0 at 100,
    // bar 1 dragged to x 250 gives column 1 an ideal of 250 - 104 = 146. Dragging below the
    // column's minimum collapses it in Layout.
    columnInfo_[static_cast<std::size_t>(trackingBar_)].ideal = std::max(x - start, 0);
    RecalcLayout();
    return;
  }
  if (ColumnBarAt(x) >= 0) {
    setCursor(Qt::SplitHCursor);
  } else {
    unsetCursor();
  }
}

void CCollapsibleSplitterWnd::mouseReleaseEvent(QMouseEvent* event) {
  if (trackingBar_ >= 0 && event->button() == Qt::LeftButton) {
    trackingBar_ = -1;
    return;
  }
  QWidget::mouseReleaseEvent(event);
}
