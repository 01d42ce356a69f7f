#include "traceview/CChildFrame.h"

#include <QApplication>
#include <algorithm>
#include <utility>
#include <QEvent>
#include <QFontMetrics>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>
#include <QTabBar>
#include <QResizeEvent>

#include "controls/CCollapsibleSplitterWnd.h"
#include "controls/CCoreDockingControlBar.h"
#include "appservices/StartupChecks.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/TraceFileHeader.h"
#include "generator/ui/CGenCodeFrame.h"
#include "generator/ui/CGenControls.h"
#include "graphs/CGraphLayoutBlock.h"
#include "graphs/CNavModel.h"
#include "graphs/draw/CBUFrameWnd.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/core/Text.h"
#include "platform/core/Version.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/FloatingWindows.h"
#include "platform/ui/MdiFrameWnd.h"
#include "platform/ui/QtSupport.h"
#include "platform/ui/View.h"
#include "trace/CLevelDescriptor.h"
#include "trace/CViewSettings.h"
#include "traceview/CChildFrameHost.h"
#include "traceview/CNavView.h"
#include "traceview/CTraceView.h"
#include "traceview/CChildFrame_p.h"

namespace {

TrafficSummaryFactory trafficSummaryFactory = nullptr;

CChildFrameHost g_defaultHost;
CChildFrameHost* g_host = nullptr;

// The path shortened to fit the width: leading folders give way to "..."
// (the file name stays whole while it fits at all).
std::string CompactPath(const std::string& path, int width, const QFontMetrics& metrics) {
  const auto fits = [&](const std::string& text) { return metrics.horizontalAdvance(platform::ToQString(text)) <= width; };
  if (fits(path)) return path;
  const std::size_t slash = path.find_last_of('/');
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  for (std::size_t keep = folder.size(); keep-- > 0;) {
    const std::string candidate = folder.substr(0, keep) + ".../" + file;
    if (fits(candidate)) return candidate;
  }
  for (std::size_t keep = file.size(); keep-- > 0;) {
    const std::string candidate = file.substr(0, keep) + "...";
    if (fits(candidate)) return candidate;
  }
  return "...";
}

}  // namespace

CChildFrameHost* SetChildFrameHost(CChildFrameHost* host) {
  CChildFrameHost* previous = g_host;
  g_host = host;
  return previous;
}

CChildFrameHost& GetChildFrameHost() { return g_host != nullptr ? *g_host : g_defaultHost; }

// ---- construction and lookup ------------------------------------------------------

CChildFrame::CChildFrame() { RegisterHandlers(); }

CChildFrame::~CChildFrame() {
  closing_ = 1;
  StopLevelModel();
  model_.reset();
  modelDocument_.reset();
  modelOptions_.reset();
  displayOptions_.reset();
}

void CChildFrame::CreateLevelModel() {
  modelOptions_ = std::make_unique<ChildFrameModelOptions>(displayOptions_.get(), [this] { return GetActiveDocument(); });
  model_ = std::make_unique<CViewSettings>(this, modelOptions_.get());
}

void CChildFrame::StopLevelModel() {
  if (model_) model_->Stop();
}

CUsbDisplayOptions* CChildFrame::GetDisplayOptions() const { return model_ ? displayOptions_.get() : nullptr; }

platform::View* CChildFrame::GetTraceView() const {
  if (splitter_ == nullptr) return nullptr;
  for (int row = 0; row < splitter_->GetRowCount(); ++row)
    for (int column = 0; column < splitter_->GetMaxColumns(); ++column)
      if (auto* view = dynamic_cast<platform::View*>(splitter_->GetPane(row, column))) return view;
  return nullptr;
}

CAnalyzerDoc* CChildFrame::GetAnalyzerDoc() const { return dynamic_cast<CAnalyzerDoc*>(GetActiveDocument()); }

bool CChildFrame::IsGeneratorDocument() const {
  CAnalyzerDoc* document = GetAnalyzerDoc();
  return document != nullptr && document->IsGeneratorDocument();
}

