// The common base of the program's docking panes: a dock widget that
// remembers which of its child widgets had the keyboard focus last, so that
// the main frame can give that child the focus back when the program is
// activated again (the main frame stops the remembering while the program
// is inactive). Everything else is the dock widget's own behaviour.
// User-interface thread.
#pragma once

#include <QDockWidget>
#include <QPointer>

class CCoreDockingControlBar : public QDockWidget {
  Q_OBJECT

 public:
  explicit CCoreDockingControlBar(const QString& title = QString(), QWidget* parent = nullptr);
  ~CCoreDockingControlBar() override;

  // Puts the pane on the frame (a dock widget is created with its
  // object): sets the title and control id; true.
  virtual bool Create(const QString& title, QWidget* parent, int controlId);
  int ControlId() const { return controlId_; }
  // The pane's content: its first child window.
  virtual QWidget* ContentWindow() const { return widget(); }

  // Called when the focus entered, moved inside or left the pane, with the
  // widget that has it now: while focus is remembered, a child of the pane
  // becomes the remembered focus, anything else clears it. True when `now`
  // is a child of the pane.
  virtual bool OnFocusNotification(QWidget* now);
  // Gives the remembered child the focus and forgets it; false when there
  // is none (or it no longer exists).
  bool RestoreFocus();
  QWidget* RememberedFocus() const { return rememberedFocus_.data(); }

  // Program-wide: whether panes remember where the focus went (set at
  // start; the main frame clears it while it processes its activation).
  static void SetRememberFocus(bool on);
  static bool RememberFocus();

 private:
  QPointer<QWidget> rememberedFocus_;
  int controlId_ = 0;
  // The application's focus changes, followed until this object goes: its
  // children, deleted after it, may move the focus while they go.
  QMetaObject::Connection focusWatch_;
};
