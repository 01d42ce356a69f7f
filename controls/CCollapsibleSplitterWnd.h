// The splitter window of the trace child frame: panes in rows and columns
// (the child frame uses one row: the trace view in column 0 and the
// generator tools pane, 30 pixels wide, in column 1). The bars can be
// dragged only in mode 1; a column can be hidden (its panes stay alive,
// invisible) and shown again; in mode 3 the last column keeps the last 30
// pixels when the window is resized. Panes carry the framework's pane ids,
// first pane id + 16 x row + column, which follow a hidden column.
// User-interface thread.
#pragma once

#include <vector>

#include <QPointer>
#include <QWidget>

#include "platform/ui/Wnd.h"

class CCollapsibleSplitterWnd : public QWidget, public platform::Wnd {
  Q_OBJECT

 public:
  static constexpr int kFirstPaneId = 0xE900;
  static constexpr int kToolsWidth = 30;  // the fixed width of the tools column
  static constexpr int kBarSize = 4;      // the bar between two panes

  explicit CCollapsibleSplitterWnd(QWidget* parent = nullptr);
  // Stops following the focus before its panes go (the windows they close
  // while going move the focus).
  ~CCollapsibleSplitterWnd() override;

  // A splitter of fixed rows and columns (the columns it can show at most).
  bool CreateStatic(QWidget* parent, int rows, int columns);
  // Puts a pane in its place; the splitter becomes its parent.
  void SetPane(int row, int column, QWidget* pane);
  QWidget* GetPane(int row, int column) const;
  int IdFromRowCol(int row, int column) const { return kFirstPaneId + 16 * row + column; }
  // The pane id of a pane of this splitter; -1 for another widget.
  int GetPaneId(const QWidget* pane) const;
  int GetRowCount() const { return rows_; }
  int GetColumnCount() const { return columns_; }
  int GetMaxColumns() const { return maxColumns_; }

  void SetColumnInfo(int column, int ideal, int minimum);
  void GetColumnInfo(int column, int& current, int& minimum) const;
  void SetRowInfo(int row, int ideal, int minimum);
  // Lays the panes out by the ideal sizes; the last column and row take
  // what is left.
  virtual void RecalcLayout();

  // The pane that has the focus last (row and column when asked).
  QWidget* GetActivePane(int* row = nullptr, int* column = nullptr) const;
  void SetActivePane(int row, int column);

  // 1 bars can be dragged; 2 hides column 1; 3 shows it again with the
  // fixed tools width; other values are only stored.
  void SetMode(int mode);
  int GetMode() const { return mode_; }
  void HideColumn(int column);
  void ShowColumn();
  int GetHiddenColumn() const { return hiddenColumn_; }
  // The older program's build: no size handler of its own, so a resize in
  // mode 3 keeps the plain column sizing instead of pinning the tools column.
  void SetOlderBuild(bool older) { olderBuild_ = older; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct Info {
    int ideal = 0;
    int minimum = 0;
    int current = 0;
  };
  struct Pane {
    QPointer<QWidget> widget;
    int id = 0;
  };
  Pane* FindPane(int id);
  const Pane* FindPane(int id) const;
  // The column bar under x (the bar right of that column), or -1.
  int ColumnBarAt(int x) const;
  void Layout(std::vector<Info>& infos, int count, int total);
  void FollowFocus(QWidget* now);

 private:  // state
  int mode_ = 0;
  int hiddenColumn_ = -1;
  bool olderBuild_ = false;
  int rows_ = 0;
  int columns_ = 0;
  int maxColumns_ = 0;
  std::vector<Info> columnInfo_;  // maxColumns_ slots
  std::vector<Info> rowInfo_;
  std::vector<Pane> panes_;
  QPointer<QWidget> activePane_;
  int trackingBar_ = -1;  // the column whose right bar is dragged
};
