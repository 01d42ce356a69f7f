// What a user finds in the menus and on the toolbars of a window, read as
// each menu shows when it opens: the one meaning of "offered" that the
// tour, the menu walks and their tests share. An item is offered when it
// shows (no separator, not hidden, in a menu or on a bar that shows); a
// user can choose it when it and every submenu on the way to it are
// enabled. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

class QAction;
class QMainWindow;
class QMenu;

namespace platform {
class FrameWnd;
}

namespace dialogtour {

struct MenuEntry {
  QAction* action = nullptr;
  std::uint32_t id = 0;  // the command it sends; 0 when it sends none
  std::string where;     // "&View > &Toolbars > Standard", "toolbar Standard > Zoom In"
  bool enabled = false;  // a user can choose it
};

using MenuVisitor = std::function<void(const MenuEntry&)>;

// The command an item sends: the id a frame's command item carries, else
// the action's data.
std::uint32_t CommandOf(const QAction* action);

class MenuWalker {
 public:
  // With a frame, each menu's items get the frame's command states as the
  // menu opens (a frame's own update runs before a menu shows).
  explicit MenuWalker(platform::FrameWnd* frame = nullptr) : frame_(frame) {}

  // The items of the menu and of its submenus, each menu filled as it is
  // when it opens. A menu is walked once per walker.
  void Menu(QMenu& menu, const std::string& path, const MenuVisitor& visit);
  // The same for a menu whose items the window that shows it keeps up to
  // date itself (a pane's menu): the frame's states are left out.
  void OwnMenu(QMenu& menu, const std::string& path, const MenuVisitor& visit);
  // The menus of the window's menu bar.
  void MenuBar(QMainWindow& window, const MenuVisitor& visit);
  // The buttons of the window's toolbars that show (and the menus their
  // buttons open).
  void ToolBars(QMainWindow& window, const MenuVisitor& visit);

 private:
  void Walk(QMenu& menu, const std::string& path, bool enabled, bool update, const MenuVisitor& visit);
  platform::FrameWnd* frame_;
  std::set<QMenu*> seen_;
};

}  // namespace dialogtour
