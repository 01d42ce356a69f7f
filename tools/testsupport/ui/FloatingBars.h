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
#include "tools/testsupport/ui/Waits.h"

namespace testsupport {

// xdotool with the arguments; false when it failed or did not end within a
// minute (it is ended then).
inline bool Xdotool(const QStringList& arguments) {
  QProcess xdotool;
  xdotool.start("xdotool", arguments);
  if (xdotool.waitForFinished(60000)) return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
  xdotool.kill();
  xdotool.waitForFinished(5000);
  return false;
}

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

// Whether the X server shows `widget` (or a child of it) at `global`, on
// top of every other window there: a click there reaches it.
inline bool IsOnTopAt(QWidget& widget, QPoint global) {
  QWidget* there = QApplication::widgetAt(global);
  return there != nullptr && (there == &widget || widget.isAncestorOf(there));
}

// Whether the keyboard is in the widget (or in a part of it).
inline bool HasKeyboard(QWidget* w) {
  QWidget* focus = QApplication::focusWidget();
  return focus != nullptr && (focus == w || w->isAncestorOf(focus));
}

// A click into the middle of the widget, once the X server shows it there,
// until the keyboard is in it (a window still being laid out may move it
// away from under the pointer); false, with the failure, when it never is.
inline bool ClickForKeyboard(QWidget* w) {
  QElapsedTimer sinceClick;
  return Drive(
      [&] {
        if (HasKeyboard(w)) return true;
        const QPoint centre = w->mapToGlobal(w->rect().center());
        if ((!sinceClick.isValid() || sinceClick.elapsed() > 2000) && IsOnTopAt(*w, centre)) {
          Xdotool(PointerAt(centre) << "click" << "1");
          sinceClick.start();
        }
        return false;
      },
      "the keyboard in the editor after a click");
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
  return Drive([&] { return bar.isFloating(); }, "", 30000);
}

// Drags a floating bar by its handle onto `onto` (global, in a toolbar
// area of its window); whether it is docked.
inline bool DockToolBar(QToolBar& bar, QPoint onto) {
  // Without a window manager nothing keeps a floating bar above the main
  // window, which raises itself when it is activated.
  bar.raise();
  const QPoint handle = ToolBarHandle(bar);
  Drive([&] { return IsOnTopAt(bar, handle); }, "", 10000);
  DragWithMouse(handle, onto);
  const bool docked = Drive([&] { return !bar.isFloating(); }, "", 30000);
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
    // (Each wait is for the state itself, with a bound; a menu or window
    // that the click opens and that would hold the wait is closed then.)
    for (int attempt = 0; attempt < 2 && !triggered; ++attempt) {
      raise();
      const QPoint centre = button->mapToGlobal(button->rect().center());
      Drive([&] { return IsOnTopAt(*button, centre); }, "", 10000);
      Xdotool(PointerAt(centre) << "click" << "1");
      Drive([&] { return triggered; }, "", 30000);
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
  if (dock.isFloating()) dock.setFloating(false);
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
  if (!Drive([&] { return dock.isFloating(); }, "", 30000)) return {name + ": does not float"};
  // Put where a user would move it (on the screen, clear of the main
  // window where it fits).
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  dock.move(std::min(floatAt.x(), screen.right() - dock.width()), std::min(floatAt.y(), screen.bottom() - dock.height()));
  dock.raise();
  CheckFloatingButtons(name, buttons(), docked, [&] { dock.raise(); }, closeOpened, skip, problems);
  dock.setFloating(false);
  return problems;
}

}  // namespace testsupport
