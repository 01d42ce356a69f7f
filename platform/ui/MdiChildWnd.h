// A child frame of the MDI main frame: a QMainWindow (so it has docks of its
// own) inside a QMdiSubWindow, showing the views of one document. It routes
// commands view -> itself -> document. User-interface thread.
#pragma once

#include <QDockWidget>
#include <QMdiSubWindow>
#include <QPointer>

#include <vector>

#include "platform/ui/FrameWnd.h"

namespace platform {

class Document;
class DocTemplate;
class MdiFrameWnd;
class View;

class MdiChildWnd : public FrameWnd {
  Q_OBJECT

 public:
  MdiChildWnd();
  ~MdiChildWnd() override;

  // Puts the frame into the main frame's MDI area (called by the template).
  virtual bool CreateInMdi(MdiFrameWnd* mainFrame);
  QMdiSubWindow* SubWindow() const { return sub_; }
  MdiFrameWnd* GetMdiFrame() const;

  void SetActiveView(View* view);
  View* GetActiveView() const;
  Document* GetActiveDocument() const;
  DocTemplate* GetTemplate() const { return template_; }
  void SetTemplate(DocTemplate* t) { template_ = t; }

  // Makes the frame visible and active (the first update of its views runs
  // before).
  virtual void InitialUpdateFrame(Document* doc, bool makeVisible);
  void MDIActivate();
  // Closes as the user's close does: the document's SaveModified when this
  // is its last frame; false when the user cancelled.
  virtual bool OnClose();
  // Removes the frame at once: its views leave their documents now (an
  // auto-delete document closes with its last view), its windows get no
  // more messages and timers, its modal dialogs end, and the widgets go
  // once no handler waits in a nested loop or a pump (a handler of the
  // frame or its view may still wait in a dialog).
  void DestroyFrame();
  bool IsDestroying() const { return destroying_; }

  bool OnCmdMsg(std::uint32_t id, CmdUI* ui) override;
  // This frame's routing, then the main frame's own handlers and the
  // application's.
  bool RouteCommand(std::uint32_t id, CmdUI* ui) override;
  void OnUpdateFrameTitle() override;

 protected:
  // Called first when the frame is removed (DestroyFrame), while its views
  // still belong to their documents.
  virtual void OnDestroy() {}

 private:
  friend class MdiFrameWnd;  // detaches its child frames when it goes
  // Adds the sub-window to the main frame's area (once).
  void JoinMdiArea();
  // Shows again the floating panes hidden when another frame became
  // active, or hides the shown ones.
  void ShowFloatingPanes(bool show);
  std::vector<QPointer<QDockWidget>> hiddenFloatingPanes_;
  QMdiSubWindow* sub_ = nullptr;
  bool inArea_ = false;  // the sub-window was added to the main frame's area
  // Null once the main frame is gone (a frame whose deletion is still
  // pending may outlive it).
  QPointer<MdiFrameWnd> main_;
  View* activeView_ = nullptr;
  DocTemplate* template_ = nullptr;
  bool destroying_ = false;
};

}  // namespace platform