void CChildFrame::ShowPane(CCoreDockingControlBar* pane, bool show, bool delay) {
  if (pane == nullptr) return;
  if (!show) {
    sizeWhenShown_.erase(pane);
    pane->hide();
    return;
  }
  const bool opens = pane->isHidden();
  pane->show();
  // (Sized once the frame's layout holds the pane again; in a window not
  // shown yet, once it shows.)
  if (opens) sizeWhenShown_.insert(pane);
  if (opens && pane->isVisible()) {
    QPointer<CCoreDockingControlBar> shown(pane);
    QTimer::singleShot(0, this, [this, shown] {
      // (The navigator sizes itself once it shows, should the frame not
      // show yet.)
      if (!shown.isNull() && sizeWhenShown_.count(shown) != 0 && (shown->isVisible() || shown == navigatorPane_)) {
        sizeWhenShown_.erase(shown);
        SizeOpenedPane(shown);
      }
    });
  }
  // A pane that shares its place with others comes to the front.
  if (!delay && !tabifiedDockWidgets(pane).isEmpty()) pane->raise();
}

void CChildFrame::SizeOpenedPane(CCoreDockingControlBar* pane) {
  if (pane == navigatorPane_ && navFrame_ != nullptr) {
    navFrame_->SizeOpenedBar();
    return;
  }
  if ((pane != busUtilizationPane_ && pane != trafficSummaryPane_ && pane != scriptEditorPane_) ||
      pane->isFloating() || dockWidgetArea(pane) != Qt::BottomDockWidgetArea)
    return;
  const auto closed = closedPaneHeights_.find(pane);
  wantedPaneHeights_[pane] = closed != closedPaneHeights_.end() ? closed->second : height() * 8 / 10;
  FitBottomPanes();
  // Side by side with the other pane of the row, each takes half its width.
  for (CCoreDockingControlBar* other : {busUtilizationPane_, trafficSummaryPane_}) {
    if (other == pane || other == nullptr || other->isHidden() || other->isFloating() ||
        dockWidgetArea(other) != Qt::BottomDockWidgetArea || tabifiedDockWidgets(pane).contains(other))
      continue;
    const int row = other->width() + pane->width();
    resizeDocks({other, pane}, {row / 2, row - row / 2}, Qt::Horizontal);
  }
}

bool CChildFrame::IsBottomPane(const QObject* pane) const {
  if (pane == nullptr || (pane != busUtilizationPane_ && pane != trafficSummaryPane_ && pane != scriptEditorPane_))
    return false;
  auto* dock = static_cast<CCoreDockingControlBar*>(const_cast<QObject*>(pane));
  return !dock->isHidden() && !dock->isFloating() && dockWidgetArea(dock) == Qt::BottomDockWidgetArea;
}

void CChildFrame::FitBottomPanes() {
  // The rows of the bottom edge, each with the height its tallest pane
  // wants (panes side by side or tabbed share a row).
  struct Row {
    int top;
    int wanted;
    std::vector<CCoreDockingControlBar*> panes;
  };
  std::vector<Row> rows;
  for (CCoreDockingControlBar* pane : {busUtilizationPane_, trafficSummaryPane_, scriptEditorPane_}) {
    if (!IsBottomPane(pane)) continue;
    const int wanted = wantedPaneHeights_.try_emplace(pane, pane->height()).first->second;
    auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.top == pane->y(); });
    if (row == rows.end()) {
      rows.push_back({pane->y(), wanted, {pane}});
    } else {
      row->wanted = std::max(row->wanted, wanted);
      row->panes.push_back(pane);
    }
  }
  int total = 0;
  for (const Row& row : rows) total += row.wanted;
  if (total <= 0) return;
  const int room = height() * 4 / 5;
  QList<QDockWidget*> panes;
  QList<int> heights;
  bool changes = false;
  for (const Row& row : rows) {
    const int h = total <= room ? row.wanted : std::max(1, row.wanted * room / total);
    for (CCoreDockingControlBar* pane : row.panes) {
      panes.push_back(pane);
      heights.push_back(h);
      changes = changes || pane->height() != h;
    }
  }
  if (changes) resizeDocks(panes, heights, Qt::Vertical);
}

