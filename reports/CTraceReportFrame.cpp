/*
 * Builds the error and traffic summary of a trace for a packet range and ties its cells to the
 * trace view. RebuildReport creates the report for rangeFirst_ to rangeLast_, and FillTables adds
 * the rows of tables that are still empty. Selecting a cell gives its event count to the
 * navigation bar, whose Go, Up and Down commands then move that cell's finder. SetTrace has to run
 * before RebuildReport, because nothing is built while document_ is null.
 */
#include "reports/CTraceReportFrame.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <algorithm>
#include <charconv>

#include "controls/CAutoRepeatButton.h"
#include "displayoptions/CDisplayOptions.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CommandIds.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "reports/ReportDialogs.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraPool.h"
#include "trace/CViewSettings.h"
#include "trace/WindowMessageIds.h"
#include "traceview/CRangeDlg.h"
#include "traceview/CTraceView.h"

// ---- the trace view for the finders ------------------------------------------------------

CTraceView* TraceViewEvents::View() const {
  // The cast also gives null when the frame has no trace view or one of another type, so callers
  // have to test the result.
  return frame_ != nullptr ? dynamic_cast<CTraceView*>(frame_->GetTraceView()) : nullptr;
}

CAnalyzerDoc* TraceViewEvents::GetDocument() { return frame_ != nullptr ? frame_->GetAnalyzerDoc() : nullptr; }

CViewSettings* TraceViewEvents::GetLevelModel() {
  CTraceView* view = View();
  return view != nullptr ? view->GetViewSettings() : nullptr;
}

// Goes through the frame's command handler instead of changing the model here: level 2 sends
// kCmdFirstLevel + 2. A level already shown sends nothing.
void TraceViewEvents::ShowLevel(int level) {
  CViewSettings* model = GetLevelModel();
  if (frame_ == nullptr || model == nullptr || model->GetShownLevels().Has(level)) return;
  frame_->OnCommand(kCmdFirstLevel + static_cast<std::uint32_t>(level));
}

void TraceViewEvents::GoToItem(LevelItemId item, bool select) {
  if (CTraceView* view = View()) view->GoToItem(item, select);
}

void TraceViewEvents::UnhideItem(LevelItemId item) {
  CViewSettings* model = GetLevelModel();
  CAnalyzerDoc* document = GetDocument();
  if (model == nullptr) return;
  // Without a document no parent can be looked up, so the loop ends after the item itself. An item
  // that is not hidden ends it at once, and its ancestors are not looked at.
  CTraPool* store = document != nullptr ? document->GetTraPool() : nullptr;
  // The item and its hidden ancestors, up to the first one shown.
  for (LevelItemId at = item; at != kNoItem && (model->GetFlags(at) & ViewFlag::kHiddenNotCollapsed) != 0;
       at = store != nullptr ? store->GetParent(at) : kNoItem) {
    model->RequestUnhide(at);
  }
}

// ---- the navigation bar ---------------------------------------------------------------------

CReportNavigationBar::CReportNavigationBar(QWidget* parent) : QWidget(parent) {
  setObjectName("ReportNavigationBar");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 1, 2, 1);
  edit = new QLineEdit;
  edit->setObjectName(QString::number(kEditId));
  edit->setFixedWidth(70);
  // The three buttons repeat their command while held; each sends it to
  // the report frame.
  go = new CAutoRepeatButton("Go", kGoId, this);
  go->setObjectName(QString::number(kGoId));
  up = new CAutoRepeatButton(QString::fromUtf8("\u25B2"), kUpId, this);
  up->setObjectName(QString::number(kUpId));
  down = new CAutoRepeatButton(QString::fromUtf8("\u25BC"), kDownId, this);
  down->setObjectName(QString::number(kDownId));
  for (QPushButton* b : {up, down}) b->setFixedWidth(22);
  text = new QLabel;
  text->setObjectName(QString::number(kTextId));
  layout->addWidget(edit);
  layout->addWidget(go);
  layout->addWidget(up);
  layout->addWidget(down);
  layout->addWidget(text, 1);
  // Has to come last, since Enable touches all five controls. levelName still has its default
  // here, so the text reads "of ### - Packet ###".
  Enable(false);
}

