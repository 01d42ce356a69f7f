// Windows that go while something of theirs still runs: a modal dialog whose
// parent is destroyed, a document closed while its view's handler waits in a
// dialog.
#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/core/MessageBox.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/MdiChildWnd.h"
#include "platform/ui/MdiFrameWnd.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/View.h"

namespace {

platform::DialogTemplate AskTemplate() {
  return {204, "Ask", {}, {{1001, platform::ControlKind::Edit, "", {}},
                           {1, platform::ControlKind::DefButton, "OK", {}},
                           {2, platform::ControlKind::Button, "Cancel", {}}}};
}

// The dialog lives on the caller's stack, as modal dialogs do: its parent
// going must end it, not delete it.
TEST(LifetimeTest, ModalDialogEndsWhenItsParentIsDestroyed) {
  auto* parent = new QWidget;
  parent->show();
  platform::Dialog dialog(AskTemplate(), parent);
  QTimer::singleShot(0, [parent] { delete parent; });
  EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
  EXPECT_FALSE(dialog.IsModalRunning());
  EXPECT_EQ(dialog.parent(), nullptr);
}

std::function<void()> g_whileWaiting;
// When set, what command 102's wait waits for (else 30 ms).
std::function<bool()> g_waitOver;
int g_answer = 0;
bool g_viewAliveAfterWait = false;

// A view whose commands wait: 100 asks in a dialog, 101 waits in a nested
// loop and 102 in a pumping wait for 30 ms (or until g_waitOver) while
// messages flow. Something closes the document meanwhile.
class WaitingView : public platform::View {
 public:
  WaitingView() {
    OnCommandId(100, [this] {
      QPointer<WaitingView> self(this);
      QTimer::singleShot(0, g_whileWaiting);
      platform::Dialog dialog(AskTemplate(), this);
      g_answer = dialog.DoModal();
      g_viewAliveAfterWait = !self.isNull();
    });
    OnCommandId(101, [this] {
      QPointer<WaitingView> self(this);
      QTimer::singleShot(0, g_whileWaiting);
      platform::ModalLoop wait;
      QTimer::singleShot(30, [&wait] { wait.Exit(1); });
      g_answer = wait.Run();
      g_viewAliveAfterWait = !self.isNull();
    });
    OnCommandId(102, [this] {
      QPointer<WaitingView> self(this);
      QTimer::singleShot(0, g_whileWaiting);
      bool done = false;
      QTimer::singleShot(30, [&done] { done = true; });
      const std::function<bool()> over = g_waitOver ? g_waitOver : [&done] { return done; };
      g_answer = platform::PumpingWaitUntil(over, 60000) ? 2 : 0;
      g_viewAliveAfterWait = !self.isNull();
    });
  }
};

// The frame's modal dialogs end as cancelled, and the frame and its view
// stay until the handler that waited has returned.
TEST(LifetimeTest, DocumentClosedWhileItsViewsHandlerWaits) {
  auto* app = new platform::Application;
  auto* main = new platform::MdiFrameWnd;
  app->SetMainWnd(main);
  main->show();
  app->AddDocTemplate(new platform::DocTemplate(
      1, "\nToy\nToy\nToy Files (*.toy)\n.toy\nToy.Document\nToy file",
      {[] { return new platform::Document; }, nullptr, [] { return new WaitingView; }}));
  const std::vector<std::pair<std::uint32_t, int>> cases = {{100, platform::IDCANCEL}, {101, 1}, {102, 2}};
  for (const auto& [command, answer] : cases) {
    platform::Document* doc = app->OpenDocumentFile("/tmp/one.toy");
    ASSERT_NE(doc, nullptr);
    QPointer<platform::View> view = main->MDIGetActive()->GetActiveView();
    g_whileWaiting = [doc] { doc->OnCloseDocument(); };
    g_answer = 0;
    g_viewAliveAfterWait = false;
    bool ran = false;
    QTimer::singleShot(0, main, [&, command = command] { ran = main->OnCommand(command); });
    while (!ran) platform::PumpUiEvents();
    EXPECT_TRUE(g_viewAliveAfterWait) << command;
    EXPECT_EQ(g_answer, answer) << command;
    EXPECT_TRUE(main->ChildFrames().empty());
    while (!view.isNull()) platform::PumpUiEvents();
  }
  delete main;
  delete app;
}

// The end of the session closes the main window while a dialog of its
// runs: the dialog ends as cancelled.
TEST(LifetimeTest, ClosingTheMainWindowEndsItsModalDialog) {
  auto* app = new platform::Application;
  auto* main = new platform::MdiFrameWnd;
  app->SetMainWnd(main);
  main->show();
  {
    platform::Dialog dialog(AskTemplate(), main);
    QTimer::singleShot(0, [main] { main->Post(platform::WM_CLOSE); });
    QTimer fallback;  // the test ends even when the dialog stays
    QObject::connect(&fallback, &QTimer::timeout, &dialog, [&dialog] { dialog.EndDialog(77); });
    fallback.start(2000);
    EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
    EXPECT_FALSE(main->isVisible());
  }
  delete main;
  delete app;
}

// The user (or SIGTERM) closes the main window or the trace's window while
// a view's handler waits in a pump: the frame and its document stay open
// until the handler is done, then the close is carried out.
TEST(LifetimeTest, CloseWhileAHandlerPumpsWaitsForIt) {
  auto* app = new platform::Application;
  auto* main = new platform::MdiFrameWnd;
  app->SetMainWnd(main);
  main->show();
  app->AddDocTemplate(new platform::DocTemplate(
      1, "\nToy\nToy\nToy Files (*.toy)\n.toy\nToy.Document\nToy file",
      {[] { return new platform::Document; }, nullptr, [] { return new WaitingView; }}));
  for (const bool wholeProgram : {false, true}) {
    platform::Document* doc = app->OpenDocumentFile("/tmp/one.toy");
    ASSERT_NE(doc, nullptr);
    platform::MdiChildWnd* frame = main->MDIGetActive();
    QPointer<QMdiSubWindow> sub = frame->SubWindow();
    bool framesDuringWait = false, looked = false;
    g_whileWaiting = [&] {
      if (wholeProgram) {
        main->Post(platform::WM_CLOSE);
      } else {
        sub->close();
      }
      // Both closes arrive inside the pump, which lasts until the frames
      // were looked at (however late a loaded machine runs the timer).
      QTimer::singleShot(5, [&] {
        framesDuringWait = !main->ChildFrames().empty();
        looked = true;
      });
    };
    g_waitOver = [&] { return looked; };
    struct Reset {
      ~Reset() { g_waitOver = nullptr; }
    } reset;
    bool ran = false;
    QTimer::singleShot(0, main, [&] { ran = main->OnCommand(102); });
    while (!ran) platform::PumpUiEvents();
    EXPECT_EQ(g_answer, 2) << wholeProgram;
    EXPECT_TRUE(framesDuringWait) << wholeProgram;
    EXPECT_TRUE(g_viewAliveAfterWait) << wholeProgram;
    while (!main->ChildFrames().empty()) platform::PumpUiEvents();
    if (wholeProgram) {
      while (main->isVisible()) platform::PumpUiEvents();
    }
  }
  delete main;
  delete app;
}

// A view that logs its messages and timers (negative: timer ids).
std::vector<int> g_viewLog;
class LoggingView : public platform::View {
 public:
  LoggingView() {
    OnMessage(0x8068, [](platform::WPARAM w, platform::LPARAM) -> platform::LRESULT {
      g_viewLog.push_back(static_cast<int>(w));
      return 1;
    });
  }

