// The progress window of a long walk over the packets of a trace: a bar of
// 20 steps with Cancel and Esc, stepped by the walker, which polls its abort
// flag after each step. The window itself belongs to the user interface; it
// reaches the walker through a factory that the program installs (no
// factory: walks show no window). User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace legacy {

class WalkProgress {
 public:
  virtual ~WalkProgress() = default;
  // Shows the window with its caption, the bar's range 0..upper, its step
  // and its starting position.
  virtual void Start(const std::string& caption, bool cancelEnabled, int upper, int step, int position) = 0;
  // Advances the bar one step and handles the window's own waiting input.
  virtual void StepIt() = 0;
  // Esc or Cancel was pressed.
  virtual bool Aborted() const = 0;
  virtual void Hide() = 0;
};

using WalkProgressFactory = std::function<std::unique_ptr<WalkProgress>()>;
// Installs the factory of progress windows; returns the one it replaces.
WalkProgressFactory SetWalkProgressFactory(WalkProgressFactory factory);
std::unique_ptr<WalkProgress> MakeWalkProgress();

// Packets per step of the bar for a walk of `length` packets (20 steps).
std::uint64_t WalkProgressInterval(std::uint64_t length);

}  // namespace legacy
