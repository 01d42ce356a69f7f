// The analyzer program's main window: the MDI main frame with the menu bar,
// the toolbars, the status bar with its panes, the docking bar of the
// real-time statistics, the program-wide commands, the frame timers and the
// private messages through which other threads and other parts of the
// program reach the user interface. The program creates a CUsbMainFrame;
// this class is what every product shares. Post and Send come from any
// thread; everything else runs on the user-interface thread.
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QPointer>

#include "platform/ui/MdiFrameWnd.h"
#include "documents/CommandIds.h"
#include "trace/WindowMessageIds.h"

class CButtonBlinker;
class CTimingBusUsageCalcDlg;
class CChildFrame;
class CDisplayOptions;
class CClassDecodingManager;
class CCoreDockingControlBar;
class CCoreRecOptions;
class CJobThread;
class CSearchOptions;
class CUsbDisplayOptions;
class CommandToolBar;
class DocumentServices;
class MainStatusBar;
class QProgressBar;

namespace platform {
class Document;
class DocTemplate;
}

// The program-wide recording options: the current ones (created by the USB
// main frame, deleted by the main frame's destructor) and the working copy
// that exists while the recording-options sheet is open. Null before and
// after.
CCoreRecOptions* GetCurrentRecordingOptions();
void SetCurrentRecordingOptions(CCoreRecOptions* options);
CCoreRecOptions* GetEditedRecordingOptions();
void SetEditedRecordingOptions(CCoreRecOptions* options);

// The program-wide count of automation clients that hold the program (the
// automation server takes one for each client and gives it back when the
// client lets go). Any thread.
int GetAutomationClientCount();
void AddAutomationClient();
void ReleaseAutomationClient();

// The record of message 0x8078: a marker for a document. It stays the
// sender's unless deleteAfterUse is set (then the frame deletes it).
struct MarkerRequest {
  platform::Document* document = nullptr;
  std::int32_t position = -1;  // item handle
  std::string text;
  bool deleteAfterUse = false;
};

class CMainFrame : public platform::MdiFrameWnd {
  Q_OBJECT

 public:
  // Timers.
  static constexpr std::uint32_t kRecordingTimer = 1;   // 100 ms while a recording is polled
  static constexpr std::uint32_t kHardwareTimer = 43;   // 500 ms from creation to closing
  static constexpr int kHardwareTimerMs = 500;

  // Control ids of the bars.
  static constexpr std::uint32_t kStatusBarId = 59393;
  static constexpr std::uint32_t kMenuBarId = 203;
  static constexpr std::uint32_t kStandardToolBarId = kCmdStandardToolBar;
  static constexpr std::uint32_t kFrequentlyUsedToolBarId = kCmdFrequentlyUsedToolBar;
  static constexpr std::uint32_t kAnalysisToolBarId = kCmdAnalysisToolBar;
  static constexpr std::uint32_t kLevelToolBarId = kCmdLevelToolBar;
  static constexpr std::uint32_t kGeneratorToolBarId = 15139;
  static constexpr std::uint32_t kStatisticsBarId = 59447;
  static constexpr std::uint32_t kProgressControlId = 5;
  // Status bar panes: their command ids are 9664 + index - 1 for panes 1-5.
  static constexpr std::uint32_t kFirstPaneId = kCmdFirstStatusPane;
  static constexpr int kPaneCount = 6;

  CMainFrame();
  ~CMainFrame() override;  // deletes the program-wide objects the frame chain made

  // Sets the title (the product's, or resource 203's text) and creates the
  // window's bars, panes and timers (OnCreate); false when any of them
  // could not be made. Afterwards the saved bar layout is restored.
  bool LoadFrame(int productType, bool multiAnalyzer);

  // The document of the active child frame, or null.
  platform::Document* GetActiveAnalyzerDoc() const;
  CUsbDisplayOptions* GetDefaultDisplayOptions() const { return defaultDisplayOptions_; }
  CSearchOptions* GetSearchOptions() const { return searchOptions_; }
  // TRUE unless the default display options exist and have bit 1 of their
  // flag word set.
  bool TestDefaultOptionsFlag() const;
  // The display-options sheet for the frame's options, or for the default
  // options when there is no frame (CMainFrame_displayoptions.cpp).
  void RunDisplayOptions(CChildFrame* frame);
  // "Search: Fwd" (nonzero) or "Search: Bwd" into pane 5.
  void SetSearchDirectionPane(int forward);
  // Generation repeat count: above 16382 refused with -1; 2 or more repeat
  // n times; -1 forever; 1 off; result 0.
  int SetRepeatCount(int count);
  void GetRepeatMode(int& repeatOn, int& repeatForever, int& count) const;
  // The state of the recording in progress (-1: none).
  virtual int GetRecordingState() const;
  // A generator script was saved: the frame's generation takes it as
  // changed (the USB frame's generator).
  virtual void OnGeneratorScriptSaved() {}
  // The profile section of the real-time statistics bar.
  std::string RealTimeStatisticsSection() const { return multiAnalyzer_ ? "MultiRT" : "RT"; }
  bool IsMultiAnalyzer() const { return multiAnalyzer_; }

