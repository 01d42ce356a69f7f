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
}  // namespace

WorkPulse::WorkPulse() : active_(IsUiThread()) {}

void WorkPulse::NoteTurn() { t_lastTurn = Clock::now(); }

void WorkPulse::SetSliceForTests(int ms) { g_sliceMs.store(ms < 0 ? kSliceMs : ms, std::memory_order_relaxed); }

bool WorkPulse::Check() {
  beats_ = 0;
  if (!active_) return false;
  if (Clock::now() - t_lastTurn < std::chrono::milliseconds(g_sliceMs.load(std::memory_order_relaxed))) return false;
  PumpCurrentThreadForWork();
  NoteTurn();
  return true;
}

}  // namespace platform
