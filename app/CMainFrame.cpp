#include "app/CMainFrame.h"
#include "app/CTimingCalcDlg.h"

#include <algorithm>
#include <filesystem>
#include <atomic>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDesktopServices>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <Qsci/qsciscintillabase.h>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/CAboutDlgDyn.h"
#include "appservices/CTaskProgress.h"
#include "app/CAnalyzerApp.h"
#include "app/CMainFrame_p.h"
#include "controls/CButtonBlinker.h"
#include "controls/CCoreDockingControlBar.h"
#include "generator/CUsbGenDocument.h"
#include "generator/ui/CGenControls.h"
#include "graphs/draw/CBUFrameWnd.h"
#include "reports/ReportDialogs.h"
#include "controls/ToolbarImages.h"
#include "appservices/ProductAnswers.h"
#include "decoding/CClassDecodingManager.h"
#include "decoding/CUsbLevelDescriptor.h"
#include "device/CAnalyzerDevice.h"
#include "device/DeviceIds.h"
#include "device/CUsbRecOptions.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "displayoptions/dialogs/CChannelSettingsDlg.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CommandIds.h"
#include "documents/DocumentServices.h"
#include "platform/core/Document.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/core/Version.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FloatingWindows.h"
#include "platform/ui/MdiChildWnd.h"
#include "platform/ui/Printing.h"
#include "platform/ui/ProgramActivation.h"
#include "platform/ui/View.h"
#include "platform/ui/QtSupport.h"
#include "search/CSearchOptions.h"
#include "trace/LargeBlock.h"
#include "platform/core/Messages.h"
#include "traceview/CChildFrame.h"
#include "traceview/CFileVersionUpdateDlg.h"
#include "traceview/CTraceView.h"

namespace {

// String resource 203: the main window's title.
const char kMainTitle[] = "Varnel USBVantix Bus And Protocol Analyzer";
const char kSearchForward[] = "Search: Fwd";
const char kSearchBackward[] = "Search: Bwd";
const char kReady[] = "Ready";
const char kCloseWithClients[] =
    "Automation client(s) connected to application, closing it will result in loss of data. Would you like to "
    "close it anyway?";

// Keys that leave the trace view's text selection as it is: a modifier
// pressed alone (a user's keyboard sends the Ctrl of Ctrl+C as a key of
// its own, before the C) and the keys that copy.
bool KeepsTextSelection(const QKeyEvent& key) {
  switch (key.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock: return true;
    default: return key.matches(QKeySequence::Copy);
  }
}

// What trace documents ask of the main frame: where their job notices go,
// the default display options and the search criteria of reset levels.
class FrameDocumentServices : public DocumentServices {
 public:
  explicit FrameDocumentServices(CMainFrame* frame) : frame_(frame) {}
  platform::MessageTarget* GetMainFrameTarget() override { return frame_; }
  const CDisplayOptions* GetMainFrameDisplayOptions() override { return frame_->GetDefaultDisplayOptions(); }
  void ClearSearchOptionsOfLevels(LevelMask levels) override {
    CSearchOptions* search = frame_->GetSearchOptions();
    if (search != nullptr && (search->LevelMask & levels.Bits()) != 0) search->ClearAll();
  }
  // Under automation no dialog is shown and a file of another version is
  // not changed in place; nor when another thread asks (a file read for a
  // client's open): no window can be made there.
  int AskFileVersionUpdate(CAnalyzerDoc& document) override {
    if (GetAutomationClientCount() > 0 || !platform::IsUiThread()) return 1;
    CFileVersionUpdateDlg dialog(document, frame_);
    dialog.DoModal();
    return dialog.GetResult() == 2 ? 2 : 1;
  }
  // The active trace window of the document: the active child frame when
  // it shows the document, else the document's last one.
  void MarkersChanged(CAnalyzerDoc& document) override {
    if (!platform::IsUiThread()) return;
    CChildFrame* window = nullptr;
    for (platform::MdiChildWnd* child : frame_->ChildFrames()) {
      auto* trace = dynamic_cast<CChildFrame*>(child);
      if (trace == nullptr || trace->GetAnalyzerDoc() != &document) continue;
      window = trace;
      if (child == frame_->MDIGetActive()) break;
    }
    if (window != nullptr) window->RecomputeGraphs();
  }
  void GeneratorScriptSaved() override { frame_->OnGeneratorScriptSaved(); }

 private:
  CMainFrame* frame_;
};

CCoreRecOptions* g_currentRecordingOptions = nullptr;
CCoreRecOptions* g_editedRecordingOptions = nullptr;
std::atomic<int> g_automationClients{0};

// The window list of command 9400: the open child frames, to activate or
// close.
class WindowListDialog : public platform::Dialog {
 public:
  static constexpr std::uint32_t kList = 100, kActivate = 101, kCloseWindows = 102;

  explicit WindowListDialog(platform::MdiFrameWnd* frame)
      : platform::Dialog({0,
                          "Windows",
                          {},
                          {{kList, platform::ControlKind::ListBox, "", {}},
                           {kActivate, platform::ControlKind::DefButton, "&Activate", {}},
                           {kCloseWindows, platform::ControlKind::Button, "&Close Window(s)", {}},
                           {platform::IDCANCEL, platform::ControlKind::Button, "Close", {}}}},
                         frame),
        frame_(frame) {
    OnControl(kActivate, platform::BN_CLICKED, [this] { Activate(); });
    OnControl(kList, platform::LBN_DBLCLK, [this] { Activate(); });
    OnControl(kCloseWindows, platform::BN_CLICKED, [this] { CloseSelected(); });
  }
  bool OnInitDialog() override {
    Fill();
    return platform::Dialog::OnInitDialog();
  }