// Switching off also resets the number and text, while switching on leaves the old ones until
// SetPosition is called. Neither changes total or caption.
void CReportNavigationBar::Enable(bool on) {
  enabled_ = on;
  for (QWidget* w : std::initializer_list<QWidget*>{edit, go, up, down, text}) w->setEnabled(on);
  if (!on) {
    edit->setText("0");
    text->setText(QString::fromStdString("of ### - " + levelName + " ###"));
  }
}

// An empty position means there is no current event: the number becomes 0 and the caption stands
// alone. Otherwise caption "of 3" and position "Packet #12" give "of 3  -  Packet #12", so caption
// must be set before this call.
void CReportNavigationBar::SetPosition(const std::string& position, std::int32_t number) {
  if (!position.empty()) {
    edit->setText(QString::number(number));
    text->setText(QString::fromStdString(caption + "  -  " + position));
  } else {
    edit->setText("0");
    text->setText(QString::fromStdString(caption));
  }
}

std::string CReportNavigationBar::GetStaticText() const { return text->text().toStdString(); }
std::string CReportNavigationBar::GetEditText() const { return edit->text().toStdString(); }
void CReportNavigationBar::SetEditText(const std::string& t) { edit->setText(QString::fromStdString(t)); }

// Clicks the buttons, so a key takes the same command path as the mouse. The handled keys are
// consumed even when their button is disabled; the base class would pass them on to the parent
// widget.
void CReportNavigationBar::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (go->isEnabled()) go->click();
      return;
    case Qt::Key_Up:
      if (up->isEnabled()) up->click();
      return;
    case Qt::Key_Down:
      if (down->isEnabled()) down->click();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

// ---- the trace report frame -----------------------------------------------------------------

CTraceReportFrame::CTraceReportFrame(CChildFrame* frame, QWidget* parent)
    : CReportFrame(parent), frame_(frame), events_(frame) {
  setWindowTitle("Traffic Summary");
  bar_ = new CReportNavigationBar;
  navigationBar_ = bar_;
  // Index 1 puts the bar after the layout's first item. Inserting it also gives the bar its
  // parent, which is why it was created without one.
  if (auto* box = qobject_cast<QVBoxLayout*>(layout())) box->insertWidget(1, bar_);
  // Must precede Enable(false), which writes levelName into the bar's text; the bar's constructor
  // could only use the default name.
  bar_->levelName = GetActiveLevelDescriptor().GetLevelName(0);
  bar_->Enable(false);
  OnCommandId(CReportNavigationBar::kGoId, [this] { OnGo(); });
  OnCommandId(CReportNavigationBar::kUpId, [this] { OnPrevious(); });
  OnCommandId(CReportNavigationBar::kDownId, [this] { OnNext(); });
  QObject::connect(bar_->edit, &QLineEdit::returnPressed, this, [this] { OnGo(); });
  OnCommandId(kCmdReportSelectRange, [this] { OnSelectRange(); });
  // Only the colours are brought up to date on this message; the report's rows stay as they are.
  OnMessage(kMsgViewRebuildRows, [this](platform::WPARAM, platform::LPARAM) {
    RefreshColors();
    return 0;
  });
  ShowSelectRangeButton(false);
}

CTraceReportFrame::~CTraceReportFrame() = default;

void CTraceReportFrame::ShowSelectRangeButton(bool show) {
  // rangeAction_ doubles as the state: it is null exactly while the button is absent, so asking
  // for the present state again does nothing.
  if (show && rangeAction_ == nullptr) {
    ToolBar()->addSeparator();
    rangeAction_ = ToolBar()->addAction("Select range");
    rangeAction_->setToolTip("Select range");
    QObject::connect(rangeAction_, &QAction::triggered, this, [this] { OnSelectRange(); });
  } else if (!show && rangeAction_ != nullptr) {
    ToolBar()->removeAction(rangeAction_);
    // removeAction only takes the action off the toolbar and does not destroy it, hence the
    // explicit delete.
    delete rangeAction_;
    rangeAction_ = nullptr;
  }
}

// Resets the range to the whole trace but builds nothing. 500 packets give 0 to 499; an empty
// trace gives 0 to -1, the same as no document.
void CTraceReportFrame::SetTrace(CAnalyzerDoc* document) {
  document_ = document;
  rangeFirst_ = 0;
  rangeLast_ = document != nullptr ? static_cast<std::int32_t>(document->GetLevelItemCount(0)) - 1 : -1;
}

