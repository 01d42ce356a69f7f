// The window that shows one report: a toolbar (save, e-mail, print, text,
// options), the tree of report names, a stack of up to 15 table views for
// the selected reports and, in text mode, the whole page in a browser
// pane. The trace report frame derives from it. User-interface thread.
#pragma once

#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "documents/CReport.h"
#include "platform/ui/MailClient.h"
#include "platform/ui/Wnd.h"

class QPrinter;
class QPainter;
class QLabel;
class QMenu;
class QTextBrowser;
class QToolBar;
class CReportFrame;

// The option flags the table views read.
struct ReportViewOptions {
  int rowSelection = 0;
  int grid = 1;
  int tightColumns = 0;
  int multiSelect = 0;
};

class CReportTreeView : public QTreeWidget {
 public:
  explicit CReportTreeView(CReportFrame* frame);
  void GetSelectedTables(std::vector<CReportTable*>& tables) const;
  void GetSelectedIds(std::vector<std::int32_t>& ids) const;
  void SelectIds(const std::vector<std::int32_t>& ids);
  void ClearSelection(bool state, QTreeWidgetItem* except);
  void DeleteAll();
  // A click on an item (ctrl: toggle it among the selected).
  void ClickItem(QTreeWidgetItem* item, bool ctrl);
  int GetSelectedCount() const { return selectedCount_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void Collect(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& out) const;
  std::vector<QTreeWidgetItem*> AllItems() const;

  CReportFrame* frame_;
  int selectedCount_ = 0;
  bool suppress_ = false;
};

// The band at the left edge of a table view: the table's background colour
// and its full name written upwards, abbreviated in the middle to fit, with
// bullets between the names of its path.
class CReportCaptionStrip : public QWidget {
 public:
  CReportCaptionStrip();
  // path: the table's full name with "\\" between its names.
  void SetTitle(const std::string& path);
  void SetColor(COLORREF color);
  // The text as drawn at the strip's height.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString path_;
  QColor color_;
};

class CReportTableView : public QWidget {
 public:
  CReportTableView(CReportFrame* frame, const ReportViewOptions* options);
  void ShowTable(CReportTable* table);
  CReportTable* GetTable() const { return table_; }
  QTableWidget* List() const { return list_; }
  // The data row shown at a position (the table's rows in display order).
  CReportRow* RowAt(int row) const;
  void ApplyGridLines();
  void ClearSelection();
  // A heading click: sorts by the column (the same column again flips).
  void SortByColumn(int column);
  // A cell chosen by mouse or keys.
  void SelectCellAt(int row, int column);
  void SetStripColor(COLORREF color);
  CReportCaptionStrip* Strip() const { return strip_; }
  std::string GetTitle() const { return title_; }
  // The text shown in place of a table, empty while a table shows.
  std::string GetMessage() const;
  // Draws one cell of a row as the options say (the list's cell painter).
  void DrawCell(QPainter& painter, const QRect& rect, const QModelIndex& index) const;
  // Each column as wide as its share of the list's width, never narrower
  // than its least width (its widest text).
  void ApplyColumnWidths();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Fill();
  // The widths of the table's columns, measured once per caption row.
  void MeasureColumns();

  CReportFrame* frame_;
  const ReportViewOptions* options_;
  CReportCaptionStrip* strip_;
  QLabel* message_;
  QTableWidget* list_;
  CReportTable* table_ = nullptr;
  std::vector<CReportRow*> order_;
  std::string title_;
  int selectedRow_ = -1, selectedColumn_ = -1;
  bool filling_ = false;
  bool dividerDragged_ = false;  // a heading divider moved under the mouse
};

class CReportTablesFrame : public QSplitter {
 public:
  static constexpr int kMaxViews = 15;
  CReportTablesFrame(CReportFrame* frame, const ReportViewOptions* options);
  void SetVisibleCount(int n);
  int GetVisibleCount() const { return visible_; }
  void ShowTable(int i, CReportTable* table);
  CReportTableView* View(int i) const { return views_[static_cast<std::size_t>(i)]; }
  void RefreshGridLines();
  // Paints every table's rows again (an option of their drawing changed).
  void RedrawTables();
  void DeselectOthers(CReportTableView* view);
  void Clear();

 private:
  std::vector<CReportTableView*> views_;
  int visible_ = 1;
};

class CReportFrame : public QWidget, public platform::Wnd {
 public:
  explicit CReportFrame(QWidget* parent = nullptr);
  ~CReportFrame() override;

  // Takes ownership of the report and shows it.
  void ShowReport(CReport* report);
  void ClearReport();
  void SelectReport(std::int32_t id, bool withChildren, bool keepSelection);
  void DeselectReport(std::int32_t id, bool withChildren);
  bool IsReportSelected(std::int32_t id) const;
  void GetSelectedReports(std::vector<std::int32_t>& ids) const;
  void CollectChildReports(std::int32_t id, std::vector<std::int32_t>& ids) const;
  std::string GetTitle() const { return report_ ? report_->GetTitle() : std::string(); }
  CReport* GetReport() const { return report_.get(); }
  void LoadSettings();
  void SaveSettings();

  virtual void FillTables(const std::vector<CReportTable*>& tables) {}
  virtual void ShowSelectedTables();
  virtual void SelectCell(CReportCell* cell, CReportTableView* view);

  CReportTreeView* Tree() const { return tree_; }
  CReportTablesFrame* Tables() const { return tables_; }
  QTextBrowser* HtmlView() const { return html_; }
  QToolBar* ToolBar() const { return toolBar_; }
  CReportCell* GetSelectedCell() const { return selectedCell_; }
  bool IsTextMode() const { return textMode_ != 0; }
  const ReportViewOptions& Options() const { return options_; }
  const std::string& GetTempPath() const { return tempPath_; }

  // The commands (also reached through OnCommand by id).
  void OnSave();
  void OnText();
  void OnPrint();
  void OnSend();

  // Prints the report's page onto the printer; false when it could not.
  bool Print(QPrinter& printer);

  // Runs the command, then shows the new state on the toolbar's buttons.
  bool OnCommand(std::uint32_t id) override;
  // The toolbar's buttons take the enabled and checked state of their
  // commands' update handlers.
  void UpdateToolBar();

 protected:
  bool HasTables() const { return report_ && report_->GetTableCount() > 0; }
  void resizeEvent(QResizeEvent* event) override;
  void FillAllTables();
  void DeleteTempFile(bool quiet);
  QWidget* navigationBar_ = nullptr;  // a derived frame's bar below the toolbar

 private:
  void BuildTree();
  // The tree's column as wide as the report asks (while the user has not
  // moved the divider since).
  void ApplyTreeWidth();

  ReportViewOptions options_;
  QToolBar* toolBar_;
  QSplitter* splitter_;
  std::unique_ptr<CReport> report_;
  int textMode_ = 0;
  std::string tempPath_;
  CReportTreeView* tree_;
  CReportTablesFrame* tables_;
  QTextBrowser* html_;
  QMenu* optionsMenu_;
  QAction* optionsButton_ = nullptr;
  int treeWidth_ = 0;  // pixels; 0 once the user moved the divider
  CReportCell* selectedCell_ = nullptr;
  std::string profileSection_ = "Report";
};

// Hands the subject and the attachment to the mail program (by default
// the desktop's, platform::SendWithMailClient). Tests replace it.
using MailSender = std::function<platform::MailResult(const std::string& subject, const std::string& attachment)>;
MailSender SetMailSender(MailSender sender);
