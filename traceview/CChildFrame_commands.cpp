// Child frame: its messages and commands (zoom, wrap, levels, panes), the
// reopening of the panes and the reload of a document in place.
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

#include "controls/CCoreDockingControlBar.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CDocJobThread.h"
#include "documents/TraceFileHeader.h"
#include "generator/ui/CGenCodeFrame.h"
#include "generator/ui/CGenCodeView.h"
#include "graphs/draw/CBUFrameWnd.h"
#include "platform/core/Profile.h"
#include "search/CSearchOptions.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/MdiFrameWnd.h"
#include "platform/ui/View.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CTraPool.h"
#include "trace/CViewSettings.h"
#include "trace/CViewSettingsServices.h"
#include "traceview/CChildFrame.h"
#include "traceview/CChildFrameHost.h"
#include "traceview/CTraceView.h"
#include "traceview/CFileInfoDlg.h"

namespace {

bool IsShownPane(const CCoreDockingControlBar* pane) { return pane != nullptr && !pane->isHidden(); }

}  // namespace

void CChildFrame::RegisterHandlers() {
  OnMessage(kMsgPostedBroadcast, [this](platform::WPARAM wParam, platform::LPARAM) -> platform::LRESULT {
    const auto* record = reinterpret_cast<const ViewBroadcast*>(wParam);
    if (record == nullptr) return 0;
    BroadcastToPanes(record->message, record->wParam, record->lParam, true, false);
    return 0;
  });
  OnMessage(kMsgIdleUpdateCmdUI, [this](platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
    UpdateCommandUi();
    if (platform::MdiFrameWnd* main = GetMdiFrame()) main->UpdateCommandUi();
    return 0;
  });
  OnMessage(kMsgReloadDocument, [this](platform::WPARAM wParam, platform::LPARAM) -> platform::LRESULT {
    ReloadDocument(reinterpret_cast<platform::Document*>(wParam));
    return 0;
  });

  OnCommandId(kCmdZoomIn, [this] { Zoom(+1); });
  OnUpdateId(kCmdZoomIn, [this](platform::CmdUI& ui) { ui.Enable(displayOptions_ && displayOptions_->ZoomLevel < kMaxZoom); });
  OnCommandId(kCmdZoomOut, [this] { Zoom(-1); });
  OnUpdateId(kCmdZoomOut, [this](platform::CmdUI& ui) { ui.Enable(displayOptions_ && displayOptions_->ZoomLevel > 0); });
  OnCommandId(kCmdWrap, [this] { ToggleWrap(); });
  OnUpdateId(kCmdWrap, [this](platform::CmdUI& ui) {
    ui.Enable(true);
    ui.SetCheck(displayOptions_ && displayOptions_->Wrap != 0 ? 1 : 0);
  });
  OnCommandId(kCmdNavigator, [this] { ToggleNavigator(); });
  OnUpdateId(kCmdNavigator, [this](platform::CmdUI& ui) {
    ui.Enable(!IsGeneratorDocument());
    ui.SetCheck(IsShownPane(navigatorPane_) ? 1 : 0);
  });
  // Edit as text: shows (and focuses) or hides a generator document's
  // script editor.
  OnCommandId(kCmdEditAsText, [this] {
    if (scriptEditorPane_ == nullptr) return;
    const bool show = !IsShownPane(scriptEditorPane_);
    ShowPane(scriptEditorPane_, show, false);
    if (show && scriptEditorPane_->widget() != nullptr) scriptEditorPane_->widget()->setFocus();
  });
  OnUpdateId(kCmdEditAsText, [this](platform::CmdUI& ui) {
    ui.Enable(scriptEditorPane_ != nullptr);
    ui.SetCheck(scriptEditorPane_ != nullptr && IsShownPane(scriptEditorPane_) ? 1 : 0);
  });
  OnCommandId(kCmdErrorSummary, [this] { OnErrorSummary(); });
  OnUpdateId(kCmdErrorSummary, [this](platform::CmdUI& ui) {
    ui.Enable(HasTrafficSummary() && TrafficSummaryReady());
    ui.SetCheck(reportBuilt_ && IsShownPane(trafficSummaryPane_) && IsErrorReportSelected() ? 1 : 0);
  });
  OnCommandId(kCmdTrafficSummary, [this] { ToggleTrafficSummary(); });
  OnUpdateId(kCmdTrafficSummary, [this](platform::CmdUI& ui) {
    ui.Enable(HasTrafficSummary() && TrafficSummaryReady());
    ui.SetCheck(IsShownPane(trafficSummaryPane_) ? 1 : 0);
  });
  OnCommandId(kCmdBusUtilization, [this] { ToggleBusUtilization(); });
  OnUpdateId(kCmdBusUtilization, [this](platform::CmdUI& ui) {
    CAnalyzerDoc* document = GetAnalyzerDoc();
    ui.Enable(HasBusUtilizationGraphs() && TrafficSummaryReady() && document->GetHeader() != nullptr && document->GetHeader()->GetItemCount() >= 1 &&
              !IsGeneratorDocument());
    ui.SetCheck(IsShownPane(busUtilizationPane_) ? 1 : 0);
  });
  for (std::uint32_t tracker : {kCmdLinkTracker, kCmdFrameTracker}) {
    OnCommandId(tracker, [] {});
    OnUpdateId(tracker, [](platform::CmdUI&) {});
  }
  OnCommandId(kCmdData, [] {});
  OnUpdateId(kCmdData, [](platform::CmdUI& ui) { ui.Enable(false); });
  OnCommandRange(kCmdFirstLevel, kCmdLastLevel, [this](std::uint32_t id) { OnLevelCommand(id); });
  OnUpdateRange(kCmdFirstLevel, kCmdLastLevel, [this](platform::CmdUI& ui) { OnUpdateLevelCommand(ui); });
  // The trace file's information text in its dialog.
  OnCommandId(kCmdFileInformation, [this] {
    CAnalyzerDoc* document = GetAnalyzerDoc();
    if (document == nullptr) return;
    std::string text;
    document->ShowFileInformation(text);
    CFileInfoDlg dialog("File Information", text, this);
    dialog.DoModal();
  });
  OnUpdateId(kCmdFileInformation, [this](platform::CmdUI& ui) {
    ui.Enable(GetAnalyzerDoc() != nullptr && !IsGeneratorDocument());
  });
  // Save: a generator document saves its edited script files (an untitled
  // one asks for a path); always enabled for it.
  OnCommandId(kCmdFileSave, [this] {
    if (platform::Document* document = GetActiveDocument(); document != nullptr && IsGeneratorDocument())
      document->DoFileSave();
  });
  OnUpdateId(kCmdFileSave, [this](platform::CmdUI& ui) { ui.Enable(IsGeneratorDocument()); });
  OnCommandId(kCmdDisplayOptions, [this] { GetChildFrameHost().RunDisplayOptions(*this); });
  OnUpdateId(kCmdDisplayOptions, [this](platform::CmdUI& ui) { ui.Enable(!IsGeneratorDocument()); });
}

