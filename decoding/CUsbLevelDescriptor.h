// The level descriptor of USB traces: the program's one CLevelDescriptor,
// created and filled with the USB values by the application at start-up.
// Decoding scripts will register their levels in it; until the
// decoding-script subsystem exists it adds nothing to its base. Read from
// any thread, changed on the user-interface thread.
#pragma once

#include "trace/CLevelDescriptor.h"

class CUsbLevelDescriptor : public CLevelDescriptor {
 public:
  CUsbLevelDescriptor() = default;
  ~CUsbLevelDescriptor() override = default;
};
