#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/CMainFrame_recopts.h"

#include <algorithm>
#include <map>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include "documents/CommandIds.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/DravoRecorder.h"
#include "legacy/DravoTraffic.h"
#include "legacy/LegacyIds.h"
#include "documents/RecordingOptions.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CRecordingGauge.h"
#include "legacy/dravo/CRequestEndpointAssociation.h"
#include "legacy/dravo/CProgressDlg.h"
#include "legacy/dravo/DravoAbout.h"
#include "legacy/dravo/UnitSetupDialogs.h"
#include "legacy/dravo/DispOptsPSheetUsb.h"
#include "legacy/dravo/TimingCalculatorDlg.h"
#include "legacy/recopts/CPowerConnectionDlg.h"
#include "legacy/DravoDefinitions.h"
#include "legacy/view/CScrutanelView.h"
#include "legacy/view/PrintSetup.h"
#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/core/System.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/ProgramActivation.h"
#include "platform/ui/QtSupport.h"

namespace legacy {

namespace {

// The window of a child frame in the MDI area. Closing it takes it out of
// the area at once and ends the frame's own modal dialogs as cancelled; the
// frame, its view and the document's last reference go only once no
// handler waits in a nested loop, so a command that waits in a dialog (or
// an automation call that closed the window meanwhile) never goes on with a
// dead frame.
class ChildSubWindow : public QMdiSubWindow {
 protected:
  void closeEvent(QCloseEvent* event) override {
    QMdiSubWindow::closeEvent(event);
    if (!event->isAccepted()) return;
    if (auto* child = qobject_cast<CChildFrame*>(widget())) child->OnClosing();
    if (QMdiArea* area = mdiArea()) {
      area->removeSubWindow(this);
      // The area leaves the window that stays behind restored to its
      // smallest size and inactive, and its tab (already the current one)
      // cannot bring it back: the window activated last takes the workspace
      // again, maximised, as every trace window is opened.
      const QList<QMdiSubWindow*> rest = area->subWindowList(QMdiArea::ActivationHistoryOrder);
      if (!rest.isEmpty()) {
        QMdiSubWindow* next = area->activeSubWindow() ? area->activeSubWindow() : rest.last();
        if (!next->isMaximized()) next->showMaximized();
        area->setActiveSubWindow(next);
      }
    }
    platform::DeleteOutsideNestedLoops(this);
  }
};

}  // namespace

CMainFrame::CMainFrame(ViewDisplayOptions* defaults, QWidget* parent) : QMainWindow(parent), defaults_(defaults) {
  setWindowTitle("USB Dravo");
  mdi_ = new QMdiArea(this);
  mdi_->setViewMode(QMdiArea::TabbedView);
  mdi_->setTabsClosable(true);
  setCentralWidget(mdi_);
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this] {
    OnChildActivated();
    UpdateCommands();
    OnUpdateFrameTitle();
  });

  QMenu* file = menuBar()->addMenu("&File");
  AddCommand(file, static_cast<int>(kCmdFileOpen), "&Open...\tCtrl+O", true, QKeySequence("Ctrl+O"));
  AddCommand(file, static_cast<int>(kCmdFileClose), "&Close", true);
  AddCommand(file, kCmdSaveAs, "Save &As...", false);
  AddCommand(file, kCmdEditComment, "&Edit Comment...", false);
  file->addSeparator();
  AddCommand(file, static_cast<int>(kCmdFilePrint), "&Print...\tCtrl+P", true, QKeySequence("Ctrl+P"));
  AddCommand(file, static_cast<int>(kCmdFilePrintPreview), "Print Pre&view", true);
  AddCommand(file, static_cast<int>(kCmdFilePrintSetup), "P&rint Setup...", true);
  // The recent files go between these two separators when the menu opens.
  recentStart_ = file->addSeparator();
  recentEnd_ = file->addSeparator();
  connect(file, &QMenu::aboutToShow, this, [this, file] { FillRecentFiles(file); });
  AddCommand(file, static_cast<int>(kCmdAppExit), "E&xit", true);

  QMenu* setup = menuBar()->addMenu("&Setup");
  AddCommand(setup, kCmdDisplayOptions, "&Display Options...", true);
  AddCommand(setup, kCmdRecordingOptions, "&Recording Options...", true);
  AddCommand(setup, kCmdAnalyzerSetup, "&Analyzer...", true);
  AddCommand(setup, kCmdPowerConnection, "&Power and Connection...", true);
  AddCommand(setup, kCmdSecondaryChannel, "&Secondary Channel...", true);
  AddCommand(setup, kCmdBreakoutBoard, "&Breakout Board...", true);

  QMenu* record = menuBar()->addMenu("&Record");
  AddCommand(record, kCmdRecordStart, "&Start", true)->setCheckable(true);
  AddCommand(record, kCmdRecordStop, "Sto&p", true);
  AddCommand(record, kCmdUnplugReplug, "&Unplug/Replug", true)->setCheckable(true);
  record->addSeparator();
  AddCommand(record, kCmdStartTraffic, "&Start Traffic", true)->setCheckable(true);
  AddCommand(record, kCmdRepeatMode, "&Repeat Mode", true)->setCheckable(true);

  QMenu* view = menuBar()->addMenu("&View");
  AddCommand(view, kCmdZoomIn, "Zoom &In", false);
  AddCommand(view, kCmdZoomOut, "Zoom &Out", false);
  AddCommand(view, kCmdNoWrap, "No &Wrap", false)->setCheckable(true);
  AddCommand(view, kCmdHidePrimary, "Hide P&rimary", false)->setCheckable(true);
  AddCommand(view, kCmdHideSecondary, "Hide Se&condary", false)->setCheckable(true);
  view->addSeparator();
  QToolBar* toolbar = addToolBar("Toolbar");
  toolbar->setObjectName("toolbar121");
  QAction* toolbarToggle = toolbar->toggleViewAction();
  toolbarToggle->setText("&Toolbar");
  toolbarToggle->setData(kCmdToolbarToggle);
  view->addAction(toolbarToggle);
  QAction* statusToggle = view->addAction("&Status Bar");
  statusToggle->setData(kCmdStatusBarToggle);
  statusToggle->setCheckable(true);
  statusToggle->setChecked(true);
  connect(statusToggle, &QAction::toggled, statusBar(), &QWidget::setVisible);

  AddViewCommandMenus(file, view);

  // The trace's reports.
  QMenu* report = menuBar()->addMenu("R&eport");
  AddCommand(report, kCmdErrorSummary, "&Error Summary", false);
  AddCommand(report, kCmdFileInformation, "File &Information", false);
  AddCommand(report, kCmdTransactionSummary, "&Transaction summary", false);
  report->addSeparator();
  AddCommand(report, kCmdTimingCalculations, "Timing &Calculations", true);

  QMenu* window = menuBar()->addMenu("&Window");
  AddCommand(window, kCmdWindowNew, "&New Window", false);

  QMenu* help = menuBar()->addMenu("&Help");
  AddCommand(help, kCmdHelpTopics, "&Help Topics", true);
  help->addSeparator();
  AddCommand(help, static_cast<int>(kCmdAppAbout), "&About USB Dravo...", true);
  // F1 and Shift+F1 open the help too.
  for (auto [id, key] : {std::pair{kCmdHelpFinder, QKeySequence(Qt::Key_F1)}, std::pair{kCmdContextHelp, QKeySequence(Qt::SHIFT | Qt::Key_F1)}}) {
    auto* action = new QAction(this);
    action->setData(id);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    actions_[id] = action;
    connect(action, &QAction::triggered, this, [this, id = id] { OnCommand(id); });
  }
  if (defaults_->programFlavour == 1) {
    // The trace viewer presents itself under its own name.
    setWindowTitle("DOZ Evoza Vevovo");
    Action(static_cast<int>(kCmdAppAbout))->setText("About USB Trace...");
  }

  // Toolbar 121.
  const std::vector<std::vector<int>> groups = {
      {static_cast<int>(kCmdFileOpen), kCmdSaveAs},
      {kCmdRecordingOptions, kCmdDisplayOptions},
      {kCmdRecordStart, kCmdRecordStop},
      {kCmdUnplugReplug},
      {kCmdZoomIn, kCmdZoomOut},
      {kCmdHideSof, kCmdHideNak, kCmdUserHide},
      {kCmdFileInformation, kCmdErrorSummary, kCmdTimingCalculations},
      {kCmdFind, kCmdFindNext},
      {kCmdStartTraffic, kCmdRepeatMode},
      {static_cast<int>(kCmdFilePrint)}};
  // Each button shows its picture, with its name as the tip (the menus
  // keep their texts without pictures).
  const std::map<int, std::pair<const char*, const char*>> pictures = {
      {static_cast<int>(kCmdFileOpen), {"file-open", "Open"}},
      {kCmdSaveAs, {"file-save-as", "Save As"}},
      {kCmdRecordingOptions, {"rec-options", "Recording Options"}},
      {kCmdDisplayOptions, {"display-options", "Display Options"}},
      {kCmdRecordStart, {"rec-start", "Start"}},
      {kCmdRecordStop, {"rec-stop", "Stop"}},
      {kCmdUnplugReplug, {"unplug-replug", "Unplug/Replug"}},
      {kCmdZoomIn, {"zoom-in", "Zoom In"}},
      {kCmdZoomOut, {"zoom-out", "Zoom Out"}},
      {kCmdHideSof, {"hide-sof", "Hide SOF's"}},
      {kCmdHideNak, {"hide-nak", "Hide NAK's"}},
      {kCmdUserHide, {"hide-user", "Hide User-Defined Stuff"}},
      {kCmdFileInformation, {"file-info", "File Information"}},
      {kCmdErrorSummary, {"error-summary", "Error Summary"}},
      {kCmdTimingCalculations, {"timing-calc", "Timing Calculations"}},
      {kCmdFind, {"find", "Find"}},
      {kCmdFindNext, {"find-next", "Find Next"}},
      {kCmdStartTraffic, {"traffic-start", "Start Traffic"}},
      {kCmdRepeatMode, {"traffic-repeat", "Repeat Mode"}},
      {static_cast<int>(kCmdFilePrint), {"print", "Print"}}};
  toolbar->setIconSize(QSize(19, 18));
  toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) toolbar->addSeparator();
    for (int id : groups[g]) {
      QAction* action = Action(id);
      if (auto picture = pictures.find(id); picture != pictures.end()) {
        // A picture of legacy/dravo/icons.
        action->setIcon(platform::SvgIcon(QString(":/dravo/icons/%1.svg").arg(QString::fromUtf8(picture->second.first)),
                                          toolbar->iconSize()));
        action->setIconVisibleInMenu(false);
        action->setToolTip(QString::fromUtf8(picture->second.second));
      }
      toolbar->addAction(action);
    }
  }

  recentFiles_.Load();

  // The decoding definition files are read on first use; a change to them
  // is noticed when the user comes back to the program from another one
  // (the program's own boxes and dialogs closing are no activation).
  definitions_ = std::make_unique<CDravoDefinitions>();
  definitionsInUse_ = std::make_unique<DravoDefinitionsInUse>(*definitions_);
  connect(&platform::ProgramActivation::Instance(), &platform::ProgramActivation::Activated, this,
          &CMainFrame::OnActivateApp);

  // The trace walks show the progress window; the program's long passes
  // show the wait cursor meanwhile.
  previousWalkWindows_ = InstallWalkProgressWindows();
  platform::SetWaitCursorHandler([](bool show) {
    if (show) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
  });
  searchPane_ = new QLabel("Search: Fwd");
  SetUpRecording();
  statusBar()->addPermanentWidget(searchPane_);
  UpdateCommands();
}

