#include "platform/ui/MdiChildWnd.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QMdiArea>
#include <QTimer>

#include "platform/core/Document.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FloatingWindows.h"
#include "platform/ui/MdiFrameWnd.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/QtSupport.h"
#include "platform/ui/View.h"

namespace platform {

namespace {

// The sub-window asks its child frame before closing (the user's close of
// the tab or of the window).
class ChildSubWindow : public QMdiSubWindow {
 public:
  explicit ChildSubWindow(MdiChildWnd* frame) : frame_(frame) {}
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    if (frame_ == nullptr || frame_->IsDestroying()) return;
    if (HandlerWaitsInPump()) {
      // Not under a handler that waits in a pump and works on the frame's
      // document: the close comes once it is done.
      QTimer::singleShot(kCloseRetryMs, this, [this] { close(); });
      return;
    }
    frame_->OnClose();
  }

 private:
  MdiChildWnd* frame_;
};

}  // namespace

MdiChildWnd::MdiChildWnd() : FrameWnd(nullptr) {}

MdiChildWnd::~MdiChildWnd() {
  if (main_ != nullptr && main_->lastActive_ == this) main_->lastActive_ = nullptr;
}

bool MdiChildWnd::CreateInMdi(MdiFrameWnd* mainFrame) {
  if (mainFrame == nullptr) return false;
  main_ = mainFrame;
  sub_ = new ChildSubWindow(this);
  sub_->setWidget(this);
  sub_->setAttribute(Qt::WA_DeleteOnClose, false);
  // The window joins the area (and its tab appears) at its initial update,
  // once its document is open: a document that fails to open leaves no
  // empty tab behind, not even while its message is shown.
  return true;
}

void MdiChildWnd::JoinMdiArea() {
  if (inArea_ || main_ == nullptr || sub_ == nullptr) return;
  main_->MdiArea()->addSubWindow(sub_);
  inArea_ = true;
  // The frame's floating panes show only while the frame is the active
  // one, as its docked panes do: another window's turn hides them, and
  // they come back with the frame (a null activation, while the program
  // itself is not active, changes nothing).
  connect(main_->MdiArea(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* active) {
    if (active != nullptr && !destroying_) ShowFloatingPanes(active == sub_);
  });
}

void MdiChildWnd::ShowFloatingPanes(bool show) {
  if (!show) {
    for (QDockWidget* pane : findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!pane->isFloating() || pane->isHidden()) continue;
      pane->hide();
      hiddenFloatingPanes_.push_back(pane);
    }
    return;
  }
  for (const QPointer<QDockWidget>& pane : hiddenFloatingPanes_) {
    if (pane == nullptr || !pane->isFloating()) continue;
    OwnFloatingWindowByFrame(pane);
    pane->show();
  }
  hiddenFloatingPanes_.clear();
}

MdiFrameWnd* MdiChildWnd::GetMdiFrame() const { return main_; }

void MdiChildWnd::SetActiveView(View* view) { activeView_ = view; }

View* MdiChildWnd::GetActiveView() const {
  if (activeView_ != nullptr) return activeView_;
  return findChild<View*>();
}

Document* MdiChildWnd::GetActiveDocument() const {
  View* view = GetActiveView();
  return view != nullptr ? view->GetDocument() : nullptr;
}

void MdiChildWnd::InitialUpdateFrame(Document* doc, bool makeVisible) {
  JoinMdiArea();
  for (View* view : findChildren<View*>()) view->OnInitialUpdate();
  OnUpdateFrameTitle();
  if (!makeVisible) return;
  if (sub_ != nullptr) sub_->show();
  show();
  MDIActivate();
}

void MdiChildWnd::MDIActivate() {
  if (main_ == nullptr || sub_ == nullptr) return;
  JoinMdiArea();
  main_->lastActive_ = this;
  main_->MdiArea()->setActiveSubWindow(sub_);
  main_->OnUpdateFrameTitle();
}

bool MdiChildWnd::OnClose() {
  Document* doc = GetActiveDocument();
  if (doc != nullptr) {
    bool otherFrame = false;
    for (DocumentView* v : doc->Views()) {
      auto* view = dynamic_cast<View*>(v);
      if (view != nullptr && view->GetParentFrame() != this) otherFrame = true;
    }
    if (!otherFrame) {
      if (!doc->SaveModified()) return false;
      doc->OnCloseDocument();  // closes this frame through the template
      if (!destroying_) DestroyFrame();
      return true;
    }
  }
  DestroyFrame();
  return true;
}

void MdiChildWnd::DestroyFrame() {
  if (destroying_) return;
  destroying_ = true;
  OnDestroy();
  if (main_ != nullptr && main_->lastActive_ == this) main_->lastActive_ = nullptr;
  for (View* view : findChildren<View*>()) {
    if (Document* doc = view->GetDocument()) doc->RemoveView(view);
  }
  activeView_ = nullptr;
  // Destroyed now, though the widgets stay a while: no more timers and
  // messages for the frame and its windows.
  CloseMessages();
  for (QWidget* widget : findChildren<QWidget*>()) {
    if (Wnd* wnd = FromWidget(widget)) wnd->CloseMessages();
  }
  // Its modal dialogs end as cancelled (their callers go on with the frame,
  // which stays until they are done).
  for (Dialog* dialog : findChildren<Dialog*>()) {
    if (dialog->IsModalRunning()) dialog->EndDialog(IDCANCEL);
  }
  if (sub_ != nullptr) {
    sub_->hide();
    if (main_ != nullptr && inArea_) main_->MdiArea()->removeSubWindow(sub_);
    inArea_ = false;
    DeleteOutsideNestedLoops(sub_);
  } else {
    hide();
    DeleteOutsideNestedLoops(this);
  }
  if (main_ != nullptr) main_->OnUpdateFrameTitle();
}

bool MdiChildWnd::OnCmdMsg(std::uint32_t id, CmdUI* ui) {
  if (View* view = GetActiveView()) {
    if (view->CommandTarget::OnCmdMsg(id, ui)) return true;
  }
  if (CommandTarget::OnCmdMsg(id, ui)) return true;
  if (Document* doc = GetActiveDocument()) {
    if (doc->OnCmdMsg(id, ui)) return true;
  }
  return false;
}

bool MdiChildWnd::RouteCommand(std::uint32_t id, CmdUI* ui) {
  if (OnCmdMsg(id, ui)) return true;
  return main_ != nullptr && main_->OnCmdMsgOwn(id, ui);
}

void MdiChildWnd::OnUpdateFrameTitle() {
  std::string title = GetTitle();
  if (Document* doc = GetActiveDocument()) title = doc->GetTitle();
  setWindowTitle(ToQString(title));
  if (sub_ != nullptr) sub_->setWindowTitle(ToQString(title));
}

}  // namespace platform
