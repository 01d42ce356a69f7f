// The older program's main frame: an MDI frame with the menus, toolbar and
// status bar of the program, the documents' child frames, and the file
// commands that showing traces needs (Open, Close, Print, Print Preview).
// Recording, generation and automation are not built yet: their commands
// are shown disabled. User-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QPointer>

#include "legacy/CDecodeAssociations.h"
#include "legacy/WalkProgress.h"
#include "legacy/LegacyIds.h"
#include "legacy/view/ViewDisplayOptions.h"
#include "platform/ui/RecentFileList.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QLabel;
class QTimer;

namespace legacy {

class CDravoDefinitions;
class DravoDefinitionsInUse;

class CChildFrame;
class CRecordingGauge;
class CTimingCalculatorDlg;
struct TimingRequest;
class CScrutanelDoc;
class DocumentWordSource;
class DravoRecorder;
class DravoRecorderHost;
class DravoTraffic;
class DravoTrafficHost;
class RecordingOptions;

class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  explicit CMainFrame(ViewDisplayOptions* defaults, QWidget* parent = nullptr);
  ~CMainFrame() override;

  // Opens a trace file in a new child frame; false (with the document's
  // message shown) when it cannot be read. A file open already is not read
  // again: its window (the one activated last) becomes the active one, and
  // the main window comes forward.
  bool OpenDocumentFile(const std::string& path);
  // The window of the open document of that file (the one activated last),
  // or null.
  QMdiSubWindow* OpenWindowOf(const std::string& path) const;
  CChildFrame* ActiveChild() const;
  // The window of the active child frame (null when none).
  QMdiSubWindow* ActiveSubWindow() const;
  // A new child frame on a document (a second window of it, or the first).
  CChildFrame* AddChildFrame(std::shared_ptr<CScrutanelDoc> doc);
  QMdiArea* MdiArea() const { return mdi_; }
  // Runs a command by id; false when the id is not handled or disabled.
  bool OnCommand(int id);
  QAction* Action(int id) const;
  void UpdateCommands();
  // "&Display Options...": the sheet over the active frame's options, or
  // over the program's defaults when no trace is open.
  void OnDisplayOptions(int firstPage = 0, bool openEditor = false);
  // The user came back to the program from another one: open generator
  // text files that changed on disk are offered for reloading, then the
  // decoding definition files are examined. Nothing is asked again while
  // these questions stand.
  void OnActivateApp();
  void ReloadModifiedGeneratorFiles();

  // Recording (CMainFrame_record.cpp): the current recording options, the
  // recording and upload driven by the 10 ms timer, the status panes.
  RecordingOptions& CurrentRecordingOptions() { return *recOptions_; }
  DravoRecorder& Recorder() { return *recorder_; }
  CRecordingGauge* Gauge() const { return gauge_; }
  QLabel* Pane(int pane) const { return panes_[pane]; }
  ViewDisplayOptions& DefaultOptions() { return *defaults_; }
  const std::array<COLORREF, 29>& DefaultColors() const { return defaults_->fieldColors; }
  std::uint16_t StartRecording(bool quiet);
  std::uint16_t StopRecordingOrUpload(bool quiet, int how);
  // Detaches the device for 2 seconds: 1 done (or the device is already
  // detached), 0 the unit cannot be read.
  int UnplugReplug(bool quiet);
  // Start/Stop Traffic from the active generator text document: codes 1-11.
  int StartStopTraffic(bool forceStop, bool quiet);
  void SetRepeatMode(bool repeat);
  DravoTraffic& Traffic() { return *traffic_; }
  // The document traffic is being generated from, or null.
  const CScrutanelDoc* GeneratingDocument() const;
  // The unit's write address, -1 when it does not answer.
  int GetCurrentRecordingAddress();
  // Runs `work` now, or once no menu shows when one does: a box or a
  // window with a loop of its own never comes inside a menu's showing.
  void WhenNoMenuShows(std::function<void()> work);
  // Closes the trace documents of a path (or of the path cut before its
  // first "."); true when one was closed.
  bool CloseDocumentByPath(const std::string& path);
  // The recent-file list (five entries, kept in the profile): a trace
  // opened or saved under a new name goes first.
  const std::vector<std::string>& RecentFiles() const { return recentFiles_.Files(); }
  void AddToRecentFiles(const std::string& path);
  // Help Topics, F1: the help file in the desktop's viewer.
  void OnHelp();