 private:
  void Fill() {
    auto* list = Item<QListWidget>(kList);
    list->clear();
    frames_ = frame_->ChildFrames();
    // Each window by the caption its tab shows (the document's name, with
    // its window number and change mark), and its whole path as the tip:
    // a path cut to the list's width would hide the names.
    for (platform::MdiChildWnd* child : frames_) {
      QMdiSubWindow* sub = child->SubWindow();
      auto* item = new QListWidgetItem(sub != nullptr ? sub->windowTitle() : child->windowTitle(), list);
      if (platform::Document* document = child->GetActiveDocument())
        item->setToolTip(platform::ToQString(document->GetPathName()));
    }
    const auto active = std::find(frames_.begin(), frames_.end(), frame_->MDIGetActive());
    if (active != frames_.end()) list->setCurrentRow(static_cast<int>(active - frames_.begin()));
  }
  platform::MdiChildWnd* Selected() const {
    const int row = Item<QListWidget>(kList)->currentRow();
    return row >= 0 && row < static_cast<int>(frames_.size()) ? frames_[static_cast<std::size_t>(row)] : nullptr;
  }
  void Activate() {
    if (platform::MdiChildWnd* child = Selected()) child->MDIActivate();
    EndDialog(platform::IDOK);
  }
  void CloseSelected() {
    if (platform::MdiChildWnd* child = Selected()) child->OnClose();
    Fill();
  }

  platform::MdiFrameWnd* frame_;
  std::vector<platform::MdiChildWnd*> frames_;
};

}  // namespace

CCoreRecOptions* GetCurrentRecordingOptions() { return g_currentRecordingOptions; }
void SetCurrentRecordingOptions(CCoreRecOptions* options) { g_currentRecordingOptions = options; }
CCoreRecOptions* GetEditedRecordingOptions() { return g_editedRecordingOptions; }
void SetEditedRecordingOptions(CCoreRecOptions* options) { g_editedRecordingOptions = options; }

int GetAutomationClientCount() { return g_automationClients.load(); }
void AddAutomationClient() { ++g_automationClients; }
void ReleaseAutomationClient() {
  int count = g_automationClients.load();
  while (count > 0 && !g_automationClients.compare_exchange_weak(count, count - 1)) {
  }
}

// ------------------------------------------------------------ life cycle

CMainFrame::CMainFrame() : blinker_(std::make_unique<CButtonBlinker>()) {
  SetCurrentAnalyzerDevice(nullptr);
  SetCurrentRecordingOptions(nullptr);
  setObjectName("MainFrame");
  RegisterCommands();
  RegisterMenuCommands();
  RegisterMessages();
  // Decoding scripts are edited in other programs: the user coming back
  // from one is when they may have changed. (The frame is activated again
  // also when one of the program's own boxes closes, and a script that
  // cannot be read would otherwise report itself again at once.)
  connect(&platform::ProgramActivation::Instance(), &platform::ProgramActivation::Activated, this, [this] {
    if (!isMinimized()) OnScriptsMayHaveChanged();
  });
}

CMainFrame::~CMainFrame() {
  qApp->removeEventFilter(this);
  if (documentServices_ && &GetDocumentServices() == documentServices_.get()) SetDocumentServices(nullptr);
  delete defaultDisplayOptions_;
  defaultDisplayOptions_ = nullptr;
  delete searchOptions_;
  searchOptions_ = nullptr;
  CAnalyzerDevice* device = GetCurrentAnalyzerDevice();
  SetCurrentAnalyzerDevice(nullptr);
  delete device;
  CCoreRecOptions* options = GetCurrentRecordingOptions();
  SetCurrentRecordingOptions(nullptr);
  delete options;
  if (GetClassDecodingManager() == decodingManager_) SetClassDecodingManager(nullptr);
  delete decodingManager_;
  decodingManager_ = nullptr;
}

bool CMainFrame::LoadFrame(int productType, bool multiAnalyzer) {
  productType_ = productType;
  multiAnalyzer_ = multiAnalyzer;
  const std::string title = product::MainWindowTitle(productType);
  SetTitle(title.empty() ? kMainTitle : title);
  setAcceptDrops(true);
  resize(1024, 700);
  if (!OnCreate()) return false;
  LoadWorkspace();
  OnFrameLoaded();
  return true;
}

bool CMainFrame::OnCreate() {
  // Pictures of user-defined buttons.
  LoadUserImages();
  // The status bar and its panes.
  CreateStatusBar();
  // The menu bar.
  menuBar()->setObjectName("MenuBar");
  menuBar()->setWindowTitle("MenuBar");
  // 7 (first part). The toolbars take their pictures from the shared strip.
  AddToolBarImages();
  BuildMenus();
  // Tabbed documents fill the area: the window that becomes active when
  // another closes is shown as the others were (the area leaves it at its
  // normal size), and takes the focus so that its keys work.
  connect(MdiArea(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
    if (sub == nullptr || MdiArea()->viewMode() != QMdiArea::TabbedView) return;
    if (!sub->isMaximized()) sub->showMaximized();
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || !sub->isAncestorOf(focus)) {
      auto* child = qobject_cast<platform::MdiChildWnd*>(sub->widget());
      if (platform::View* view = child != nullptr ? child->GetActiveView() : nullptr) view->setFocus();
    }
  });
  // The toolbars, adjusted to the program.
  if (!CreateToolBars()) return false;
  // Docking.
  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks);
  EnableBarDocking();
  DockToolBars();
  // The marker commands.
  CollectMarkerCommands();
  // Copies of the strip for the generator's traffic light, and the
  // blinker's untouched copy.
  RecolourToolbarImages();
  CopyKitToolbarImage();
  // The level buttons start neither grey nor blinking.
  for (std::uint32_t id = kCmdFirstLevel; id < kCmdLastLevel; ++id) {
    RefreshLevelButton(id, 0, 0, nullptr);
  }
  // The frame timer, while the program can generate.
  if (generatorBar_ != nullptr && hardwareTimerId_ == 0) {
    generatorBlinkCounter_ = 1;
    SetTimer(kHardwareTimer, kHardwareTimerMs);
    hardwareTimerId_ = kHardwareTimer;
  }
  OnResetMenu();
  // The real-time statistics bar.
  CreateStatisticsBar();
  if (CAnalyzerDevice* device = GetCurrentAnalyzerDevice()) device->SetVersionCheck(TestDefaultOptionsFlag());
  // Keys typed in the frame's windows pass the frame first.
  qApp->installEventFilter(this);
  documentServices_ = std::make_unique<FrameDocumentServices>(this);
  SetDocumentServices(documentServices_.get());
  return true;
}

