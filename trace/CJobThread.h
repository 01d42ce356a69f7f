// The background worker of a trace document (three slots) and of a view's
// level model (one slot): a worker thread with job slots. A slot carries its
// job's state, status text, progress value, cancel flag and idle event, and
// posts its notify message to its notify window on every change. Slots are
// prepared, read, cancelled and waited for from any thread; jobs run on the
// worker, in the handlers of its subclass.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/core/Messages.h"
#include "platform/core/Sync.h"

// The unit in which a slot's status is set and read.
struct JobStatus {
  std::string text;
  std::int32_t value = 0;  // progress in percent, or a result code
};

class CJobSlot {
 public:
  enum State { stateIdle = 0, stateRequested = 1, stateRunning = 2 };

  CJobSlot() = default;
  CJobSlot(const CJobSlot&) = delete;
  CJobSlot& operator=(const CJobSlot&) = delete;

 public:  // any thread; each operation holds the slot's lock
  // Where notifications go (null: none); wParam carries the slot's address.
  void SetNotify(platform::MessageTarget* window, std::uint32_t message);
  // State requested unless it is running; cancel flag cleared; idle event
  // reset. Every request is counted until a handler takes its message.
  void Prepare();
  // A handler took the message of one request (QueueIfBusy does this).
  void TakeRequest();
  void SetRunning();
  // State idle; idle event set; notification posted. While a request made
  // during the job waits for its message, the slot stays requested instead:
  // a waiter must not take the end of the earlier job for the end of its own.
  void SetIdle();
  // SetIdle when the state is requested (a job that will never come);
  // a running or idle slot is left as it is.
  void WithdrawRequest();
  void SetStatus(const JobStatus& status);       // notification posted
  void SetValue(std::int32_t value);              // notification posted
  void SetStatusText(const std::string& text);    // notification posted
  void SetPriorityFlag(bool flag);
  bool GetPriorityFlag() const;
  // Copies text and value; true while the slot is not idle.
  bool GetStatus(JobStatus& status) const;
  int GetState() const;
  // Idle slot: 0, nothing changes. Otherwise sets the cancel flag; with wait
  // it waits for the job's end (WaitIdle), clears the flag and returns 1;
  // without, it leaves the flag for the job to see and returns 0.
  int Cancel(bool wait);
  // Waits for the idle event with the wait cursor shown, while the calling
  // thread's messages keep flowing. False only on time-out.
  bool WaitIdle(int timeoutMs = platform::kInfinite);
  platform::Event& IdleEvent() { return idle_; }

 public:  // any thread, without the lock
  // The cancel flag: polled by the job and by the progress reporter.
  bool IsCancelled() const { return cancel_.load(std::memory_order_relaxed); }

 private:
  void NotifyLocked();

 private:  // state
  mutable platform::RecursiveLock lock_;
  JobStatus status_;
  platform::Event idle_{true, true};  // manual reset, created signalled
  std::atomic<bool> cancel_{false};
  int state_ = stateIdle;
  int pending_ = 0;  // requests whose message no handler has taken yet
  bool priority_ = false;  // somebody waits in the foreground for the job
  platform::MessageTarget* notifyWindow_ = nullptr;
  std::uint32_t notifyMessage_ = 0;
};

// The worker with its slots. Jobs are requested by posting a thread message:
// the requester calls Prepare on the slot, Start, and posts; the handler (in
// the owner's subclass) calls QueueIfBusy first and returns when it answers
// 1, else BeginJob, the work (testing the slot's cancel flag) and EndJob. A
// job message that arrives while another job runs (the running job may pump
// messages) is deferred and re-posted by EndJob, so jobs never nest and keep
// their order.
//
// A handler that throws still ends its job: the slot it took (by
// QueueIfBusy answering 0, or by BeginJob) goes through EndJob, and the error
// is shown to the user; the thread goes on with the next message.
//
// The owner calls Stop before releasing the object; a subclass stops the
// thread in its own destructor at the latest (its handlers die first).
class CJobThread : public platform::WorkerThread {
 public:  // the owner's thread
  explicit CJobThread(int slotCount, std::string name = "Job thread");
  ~CJobThread() override;

  // Creates the thread (below-normal priority) unless it exists; true when
  // the thread exists.
  bool Start();
  // Cancels every slot without waiting; when the thread exists, posts the
  // quit message and waits for its end while the calling thread's messages
  // keep flowing.
  void Stop();

 public:  // any thread
  CJobSlot& GetSlot(int slot) { return slots_[slot]; }
  int GetSlotCount() const { return slotCount_; }
  // The first running slot, or null.
  CJobSlot* FindRunningSlot();
  // Stores the slot's priority flag; the thread runs at normal priority
  // while the flag is set, below normal when it is clear.
  void SetSlotPriority(int slot, bool flag);
  // The job thread whose loop runs on the calling thread, or null: the
  // progress reporter finds the running slot through it.
  static CJobThread* Current();
  // Queues a message for the thread. When the thread has ended and refuses
  // it, the job prepared for it will never run: every requested slot goes
  // back to idle (WithdrawRequest), so that nobody waits for it for ever.
  bool Post(std::uint32_t message, platform::WPARAM wParam = 0, platform::LPARAM lParam = 0) override;

 public:  // job thread only
  // 0 when no slot runs; else the message is deferred and 1 comes back.
  int QueueIfBusy(int slot, std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
  void BeginJob(int slot);
  // The slot becomes idle; then every deferred message is posted to the
  // thread again, oldest first.
  void EndJob(int slot);

 protected:  // job thread
  // Handlers of the job messages; the base handles none.
  platform::LRESULT OnMessage(const platform::Message& m) override;
  // Runs OnMessage; when it throws, ends the job the message had taken and
  // reports the error.
  platform::LRESULT HandleMessage(const platform::Message& m) override;

 private:
  struct Deferred {
    int slot;
    std::uint32_t message;
    platform::WPARAM wParam;
    platform::LPARAM lParam;
  };

 private:  // state
  std::unique_ptr<CJobSlot[]> slots_;
  int slotCount_;
  std::deque<Deferred> deferred_;  // the job thread only (and Stop once it has ended)
  // The slot whose job the message being handled has taken and not yet
  // ended, or -1 (job thread only).
  int handlerSlot_ = -1;
};
