// Windows that go while something of theirs still runs: a modal dialog whose
// parent is destroyed, a document closed while its view's handler waits in a
// dialog.
#include <functional>
#include <utility>
#include <vector>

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
int g_answer = 0;
bool g_viewAliveAfterWait = false;

// A view whose commands wait in nested loops: 100 asks in a dialog, 101
// waits for 30 ms while messages flow. Something closes the document
// meanwhile.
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
  const std::vector<std::pair<std::uint32_t, int>> cases = {{100, platform::IDCANCEL}, {101, 1}};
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

}  // namespace