void CMainFrame::CreateStatusBar() {
  statusBar_ = new MainStatusBar(this);
  statusBar_->setObjectName("StatusBar");
  setStatusBar(statusBar_);
  statusBar_->SetPaneCount(GetIndicatorCount());
  statusBar_->SetPaneInfo(GetPaneIndex(1), kFirstPaneId, MainStatusBar::noBorders, 0);
  statusBar_->SetPaneInfo(GetPaneIndex(2), kFirstPaneId + 1, MainStatusBar::normal, 160);
  statusBar_->SetPaneInfo(GetPaneIndex(3), kFirstPaneId + 2, MainStatusBar::normal, 60);
  statusBar_->SetPaneInfo(GetPaneIndex(4), kFirstPaneId + 3, MainStatusBar::normal, 60);
  statusBar_->SetPaneInfo(GetPaneIndex(5), kFirstPaneId + 4, MainStatusBar::normal,
                          statusBar_->TextWidth(kSearchForward));
  statusBar_->SetPaneText(0, kReady);
  statusBar_->SetPaneText(GetPaneIndex(5), kSearchForward);
  // The progress of document jobs, shown in pane 1 while a job runs.
  progressControl_ = new QProgressBar(statusBar_->Pane(GetPaneIndex(1)));
  progressControl_->setObjectName(QString::number(kProgressControlId));
  progressControl_->setRange(0, 100);
  progressControl_->setTextVisible(false);
  progressControl_->hide();
  auto* layout = new QVBoxLayout(statusBar_->Pane(GetPaneIndex(1)));
  layout->setContentsMargins(0, 2, 0, 2);
  layout->addWidget(progressControl_);
  statusBar_->onPaneDoubleClick = [this](int pane) {
    if (pane == GetPaneIndex(5)) ToggleSearchDirection();
  };
}

void CMainFrame::UpdateCommandUi() {
  platform::MdiFrameWnd::UpdateCommandUi();
  if (statusBar_ == nullptr) return;
  platform::CmdUI ui(kCmdEditorPosition);
  if (RouteCommand(kCmdEditorPosition, &ui) && ui.textSet) {
    statusBar_->SetPaneText(GetPaneIndex(4), ui.text);
    editorPositionShown_ = true;
  } else if (editorPositionShown_) {
    // No script editor answers any more (another window is active): its
    // caret position goes. The recording writes the pane while it runs.
    if (GetRecordingState() == -1) statusBar_->SetPaneText(GetPaneIndex(4), "");
    editorPositionShown_ = false;
  }
}

void CMainFrame::CreateStatisticsBar() {
  // The bar that hosts the real-time statistics frame: it floats hidden
  // until command 9640 shows it, and docks at the bottom only.
  statisticsBar_ = new CCoreDockingControlBar("Real-Time Statistics", this);
  statisticsBar_->Create("Real-Time Statistics", this, static_cast<int>(kStatisticsBarId));
  statisticsBar_->setObjectName("Real-Time Statistics");
  statisticsBar_->setAllowedAreas(Qt::BottomDockWidgetArea);
  statisticsBar_->setWidget(new QWidget(statisticsBar_));
  addDockWidget(Qt::BottomDockWidgetArea, statisticsBar_);
  statisticsBar_->setFloating(true);
  QSize screen(1024, 768);
  if (QScreen* s = QGuiApplication::primaryScreen()) screen = s->availableSize();
  statisticsBar_->setGeometry(40, 80, screen.width() * 2 / 3, screen.height() * 2 / 3);
  statisticsBar_->hide();
}

void CMainFrame::AddToolBarImages() {
  for (std::uint32_t resource : {236u, 235u, 234u}) AddToolbarResourceImages(resource);
}

bool CMainFrame::CreateToolBars() {
  standardBar_ = new CommandToolBar(this, kStandardToolBarId, "Standard");
  frequentlyUsedBar_ = new CommandToolBar(this, kFrequentlyUsedToolBarId, "Frequently Used");
  analysisBar_ = new CommandToolBar(this, kAnalysisToolBarId, "Analysis");
  if (!standardBar_->LoadToolBar(236) || !frequentlyUsedBar_->LoadToolBar(235) || !analysisBar_->LoadToolBar(234)) {
    return false;
  }
  AdjustToolBars();
  return true;
}

void CMainFrame::AdjustToolBars() {
  // 1. Stop and Upload Again share one place.
  if (!standardBar_->HasButton(kCmdRecordStop)) {
    const ToolbarResource* standard = FindToolbarResource(236);
    for (const ToolbarButton& b : standard->buttons) {
      if (b.command == kCmdRecordStop) standardBar_->ReplaceButton(kCmdUploadAgain, b);
    }
  } else if (!multiAnalyzer_) {
    standardBar_->RemoveButton(kCmdUploadAgain);
  }
  standardBar_->RemoveButton(kCmdGenerationOptions);
  // 2. Level buttons of levels that no decoding script defines.
  if (levelBar_ != nullptr) {
    if (CAnalyzerApp* app = CAnalyzerApp::Current()) {
      const CLevelDescriptor* levels = app->GetUsbLevelDescriptor();
      const std::vector<std::uint32_t> commands = levelBar_->Commands();
      for (auto it = commands.rbegin(); it != commands.rend(); ++it) {
        if (*it < kCmdFirstLevel || *it >= kCmdLastLevel || levels == nullptr) continue;
        const int level = static_cast<int>(*it - kCmdFirstLevel);
        const bool base = levels->baseLevels.Has(level);
        if (!base && levels->sourceLevels[level].IsEmpty()) levelBar_->RemoveButton(*it);
      }
    }
  }
  // 3. "Edit as text" only where generator files are registered.
  CAnalyzerApp* app = CAnalyzerApp::Current();
  if (app == nullptr || !app->GeneratorFileTypesPresent()) standardBar_->RemoveButton(kCmdEditAsText);
  // 4. The repeat combo of the generator bar comes with the generation
  // control; its button stays a plain button until then.
  // 5. Buttons this program does not offer.
  for (std::uint32_t command : {kCmdLinkTracker, kCmdFrameTracker, kCmdData, kCmdAuditor}) analysisBar_->RemoveButton(command);
  for (std::uint32_t command : {kCmdFilePrint, kCmdFilePrintPreview}) standardBar_->RemoveButton(command);
}

