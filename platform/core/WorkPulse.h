// Keeps the user-interface thread answering through long work that runs on
// it (a level model changed item by item over millions of items, a graph
// rastered over millions of samples): Beat() between the small steps of the
// work dispatches the thread's pending messages, user input aside, once a
// slice of time has passed since the thread last turned its event loop or
// dispatched. Its windows repaint and automation clients get their answers
// meanwhile; the user's input runs once the work is done. On other threads
// Beat does nothing.
#pragma once

#include <functional>

namespace platform {

class WorkPulse {
 public:
  // The longest time between two dispatches.
  static constexpr int kSliceMs = 50;

  WorkPulse();
  // True when it dispatched messages: what they ran may have changed what
  // the work reads.
  bool Beat() { return ++beats_ >= kBeatsPerCheck && Check(); }

  // The event loop of the calling thread turned (the user-interface layer
  // notes each turn).
  static void NoteTurn();
  // Tests set a slice of 0 (a dispatch at every check) to see the work
  // dispatch messages whatever the machine's speed; -1 restores kSliceMs.
  static void SetSliceForTests(int ms);
  // Tests run `hook` on the user-interface thread after each dispatch of
  // the work (an empty hook removes it), to let the work wait there until
  // what a test sends it has come in, whatever the machine's speed.
  static void SetDispatchHookForTests(std::function<void()> hook);

 private:
  // Steps between two looks at the clock.
  static constexpr int kBeatsPerCheck = 256;
  bool Check();

  bool active_;
  int beats_ = 0;
};

}  // namespace platform
