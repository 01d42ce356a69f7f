/*
 * Asks the X server directly about windows: each query opens a connection of its own, reads what
 * it needs and closes the connection before it returns. The queries on the root window's
 * properties share one property reader, and a window's stacking place is worked out from the list
 * that reader gives. Built without ANALYZER_HAVE_X11, the same queries answer empty, 0 or false.
 * The pausing class works without X: it stops the manager's process by signal and lets it run on
 * at Release or at the end of its life.
 */
#include "tools/testsupport/ui/WindowManagerState.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include <signal.h>
#include <sys/types.h>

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
  // With True the atom is looked up but not created: None means that no client has named the
  // property yet, and the list is empty.
  const Atom atom = XInternAtom(display, property, True);
  if (atom == None) return windows;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, atom, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
          Success &&
      type == XA_WINDOW && format == 32) {
    // Xlib hands 32-bit items over as unsigned long, 8 bytes each on 64-bit Linux, so they must
    // not be read as uint32_t.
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
  // The handler is process-wide and Xlib's default one ends the process, so the earlier handler
  // must be put back before returning.
  auto* previous = XSetErrorHandler(IgnoreErrors);
  Window owner = 0;
  if (XGetTransientForHint(display, static_cast<Window>(window), &owner) == 0) owner = 0;
  // Makes outstanding errors arrive while IgnoreErrors is still installed.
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
WId ActiveWindow() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  const std::vector<WId> active = WindowList(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW");
  XCloseDisplay(display);
  return active.empty() ? 0 : active.front();
}

WId KeyboardFocusWindow() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  XCloseDisplay(display);
  // PointerRoot (1) and None (0) name no window.
  return focus > 1 ? static_cast<WId>(focus) : 0;
}
#else
std::vector<WId> StackingOrder() { return {}; }
WId ActiveWindow() { return 0; }
WId KeyboardFocusWindow() { return 0; }
WId TransientFor(WId) { return 0; }
bool WindowExists(WId) { return false; }
#endif

WindowManagerPaused::WindowManagerPaused() {
  const char* text = std::getenv("ON_XVFB_WINDOW_MANAGER_PID");
  const int pid = text != nullptr ? std::atoi(text) : 0;
  // Unset or non-numeric text gives 0, and kill with 0 would stop this process's own group.
  if (pid <= 0) return;
  // Only the manager on-xvfb started is held (the id may be another's by
  // now when it ended).
  std::string name;
  std::ifstream("/proc/" + std::to_string(pid) + "/comm") >> name;
  if (name != "openbox" || ::kill(pid, SIGSTOP) != 0) return;
  // Set only once the stop signal went out, so Held() also tells that SIGCONT is owed.
  pid_ = pid;
}

WindowManagerPaused::~WindowManagerPaused() { Release(); }

void WindowManagerPaused::Release() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
  // Cleared so that the destructor sends nothing more after an explicit Release.
  pid_ = 0;
}

int StackingPlace(WId window) {
  const std::vector<WId> order = StackingOrder();
  const auto it = std::find(order.begin(), order.end(), window);
  return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

}  // namespace testsupport