CMainFrame::~CMainFrame() {
  calculator_.reset();
  // The Power and Connection window puts the unit's connection back to its
  // defaults as it goes, through the recording options this frame owns:
  // it goes first, not with the child windows after the members.
  delete PowerWindow(*this);
  disconnect(qApp, nullptr, this, nullptr);
  disconnect(&platform::ProgramActivation::Instance(), nullptr, this, nullptr);
  SetWalkProgressFactory(std::move(previousWalkWindows_));
  platform::SetWaitCursorHandler(nullptr);
  // The trace windows' activation changes must not reach the command
  // updates any more.
  disconnect(mdi_, nullptr, this, nullptr);
  // The trace windows go now, while this frame is whole, as when they are
  // closed before the program ends: what their going sets off (closing the
  // generating document stops the traffic) reaches this frame's members,
  // which are gone by the time the base class deletes its children.
  const QList<QMdiSubWindow*> subs = mdi_->subWindowList();
  for (QMdiSubWindow* sub : subs)
    if (auto* child = qobject_cast<CChildFrame*>(sub->widget())) child->updateMainTitle = nullptr;
  for (QMdiSubWindow* sub : subs) delete sub;
  definitionsInUse_.reset();
}

QAction* CMainFrame::AddCommand(QMenu* menu, int id, const char* text, bool enabled, const QKeySequence& key) {
  QString label = QString::fromUtf8(text);
  label = label.section('\t', 0, 0);
  QAction* action = menu->addAction(label);
  action->setData(id);
  action->setEnabled(enabled);
  action->setProperty("built", enabled);
  if (!key.isEmpty()) action->setShortcut(key);
  connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
  actions_[id] = action;
  return action;
}