void CTraceReportFrame::RebuildReport() {
  if (document_ == nullptr) return;
  auto* report = new CReport(document_->GetTitle(), 512);
  report->SetEventView(&events_);
  document_->FillErrorSummary(*report, rangeFirst_, rangeLast_, options_);
  // Takes no range, unlike the error summary above: the rows of these tables are filled for the
  // range later, in FillTables.
  document_->BuildTrafficSummaryTables(*report);
  ShowReport(report);
  // Has to follow ShowReport, because RefreshColors works on the report that GetReport returns.
  RefreshColors();
}

void CTraceReportFrame::FillTables(const std::vector<CReportTable*>& tables) {
  if (document_ == nullptr || GetReport() == nullptr) return;
  for (CReportTable* table : tables) {
    // Having no rows is the mark of a table not yet filled. A filled table is therefore never
    // refilled when the range changes, so SetRange needs a RebuildReport after it to affect such
    // tables.
    if (table->rows.empty()) document_->FillTrafficSummaryTable(table->id, *GetReport(), rangeFirst_, rangeLast_, options_);
  }
}

void CTraceReportFrame::ShowSelectedTables() {
  CReportFrame::ShowSelectedTables();
  // The bar stays off until SelectCell gets a cell with a count of at least 1.
  bar_->Enable(false);
}

void CTraceReportFrame::SelectCell(CReportCell* cell, CReportTableView* view) {
  // The base class goes first because UpdatePosition below reads the selection back through
  // GetSelectedCell.
  CReportFrame::SelectCell(cell, view);
  if (cell != nullptr && cell->finder != nullptr) cell->finder->ShowCurrent();
  if (cell != nullptr && cell->count >= 1) {
    bar_->Enable(true);
    bar_->caption = cell->GetNavigationCaption();
    bar_->total = cell->count;
    // The number of events the finder can step through takes precedence over the cell's printed
    // count, as total is the limit for Go and the wrap point for Up and Down. With a null finder
    // both casts fail and the cell's count remains.
    if (auto* data = dynamic_cast<CReportCellDataEvents*>(cell->finder)) bar_->total = data->GetEventCount();
    if (auto* list = dynamic_cast<CReportCellListEvents*>(cell->finder)) bar_->total = list->GetEventCount();
    UpdatePosition();
  } else {
    bar_->Enable(false);
  }
}

void CTraceReportFrame::UpdatePosition() {
  CReportCell* cell = GetSelectedCell();
  if (cell == nullptr || cell->finder == nullptr) {
    bar_->SetPosition({}, 0);
    return;
  }
  bar_->SetPosition(cell->finder->GetText(), cell->finder->GetCurrentNumber());
}

void CTraceReportFrame::OnGo() {
  if (!bar_->IsEnabled()) return;
  const std::string text = bar_->GetEditText();
  long n = 0;
  // from_chars skips no blanks and takes no plus sign, and the end test demands that the whole
  // text was read: "3a" stops after the 3 and is refused. A number too large for long sets ec and
  // is refused too.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  const bool number = !text.empty() && ec == std::errc() && end == text.data() + text.size();
  if (!number || n < 1 || n > bar_->total) {
    platform::MessageBox("Please enter an integer between 1 and " + platform::StrFormat("%ld", static_cast<long>(bar_->total)));
    return;
  }
  CReportCell* cell = GetSelectedCell();
  if (cell == nullptr || cell->finder == nullptr) return;
  // The cast loses nothing, since n was checked to lie between 1 and total, itself a 32-bit value.
  cell->finder->GoTo(static_cast<std::int32_t>(n));
  UpdatePosition();
}

void CTraceReportFrame::OnPrevious() {
  CReportCell* cell = GetSelectedCell();
  if (cell == nullptr) {
    platform::MessageBox("No cell selected. Select cell first.");
    return;
  }
  if (cell->finder == nullptr) return;
  cell->finder->Previous();
  // Stepping is circular: with a total of 3, Previous on event 1 ends at event 3.
  cell->finder->Wrap(bar_->total, 1);
  UpdatePosition();
}