  // Bars and panes.
  MainStatusBar* StatusBar() const { return statusBar_; }
  std::string GetPaneText(int pane) const;
  QProgressBar* ProgressControl() const { return progressControl_; }
  CommandToolBar* FindToolBar(std::uint32_t controlId) const;
  std::vector<CommandToolBar*> ToolBars() const;
  CCoreDockingControlBar* StatisticsBar() const { return statisticsBar_; }
  CButtonBlinker* LevelButtonBlinker() const { return blinker_.get(); }
  const std::vector<std::uint32_t>& MarkerCommands() const { return markerCommands_; }
  // Copies of the toolbar picture strip for the generator button's traffic
  // light: A without red and yellow, B without red and green, C without
  // red, yellow and green, D unchanged.
  const QImage& RecolouredImages(int which) const { return recoloured_[which]; }
  // Takes the pictures of every button that shows image `index` from the
  // strip again (-1: all), after the blinker changed them.
  void RefreshToolbarImage(int index);

  // View levels (commands 2700 + level): shows the level with what it is
  // built from, or hides it with what is built from it.
  bool OnViewLevel(std::uint32_t command);
  // Greys and blinks a level button by the hiding criteria and the masks.
  void RefreshLevelButton(std::uint32_t command, std::uint32_t visible, std::uint32_t blink,
                          const CDisplayOptions* options);
  // The toolbar list (menu 230 with the user toolbars), also the toolbars'
  // context menu.
  void FillToolbarMenu(QMenu* menu);
  QMenu* createPopupMenu() override;
  // The update pass also sets the status panes whose text a handler gives
  // (the script editor's caret position in pane 9667).
  void UpdateCommandUi() override;
  // Customisation: the program's own dialog; user toolbars 9069-9078.
  void OnCustomize();
  CommandToolBar* CreateUserToolbar(const std::string& name);
  bool DeleteUserToolbar(CommandToolBar* bar);
  const std::vector<CommandToolBar*>& UserToolbars() const { return userBars_; }
  // The "Go to &Marker" popup of the Search menu (null before the menus).
  QMenu* MarkerMenu() const { return markerMenu_; }
  // Puts "Unhide cells" with the active view's hidden groups into the View
  // menu (and takes the old one out).
  void UpdateUnhideCells(QMenu* view);
  // The "R&eport" menu: the graphs, the traffic summary (each item giving
  // way to its window's popup while that window is shown), the error
  // summary and the timing calculations; and the routing of the popups'
  // commands to the active trace window's panes.
  void BuildReportMenu(QMenu* report);
  void RegisterReportCommands();
  // The text of a command's menu item, empty when no menu carries it.
  std::string MenuTextOf(std::uint32_t id) const;

  // The bar and window layout, kept in the profile under the program's
  // "Settings for version %s, build %d" section.
  void SaveWorkspace();
  bool LoadWorkspace();
  std::string WorkspaceSection() const;
  // Whether the last LoadWorkspace found the main window's own placement:
  // the window is then shown where (and as) it was left, else maximised.
  bool HasStoredPlacement() const { return placementRestored_; }

  // Set while an automation call drives the frame: message boxes are not
  // shown then.
  bool automationCallActive = false;
  // The current recording was started by an automation client.
  bool startedByAutomation = false;
  std::int32_t lastRecordingResult = 0;
  // Counts the recordings started; each recorded document that is posted
  // (0x8066) keeps the number of its recording, so that a client waiting
  // for one recording never takes an earlier one's document.
  int recordingSerial = 0;
  std::map<platform::Document*, int> channelDocumentSerials;

 protected:
  // The window's creation, step by step; false when a bar failed.
  virtual bool OnCreate();
  // Virtual operations the product frames fill in.
  virtual void SetDefaultDisplayOptions(const CUsbDisplayOptions& options) = 0;
  virtual int StopRecording(int mode);
  virtual int StartRealTimeStatistics() { return 1; }
  virtual void StopRealTimeStatistics() {}
  virtual int CanStartRealTimeStatistics() { return 1; }
 public:
  // The real-time statistics bar: the program has one (edition B has
  // none) and it is shown.
  virtual bool HasRealTimeStatistics() const { return true; }
  virtual bool IsRealTimeStatisticsShown() const { return false; }

