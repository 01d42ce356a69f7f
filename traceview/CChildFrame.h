// The MDI child window of a trace or generator document: the trace view in a
// two-column splitter (the generator tools column hidden), the view's level
// model with its thread, the frame's own copy of the display options, and
// the docking panes "Bus Utilization", "Traffic Summary", "Navigator" and,
// for generator documents, "Generation Script Editor" (empty panels until
// their subsystems fill them). It carries the commands of one window (zoom,
// wrap, shown levels, the panes), keeps the title, remembers which panes
// were open, and broadcasts the private view messages 0x8001-0x800e to all
// its windows. User-interface thread; only PostBroadcast may be called from
// another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <memory>

#include <QPointer>
#include <string>

#include "platform/ui/MdiChildWnd.h"
#include "documents/CommandIds.h"
#include "trace/LevelItemId.h"
#include "trace/WindowMessageIds.h"

class CAnalyzerDoc;
class CSearchOptions;
class CCollapsibleSplitterWnd;
class CCoreDockingControlBar;
class CNavFrame;
class CUsbDisplayOptions;
class CViewSettings;
class CViewSettingsDocument;
class CViewSettingsOptions;
class QHideEvent;
class QResizeEvent;
class QSize;

namespace platform {
class Document;
class View;
}  // namespace platform

class CChildFrame;

// What the child frame asks of the frame in its "Traffic Summary" pane: the
// reports library supplies it through the factory.
class TraceReportPane {
 public:
  virtual ~TraceReportPane() = default;
  // The pane is shown: the first time the report is built for the trace.
  virtual void ShowForTrace() = 0;
  // The document's decoding has built the levels it was asked for: a new
  // report for the trace's current range (the pane is shown), or none
  // until the pane shows again (it is hidden).
  virtual void RebuildForTrace() = 0;
  virtual void ClearForTrace() = 0;
  // The error report shows alone (select), or it and its child reports
  // leave the selection while the others stay.
  virtual void SelectErrorReport(bool select) = 0;
  // The error report, or one of its child reports, is selected.
  virtual bool IsErrorReportSelected() = 0;
  // Every selected report is the error report or one of its child reports.
  virtual bool OnlyErrorReportSelected() = 0;
  // The document is about to go (a reload): the pane drops its report and
  // the document; true when it had a report, to be built again for the
  // new document with ShowForTrace.
  virtual bool ReleaseTrace() = 0;
};
using TrafficSummaryFactory = QWidget* (*)(CChildFrame& frame);
// The content of new child frames' "Traffic Summary" panes (a plain widget
// until a factory is installed); returns the previous factory.
TrafficSummaryFactory SetTrafficSummaryFactory(TrafficSummaryFactory factory);

class CChildFrame : public platform::MdiChildWnd {
  Q_OBJECT

 public:
  // Window ids of the panes and of the bus utilisation pane's frame.
  static constexpr int kBusUtilizationPaneId = 59443;
  static constexpr int kBusUtilizationFrameId = 59444;
  static constexpr int kTrafficSummaryPaneId = 59445;
  static constexpr int kNavigatorPaneId = 59451;
  static constexpr int kScriptEditorPaneId = 59459;
  static constexpr int kMaxZoom = 10;
  static constexpr int kToolsColumnWidth = 30;

 public:  // construction and lookup
  CChildFrame();
  ~CChildFrame() override;  // stops and deletes the level model

  // The display options held by the level model; null without one.
  CUsbDisplayOptions* GetDisplayOptions() const;
  CViewSettings* GetViewSettings() const { return model_.get(); }
  // The first splitter pane that is a trace view.
  platform::View* GetTraceView() const;
  CAnalyzerDoc* GetAnalyzerDoc() const;
  bool IsGeneratorDocument() const;
  CCollapsibleSplitterWnd* GetSplitter() const { return splitter_; }
  CCoreDockingControlBar* GetBusUtilizationPane() const { return busUtilizationPane_; }
  CCoreDockingControlBar* GetTrafficSummaryPane() const { return trafficSummaryPane_; }
  CCoreDockingControlBar* GetNavigatorPane() const { return navigatorPane_; }
  CNavFrame* GetNavFrame() const { return navFrame_; }
  CCoreDockingControlBar* GetScriptEditorPane() const { return scriptEditorPane_; }

