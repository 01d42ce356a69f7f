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

}  // namespace testsupport
