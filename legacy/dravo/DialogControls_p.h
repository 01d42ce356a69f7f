// The control entry the older program's dialog templates are written with.
#pragma once

#include <cstdint>

#include "platform/ui/Dialog.h"

namespace legacy::dialog_controls {

inline platform::ControlTemplate C(std::uint32_t id, platform::ControlKind kind, const char* text,
                                   bool hidden = false) {
  platform::ControlTemplate c;
  c.id = id;
  c.kind = kind;
  c.text = text;
  c.hidden = hidden;
  return c;
}

}  // namespace legacy::dialog_controls
