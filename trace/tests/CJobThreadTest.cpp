#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Messages.h"
#include "trace/WindowMessageIds.h"
#include "platform/core/System.h"
#include "platform/core/Util.h"
#include "trace/CJobThread.h"

namespace {

using platform::LRESULT;
using platform::Message;

constexpr std::uint32_t kJobMessage0 = kMsgDecodeLevels;
constexpr std::uint32_t kJobMessage1 = kMsgGatherInformation;
constexpr std::uint32_t kSlotNotify = kMsgJobStatus;

// A clock that only moves when the test moves it.
class FakeClock {
 public:
  FakeClock() {
    platform::SetTickSource([this] { return now_.load(); });
  }
  ~FakeClock() { platform::SetTickSource(nullptr); }
  void Advance(std::uint64_t ms) { now_ += ms; }

 private:
  std::atomic<std::uint64_t> now_{1000};
};

// Two slots; the job of each message runs until the clock has moved by
// wParam milliseconds or the slot is cancelled, pumping meanwhile (as jobs
// that wait for levels do). Every step goes to the log. A test may make a
// job throw, before BeginJob or at the end of its work.
class TestJobThread : public CJobThread {
 public:
  TestJobThread() : CJobThread(2, "test jobs") {}
  ~TestJobThread() override { Stop(); }

  platform::MessageTarget* notify = nullptr;
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  void Record(const std::string& s) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(s);
  }
  std::atomic<CJobThread*> currentSeen{nullptr};
  std::atomic<CJobSlot*> runningSeen{nullptr};
  std::function<void(int id, bool begun)> fail;  // set before the first request

