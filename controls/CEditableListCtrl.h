// A report-style list for dialogs whose cells hold multi-line text of any
// height and can be edited in place. The list draws every row itself, as
// tall as its tallest wrapped cell, scrolls by its host's scroll bars in
// lines of the font, sorts by a header click, edits a cell when the user
// clicks the selected row's cell a second time (after 500 ms) and keeps
// chosen columns stretched when the host is resized. It always lives in a
// CListHostWnd, which owns the scroll bars and the size box and passes the
// list's notifications on to the dialog (WM_NOTIFY, source: the list).
// User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include "platform/ui/Dc.h"
#include "platform/ui/PasteGuard.h"
#include "platform/ui/WindowMessages.h"
#include "platform/ui/Wnd.h"

class QScrollBar;
class CEditableListCtrl;
class CListHostWnd;

// Notification codes the dialog receives.
constexpr int NM_DBLCLK = -3;
constexpr int LVN_BEGINLABELEDIT = -105;
constexpr int LVN_ENDLABELEDIT = -106;
constexpr int HDN_ITEMCLICK = -302;

// The record of the list's notifications (lParam of WM_NOTIFY).
struct ListNotify {
  NotifyHeader hdr;
  int item = -1;
  int column = -1;
  bool hasText = false;  // end of an edit: false when the user cancelled
  std::string text;
  int textLength = 0;
  platform::Point point;
};

// Column alignment of InsertColumnEx.
constexpr int LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2;

// The list's header: draws its items itself, reports clicks, lets the user
// drag the dividers.
class COwnerDrawHeaderCtrl : public QWidget {
 public:
  explicit COwnerDrawHeaderCtrl(CEditableListCtrl* list);
  QSize sizeHint() const override;
  // The sort arrow of an item: 1 up (ascending), 0 down, -1 none.
  void SetSortImage(int column, int image);
  int SortImage(int column) const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  int DividerAt(int x) const;
  CEditableListCtrl* list_;
  std::map<int, int> sortImages_;
  int dragging_ = -1;
  int pressed_ = -1;
};

// The in-place editor of one cell (control id 101, a child of the list).
class CInPlaceCellEdit : public platform::PasteGuarded<QPlainTextEdit> {
 public:
  static constexpr std::uint32_t kId = 101;
  CInPlaceCellEdit(CEditableListCtrl* list, int item, int column, const std::string& text, int limit,
                   const QRect& rect);
  int Item() const { return item_; }
  int Column() const { return column_; }
  bool Cancelled() const { return cancelled_; }
  int Limit() const { return limit_; }
  std::string Text() const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  void SizeToText();
  void EndEdit();
  CEditableListCtrl* list_;
  int item_, column_;
  int limit_;
  int createdTop_;
  bool cancelled_ = false;
  bool ended_ = false;
  bool limiting_ = false;
};

class CEditableListCtrl : public QWidget, public platform::Wnd {
 public:
  static constexpr std::uint32_t kId = 1003;
  static constexpr std::uint32_t kEditTimer = 1234;
  static constexpr int kEditDelayMs = 500;

  // Compares two items for a sort (negative, 0, positive).
  using Comparer = std::function<int(int itemA, int itemB, std::intptr_t data)>;

  explicit CEditableListCtrl(CListHostWnd* host);
  ~CEditableListCtrl() override;

  // Columns: the new column's index, negative on failure.
  int InsertColumnEx(int column, const std::string& heading, int format, int width, int subItem, bool editable,
                     bool stretch);
  int GetColumnCount() const { return static_cast<int>(columns_.size()); }
  int GetColumnWidth(int column) const;
  void SetColumnWidth(int column, int width);  // as if the user dragged the divider
  const std::string& GetColumnHeading(int column) const;
  int GetTotalColumnWidth() const;

  // Items.
  int InsertItem(int item, const std::string& text);
  bool DeleteItem(int item);
  void DeleteAllItems();
  int GetItemCount() const { return static_cast<int>(items_.size()); }
  std::string GetItemText(int item, int column) const;
  // Sets the text and measures the row again; 0 for an item outside the
  // list.
  int SetItemTextEx(int item, int column, const std::string& text);
  void SetItemData(int item, std::intptr_t data);
  std::intptr_t GetItemData(int item) const;
  int GetSelectedItem() const { return selected_; }
  void SelectItem(int item);

