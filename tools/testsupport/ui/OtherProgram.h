// Another program on the test's X server, and the boxes a program shows
// when the user comes back from it. OtherProgram is a window of an X client
// of its own (the test's own connection, not the toolkit's), which takes
// the keyboard focus from the program under test as a click on another
// program's window does; Return gives the focus back to a window of the
// program, as the user coming back does. Without an X server (or without
// Xlib) nothing is shown and the calls fail.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QtGui/qwindowdefs.h>

class QMessageBox;
class QWidget;

namespace testsupport {

class OtherProgram {
 public:
  OtherProgram();
  ~OtherProgram();
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  // The user goes to the other program (its window takes the focus) and
  // stays there `stayMs` (by default long enough for the program under
  // test to count as left whatever window had its focus).
  bool Activate(int stayMs = StayMs());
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

// What the window manager was told of a top-level window (the X client
// window, QWidget::winId()), read back as xprop reads it: its WM_STATE as
// the manager set it ("Normal", "Iconic", "Withdrawn"; empty when it set
// none; the window it is transient for is TransientFor's). Empty without
// an X server.
std::string WindowManagerState(WId window);

// The message boxes with this caption that are on the screen.
std::vector<QMessageBox*> BoxesCaptioned(const std::string& caption);

// Answers the message boxes of one caption as they come up. Each stands in
// an event loop of its own, below whatever the test waits in, so the
// answers are given from a timer, step by step: a key typed on the X server
// (xdotool: Escape cancels, Return takes the default button), for some
// after the user went to the other program and came back to the box. A box
// beyond the planned answers is recorded and answered with Return, which
// ends any round of questions that OK or Yes ends; `unplanned` runs first
// (it can take away what a box that keeps coming back reports).
class Answering : public QObject {
 public:
  struct Answer {
    const char* key;
    bool awayFirst = false;  // the user leaves and comes back first
  };
  Answering(OtherProgram& other, std::string caption, std::vector<Answer> answers,
            std::function<void()> unplanned = {});
  bool Done() const;
  std::vector<std::string> asked;  // the boxes' texts, in order
  std::size_t mostAtOnce = 0;      // the most boxes that stood at once

 private:
  void Tick();
  OtherProgram& other_;
  std::string caption_;
  std::vector<Answer> answers_;
  std::function<void()> unplanned_;
  QTimer timer_;
  QMessageBox* seen_ = nullptr;  // the box being answered
  int away_ = 0;                 // 1: the user is in the other program, 2: back
  QElapsedTimer since_;
};

// The user leaves for the other program (for `awayMs`) and comes back to
// `window`: the texts of the boxes of that caption the program shows then,
// each answered as planned. The wait after the last answer is long enough for a box that
// comes back by itself; a test failure is added when two stood at once or
// the planned answers were not all given.
std::vector<std::string> AskedOnReturn(OtherProgram& other, QWidget* window, const std::string& caption,
                                       std::vector<Answering::Answer> answers, std::function<void()> unplanned = {},
                                       int awayMs = OtherProgram::StayMs());

}  // namespace testsupport
