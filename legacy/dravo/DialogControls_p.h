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

// The same entry at a rectangle in dialog units (left, top, right, bottom).
inline platform::ControlTemplate C(std::uint32_t id, platform::ControlKind kind, const char* text, int left, int top,
                                   int right, int bottom) {
  platform::ControlTemplate c = C(id, kind, text);
  c.rect = {left, top, right, bottom};
  return c;
}

}  // namespace legacy::dialog_controls
