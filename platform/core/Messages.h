// Messages between threads and windows: message targets with Post (queued)
// and Send (synchronous, run on the target's thread), worker threads with a
// message queue, and waits that keep the calling thread's messages flowing.
// Message numbers stay as the program gives them (0x8009, 0x8068, 2034, ...).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <string>
#include <thread>

#include "platform/core/Sync.h"

namespace platform {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr std::uint32_t WM_NULL = 0x0000;
constexpr std::uint32_t WM_QUIT = 0x0012;
constexpr std::uint32_t WM_TIMER = 0x0113;
constexpr std::uint32_t WM_USER = 0x0400;
constexpr std::uint32_t WM_APP = 0x8000;

struct Message {
  std::uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Anything that receives numbered messages: a window (platform/ui), a worker
// thread, or a plain queue in tests.
class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  // Queues the message; false when the target can no longer receive.
  virtual bool Post(std::uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0) = 0;
  // Runs the message on the target's own thread and returns its answer;
  // called on that thread it runs directly.
  virtual LRESULT Send(std::uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0) = 0;
};

// A thread-safe first-in first-out message queue (post, get, peek, quit).
class MessageQueue {
 public:
  void Post(const Message& m);
  void PostQuit(int exitCode = 0);
  // Blocks until a message arrives; false when it is WM_QUIT (m holds it).
  bool Get(Message& m);
  // Takes (remove) or looks at the oldest message without blocking.
  bool Peek(Message& m, bool remove);
  // Waits until a message is queued; false on time-out.
  bool WaitForMessage(int timeoutMs);
  std::size_t Size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Message> queue_;
};

// A message target that just queues: stands in for a window in tests.
class QueueTarget : public MessageTarget {
 public:
  bool Post(std::uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0) override;
  LRESULT Send(std::uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0) override;
  MessageQueue& queue() { return queue_; }
  // Answer of Send (the message is also queued); default 0.
  std::function<LRESULT(const Message&)> onSend;

 private:
  MessageQueue queue_;
};

// A named thread with its own message queue and loop. Subclasses handle
// messages in OnMessage on the worker thread. Posting WM_QUIT ends the loop.
class WorkerThread : public MessageTarget {
 public:
  explicit WorkerThread(std::string name);
  ~WorkerThread() override;  // posts quit and joins when still running

  bool Start();          // false when it is already running
  bool IsStarted() const;
  void PostQuit(int exitCode = 0);
  void Join();           // waits for the loop to end (no pumping)
  // Waits for the end while the calling thread's messages keep flowing.
  void JoinPumping();
  std::thread::id ThreadId() const;
  bool IsCurrentThread() const;
  const std::string& Name() const { return name_; }
  // Priority is a hint: true for normal, false for below normal.
  void SetNormalPriority(bool normal);

  bool Post(std::uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0) override;
  LRESULT Send(std::uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0) override;

 protected:
  // Handles one message on the worker thread; the result answers Send.
  virtual LRESULT OnMessage(const Message& m) = 0;
  virtual void OnThreadStart() {}
  virtual void OnThreadEnd() {}
  MessageQueue& queue() { return queue_; }

 private:
  void Run();
  std::string name_;
  MessageQueue queue_;
  std::thread thread_;
  std::atomic<bool> started_{false};
  Event finished_{true, false};
};

// Dispatches the pending messages of the calling thread once: the worker
// loop's queue on a worker thread, the event loop on the user-interface
// thread (platform/ui installs that pump). Returns false when a WM_QUIT was
// met (it is put back for the outer loop).
using ThreadPump = std::function<bool()>;
void SetCurrentThreadPump(ThreadPump pump);
bool PumpCurrentThread();

// Waits for the event while the calling thread's messages keep flowing
// (the calling thread is never blocked for long with work queued for it).
// True when signalled, false on time-out.
bool PumpingWait(Event& event, int timeoutMs = kInfinite);
bool PumpingWaitUntil(const std::function<bool()>& done, int timeoutMs = kInfinite);

// The user-interface thread: the thread that called MarkUiThread (the
// application's thread), or the first thread that asks when none did.
void MarkUiThread();
bool IsUiThread();

}  // namespace platform
