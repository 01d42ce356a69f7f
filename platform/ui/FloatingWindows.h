// Floating bars and panes (tool windows that belong to a frame) put back by
// a restored layout before their frame is on the screen. Shown then, the
// window manager stacks them under the frame's window when that maps later,
// and they name as their owner a window that is gone once the frame is
// replaced (a child frame put into the main frame's document area): the
// bar is not seen although it is shown. They wait instead, hidden, until
// the frame shows, and are shown then, owned by the frame's top-level
// window, so that they come up over it. User-interface thread.
#pragma once

class QWidget;

namespace platform {

// Hides the floating bars and panes of `frame` (its tool-window children)
// that are shown, and shows them again once `frame` is shown (at once, after
// the pending events, when it is shown already), owned by its top-level
// window. A window that was docked, hidden or deleted meanwhile is left as
// it is.
void HoldFloatingWindowsUntilShown(QWidget* frame);

// Whether floating windows of `frame` still wait for it to show: a layout
// saved now would count them hidden.
bool HasHeldFloatingWindows(const QWidget* frame);

// Makes the frame's top-level window the owner of a floating window (the
// window manager keeps a window over its owner).
void OwnFloatingWindowByFrame(QWidget* floating);

}  // namespace platform
