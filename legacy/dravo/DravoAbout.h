// The older program's About box (dialog 100): the software version and
// build, the unit's firmware and ROM versions, its recording engine and its
// serial number as the unit reports them, or the viewer's own lines.
// User-interface thread.
#pragma once

#include <string>

class QWidget;

namespace legacy {

struct AboutText {
  std::string caption;
  std::string lines[4];  // controls 1223, 1107, 1108, 1109
  bool twoChannelEngine = false;
};

// Builds the texts, asking the unit (viewerOnly: no unit is asked).
AboutText BuildAboutText(bool viewerOnly);
// Shows the modal About box.
void ShowAboutBox(QWidget* parent, bool viewerOnly);

}  // namespace legacy
