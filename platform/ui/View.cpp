/*
 * Joins a widget to its document and child frame: an update only schedules a repaint, which
 * paintEvent passes to OnDraw.
 */
#include "platform/ui/View.h"

#include <QPainter>

#include "platform/ui/Dc.h"
#include "platform/ui/MdiChildWnd.h"

namespace platform {

View::View(QWidget* parent) : QWidget(parent), Wnd(this) {}

View::~View() {
  if (Document* doc = GetDocument()) doc->RemoveView(this);
}

void View::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void View::OnUpdate(DocumentView* sender, LPARAM hint, void* hintObject) { update(); }

MdiChildWnd* View::GetParentFrame() const {
  // The frame may be any ancestor, not just the direct parent.
  for (QObject* p = parent(); p != nullptr; p = p->parent()) {
    if (auto* frame = qobject_cast<MdiChildWnd*>(p)) return frame;
  }
  return nullptr;
}

bool View::OnCommand(std::uint32_t id) {
  // The frame's answer is final; the view's own routing serves only without one.
  if (MdiChildWnd* frame = GetParentFrame()) return frame->OnCommand(id);
  return OnCmdMsg(id, nullptr);
}

void View::paintEvent(QPaintEvent* e) {
  QPainter painter(this);
  Dc dc(&painter, size());
  OnDraw(dc);
}

}  // namespace platform