void CMainFrame::EnableBarDocking() {
  for (CommandToolBar* bar : ToolBars()) bar->setAllowedAreas(Qt::AllToolBarAreas);
}

void CMainFrame::DockToolBars() {
  // One row, each bar to the right of the one before.
  std::vector<CommandToolBar*> order = {standardBar_, frequentlyUsedBar_, analysisBar_};
  if (generatorBar_ != nullptr) order.push_back(generatorBar_);
  if (levelBar_ != nullptr) order.push_back(levelBar_);
  AddExtraToolBars(order);
  for (CommandToolBar* bar : order) addToolBar(Qt::TopToolBarArea, bar);
}

void CMainFrame::CollectMarkerCommands() {
  markerCommands_.clear();
  markerCommands_.reserve(20);
  for (std::uint32_t id = kCmdFirstGoToMarker; id <= kCmdLastGoToMarker; ++id) markerCommands_.push_back(id);
}

void CMainFrame::RecolourToolbarImages() {
  constexpr QRgb kRed = 0xFFFF0000, kYellow = 0xFFFFFF00, kGreen = 0xFF00FF00, kGrey = 0xFF666666;
  const QImage& strip = ToolbarImages::Kit().Strip();
  struct Rule {
    bool red, yellow, green;
  };
  const Rule rules[3] = {{true, true, false}, {true, false, true}, {true, true, true}};
  for (int i = 0; i < 3; ++i) {
    QImage copy = strip.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < copy.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(copy.scanLine(y));
      for (int x = 0; x < copy.width(); ++x) {
        const QRgb c = line[x] | 0xFF000000;
        if ((rules[i].red && c == kRed) || (rules[i].yellow && c == kYellow) || (rules[i].green && c == kGreen)) {
          line[x] = kGrey;
        }
      }
    }
    recoloured_[static_cast<std::size_t>(i)] = copy;
  }
  recoloured_[3] = strip.copy();
}

void CMainFrame::RefreshToolbarImage(int index) {
  const ToolbarImages& kit = ToolbarImages::Kit();
  for (CommandToolBar* bar : ToolBars()) {
    for (QAction* action : bar->actions()) {
      if (action->isSeparator()) continue;
      const int image = kit.GetCommandImage(CommandIdOf(action));
      if (index < 0 || image == index) action->setIcon(kit.Icon(image));
    }
  }
}

CommandToolBar* CMainFrame::FindToolBar(std::uint32_t controlId) const {
  for (CommandToolBar* bar : ToolBars()) {
    if (bar->ControlId() == controlId) return bar;
  }
  return nullptr;
}

std::vector<CommandToolBar*> CMainFrame::ToolBars() const {
  std::vector<CommandToolBar*> bars;
  for (CommandToolBar* bar : {standardBar_, frequentlyUsedBar_, analysisBar_, levelBar_, generatorBar_}) {
    if (bar != nullptr) bars.push_back(bar);
  }
  bars.insert(bars.end(), userBars_.begin(), userBars_.end());
  return bars;
}