  // Editing.
  CInPlaceCellEdit* EditSubItem(int item, int column);
  CInPlaceCellEdit* Editor() const { return editor_; }
  bool IsEditPending() const { return pendingItem_ >= 0; }
  void CancelPendingEdit();

  // Sorting.
  void EnableSorting(bool enable) { sortingEnabled_ = enable; }
  void SetColumnComparer(int column, Comparer comparer) { comparers_[column] = std::move(comparer); }
  int SortByColumn(Comparer comparer, std::intptr_t data, int column);
  int SortColumn() const { return sortColumn_; }
  bool SortAscending() const { return ascending_; }
  int DefaultCompare(int itemA, int itemB) const;

  // Geometry and scrolling.
  int LineHeight() const { return lineHeight_; }
  int RowHeight(int item) const;
  int TotalHeight() const { return totalHeight_; }
  int TopLine() const { return topLine_; }
  int HorizontalOffset() const { return hOffset_; }
  int HeaderHeight() const;
  bool EnsureVisible(int item, bool partialOk);
  void VScroll(int code, int position = 0);
  void HScroll(int code, int position = 0);
  // A wheel turn of `delta` (120 a notch).
  void OnWheel(int delta);
  QRect ItemRect(int item) const;  // client coordinates
  // The item and column under a client point (-1 when none).
  std::pair<int, int> HitTest(QPoint p) const;
  void UpdateScrollBars();

  // Notifications to the dialog (through the host); the dialog's answer.
  platform::LRESULT SendNotify(ListNotify& n);

  COwnerDrawHeaderCtrl* Header() const { return header_; }
  CListHostWnd* Host() const { return host_; }

  bool editingEnabled = true;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void OnTimer(std::uint32_t id) override;

 private:
  friend class COwnerDrawHeaderCtrl;
  friend class CInPlaceCellEdit;
  friend class CListHostWnd;
  struct Column {
    std::string heading;
    int format = LVCFMT_LEFT;
    int width = 0;
  };
  struct Row {
    std::vector<std::string> texts;
    std::intptr_t data = 0;
  };
  int MeasureRow(int item) const;
  void MeasureAll();
  void RecountHeight();
  void LayoutHeader();
  int TopRow(int* hiddenPart) const;
  void SetTopLine(int line);
  void SetHOffset(int offset);
  void OnHeaderClick(int column);
  void OnEditEnded(CInPlaceCellEdit* editor);
  int ColumnLeft(int column) const;

  CListHostWnd* host_;
  COwnerDrawHeaderCtrl* header_;
  std::vector<Column> columns_;
  std::vector<Row> items_;
  std::vector<int> editableColumns_;
  std::vector<int> stretchColumns_;
  int stretchRotation_ = 0;
  std::vector<int> rowHeights_;
  int totalHeight_ = 0;
  int lineHeight_ = 1;
  int columnStep_ = 1;
  int margin_ = 1;
  int hOffset_ = 0;
  int topLine_ = 0;
  int selected_ = -1;
  std::string savedText_;
  int pendingItem_ = -1, pendingColumn_ = -1;
  int sortColumn_ = -1;
  bool ascending_ = true;
  bool sortingEnabled_ = false;
  std::map<int, Comparer> comparers_;
  QPointer<CInPlaceCellEdit> editor_;
};

// The window around the list: two scroll bars (ids 1000 horizontal, 1001
// vertical), the size box (1002) and the stretch columns' arithmetic.
class CListHostWnd : public QWidget, public platform::Wnd {
 public:
  static constexpr std::uint32_t kHorzBarId = 1000, kVertBarId = 1001, kSizeBoxId = 1002;
  CListHostWnd();
  ~CListHostWnd() override;
  // Creates the host as a child of the parent at the rectangle, with the
  // list over the whole client area; false when it cannot be made.
  bool Create(const QRect& rect, QWidget* parent, std::uint32_t id);
  CEditableListCtrl* List() const { return list_; }
  QScrollBar* VerticalBar() const { return vbar_; }
  QScrollBar* HorizontalBar() const { return hbar_; }
  QWidget* SizeBox() const { return sizeBox_; }
  std::uint32_t Id() const { return id_; }
  // Lays the list and the bars out for the current size (stretching the
  // stretch columns by the change of width).
  void Relayout();

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  CEditableListCtrl* list_ = nullptr;
  QScrollBar* vbar_ = nullptr;
  QScrollBar* hbar_ = nullptr;
  QWidget* sizeBox_ = nullptr;
  std::uint32_t id_ = 0;
};
