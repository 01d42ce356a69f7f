// The report frame of a trace: builds the trace's error summary and
// traffic summary for a range, fills tables only when they are shown or
// written, keeps table colours with the display options and steps the
// trace view through the events of the selected cell with its navigation
// bar. Lives in the child frame's "Traffic Summary" pane.
#pragma once

#include <memory>
#include <string>

#include "documents/CReportCellEvents.h"
#include "reports/CReportFrame.h"
#include "traceview/CChildFrame.h"

class CAnalyzerDoc;
class CDisplayOptions;
class CTraceView;
class QLabel;
class QLineEdit;
class QPushButton;

// The trace view as the finders see it.
class TraceViewEvents : public ReportEventView {
 public:
  explicit TraceViewEvents(CChildFrame* frame) : frame_(frame) {}
  CAnalyzerDoc* GetDocument() override;
  CViewSettings* GetLevelModel() override;
  // Adds the level (with the levels it is built from) to the trace view's
  // shown levels, as the level bar does.
  void ShowLevel(int level) override;
  void GoToItem(LevelItemId item, bool select) override;
  void UnhideItem(LevelItemId item) override;

 private:
  CTraceView* View() const;
  CChildFrame* frame_;
};

// The navigation bar (dialog 2057).
class CReportNavigationBar : public QWidget {
 public:
  static constexpr std::uint32_t kTemplateId = 2057;
  static constexpr std::uint32_t kUpId = 2771;
  static constexpr std::uint32_t kDownId = 2772;
  static constexpr std::uint32_t kTextId = 2773;
  static constexpr std::uint32_t kEditId = 2774;
  static constexpr std::uint32_t kGoId = 2775;

  explicit CReportNavigationBar(QWidget* parent = nullptr);
  void Enable(bool on);
  void SetPosition(const std::string& text, std::int32_t number);
  bool IsEnabled() const { return enabled_; }
  std::string GetStaticText() const;
  std::string GetEditText() const;
  void SetEditText(const std::string& text);

  std::int32_t total = 0;
  std::string caption;
  std::string levelName = "Packet";

  QLineEdit* edit;
  QPushButton* go;
  QPushButton* up;
  QPushButton* down;
  QLabel* text;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool enabled_ = false;
};

class CTraceReportFrame : public CReportFrame, public TraceReportPane {
 public:
  explicit CTraceReportFrame(CChildFrame* frame, QWidget* parent = nullptr);
  ~CTraceReportFrame() override;

  void SetTrace(CAnalyzerDoc* document);
  void SetDisplayOptions(const CDisplayOptions* options) { options_ = options; }
  void RebuildReport();
  void ShowSelectRangeButton(bool show);
  void SetRange(std::int32_t first, std::int32_t last) { rangeFirst_ = first, rangeLast_ = last; }

  void FillTables(const std::vector<CReportTable*>& tables) override;
  void ShowSelectedTables() override;
  void SelectCell(CReportCell* cell, CReportTableView* view) override;

  // The navigation commands.
  void OnGo();
  void OnPrevious();
  void OnNext();
  void OnSelectRange();
  // Table colours from the display options.
  void RefreshColors();

  CReportNavigationBar* NavigationBar() const { return bar_; }

  // TraceReportPane (the child frame's side)
  void ShowForTrace() override;
  void RebuildForTrace() override;
  void ClearForTrace() override;
  void SelectErrorReport(bool select) override;
  bool IsErrorReportSelected() override { return IsReportSelected(32000); }
  bool OnlyErrorReportSelected() override;
  bool ReleaseTrace() override;
  CAnalyzerDoc* GetTrace() const { return document_; }

 private:
  void UpdatePosition();

  CChildFrame* frame_;
  CReportNavigationBar* bar_;
  TraceViewEvents events_;
  std::int32_t rangeFirst_ = -1;
  std::int32_t rangeLast_ = -1;
  const CDisplayOptions* options_ = nullptr;
  CAnalyzerDoc* document_ = nullptr;
  QAction* rangeAction_ = nullptr;
};

// Installs the trace report frame as the content of every trace child
// frame's "Traffic Summary" pane, the hidden-item question (dialog 2059)
// of the finders, and empties the private folder of report pages.
void InstallTraceReports();
