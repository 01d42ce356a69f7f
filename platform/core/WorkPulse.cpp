#include "platform/core/WorkPulse.h"

#include <atomic>
#include <chrono>

#include "platform/core/Messages.h"

namespace platform {

namespace {
using Clock = std::chrono::steady_clock;

std::atomic<int> g_sliceMs{WorkPulse::kSliceMs};
// Several pieces of work may follow each other within one turn of the
// event loop: the slice counts from the turn, not from each piece.
thread_local Clock::time_point t_lastTurn = Clock::now();
// Set and run on the user-interface thread only.
std::function<void()> g_dispatchHook;
}  // namespace

WorkPulse::WorkPulse() : active_(IsUiThread()) {}

void WorkPulse::NoteTurn() { t_lastTurn = Clock::now(); }

void WorkPulse::SetDispatchHookForTests(std::function<void()> hook) { g_dispatchHook = std::move(hook); }

void WorkPulse::SetSliceForTests(int ms) { g_sliceMs.store(ms < 0 ? kSliceMs : ms, std::memory_order_relaxed); }

bool WorkPulse::Check() {
  beats_ = 0;
  if (!active_) return false;
  if (Clock::now() - t_lastTurn < std::chrono::milliseconds(g_sliceMs.load(std::memory_order_relaxed))) return false;
  PumpCurrentThreadForWork();
  if (g_dispatchHook) g_dispatchHook();
  NoteTurn();
  return true;
}

}  // namespace platform
