// Locks, events and semaphores: the stand-ins for critical sections and
// kernel events. Any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

// Re-entrant lock (critical section): the same thread may take it again.
class RecursiveLock {
 public:
  void Lock() { mutex_.lock(); }
  bool TryLock() { return mutex_.try_lock(); }
  void Unlock() { mutex_.unlock(); }
  // For std::lock_guard / std::unique_lock.
  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

using LockGuard = std::lock_guard<RecursiveLock>;

constexpr int kInfinite = -1;

// Manual-reset or auto-reset event. A manual-reset event stays signalled
// until Reset; an auto-reset event releases one waiter and resets itself.
class Event {
 public:
  explicit Event(bool manualReset = true, bool initiallySet = false);
  void Set();
  void Reset();
  bool IsSet() const;
  // True when signalled within timeoutMs (kInfinite waits for ever).
  bool Wait(int timeoutMs = kInfinite);

 private:
  friend int WaitForAny(const std::vector<Event*>&, int);
  friend bool WaitForAll(const std::vector<Event*>&, int);
  bool manual_;
  bool set_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
};

// Index of the first signalled event (consuming it when auto-reset), or -1
// on time-out.
int WaitForAny(const std::vector<Event*>& events, int timeoutMs = kInfinite);
// True when every event was signalled within the time-out.
bool WaitForAll(const std::vector<Event*>& events, int timeoutMs = kInfinite);

class Semaphore {
 public:
  Semaphore(int initial, int maximum);
  bool Acquire(int timeoutMs = kInfinite);
  void Release(int count = 1);

 private:
  int count_;
  int max_;
  std::mutex mutex_;
  std::condition_variable cv_;
};

}  // namespace platform
