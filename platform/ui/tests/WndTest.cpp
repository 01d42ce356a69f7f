// Numbered messages between threads and windows, descendants, timers.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Sync.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/Wnd.h"

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

// Records what reaches it: message values in log, timer ids in timers, and the thread that ran the
// handler. It answers 0x8068 with 2w + l, so a test can tell that the reply was computed here: 20
// and 2 give 42.
class Window : public QWidget, public platform::Wnd {
 public:
  explicit Window(QWidget* parent = nullptr) : QWidget(parent), Wnd(this) {
    OnMessage(0x8068, [this](WPARAM w, LPARAM l) -> LRESULT {
      handlerThread = std::this_thread::get_id();
      log.push_back(static_cast<int>(w));
      return static_cast<LRESULT>(w) * 2 + l;
    });
    // Lets a FileException out of the handler on purpose, for the test of what the dispatch does
    // with it.
    OnMessage(0x8070, [](WPARAM, LPARAM) -> LRESULT {
      throw platform::FileException(platform::FileException::diskFull, "/data/trace.usb", 0);
    });
  }
  using platform::Wnd::OnMessage;
  std::vector<int> log;
  std::vector<std::uint32_t> timers;
  std::thread::id handlerThread;

 protected:
  void OnTimer(std::uint32_t id) override { timers.push_back(id); }
};

TEST(WndTest, SendFromWorkerRunsOnUiThreadAndReturnsItsAnswer) {
  Window window;
  std::atomic<LRESULT> answer{0};
  std::atomic<bool> done{false};
  // Send blocks the worker until the window's own thread has handled the message, so the test
  // thread has to keep pumping until done is set. Joining first would leave both threads waiting.
  std::thread worker([&] {
    answer = window.Send(0x8068, 20, 2);
    done = true;
  });
  while (!done) platform::PumpUiEvents();
  worker.join();
  EXPECT_EQ(answer.load(), 42);
  EXPECT_EQ(window.handlerThread, std::this_thread::get_id());
  // On its own thread Send runs at once.
  EXPECT_EQ(window.Send(0x8068, 1, 0), 2);
}

