// SIGTERM and SIGHUP (the end of the session) as events of the
// user-interface thread: the signal handler only writes to a pipe, and the
// program's action runs from the event loop, so that a program told to end
// goes through its own close path (its windows, files and sockets) rather
// than dying where it stands. User-interface thread, once a QApplication
// exists.
#pragma once

#include <functional>

namespace platform {

// Runs action from the event loop whenever SIGTERM or SIGHUP comes (the
// first call installs the handlers; a later call replaces the action).
void OnTerminateSignals(std::function<void()> action);

// Ends every modal dialog and message box as cancelled, the innermost
// first, so that no nested loop keeps an ending program waiting.
void EndModalWindows();

}  // namespace platform