void CChildFrame::ActivateColumn(int column) {
  if (splitter_ == nullptr) return;
  if (auto* view = dynamic_cast<platform::View*>(splitter_->GetPane(0, column))) {
    SetActiveView(view);
    splitter_->SetActivePane(0, column);
  }
}

void CChildFrame::AttachLevelModel(CAnalyzerDoc* document) {
  if (!model_) return;
  modelDocument_ = std::make_unique<ChildFrameModelDocument>(document);
  model_->Attach(modelDocument_.get());
  model_->Start();
}

void CChildFrame::SetFindAllResults(bool on) {
  findAll_ = on ? 1 : 0;
  OnUpdateFrameTitle();
}

void CChildFrame::SetWindowNumber(int number) {
  windowNumber_ = number;
  OnUpdateFrameTitle();
}

TrafficSummaryFactory SetTrafficSummaryFactory(TrafficSummaryFactory factory) {
  return std::exchange(trafficSummaryFactory, factory);
}

// ---- virtual operations --------------------------------------------------------------

QWidget* CChildFrame::CreateBusUtilizationFrame() {
  auto* frame = new QWidget;
  frame->setObjectName("BU");
  return frame;
}

QWidget* CChildFrame::CreateScriptEditorFrame() {
  auto* frame = new QWidget;
  frame->setObjectName("GenCodeFrame");
  return frame;
}

void CChildFrame::ShowToolsColumn() {
  if (splitter_ != nullptr) splitter_->SetMode(3);
}

platform::View* CChildFrame::CreateTraceView() { return new platform::View; }

// ---- broadcasting ------------------------------------------------------------------

void CChildFrame::BroadcastToPanes(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam, bool deep,
                                   bool permanentOnly) {
  if (closing_.load() != 0) return;
  // Docked and floating panes alike stay children of the frame, so one pass
  // reaches every window once.
  SendToDescendants(message, wParam, lParam, deep);
}

void CChildFrame::PostBroadcast(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
  if (closing_.load() != 0 || Widget() == nullptr) return;
  PostViewBroadcast(*this, message, wParam, lParam);
}

// ---- creation ----------------------------------------------------------------------

bool CChildFrame::CreateInMdi(platform::MdiFrameWnd* mainFrame) {
  QSize client(800, 600);
  if (mainFrame != nullptr && mainFrame->MdiArea() != nullptr && !mainFrame->MdiArea()->size().isEmpty())
    client = mainFrame->MdiArea()->size();
  if (!CreatePanes(client) || !CreateClient()) return false;
  LoadPaneLayout();
  // The navigator opens as the options or the last session left it. The
  // options then say it is open, as they do once the user opens it, so that
  // the Display Options sheet starts from it (and its OK keeps it).
  if (GetActiveDocument() != nullptr && !IsGeneratorDocument()) {
    const bool shown = (displayOptions_ && displayOptions_->NavigatorPane != 0) ||
                       platform::Profile::User().GetInt("Nav", "Visible", 0) != 0;
    ShowPane(navigatorPane_, shown, false);
    if (displayOptions_ && shown) displayOptions_->NavigatorPane = 1;
  }
  // Panes that float come up over the program's window once this window
  // shows in it.
  platform::HoldFloatingWindowsUntilShown(this);
  return platform::MdiChildWnd::CreateInMdi(mainFrame);
}