bool CChildFrame::OnCmdMsg(std::uint32_t id, platform::CmdUI* ui) {
  if (id == kCmdEditorPosition && ui != nullptr && !ui->queryHandler) {
    // The editor's line and column while the script editor exists and no
    // recording runs; otherwise the update routes on.
    if (scriptEditorPane_ != nullptr && scriptEditorPane_->widget() != nullptr &&
        GetChildFrameHost().GetRecordingState() == -1) {
      // The keyboard's widget; while the program's window is not the
      // active one (a message box just closed without the window system
      // giving the focus back), the one it gets back when it is.
      QWidget* focus = QApplication::focusWidget();
      if (focus == nullptr && window() != nullptr) focus = window()->focusWidget();
      const bool inEditor = focus != nullptr && scriptEditorPane_->isAncestorOf(focus);
      auto* editor = qobject_cast<CGenCodeFrame*>(scriptEditorPane_->widget());
      if (!inEditor) ui->SetText("");
      else if (editor != nullptr && editor->CurrentView() != nullptr)
        ui->SetText(editor->CurrentView()->PositionText().toStdString());
      ui->handled = true;
      return true;
    }
    return platform::MdiChildWnd::OnCmdMsg(id, ui);
  }
  return platform::MdiChildWnd::OnCmdMsg(id, ui);
}