TEST(WndTest, PostIsQueuedInOrder) {
  Window window;
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i) window.Post(0x8068, i, 0);
  });
  worker.join();
  // The worker has finished, so the five posts are already queued; the empty log shows that none
  // runs before the pump.
  EXPECT_TRUE(window.log.empty());
  platform::PumpUiEvents();
  EXPECT_EQ(window.log, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(WndTest, MessagesToAGoneWindowFailAndWaitingSendersAreReleased) {
  auto* window = new Window;
  platform::Event sent;
  // Starts at -1 so that the final 0 must come from the released Send, not from an answer that was
  // not written.
  std::atomic<LRESULT> answer{-1};
  std::thread worker([&] {
    // Set before Send, so it tells merely that the worker is about to send; the queue count polled
    // below shows that the Send is really waiting.
    sent.Set();
    answer = window->Send(0x8068, 5, 0);
  });
  sent.Wait();
  // Let the Send get queued, then destroy the window without handling it.
  while (window->QueuedSendCount() == 0) std::this_thread::yield();
  window->Post(0x8068, 9, 0);
  delete window;
  worker.join();
  EXPECT_EQ(answer.load(), 0);
}

// A payload posted with its message lives until the message is handled,
// or until a window that closed or went first drops it: never longer.
TEST(WndTest, PostedPayloadsGoWithTheirMessagesHandledOrDropped) {
  struct Payload {
    explicit Payload(int& live) : live(live) { ++live; }
    ~Payload() { --live; }
    int& live;
    int value = 0;
  };
  int live = 0;
  auto post = [&live](platform::Wnd& window, int value) {
    // The one reference moves into the post, so live falls again as soon as the message, or a
    // refused post, lets it go.
    auto payload = std::make_shared<Payload>(live);
    payload->value = value;
    return window.PostWithPayload(0x8071, std::move(payload), 3);
  };
  auto handle = [&live](Window& window, std::vector<int>& seen) {
    // WPARAM carries the payload's address. With value 10 and LPARAM 3 the handler records 13,
    // then 1 for the payload still alive.
    window.OnMessage(0x8071, [&live, &seen](WPARAM w, LPARAM l) -> LRESULT {
      seen.push_back(reinterpret_cast<const Payload*>(w)->value + static_cast<int>(l));
      seen.push_back(live);
      return 0;
    });
  };
  std::vector<int> seen;
  {
    Window window;
    handle(window, seen);
    std::thread([&] { EXPECT_TRUE(post(window, 10)); }).join();
    EXPECT_EQ(live, 1);
    platform::PumpUiEvents();
    EXPECT_EQ(seen, (std::vector<int>{13, 1}));  // alive while handled
    EXPECT_EQ(live, 0);

    // Closed with the message queued: dropped, and later posts refused.
    ASSERT_TRUE(post(window, 20));
    window.CloseMessages();
    EXPECT_EQ(live, 0);
    EXPECT_FALSE(post(window, 30));
    EXPECT_EQ(live, 0);
  }
  {
    auto* window = new Window;
    handle(*window, seen);
    ASSERT_TRUE(post(*window, 40));
    delete window;  // destroyed with the message queued
    EXPECT_EQ(live, 0);
  }
  platform::PumpUiEvents();
  EXPECT_EQ(seen, (std::vector<int>{13, 1}));
}

TEST(WndTest, SendToDescendantsDeepAndShallow) {
  Window top;
  auto* child = new Window(&top);
  // A plain QWidget takes no messages but stands between top and grandchild: the deep send has to
  // look through it, while the shallow one stops at direct children.
  auto* plain = new QWidget(&top);
  auto* grandchild = new Window(plain);
  top.SendToDescendants(0x8068, 7, 0, true);
  EXPECT_EQ(child->log, std::vector<int>{7});
  EXPECT_EQ(grandchild->log, std::vector<int>{7});
  EXPECT_TRUE(top.log.empty());
  top.SendToDescendants(0x8068, 8, 0, false);
  EXPECT_EQ(child->log, (std::vector<int>{7, 8}));
  EXPECT_EQ(grandchild->log, std::vector<int>{7});
}

TEST(WndTest, TimersFollowTheManualClock) {
  platform::ManualTimerClock clock;
  Window window;
  window.SetTimer(43, 500);
  window.SetTimer(1, 100);
  // By 450 timer 1 has fired at 100, 200, 300 and 400, and timer 43 not yet.
  clock.Advance(450);
  EXPECT_EQ(window.timers, (std::vector<std::uint32_t>{1, 1, 1, 1}));
  window.timers.clear();
  clock.Advance(100);  // 500 and 500: started order decides
  EXPECT_EQ(window.timers, (std::vector<std::uint32_t>{43, 1}));
  window.KillTimer(1);
  window.timers.clear();
  // From 550 to 1550 timer 43 falls due at 1000 and 1500, hence two entries.
  clock.Advance(1000);
  EXPECT_EQ(window.timers, (std::vector<std::uint32_t>{43, 43}));
  EXPECT_TRUE(clock.IsRunning(&window, 43));
  EXPECT_FALSE(clock.IsRunning(&window, 1));
}

TEST(WndTest, ReentryGuardAndModalLoop) {
  bool busy = false;
  int inner = 0;
  {
    platform::ReentryGuard outer(busy);
    EXPECT_TRUE(outer.Entered());
    // The second guard finds busy already set and does not enter, so inner becomes 2; once both
    // are gone, busy is false again.
    platform::ReentryGuard nested(busy);
    EXPECT_FALSE(nested.Entered());
    inner = nested.Entered() ? 1 : 2;
  }
  EXPECT_FALSE(busy);
  EXPECT_EQ(inner, 2);

  platform::ModalLoop loop;
  Window window;
  int nestedResult = 0;
  window.Post(0x8068, 1, 0);
  std::thread([&] { window.Post(0x8068, 2, 0); }).join();
  // While the loop runs, a second Run is refused; queued messages flow.
  QMetaObject::invokeMethod(
      &window, [&] {
        // Runs inside the outer loop: the refused Run returns -1, and Exit(7) then ends the outer
        // loop, whose Run returns 7.
        nestedResult = loop.Run();
        loop.Exit(7);
      },
      Qt::QueuedConnection);
  EXPECT_EQ(loop.Run(), 7);
  EXPECT_EQ(nestedResult, -1);
  EXPECT_EQ(window.log, (std::vector<int>{1, 2}));
}

// A file error that a message handler lets escape is shown to the user and
// the program goes on handling messages.
TEST(WndTest, AnErrorEscapingAHandlerIsReportedAndTheProgramGoesOn) {
  platform::RecordingMessageBoxes boxes;
  Window window;
  // The failing message goes first, so a 4 in the log proves that handling went on after the
  // error.
  window.Post(0x8070);
  window.Post(0x8068, 4, 0);
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text,
            platform::FileException(platform::FileException::diskFull, "/data/trace.usb", 0).what());
  EXPECT_EQ(boxes.Shown()[0].icon(), platform::MB_ICONERROR);
  EXPECT_EQ(window.log, (std::vector<int>{4}));
}

}  // namespace