bool CChildFrame::CreatePanes(QSize client) {
  // Panes start at 80% of the client area.
  const QSize paneSize(client.width() * 8 / 10, client.height() * 8 / 10);
  const auto makePane = [&](const char* caption, int id, QWidget* content, Qt::DockWidgetAreas allowed,
                            Qt::DockWidgetArea area, CCoreDockingControlBar* pane = nullptr) {
    if (pane == nullptr) pane = new CCoreDockingControlBar(QString::fromUtf8(caption), this);
    if (!pane->Create(QString::fromUtf8(caption), this, id)) {
      delete pane;
      delete content;
      return static_cast<CCoreDockingControlBar*>(nullptr);
    }
    pane->setObjectName(QString("Pane%1").arg(id));
    content->resize(paneSize);
    pane->setWidget(content);
    pane->setAllowedAreas(allowed);
    addDockWidget(area, pane);
    pane->hide();
    pane->installEventFilter(this);
    return pane;
  };
  QWidget* graphs = CreateBusUtilizationFrame();
  graphs->setProperty("windowId", kBusUtilizationFrameId);
  busUtilizationPane_ = makePane("Bus Utilization", kBusUtilizationPaneId, graphs,
                                 Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea, Qt::BottomDockWidgetArea);
  QWidget* report = trafficSummaryFactory != nullptr ? trafficSummaryFactory(*this) : nullptr;
  trafficSummaryPane_ = makePane("Traffic Summary", kTrafficSummaryPaneId, report != nullptr ? report : new QWidget,
                                 Qt::BottomDockWidgetArea, Qt::BottomDockWidgetArea);
  navFrame_ = new CNavFrame;
  // The navigator docks at any edge, at the right at first.
  navigatorPane_ = makePane("Navigator", kNavigatorPaneId, navFrame_, Qt::AllDockWidgetAreas, Qt::RightDockWidgetArea,
                            new CNavBar("Navigator", this));
  if (busUtilizationPane_ == nullptr || trafficSummaryPane_ == nullptr || navigatorPane_ == nullptr) return false;
  navigatorPane_->widget()->resize(70, 70);
  navFrame_->AttachToBar(navigatorPane_);
  navFrame_->View()->SetDisplayOptions(displayOptions_.get());
  navFrame_->View()->SetProfileSection("Nav");
  if (IsGeneratorDocument()) {
    scriptEditorPane_ = makePane("Generation Script Editor", kScriptEditorPaneId, CreateScriptEditorFrame(),
                                 Qt::BottomDockWidgetArea, Qt::BottomDockWidgetArea);
    if (scriptEditorPane_ == nullptr) return false;
  }
  // The floating traffic summary names its trace, as the other floating
  // panes name their documents (the script editor's caption names its file
  // always).
  connect(trafficSummaryPane_, &QDockWidget::topLevelChanged, this, [this] { UpdatePaneCaptions(); });
  return true;
}

bool CChildFrame::CreateClient() {
  // The template made a plain view for the document; the frame shows its
  // own view class in the splitter instead.
  platform::View* templateView = GetActiveView();
  platform::Document* document = templateView != nullptr ? templateView->GetDocument() : nullptr;
  platform::View* view = CreateTraceView();
  if (view == nullptr) return false;
  splitter_ = new CCollapsibleSplitterWnd;
  if (!splitter_->CreateStatic(this, 1, 2)) {
    delete view;
    return false;
  }
  // The tools column: the generation animation of generator documents.
  QWidget* tools = IsGeneratorDocument() ? new CGenToolsView : new QWidget;
  tools->setObjectName("GenToolsView");
  const int width = std::max(size().width(), 2 * kToolsColumnWidth);
  splitter_->SetPane(0, 0, view);
  splitter_->SetPane(0, 1, tools);
  splitter_->SetColumnInfo(0, width - kToolsColumnWidth, 0);
  splitter_->SetColumnInfo(1, kToolsColumnWidth, 0);
  splitter_->SetMode(2);
  if (document != nullptr) {
    document->AddView(view);
    if (templateView != view) document->RemoveView(templateView);
  }
  setCentralWidget(splitter_);  // deletes the template's view
  SetActiveView(view);
  return true;
}

std::string CChildFrame::PaneLayoutSection() const {
  const int resource = GetTemplate() != nullptr ? static_cast<int>(GetTemplate()->ResourceId()) : 0;
  return startup::RegistryBase(platform::kProgramVersion, platform::kProgramBuild) + "\\DockingManager-" +
         std::to_string(resource);
}

namespace {

// The values of the panes' layout that keep the heights the bottom panes
// had when they were last closed.
constexpr const char* kClosedHeightKeys[] = {"BusUtilizationHeight", "TrafficSummaryHeight", "ScriptEditorHeight"};

}  // namespace

