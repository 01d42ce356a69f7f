// The desktop's keyboard settings that controls pace themselves by: the
// keyboard delay (0 to 3, the wait before a held key repeats, in steps of
// 250 ms from 250 ms). It is the delay that held keys obey in the user's
// session: on an X server its keyboard's auto-repeat delay, which every
// desktop (and "xset r rate") sets there; elsewhere (Wayland, offscreen)
// the common default 1. User-interface thread.
#pragma once

namespace platform {

// The fixed delay while one is set (SetKeyboardDelaySetting), else the
// desktop's, read anew at each call.
int GetKeyboardDelaySetting();
// A delay of the program's own in place of the desktop's (clamped to
// 0..3); -1 follows the desktop again.
void SetKeyboardDelaySetting(int delay);
// The delay setting of a repeat delay in milliseconds: the nearest of
// 250, 500, 750 and 1000 ms.
int KeyboardDelayFromMilliseconds(int milliseconds);

}  // namespace platform