  // Command 2499: the association sheet on the active trace; OK writes the
  // associations into the file, keeps them for the next recordings when
  // asked and refreshes every view.
  void OnRequestRecipients();
  // Every open trace view takes its decoded texts anew.
  void RefreshAllViews();
  CDravoDefinitions& Definitions() { return *definitions_; }
  // "&Keep Across Recordings" and the set kept: its decoders go into the
  // associations of each new recording.
  int keepAssociations = 0;
  CDecodeAssociations keptAssociations;

 private:
  QAction* AddCommand(QMenu* menu, int id, const char* text, bool enabled, const QKeySequence& key = {});
  void OnFileOpen();
  void OnFileClose();
  // A trace window became the active one (not the same one coming back
  // with the program): it prepares the menus its trace fills.
  void OnChildActivated();
  void OnUpdateFrameTitle();
  // The trace view's menus: File > Export, Search, the View's hide items.
  void AddViewCommandMenus(QMenu* file, QMenu* view);
  void UpdateViewCommands();
  void UpdateViewCommandsOf(const std::vector<int>& ids);
  // The recent files between the two separators of the File menu.
  void FillRecentFiles(QMenu* file);
  void OpenRecentFile(int index);

 public:
  // The modeless timing calculator, opened (with a request) or activated.
  void OpenTimingCalculator(const TimingRequest* request);
  CTimingCalculatorDlg* TimingCalculator() const { return calculator_.get(); }

 private:
  std::unique_ptr<CTimingCalculatorDlg> calculator_;
  std::unique_ptr<CDravoDefinitions> definitions_;  // the decoding definition files
  std::unique_ptr<DravoDefinitionsInUse> definitionsInUse_;  // they are the ones in use
  bool askingOnActivation_ = false;                  // OnActivateApp runs

  void SetUpRecording();
  void keyPressEvent(QKeyEvent* event) override;

  ViewDisplayOptions* defaults_;
  std::unique_ptr<RecordingOptions> recOptions_;
  std::unique_ptr<DravoRecorderHost> recHost_;
  std::unique_ptr<DravoRecorder> recorder_;
  QTimer* recTimer_ = nullptr;
  std::unique_ptr<DravoTrafficHost> trafficHost_;
  std::unique_ptr<DravoTraffic> traffic_;
  std::unique_ptr<DocumentWordSource> trafficWords_;
  const CScrutanelDoc* trafficDoc_ = nullptr;
  QMetaObject::Connection trafficClosed_;  // the window of trafficDoc_ closing
  QTimer* idleTimer_ = nullptr;
  // What waits for the menu that shows to close (WhenNoMenuShows), and the
  // timer that looks for that.
  std::vector<std::function<void()>> held_;
  QTimer* heldTimer_ = nullptr;
  CRecordingGauge* gauge_ = nullptr;
  QLabel* panes_[5] = {};
  QMdiArea* mdi_ = nullptr;
  QLabel* searchPane_ = nullptr;
  QMenu* exportMenu_ = nullptr;  // File > Export
  std::map<int, QAction*> actions_;
  QAction* recentStart_ = nullptr;
  QAction* recentEnd_ = nullptr;
  std::vector<QAction*> recentActions_;
  platform::RecentFileList recentFiles_{kRecentFileCount};
  WalkProgressFactory previousWalkWindows_;
  QPointer<CChildFrame> activatedChild_;  // the trace window activated last
};

}  // namespace legacy