void CMainFrame::BuildMenus() {
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu("&File");
  AddMenuCommand(file, kCmdFileNew, "&New .utg file...\tCtrl+N");
  AddMenuCommand(file, kCmdFileOpen, "&Open...\tCtrl+O");
  AddMenuCommand(file, kCmdFileClose, "&Close");
  file->addSeparator();
  AddMenuCommand(file, kCmdFileSaveAs, "Save &As...");
  AddMenuCommand(file, kCmdFileInformation, "File &Information");
  AddMenuCommand(file, kCmdEditComment, "&Edit Comment...");
  file->addSeparator();
  AddMenuCommand(file, kCmdFilePrint, "&Print...\tCtrl+P");
  AddMenuCommand(file, kCmdFilePrintPreview, "Print Pre&view");
  file->addSeparator();
  AddMenuCommand(file, kCmdMergeTraceFiles, "Mer&ge Trace Files...");
  AddMenuCommand(file, kCmdImport, "&Import...");
  // The trace view answers the exports of a packet range as generator text.
  QMenu* exportMenu = file->addMenu("Expor&t");
  AddMenuCommand(exportMenu, kCmdExportHostUtg, "Packets to &Host Traffic Generator Text File (.utg)...");
  AddMenuCommand(exportMenu, kCmdExportDeviceUtg, "Packets to Device Emulation Traffic &Generator Text File (.utg)...");
  AddMenuCommand(exportMenu, kCmdExportPacketsText, "&Packets to Text (Packet View Format)...");
  AddMenuCommand(exportMenu, kCmdExportPacketsCsv, "Packets to .CS&V (Comma Separated Values for Excel, etc)...");
  AddMenuCommand(exportMenu, kCmdExportData, "&Data...");
  AddMenuCommand(file, kCmdCompareEndpointData, "Co&mpare Endpoint Data...");
  file->addSeparator();
  // The recent-file list is filled each time the menu opens.
  QAction* recentMark = file->addSeparator();
  AddMenuCommand(file, kCmdAppExit, "E&xit");
  connect(file, &QMenu::aboutToShow, this, [this, file, recentMark] {
    for (QAction* a : file->actions()) {
      const std::uint32_t id = CommandIdOf(a);
      if (id >= kCmdFirstRecentFile && id <= kCmdLastRecentFile) {
        file->removeAction(a);
        a->deleteLater();
      }
    }
    platform::Application* app = platform::Application::Current();
    if (app == nullptr) return;
    const std::vector<std::string>& files = app->RecentFiles().Files();
    for (std::size_t i = 0; i < files.size() && i < 16; ++i) {
      QAction* a = CreateCommandAction(kCmdFirstRecentFile + static_cast<std::uint32_t>(i),
                                       "&" + std::to_string(i + 1) + " " + files[i], file);
      file->insertAction(recentMark, a);
    }
  });

  QMenu* view = bar->addMenu("&View");
  connect(view, &QMenu::aboutToShow, this, [this, view] { UpdateUnhideCells(view); });
  QMenu* toolbars = view->addMenu("&Toolbars");
  // The toolbar list, with the user toolbars, each time it opens.
  FillToolbarMenu(toolbars);
  connect(toolbars, &QMenu::aboutToShow, this, [this, toolbars] { FillToolbarMenu(toolbars); });
  AddMenuCommand(view, kStatusBarId, "&Status Bar");
  // The first three entries are the frame's; a trace view's own View menu
  // (its context menu) drops them and puts "&Display Options" first.
  AddMenuCommand(view, kCmdDisplayOptions, "&Display Options...\tCtrl+Shift+D");
  // The active trace window's own view: zoom, wrap and its navigator pane
  // ("Unhide cells" goes before Zoom In when cells are hidden).
  view->addSeparator();
  AddMenuCommand(view, kCmdZoomIn, "Zoom &In");
  AddMenuCommand(view, kCmdZoomOut, "Zoom &Out");
  AddMenuCommand(view, kCmdWrap, "&Wrap");
  view->addSeparator();
  AddMenuCommand(view, kCmdNavigator, "&Navigator");

  BuildReportMenu(bar->addMenu("R&eport"));

  QMenu* record = bar->addMenu("&Record");
  AddMenuCommand(record, kCmdRecordingOptions, "&Recording Options...\tCtrl+Shift+R");
  record->addSeparator();
  AddMenuCommand(record, kCmdRecordStart, "&Start");
  AddMenuCommand(record, kCmdRecordStop, "Sto&p");
  AddMenuCommand(record, kCmdUploadAgain, "&Upload Again...");
  record->addSeparator();
  AddMenuCommand(record, kCmdRealTimeStatistics, "Real-ti&me Statistics");
  AddMenuCommand(record, kCmdChannelSettings, "&Channel Settings...");
  record->addSeparator();
  AddMenuCommand(record, kCmdSetupAnalyzer, "Setup &Analyzer...");

  QMenu* generate = bar->addMenu("&Generate");
  AddMenuCommand(generate, kCmdGenerateStart, "&Start");
  generate->addSeparator();
  AddMenuCommand(generate, kCmdFrameAwareMode, "&Cadenzor Generation Mode");
  AddMenuCommand(generate, kCmdBitstreamMode, "&Bitstream Generation Mode");
  AddMenuCommand(generate, kCmdCheckSyntax, "Check Syntax of .&utg File");

  // The developers' menu with the Debug setting (read here: the frame is
  // built before the application reads its other settings).
  if (platform::Profile::User().GetInt("Misc", "Debug", 0) != 0) {
    QMenu* debug = bar->addMenu("&Debug");
    AddMenuCommand(debug, kCmdUseNewDisplayOptions, "Use New Display Options");
  }

  QMenu* window = bar->addMenu("&Window");
  AddMenuCommand(window, kCmdWindowList, "Windows...");

  QMenu* help = bar->addMenu("&Help");
  AddMenuCommand(help, kCmdHelpTopics, "&Help Topics");
  help->addSeparator();
  AddMenuCommand(help, kCmdAppAbout, "&About...");

  // Ctrl+1 to Ctrl+4 show or hide the first four levels, as their buttons
  // on the View Level bar do.
  for (std::uint32_t level = 0; level < 4; ++level) {
    QAction* key = CreateCommandAction(kCmdFirstLevel + level, "View level " + std::to_string(level), this);
    key->setShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier, static_cast<Qt::Key>(Qt::Key_1 + level))));
    key->setShortcutContext(Qt::WindowShortcut);
    addAction(key);
  }
  // Ctrl+Shift+P opens the On-The-Go plug-in tester, which no menu offers.
  QAction* tester = CreateCommandAction(kCmdPluginTester, "OTG Plug In tester", this);
  tester->setShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_P)));
  tester->setShortcutContext(Qt::WindowShortcut);
  addAction(tester);
}

// -------------------------------------------------------------- commands

