#include "platform/ui/MdiFrameWnd.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QTimer>
#include <QMdiSubWindow>

#include "platform/core/Document.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MdiChildWnd.h"
#include "platform/ui/QtSupport.h"

namespace platform {

MdiFrameWnd::MdiFrameWnd(QWidget* parent) : FrameWnd(parent), mdi_(new QMdiArea(this)) {
  mdi_->setViewMode(QMdiArea::TabbedView);
  mdi_->setTabsClosable(true);
  mdi_->setTabsMovable(true);
  mdi_->setDocumentMode(true);
  setCentralWidget(mdi_);
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
    if (sub != nullptr) {
      if (auto* child = qobject_cast<MdiChildWnd*>(sub->widget())) {
        if (!child->IsDestroying()) lastActive_ = child;
      }
    }
    OnUpdateFrameTitle();
  });
}

MdiFrameWnd::~MdiFrameWnd() {
  // The QWidget destructor below hides and deletes the child frames: the
  // area's activation signals of that and the child frames' own
  // destructors must no longer reach this frame.
  disconnect(mdi_, nullptr, this, nullptr);
  for (QMdiSubWindow* sub : mdi_->subWindowList()) {
    if (auto* child = qobject_cast<MdiChildWnd*>(sub->widget())) child->main_ = nullptr;
  }
  lastActive_ = nullptr;
}

MdiChildWnd* MdiFrameWnd::MDIGetActive() const {
  // The current sub-window even while the program is not the active one
  // (offscreen, or another program in front).
  if (QMdiSubWindow* sub = mdi_->currentSubWindow()) {
    auto* child = qobject_cast<MdiChildWnd*>(sub->widget());
    if (child != nullptr && !child->IsDestroying()) return child;
  }
  return lastActive_;
}

std::vector<MdiChildWnd*> MdiFrameWnd::ChildFrames() const {
  std::vector<MdiChildWnd*> frames;
  for (QMdiSubWindow* sub : mdi_->subWindowList(QMdiArea::CreationOrder)) {
    auto* child = qobject_cast<MdiChildWnd*>(sub->widget());
    if (child != nullptr && !child->IsDestroying()) frames.push_back(child);
  }
  return frames;
}

void MdiFrameWnd::MDITileHorizontal(const std::vector<MdiChildWnd*>& frames) {
  std::vector<QMdiSubWindow*> windows;
  for (MdiChildWnd* frame : frames) {
    if (frame != nullptr && frame->SubWindow() != nullptr && !frame->IsDestroying()) windows.push_back(frame->SubWindow());
  }
  if (windows.empty()) return;
  const QRect area = mdi_->viewport()->rect();
  const int count = static_cast<int>(windows.size());
  for (int i = 0; i < count; ++i) {
    QMdiSubWindow* window = windows[static_cast<std::size_t>(i)];
    if (window->isMaximized() || window->isMinimized()) window->showNormal();
    const int top = area.height() * i / count;
    const int bottom = area.height() * (i + 1) / count;
    window->setGeometry(area.left(), area.top() + top, area.width(), bottom - top);
  }
}

bool MdiFrameWnd::OnCmdMsg(std::uint32_t id, CmdUI* ui) {
  if (MdiChildWnd* child = MDIGetActive()) {
    if (child->OnCmdMsg(id, ui)) return true;
  }
  return OnCmdMsgOwn(id, ui);
}

bool MdiFrameWnd::OnCmdMsgOwn(std::uint32_t id, CmdUI* ui) {
  if (CommandTarget::OnCmdMsg(id, ui)) return true;
  Application* app = Application::Current();
  return app != nullptr && app->OnCmdMsg(id, ui);
}

void MdiFrameWnd::OnUpdateFrameTitle() {
  std::string title = GetTitle();
  if (MdiChildWnd* child = MDIGetActive()) {
    if (Document* doc = child->GetActiveDocument()) title += " - " + doc->GetTitle();
  }
  setWindowTitle(ToQString(title));
}

bool MdiFrameWnd::OnClose() {
  Application* app = Application::Current();
  if (app == nullptr) return true;
  if (!app->SaveAllModified()) return false;
  app->CloseAllDocuments(false);
  return true;
}

void MdiFrameWnd::closeEvent(QCloseEvent* e) {
  if (HandlerWaitsInPump()) {
    // A close that comes while a handler waits in a pump (a decoding job
    // being stopped, say) is carried out once that handler is done.
    e->ignore();
    QTimer::singleShot(kCloseRetryMs, this, [this] { close(); });
    return;
  }
  if (OnClose()) {
    // A close that comes while a modal dialog runs (the end of the session)
    // ends the dialog as cancelled, so the program can end.
    for (Dialog* dialog : findChildren<Dialog*>()) {
      if (dialog->IsModalRunning()) dialog->EndDialog(IDCANCEL);
    }
    e->accept();
    // A program told to end ends with its window, also one that never
    // showed (started for automation).
    if (Application* app = Application::Current(); app != nullptr && app->IsTerminating() && app->MainWnd() == this)
      app->Quit(0);
  } else {
    e->ignore();
  }
}

}  // namespace platform
