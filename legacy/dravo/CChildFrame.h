// The older program's MDI child frame: holds the trace view of one
// document and the display options of that view, copied from the
// program's defaults when the frame is made. User-interface thread.
#pragma once

#include <memory>

#include <QMainWindow>

#include "legacy/view/ViewDisplayOptions.h"

namespace legacy {

class CScrutanelDoc;
class CScrutanelView;

class CChildFrame : public QMainWindow {
  Q_OBJECT

 public:
  CChildFrame(std::unique_ptr<CScrutanelDoc> doc, const ViewDisplayOptions& defaults, QWidget* parent = nullptr);
  ~CChildFrame() override;

  CScrutanelDoc* Document() const { return doc_.get(); }
  CScrutanelView* View() const { return view_; }
  ViewDisplayOptions& DisplayOptions() { return options_; }
  // The title: the document's title, then ": name " of the options.
  void OnUpdateFrameTitle();
  // WM_USER + 2 to the frame's descendants.
  void SendDisplayChanged();

 private:
  std::unique_ptr<CScrutanelDoc> doc_;
  ViewDisplayOptions options_;
  CScrutanelView* view_ = nullptr;
};

}  // namespace legacy
