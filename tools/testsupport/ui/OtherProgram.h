// Another program on the test's X server: a window of an X client of its
// own (the test's own connection, not the toolkit's), which takes the
// keyboard focus from the program under test as a click on another
// program's window does; Return gives the focus back to a window of the
// program, as the user coming back does. Without an X server (or without
// Xlib) nothing is shown and both calls fail.
#pragma once

#include <QtGui/qwindowdefs.h>

namespace testsupport {

class OtherProgram {
 public:
  OtherProgram();
  ~OtherProgram();
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  // The user goes to the other program (its window takes the focus) and
  // stays there long enough for the program under test to count as left.
  bool Activate();
  // The same without the stay (for a caller that waits in its own way).
  bool TakeFocus();
  // How long Activate stays.
  static int StayMs();
  // The user comes back to the program's window.
  bool Return(WId window);

  // A window manager manages the screen (on-xvfb --window-manager): it
  // passes the focus on when a window closes, as on a desktop.
  static bool WindowManagerRuns();

 private:
  struct Connection;
  Connection* x_ = nullptr;
};

}  // namespace testsupport