void CMainFrame::RegisterCommands() {
  // Toolbar toggles: the check mark follows the bar's visibility.
  for (std::uint32_t id : {kStandardToolBarId, kFrequentlyUsedToolBarId, kAnalysisToolBarId, kLevelToolBarId}) {
    OnCommandId(id, [this, id] {
      if (CommandToolBar* bar = FindToolBar(id)) bar->setVisible(!bar->isVisible());
    });
    OnUpdateId(id, [this, id](platform::CmdUI& ui) {
      CommandToolBar* bar = FindToolBar(id);
      ui.Enable(bar != nullptr);
      ui.SetCheck(bar != nullptr && !bar->isHidden() ? 1 : 0);
    });
  }
  OnCommandId(kStatusBarId, [this] {
    if (statusBar_ != nullptr) statusBar_->setVisible(statusBar_->isHidden());
  });
  OnUpdateId(kStatusBarId, [this](platform::CmdUI& ui) {
    ui.SetCheck(statusBar_ != nullptr && !statusBar_->isHidden() ? 1 : 0);
  });
  // The search direction pane.
  OnCommandId(kFirstPaneId + 4, [this] { ToggleSearchDirection(); });
  // The other panes have empty handlers, so that they show enabled.
  OnCommandRange(kFirstPaneId, kFirstPaneId + 3, [](std::uint32_t) {});
  // Display options of the active trace window, else the default options.
  OnCommandId(kCmdDisplayOptions, [this] { RunDisplayOptions(dynamic_cast<CChildFrame*>(MDIGetActive())); });
  OnUpdateId(kCmdDisplayOptions, [](platform::CmdUI& ui) { ui.Enable(true); });
  // The debug switch.
  OnCommandId(kCmdUseNewDisplayOptions, [this] { newDisplayOptions_ = !newDisplayOptions_; });
  OnUpdateId(kCmdUseNewDisplayOptions, [this](platform::CmdUI& ui) {
    ui.Enable(true);
    ui.SetCheck(newDisplayOptions_ ? 1 : 0);
  });
  // The trace comment of the active trace window, stored in its header.
  OnCommandId(kCmdEditComment, [this] {
    auto* child = dynamic_cast<CChildFrame*>(MDIGetActive());
    CAnalyzerDoc* document = child != nullptr ? child->GetAnalyzerDoc() : nullptr;
    if (document == nullptr) return;
    CTextInputDlg dialog(128, this, false);
    dialog.caption = "Edit Trace File Comment Dialog";
    dialog.text = document->GetComment();
    if (dialog.DoModal() == platform::IDOK) document->SetComment(dialog.text);
  });
  OnUpdateId(kCmdEditComment, [this](platform::CmdUI& ui) {
    auto* child = dynamic_cast<CChildFrame*>(MDIGetActive());
    ui.Enable(child != nullptr && child->GetAnalyzerDoc() != nullptr && !child->IsGeneratorDocument());
  });
  // The channels of the current recording options (a trace window's view
  // takes the command first, for its trace).
  OnCommandId(kCmdChannelSettings, [this] {
    CCoreRecOptions* options = GetCurrentRecordingOptions();
    CChannelSettingsDlg dialog(nullptr, options != nullptr ? options->GetChannelSettings() : nullptr, options, -1, this);
    dialog.DoModal();
  });
  OnUpdateId(kCmdChannelSettings, [](platform::CmdUI& ui) { ui.Enable(true); });
  // The program's help file with the desktop's viewer, when it is
  // installed.
  OnCommandId(kCmdHelpTopics, [this] {
    const std::string path = platform::InstalledDataFolder() + product::HelpFileName(productType_);
    if (std::filesystem::exists(path)) {
      QDesktopServices::openUrl(QUrl::fromLocalFile(platform::ToQString(path)));
    } else {
      platform::MessageBox("Online Help not currently available.", platform::MB_OK | platform::MB_ICONWARNING);
    }
  });
  OnUpdateId(kCmdHelpTopics, [](platform::CmdUI& ui) { ui.Enable(true); });
  // The About item names the program.
  OnCommandId(kCmdAppAbout, [this] { ShowAboutBox(this); });
  // Without a trace view taking it, the calculator command opens dialog 254.
  OnCommandId(kCmdTimingCalculations, [this] {
    if (timingDialog_ == nullptr)
      timingDialog_ = new CTimingBusUsageCalcDlg(
          Widget(), [this] { return dynamic_cast<CAnalyzerDoc*>(GetActiveAnalyzerDoc()); });
    timingDialog_->Open(nullptr);
  });
  OnUpdateId(kCmdAppAbout, [](platform::CmdUI& ui) {
    platform::Application* app = platform::Application::Current();
    ui.SetText("&About " + (app != nullptr ? app->AppName() : std::string()) + "...");
    ui.Enable(true);
  });
  // The window list.
  OnCommandId(kCmdWindowList, [this] {
    WindowListDialog dialog(this);
    dialog.DoModal();
  });
  OnUpdateId(kCmdWindowList, [this](platform::CmdUI& ui) { ui.Enable(!ChildFrames().empty()); });
  // Recent files and Exit.
  OnCommandRange(kCmdFirstRecentFile, kCmdLastRecentFile, [](std::uint32_t id) {
    platform::Application* app = platform::Application::Current();
    if (app == nullptr) return;
    const std::vector<std::string> files = app->RecentFiles().Files();
    const std::size_t index = id - kCmdFirstRecentFile;
    if (index < files.size()) app->OpenDocumentFile(files[index]);
  });
  OnCommandId(kCmdAppExit, [this] { Post(platform::WM_CLOSE); });
  // Close: the active document window, as its own close button does.
  OnCommandId(kCmdFileClose, [this] {
    if (platform::MdiChildWnd* child = MDIGetActive()) CloseChild(child);
  });
  OnUpdateId(kCmdFileClose, [this](platform::CmdUI& ui) { ui.Enable(MDIGetActive() != nullptr); });
}

void CMainFrame::CloseChild(platform::MdiChildWnd* child) {
  if (child->IsDestroying()) return;
  if (!platform::HandlerWaitsInPump()) {
    child->OnClose();
    return;
  }
  // The work below the pump uses the window and its trace: the window
  // stays until that work has returned, which its cancel makes soon.
  TaskProgressWindow::CancelRunningTasks();
  platform::PrintProgress::CancelRunning();
  QTimer::singleShot(platform::kCloseRetryMs, child, [this, child] { CloseChild(child); });
}

void CMainFrame::closeEvent(QCloseEvent* e) {
  // The frame and the traces stay until the work under the pump has
  // returned, which its cancel makes soon; the close then comes again.
  if (platform::HandlerWaitsInPump()) {
    TaskProgressWindow::CancelRunningTasks();
    platform::PrintProgress::CancelRunning();
  }
  platform::MdiFrameWnd::closeEvent(e);
}

void CMainFrame::ToggleSearchDirection() {
  if (searchOptions_ == nullptr) return;
  searchOptions_->Direction = searchOptions_->Direction != 0 ? 0 : 1;
  SetSearchDirectionPane(searchOptions_->Direction);
}

void CMainFrame::SetSearchDirectionPane(int forward) {
  if (statusBar_ != nullptr) statusBar_->SetPaneText(GetPaneIndex(5), forward != 0 ? kSearchForward : kSearchBackward);
}

std::string CMainFrame::GetPaneText(int pane) const {
  return statusBar_ != nullptr ? statusBar_->GetPaneText(pane) : std::string();
}

int CMainFrame::SetRepeatCount(int count) {
  if (count > 16382) return -1;
  if (count >= 2) {
    repeatOn_ = 1;
    repeatForever_ = 0;
    repeatCount_ = count;
  } else if (count == -1) {
    repeatOn_ = 1;
    repeatForever_ = 1;
  } else if (count == 1) {
    repeatOn_ = 0;
    repeatForever_ = 0;
    repeatCount_ = 1;
  }
  if (auto* combo = findChild<CRepeatComboButton*>()) combo->SetRepeatCount(count);
  return 0;
}