void CChildFrame::LoadPaneLayout() {
  const platform::Profile& profile = platform::Profile::User();
  const CCoreDockingControlBar* panes[] = {busUtilizationPane_, trafficSummaryPane_, scriptEditorPane_};
  for (int i = 0; i < 3; ++i) {
    const int height = profile.GetInt(PaneLayoutSection(), kClosedHeightKeys[i], 0);
    if (height > 0 && panes[i] != nullptr) closedPaneHeights_[panes[i]] = height;
  }
  const std::optional<std::vector<std::uint8_t>> state = profile.GetBinary(PaneLayoutSection(), "State");
  if (state.has_value()) {
    restoreState(QByteArray(reinterpret_cast<const char*>(state->data()), static_cast<int>(state->size())));
    // A bottom pane the layout opens takes the height it had when its last
    // window closed, once this window shows (the layout alone gives the
    // heights of a window of another size).
    for (const CCoreDockingControlBar* pane : panes) {
      if (pane != nullptr && !pane->isHidden() && closedPaneHeights_.count(pane) != 0) sizeWhenShown_.insert(pane);
    }
    return;
  }
  if (scriptEditorPane_ != nullptr && scriptEditorPane_->widget() != nullptr) {
    ShowPane(scriptEditorPane_, true, false);
    scriptEditorPane_->widget()->setFocus();
  }
}

void CChildFrame::SavePaneLayout() {
  const QByteArray state = saveState();
  platform::Profile& profile = platform::Profile::User();
  // Floating panes still waiting for the window to show (it never did) are
  // not hidden ones: the stored layout stays.
  if (!platform::HasHeldFloatingWindows(this))
    profile.WriteBinary(PaneLayoutSection(), "State", std::vector<std::uint8_t>(state.begin(), state.end()));
  const CCoreDockingControlBar* panes[] = {busUtilizationPane_, trafficSummaryPane_, scriptEditorPane_};
  for (int i = 0; i < 3; ++i) {
    // (A pane open as the window closes was noted with its height.)
    const auto closed = closedPaneHeights_.find(panes[i]);
    if (closed != closedPaneHeights_.end()) profile.WriteInt(PaneLayoutSection(), kClosedHeightKeys[i], closed->second);
  }
}

void CChildFrame::InitialUpdateFrame(platform::Document* doc, bool makeVisible) {
  platform::MdiChildWnd::InitialUpdateFrame(doc, makeVisible);
  RestorePanes();
  OnUpdateFrameTitle();
}

// ---- title ---------------------------------------------------------------------------

std::string CChildFrame::BuildTitle(int width) const {
  platform::Document* document = GetActiveDocument();
  if (document == nullptr) return TitleWith(GetTitle());
  if (document->GetPathName().empty()) return TitleWith(document->GetTitle());
  return TitleWith(CompactPath(document->GetPathName(), width / 2, QFontMetrics(font())));
}

std::string CChildFrame::BuildTabTitle() const {
  platform::Document* document = GetActiveDocument();
  return TitleWith(document != nullptr ? document->GetTitle() : GetTitle());
}

std::string CChildFrame::TitleWith(std::string text) const {
  platform::Document* document = GetActiveDocument();
  if (findAll_ != 0) text += " - \"Find All\" results";
  if (model_) {
    LevelItemId first = kNoItem;
    LevelItemId last = kNoItem;
    model_->GetRange(first, last);
    if (first != kNoItem && last != kNoItem) {
      const CLevelDescriptor& levels = GetActiveLevelDescriptor();
      text += platform::StrFormat(" - Range from %s %ld to %s %ld",
                                  levels.shortNames[static_cast<std::size_t>(ItemLevel(first))].c_str(),
                                  static_cast<long>(ItemIndex(first)),
                                  levels.shortNames[static_cast<std::size_t>(ItemLevel(last))].c_str(),
                                  static_cast<long>(ItemIndex(last)));
    }
  }
  if (windowNumber_ > 0) text += ":" + std::to_string(windowNumber_);
  if (document != nullptr && document->IsModified()) text += " *";
  return text;
}

