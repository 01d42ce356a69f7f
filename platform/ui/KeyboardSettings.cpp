#include "platform/ui/KeyboardSettings.h"

#include <algorithm>
#include <optional>

#include <QGuiApplication>

#if defined(ANALYZER_HAVE_X11) && QT_CONFIG(xcb)
#include <X11/XKBlib.h>
#endif

namespace platform {

namespace {

int g_fixedDelay = -1;

// The auto-repeat delay of the X server's keyboard in milliseconds, asked
// through the toolkit's own connection; none when the program does not run
// on an X server.
std::optional<int> XServerRepeatDelay() {
#if defined(ANALYZER_HAVE_X11) && QT_CONFIG(xcb)
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 != nullptr ? x11->display() : nullptr;
  if (display == nullptr) return std::nullopt;
  unsigned int delay = 0, interval = 0;
  if (!XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay, &interval)) return std::nullopt;
  return static_cast<int>(std::min(delay, 100000u));
#else
  return std::nullopt;
#endif
}

}  // namespace

int KeyboardDelayFromMilliseconds(int milliseconds) {
  return std::clamp((milliseconds + 125) / 250 - 1, 0, 3);
}

int GetKeyboardDelaySetting() {
  if (g_fixedDelay >= 0) return g_fixedDelay;
  if (const std::optional<int> ms = XServerRepeatDelay()) return KeyboardDelayFromMilliseconds(*ms);
  return 1;
}

void SetKeyboardDelaySetting(int delay) { g_fixedDelay = delay < 0 ? -1 : std::clamp(delay, 0, 3); }

}  // namespace platform
