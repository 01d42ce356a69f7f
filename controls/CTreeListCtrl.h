// A tree with columns: CComboTreeCtrl draws each row's label, the choice
// boxes of items that offer choices and further text or check-box columns
// under a header; a click on a cell tells the owner the column (message
// 1054), which may open a drop-down list of choices (id 378) whose chosen
// value comes back as message 1055. CTreeListCtrl puts a header (337), the
// tree (373) and a horizontal scroll bar (377) together, so the columns may
// be wider than the dialog. Each row's column texts are one string with
// the pilcrow (character 182) between fields. User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QTreeWidget>
#include <QWidget>

#include "platform/core/Types.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WindowMessages.h"
#include "platform/ui/Wnd.h"

class QComboBox;
class QScrollBar;
class CTreeListCtrl;

// The field separator of an item's text: the character 182 (UTF-8 inside).
inline constexpr const char* kTreeFieldSeparator = "\xC2\xB6";

// Field n of a text (empty when missing) and the text with field n set
// (separators appended as needed).
std::string GetTextField(const std::string& text, int field);
std::string SetTextField(const std::string& text, int field, const std::string& value);
// The order of two texts: digit-aware (F2 before F10), else
// case-insensitive.
int CompareTreeTexts(const std::string& a, const std::string& b);

class CTreeItemData {
 public:
  virtual ~CTreeItemData() = default;
  virtual void SetText(const std::string& text) { this->text = text; }
  std::string text;
  std::int32_t value = 0;
  bool bold = false;
  COLORREF color = 0;  // the row's background
  bool hasChoices = false;
  std::int32_t userValue = 0;
};

class CChoiceTreeItemData : public CTreeItemData {
 public:
  struct Choice {
    std::string text;  // at most 32 characters
    COLORREF color = 0;
    COLORREF displayColor = 0;
    std::int32_t value = 0;
  };
  CChoiceTreeItemData() { hasChoices = true; }
  virtual void AddChoice(std::int32_t value, const std::string& text, COLORREF color);
  int referenceChoice = 0;
  std::vector<Choice> choices;
  bool widthsStale = true;
  std::vector<int> choiceWidths;
  int labelWidth = 0;
};

class CComboTreeCtrl : public QTreeWidget, public platform::Wnd {
 public:
  // Column kinds of the header items.
  static constexpr int kTextColumn = 0, kCheckColumn = 1;
  struct HeaderColumn {
    std::string title;
    int alignment = 0;  // 0 left, 1 right, 2 centre
    int width = 100;
    int kind = kTextColumn;
  };

  explicit CComboTreeCtrl(QWidget* parent);
  ~CComboTreeCtrl() override;

  int InsertHeaderColumn(int index, const std::string& title, int alignment, int width, int kind);
  int GetColumnCount() const { return static_cast<int>(columns_.size()); }
  const std::vector<HeaderColumn>& Columns() const { return columns_; }
  void SetColumnWidth(int column, int width);
  int GetTotalColumnWidth() const { return totalWidth_; }

  // A new item (withChoices: an item offering choices), or a choice added
  // to a parent that offers choices (the parent is returned).
  QTreeWidgetItem* AddItemOrChoice(const std::string& text, QTreeWidgetItem* parent, std::int32_t value,
                                   bool withChoices, COLORREF color, QTreeWidgetItem* insertAfter = nullptr);
  static CTreeItemData* DataOf(const QTreeWidgetItem* item);
  void SetItemField(QTreeWidgetItem* item, int field, const std::string& text);
  std::string GetItemField(const QTreeWidgetItem* item, int field) const;
  std::int32_t GetItemChoice(const QTreeWidgetItem* item, int choice) const;
  bool ItemHasChoices(const QTreeWidgetItem* item) const;
  void SetItemUserValue(QTreeWidgetItem* item, std::int32_t value);
  int SetItemColor(QTreeWidgetItem* item, COLORREF color, bool redraw);
  // The choice widths of an item (measured across its siblings when stale).
  void MeasureChoiceWidths(QTreeWidgetItem* item);
  // Fills the drop-down list and opens it over the cell.
  void ShowChoiceBox(QTreeWidgetItem* item, int column, const std::vector<std::string>& texts,
                     const std::vector<std::int32_t>& values, int selected);
  QComboBox* ChoiceList() const { return choiceList_; }
  void SortChildren(QTreeWidgetItem* parent, int column, bool ascending);

  // The column under a client x, -1 left of the label or right of the last
  // column.
  int ColumnAt(int x, const QTreeWidgetItem* item) const;
  // Simulates a left click at a client point (what a mouse press does).
  void ClickAt(QPoint p);

  void SetHorizontalOffset(int offset);
  int HorizontalOffset() const { return offset_; }
  int checkBoxSize = 13;
  int LastClickedColumn() const { return lastColumn_; }

 protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  int LabelLeft(const QTreeWidgetItem* item) const;
  void Relayout();
  std::vector<HeaderColumn> columns_;
  int totalWidth_ = 0;
  int offset_ = 0;  // 0 or negative
  int lastColumn_ = -1;
  QComboBox* choiceList_ = nullptr;
};

// Registers the tree-list's window class once at start; a dialog that uses
// the control before gets none.
void RegisterTreeListClass();
// Takes the registration back (as before the first RegisterTreeListClass).
void UnregisterTreeListClass();
bool IsTreeListClassRegistered();

class CTreeListCtrl : public QWidget, public platform::Wnd {
 public:
  static constexpr const char* kClassName = "PORVEXTREELISTCTRL";
  CTreeListCtrl();
  ~CTreeListCtrl() override;

  // Takes the place of the dialog's custom control and builds the header,
  // the tree and the scroll bar; false when it cannot.
  bool SubclassDlgItem(std::uint32_t id, platform::Dialog* dialog);
  void RecalcLayout();
  // Sorts the children of every item below the top level.
  void SortAllLevels(int column, bool ascending);
  void HScroll(int code, int position = 0);

  CComboTreeCtrl* Tree() const { return tree_; }
  QWidget* Header() const;
  QScrollBar* ScrollBar() const { return bar_; }
  // The scroll bar as the window system sees it: range 0..max, page.
  int ScrollMax() const { return scrollMax_; }
  int ScrollPage() const { return scrollPage_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;

 private:
  // The bar at `position` (within its range), the tree's offset and the
  // header's place following it.
  void ScrollTo(int position);
  class Header_;
  CComboTreeCtrl* tree_ = nullptr;
  Header_* header_ = nullptr;
  QScrollBar* bar_ = nullptr;
  int scrollMax_ = 0, scrollPage_ = 0;
  bool laying_ = false;
};