void CChildFrame::SendCommand(std::uint32_t id) {
  if (QueryCommandState(id).enabled) OnCommand(id);
}

// ---- zoom, wrap, levels ----------------------------------------------------------------

void CChildFrame::Zoom(int delta) {
  if (!displayOptions_) return;
  const int zoom = displayOptions_->ZoomLevel;
  if ((delta > 0 && zoom >= kMaxZoom) || (delta < 0 && zoom <= 0)) return;
  displayOptions_->ZoomLevel = zoom + delta;
  BroadcastToPanes(kMsgViewFontsChanged, 0, 0);
  BroadcastToPanes(kMsgViewDisplayChanged, 0, 0);
  BroadcastToPanes(kMsgViewRebuildRows, 0, 0);
}

void CChildFrame::ToggleWrap() {
  if (!displayOptions_) return;
  displayOptions_->Wrap = displayOptions_->Wrap != 0 ? 0 : 1;
  BroadcastToPanes(kMsgViewDisplayChanged, 0, 0);
  BroadcastToPanes(kMsgViewRebuildRows, 0, 0);
  if (platform::View* view = GetActiveView()) view->update();
}

void CChildFrame::OnLevelCommand(std::uint32_t id) {
  const int level = static_cast<int>(id - kCmdFirstLevel);
  if (!model_ || !displayOptions_ || level >= kLevelCount) return;
  const CLevelDescriptor& descriptor = GetActiveLevelDescriptor();
  const LevelMask shown = model_->GetShownLevels();
  LevelMask levels = shown;
  if (shown.Has(level)) {
    // Hiding a level hides every level built from it.
    levels.Remove(level);
    levels.Exclude(descriptor.GetDerivedLevelsOf(level, false));
  } else {
    // Showing a level shows every level it is built from.
    levels.Unite(descriptor.GetSourceLevelsOf(level, true));
  }
  if ((levels & descriptor.baseLevels).IsEmpty()) levels.Unite(shown & descriptor.baseLevels);
  displayOptions_->SetVisibleLevels(levels.Bits(), GetActiveDocument());
  BroadcastToPanes(kMsgViewLevelsChanged, 0, 0);
  BroadcastToPanes(kMsgViewDisplayChanged, 0, 0);
  BroadcastToPanes(kMsgViewRebuildRows, 0, 0);
}

void CChildFrame::OnUpdateLevelCommand(platform::CmdUI& ui) {
  const int level = static_cast<int>(ui.id - kCmdFirstLevel);
  if (!model_ || level >= kLevelCount) {
    ui.Enable(false);
    return;
  }
  const CLevelDescriptor& descriptor = GetActiveLevelDescriptor();
  const LevelMask shown = model_->GetShownLevels();
  bool enabled = false;
  if (CAnalyzerDoc* document = GetAnalyzerDoc()) {
    if (descriptor.baseLevels.Has(level)) {
      enabled = level == 0 ? document->GetHeader() != nullptr && document->GetHeader()->GetItemCount() > 0
                           : document->GetLevelItemCount(level) > 0;
    } else {
      const LevelMask sources = descriptor.GetSourceLevelsOf(level, false) & descriptor.baseLevels;
      enabled = document->CountItemsInLevels(sources) > 0;
    }
  }
  ui.Enable(enabled);
  ui.SetCheck(enabled && shown.Has(level) ? 1 : 0);
  GetChildFrameHost().RefreshLevelButton(ui.id, shown, model_->GetPendingLevels(), displayOptions_.get());
}

