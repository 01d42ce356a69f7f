// For tests on a real X server (tools/testsupport/on-xvfb): a toolbar taken
// off its row and put back with the X server's mouse (xdotool), as a user
// drags it by its handle, a pane floated by a double click on its caption,
// and every button of a floating bar or pane clicked with the mouse. What a click opens (a dialog, a menu, a window) is closed by
// the caller's `closeOpened`, so that the next button can be clicked.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QGuiApplication>
#include <QMainWindow>
#include <QProcess>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionToolBar>
#include <QToolBar>
#include <QToolButton>

#include "platform/core/Messages.h"
#include "platform/ui/ModalLoop.h"

namespace testsupport {

inline bool Xdotool(const QStringList& arguments) { return QProcess::execute("xdotool", arguments) == 0; }

inline QStringList PointerAt(QPoint global) {
  return {"mousemove", QString::number(global.x()), QString::number(global.y())};
}

// Presses the left button at `from`, moves in steps to `to` and lets go,
// the event loop running between the steps.
inline void DragWithMouse(QPoint from, QPoint to) {
  Xdotool(PointerAt(from) << "mousedown" << "1");
  for (int step = 1; step <= 10; ++step) {
    Xdotool(PointerAt(from + (to - from) * step / 10));
    platform::PumpingWaitUntil([] { return false; }, 30);
  }
  Xdotool({"mouseup", "1"});
}

// The middle of the bar's handle, where the style draws it (global).
inline QPoint ToolBarHandle(QToolBar& bar) {
  QStyleOptionToolBar option;
  option.initFrom(&bar);
  option.features = QStyleOptionToolBar::Movable;
  option.toolBarArea = bar.isFloating() ? Qt::NoToolBarArea : Qt::TopToolBarArea;
  if (bar.orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
  QRect handle = bar.style()->subElementRect(QStyle::SE_ToolBarHandle, &option, &bar);
  if (handle.isEmpty()) handle = QRect(0, 0, 8, bar.height());
  return bar.mapToGlobal(handle.center());
}

// Drags a docked bar by its handle to `into` (global); whether it floats.
inline bool FloatToolBar(QToolBar& bar, QPoint into) {
  DragWithMouse(ToolBarHandle(bar), into);
  return platform::PumpingWaitUntil([&] { return bar.isFloating(); }, 5000);
}

// Drags a floating bar by its handle onto `onto` (global, in a toolbar
// area of its window); whether it is docked.
inline bool DockToolBar(QToolBar& bar, QPoint onto) {
  // Without a window manager nothing keeps a floating bar above the main
  // window, which raises itself when it is activated.
  bar.raise();
  platform::PumpingWaitUntil([] { return false; }, 300);
  DragWithMouse(ToolBarHandle(bar), onto);
  const bool docked = platform::PumpingWaitUntil([&] { return !bar.isFloating(); }, 5000);
  // The row lays itself out again (and what left the bar goes) first.
  platform::PumpingWaitUntil([] { return false; }, 300);
  return docked;
}

// The bar's buttons that show an action, by the action's text.
inline std::vector<QToolButton*> ActionButtons(QToolBar& bar) {
  std::vector<QToolButton*> buttons;
  for (QToolButton* button : bar.findChildren<QToolButton*>()) {
    if (button->defaultAction() != nullptr && button->defaultAction()->isVisible() &&
        !button->defaultAction()->isSeparator() && bar.isAncestorOf(button))
      buttons.push_back(button);
  }
  return buttons;
}

inline std::string ActionName(const QAction* action) {
  QString text = action->toolTip().isEmpty() ? action->text() : action->toolTip();
  return text.remove('&').toStdString();
}

// The enabled state of each action button by the action's name.
inline std::map<std::string, bool> EnabledStates(const std::vector<QToolButton*>& buttons) {
  std::map<std::string, bool> states;
  for (QToolButton* button : buttons) states[ActionName(button->defaultAction())] = button->isEnabled();
  return states;
}

// Each floating button against the docked states (by action name): enabled
// the same; an enabled one clicked with the mouse triggers its action
// (buttons named in `skip` are not clicked); a docked button missing
// floating. Problems are appended, one line each.
inline void CheckFloatingButtons(const std::string& name, const std::vector<QToolButton*>& buttons,
                                 const std::map<std::string, bool>& docked, const std::function<void()>& raise,
                                 const std::function<void()>& closeOpened, const std::set<std::string>& skip,
                                 std::vector<std::string>& problems) {
  // As the bar floats, before a click changes what the buttons may do.
  // (A button that the narrower bar keeps in its overflow menu counts as
  // there; it is not clicked.)
  std::set<std::string> seen;
  for (QToolButton* button : buttons) {
    const std::string label = ActionName(button->defaultAction());
    seen.insert(label);
    const auto it = docked.find(label);
    if (it != docked.end() && it->second != button->isEnabled())
      problems.push_back(name + ": " + label + (button->isEnabled() ? " enabled" : " grey") + " floating only");
  }
  for (const auto& [label, enabled] : docked) {
    if (seen.count(label) == 0) problems.push_back(name + ": " + label + " missing floating");
  }
  for (QToolButton* button : buttons) {
    QAction* action = button->defaultAction();
    const std::string label = ActionName(action);
    if (!button->isEnabled() || !button->isVisible() || skip.count(label) != 0) continue;
    bool triggered = false;
    const QMetaObject::Connection c = QObject::connect(action, &QAction::triggered, [&] { triggered = true; });
    // Without a window manager nothing keeps a floating bar above the main
    // window, which raises itself when it is activated (what the last
    // click opened may have done so late): a second try after raising it
    // again.
    for (int attempt = 0; attempt < 2 && !triggered; ++attempt) {
      raise();
      platform::PumpingWaitUntil([] { return false; }, attempt == 0 ? 50 : 500);
      Xdotool(PointerAt(button->mapToGlobal(button->rect().center())) << "click" << "1");
      platform::PumpingWaitUntil([&] { return triggered; }, 3000);
    }
    QObject::disconnect(c);
    if (!triggered) problems.push_back(name + ": " + label + " does nothing when clicked floating");
    closeOpened();
  }
}

// Floats the bar, then: each button's enabled state is the one its action
// had docked (by action name), and a click with the mouse on an enabled
// button triggers its action; the bar is docked again on `dockOnto`. The
// problems found, one line each (empty when none).
inline std::vector<std::string> SweepFloatingToolBar(QToolBar& bar, QPoint floatInto, QPoint dockOnto,
                                                     const std::function<void()>& closeOpened) {
  std::vector<std::string> problems;
  const std::string name = bar.windowTitle().toStdString();
  std::map<std::string, bool> docked;
  for (QAction* action : bar.actions()) {
    if (action->isSeparator() || !action->isVisible()) continue;
    if (qobject_cast<QToolButton*>(bar.widgetForAction(action)) == nullptr) continue;  // a combo box, ...
    docked[ActionName(action)] = action->isEnabled();
  }
  if (!FloatToolBar(bar, floatInto)) return {name + ": does not float"};
  platform::PumpingWaitUntil([] { return false; }, 300);
  CheckFloatingButtons(name, ActionButtons(bar), docked, [&] { bar.raise(); }, closeOpened, {}, problems);
  if (!DockToolBar(bar, dockOnto)) problems.push_back(name + ": does not dock again");
  return problems;
}

// A pane (a docking bar) floated with a double click on its caption, as a
// user does, and moved to `floatAt`: its toolbars' buttons as
// SweepFloatingToolBar checks a bar's (those named in `skip` not clicked).
// The pane is docked again with setFloating (a floating pane's caption is
// the window manager's).
inline std::vector<std::string> SweepFloatingDock(QDockWidget& dock, QPoint floatAt,
                                                  const std::function<void()>& closeOpened,
                                                  const std::set<std::string>& skip = {}) {
  std::vector<std::string> problems;
  const std::string name = dock.windowTitle().toStdString();
  if (dock.isFloating()) {
    dock.setFloating(false);
    platform::PumpingWaitUntil([] { return false; }, 300);
  }
  const auto buttons = [&] {
    std::vector<QToolButton*> found;
    for (QToolButton* button : dock.findChildren<QToolButton*>())
      if (button->defaultAction() != nullptr && button->defaultAction()->isVisible() &&
          !button->defaultAction()->isSeparator() && qobject_cast<QToolBar*>(button->parentWidget()) != nullptr)
        found.push_back(button);
    return found;
  };
  const std::map<std::string, bool> docked = EnabledStates(buttons());
  Xdotool(PointerAt(dock.mapToGlobal(QPoint(40, 8))) << "click" << "--repeat" << "2" << "--delay" << "80" << "1");
  if (!platform::PumpingWaitUntil([&] { return dock.isFloating(); }, 5000)) return {name + ": does not float"};
  // Put where a user would move it (on the screen, clear of the main
  // window where it fits).
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  dock.move(std::min(floatAt.x(), screen.right() - dock.width()), std::min(floatAt.y(), screen.bottom() - dock.height()));
  dock.raise();
  platform::PumpingWaitUntil([] { return false; }, 300);
  CheckFloatingButtons(name, buttons(), docked, [&] { dock.raise(); }, closeOpened, skip, problems);
  dock.setFloating(false);
  platform::PumpingWaitUntil([] { return false; }, 300);
  return problems;
}

}  // namespace testsupport