  // Recomputes and repaints every area of the frame's bus-utilisation
  // graphs, once they have been set up (their markers follow the trace's).
  void RecomputeGraphs();
  // Shows (and activates) or hides a docking pane.
  void ShowPane(CCoreDockingControlBar* pane, bool show, bool delay);
  // Makes the view in splitter row 0 at the column the active view.
  void ActivateColumn(int column);
  // Attaches the document's record store to the level model and starts the
  // model's thread.
  void AttachLevelModel(CAnalyzerDoc* document);

  // Set by the trace view when a search opened its results in this window.
  void SetFindAllResults(bool on);
  bool IsFindAllResults() const { return findAll_ != 0; }
  // Find with the results in a new window: a new frame of the document
  // whose view hides every item of the criteria's level that does not match
  // (keeping the matches' ancestors and descendants and what this frame's
  // view hides), showing the criteria's levels with their source levels.
  // The new frame, activated; null when none could be made.
  CChildFrame* OpenFindAllFrame(CSearchOptions& criteria);
  // The frame from which this find-all frame was opened (null otherwise, or
  // when that frame has closed).
  CChildFrame* GetSourceFrame() const;
  // Whether the report pane shows the error report (else the traffic summary).
  bool IsErrorReportSelected() const;
  // Sends the command through the routing when it is enabled.
  void SendCommand(std::uint32_t id);
  // The number after the title (0: none).
  void SetWindowNumber(int number);
  int GetWindowNumber() const { return windowNumber_; }

 public:  // virtual operations
  // The panes' contents (empty panels until their subsystems exist).
  virtual QWidget* CreateBusUtilizationFrame();
  virtual QWidget* CreateScriptEditorFrame();
  // Whether the panes show something: their commands are grey while the
  // panels would stay empty.
  virtual bool HasBusUtilizationGraphs() const { return false; }
  // A report frame fills the pane (the program installs its factory).
  virtual bool HasTrafficSummary() const;
  // Shows the splitter's tools column again (generator documents).
  virtual void ShowToolsColumn();
  // Reopens the document in place with a new level model.
  virtual void ReloadDocument(platform::Document* document);
  // Reopens the panes that were open last time.
  virtual void RestorePanes();
  // The trace view this frame shows.
  virtual platform::View* CreateTraceView();

