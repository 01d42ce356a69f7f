// The older program's main frame: an MDI frame with the menus, toolbar and
// status bar of the program, the documents' child frames, and the file
// commands that showing traces needs (Open, Close, Print, Print Preview).
// Recording, generation and automation are not built yet: their commands
// are shown disabled. User-interface thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>

#include "legacy/view/ViewDisplayOptions.h"

class QAction;
class QMdiArea;
class QLabel;

namespace legacy {

class CChildFrame;
class CTimingCalculatorDlg;
struct TimingRequest;
class CScrutanelDoc;

class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  explicit CMainFrame(ViewDisplayOptions* defaults, QWidget* parent = nullptr);
  ~CMainFrame() override;

  // Opens a trace file in a new child frame; false (with the document's
  // message shown) when it cannot be read.
  bool OpenDocumentFile(const std::string& path);
  CChildFrame* ActiveChild() const;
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

 private:
  QAction* AddCommand(QMenu* menu, int id, const char* text, bool enabled, const QKeySequence& key = {});
  void OnFileOpen();
  void OnFileClose();
  void OnUpdateFrameTitle();
  // The trace view's menus: File > Export, Search, the View's hide items.
  void AddViewCommandMenus(QMenu* file, QMenu* view);
  void UpdateViewCommands();
  void UpdateViewCommandsOf(const std::vector<int>& ids);

 public:
  // The modeless timing calculator, opened (with a request) or activated.
  void OpenTimingCalculator(const TimingRequest* request);
  CTimingCalculatorDlg* TimingCalculator() const { return calculator_.get(); }

 private:
  std::unique_ptr<CTimingCalculatorDlg> calculator_;

  ViewDisplayOptions* defaults_;
  QMdiArea* mdi_ = nullptr;
  QLabel* searchPane_ = nullptr;
  std::map<int, QAction*> actions_;
};

}  // namespace legacy