QAction* CMainFrame::Action(int id) const {
  const auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

QMdiSubWindow* CMainFrame::ActiveSubWindow() const {
  // The area keeps its active window while the program is in front; else
  // the window activated last is the current one.
  QMdiSubWindow* sub = mdi_->activeSubWindow();
  const QList<QMdiSubWindow*> shown = mdi_->subWindowList(QMdiArea::ActivationHistoryOrder);
  if (!sub && !shown.isEmpty()) sub = shown.last();
  return sub;
}

CChildFrame* CMainFrame::ActiveChild() const {
  QMdiSubWindow* sub = ActiveSubWindow();
  return sub ? qobject_cast<CChildFrame*>(sub->widget()) : nullptr;
}

void CMainFrame::OnChildActivated() {
  // The area reports its window again whenever the program comes back to
  // the front, a progress window or a box of its own closing included: the
  // window that was active all along does not become active again (its
  // cancelled scan is not started over and over).
  CChildFrame* child = ActiveChild();
  if (!child || child == activatedChild_) return;
  activatedChild_ = child;
  child->OnActivate();
}

void CMainFrame::UpdateCommands() {
  const bool document = ActiveChild() != nullptr;
  for (int id : {static_cast<int>(kCmdFileClose), static_cast<int>(kCmdFilePrint),
                 static_cast<int>(kCmdFilePrintPreview), kCmdWindowNew})
    if (QAction* action = Action(id)) action->setEnabled(document);
  CChildFrame* child = ActiveChild();
  for (int id : {kCmdZoomIn, kCmdZoomOut, kCmdNoWrap, kCmdHidePrimary, kCmdHideSecondary}) {
    QAction* action = Action(id);
    const CChildFrame::CommandState state = child ? child->UpdateCommand(id) : CChildFrame::CommandState{};
    action->setEnabled(state.enabled);
    action->setChecked(state.checked);
  }
  // The recording options stay closed while a recording or upload runs.
  if (QAction* action = Action(kCmdRecordingOptions)) action->setEnabled(!recorder_ || recorder_->State() == -1);
  UpdateViewCommands();
}

void CMainFrame::UpdateViewCommandsOf(const std::vector<int>& ids) {
  CChildFrame* child = ActiveChild();
  for (int id : ids) {
    QAction* action = Action(id);
    if (!action) continue;
    const CChildFrame::CommandState state = child ? child->UpdateCommand(id) : CChildFrame::CommandState{};
    action->setEnabled(state.enabled);
    action->setChecked(state.checked);
  }
}

void CMainFrame::OnUpdateFrameTitle() {
  CChildFrame* child = ActiveChild();
  if (!child) return;
  // The document's title (the viewer's name for a viewer-only program) and
  // the name of the program's display options.
  const std::string title = defaults_->programFlavour == 1 ? std::string("DOZ Evoza Vevovo") : child->Document()->GetTitle();
  setWindowTitle(QString::fromStdString(title + ": " + defaults_->name + " "));
}

bool CMainFrame::OnCommand(int id) {
  QAction* action = Action(id);
  if (action && !action->isEnabled()) return false;
  CChildFrame* child = ActiveChild();
  if (id == static_cast<int>(kCmdFileOpen)) {
    OnFileOpen();
  } else if (id == static_cast<int>(kCmdFileClose)) {
    OnFileClose();
  } else if (id == static_cast<int>(kCmdFilePrint)) {
    if (child) child->View()->OnFilePrint();
  } else if (id == static_cast<int>(kCmdFilePrintPreview)) {
    if (child) child->View()->OnFilePrintPreview();
  } else if (id == static_cast<int>(kCmdFilePrintSetup)) {
    RunPrintSetup(this);
  } else if (id >= kCmdRecentFileFirst && id < kCmdRecentFileFirst + kRecentFileCount) {
    OpenRecentFile(id - kCmdRecentFileFirst);
  } else if (id == kCmdHelpTopics || id == kCmdHelpFinder || id == kCmdContextHelp) {
    OnHelp();
  } else if (id == kCmdSaveAs) {
    if (!child) return false;
    // A trace saved whole carries the new name: it is a recent file now.
    if (child->OnSaveAs()) AddToRecentFiles(child->Document()->GetPathName());
    // A generator text saved whole was read again from the new trace file.
    if (ActiveChild() == child) child->PrepareTraceMenus();
    UpdateCommands();
    OnUpdateFrameTitle();
  } else if (id == static_cast<int>(kCmdAppExit)) {
    close();
  } else if (id == static_cast<int>(kCmdAppAbout)) {
    ShowAboutBox(this, defaults_->programFlavour == 1);
  } else if (id == kCmdAnalyzerSetup || id == kCmdSecondaryChannel) {
    CUnitSetupDlg dialog(*recOptions_, id == kCmdSecondaryChannel, this);
    platform::ExecDialog(dialog);
  } else if (id == kCmdStartTraffic) {
    StartStopTraffic(false, false);
  } else if (id == kCmdRepeatMode) {
    SetRepeatMode(Action(kCmdRepeatMode)->isChecked());
  } else if (id == kCmdUnplugReplug) {
    UnplugReplug(false);
  } else if (id == kCmdRecordStart) {
    StartRecording(false);
  } else if (id == kCmdRecordStop) {
    StopRecordingOrUpload(false, 1);
  } else if (id == kCmdDisplayOptions) {
    OnDisplayOptions();
  } else if (id == kCmdRecordingOptions) {
    OnRecordingOptions(*this);
  } else if (id == kCmdBreakoutBoard) {
    OnBreakoutBoard(*this);
  } else if (id == kCmdPowerConnection) {
    ShowPowerDialog(*this);
  } else if (id == kCmdRequestRecipients) {
    OnRequestRecipients();
  } else if (id == kCmdTimingCalculations) {
    OpenTimingCalculator(nullptr);
  } else if (id == kCmdWindowNew) {
    if (!child) return false;
    AddChildFrame(child->SharedDocument());
  } else if (child && child->UpdateCommand(id).handled) {
    const bool done = child->OnCommand(id);
    UpdateCommands();
    OnUpdateFrameTitle();
    return done;
  } else {
    return false;
  }
  return true;
}

QMdiSubWindow* CMainFrame::OpenWindowOf(const std::string& path) const {
  if (path.empty()) return nullptr;
  const std::string wanted = platform::AbsolutePath(path);
  // The document's window activated last (the area lists the most recent
  // one last).
  const QList<QMdiSubWindow*> windows = mdi_->subWindowList(QMdiArea::ActivationHistoryOrder);
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    auto* child = qobject_cast<CChildFrame*>((*it)->widget());
    const std::string& open = child != nullptr ? child->Document()->GetPathName() : std::string();
    if (!open.empty() && platform::AbsolutePath(open) == wanted) return *it;
  }
  return nullptr;
}