// ---- panes -------------------------------------------------------------------------

bool CChildFrame::HasTrafficSummary() const {
  return trafficSummaryPane_ != nullptr && dynamic_cast<TraceReportPane*>(trafficSummaryPane_->widget()) != nullptr;
}

bool CChildFrame::TrafficSummaryReady() const {
  // The report is ready whenever the document counts items on the
  // program's levels.
  CAnalyzerDoc* document = GetAnalyzerDoc();
  return document != nullptr && document->CountItemsInAppLevels() > 0;
}

void CChildFrame::NotePaneShown(const CCoreDockingControlBar* pane) {
  // The frame's display options say which panes are open, so that the
  // Display Options sheet starts from what the user sees.
  const bool report = IsShownPane(trafficSummaryPane_);
  const bool errors = report && IsErrorReportSelected();
  if (displayOptions_) {
    displayOptions_->BusUtilizationPane = IsShownPane(busUtilizationPane_) ? 1 : 0;
    displayOptions_->TrafficSummaryPane = report ? 1 : 0;
    displayOptions_->ErrorReportPane = errors ? 1 : 0;
    displayOptions_->NavigatorPane = IsShownPane(navigatorPane_) ? 1 : 0;
  }
  // The pane that changed keeps its state for the next window; the others'
  // values stay as they are (one restored pane must not clear another's).
  platform::Profile& profile = platform::Profile::User();
  if (pane == busUtilizationPane_) {
    if (!IsGeneratorDocument()) profile.WriteInt("BU", "Visible", IsShownPane(busUtilizationPane_) ? 1 : 0);
  } else if (pane == trafficSummaryPane_) {
    profile.WriteInt("Report", "Visible", report ? 1 : 0);
    profile.WriteInt("Report", "ErrorVisible", errors ? 1 : 0);
  } else if (pane == navigatorPane_) {
    profile.WriteInt("Nav", "Visible", IsShownPane(navigatorPane_) ? 1 : 0);
  }
}

namespace {

// Whether the widget takes typed text: an edit field, an editable text, a
// script editor, a spin box, an editable combo box.
bool TakesTypedText(const QWidget& w) {
  if (qobject_cast<const QLineEdit*>(&w) != nullptr || qobject_cast<const QAbstractSpinBox*>(&w) != nullptr)
    return true;
  if (auto* text = qobject_cast<const QTextEdit*>(&w)) return !text->isReadOnly();
  if (auto* text = qobject_cast<const QPlainTextEdit*>(&w)) return !text->isReadOnly();
  if (auto* combo = qobject_cast<const QComboBox*>(&w)) return combo->isEditable();
  return w.inherits("QsciScintillaBase");
}

}  // namespace

// The trace window's keys (Find Next, the go-to and hiding keys) act in
// every window of the trace window, as the window's accelerators do on the
// platform the program comes from: a key that a pane's list, tree or graph
// leaves alone reaches the frame and runs the trace view's command. Where
// text is typed the keys stay the text's.
void CChildFrame::keyPressEvent(QKeyEvent* event) {
  QWidget* focus = QApplication::focusWidget();
  platform::View* view = GetTraceView();
  if (view != nullptr && focus != nullptr && focus != view && isAncestorOf(focus) &&
      !TakesTypedText(*focus)) {
    const QKeySequence pressed(event->keyCombination());
    for (QAction* action : view->actions()) {
      if (!action->isEnabled() || !action->shortcuts().contains(pressed)) continue;
      action->trigger();
      event->accept();
      return;
    }
  }
  platform::MdiChildWnd::keyPressEvent(event);
}

