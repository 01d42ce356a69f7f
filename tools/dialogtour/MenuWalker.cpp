/*
 * Reads menus and toolbars as they stand when opened and hands the entries that show to a visitor.
 * The public methods funnel menus into one recursive Walk, which builds the path text, passes the
 * enabled state down and marks menus as seen. That set lives as long as the walker, so a menu met
 * first on the menu bar is not walked again from a toolbar button.
 */
#include "tools/dialogtour/MenuWalker.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "platform/ui/FrameWnd.h"

namespace dialogtour {

std::uint32_t CommandOf(const QAction* action) {
  if (const std::uint32_t id = platform::FrameWnd::CommandIdOf(action); id != 0) return id;
  bool ok = false;
  // toUInt clears ok for data that is no number, and such an item counts as sending no command.
  const std::uint32_t id = action->data().toUInt(&ok);
  return ok ? id : 0;
}

void MenuWalker::Menu(QMenu& menu, const std::string& path, const MenuVisitor& visit) {
  Walk(menu, path, true, true, visit);
}

void MenuWalker::OwnMenu(QMenu& menu, const std::string& path, const MenuVisitor& visit) {
  Walk(menu, path, true, false, visit);
}

void MenuWalker::Walk(QMenu& menu, const std::string& path, bool enabled, bool update, const MenuVisitor& visit) {
  // Marked before descending, so a menu reachable from within itself ends the recursion here.
  if (!seen_.insert(&menu).second) return;
  // Menus that fill themselves on opening do it in this signal, so the actions are read after it.
  emit menu.aboutToShow();
  if (update && frame_ != nullptr) frame_->UpdateMenu(&menu);
  for (QAction* a : menu.actions()) {
    if (a->isSeparator() || !a->isVisible()) continue;
    const std::string where = path + " > " + a->text().toStdString();
    // A grey submenu does not open: nothing in it can be chosen.
    if (a->menu() != nullptr) Walk(*a->menu(), where, enabled && a->isEnabled(), update, visit);
    else visit({a, CommandOf(a), where, enabled && a->isEnabled()});
  }
}

void MenuWalker::MenuBar(QMainWindow& window, const MenuVisitor& visit) {
  for (QAction* a : window.menuBar()->actions())
    if (a->menu() != nullptr && a->isVisible()) Walk(*a->menu(), a->text().toStdString(), a->isEnabled(), true, visit);
}

void MenuWalker::ToolBars(QMainWindow& window, const MenuVisitor& visit) {
  if (frame_ != nullptr) frame_->UpdateCommandUi();
  for (QToolBar* bar : window.findChildren<QToolBar*>()) {
    if (!bar->isVisibleTo(&window)) continue;
    for (QAction* a : bar->actions()) {
      if (a->isSeparator() || !a->isVisible()) continue;
      const std::string where = "toolbar " + bar->windowTitle().toStdString() + " > " + a->toolTip().toStdString();
      if (a->menu() != nullptr) Walk(*a->menu(), where, a->isEnabled(), true, visit);
      // Unlike a submenu's entry in Walk, a button with a menu is reported itself too.
      visit({a, CommandOf(a), where, a->isEnabled()});
    }
  }
}

}  // namespace dialogtour
