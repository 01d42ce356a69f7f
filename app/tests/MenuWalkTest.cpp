// Every command a user can reach in the menus (the main frame's menu bar
// and the trace view's context menu) and on the toolbars, with a trace
// open: an enabled one has a handler and does something a user can see
// when it runs; and every command of the program is within a user's reach
// but for the short list of those that have no user path.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QImage>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QThread>

#include <gtest/gtest.h>

#include "app/CMainFrame_p.h"
#include "app/CUsbAnalyzerApp.h"
#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "app/tests/MenuWalk_p.h"
#include "displayoptions/CDisplayOptions.h"
#include "trace/WindowMessageIds.h"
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

// The commands of the menu bar, the trace view's context menu and the
// toolbars, enabled with the trace open, each once.
std::vector<Reached> CollectCommands(CUsbMainFrame* frame) {
  std::vector<Reached> reached;
  const dialogtour::MenuVisitor keep = [&reached](const dialogtour::MenuEntry& e) {
    if (platform::FrameWnd::CommandIdOf(e.action) != 0 && e.enabled) reached.push_back({e.id, e.where});
  };
  dialogtour::MenuWalker walker(frame);
  walker.MenuBar(*frame, keep);
  // The trace view's context menu.
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  auto* view = child != nullptr ? dynamic_cast<CTraceView*>(child->GetTraceView()) : nullptr;
  if (view != nullptr) {
    auto previousPopup = CTraceView::SetPopupMenuHandler([&](QMenu& menu, QPoint) -> QAction* {
      walker.Menu(menu, "context menu", keep);
      return nullptr;
    });
    view->ShowContextMenu(5, view->height() - 5, false);
    CTraceView::SetPopupMenuHandler(previousPopup);
  }
  walker.ToolBars(*frame, keep);
  std::set<std::uint32_t> seen;
  std::vector<Reached> commands;
  for (const Reached& r : reached) {
    if (seen.insert(r.id).second) commands.push_back(r);
  }
  return commands;
}

class MenuWalkTest : public apptest::ProgramSettingsTest {};

// Forty frames of an IN transaction each.
std::string MakeWalkTrace(const std::string& name) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "SOF " + std::to_string(i + 1) + "\nIN 1 1\nDATA0 01 02\nACK\n";
  return apptest::MakeTrace(name, text);
}

// Leaves the trace open and active, and no other window of a document.
bool OpenOnly(WalkApp& app, const std::string& trace) {
  CUsbMainFrame* frame = app.Frame();
  for (platform::MdiChildWnd* child : frame->ChildFrames()) {
    platform::Document* document = child->GetActiveDocument();
    if (document == nullptr || document->GetPathName() != trace) child->DestroyFrame();
  }
  for (int i = 0; i < 5; ++i) platform::PumpUiEvents();
  app.OpenDocumentFile(trace);  // activates it when it is open
  for (int i = 0; i < 10; ++i) platform::PumpUiEvents();
  return frame->ChildFrames().size() == 1 && frame->GetActiveAnalyzerDoc() != nullptr;
}