void CMainFrame::GetRepeatMode(int& repeatOn, int& repeatForever, int& count) const {
  repeatOn = repeatOn_;
  repeatForever = repeatForever_;
  count = repeatCount_;
}

int CMainFrame::GetRecordingState() const {
  // No recording object exists until the recording control provides one.
  return -1;
}

int CMainFrame::StopRecording(int mode) { return 0; }

void CMainFrame::ShowRecordingStatusText() {}

bool CMainFrame::TestDefaultOptionsFlag() const {
  return !(defaultDisplayOptions_ != nullptr && (defaultDisplayOptions_->DebugFlags & 2) != 0);
}

platform::Document* CMainFrame::GetActiveAnalyzerDoc() const {
  platform::MdiChildWnd* child = MDIGetActive();
  platform::Document* doc = child != nullptr ? child->GetActiveDocument() : nullptr;
  const bool analyzerDoc = dynamic_cast<CAnalyzerDoc*>(doc) != nullptr || dynamic_cast<AnalyzerDocumentFacts*>(doc) != nullptr;
  return analyzerDoc ? doc : nullptr;
}

// ---------------------------------------------------------------- timers

void CMainFrame::OnTimer(std::uint32_t id) {
  if (id != kHardwareTimer) return;
  PollHardware();
  if (generationState_ == 1 || generationState_ == 2) {
    ++generatorBlinkCounter_;
    if (generatorBlinkCounter_ > 0x0FFFFFFF || generatorBlinkCounter_ < 0) generatorBlinkCounter_ = 0;
  }
  // The tools panes of the generating document animate.
  for (CGenToolsView* tools : findChildren<CGenToolsView*>()) {
    auto* child = qobject_cast<platform::MdiChildWnd*>(tools->window());
    for (QWidget* w = tools->parentWidget(); child == nullptr && w != nullptr; w = w->parentWidget())
      child = qobject_cast<platform::MdiChildWnd*>(w);
    auto* doc = child != nullptr ? dynamic_cast<CUsbGenDocument*>(child->GetActiveDocument()) : nullptr;
    const int state = doc != nullptr && doc->IsActiveGenerator() ? generationState_ : 0;
    if (state != 0 || tools->State() != 0) tools->SetGenerating(state);
  }
}

// ------------------------------------------------------------ activation

void CMainFrame::changeEvent(QEvent* e) {
  platform::MdiFrameWnd::changeEvent(e);
  if (e->type() == QEvent::ActivationChange) OnActivate(isActiveWindow());
}

void CMainFrame::OnActivate(bool active) {
  CCoreDockingControlBar::SetRememberFocus(false);
  if (!active) return;  // the panes remember nothing while the program is inactive
  Post(kMsgFilesChanged);
  QList<CCoreDockingControlBar*> bars = findChildren<CCoreDockingControlBar*>(Qt::FindDirectChildrenOnly);
  if (platform::MdiChildWnd* child = MDIGetActive()) {
    for (CCoreDockingControlBar* bar : child->findChildren<CCoreDockingControlBar*>()) bars.push_back(bar);
  }
  for (CCoreDockingControlBar* bar : bars) {
    if (bar->isVisible()) bar->RestoreFocus();
  }
  CCoreDockingControlBar::SetRememberFocus(true);
  raise();
}

// ---------------------------------------------------------- key filter

bool CMainFrame::eventFilter(QObject* watched, QEvent* e) {
  platform::AcceptPostedEvent(e);
  const QEvent::Type type = e->type();
  const bool press = type == QEvent::MouseButtonPress || type == QEvent::NonClientAreaMouseButtonPress;
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && !press) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // Only the frame's own windows (not dialogs or menus).
  if (widget == nullptr || widget->window() != this) return false;
  // The menu bar's keys while it holds the keyboard (after Alt) are the
  // menus' own: Esc leaves the bar, as the menus' loop takes its keys
  // before the frame's filter sees any.
  if (!press && qobject_cast<QMenuBar*>(widget) != nullptr) return false;
  // A key, a left click, or a click on a window's frame ends the text
  // selection of the active trace view; the event then goes on. A
  // modifier key alone (the Ctrl of Ctrl+C) and the copy keys themselves
  // keep it: the selection is there to be copied.
  if ((type == QEvent::KeyPress && !KeepsTextSelection(*static_cast<QKeyEvent*>(e))) ||
      (press && (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton ||
                 (type == QEvent::NonClientAreaMouseButtonPress &&
                  static_cast<QMouseEvent*>(e)->button() == Qt::RightButton)))) {
    ClearActiveTextSelection();
  }
  if (press) return false;
  auto* key = static_cast<QKeyEvent*>(e);
  if (key->key() == Qt::Key_Tab) {
    tabHeld_ = e->type() == QEvent::KeyPress || key->isAutoRepeat();
    return false;
  }
  if (e->type() != QEvent::KeyPress) return false;
  if (key->key() == Qt::Key_Escape) {
    // Esc aborts an upload (with its question) and is swallowed always as
    // a character. The script editor takes it as its key, the one that
    // closes its completion list and tips (it never types Esc).
    if (GetRecordingState() == 2) StopRecording(0);
    for (QObject* o = watched; o != nullptr; o = o->parent())
      if (qobject_cast<QsciScintillaBase*>(o) != nullptr) return false;
    return true;
  }
  if (tabHeld_ && key->text() == "*") {
    StopRecording(1);  // stop without questions
    return true;
  }
  // Tab + m: a snapshot of the diagnostic memory map (when it is on); the
  // key then goes on.
  if (tabHeld_ && key->text() == "m") WriteMemoryMapSnapshot("memmap.bmp");
  return false;
}

void CMainFrame::ClearActiveTextSelection() {
  auto* child = dynamic_cast<CChildFrame*>(MDIGetActive());
  auto* view = child != nullptr ? dynamic_cast<CTraceView*>(child->GetTraceView()) : nullptr;
  if (view == nullptr) return;
  CDrawnTextList& texts = view->GetDrawnTexts();
  if (texts.GetSelectedText().empty() && texts.GetSelectionRect().IsEmpty()) return;
  // The highlight goes from the view's picture; the repaint is an ordinary
  // one, so that a scroll the same key asks for still shows.
  texts.ClearSelection(view->GetScreenDc());
  view->InvalidateTraceArea();
}

