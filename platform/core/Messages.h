// Messages between threads and windows: message targets with Post (queued)
// and Send (synchronous, run on the target's thread), worker threads with a
// message queue, and waits that keep the calling thread's messages flowing.
// Message numbers stay as the program gives them (0x8009, 0x8068, 2034, ...).
#pragma once

#include <atomic>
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
  // Queues a message that owns a payload: wParam is the payload's address,
  // valid while the message is handled. The payload goes with the message,
  // handled or dropped unhandled (its target went first). False, the
  // payload gone, when the target cannot receive; a target that cannot
  // carry a payload (the default) refuses.
  virtual bool PostWithPayload(std::uint32_t message, std::shared_ptr<const void> payload, LPARAM lParam = 0);
  // Runs the message on the target's own thread and returns its answer;
  // called on that thread it runs directly.
  virtual LRESULT Send(std::uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0) = 0;
};

// A thread-safe first-in first-out message queue (post, get, peek, quit)
// that also carries calls sent from other threads: those run on the thread
// that reads the queue, ahead of posted messages, whenever it gets, peeks,
// waits or calls DispatchSent (as sent messages do).
class MessageQueue {
 public:
  MessageQueue() = default;
  ~MessageQueue();  // answers pending sent calls with 0
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // Queues the message; false (dropped) when the queue is closed.
  bool Post(const Message& m);
  void PostQuit(int exitCode = 0);
  // Blocks until a message arrives; false when it is WM_QUIT (m holds it).
  bool Get(Message& m);
  // Takes (remove) or looks at the oldest message without blocking.
  bool Peek(Message& m, bool remove);
  // Waits until a message is queued; false on time-out.
  bool WaitForMessage(int timeoutMs);
  std::size_t Size() const;

  // Runs call on the thread that reads this queue and returns its answer.
  // While the caller waits, the calls sent to the caller's own queue
  // (CurrentThreadQueue) keep running, so two threads that send to each
  // other do not deadlock. Called on the reading thread itself it runs at
  // once. Answers 0 without running when the queue is or becomes closed.
  LRESULT SendCall(std::function<LRESULT()> call);
  // Runs the calls sent to this queue (reading thread); true when any ran.
  bool DispatchSent();

  // A closed queue refuses posts and sends (its thread has ended); closing
  // drops the queued messages and answers pending sends with 0.
  void Close();
  void Reopen();
  bool IsClosed() const;

  // Called on the posting or sending thread after something arrived: the
  // user-interface thread's pump uses it to wake its event loop.
  void SetWakeHook(std::function<void()> hook);

 private:
  struct SentCall;
  void RunSent(const std::shared_ptr<SentCall>& call);
  // Runs the oldest sent call, if any, with the lock released meanwhile;
  // true when one ran.
  bool RunNextSent(std::unique_lock<std::mutex>& lock);
  void Wake();
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Message> queue_;
  std::deque<std::shared_ptr<SentCall>> sent_;
  bool closed_ = false;
  std::function<void()> wake_;
};

// The calling thread's queue: a worker thread's own queue, else a queue made
// for the thread on first use (which lives until the thread ends).
MessageQueue& CurrentThreadQueue();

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
// A subclass stops the thread (PostQuit and Join) in its own destructor:
// the base destructor runs after the subclass's OnMessage is gone.
// Messages posted before Start wait in the queue; after the loop ended the
// queue is closed (posts answer false) until the next Start.
class WorkerThread : public MessageTarget {
 public:
  explicit WorkerThread(std::string name);
  ~WorkerThread() override;  // posts quit and joins when still running

  bool Start();          // false when it is already running
  bool IsStarted() const;  // started and its loop not yet ended
  void PostQuit(int exitCode = 0);
  void Join();           // waits for the loop to end (no pumping)
  // Waits for the end while the calling thread's messages keep flowing.
  void JoinPumping();
  std::thread::id ThreadId() const;
  bool IsCurrentThread() const;
  const std::string& Name() const { return name_; }
  // Priority is a hint: true for normal, false for below normal (a batch
  // scheduling class, which an unprivileged process can leave again).
  void SetNormalPriority(bool normal);
  int ExitCode() const { return exitCode_; }
  // The worker whose loop runs on the calling thread, or null.
  static WorkerThread* Current();

  bool Post(std::uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0) override;
  LRESULT Send(std::uint32_t message, WPARAM wParam = 0, LPARAM lParam = 0) override;

 protected:
  // Handles one message on the worker thread; the result answers Send.
  virtual LRESULT OnMessage(const Message& m) = 0;
  // Every message reaches OnMessage through this call, which a subclass may
  // wrap (to finish what a handler left when it throws, for instance).
  virtual LRESULT HandleMessage(const Message& m) { return OnMessage(m); }
  virtual void OnThreadStart() {}
  virtual void OnThreadEnd() {}
  MessageQueue& queue() { return queue_; }

 private:
  void Run();
  LRESULT Dispatch(const Message& m);
  std::string name_;
  MessageQueue queue_;
  std::thread thread_;
  mutable std::mutex threadMutex_;  // guards thread_ and the priority
  std::atomic<bool> running_{false};
  std::atomic<int> exitCode_{0};
  bool normalPriority_ = true;
  Event finished_{true, false};
};

// Dispatches the pending messages of the calling thread once: the worker
// loop's queue on a worker thread, the event loop on the user-interface
// thread (platform/ui installs that pump); on another thread the calls sent
// to its queue. Returns false when a WM_QUIT was met (it is put back for the
// outer loop). An empty pump removes the thread's pump.
using ThreadPump = std::function<bool()>;
void SetCurrentThreadPump(ThreadPump pump);
bool PumpCurrentThread();
// The same for long work that runs on the thread between its own steps
// (see WorkPulse): the pending messages but user input, which stays queued
// for the next full pump, so that no command of the user runs inside the
// work. The user-interface thread installs it with its pump; elsewhere it
// is the full pump.
void SetCurrentThreadWorkPump(ThreadPump pump);
bool PumpCurrentThreadForWork();

// Waits for the event while the calling thread's messages keep flowing
// (the calling thread is never blocked for long with work queued for it:
// it pumps at least every few milliseconds). True when signalled (an
// auto-reset event is consumed), false on time-out.
bool PumpingWait(Event& event, int timeoutMs = kInfinite);
bool PumpingWaitUntil(const std::function<bool()>& done, int timeoutMs = kInfinite);
// The same, but between pumps it waits on wake (a manual-reset event that
// is set when done may have become true), so that it returns as soon as
// wake is set rather than at the end of a slice.
bool PumpingWaitUntil(Event& wake, const std::function<bool()>& done, int timeoutMs = kInfinite);

// The user-interface thread: the thread that called MarkUiThread (the
// application's thread), or the first thread that asks when none did.
void MarkUiThread();
bool IsUiThread();

}  // namespace platform