TEST_F(MenuWalkTest, EveryEnabledCommandHasAHandler) {
  WalkApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  const std::string trace = MakeWalkTrace("walk.usb");
  ASSERT_TRUE(OpenOnly(app, trace));

  // The trace view is there to be clicked.
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(child, nullptr);
  ASSERT_NE(dynamic_cast<CTraceView*>(child->GetTraceView()), nullptr);
  const std::vector<Reached> commands = CollectCommands(frame);
  ASSERT_GT(commands.size(), 20u);

  // Every enabled command has a handler somewhere on the route (view,
  // child frame, document, main frame, application).
  for (const Reached& r : commands) {
    platform::CmdUI probe(r.id);
    probe.queryHandler = true;
    EXPECT_TRUE(frame->RouteCommand(r.id, &probe)) << "command " << r.id << " (" << r.where
                                                   << ") is enabled but has no handler";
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


// What a user can see of the program: the main window as drawn, the other
// windows on the screen, the clipboard, and the dialogs, messages, file
// choosers and menus that came up (each answered with Cancel or No).
struct Seen {
  QImage frame;
  std::vector<std::string> items;  // menu and toolbar items as they show: text, tick, grey
  std::set<QWidget*> windows;
  QString clipboard;
  int answered = 0;
  bool operator==(const Seen& o) const {
    return frame == o.frame && items == o.items && windows == o.windows && clipboard == o.clipboard &&
           answered == o.answered;
  }
};

// The items of a menu and its submenus as they show when it opens.
void ShownItems(QMenu* menu, platform::FrameWnd& frame, std::vector<std::string>& out) {
  emit menu->aboutToShow();
  frame.UpdateMenu(menu);
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    out.push_back(a->text().toStdString() + (a->isChecked() ? " [x]" : "") + (a->isEnabled() ? "" : " (grey)"));
    if (a->menu() != nullptr) ShownItems(a->menu(), frame, out);
  }
}

class SeenRecorder {
 public:
  explicit SeenRecorder(CUsbMainFrame* frame) : frame_(frame) {
    previousDialog_ = platform::Dialog::SetModalHandler([this](platform::Dialog&) { return Answer(); });
    previousQtDialog_ = platform::SetQtDialogHandler([this](QDialog&) { return Answer(QDialog::Rejected); });
    previousMessage_ = platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& r) {
      const unsigned buttons = r.buttons();
      Answer();
      return buttons == platform::MB_YESNO || buttons == platform::MB_YESNOCANCEL ? platform::IDNO
             : buttons == platform::MB_OK                                         ? platform::IDOK
                                                                                   : platform::IDCANCEL;
    });
    previousFile_ = platform::SetFileDialogHandler([this](platform::FileDialogRequest&) {
      Answer();
      return std::vector<std::string>{};
    });
    previousColor_ = platform::SetColorDialogHandler([this](COLORREF) -> std::optional<COLORREF> {
      Answer();
      return std::nullopt;
    });
    previousFont_ = platform::SetFontDialogHandler([this](const platform::FontDesc&) -> std::optional<platform::FontDesc> {
      Answer();
      return std::nullopt;
    });
    previousPopup_ = CTraceView::SetPopupMenuHandler([this](QMenu&, QPoint) -> QAction* {
      Answer();
      return nullptr;
    });
  }
  ~SeenRecorder() {
    platform::Dialog::SetModalHandler(previousDialog_);
    platform::SetQtDialogHandler(previousQtDialog_);
    platform::SetMessageBoxHandler(previousMessage_);
    platform::SetFileDialogHandler(previousFile_);
    platform::SetColorDialogHandler(previousColor_);
    platform::SetFontDialogHandler(previousFont_);
    CTraceView::SetPopupMenuHandler(previousPopup_);
  }
  Seen Now() const {
    for (int i = 0; i < 5; ++i) platform::PumpUiEvents();
    Seen seen;
    for (QAction* a : frame_->menuBar()->actions())
      if (a->menu() != nullptr) ShownItems(a->menu(), *frame_, seen.items);
    frame_->UpdateCommandUi();
    for (CommandToolBar* bar : frame_->ToolBars())
      for (QAction* a : bar->actions())
        seen.items.push_back(a->toolTip().toStdString() + (a->isChecked() ? " [x]" : "") +
                             (a->isEnabled() ? "" : " (grey)") + (a->isVisible() ? "" : " (hidden)"));
    seen.frame = frame_->grab().toImage();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != frame_ && w->isVisible()) seen.windows.insert(w);
    seen.clipboard = QApplication::clipboard()->text();
    seen.answered = answered_;
    return seen;
  }
  // What shows once nothing changes any more (background decoding, a
  // deferred repaint).
  Seen Settled() const {
    Seen last = Now();
    for (int i = 0; i < 100; ++i) {
      QThread::msleep(10);
      Seen next = Now();
      if (next == last) return next;
      last = std::move(next);
    }
    return last;
  }

 private:
  int Answer(int answer = platform::IDCANCEL) {
    ++answered_;
    return answer;
  }

  CUsbMainFrame* frame_;
  int answered_ = 0;
  platform::Dialog::ModalHandler previousDialog_;
  platform::QtDialogHandler previousQtDialog_;
  platform::MessageBoxHandler previousMessage_;
  platform::FileDialogHandler previousFile_;
  platform::ColorDialogHandler previousColor_;
  platform::FontDialogHandler previousFont_;
  CTraceView::PopupMenuHandler previousPopup_;
};

