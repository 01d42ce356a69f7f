// The older program's MDI child frame: a splitter with the trace view of
// one document and the narrow generator tools column, the display options
// of that view (copied from the program's defaults when the frame is made),
// the commands that change them directly (zoom, wrap, channel hiding), and
// the title with the window number. Several frames may show one document.
// User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QMainWindow>

#include "legacy/view/ViewDisplayOptions.h"

class QSplitter;

namespace legacy {

class CScrutanelDoc;
class CScrutanelView;

// The "Not enough memory" dialog: true for "Proceed" (or closing), false
// for "Abort". Tests replace the runner.
bool RunNotEnoughMemoryDlg(const std::string& text, QWidget* parent);
void SetNotEnoughMemoryRunner(std::function<bool(const std::string&)> runner);

// The memory a document needs to show transactions and/or transfers.
std::uint64_t DecodedLevelsMemoryNeed(std::uint32_t packets, bool transactions, bool transfers);
// The "Not enough memory" text; available is the physical memory free.
std::string NotEnoughMemoryText(bool transactions, bool transfers, std::uint64_t need, std::uint64_t available);

class CChildFrame : public QMainWindow {
  Q_OBJECT

 public:
  CChildFrame(std::shared_ptr<CScrutanelDoc> doc, const ViewDisplayOptions& defaults, QWidget* parent = nullptr);
  ~CChildFrame() override;

  CScrutanelDoc* Document() const { return doc_.get(); }
  const std::shared_ptr<CScrutanelDoc>& SharedDocument() const { return doc_; }
  CScrutanelView* View() const { return view_; }
  ViewDisplayOptions& DisplayOptions() { return options_; }
  QSplitter* Splitter() const { return splitter_; }
  // 3: both columns, fixed (the document is in memory); 2: the tools column hidden.
  int SplitterMode() const { return splitterMode_; }
  // The frame's number among the frames of its document (0 when alone).
  int WindowNumber() const { return windowNumber_; }

  // Takes new display options: the memory check and the decoded levels
  // they switch on or off.
  void SetDisplayOptions(const ViewDisplayOptions& options);
  // Message 0x401: take the options, then 0x402 to the descendants.
  void OnTakeDisplayOptions(const ViewDisplayOptions& options);
  // Message 0x402 to every descendant window (the view redraws).
  void SendDisplayChanged();
  void OnUpdateFrameTitle();
  // The frame's commands; false when the id is not one or is disabled.
  bool OnCommand(int id);
  struct CommandState {
    bool handled = false, enabled = false, checked = false;
  };
  CommandState UpdateCommand(int id) const;
  // Makes this frame's view the document's trace view.
  void OnActivate();
  // A command of the view's right-click menu.
  void OnViewCommand(int id);
  // Opens the display options sheet (set by the main frame).
  std::function<void()> openDisplayOptions;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool AllowDecodedLevels(bool transactions, bool transfers);
  static void Renumber(CScrutanelDoc* doc);

  std::shared_ptr<CScrutanelDoc> doc_;
  ViewDisplayOptions options_;
  QSplitter* splitter_ = nullptr;
  CScrutanelView* view_ = nullptr;
  QWidget* tools_ = nullptr;
  int splitterMode_ = 2;
  int windowNumber_ = 0;
};

}  // namespace legacy
