// The control entry the older program's dialog templates are written with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include <QLabel>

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

// The dialog's labels that read one of the texts (labels a template gives
// no id).
inline std::vector<QWidget*> LabelsReading(const QWidget& dialog, std::initializer_list<const char*> texts) {
  std::vector<QWidget*> labels;
  for (QLabel* label : dialog.findChildren<QLabel*>())
    for (const char* text : texts)
      if (label->text() == QLatin1String(text)) labels.push_back(label);
  return labels;
}

// The controls that start rows take one width (the widest's), so that what
// follows them in their rows lines up in columns.
inline void SameWidth(const std::vector<QWidget*>& controls) {
  int widest = 0;
  for (QWidget* w : controls)
    if (w != nullptr) widest = std::max(widest, w->sizeHint().width());
  for (QWidget* w : controls)
    if (w != nullptr) w->setMinimumWidth(widest);
}

// The same entry at a rectangle in dialog units (left, top, right, bottom).
inline platform::ControlTemplate C(std::uint32_t id, platform::ControlKind kind, const char* text, int left, int top,
                                   int right, int bottom) {
  platform::ControlTemplate c = C(id, kind, text);
  c.rect = {left, top, right, bottom};
  return c;
}

}  // namespace legacy::dialog_controls
