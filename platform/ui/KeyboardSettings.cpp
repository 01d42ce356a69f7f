#include "platform/ui/KeyboardSettings.h"

#include <algorithm>

namespace platform {

namespace {
int g_keyboardDelay = 1;
}  // namespace

int GetKeyboardDelaySetting() { return g_keyboardDelay; }

void SetKeyboardDelaySetting(int delay) { g_keyboardDelay = std::clamp(delay, 0, 3); }

}  // namespace platform
