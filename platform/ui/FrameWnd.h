// The base of the program's frames (the main frame and the child frames of
// documents): a QMainWindow that is a Wnd, with command actions whose
// enabled, checked and text state the update pass sets before menus and
// toolbars show. User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include <QMainWindow>

#include "platform/ui/Wnd.h"

class QAction;
class QMenu;
class QTimer;

namespace platform {

class FrameWnd : public QMainWindow, public Wnd {
  Q_OBJECT

 public:
  explicit FrameWnd(QWidget* parent = nullptr);
  ~FrameWnd() override;

  // The frame's title (the window title is made from it by
  // OnUpdateFrameTitle).
  void SetTitle(const std::string& title);
  const std::string& GetTitle() const { return title_; }
  virtual void OnUpdateFrameTitle();

  // An action that sends the command id through the frame's routing when
  // triggered; the update pass sets its state. Text as in a menu ("&Open
  // ...\tCtrl+O": the part after a tab becomes the shortcut).
  QAction* CreateCommandAction(std::uint32_t id, const std::string& text, QObject* parent = nullptr);
  // Adds a command item to a menu; the update pass runs when the menu shows.
  QAction* AddMenuCommand(QMenu* menu, std::uint32_t id, const std::string& text);
  static std::uint32_t CommandIdOf(const QAction* action);  // 0 when none

  // The whole routing of a command of this frame (OnCmdMsg by default).
  virtual bool RouteCommand(std::uint32_t id, CmdUI* ui) { return OnCmdMsg(id, ui); }
  // Runs the command through the routing; false when no target handled it.
  bool OnCommand(std::uint32_t id) override;
  // Update pass for one id: the state the routed update handlers set. A
  // command that no target handles and no update handler covers is
  // disabled.
  CmdUI QueryCommandState(std::uint32_t id);
  // Update pass over every command action of this frame (menus, toolbars).
  virtual void UpdateCommandUi();
  void UpdateMenu(QMenu* menu);

 protected:
  void ApplyCommandState(QAction* action);
  void showEvent(QShowEvent* e) override;

 private:
  std::string title_;
  QTimer* idleUpdate_ = nullptr;
};

}  // namespace platform
