/*
 * Builds events and a counting semaphore from a mutex, a flag or count, and a condition variable.
 * Waiting on one object sleeps on its condition variable, while waiting on several polls their
 * flags up to a deadline. A negative time-out means no limit throughout.
 */
#include "platform/core/Sync.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace platform {

Event::Event(bool manualReset, bool initiallySet) : manual_(manualReset), set_(initiallySet) {}

void Event::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
  }
  // An auto-reset event serves a single waiter, so waking more would be pointless; a manual-reset
  // one lets them all through.
  if (manual_)
    cv_.notify_all();
  else
    cv_.notify_one();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

bool Event::Wait(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (timeoutMs < 0) {
    cv_.wait(lock, [this] { return set_; });
  } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return set_; })) {
    return false;
  }
  // Still under the lock that saw set_ true, so no second waiter can take the same signal.
  if (!manual_) set_ = false;
  return true;
}

namespace {
// Waiting on several events polls them in short slices: the events keep one
// condition variable each, and the waits this program makes are rare.
template <class Ready>
bool PollUntil(int timeoutMs, Ready ready) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    // Tested before the deadline, so a time-out of 0 still checks once.
    if (ready()) return true;
    if (timeoutMs >= 0 && clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}
}  // namespace

int WaitForAny(const std::vector<Event*>& events, int timeoutMs) {
  int found = -1;
  PollUntil(timeoutMs, [&] {
    for (std::size_t i = 0; i < events.size(); ++i) {
      Event* e = events[i];
      // Test and reset happen under one lock, so a signal goes to one taker. When several are set,
      // the lowest index wins and the others stay set.
      std::lock_guard<std::mutex> lock(e->mutex_);
      if (e->set_) {
        if (!e->manual_) e->set_ = false;
        found = static_cast<int>(i);
        return true;
      }
    }
    return false;
  });
  return found;
}

bool WaitForAll(const std::vector<Event*>& events, int timeoutMs) {
  return PollUntil(timeoutMs, [&] {
    // This pass only looks, so a time-out leaves auto-reset events unconsumed. An empty list
    // succeeds at once.
    for (Event* e : events)
      if (!e->IsSet()) return false;
    for (Event* e : events)
      if (!e->manual_) e->Reset();
    return true;
  });
}

Semaphore::Semaphore(int initial, int maximum) : count_(initial), max_(maximum) {}

bool Semaphore::Acquire(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto ready = [this] { return count_ > 0; };
  if (timeoutMs < 0)
    cv_.wait(lock, ready);
  else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
    return false;
  --count_;
  return true;
}

void Semaphore::Release(int count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Capped at the maximum: with 3 of 4 free, releasing 2 gives 4.
    count_ = std::min(max_, count_ + count);
  }
  // Several units may have come free; waiters that find none left go back to sleep.
  cv_.notify_all();
}

}  // namespace platform
