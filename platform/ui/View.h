// A view: a QWidget that shows one document, paints itself through OnDraw
// with the drawing class, and receives messages and commands. Its child
// frame owns it. User-interface thread.
#pragma once

#include <QWidget>

#include "platform/core/Document.h"
#include "platform/ui/Wnd.h"

namespace platform {

class Dc;
class MdiChildWnd;

class View : public QWidget, public Wnd, public DocumentView {
  Q_OBJECT

 public:
  explicit View(QWidget* parent = nullptr);
  ~View() override;  // leaves its document

  // Called once the frame and document are set up; default OnUpdate(null).
  virtual void OnInitialUpdate();
  // Default: repaint.
  void OnUpdate(DocumentView* sender, LPARAM hint, void* hintObject) override;
  MessageTarget* ViewTarget() override { return this; }
  MdiChildWnd* GetParentFrame() const;

  // Routing of the view: its own handlers only (the frame asks the document).
  bool OnCommand(std::uint32_t id) override;

 protected:
  virtual void OnDraw(Dc& dc) {}
  void paintEvent(QPaintEvent* e) override;
};

}  // namespace platform
