// For tests on a real X server (tools/testsupport/on-xvfb): the menus of a
// main window reached with the X server's pointer and keys (xdotool), as a
// user reaches them. Each wait is bounded; none runs the loop of a dialog
// that a chosen item opens (that one runs once the caller's step returns).
// User-interface thread.
#pragma once

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <string>
#include <vector>

#include "tools/testsupport/ui/FloatingBars.h"

namespace testsupport {

// The menu showing on top (a submenu over its menu), null when none.
inline QMenu* ShownMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// The menu of the menu bar with that title (its text with the "&"), or null.
inline QMenu* MenuTitled(QMainWindow& window, const QString& title) {
  for (QAction* a : window.menuBar()->actions())
    if (a->text() == title) return a->menu();
  return nullptr;
}

// A click with the X server's pointer on a title of the menu bar: the menu
// that opened, or null.
inline QMenu* ClickMenuTitle(QMainWindow& window, const QString& title) {
  QMenuBar* bar = window.menuBar();
  for (QAction* a : bar->actions()) {
    if (a->text() != title) continue;
    Xdotool(PointerAt(bar->mapToGlobal(bar->actionGeometry(a).center())) << "click"
                                                                         << "1");
    const bool opened = QTest::qWaitFor([a] { return ShownMenu() != nullptr && ShownMenu()->menuAction() == a; }, 5000);
    return opened ? ShownMenu() : nullptr;
  }
  return nullptr;
}

// The pointer rests on an item of an open menu that has a submenu: the
// submenu that opened, or null.
inline QMenu* HoverSubmenu(QMenu& menu, const QString& text) {
  for (QAction* a : menu.actions()) {
    if (a->text() != text || a->menu() == nullptr) continue;
    const QPoint at = menu.mapToGlobal(menu.actionGeometry(a).center());
    Xdotool(PointerAt(at - QPoint(8, 0)));
    Xdotool(PointerAt(at));
    return QTest::qWaitFor([a] { return ShownMenu() == a->menu(); }, 5000) ? a->menu() : nullptr;
  }
  return nullptr;
}

// A click with the X server's pointer on an item of an open menu; false
// when the menu has no such item.
inline bool ClickItem(QMenu& menu, const QString& text) {
  for (QAction* a : menu.actions()) {
    if (a->text() != text) continue;
    Xdotool(PointerAt(menu.mapToGlobal(menu.actionGeometry(a).center())) << "click"
                                                                         << "1");
    return true;
  }
  return false;
}

// A menu's items as shown: text, "(grey)" after a disabled one.
inline std::vector<std::string> MenuItems(const QMenu* menu) {
  std::vector<std::string> items;
  if (menu == nullptr) return items;
  for (const QAction* a : menu->actions())
    if (!a->isSeparator()) items.push_back(a->text().toStdString() + (a->isEnabled() ? "" : " (grey)"));
  return items;
}

// Escape until no menu shows, each once the menu on top has closed (a
// submenu closes by itself first).
inline void CloseMenus() {
  for (int i = 0; i < 4; ++i) {
    QMenu* top = ShownMenu();
    if (top == nullptr) break;
    Xdotool({"key", "Escape"});
    QTest::qWaitFor([top] { return ShownMenu() != top; }, 5000);
  }
}

}  // namespace testsupport