void CTraceReportFrame::OnNext() {
  CReportCell* cell = GetSelectedCell();
  if (cell == nullptr) {
    platform::MessageBox("No cell selected. Select cell first.");
    return;
  }
  if (cell->finder == nullptr) return;
  cell->finder->Next();
  // The same wrap in the other direction: with a total of 3, Next on event 3 ends at event 1.
  cell->finder->Wrap(bar_->total, 1);
  UpdatePosition();
}

void CTraceReportFrame::OnSelectRange() {
  if (document_ == nullptr) return;
  const std::uint32_t packets = document_->GetLevelItemCount(0);
  // packets is unsigned, so without this return packets - 1 below would become 4294967295 for an
  // empty trace.
  if (packets == 0) return;
  CRangeDlg dialog(this, document_, "Select range", MakeItemId(0, 0), MakeItemId(0, packets - 1));
  if (dialog.DoModal() != platform::IDOK) return;
  // The dialog returns item ids, while the range is kept as plain packet indexes with both ends
  // included.
  rangeFirst_ = static_cast<std::int32_t>(ItemIndex(dialog.GetFrom()));
  rangeLast_ = static_cast<std::int32_t>(ItemIndex(dialog.GetTo()));
  RebuildReport();
}

void CTraceReportFrame::RefreshColors() {
  if (document_ == nullptr || GetReport() == nullptr) return;
  const CDisplayOptions* options = options_;
  // Options set on this frame win; the child frame's are only the fallback.
  if (options == nullptr && frame_ != nullptr) options = frame_->GetDisplayOptions();
  if (options == nullptr) return;
  for (CReportTable* table : GetReport()->GetTables()) {
    if (table->colorId != -1) table->background = options->GetGroupColor(table->colorId);
  }
  // Runs after the loop above because the strips copy the background just stored in their table.
  for (int i = 0; i < CReportTablesFrame::kMaxViews; ++i) {
    CReportTableView* view = Tables()->View(i);
    if (view->GetTable() != nullptr) view->SetStripColor(view->GetTable()->background);
  }
  update();
}

void CTraceReportFrame::ShowForTrace() {
  if (frame_ == nullptr) return;
  CAnalyzerDoc* document = frame_->GetAnalyzerDoc();
  // Showing the pane again for the same document keeps the report and the selected range.
  // Otherwise SetTrace puts the range back to the whole trace.
  if (GetReport() != nullptr && document == document_) return;
  SetTrace(document);
  SetDisplayOptions(frame_->GetDisplayOptions());
  RebuildReport();
}

// Keeps the selected range when a trace is already set, unlike the path through ShowForTrace,
// which starts with all packets.
void CTraceReportFrame::RebuildForTrace() {
  if (document_ == nullptr) {
    ShowForTrace();
    return;
  }
  RebuildReport();
}

void CTraceReportFrame::ClearForTrace() { ClearReport(); }

void CTraceReportFrame::SelectErrorReport(bool select) {
  if (select) SelectReport(32000, false, false);
  else DeselectReport(32000, true);
}

// True when each selected report is 32000 or one that CollectChildReports adds for it. An empty
// selection also gives true, since all_of holds for an empty range.
bool CTraceReportFrame::OnlyErrorReportSelected() {
  std::vector<std::int32_t> selected, errors{32000};
  GetSelectedReports(selected);
  CollectChildReports(32000, errors);
  return std::all_of(selected.begin(), selected.end(), [&](std::int32_t id) {
    return std::find(errors.begin(), errors.end(), id) != errors.end();
  });
}

bool CTraceReportFrame::ReleaseTrace() {
  const bool hadReport = GetReport() != nullptr;
  // Cleared before the report is taken down, so that a FillTables or RefreshColors call during
  // ShowReport returns early instead of using the document.
  document_ = nullptr;
  if (hadReport) ShowReport(nullptr);
  return hadReport;
}

// ---- installation ----------------------------------------------------------------------------

void InstallTraceReports() {
  // The pane keeps the address of the child frame, in frame_ and in events_, so the child frame
  // has to outlive it.
  SetTrafficSummaryFactory([](CChildFrame& frame) -> QWidget* { return new CTraceReportFrame(&frame); });
  InstallNavModeQuestion();
  CleanReportTempFolder();
}