bool CChildFrame::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && draggingSeparator_ && IsBottomPane(watched))
    wantedPaneHeights_[static_cast<QWidget*>(watched)] = static_cast<QWidget*>(watched)->height();
  // A pane opened in a window not shown yet is sized once the window's
  // layout holds it (should the window go from the screen first, at its
  // next showing).
  if (event->type() == QEvent::Show && sizeWhenShown_.count(static_cast<QWidget*>(watched)) != 0) {
    QPointer<CCoreDockingControlBar> shown(static_cast<CCoreDockingControlBar*>(watched));
    QTimer::singleShot(0, this, [this, shown] {
      if (shown.isNull() || !shown->isVisible() || sizeWhenShown_.erase(shown) == 0) return;
      SizeOpenedPane(shown);
    });
  }
  // (A pane hidden in a window that is not shown, as the window goes at
  // exit, has no height of the user's: the one it had shown is kept.)
  if (event->type() == QEvent::Hide && closing_.load() == 0 && isVisible() && HasUserLayout() &&
      (watched == busUtilizationPane_ || watched == trafficSummaryPane_ || watched == scriptEditorPane_)) {
    auto* pane = static_cast<CCoreDockingControlBar*>(watched);
    if (pane->isHidden() && !pane->isFloating()) closedPaneHeights_[pane] = pane->height();
  }
  if (event->type() == QEvent::Close && closing_.load() == 0 &&
      (watched == busUtilizationPane_ || watched == trafficSummaryPane_ || watched == navigatorPane_)) {
    static_cast<QWidget*>(watched)->hide();
    NotePaneShown(static_cast<CCoreDockingControlBar*>(watched));
  }
  return platform::MdiChildWnd::eventFilter(watched, event);
}

void CChildFrame::ToggleNavigator() {
  const bool show = !IsShownPane(navigatorPane_);
  ShowPane(navigatorPane_, show, false);
  NotePaneShown(navigatorPane_);
}

void CChildFrame::ToggleTrafficSummary() {
  reportBuilt_ = true;
  const bool show = !IsShownPane(trafficSummaryPane_);
  ShowPane(trafficSummaryPane_, show, false);
  if (auto* report = dynamic_cast<TraceReportPane*>(trafficSummaryPane_->widget()); report != nullptr && show)
    report->ShowForTrace();
  if (show && trafficSummaryPane_->widget() != nullptr) trafficSummaryPane_->widget()->setFocus();
  NotePaneShown(trafficSummaryPane_);
}

bool CChildFrame::IsErrorReportSelected() const {
  auto* report = trafficSummaryPane_ != nullptr ? dynamic_cast<TraceReportPane*>(trafficSummaryPane_->widget())
                                                : nullptr;
  return report != nullptr ? report->IsErrorReportSelected() : errorReportSelected_;
}

void CChildFrame::OnErrorSummary() {
  auto* report = dynamic_cast<TraceReportPane*>(trafficSummaryPane_->widget());
  const auto showWithErrorReport = [this, report] {
    ShowPane(trafficSummaryPane_, true, false);
    if (report != nullptr) {
      report->ShowForTrace();
      report->SelectErrorReport(true);
    }
    if (trafficSummaryPane_->widget() != nullptr) trafficSummaryPane_->widget()->setFocus();
    errorReportSelected_ = true;
  };
  if (!reportBuilt_) {
    reportBuilt_ = true;
    showWithErrorReport();
  } else if (!IsShownPane(trafficSummaryPane_)) {
    showWithErrorReport();
  } else if (!IsErrorReportSelected()) {
    if (report != nullptr) report->SelectErrorReport(true);
    errorReportSelected_ = true;
  } else if (report == nullptr || report->OnlyErrorReportSelected()) {
    // Only the error report is selected: the pane closes.
    ShowPane(trafficSummaryPane_, false, false);
  } else {
    // Other reports beside it stay; the error report leaves them.
    report->SelectErrorReport(false);
    errorReportSelected_ = false;
  }
  NotePaneShown(trafficSummaryPane_);
}

void CChildFrame::RecomputeGraphs() {
  auto* bar = busUtilizationPane_ != nullptr ? dynamic_cast<CBUBar*>(busUtilizationPane_->widget()) : nullptr;
  if (bar != nullptr && bar->IsInitialized()) bar->Frame()->BuildGraphs();
}