bool CMainFrame::OpenDocumentFile(const std::string& path) {
  // A file that is open already (by any spelling of its path) is not
  // opened a second time: its window comes forward.
  if (QMdiSubWindow* open = OpenWindowOf(path)) {
    mdi_->setActiveSubWindow(open);
    if (isVisible() && !isActiveWindow()) {
      platform::RestoreMinimized(*this);
      raise();
    }
    return true;
  }
  auto doc = std::make_shared<CScrutanelDoc>();
  // A trace of the oldest format that the user has converted opens as
  // "convert.usb", a document of its own.
  doc->openConverted = [this](const std::string& converted) { return OpenDocumentFile(converted); };
  // Opening reads the program's default display options (the error scan
  // upon open, the channels of a generator text).
  doc->defaultOptions = static_cast<const LegacyDisplayOptions&>(*defaults_);
  if (!doc->OnOpenDocument(path)) return false;
  AddToRecentFiles(doc->GetPathName());
  AddChildFrame(std::move(doc))->ShowOpenedDocument();
  return true;
}

void CMainFrame::AddToRecentFiles(const std::string& path) {
  if (path.empty()) return;
  recentFiles_.Add(platform::AbsolutePath(path));
  recentFiles_.Save();
}

void CMainFrame::FillRecentFiles(QMenu* file) {
  for (QAction* action : recentActions_) {
    file->removeAction(action);
    delete action;
  }
  recentActions_.clear();
  for (int i = 0; i < kRecentFileCount; ++i) actions_.erase(kCmdRecentFileFirst + i);
  auto add = [&](const QString& text, int id, bool enabled) {
    auto* action = new QAction(text, file);
    action->setData(id);
    action->setEnabled(enabled);
    file->insertAction(recentEnd_, action);
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    actions_[id] = action;
    recentActions_.push_back(action);
  };
  // Without recent files the first entry shows greyed.
  const std::vector<std::string>& files = recentFiles_.Files();
  if (files.empty()) add("Recent File", kCmdRecentFileFirst, false);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const QString name = QString::fromStdString(files[i]).replace('&', "&&");
    add(QString("&%1 %2").arg(i + 1).arg(name), kCmdRecentFileFirst + static_cast<int>(i), true);
  }
}

