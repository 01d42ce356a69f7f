// The MDI main frame: a QMainWindow around a tabbed QMdiArea of child
// frames. Commands go to the active child frame (its view, itself, its
// document), then to the main frame's own handlers, then to the
// application. User-interface thread.
#pragma once

#include <vector>

#include "platform/ui/FrameWnd.h"

class QMdiArea;

namespace platform {

class MdiChildWnd;

class MdiFrameWnd : public FrameWnd {
  Q_OBJECT

 public:
  explicit MdiFrameWnd(QWidget* parent = nullptr);
  ~MdiFrameWnd() override;

  QMdiArea* MdiArea() const { return mdi_; }
  MdiChildWnd* MDIGetActive() const;
  std::vector<MdiChildWnd*> ChildFrames() const;

  // Tiles the windows of these child frames horizontally: one above the
  // other in the order given, each the full width of the area and an equal
  // share of its height.
  void MDITileHorizontal(const std::vector<MdiChildWnd*>& frames);

  bool OnCmdMsg(std::uint32_t id, CmdUI* ui) override;
  // The main frame's own handlers, then the application's (the end of the
  // routing of a child frame's command).
  bool OnCmdMsgOwn(std::uint32_t id, CmdUI* ui);
  // "<title> - <document title>" while a child frame is active, else the
  // title.
  void OnUpdateFrameTitle() override;

  // The close of the program: asks the application to save modified
  // documents and closes them all; false when the user cancelled.
  virtual bool OnClose();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  QMdiArea* mdi_;
  MdiChildWnd* lastActive_ = nullptr;
  friend class MdiChildWnd;
};

}  // namespace platform
