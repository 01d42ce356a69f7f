#include "tools/testsupport/ui/WindowManagerState.h"

#include <algorithm>

#if defined(ANALYZER_HAVE_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace testsupport {

#if defined(ANALYZER_HAVE_X11)
namespace {

// A window property of window type: its values.
std::vector<WId> WindowList(Display* display, Window window, const char* property) {
  std::vector<WId> windows;
  const Atom atom = XInternAtom(display, property, True);
  if (atom == None) return windows;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, atom, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
          Success &&
      type == XA_WINDOW && format == 32) {
    const auto* ids = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) windows.push_back(static_cast<WId>(ids[i]));
  }
  if (data != nullptr) XFree(data);
  return windows;
}

// Asked for windows that may be gone, the server's error is the answer.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::vector<WId> StackingOrder() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {};
  std::vector<WId> windows = WindowList(display, DefaultRootWindow(display), "_NET_CLIENT_LIST_STACKING");
  XCloseDisplay(display);
  return windows;
}

WId TransientFor(WId window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  auto* previous = XSetErrorHandler(IgnoreErrors);
  Window owner = 0;
  if (XGetTransientForHint(display, static_cast<Window>(window), &owner) == 0) owner = 0;
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return static_cast<WId>(owner);
}

bool WindowExists(WId window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  auto* previous = XSetErrorHandler(IgnoreErrors);
  XWindowAttributes attributes{};
  const bool exists = XGetWindowAttributes(display, static_cast<Window>(window), &attributes) != 0;
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return exists;
}
#else
std::vector<WId> StackingOrder() { return {}; }
WId TransientFor(WId) { return 0; }
bool WindowExists(WId) { return false; }
#endif

int StackingPlace(WId window) {
  const std::vector<WId> order = StackingOrder();
  const auto it = std::find(order.begin(), order.end(), window);
  return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

}  // namespace testsupport
