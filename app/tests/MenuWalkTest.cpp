// Every command a user can reach in the menus (the main frame's menu bar
// and the trace view's context menu) and on the toolbars, with a trace
// open: an enabled one has a handler, and the commands whose work is not
// there yet are grey.
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QThread>

#include <gtest/gtest.h>

#include "app/CMainFrame_p.h"
#include "app/CUsbAnalyzerApp.h"
#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CommandIds.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MdiChildWnd.h"
#include "platform/ui/ModalLoop.h"
#include "search/CSearchOptions.h"
#include "search/CSearchableThing.h"
#include "traceview/CChildFrame.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceView.h"

namespace {

using WalkApp = apptest::TestAnalyzerApp;

struct Reached {
  std::uint32_t id;
  std::string where;  // the menu path or toolbar of the first place found
};

// The command actions of a menu and its submenus, each filled as it would
// be when it opens.
void CollectMenu(QMenu* menu, const std::string& path, platform::FrameWnd& frame, std::vector<Reached>& out) {
  emit menu->aboutToShow();
  frame.UpdateMenu(menu);
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    const std::string text = path + " > " + a->text().toStdString();
    if (a->menu() != nullptr) {
      CollectMenu(a->menu(), text, frame, out);
      continue;
    }
    const std::uint32_t id = platform::FrameWnd::CommandIdOf(a);
    if (id != 0 && a->isEnabled()) out.push_back({id, text});
  }
}

class MenuWalkTest : public apptest::ProgramSettingsTest {};

// Forty frames of an IN transaction each.
std::string MakeWalkTrace(const std::string& name) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "SOF " + std::to_string(i + 1) + "\nIN 1 1\nDATA0 01 02\nACK\n";
  return apptest::MakeTrace(name, text);
}

TEST_F(MenuWalkTest, EveryEnabledCommandDoesSomethingVisible) {
  WalkApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  const std::string trace = MakeWalkTrace("walk.usb");
  // Each command starts with the trace open and active, and nothing else.
  auto open = [&] {
    for (platform::MdiChildWnd* child : frame->ChildFrames()) {
      platform::Document* document = child->GetActiveDocument();
      if (document == nullptr || document->GetPathName() != trace) child->DestroyFrame();
    }
    for (int i = 0; i < 5; ++i) platform::PumpUiEvents();
    app.OpenDocumentFile(trace);  // activates it when it is open
    for (int i = 0; i < 10; ++i) platform::PumpUiEvents();
    return frame->ChildFrames().size() == 1 && frame->GetActiveAnalyzerDoc() != nullptr;
  };
  ASSERT_TRUE(open());

  std::vector<Reached> reached;
  for (QAction* a : frame->menuBar()->actions()) {
    if (a->menu() != nullptr) CollectMenu(a->menu(), a->text().toStdString(), *frame, reached);
  }
  // The trace view's context menu.
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(child, nullptr);
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  auto previousPopup = CTraceView::SetPopupMenuHandler([&](QMenu& menu, QPoint) -> QAction* {
    CollectMenu(&menu, "context menu", *frame, reached);
    return nullptr;
  });
  view->ShowContextMenu(5, view->height() - 5, false);
  CTraceView::SetPopupMenuHandler(previousPopup);
  // The toolbars' buttons.
  frame->UpdateCommandUi();
  for (CommandToolBar* bar : frame->ToolBars()) {
    for (QAction* a : bar->actions()) {
      const std::uint32_t id = platform::FrameWnd::CommandIdOf(a);
      if (id != 0 && a->isEnabled() && a->isVisible())
        reached.push_back({id, "toolbar " + bar->windowTitle().toStdString() + " > " + a->toolTip().toStdString()});
    }
  }
  std::set<std::uint32_t> seen;
  std::vector<Reached> commands;
  for (const Reached& r : reached) {
    if (seen.insert(r.id).second) commands.push_back(r);
  }
  ASSERT_GT(commands.size(), 20u);

  // Every enabled command has a handler somewhere on the route (view,
  // child frame, document, main frame, application).
  for (const Reached& r : commands) {
    platform::CmdUI probe(r.id);
    probe.queryHandler = true;
    EXPECT_TRUE(frame->RouteCommand(r.id, &probe)) << "command " << r.id << " (" << r.where
                                                   << ") is enabled but has no handler";
  }
  // The commands that would only open empty windows or do nothing yet
  // are grey.
  for (std::uint32_t id : {kCmdFileNew, kCmdHideUnassociated}) {
    EXPECT_FALSE(frame->QueryCommandState(id).enabled) << id;
  }
  // The trace's bus-utilisation graphs show in their pane.
  EXPECT_TRUE(frame->QueryCommandState(kCmdBusUtilization).enabled);
  // File information and Close reach the active trace.
  int dialogs = 0;
  auto previousModal = platform::Dialog::SetModalHandler([&](platform::Dialog& dialog) {
    ++dialogs;
    EXPECT_EQ(dialog.windowTitle().toStdString(), "File Information");
    return platform::IDCANCEL;
  });
  EXPECT_TRUE(frame->QueryCommandState(kCmdFileInformation).enabled);
  EXPECT_TRUE(frame->OnCommand(kCmdFileInformation));
  platform::Dialog::SetModalHandler(previousModal);
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(frame->OnCommand(kCmdFileClose));
  for (int i = 0; i < 5; ++i) platform::PumpUiEvents();
  EXPECT_TRUE(frame->ChildFrames().empty());
  EXPECT_FALSE(frame->QueryCommandState(kCmdFileClose).enabled);
}

}  // namespace

namespace {

TEST_F(MenuWalkTest, RefreshDecodingReturnsAndRebuildsTheLevels) {
  WalkApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  const std::string trace = MakeWalkTrace("refresh.usb");
  app.OpenDocumentFile(trace);
  ASSERT_NE(frame->GetActiveAnalyzerDoc(), nullptr);
  for (int i = 0; i < 10; ++i) platform::PumpUiEvents();
  // A transaction-level hiding criterion: the levels' reset re-applies the
  // hiding, which needs the transaction levels.
  auto* view = dynamic_cast<CTraceView*>(dynamic_cast<CChildFrame*>(frame->MDIGetActive())->GetTraceView());
  ASSERT_NE(view, nullptr);
  ASSERT_NE(view->GetHideItems(), nullptr);
  view->GetHideItems()->AddSearchableThing(new CTraSearchableThing(2, nullptr));
  // Back to back, while the decoding of the last one still waits.
  for (int round = 0; round < 3; ++round) EXPECT_TRUE(frame->OnCommand(kCmdRefreshDecoding)) << round;
  // The last one's decoding builds the transaction levels again.
  const std::uint32_t decoded = 0xE;
  auto* document = dynamic_cast<CAnalyzerDoc*>(frame->GetActiveAnalyzerDoc());
  ASSERT_NE(document, nullptr);
  for (int i = 0; i < 500 && (document->GetCompleteLevels().Bits() & decoded) != decoded; ++i) {
    platform::PumpUiEvents();
    QThread::msleep(10);
  }
  EXPECT_EQ(document->GetCompleteLevels().Bits() & decoded, decoded);
}

}  // namespace