 protected:
  void OnTimer(std::uint32_t id) override { g_viewLog.push_back(-static_cast<int>(id)); }
};

// A frame's windows are destroyed with it, though the widgets go later:
// queued messages and timers no longer reach them, and a sender waiting
// for one gets 0.
TEST(LifetimeTest, ADestroyedFramesWindowsGetNoMoreMessages) {
  platform::ManualTimerClock clock;
  auto* app = new platform::Application;
  auto* main = new platform::MdiFrameWnd;
  app->SetMainWnd(main);
  app->AddDocTemplate(new platform::DocTemplate(
      1, "\nToy\nToy\nToy Files (*.toy)\n.toy\nToy.Document\nToy file",
      {[] { return new platform::Document; }, nullptr, [] { return new LoggingView; }}));
  platform::Document* doc = app->OpenDocumentFile("/tmp/one.toy");
  ASSERT_NE(doc, nullptr);
  QPointer<LoggingView> view = dynamic_cast<LoggingView*>(main->MDIGetActive()->GetActiveView());
  ASSERT_FALSE(view.isNull());
  g_viewLog.clear();
  view->SetTimer(5, 10);
  view->Post(0x8068, 1);
  std::atomic<platform::LRESULT> answer{-1};
  std::atomic<bool> answered{false};
  std::thread sender([&] {
    answer = view->Send(0x8068, 2);
    answered = true;
  });
  while (view->QueuedSendCount() == 0) std::this_thread::yield();
  doc->OnCloseDocument();
  ASSERT_FALSE(view.isNull());
  EXPECT_FALSE(view->Post(0x8068, 3));
  clock.Advance(50);
  while (!answered) platform::PumpUiEvents();
  sender.join();
  platform::PumpUiEvents();
  EXPECT_EQ(answer.load(), 0);
  EXPECT_TRUE(g_viewLog.empty());
  delete main;
  delete app;
}

}  // namespace