 protected:
  virtual void MakeMergedFileName(const std::string& name, std::string& out) { out = name; }
  virtual void LoadUserImages() {}
  virtual void AddToolBarImages();
  virtual void EnableBarDocking();
  virtual void DockToolBars();
  virtual bool CreateToolBars();
  virtual void AdjustToolBars();
  virtual void OnResetMenu() {}
  virtual void AddToolbarMenuItems(QMenu* menu) {}
  virtual void CollectMarkerCommands();
  virtual void OnPreClose() {}
  // Closing: an upload that runs is aborted (true: the frame stays open
  // until the upload's end closes it); a recording that waits for its
  // trigger or is triggered is stopped on the unit and deleted.
  virtual bool AbortUploadForClose() { return false; }
  virtual void StopRecordingForClose() {}
  // After the frame is loaded, and whenever the user comes back to the
  // program from another one (not while it is minimised): the decoding
  // scripts may have changed on disk.
  virtual void OnFrameLoaded() {}
  virtual void OnScriptsMayHaveChanged() {}
  virtual void AddExtraToolBars(std::vector<CommandToolBar*>& bars) {}
  virtual void ShowRecordingStatusText();
  virtual int GetIndicatorCount() const { return kPaneCount; }
  virtual int GetPaneIndex(int n) const { return n; }
  virtual int SelectGenerationMode(int mode, platform::Document* document) { return 0; }
  virtual int StartStopGeneration(int resume) { return -1; }
  virtual int GetActionSetCode() const { return 15; }
  // The menu bar (menu 203); the product frame adds its menus.
  virtual void BuildMenus();
  // The work of the 500 ms timer before the generator display (the USB
  // frame's hardware poll).
  virtual void PollHardware() {}
  // The job thread of a document (null when it has none).
  virtual CJobThread* GetJobThreadOf(platform::Document* document) const;

  // Qt events: activation, closing, keys of the frame's windows.
  void changeEvent(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  // The program's close while a handler waits in a pump below (work on a
  // trace under a progress window) stops that work as its Cancel does; the
  // close is carried out once the work has returned.
  void closeEvent(QCloseEvent* e) override;

  void OnTimer(std::uint32_t id) override;
  bool OnClose() override;

  // Handlers of the private messages.
  virtual platform::LRESULT OnUploadFinished(platform::WPARAM, platform::LPARAM) { return 0; }
  platform::LRESULT OnChannelDocument(platform::WPARAM wParam, platform::LPARAM lParam);
  virtual platform::LRESULT OnUploadProgress(platform::WPARAM, platform::LPARAM) { return 0; }
  platform::LRESULT OnJobStatus(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnFilesChanged(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnSearchPaneText(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnOpenDocument(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnCloseDocument(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnShowDocument(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnDocumentFrame(platform::WPARAM wParam, platform::LPARAM lParam);
  platform::LRESULT OnAddMarker(platform::WPARAM wParam, platform::LPARAM lParam);

  // Whether the pointer is a document that is open now.
  static bool IsOpenDocument(const platform::Document* document);
  static platform::DocTemplate* TemplateOf(platform::Document* document);

  void ToggleSearchDirection();
  // File > Close of the child: at once, or, while a handler waits in a pump
  // below (work on the trace under a progress window), once it is done,
  // its work cancelled first as its Cancel does.
  void CloseChild(platform::MdiChildWnd* child);
  void OnActivate(bool active);
  // Ends the text selection of the active child frame's trace view.
  void ClearActiveTextSelection();

 protected:  // the program-wide objects of the frame chain
  CUsbDisplayOptions* defaultDisplayOptions_ = nullptr;
  CSearchOptions* searchOptions_ = nullptr;
  CClassDecodingManager* decodingManager_ = nullptr;
  bool multiAnalyzer_ = false;
  int productType_ = 2;

 protected:  // bars
  MainStatusBar* statusBar_ = nullptr;
  bool editorPositionShown_ = false;  // pane 9667 shows a script editor's caret
  CommandToolBar* standardBar_ = nullptr;
  CommandToolBar* frequentlyUsedBar_ = nullptr;
  CommandToolBar* analysisBar_ = nullptr;
  CommandToolBar* levelBar_ = nullptr;      // made only by the USB frame
  CommandToolBar* generatorBar_ = nullptr;  // made only by the USB frame
  CCoreDockingControlBar* statisticsBar_ = nullptr;
  QProgressBar* progressControl_ = nullptr;
  std::unique_ptr<CButtonBlinker> blinker_;
  std::vector<std::uint32_t> markerCommands_;
  std::vector<CommandToolBar*> userBars_;
  QMenu* markerMenu_ = nullptr;
  std::array<QImage, 4> recoloured_;
  std::unique_ptr<DocumentServices> documentServices_;  // what documents ask of the frame
  CTimingBusUsageCalcDlg* timingDialog_ = nullptr;       // dialog 254, a child of the frame
  QPointer<QWidget> customizeDialog_;                    // "Customize" while it is open

 protected:  // state
  bool closePending_ = false;
  bool closing_ = false;
  int generationState_ = 0;  // 0 idle, 1 generating, 2 paused, 3 downloading
  int repeatOn_ = 0;
  int repeatForever_ = 0;
  int repeatCount_ = 2;
  std::int32_t generatorBlinkCounter_ = -1;
  int shownGeneratorImage_ = 1;
  std::uint32_t hardwareTimerId_ = 0;
  bool discardUpload_ = false;
  bool newDisplayOptions_ = false;  // the debug switch of command 1017
  bool tabHeld_ = false;
  bool placementRestored_ = false;

 private:
  void CreateStatusBar();
  void CreateStatisticsBar();
  void RecolourToolbarImages();
  void RegisterCommands();
  void RegisterMessages();
  void RegisterMenuCommands();
  void SaveToolbarButtons();
  void LoadToolbarButtons();
  // Without a stored placement: the window's normal place is the middle of
  // its screen.
  void PlaceInTheMiddleOfTheScreen();
};