// Every enabled command, run with the trace open and active, does
// something a user can see. Exit is left out: it ends the program.
TEST_F(MenuWalkTest, EveryEnabledCommandDoesSomethingVisible) {
  WalkApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->resize(1000, 700);
  frame->show();
  const std::string trace = MakeWalkTrace("walk-run.usb");
  ASSERT_TRUE(OpenOnly(app, trace));
  const std::vector<Reached> commands = CollectCommands(frame);
  ASSERT_GT(commands.size(), 20u);
  SeenRecorder recorder(frame);
  // Once settled nothing changes on its own: what differs after a command
  // is its doing.
  const Seen settled = recorder.Settled();
  ASSERT_TRUE(recorder.Now() == settled);
  std::vector<std::string> silent;
  std::vector<std::string> ran;
  for (const Reached& r : commands) {
    // Exit ends the program; the recent-file entry of the trace that is
    // open and active shows it as it is; the packet level is the only
    // level shown, and the last level shown stays. Refresh Decoding decodes
    // again with the same decoders: the same rows (its own test watches the
    // levels being built again).
    if (r.id == kCmdAppExit || r.id == kCmdFirstRecentFile || r.id == kCmdFirstLevel ||
        r.id == kCmdRefreshDecoding)
      continue;
    ASSERT_TRUE(OpenOnly(app, trace)) << "before " << r.where;
    // A trigger to go to.
    if (auto* document = dynamic_cast<CAnalyzerDoc*>(frame->GetActiveAnalyzerDoc()))
      document->GetHeader()->SetTriggerItem(100);
    frame->UpdateCommandUi();
    if (!frame->QueryCommandState(r.id).enabled) continue;  // grey in this state
    const Seen before = recorder.Settled();
    frame->OnCommand(r.id);
    const Seen after = recorder.Settled();
    ran.push_back(r.where);
    if (after == before) silent.push_back(std::to_string(r.id) + " (" + r.where + ")");
  }
  std::ostringstream list;
  for (const std::string& s : silent) list << "\n  " << s;
  EXPECT_TRUE(silent.empty()) << "enabled commands that showed nothing:" << list.str();
  EXPECT_GT(ran.size(), 20u);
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

namespace {

TEST_F(MenuWalkTest, EveryCommandOfTheProgramIsWithinReach) {
  // The developers' commands show with the Debug setting.
  platform::Profile::User().WriteInt("Misc", "Debug", 1);
  platform::Profile::User().Flush();
  WalkApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->resize(1200, 800);
  frame->show();
  menuwalk::Offers offers;
  ASSERT_NO_FATAL_FAILURE(menuwalk::WalkWithTrace(app, *frame, offers));

  // A generator script open.
  const std::string script = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/reach.utg";
  std::filesystem::copy_file(std::string(ANALYZER_SOURCE_DIR) + "/fuzz/corpus/utg/host.utg", script,
                             std::filesystem::copy_options::overwrite_existing);
  app.OpenDocumentFile(script);
  auto* scriptChild = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(scriptChild, nullptr);
  ASSERT_TRUE(scriptChild->IsGeneratorDocument());
  apptest::SettleChildFrame(scriptChild);
  auto* scriptView = dynamic_cast<CTraceView*>(scriptChild->GetTraceView());
  ASSERT_NE(scriptView, nullptr);
  menuwalk::WalkFrame(*frame, offers);
  menuwalk::WalkViewMenu(*frame, *scriptView, offers);
  menuwalk::WalkCellMenus(*scriptView, 2, offers);

  const std::string unreached =
      menuwalk::Unreached(offers, menuwalk::WithoutUserPath(), menuwalk::OutsideTheWalk());
  EXPECT_TRUE(unreached.empty()) << "commands out of a user's reach:" << unreached;
  const std::string unhandled = menuwalk::WithoutHandler(offers);
  EXPECT_TRUE(unhandled.empty()) << "enabled commands without a handler:" << unhandled;
}

}  // namespace

namespace {

// The list of commands without a user path is checked id by id: a command
// inside a listed range that a user can reach is seen.
TEST(MenuWalkLists, ACommandInsideAListedRangeThatAUserReachesIsSeen) {
  const menuwalk::Exemption* range = nullptr;
  for (const menuwalk::Exemption& e : menuwalk::WithoutUserPath())
    if (e.last > e.first + 1 && range == nullptr) range = &e;
  ASSERT_NE(range, nullptr);
  menuwalk::Offers offers;
  offers.Add(range->first + 1, "toolbar Planted > inside the range", true);
  const std::string unreached = menuwalk::Unreached(offers, menuwalk::WithoutUserPath(), {});
  EXPECT_NE(unreached.find(std::to_string(range->first + 1) + " is listed as without a user path (" + range->why +
                           ") but is offered (toolbar Planted > inside the range)"),
            std::string::npos)
      << unreached;
}

}  // namespace
