// For tests of a dialog's layout: the group box each control of a dialog
// stands in, by the title of the box, so that a test can compare a
// window's groups with what its template says.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <QGroupBox>

#include "platform/ui/Dialog.h"

namespace testsupport {

// Each control of the dialog (by id) with the title of the innermost group
// box around it; "" for a control in no group.
inline std::map<std::uint32_t, std::string> GroupOfEachControl(const platform::Dialog& dialog) {
  std::map<std::uint32_t, std::string> groups;
  for (std::uint32_t id : dialog.ControlIds()) {
    std::string title;
    for (const QWidget* w = dialog.GetDlgItem(id); w != nullptr && w != &dialog; w = w->parentWidget()) {
      if (w == dialog.GetDlgItem(id)) continue;
      if (const auto* box = qobject_cast<const QGroupBox*>(w)) {
        title = box->title().toStdString();
        break;
      }
    }
    groups[id] = title;
  }
  return groups;
}

}  // namespace testsupport