void CChildFrame::ToggleBusUtilization() {
  graphsInitialized_ = true;
  const bool show = !IsShownPane(busUtilizationPane_);
  // The pane first docks at four fifths of the window's client area, the
  // room its graph areas share (a layout the user left keeps its own).
  if (auto* bar = dynamic_cast<CBUBar*>(busUtilizationPane_->widget()); bar != nullptr && show)
    bar->SetInitialSize(size() * 8 / 10);
  ShowPane(busUtilizationPane_, show, false);
  if (show && busUtilizationPane_->widget() != nullptr) busUtilizationPane_->widget()->setFocus();
  busUtilizationPane_->repaint();
  NotePaneShown(busUtilizationPane_);
  if (platform::View* view = GetTraceView()) view->Send(kMsgViewNavigatorChanged, 0, 0);
}

void CChildFrame::RestorePanes() {
  CAnalyzerDoc* document = GetAnalyzerDoc();
  if (IsGeneratorDocument() || (document != nullptr && document->IsEmbedded()) || isHidden() || !displayOptions_) return;
  const platform::Profile& profile = platform::Profile::User();
  if (displayOptions_->TimingCalculatorPane != 0 || profile.GetInt("TimingCalc", "Visible", 0) != 0)
    SendCommand(kCmdTimingCalculations);
  const bool errorSummary = displayOptions_->ErrorReportPane != 0 || profile.GetInt("Report", "ErrorVisible", 0) != 0;
  if (displayOptions_->TrafficSummaryPane != 0 || profile.GetInt("Report", "Visible", 0) != 0)
    SendCommand(kCmdTrafficSummary);
  if (errorSummary) SendCommand(kCmdErrorSummary);
  if (displayOptions_->BusUtilizationPane != 0 || profile.GetInt("BU", "Visible", 0) != 0)
    SendCommand(kCmdBusUtilization);
}

// ---- reload ------------------------------------------------------------------------

void CChildFrame::ReloadDocument(platform::Document* document) {
  if (document == nullptr || document != GetActiveDocument() || GetTemplate() == nullptr) return;
  auto* old = dynamic_cast<CAnalyzerDoc*>(document);

  // The packet at the top of the view.
  LevelItemId packet = kNoItem;
  auto* traceView = dynamic_cast<CTraceView*>(GetTraceView());
  if (traceView != nullptr) {
    const LevelItemId top = traceView->GetTopItem();
    CTraPool* store = old != nullptr ? old->GetTraPool() : nullptr;
    packet = top != kNoItem && store != nullptr ? GetFirstLeafOfItem(*store, top) : top;
  }

  // A new level model.
  closing_ = 1;
  StopLevelModel();
  model_.reset();
  modelDocument_.reset();
  QPointer<QWidget> focus = QApplication::focusWidget();
  closing_ = 0;
  CreateLevelModel();

  // A new document of the same kind takes the views over.
  if (old != nullptr && old->GetJobThread() != nullptr) old->GetJobThread()->Stop();
  document->SetAutoDelete(false);
  platform::Document* fresh = GetTemplate()->CreateNewDocument();
  if (fresh == nullptr) return;
  const bool autoDelete = fresh->AutoDelete();
  fresh->SetAutoDelete(false);
  const std::string path = document->GetPathName();
  const std::vector<platform::DocumentView*> views = document->Views();
  for (platform::DocumentView* view : views) {
    document->RemoveView(view);
    fresh->AddView(view);
  }
  // The view's rows read their packets through the old document: they go
  // with it, so that nothing repaints them while the new one opens (its
  // message boxes let the window paint).
  if (traceView != nullptr) traceView->OnResetView(0, 0);
  // The report and its finders hold the old document: they go before it.
  auto* reportPane = trafficSummaryPane_ != nullptr ? dynamic_cast<TraceReportPane*>(trafficSummaryPane_->widget())
                                                    : nullptr;
  const bool hadReport = reportPane != nullptr && reportPane->ReleaseTrace();
  delete document;

  // The file opens again, or the window goes.
  if (!fresh->OnOpenDocument(path)) {
    fresh->SetAutoDelete(autoDelete);
    DestroyFrame();
    return;
  }
  fresh->SetAutoDelete(autoDelete);

  // The level model follows the new document.
  fresh->SetPathName(path);
  if (auto* analyzer = dynamic_cast<CAnalyzerDoc*>(fresh)) {
    analyzer->EnsureTraPool();
    AttachLevelModel(analyzer);
  }
  platform::MdiChildWnd::InitialUpdateFrame(fresh, false);

  // The panes' own contents start again.
  if (graphsInitialized_) {
    QWidget* graphs = CreateBusUtilizationFrame();
    graphs->setProperty("windowId", kBusUtilizationFrameId);
    delete busUtilizationPane_->widget();
    busUtilizationPane_->setWidget(graphs);
  }

  // The report is built again for the reloaded document.
  if (hadReport) reportPane->ShowForTrace();

  // The views start again from the reloaded document.
  BroadcastToPanes(kMsgViewReset, 0, 0);
  BroadcastToPanes(kMsgViewLevelsChanged, 0, 0);
  BroadcastToPanes(kMsgViewReapplyHiding, 0, 0);
  BroadcastToPanes(kMsgViewFontsChanged, 0, 0);
  BroadcastToPanes(kMsgViewNavigatorChanged, 1, 0);
  BroadcastToPanes(kMsgViewDisplayChanged, 0, 0);
  BroadcastToPanes(kMsgViewRebuildRows, packet != kNoItem ? 1 : 0,
                   packet != kNoItem ? static_cast<platform::LPARAM>(ItemIndex(packet)) : -1);

  // The focus goes back where it was.
  if (focus) focus->setFocus();
  OnUpdateFrameTitle();
}

