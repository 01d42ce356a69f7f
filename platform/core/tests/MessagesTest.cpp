#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/Messages.h"

namespace {

using namespace platform;

// A worker that records what it handled and answers with a handler.
class TestWorker : public WorkerThread {
 public:
  explicit TestWorker(std::string name = "test worker") : WorkerThread(std::move(name)) {}
  ~TestWorker() override {
    PostQuit();
    Join();
  }
  std::function<LRESULT(const Message&)> handler;
  std::vector<std::uint32_t> Handled() {
    std::lock_guard<std::mutex> lock(mutex_);
    return handled_;
  }

 protected:
  LRESULT OnMessage(const Message& m) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      handled_.push_back(m.message);
    }
    return handler ? handler(m) : 0;
  }

 private:
  std::mutex mutex_;
  std::vector<std::uint32_t> handled_;
};

TEST(MessageQueue, FirstInFirstOutWithQuitAndTimeOut) {
  MessageQueue q;
  EXPECT_FALSE(q.WaitForMessage(5));
  q.Post({0x8009, 1, 2});
  q.PostQuit(3);
  Message m;
  EXPECT_TRUE(q.Peek(m, false));
  EXPECT_EQ(q.Size(), 2u);
  EXPECT_TRUE(q.Get(m));
  EXPECT_EQ(m.message, 0x8009u);
  EXPECT_EQ(m.lParam, 2);
  EXPECT_FALSE(q.Get(m));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 3u);
  q.Close();
  EXPECT_FALSE(q.Post({1, 0, 0}));
}

TEST(WorkerThread, PostedMessagesRunInOrderOnTheWorkerAndSendAnswers) {
  TestWorker w("named worker");
  std::thread::id handlerThread;
  w.handler = [&](const Message& m) -> LRESULT {
    if (m.message == 2) handlerThread = std::this_thread::get_id();
    return static_cast<LRESULT>(m.wParam * 2);
  };
  EXPECT_TRUE(w.Post(1));  // before Start: waits in the queue
  ASSERT_TRUE(w.Start());
  EXPECT_FALSE(w.Start());
  EXPECT_TRUE(w.IsStarted());
  EXPECT_EQ(w.Send(2, 21), 42);
  EXPECT_EQ(handlerThread, w.ThreadId());
  EXPECT_NE(handlerThread, std::this_thread::get_id());
  w.Post(3);
  w.PostQuit(7);
  w.Join();
  // A sent message may overtake posted ones, as on the original platform.
  auto handled = w.Handled();
  EXPECT_EQ(handled.size(), 3u);
  EXPECT_EQ(handled.back(), 3u);
  EXPECT_EQ(w.ExitCode(), 7);
  EXPECT_FALSE(w.IsStarted());
  // An ended worker refuses messages until it starts again.
  EXPECT_FALSE(w.Post(4));
  EXPECT_EQ(w.Send(4, 1), 0);
  ASSERT_TRUE(w.Start());
  EXPECT_EQ(w.Send(5, 5), 10);
}

TEST(WorkerThread, ThreadsThatSendToEachOtherDoNotDeadlock) {
  TestWorker a("a"), b("b");
  a.handler = [&](const Message& m) -> LRESULT {
    if (m.message == 1) return b.Send(2) + 1;  // a waits for b ...
    return 100;                                // ... and answers b meanwhile
  };
  b.handler = [&](const Message& m) -> LRESULT { return a.Send(3) + 10; };
  a.Start();
  b.Start();
  EXPECT_EQ(a.Send(1), 111);
  // The same through the calling thread's own queue: a worker's handler
  // sends to this thread while this thread waits in a Send to the worker.
  MessageQueue* mine = &CurrentThreadQueue();
  std::thread::id ranOn;
  a.handler = [&](const Message&) -> LRESULT {
    return mine->SendCall([&]() -> LRESULT {
      ranOn = std::this_thread::get_id();
      return 5;
    });
  };
  EXPECT_EQ(a.Send(9), 5);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(WorkerThread, PumpingWaitKeepsMessagesFlowingAndPutsQuitBack) {
  TestWorker w;
  Event release;
  Event waiting;
  std::atomic<bool> signalled{false};
  w.handler = [&](const Message& m) -> LRESULT {
    if (m.message == 1) {
      waiting.Set();
      signalled = PumpingWait(release);  // handles 2 and meets the quit meanwhile
    }
    return 0;
  };
  w.Start();
  w.Post(1);
  ASSERT_TRUE(waiting.Wait(5000));
  w.Post(2);
  w.PostQuit(4);
  while (w.Handled().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(w.IsStarted());  // the quit was not consumed by the nested pump
  release.Set();
  w.Join();
  EXPECT_TRUE(signalled);
  EXPECT_EQ(w.Handled(), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(w.ExitCode(), 4);
}

TEST(PumpingWait, TimesOutAndRunsTheThreadsPump) {
  Event never;
  int pumped = 0;
  SetCurrentThreadPump([&] {
    ++pumped;
    return true;
  });
  EXPECT_FALSE(PumpingWait(never, 20));
  EXPECT_GE(pumped, 1);
  // The pump keeps running for as long as the wait lasts: here the third
  // pass signals the event the wait is for.
  Event third;
  pumped = 0;
  SetCurrentThreadPump([&] {
    if (++pumped == 3) third.Set();
    return true;
  });
  EXPECT_TRUE(PumpingWait(third));
  EXPECT_EQ(pumped, 3);
  SetCurrentThreadPump(nullptr);
  int calls = 0;
  EXPECT_TRUE(PumpingWaitUntil([&] { return ++calls == 3; }, 5000));
  Event automatic(false, true);
  EXPECT_TRUE(PumpingWait(automatic, 0));
  EXPECT_FALSE(automatic.IsSet());  // consumed
}

TEST(PumpingWait, AWaitWokenByAnEventEndsWhenItsConditionHolds) {
  // Another thread makes the condition true and sets the event; the wait
  // returns true. A condition that never holds ends at the time-out, and
  // an event set without the condition does not end the wait by itself.
  Event wake(true, false);
  std::atomic<bool> flag{false};
  std::thread setter([&] {
    flag = true;
    wake.Set();
  });
  EXPECT_TRUE(PumpingWaitUntil(wake, [&] { return flag.load(); }, 60000));
  setter.join();
  EXPECT_FALSE(PumpingWaitUntil(wake, [] { return false; }, 20));
}

TEST(WorkerThread, JoinPumpingAnswersSendsFromTheEndingWorker) {
  MessageQueue* mine = &CurrentThreadQueue();
  std::atomic<int> answered{0};
  struct Ender : WorkerThread {
    using WorkerThread::WorkerThread;
    MessageQueue* target = nullptr;
    std::atomic<int>* answered = nullptr;
    ~Ender() override { Join(); }
    LRESULT OnMessage(const Message&) override { return 0; }
    void OnThreadEnd() override { *answered = static_cast<int>(target->SendCall([] { return LRESULT{1}; })); }
  } ender("ender");
  ender.target = mine;
  ender.answered = &answered;
  ender.Start();
  ender.PostQuit();
  ender.JoinPumping();  // a plain Join here would deadlock
  EXPECT_EQ(answered, 1);
}

TEST(UiThread, TheMarkedThreadIsTheUserInterfaceThread) {
  MarkUiThread();
  EXPECT_TRUE(IsUiThread());
  bool other = true;
  std::thread([&] { other = IsUiThread(); }).join();
  EXPECT_FALSE(other);
}

}  // namespace