void CChildFrame::UpdatePaneCaptions() {
  if (trafficSummaryPane_ == nullptr) return;
  platform::Document* document = GetActiveDocument();
  const std::string name = document != nullptr ? document->GetTitle() : std::string();
  std::string text = "Traffic Summary";
  if (trafficSummaryPane_->isFloating() && !name.empty()) text += " - [" + name + "]";
  if (trafficSummaryPane_->windowTitle().toStdString() != text)
    trafficSummaryPane_->setWindowTitle(platform::ToQString(text));
}

void CChildFrame::OnUpdateFrameTitle() {
  if (platform::MdiFrameWnd* main = GetMdiFrame()) main->OnUpdateFrameTitle();
  UpdatePaneCaptions();
  // The frame fills the main frame's document area (tabbed or maximised);
  // its own width is only meaningful once it is laid out there.
  int frameWidth = width();
  if (platform::MdiFrameWnd* main = GetMdiFrame(); main != nullptr && main->MdiArea() != nullptr)
    frameWidth = std::max(frameWidth, main->MdiArea()->width());
  const QString title = platform::ToQString(BuildTitle(frameWidth));
  setWindowTitle(title);
  // The tab shows the document's name (a path would be cut off there); its
  // tip, the whole path.
  QMdiSubWindow* sub = SubWindow();
  if (sub == nullptr) return;
  sub->setWindowTitle(platform::ToQString(BuildTabTitle()));
  platform::Document* document = GetActiveDocument();
  const QString tip = document != nullptr ? platform::ToQString(document->GetPathName()) : QString();
  // The path is the tab's tip only: a tip on the whole window would stand
  // over every cell of the view and its own tips.
  if (platform::MdiFrameWnd* main = GetMdiFrame(); main != nullptr && main->MdiArea() != nullptr) {
    const qsizetype index = main->MdiArea()->subWindowList(QMdiArea::CreationOrder).indexOf(sub);
    QTabBar* tabs = main->MdiArea()->findChild<QTabBar*>();
    if (tabs != nullptr && index >= 0 && index < tabs->count()) tabs->setTabToolTip(static_cast<int>(index), tip);
  }
}

void CChildFrame::resizeEvent(QResizeEvent* event) {
  platform::MdiChildWnd::resizeEvent(event);
  // (The toolkit keeps a docked pane's height and takes a smaller window's
  // loss from the view alone, down to nothing.)
  if (event->size().height() != event->oldSize().height()) FitBottomPanes();
  OnUpdateFrameTitle();
}

bool CChildFrame::HasUserLayout() const {
  // The document area's tabs show one window at a time, filling the area;
  // another is laid out at a size of its own (behind the current one, or
  // while it joins the area), its panes squeezed into that, not where the
  // user left them.
  const QMdiSubWindow* sub = SubWindow();
  if (sub == nullptr) return true;
  const QMdiArea* area = sub->mdiArea();
  if (area == nullptr) return false;
  return area->viewMode() != QMdiArea::TabbedView || sub->size() == area->viewport()->size();
}

void CChildFrame::NoteUserPaneHeights() {
  for (CCoreDockingControlBar* pane : {busUtilizationPane_, trafficSummaryPane_, scriptEditorPane_}) {
    // (A pane still waiting to be sized has no height of the user's yet.)
    if (pane != nullptr && !pane->isHidden() && !pane->isFloating() && sizeWhenShown_.count(pane) == 0 &&
        dockWidgetArea(pane) == Qt::BottomDockWidgetArea && pane->height() > 0)
      closedPaneHeights_[pane] = pane->height();
  }
  if (scriptEditorPane_ != nullptr && !scriptEditorPane_->isHidden())
    if (auto* editor = qobject_cast<CGenCodeFrame*>(scriptEditorPane_->widget())) editor->NoteShownSplit();
}

void CChildFrame::hideEvent(QHideEvent* event) {
  // The window goes from the screen (the program's window hides at exit,
  // before its windows close; another window takes the area): what it
  // showed the user is what the next window opens with. (Its panes are no
  // longer visible by now, only not hidden.)
  if (closing_.load() == 0 && HasUserLayout()) NoteUserPaneHeights();
  platform::MdiChildWnd::hideEvent(event);
}