void CMainFrame::OpenRecentFile(int index) {
  const std::vector<std::string>& files = recentFiles_.Files();
  if (index < 0 || static_cast<std::size_t>(index) >= files.size()) return;
  const std::string path = files[static_cast<std::size_t>(index)];
  // (An open trace comes forward.) A file that cannot be opened any more
  // leaves the list.
  // (A failed opening may have put a converted trace first: found again.)
  if (!OpenDocumentFile(path)) {
    const std::vector<std::string>& now = recentFiles_.Files();
    const auto gone = std::find(now.begin(), now.end(), path);
    if (gone == now.end()) return;
    recentFiles_.Remove(static_cast<int>(gone - now.begin()));
    recentFiles_.Save();
  }
}

void CMainFrame::OnHelp() {
  const std::string path = platform::FindDataFile(kHelpFile);
  if (!path.empty() && platform::OpenWithDesktop(path)) return;
  platform::MessageBox(std::string("Unable to open the help file ") + kHelpFile + ".",
                       platform::MB_OK | platform::MB_ICONWARNING, "Help");
}

CChildFrame* CMainFrame::AddChildFrame(std::shared_ptr<CScrutanelDoc> doc) {
  auto* child = new CChildFrame(std::move(doc), *defaults_);
  child->openDisplayOptions = [this] { OnDisplayOptions(); };
  child->commandsChanged = [this] {
    UpdateCommands();
    OnUpdateFrameTitle();
  };
  child->openHidePage = [this] { OnDisplayOptions(3, true); };
  child->openNewWindow = [this, child] { return AddChildFrame(child->SharedDocument()); };
  child->openTimingCalculator = [this](const TimingRequest* request) { OpenTimingCalculator(request); };
  child->openRequestRecipients = [this] { OnRequestRecipients(); };
  child->updateMainTitle = [this] { OnUpdateFrameTitle(); };
  child->View()->timingEnabled = true;
  auto* sub = new ChildSubWindow;
  sub->setWidget(child);
  mdi_->addSubWindow(sub);
  child->show();
  sub->showMaximized();
  mdi_->setActiveSubWindow(sub);
  // The area activates its windows only while the program is in front:
  // the new window is the one the user works in all the same.
  if (activatedChild_ != child) {
    activatedChild_ = child;
    child->OnActivate();
  }
  UpdateCommands();
  OnUpdateFrameTitle();
  return child;
}