 protected:
  LRESULT OnMessage(const Message& m) override {
    if (m.message != kJobMessage0 && m.message != kJobMessage1) return 0;
    const int slot = m.message == kJobMessage0 ? 0 : 1;
    const std::string name = "job" + std::to_string(m.lParam);
    if (QueueIfBusy(slot, m.message, m.wParam, m.lParam)) {
      Record(name + " deferred");
      return 0;
    }
    if (fail) fail(static_cast<int>(m.lParam), false);
    BeginJob(slot);
    CJobSlot& s = GetSlot(slot);
    s.SetNotify(notify, kSlotNotify);
    s.SetStatus({"Running " + name, 0});
    // What the job sees is stored before it is logged: a test reads it as
    // soon as the log says the job runs.
    currentSeen = CJobThread::Current();
    runningSeen = FindRunningSlot();
    Record(name + " runs");
    const std::uint64_t until = platform::GetTickCount64() + m.wParam;
    platform::PumpingWaitUntil([&] { return s.IsCancelled() || platform::GetTickCount64() >= until; });
    if (fail) fail(static_cast<int>(m.lParam), true);
    s.SetValue(s.IsCancelled() ? -1 : 100);
    Record(name + (s.IsCancelled() ? " cancelled" : " ends"));
    EndJob(slot);
    return 0;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> log_;
};

// Requests a job the way documents do: prepare, start, post.
void Request(TestJobThread& jobs, int slot, std::uint64_t durationMs, int id) {
  jobs.GetSlot(slot).Prepare();
  ASSERT_TRUE(jobs.Start());
  jobs.Post(slot == 0 ? kJobMessage0 : kJobMessage1, durationMs, id);
}

void WaitForLog(TestJobThread& jobs, std::size_t entries) {
  platform::PumpingWaitUntil([&] { return jobs.Log().size() >= entries; }, 5000);
}

TEST(CJobThread, AJobRunsReportsItsStatusAndBecomesIdle) {
  FakeClock clock;
  platform::QueueTarget frame;
  TestJobThread jobs;
  jobs.notify = &frame;
  CJobSlot& slot = jobs.GetSlot(0);
  JobStatus status;
  EXPECT_FALSE(slot.GetStatus(status));
  EXPECT_TRUE(slot.IdleEvent().IsSet());  // created idle

  Request(jobs, 0, 10, 1);
  // Requested, or already running on the job thread (it waits for the clock).
  EXPECT_NE(slot.GetState(), CJobSlot::stateIdle);
  EXPECT_FALSE(slot.IdleEvent().IsSet());
  WaitForLog(jobs, 1);
  EXPECT_TRUE(slot.GetStatus(status));
  EXPECT_EQ(status.text, "Running job1");
  EXPECT_EQ(slot.GetState(), CJobSlot::stateRunning);
  // The progress reporter's view from the job's thread; none from here.
  EXPECT_EQ(jobs.currentSeen.load(), &jobs);
  EXPECT_EQ(jobs.runningSeen.load(), &slot);
  EXPECT_EQ(CJobThread::Current(), nullptr);
  EXPECT_EQ(jobs.FindRunningSlot(), &slot);

  clock.Advance(10);
  EXPECT_TRUE(slot.WaitIdle(5000));
  EXPECT_FALSE(slot.GetStatus(status));
  EXPECT_EQ(status.value, 100);
  EXPECT_EQ(jobs.FindRunningSlot(), nullptr);
  // The idle event is set before the idle notification is posted: let the
  // worker finish before reading what it left.
  jobs.Stop();
  EXPECT_EQ(jobs.Log(), (std::vector<std::string>{"job1 runs", "job1 ends"}));
  // One posted notification per change: status, value, idle; each carries the slot.
  std::vector<std::uint32_t> notified;
  Message m;
  while (frame.queue().Peek(m, true)) {
    notified.push_back(m.message);
    EXPECT_EQ(m.wParam, reinterpret_cast<platform::WPARAM>(&slot));
    EXPECT_EQ(m.lParam, 0);
  }
  EXPECT_EQ(notified, (std::vector<std::uint32_t>{kSlotNotify, kSlotNotify, kSlotNotify}));
}

TEST(CJobThread, JobsArrivingWhileAJobPumpsRunAfterItInPostingOrder) {
  FakeClock clock;
  TestJobThread jobs;
  Request(jobs, 0, 10, 1);
  WaitForLog(jobs, 1);
  Request(jobs, 1, 0, 2);  // another slot
  Request(jobs, 0, 0, 3);  // the running slot again: it stays running
  EXPECT_EQ(jobs.GetSlot(0).GetState(), CJobSlot::stateRunning);
  WaitForLog(jobs, 3);
  clock.Advance(10);
  WaitForLog(jobs, 7);
  jobs.GetSlot(1).WaitIdle(5000);
  EXPECT_EQ(jobs.Log(), (std::vector<std::string>{"job1 runs", "job2 deferred", "job3 deferred", "job1 ends",
                                                  "job2 runs", "job2 ends", "job3 runs", "job3 ends"}));
}

TEST(CJobThread, CancelOnIdleRunningAndWaitingSlots) {
  FakeClock clock;
  TestJobThread jobs;
  CJobSlot& slot = jobs.GetSlot(0);
  EXPECT_EQ(slot.Cancel(true), 0);  // idle: nothing changes
  EXPECT_FALSE(slot.IsCancelled());

  Request(jobs, 0, 1000000, 1);
  WaitForLog(jobs, 1);
  EXPECT_EQ(slot.Cancel(false), 0);  // the flag stays for the job to see
  EXPECT_TRUE(slot.IsCancelled());
  EXPECT_TRUE(slot.WaitIdle(5000));
  EXPECT_TRUE(slot.IsCancelled());

  Request(jobs, 0, 1000000, 2);  // Prepare clears the flag
  EXPECT_FALSE(slot.IsCancelled());
  WaitForLog(jobs, 3);
  EXPECT_EQ(slot.Cancel(true), 1);  // waits for the job's end, then clears the flag
  EXPECT_FALSE(slot.IsCancelled());
  EXPECT_EQ(slot.GetState(), CJobSlot::stateIdle);
  JobStatus status;
  slot.GetStatus(status);
  EXPECT_EQ(status.value, -1);
  EXPECT_EQ(jobs.Log(), (std::vector<std::string>{"job1 runs", "job1 cancelled", "job2 runs", "job2 cancelled"}));
}

TEST(CJobThread, StartCreatesOneThreadAndStopCancelsAndEndsIt) {
  FakeClock clock;
  {
    TestJobThread never;
    never.GetSlot(1).Prepare();
    never.Stop();  // never started: cancels the slots and returns at once
    EXPECT_TRUE(never.GetSlot(1).IsCancelled());
    EXPECT_FALSE(never.IsStarted());
  }
  TestJobThread jobs;
  EXPECT_TRUE(jobs.Start());
  const auto id = jobs.ThreadId();
  EXPECT_TRUE(jobs.Start());
  EXPECT_EQ(jobs.ThreadId(), id);
  jobs.SetSlotPriority(0, true);
  EXPECT_TRUE(jobs.GetSlot(0).GetPriorityFlag());
  jobs.SetSlotPriority(0, false);
  EXPECT_FALSE(jobs.GetSlot(0).GetPriorityFlag());

  Request(jobs, 0, 1000000, 1);
  WaitForLog(jobs, 1);
  jobs.Stop();  // the running job sees the cancel flag and ends; then the loop ends
  EXPECT_FALSE(jobs.IsStarted());
  EXPECT_EQ(jobs.Log(), (std::vector<std::string>{"job1 runs", "job1 cancelled"}));
  EXPECT_FALSE(jobs.Post(kJobMessage0, 0, 9));
}

TEST(CJobThread, AQuitMetWhileWaitingIsPutBackForTheApplicationsLoop) {
  FakeClock clock;
  // This thread plays the user-interface thread: its pump handles the
  // frame's messages, moves the clock on as a timer would, and puts a quit
  // back when it meets one.
  platform::QueueTarget frame;
  int notifications = 0;
  std::vector<bool> cursor;
  platform::SetWaitCursorHandler([&](bool on) { cursor.push_back(on); });
  platform::SetCurrentThreadPump([&] {
    clock.Advance(1);
    Message m;
    while (frame.queue().Peek(m, true)) {
      if (m.message == platform::WM_QUIT) {
        frame.queue().Post(m);
        return false;
      }
      if (m.message == kSlotNotify) ++notifications;
    }
    return true;
  });
  TestJobThread jobs;
  jobs.notify = &frame;
  Request(jobs, 0, 20, 1);
  frame.queue().PostQuit(3);
  EXPECT_TRUE(jobs.GetSlot(0).WaitIdle());
  platform::SetCurrentThreadPump(nullptr);
  platform::SetWaitCursorHandler(nullptr);
  // The idle event is set before the last notification is posted: let the
  // worker finish before counting what reached the frame.
  jobs.Stop();

  EXPECT_EQ(cursor, (std::vector<bool>{true, false}));
  Message m;
  std::vector<std::uint32_t> left;
  while (frame.queue().Peek(m, true)) left.push_back(m.message);
  ASSERT_FALSE(left.empty());
  EXPECT_NE(std::find(left.begin(), left.end(), platform::WM_QUIT), left.end());  // not lost
  EXPECT_EQ(notifications + std::count(left.begin(), left.end(), kSlotNotify), 3);
  EXPECT_EQ(jobs.Log(), (std::vector<std::string>{"job1 runs", "job1 ends"}));
}

// A job requested again while its earlier run is ending (the decode job is
// asked for more levels just as it finishes): the end of the earlier run
// leaves the slot requested, so a waiter does not stop waiting before its own
// request has run.
TEST(CJobThread, ASecondRequestDuringAJobKeepsTheSlotRequestedAfterIt) {
  CJobSlot slot;
  slot.Prepare();
  slot.TakeRequest();
  slot.SetRunning();
  slot.Prepare();
  slot.SetIdle();  // the earlier run ends
  EXPECT_EQ(slot.GetState(), CJobSlot::stateRequested);
  EXPECT_FALSE(slot.IdleEvent().IsSet());
  slot.TakeRequest();  // the second request's message is handled
  slot.SetIdle();
  EXPECT_EQ(slot.GetState(), CJobSlot::stateIdle);
  EXPECT_TRUE(slot.IdleEvent().IsSet());
  // A request withdrawn while a job runs does not hold the slot afterwards.
  slot.Prepare();
  slot.TakeRequest();
  slot.SetRunning();
  slot.Prepare();
  slot.WithdrawRequest();
  slot.SetIdle();
  EXPECT_EQ(slot.GetState(), CJobSlot::stateIdle);
}

}  // namespace

