// Gives the keyboard back to the window that had it when a menu, a dialog or
// a message box closes, as the window system the programs were written for
// does there. User-interface thread.
//
// Where Qt differs:
// - A menu of a menu bar closed with Esc (opened by its Alt key or by a
//   click) leaves the bar in its keyboard mode, holding the focus until a
//   second Esc or a click: the window's own keys (the trace view's Ctrl+End,
//   Page Down) go to the bar. Here a closed menu, when no other menu opens
//   in its place, ends that mode and the focus goes back to the widget that
//   had it before the bar took it. A bar entered by Alt alone, with no menu
//   opened, keeps its keyboard mode (Esc or a click ends it).
// - A dialog or message box that closes while it is the active window
//   leaves the activation to the window manager; without one (or when it
//   activates nothing) no window of the program has the keyboard. Here the
//   window that was active when the dialog showed is activated again, and
//   with it the widget that had its focus (or the one the program gave the
//   focus to meanwhile).
// - A click on a floating bar (a floating toolbar or pane) that lands where
//   nothing takes the keyboard (its buttons, its caption, an empty spot)
//   activates the bar's window: the window the user worked in loses the
//   keyboard to the bar's focus ring. Here the keyboard goes back to the
//   window that had it, as a click on a floating bar leaves it there on the
//   window system the programs were written for. A click on a control of
//   the bar that takes the keyboard (an edit, a list) keeps it.
// - The mnemonics of a part of a window made with the window type
//   kMnemonicScope (a dialog pinned into a view) act only while the
//   keyboard is in that part (Qt's rule for sub-windows); while it is, they
//   come before the menu bar's titles with the same letter, as a dialog's
//   own mnemonics do there.
#pragma once

#include <Qt>

namespace platform {

// The window type of a child widget whose controls' mnemonics stay in it.
inline constexpr Qt::WindowType kMnemonicScope = Qt::SubWindow;

// Installs the behaviour for the program's QApplication (once; later calls
// do nothing). The frames, dialogs and message boxes of this layer call it.
void InstallKeyboardReturn();

}  // namespace platform