bool CChildFrame::event(QEvent* event) {
  // A press on the frame itself (not on a window inside it) is one on a
  // separator; the heights the panes take until the release are the user's.
  if (event->type() == QEvent::MouseButtonPress) draggingSeparator_ = true;
  if (event->type() == QEvent::MouseButtonRelease) draggingSeparator_ = false;
  return platform::MdiChildWnd::event(event);
}

// ---- destruction ---------------------------------------------------------------------

void CChildFrame::OnDestroy() {
  // What the user arranged in the trace's graphs goes into its graph-layout
  // section; the file changes only when the arrangement did.
  CAnalyzerDoc* document = GetAnalyzerDoc();
  auto* graphs = busUtilizationPane_ != nullptr ? dynamic_cast<CBUBar*>(busUtilizationPane_->widget()) : nullptr;
  if (document != nullptr && !IsGeneratorDocument() && graphs != nullptr && graphs->IsInitialized()) {
    graphs->SaveLayoutToBlock(document->GetGraphLayout());
    if (document->GetGraphLayout().IsModified()) {
      // A file that cannot take it (a full disk) keeps its former layout;
      // the window closes all the same.
      try {
        document->SaveViewSections();
      } catch (const platform::FileException& error) {
        platform::MessageBox(error.what(), platform::MB_ICONWARNING);
      }
      document->GetGraphLayout().SetModified(false);
    }
  }
  // The user's choices in the navigator (the panes shown, the legend's
  // priorities) that the file does not hold yet go into its navigator
  // section.
  CNavModel* navigator = document != nullptr && !IsGeneratorDocument() ? document->GetNavModel() : nullptr;
  bool navigatorChanged = false;
  if (navigator != nullptr) {
    platform::LockGuard lock(navigator->Lock());
    navigatorChanged = !navigator->saved;
  }
  if (navigatorChanged) {
    try {
      document->RewriteTrailingSections(kSectionNavigator);
    } catch (const platform::FileException& error) {
      platform::MessageBox(error.what(), platform::MB_ICONWARNING);
    }
  }
  // A floating timing calculator would stay open until the window is
  // deleted: it hides with the window, and stores where it stood, before
  // the panes below go and the view (with a pinned calculator in it) grows.
  if (auto* view = dynamic_cast<CTraceView*>(GetTraceView())) view->HideTimingWindow();
  // Hiding the panes as the window goes does not change what opens next
  // time: their stored values are written back as they were.
  struct Stored {
    CCoreDockingControlBar* pane;
    const char* section;
    std::vector<const char*> values;
  };
  const std::vector<Stored> panes = {{busUtilizationPane_, "BU", {"Visible"}},
                                     {trafficSummaryPane_, "Report", {"Visible", "ErrorVisible"}},
                                     {navigatorPane_, "Nav", {"Visible"}}};
  platform::Profile& profile = platform::Profile::User();
  for (const Stored& stored : panes) {
    std::vector<int> values;
    for (const char* value : stored.values) values.push_back(profile.GetInt(stored.section, value, 0));
    if (stored.pane != nullptr) stored.pane->hide();
    for (std::size_t i = 0; i < values.size(); ++i) profile.WriteInt(stored.section, stored.values[i], values[i]);
  }
  // The script editor's line between the script and its error list, and
  // the heights of the open panes, as the user sees them (a window that is
  // not shown, or squeezed behind the area's current one, keeps those it
  // last showed).
  const bool asShown = isVisible() && HasUserLayout();
  if (asShown) NoteUserPaneHeights();
  if (scriptEditorPane_ != nullptr)
    if (auto* editor = qobject_cast<CGenCodeFrame*>(scriptEditorPane_->widget())) editor->SaveState(asShown);
  SavePaneLayout();
  // The document may go right after its views: the level model goes first,
  // so that nothing (its thread, messages still queued for the view) works
  // on it any more, and broadcasts stop.
  closing_ = 1;
  StopLevelModel();
  model_.reset();
  modelDocument_.reset();
}