// ---- find all -----------------------------------------------------------------------

CChildFrame* CChildFrame::OpenFindAllFrame(CSearchOptions& criteria) {
  platform::DocTemplate* docTemplate = GetTemplate();
  platform::Document* document = GetActiveDocument();
  if (docTemplate == nullptr || document == nullptr || IsClosing()) return nullptr;
  // The criteria as a hiding pass reads them: a packet criterion flagged to
  // match every packet is tested for real.
  criteria.ClearAlwaysMatchFlags();
  criteria.Recalc();

  platform::MdiChildWnd* made = docTemplate->CreateNewFrame(document);
  if (made == nullptr) return nullptr;
  auto* frame = dynamic_cast<CChildFrame*>(made);
  if (frame == nullptr) {
    made->OnClose();
    return nullptr;
  }
  frame->InitialUpdateFrame(document, true);
  frame->sourceFrame_ = this;
  frame->SetFindAllResults(true);

  // The new view shows the criteria's levels first: the store walks only the
  // levels of the view last rebuilt, so a pass over transactions in a view
  // of packets would find none and hide everything.
  if (frame->displayOptions_) {
    const LevelMask levels = GetActiveLevelDescriptor().GetSourceLevelsOfMask(LevelMask(criteria.LevelMask), true);
    frame->displayOptions_->SetVisibleLevels(levels.Bits(), document);
    frame->BroadcastToPanes(kMsgViewLevelsChanged, 0, 0);
  }
  // The new view hides what does not match, and what this view hides.
  frame->BroadcastToPanes(kMsgViewHideRequest, reinterpret_cast<platform::WPARAM>(model_.get()),
                          reinterpret_cast<platform::LPARAM>(&criteria));
  frame->BroadcastToPanes(kMsgViewReapplyHiding, 0, 0);
  frame->BroadcastToPanes(kMsgViewFontsChanged, 0, 0);
  frame->BroadcastToPanes(kMsgViewLevelsChanged, 0, 0);
  frame->BroadcastToPanes(kMsgViewRebuildRows, 0, 0);
  frame->MDIActivate();
  return frame;
}

CChildFrame* CChildFrame::GetSourceFrame() const { return sourceFrame_.data(); }
