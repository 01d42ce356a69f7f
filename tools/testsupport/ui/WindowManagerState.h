// What a window manager was told about the windows on the test's X server
// (tools/testsupport/on-xvfb --window-manager), read on a connection of the
// test's own: the managed windows in their stacking order and the window
// each names as its owner. Without an X server (or without Xlib) the lists
// are empty and the answers 0.
#pragma once

#include <vector>

#include <QtGui/qwindowdefs.h>

namespace testsupport {

// The windows the manager manages, bottom to top (_NET_CLIENT_LIST_STACKING
// of the root window).
std::vector<WId> StackingOrder();

// Where the window stands in StackingOrder (0 at the bottom), -1 when the
// manager does not list it.
int StackingPlace(WId window);

// The window that `window` names as its owner (WM_TRANSIENT_FOR), 0 when
// none.
WId TransientFor(WId window);

// Whether a window of that id exists on the X server.
bool WindowExists(WId window);

// The window the manager names as the active one (_NET_ACTIVE_WINDOW of the
// root window), 0 when none; it may name a window that is gone.
WId ActiveWindow();

// The window that has the X server's keyboard focus (the top-level window
// of the program that has it, or the manager's own), 0 when none.
WId KeyboardFocusWindow();

// While one lives, the window manager that tools/testsupport/on-xvfb
// started stands still, as a manager on a loaded machine falls behind: what
// the program asks of the X server meanwhile (windows shown and closed, the
// focus asked for) reaches the manager all at once when it goes on. Held()
// is false when there is no such manager (the caller skips).
class WindowManagerPaused {
 public:
  WindowManagerPaused();
  ~WindowManagerPaused();
  WindowManagerPaused(const WindowManagerPaused&) = delete;
  WindowManagerPaused& operator=(const WindowManagerPaused&) = delete;
  bool Held() const { return pid_ > 0; }
  // The manager goes on (before the end of the object's life).
  void Release();

 private:
  int pid_ = 0;
};

}  // namespace testsupport