// --------------------------------------------------------------- closing

bool CMainFrame::OnClose() {
  // Modified documents are saved (or the close is cancelled). A program
  // told to end (SIGTERM) closes as Exit does but asks nothing: nothing is
  // saved unasked, and automation clients lose it.
  closing_ = true;
  platform::Application* app = platform::Application::Current();
  const bool terminating = app != nullptr && app->IsTerminating();
  if (app != nullptr && !terminating && !app->SaveAllModified()) {
    // A close held back by an upload and now cancelled is no longer
    // pending: the next close asks about automation clients again.
    closing_ = false;
    closePending_ = false;
    return false;
  }
  // The real-time statistics stop with the bar.
  // Automation clients lose their program: ask.
  const std::string caption = app != nullptr ? app->AppName() : std::string();
  if (GetAutomationClientCount() != 0 && !closePending_ && !terminating) {
    if (platform::MessageBox(kCloseWithClients, platform::MB_YESNO | platform::MB_ICONWARNING, caption) !=
        platform::IDYES) {
      closing_ = false;
      return false;
    }
  }
  if (auto* analyzerApp = dynamic_cast<CAnalyzerAppBase*>(app)) analyzerApp->ClearPublishedWindow();
  closePending_ = true;
  // An upload in progress ends first: its end closes the frame.
  if (AbortUploadForClose()) {
    closing_ = false;
    return false;
  }
  KillTimer(kHardwareTimer);
  hardwareTimerId_ = 0;
  if (GetAutomationClientCount() == 0 || multiAnalyzer_) {
    StopRecordingForClose();
    // The statistics keep what the user arranged in their graphs.
    if (auto* graphs = statisticsBar_ != nullptr ? dynamic_cast<CBUBar*>(statisticsBar_->widget()) : nullptr)
      graphs->SaveLayout();
    if (statisticsBar_ != nullptr) statisticsBar_->hide();
  } else {
    while (GetAutomationClientCount() > 0) ReleaseAutomationClient();
  }
  // The layout is kept, the window hidden, the documents closed.
  SaveWorkspace();
  hide();
  if (app != nullptr) app->CloseAllDocuments(false);
  OnPreClose();
  return true;
}

// ------------------------------------------------------------- workspace

std::string CMainFrame::WorkspaceSection() const {
  std::string base;
  if (CAnalyzerApp* app = CAnalyzerApp::Current()) base = app->GetRegistryBase();
  if (base.empty()) base = startup::RegistryBase(platform::kProgramVersion, platform::kProgramBuild);
  return base + "\\Workspace";
}

void CMainFrame::SaveWorkspace() {
  // Only the instance that owns the single-instance block writes settings.
  auto* app = dynamic_cast<CAnalyzerAppBase*>(platform::Application::Current());
  if (app != nullptr && !app->IsInstanceOwner()) return;
  platform::Profile& profile = platform::Profile::User();
  const QByteArray geometry = saveGeometry();
  const QByteArray state = saveState();
  profile.WriteBinary(WorkspaceSection(), "MainFrame", std::vector<std::uint8_t>(geometry.begin(), geometry.end()));
  // Floating bars still waiting for the window to show (it never did) are
  // not hidden ones: the stored layout stays.
  if (!platform::HasHeldFloatingWindows(this))
    profile.WriteBinary(WorkspaceSection(), "Bars", std::vector<std::uint8_t>(state.begin(), state.end()));
  // The bars' layout leaves out the status bar, which the user shows or
  // hides as one of them (View > Status Bar).
  if (statusBar_ != nullptr) profile.WriteInt(WorkspaceSection(), "StatusBar", statusBar_->isHidden() ? 0 : 1);
  SaveToolbarButtons();
  profile.Flush();
}

bool CMainFrame::LoadWorkspace() {
  platform::Profile& profile = platform::Profile::User();
  bool restored = false;
  if (auto geometry = profile.GetBinary(WorkspaceSection(), "MainFrame")) {
    restored = restoreGeometry(QByteArray(reinterpret_cast<const char*>(geometry->data()),
                                          static_cast<qsizetype>(geometry->size())));
  }
  placementRestored_ = restored;
  if (!restored) PlaceInTheMiddleOfTheScreen();
  // User toolbars and changed buttons first: the layout names them.
  LoadToolbarButtons();
  if (auto state = profile.GetBinary(WorkspaceSection(), "Bars")) {
    // A layout that does not fit these bars is ignored by Qt.
    restored = restoreState(QByteArray(reinterpret_cast<const char*>(state->data()),
                                       static_cast<qsizetype>(state->size()))) ||
               restored;
    // The bars it floats come up over the window once that shows.
    platform::HoldFloatingWindowsUntilShown(this);
  }
  if (statusBar_ != nullptr && profile.GetInt(WorkspaceSection(), "StatusBar", 1) == 0) statusBar_->hide();
  return restored;
}

void CMainFrame::PlaceInTheMiddleOfTheScreen() {
  // The first start shows the window maximised; its place when the user
  // un-maximises it, and the one stored at exit, is this one. Left where
  // the window was made (the screen's corner, with no room above it for
  // the window manager's title bar), it would be moved down by the title
  // bar's height when the next start restores it, and stored so: the
  // placement would change once between the first exit and the second.
  const QScreen* shown = screen();
  if (shown == nullptr) return;
  const QRect area = shown->availableGeometry();
  const QRect middle = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), area);
  // (On a screen with no room for the window and a title bar it stays.)
  constexpr int kTitleBarRoom = 40;
  if (middle.top() - area.top() >= kTitleBarRoom && middle.left() >= area.left()) setGeometry(middle);
}

// ------------------------------------------------------------ drag, drop

void CMainFrame::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* e) {
  platform::Application* app = platform::Application::Current();
  if (app == nullptr) return;
  for (const QUrl& url : e->mimeData()->urls()) {
    if (url.isLocalFile()) app->OpenDocumentFile(platform::FromQString(url.toLocalFile()));
  }
  e->acceptProposedAction();
}
