// The desktop's keyboard settings that controls pace themselves by: the
// keyboard delay (0 to 3, the wait before a held key repeats). Tests and
// the program may set it. User-interface thread.
#pragma once

namespace platform {

int GetKeyboardDelaySetting();           // 1 unless set
void SetKeyboardDelaySetting(int delay);  // clamped to 0..3

}  // namespace platform