void CMainFrame::OnDisplayOptions(int firstPage, bool openEditor) {
  CChildFrame* child = ActiveChild();
  ViewDisplayOptions* options = child ? &child->DisplayOptions() : defaults_;
  DispOptsPSheetUsb sheet("Display Options", child, options, firstPage, openEditor, this);
  sheet.DoModal();
  UpdateCommands();
  OnUpdateFrameTitle();
}

void CMainFrame::OnActivateApp() {
  // The user may leave and come back while a question of an earlier
  // activation stands: that one is still being answered.
  platform::ReentryGuard guard(askingOnActivation_);
  if (!guard.Entered()) return;
  ReloadModifiedGeneratorFiles();
  if (definitions_->IsLoaded()) definitions_->CheckDefinitionFilesModified([this] { RefreshAllViews(); });
}

void CMainFrame::ReloadModifiedGeneratorFiles() {
  std::vector<std::shared_ptr<CScrutanelDoc>> documents;
  for (QMdiSubWindow* sub : mdi_->subWindowList()) {
    auto* child = qobject_cast<CChildFrame*>(sub->widget());
    if (!child || !child->Document()->generatorText) continue;
    std::shared_ptr<CScrutanelDoc> doc = child->SharedDocument();
    if (std::find(documents.begin(), documents.end(), doc) == documents.end()) documents.push_back(doc);
  }
  for (const std::shared_ptr<CScrutanelDoc>& doc : documents) {
    if (!doc->GeneratorFileChanged()) continue;
    const std::string path = doc->GetPathName();
    if (platform::MessageBox("The USB Dravo Generator Text File\n" + path +
                                 "\nwas modified. Would you like to reload this file?",
                             platform::MB_OKCANCEL | platform::MB_ICONQUESTION, "File Was Modified") != platform::IDOK)
      continue;
    // Its windows close, then the file opens again.
    for (QMdiSubWindow* sub : mdi_->subWindowList()) {
      auto* child = qobject_cast<CChildFrame*>(sub->widget());
      if (child && child->Document() == doc.get()) sub->close();
    }
    OpenDocumentFile(path);
  }
  UpdateCommands();
}