namespace {

// A job that throws still ends: its slot goes idle, the jobs deferred behind
// it run, the thread goes on, and the user sees the error in its own words.
TEST(CJobThread, AJobThatThrowsEndsAndItsErrorIsShown) {
  struct Case {
    const char* name;
    bool begun;  // thrown after BeginJob and a pumping wait, or before BeginJob
    std::function<void()> raise;
    std::string text;
  };
  const Case cases[] = {
      {"file error while running", true,
       [] { throw platform::FileException(platform::FileException::endOfFile, "/traces/a.usb", 0); },
       "An attempt was made to access /traces/a.usb past its end."},
      {"error before the job began", false, [] { throw std::runtime_error("The trace index is damaged."); },
       "The trace index is damaged."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    platform::RecordingMessageBoxes boxes;
    TestJobThread jobs;
    jobs.fail = [&](int id, bool begun) {
      if (id == 1 && begun == c.begun) c.raise();
    };
    CJobSlot& slot = jobs.GetSlot(0);
    Request(jobs, 0, 10, 1);
    if (c.begun) {
      WaitForLog(jobs, 1);
      Request(jobs, 0, 0, 2);  // deferred behind the job that will throw
      WaitForLog(jobs, 2);
      clock.Advance(10);
    }
    ASSERT_TRUE(platform::PumpingWaitUntil([&] { return !boxes.Shown().empty(); }, 5000));
    if (!c.begun) {
      EXPECT_EQ(slot.GetState(), CJobSlot::stateIdle);
      EXPECT_TRUE(slot.IdleEvent().IsSet());
      Request(jobs, 0, 0, 2);  // the same slot takes the next job
    }
    WaitForLog(jobs, c.begun ? 4 : 2);
    EXPECT_TRUE(slot.WaitIdle(5000));
    jobs.Stop();
    const std::vector<std::string> expected =
        c.begun ? std::vector<std::string>{"job1 runs", "job2 deferred", "job2 runs", "job2 ends"}
                : std::vector<std::string>{"job2 runs", "job2 ends"};
    EXPECT_EQ(jobs.Log(), expected);
    EXPECT_EQ(slot.GetState(), CJobSlot::stateIdle);
    const auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, c.text);
    EXPECT_EQ(shown[0].icon(), platform::MB_ICONERROR);
  }
}

// A request whose message the ended thread refuses gives its slot back:
// nobody waits for a job that will never run.
TEST(CJobThread, ARequestThatCannotBePostedLeavesItsSlotIdle) {
  platform::QueueTarget frame;
  TestJobThread jobs;
  ASSERT_TRUE(jobs.Start());
  jobs.Stop();
  CJobSlot& slot = jobs.GetSlot(1);
  slot.SetNotify(&frame, kSlotNotify);
  slot.Prepare();
  ASSERT_EQ(slot.GetState(), CJobSlot::stateRequested);
  EXPECT_FALSE(jobs.Post(kJobMessage1, 0, 1));
  EXPECT_EQ(slot.GetState(), CJobSlot::stateIdle);
  EXPECT_TRUE(slot.IdleEvent().IsSet());
  EXPECT_EQ(jobs.GetSlot(0).GetState(), CJobSlot::stateIdle);
  Message m;
  ASSERT_TRUE(frame.queue().Peek(m, true));  // the window hears that the slot is idle
  EXPECT_EQ(m.message, kSlotNotify);
  EXPECT_EQ(m.wParam, reinterpret_cast<platform::WPARAM>(&slot));
}

// Stopping the thread ends every request: a job still waiting behind another
// (or still in the queue) will never run, so its slot goes back to idle.
TEST(CJobThread, StoppingLeavesNoSlotRequested) {
  FakeClock clock;
  TestJobThread jobs;
  Request(jobs, 0, 1000000, 1);
  WaitForLog(jobs, 1);
  Request(jobs, 1, 0, 2);
  WaitForLog(jobs, 2);
  ASSERT_EQ(jobs.Log()[1], "job2 deferred");
  jobs.Stop();
  for (int slot = 0; slot < 2; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(jobs.GetSlot(slot).GetState(), CJobSlot::stateIdle);
    EXPECT_TRUE(jobs.GetSlot(slot).IdleEvent().IsSet());
  }
}

}  // namespace