 public:  // broadcasting
  // Sends the message to every window of the frame (floating panes stay the
  // frame's children and are reached too); nothing while closing.
  void BroadcastToPanes(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam, bool deep = true,
                        bool permanentOnly = false);
  // Any thread: posts the broadcast as message 0x8073 with a record that the
  // user-interface thread broadcasts; the record goes with the message, freed
  // once handled or when a frame that closed first drops it.
  void PostBroadcast(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
  bool IsClosing() const { return closing_.load() != 0; }

 public:  // the framework's operations
  // The frame's creation in the main frame: panes, splitter and view, the
  // saved pane layout, the navigator pane.
  bool CreateInMdi(platform::MdiFrameWnd* mainFrame) override;
  // The framework's initial update, then RestorePanes.
  void InitialUpdateFrame(platform::Document* doc, bool makeVisible) override;
  void OnUpdateFrameTitle() override;
  // The traffic summary pane's caption: while it floats, followed by
  // " - [", the document's name and "]".
  void UpdatePaneCaptions();
  // The window text as the frame would set it for a width (tests).
  std::string BuildTitle(int width) const;
  // The text of the window's tab: the document's title (its file name)
  // with the same additions.
  std::string BuildTabTitle() const;

 protected:
  // The level model over the frame's options (the USB frame makes it).
  void CreateLevelModel();
  std::unique_ptr<CUsbDisplayOptions> displayOptions_;

  void OnDestroy() override;
  void resizeEvent(QResizeEvent* event) override;
  // The heights of the open bottom panes as the shown window had them.
  void hideEvent(QHideEvent* event) override;
  // A drag of a separator between the view and the panes.
  bool event(QEvent* event) override;
  // A pane closed by its own close button stays closed next time.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A key that no window of the frame took is the trace view's.
  void keyPressEvent(QKeyEvent* event) override;
  // The editor position (9667) goes to the script editor, else routes on.
  bool OnCmdMsg(std::uint32_t id, platform::CmdUI* ui) override;

 private:
  bool CreatePanes(QSize client);
  bool CreateClient();
  void LoadPaneLayout();
  // A pane of the bottom row that opens takes the height it had when it
  // was last closed, at first four fifths of the window; beside another
  // pane of the row, the two share its width.
  void SizeOpenedPane(CCoreDockingControlBar* pane);
  // The bottom panes (bus utilisation, traffic summary, script editor) at
  // the heights they are meant to have while the view keeps a fifth of the
  // window; in a window too small for that they are lower, and they take
  // their height back as it grows.
  void FitBottomPanes();
  bool IsBottomPane(const QObject* pane) const;
  void SavePaneLayout();
  std::string PaneLayoutSection() const;
  // Whether the window is laid out as the user sees it: alone in the
  // document area, not at a size of its own behind the current window.
  bool HasUserLayout() const;
  // Notes the heights of the open bottom panes and the script editor's
  // split as the window shows them (called while it has the user's layout).
  void NoteUserPaneHeights();
  // The title's additions (Find All, range, window number, modified) after
  // the text.
  std::string TitleWith(std::string text) const;
  void RegisterHandlers();
  void Zoom(int delta);
  void ToggleWrap();
  void OnLevelCommand(std::uint32_t id);
  void OnUpdateLevelCommand(platform::CmdUI& ui);
  void ToggleNavigator();
  void ToggleTrafficSummary();
  void OnErrorSummary();
  void ToggleBusUtilization();
  bool TrafficSummaryReady() const;
  // A pane was shown or hidden: the display options record which panes are
  // open and the pane's own profile value keeps its state.
  void NotePaneShown(const CCoreDockingControlBar* pane);
  void StopLevelModel();

 private:  // state
  std::atomic<int> closing_{0};  // broadcasts are dropped while set
  CCollapsibleSplitterWnd* splitter_ = nullptr;
  std::unique_ptr<CViewSettingsOptions> modelOptions_;
  std::unique_ptr<CViewSettings> model_;
  std::unique_ptr<CViewSettingsDocument> modelDocument_;
  int findAll_ = 0;
  QPointer<CChildFrame> sourceFrame_;
  int windowNumber_ = 0;
  CCoreDockingControlBar* busUtilizationPane_ = nullptr;
  CCoreDockingControlBar* trafficSummaryPane_ = nullptr;
  CCoreDockingControlBar* navigatorPane_ = nullptr;
  CNavFrame* navFrame_ = nullptr;
  CCoreDockingControlBar* scriptEditorPane_ = nullptr;
  // Stand-ins of the panes' own state until their subsystems exist: whether
  // the traffic summary's report is built and whether the error report is
  // among its selected reports; whether the bus utilisation graphs exist.
  bool reportBuilt_ = false;
  bool errorReportSelected_ = false;
  bool graphsInitialized_ = false;
  // The heights of the bottom panes when they were last closed, or last
  // seen open in the shown window (only a shown window lays them out at
  // the user's heights).
  std::map<const QWidget*, int> closedPaneHeights_;
  // Panes opened while the window was not shown yet: sized once shown.
  std::set<const QWidget*> sizeWhenShown_;
  // The heights the bottom panes are meant to have: the height a pane
  // opened at, or the one the user dragged it to.
  std::map<const QWidget*, int> wantedPaneHeights_;
  // The user holds a separator of the frame.
  bool draggingSeparator_ = false;
};
