// The drop-down menu of a toolbar button that a command opens: it pops up
// under the button and the button shows checked (pressed) while the menu is
// open. User-interface thread.
#pragma once

class QAction;
class QMenu;
class QToolBar;

namespace platform {

// Pops the menu up at the lower left corner of the button of `action` on
// `bar` (at the pointer when the bar shows no such button) and checks the
// action until the menu closes.
void PopupUnderToolBarButton(QToolBar* bar, QAction* action, QMenu* menu);

}  // namespace platform