void CMainFrame::RefreshAllViews() {
  for (QMdiSubWindow* sub : mdi_->subWindowList())
    if (auto* child = qobject_cast<CChildFrame*>(sub->widget())) child->SendDisplayChanged();
}

void CMainFrame::OnRequestRecipients() {
  if (!definitions_->IsLoaded()) definitions_->LoadDefinitionFiles();
  CRequestEndpointAssociation sheet(this);
  for (const auto& group : definitions_->Groups()) {
    if (!group->loaded || (group->groupType != 1 && group->groupType != 2)) continue;
    sheet.requestPage.AddGroup(group->name, group->classCode, group->vendorId, group->productId);
    if (group->endpoints.empty()) continue;
    // One decoder per endpoint id: the group's first one of that id.
    for (int id = 1; id <= 254; ++id) {
      for (const auto& e : group->endpoints) {
        if (e->endpointId != id) continue;
        sheet.endpointPage.AddEndpointDecoder(e->caption, group->classCode, group->vendorId, group->productId,
                                              static_cast<std::uint8_t>(id));
        break;
      }
    }
  }
  CChildFrame* child = ActiveChild();
  CScrutanelDoc* doc = child ? child->Document() : nullptr;
  if (!doc) return;
  if (!doc->CollectAssociations()) return;
  sheet.SetDocument(doc);
  sheet.keep = keepAssociations;
  const bool ok = sheet.DoModal() == platform::IDOK;
  doc->WriteAssociationBlock(ok);
  if (!ok) return;
  keepAssociations = sheet.keep;
  if (keepAssociations) {
    keptAssociations.requests = sheet.requestPage.WorkingCopy();
    keptAssociations.endpoints = sheet.endpointPage.WorkingCopy();
  }
  RefreshAllViews();
}

void CMainFrame::OnFileOpen() {
  platform::FileDialogRequest request;
  request.filter = "USB Dravo Trace Files (*.usb)|*.usb|";
  request.defaultExtension = "usb";
  const auto paths = platform::RunFileDialog(request);
  if (!paths.empty()) OpenDocumentFile(paths.front());
}

void CMainFrame::OnFileClose() {
  if (QMdiSubWindow* sub = ActiveSubWindow()) sub->close();
  UpdateCommands();
}

}  // namespace legacy
