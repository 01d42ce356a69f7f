// Nested message loops (progress windows, waits that keep the window
// responsive) on QEventLoop, with guards against re-entry: a loop that is
// already running is not started again, and a loop whose owner went away
// during a pass ends quietly. User-interface thread.
#pragma once

#include <memory>

class QObject;

namespace platform {

class ModalLoop {
 public:
  ModalLoop();
  ~ModalLoop();  // ends a running loop
  // Runs until Exit; -1 at once when this loop runs already.
  int Run();
  void Exit(int code = 0);
  bool IsRunning() const { return running_; }

 private:
  struct State;
  std::shared_ptr<State> state_;
  bool running_ = false;
};

// Marks a section that must not run again while it runs (for instance a
// handler that pumps messages): Entered() is false for the nested attempt.
class ReentryGuard {
 public:
  explicit ReentryGuard(bool& flag) : flag_(flag), entered_(!flag) { flag_ = true; }
  ~ReentryGuard() {
    if (entered_) flag_ = false;
  }
  bool Entered() const { return entered_; }

 private:
  bool& flag_;
  bool entered_;
};

// Handles the pending events of the user-interface thread once.
void PumpUiEvents();

// Deletes the object once the user-interface thread runs no nested event
// loop (a modal dialog, a message box) and no pump inside a handler (a
// pumping wait): a handler of the object that waits in one goes on with it
// afterwards.
void DeleteOutsideNestedLoops(QObject* object);
// Deletes what still waits for that at once (the end of the program).
void DeletePendingObjects();
// The program's main event loop runs (Application::Run): loops started
// from it are the nested ones.
void SetMainLoopRunning(bool running);

}  // namespace platform
