// The main frame: its menus, toolbars and status panes, the panes that job
// slots and other threads write, the document services of the private
// messages, the layout kept between starts and the warning before closing
// while automation clients hold the program.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QTest>
#include <QProgressBar>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"

#include "app/CMainFrame_p.h"
#include "app/CUsbAnalyzerApp.h"
#include "app/CUsbMainFrame.h"
#include "controls/CCoreDockingControlBar.h"
#include "controls/ToolbarImages.h"
#include "appservices/CTaskProgress.h"
#include "documents/CAnalyzerDoc.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/MdiChildWnd.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/Wnd.h"
#include "search/CSearchOptions.h"
#include "tools/tracetool/ToolTraceFile.h"
#include "tools/tracetool/TraceTool.h"
#include "trace/CJobThread.h"
#include "trace/LargeBlock.h"
#include "traceview/CChildFrame.h"
#include "traceview/CTraceView.h"

namespace {

using platform::CmdUI;

// A job thread whose slot-0 job runs the test's function.
class TestJobThread : public CJobThread {
 public:
  TestJobThread() : CJobThread(1, "frame test") {}
  // Stop belongs in this destructor and not only in the base: the thread calls the OnMessage
  // override below, which uses job, and job is destroyed as soon as this body ends.
  ~TestJobThread() override { Stop(); }
  // Runs on the job thread, not on the test's. It has to be set before message 2034 is posted,
  // since calling an empty std::function throws, and what it captures by reference must outlive
  // the run.
  std::function<void(TestJobThread&)> job;

 protected:
  platform::LRESULT OnMessage(const platform::Message& m) override {
    // The order of the two tests matters: QueueIfBusy is asked for 2034 only, so another message
    // is answered with 0 without touching the slot. When it returns true the job is not run now.
    if (m.message != 2034 || QueueIfBusy(0, m.message, m.wParam, m.lParam)) return 0;
    BeginJob(0);
    // The job gets the thread itself, so that it can reach the slot and hand the thread to a
    // CTaskProgress.
    job(*this);
    EndJob(0);
    return 0;
  }
};

// The USB frame whose documents' job thread is the test's.
class TestFrame : public CUsbMainFrame {
 public:
  // Not owned. A test that points it at a local thread sets it back to null before that thread is
  // destroyed, because the frame belongs to the app and outlives the thread.
  CJobThread* jobThread = nullptr;

 protected:
  // Every document gets the same thread, whichever it is. Without a document there is no thread,
  // whatever jobThread holds.
  CJobThread* GetJobThreadOf(platform::Document* document) const override {
    return document != nullptr ? jobThread : nullptr;
  }
};

// The program with its surroundings fixed: arguments from the test, a constant version and no
// registration. A test constructs it, calls InitInstance, and only then asks for Frame().
class TestApp : public CUsbAnalyzerApp {
 public:
  // The arguments are set at construction, so they are in place before InitInstance runs.
  explicit TestApp(std::vector<std::string> args = {}) { SetArguments(std::move(args)); }
  // Documents are closed before ExitInstance. Both calls stand in this destructor, so the
  // overrides of this class are still in force while they run, and no test has to call
  // ExitInstance itself.
  ~TestApp() override {
    CloseAllDocuments(true);
    ExitInstance();
  }
  // These three numbers come back in the settings section that the layout test looks up, "Settings
  // for version 2.15, build 358". Changing them here means changing the name there.
  std::optional<startup::FileVersion> ReadVersionResource() const override {
    return startup::FileVersion{2, 15, 358};
  }
  // Null when there is no main frame or when it is not a TestFrame. The cast succeeds because
  // CreateMainFrame below makes one.
  TestFrame* Frame() const { return dynamic_cast<TestFrame*>(GetMainFrame()); }

 protected:
  CMainFrame* CreateMainFrame() override { return new TestFrame; }
  void RegisterFileTypes() override {}
  // Reports success without registering anything, so that the start goes on as if the server were
  // registered.
  bool RegisterAutomationServer() override { return true; }
};

using apptest::ConfigFile;
using apptest::MakeTrace;

class MainFrameTest : public apptest::ProgramSettingsTest {
 protected:

  // The titles keep the & before the access key, so a comparison covers the keys and the order as
  // well as the words.
  static std::vector<std::string> MenuTitles(QMenuBar* bar) {
    std::vector<std::string> titles;
    for (QAction* a : bar->actions()) titles.push_back(a->text().toStdString());
    return titles;
  }
  // Runs a call on another thread while this thread keeps its messages
  // flowing.
  static void OnWorkerThread(const std::function<void()>& call) {
    // Written by the worker and read by this thread, hence atomic. It is set after the call has
    // returned, so once it reads true, results the call stored in captured variables can be read
    // here.
    std::atomic<bool> done{false};
    std::thread worker([&] {
      call();
      done = true;
    });
    // Waiting has to pump. The calls send messages to the frame, which lives on this thread, and a
    // plain join would leave the worker waiting for an answer while this thread waits for the
    // worker.
    ASSERT_TRUE(platform::PumpingWaitUntil([&] { return done.load(); }, 10000));
    worker.join();
  }
};

TEST_F(MainFrameTest, MenusToolbarsAndStatusPanes) {
  // Declared before the app, so that it is in place when the start sets the frame timer, and still
  // there when the app is destroyed.
  platform::ManualTimerClock clock;
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  TestFrame* frame = app.Frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->menuBar()->objectName().toStdString(), "MenuBar");
  EXPECT_EQ(MenuTitles(frame->menuBar()),
            (std::vector<std::string>{"&File", "&View", "&Search", "R&eport", "&Record", "&Generate", "&Window", "&Help"}));

  // The bars in one row: Standard, Frequently Used, Analysis, Generator,
  // View Level.
  struct Bar {
    std::uint32_t id;
    const char* caption;
  };
  const Bar bars[] = {{9087, "Standard"}, {9088, "Frequently Used"}, {9089, "Analysis"}, {15139, "Generator"},
                      {9408, "View Level"}};
  // Starts at -1 so that a first bar at x = 0 passes the strict comparison. After that each bar
  // must begin to the right of the one before, which checks the order as well as the row.
  int lastX = -1;
  for (const Bar& b : bars) {
    CommandToolBar* bar = frame->FindToolBar(b.id);
    ASSERT_NE(bar, nullptr) << b.caption;
    EXPECT_EQ(bar->windowTitle().toStdString(), b.caption);
    EXPECT_TRUE(bar->isVisible()) << b.caption;
    EXPECT_EQ(frame->toolBarArea(bar), Qt::TopToolBarArea);
    EXPECT_GT(bar->x(), lastX) << b.caption;
    EXPECT_EQ(bar->y(), frame->FindToolBar(9087)->y()) << b.caption;
    lastX = bar->x();
    // Every button has its picture.
    for (QAction* a : bar->actions())
      EXPECT_TRUE(a->isSeparator() || !a->icon().isNull() || bar->widgetForAction(a) != nullptr) << b.caption;
  }
  // Adjusted to the program: Stop without Upload Again, no generation
  // options, printing or "Edit as text"; no trackers; the four USB levels.
  EXPECT_EQ(frame->FindToolBar(9087)->Commands(),
            (std::vector<std::uint32_t>{57600, 57601, 57603, 0, 9000, 9002, 9003, 0, 57664}));
  EXPECT_EQ(frame->FindToolBar(9089)->Commands(), (std::vector<std::uint32_t>{9638, 9411, 9009, 9640}));
  EXPECT_EQ(frame->FindToolBar(9408)->Commands(), (std::vector<std::uint32_t>{2700, 2701, 2702, 2703}));
  // The quick hiding buttons join Frequently Used behind a separator, which
  // loses "Hide Unassociated Traffic"; the generator gets its mode buttons
  // and, after them, the repeat-count combo (a control, not a button).
  EXPECT_EQ(frame->FindToolBar(CMainFrame::kFrequentlyUsedToolBarId)->Commands(),
            (std::vector<std::uint32_t>{9001, 9010, 9011, 0, 32772, 32774, 33000, 32773, 9091}));
  EXPECT_EQ(frame->FindToolBar(CMainFrame::kGeneratorToolBarId)->Commands(),
            (std::vector<std::uint32_t>{9012, 33096, 33095, 9013}));
  // Found by its object name, because Commands() above lists the buttons only and would not show
  // that the combo is missing.
  auto* repeat = frame->FindToolBar(CMainFrame::kGeneratorToolBarId)->findChild<QComboBox*>("CRepeatComboButton");
  ASSERT_NE(repeat, nullptr);
  EXPECT_EQ(repeat->currentText().toStdString(), "Run once");

  // The status panes.
  MainStatusBar* status = frame->StatusBar();
  ASSERT_EQ(status->PaneCount(), 6);
  EXPECT_EQ(status->GetPaneText(0), "Ready");
  EXPECT_EQ(status->GetPaneText(5), "Search: Fwd");
  // Entry 0 belongs to pane 1, hence widths[pane - 1] below. Pane 1 holds the progress and is 0
  // wide until a job reports, when it grows to 160. Pane 5 is as wide as its own text.
  const int widths[] = {0, 160, 60, 60, status->TextWidth("Search: Fwd")};
  for (int pane = 1; pane <= 5; ++pane) {
    // Pane ids follow the index: pane 1 is 9664 and pane 5 is 9668. The last is also the command
    // that turns the search direction.
    EXPECT_EQ(status->GetPaneId(pane), 9663u + static_cast<unsigned>(pane));
    EXPECT_EQ(status->GetPaneWidth(pane), widths[pane - 1]);
  }
  // At width 0 the pane is drawn without borders. While a job runs its style is normal, as the job
  // slot test checks.
  EXPECT_EQ(status->GetPaneStyle(1), MainStatusBar::noBorders);
  EXPECT_FALSE(frame->ProgressControl()->isVisible());
  for (std::uint32_t pane = 9664; pane <= 9668; ++pane) EXPECT_TRUE(frame->QueryCommandState(pane).enabled);

  // The statistics bar floats hidden and docks at the bottom only.
  CCoreDockingControlBar* statistics = frame->StatisticsBar();
  ASSERT_NE(statistics, nullptr);
  EXPECT_EQ(statistics->windowTitle().toStdString(), "Real-Time Statistics");
  EXPECT_EQ(statistics->ControlId(), 59447);
  EXPECT_FALSE(statistics->isVisible());
  EXPECT_EQ(statistics->allowedAreas(), Qt::BottomDockWidgetArea);
  // The section name depends on the mode: "RT" here, "MultiRT" when the program starts with
  // -MultiAnalyzer.
  EXPECT_EQ(frame->RealTimeStatisticsSection(), "RT");

  // The 500 ms frame timer, the marker commands, the About text.
  EXPECT_TRUE(clock.IsRunning(frame, 43));
  EXPECT_EQ(frame->MarkerCommands().size(), 20u);
  EXPECT_EQ(frame->MarkerCommands().front(), 9017u);
  const CmdUI about = frame->QueryCommandState(57664);
  EXPECT_EQ(about.text, "&About USBVantix...");
  // Without a recording Start can be used, Stop and Upload Again cannot.
  EXPECT_TRUE(frame->QueryCommandState(9002).enabled);
  EXPECT_FALSE(frame->QueryCommandState(9003).enabled);
  EXPECT_FALSE(frame->QueryCommandState(9648).enabled);

  // Toolbar toggles and their check marks.
  EXPECT_EQ(frame->QueryCommandState(9089).check, 1);
  EXPECT_TRUE(frame->OnCommand(9089));
  EXPECT_FALSE(frame->FindToolBar(9089)->isVisible());
  EXPECT_EQ(frame->QueryCommandState(9089).check, 0);
  EXPECT_TRUE(frame->OnCommand(15139));
  EXPECT_EQ(frame->QueryCommandState(15139).check, 0);
}

TEST_F(MainFrameTest, MultiAnalyzerModeKeepsUploadAgainBesideStop) {
  TestApp app({"-MultiAnalyzer"});
  ASSERT_TRUE(app.InitInstance());
  CommandToolBar* standard = app.Frame()->FindToolBar(9087);
  EXPECT_TRUE(standard->HasButton(9003));
  // Upload Again stays on the bar in this mode, while the plain start leaves 9003 without it.
  EXPECT_TRUE(standard->HasButton(9648));
  EXPECT_EQ(app.Frame()->RealTimeStatisticsSection(), "MultiRT");
}

TEST_F(MainFrameTest, SearchDirectionPane) {
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  TestFrame* frame = app.Frame();
  ASSERT_NE(frame->GetSearchOptions(), nullptr);
  // The command with the pane's own id turns the direction. It starts at 1 (Fwd), becomes 0 (Bwd)
  // here and returns to 1 with the double click below, and the pane text and the option change
  // together each time.
  EXPECT_TRUE(frame->OnCommand(9668));
  EXPECT_EQ(frame->GetPaneText(5), "Search: Bwd");
  EXPECT_EQ(frame->GetSearchOptions()->Direction, 0);
  // A double click on the pane toggles it back.
  QLabel* pane = frame->StatusBar()->Pane(5);
  // geometry() is given in the coordinates of the label's parent. That suits the event below,
  // which is sent to the status bar and not to the label, so the bar has to find the pane from the
  // position.
  const QPointF at = pane->geometry().center();
  QMouseEvent click(QEvent::MouseButtonDblClick, at, frame->StatusBar()->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(frame->StatusBar(), &click);
  EXPECT_EQ(frame->GetPaneText(5), "Search: Fwd");
  EXPECT_EQ(frame->GetSearchOptions()->Direction, 1);
  // Another thread writes the pane through message 0x806A.
  OnWorkerThread([&] {
    // The text travels as a plain char pointer in the LPARAM. It replaces whatever the pane shows,
    // and need not name a direction.
    frame->Send(0x806A, 0, reinterpret_cast<platform::LPARAM>("Search: 3 of 12"));
  });
  EXPECT_EQ(frame->GetPaneText(5), "Search: 3 of 12");
}

TEST_F(MainFrameTest, JobSlotTextAndPercentReachTheStatusPanes) {
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  TestFrame* frame = app.Frame();
  // No active document: "Ready".
  frame->Send(0x8068, 1, 0);
  EXPECT_EQ(frame->GetPaneText(0), "Ready");

  // A document must be open before the job reports, because the frame gets a job thread only for a
  // document and otherwise shows "Ready".
  ASSERT_NE(app.OpenDocumentFile(MakeTrace("job.usb")), nullptr);
  TestJobThread thread;
  frame->jobThread = &thread;
  platform::Event halfway, finish;
  thread.job = [&](TestJobThread& t) {
    // Tells the slot which window to notify and with which message. Without it the frame would not
    // hear of the job's progress.
    t.GetSlot(0).SetNotify(frame, 0x8068);
    CTaskProgress progress;
    progress.Begin("Decoding transactions...", true, 200, &t);
    // 84 of 200 steps are 84 * 100 / 200 = 42 percent, the value the progress bar must show below.
    for (int i = 0; i < 84; ++i) progress.Advance(1);
    halfway.Set();
    // Holds the job in the middle of its work, so that the panes can be examined at a steady 42
    // percent. Without this wait the job could end first and the bar be gone again.
    finish.Wait(10000);
    progress.End();
  };
  thread.GetSlot(0).Prepare();
  thread.Start();
  thread.Post(2034);
  QProgressBar* progress = frame->ProgressControl();
  // The halfway event only tells that the job has counted so far. The bar changes when this thread
  // handles the notification, so the wait pumps and asks for the bar's state too.
  ASSERT_TRUE(platform::PumpingWaitUntil(
      [&] { return halfway.IsSet() && progress->isVisible() && progress->value() == 42; }, 10000));
  EXPECT_EQ(frame->GetPaneText(0), "Decoding transactions...");
  EXPECT_EQ(frame->StatusBar()->GetPaneWidth(1), 160);
  EXPECT_EQ(frame->StatusBar()->GetPaneStyle(1), MainStatusBar::normal);
  finish.Set();
  thread.GetSlot(0).WaitIdle(10000);
  // An idle slot does not mean that the panes are back already. This thread still has to handle
  // the messages that hide the bar, so the test pumps before it looks at text and width.
  ASSERT_TRUE(platform::PumpingWaitUntil([&] { return !progress->isVisible(); }, 10000));
  EXPECT_EQ(frame->GetPaneText(0), "Ready");
  EXPECT_EQ(frame->StatusBar()->GetPaneWidth(1), 0);
  // The thread is destroyed before the app, whose destructor still closes the document, so the
  // frame must not keep the pointer.
  frame->jobThread = nullptr;
}

TEST_F(MainFrameTest, AWorkerThreadOpensShowsAndClosesADocument) {
  platform::RecordingMessageBoxes boxes;
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  TestFrame* frame = app.Frame();
  platform::Document* first = app.OpenDocumentFile(MakeTrace("first.usb"));
  ASSERT_NE(first, nullptr);
  // Remembered to show that opening a document for a thread does not change the active child
  // frame.
  platform::MdiChildWnd* active = frame->MDIGetActive();

  // Opened for the thread without a visible frame; the active frame stays.
  const std::string path = MakeTrace("worker.usb");
  // The request is written like a command line: a quoted path with something after it. The
  // document's path must come out without the quotes and without the tail. The second request
  // below gives the bare path, which is accepted too.
  const std::string quoted = "\"" + path + "\" --from-worker";
  platform::LRESULT opened = 0;
  // The document pointer comes back as the result of Send, so quoted has to stay alive only until
  // the call returns. The LPARAM of 1 asks for a document without a visible frame.
  OnWorkerThread([&] { opened = frame->Send(0x8074, reinterpret_cast<platform::WPARAM>(quoted.c_str()), 1); });
  auto* doc = reinterpret_cast<platform::Document*>(opened);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetPathName(), path);
  EXPECT_EQ(frame->MDIGetActive(), active);
  // Asking again gives the open document.
  platform::LRESULT again = 0;
  OnWorkerThread([&] { again = frame->Send(0x8074, reinterpret_cast<platform::WPARAM>(path.c_str()), 1); });
  EXPECT_EQ(again, opened);

  // Shown, found by its frame, then closed.
  platform::LRESULT shown = 0, found = 0, closed = 0;
  OnWorkerThread([&] {
    shown = frame->Send(0x8076, reinterpret_cast<platform::WPARAM>(doc));
    found = frame->Send(0x8077, reinterpret_cast<platform::WPARAM>(doc));
  });
  // An ASSERT, because the result is cast to a child frame and used right after.
  ASSERT_NE(shown, 0);
  EXPECT_NE(found, 0);
  auto* shownFrame = reinterpret_cast<platform::MdiChildWnd*>(shown);
  EXPECT_TRUE(shownFrame->isVisible());
  EXPECT_EQ(frame->GetActiveAnalyzerDoc(), doc);
  OnWorkerThread([&] { closed = frame->Send(0x8075, reinterpret_cast<platform::WPARAM>(doc)); });
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(app.FindOpenDocument(path), nullptr);
  // A document that is gone is not touched again.
  OnWorkerThread([&] { closed = frame->Send(0x8075, reinterpret_cast<platform::WPARAM>(doc)); });
  // The pointer no longer leads to an object here. The frame may only compare it with the
  // documents that are open, and 0 is the answer when none matches.
  EXPECT_EQ(closed, 0);

  // Without the flag the application opens it as File Open does (visible).
  OnWorkerThread([&] { opened = frame->Send(0x8074, reinterpret_cast<platform::WPARAM>(path.c_str()), 0); });
  ASSERT_NE(opened, 0);
  EXPECT_EQ(frame->GetActiveAnalyzerDoc(), reinterpret_cast<platform::Document*>(opened));

  // A request without a path is refused with the framework's message.
  OnWorkerThread([&] { opened = frame->Send(0x8074, reinterpret_cast<platform::WPARAM>("\""), 1); });
  EXPECT_EQ(opened, 0);
  // The recorder has been in place since before the start, so this also proves that none of the
  // earlier requests, the one for a closed document included, put up a message box.
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Failed to open document."}));
}

TEST_F(MainFrameTest, TheWindowListActivatesAndClosesChildFrames) {
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  TestFrame* frame = app.Frame();
  // The window list is disabled while no child frame exists and enabled once the two files are
  // open.
  EXPECT_FALSE(frame->QueryCommandState(9400).enabled);
  // Two files of one long folder.
  const std::string folder =
      std::string(std::getenv("XDG_RUNTIME_DIR")) + "/a-rather-long-folder-name/with-another-long-subfolder";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(MakeTrace("list-first.usb"), folder + "/list-first.usb");
  std::filesystem::copy_file(MakeTrace("list-second.usb"), folder + "/list-second.usb");
  platform::Document* first = app.OpenDocumentFile(folder + "/list-first.usb");
  platform::Document* second = app.OpenDocumentFile(folder + "/list-second.usb");
  ASSERT_TRUE(first != nullptr && second != nullptr);
  EXPECT_TRUE(frame->QueryCommandState(9400).enabled);
  std::vector<std::string> listed, tips;
  // The handler runs in place of the user when the dialog goes modal, so OnCommand(9400) returns
  // only after it has finished. It captures locals by reference, which is why the previous handler
  // is put back right after the command.
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& dialog) {
    auto* list = dialog.Item<QListWidget>(100);
    for (int i = 0; i < list->count(); ++i) {
      listed.push_back(list->item(i)->text().toStdString());
      tips.push_back(list->item(i)->toolTip().toStdString());
    }
    // Optional: with this variable set, a picture of the dialog is saved to the path it names. The
    // dialog has to be shown and its events handled first. The checks do not depend on it.
    if (const char* path = std::getenv("WINDOW_LIST_GRAB")) {
      dialog.show();
      platform::PumpUiEvents();
      dialog.grab().save(path);
    }
    // The second row is closed first, so that row 0 still means the first file when button 101
    // activates it. Both effects are checked after the dialog: one child frame left, and the first
    // document active.
    list->setCurrentRow(1);
    dialog.ClickButton(102);  // closes the second
    list->setCurrentRow(0);
    dialog.ClickButton(101);
    return platform::IDOK;
  });
  EXPECT_TRUE(frame->OnCommand(9400));
  platform::Dialog::SetModalHandler(previous);
  // The windows as their tabs name them, the whole paths as the tips.
  EXPECT_EQ(listed, (std::vector<std::string>{"list-first.usb", "list-second.usb"}));
  EXPECT_EQ(tips, (std::vector<std::string>{folder + "/list-first.usb", folder + "/list-second.usb"}));
  EXPECT_EQ(frame->ChildFrames().size(), 1u);
  EXPECT_EQ(frame->GetActiveAnalyzerDoc(), first);
}

// Closing one of two tabbed traces leaves the other as it was: shown
// whole, active, with its rows, and its keys work (Ctrl+W closes it too).
TEST_F(MainFrameTest, ClosingOneChildFrameLeavesTheOtherRestoredAndActive) {
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  TestFrame* frame = app.Frame();
  frame->show();
  platform::Document* first = app.OpenDocumentFile(MakeTrace("close-first.usb"));
  platform::Document* second = app.OpenDocumentFile(MakeTrace("close-second.usb"));
  ASSERT_TRUE(first != nullptr && second != nullptr);
  ASSERT_EQ(frame->GetActiveAnalyzerDoc(), second);
  // The tab's close button closes the sub-window.
  frame->MdiArea()->activeSubWindow()->close();
  // Closing a sub-window goes on through queued events, and handling some can queue others, hence
  // several rounds before the state is checked.
  for (int i = 0; i < 5; ++i) platform::PumpUiEvents();
  ASSERT_EQ(frame->ChildFrames().size(), 1u);
  EXPECT_EQ(frame->GetActiveAnalyzerDoc(), first);
  QMdiSubWindow* left = frame->MdiArea()->subWindowList().front();
  EXPECT_EQ(frame->MdiArea()->activeSubWindow(), left);
  EXPECT_TRUE(left->isMaximized());
  EXPECT_FALSE(left->isMinimized());
  EXPECT_TRUE(left->isVisible());
  auto* child = dynamic_cast<CChildFrame*>(frame->ChildFrames().front());
  ASSERT_NE(child, nullptr);
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  EXPECT_GT(view->GetRowCount(), 0);
  // The key reaches the window that is left.
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(left->isAncestorOf(focus));
  QTest::keyClick(focus, Qt::Key_W, Qt::ControlModifier);
  for (int i = 0; i < 5; ++i) platform::PumpUiEvents();
  EXPECT_TRUE(frame->ChildFrames().empty());
}

// A file that does not open says why, leaves no window and stays out of
// the recent-file list.
TEST_F(MainFrameTest, AFileThatDoesNotOpenSaysWhyAndStaysOutOfTheRecentList) {
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  TestFrame* frame = app.Frame();
  const std::string good = MakeTrace("recent-good.usb");
  ASSERT_NE(app.OpenDocumentFile(good), nullptr);
  // A copy, not a reference, so that it stays as it was while the failing files are tried. It must
  // not be empty, or the comparison would not show that a failure leaves existing entries alone.
  const std::vector<std::string> recent = app.RecentFiles().Files();
  ASSERT_FALSE(recent.empty());
  const std::string folder = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/";
  // The temporary stream is closed at the end of the statement, so the words are on disk before
  // the program opens the file.
  std::ofstream(folder + "notes.usb") << "a few words of text\n";
  std::ofstream(folder + "empty.usb").flush();
  // Without overwrite_existing copy_file throws when the target exists. The copy is then cut to
  // 700 bytes, less than the 1024-byte header, while the good file stays whole.
  std::filesystem::copy_file(good, folder + "cut.usb", std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(folder + "cut.usb", 700);
  struct Case {
    std::string name;
    std::string message;
  };
  const Case cases[] = {
      {"notes.usb", folder + "notes.usb\n\nis not a trace file of a known format."},
      {"empty.usb", "Unable to open file " + folder + "empty.usb (the file is empty)"},
      {"missing.usb", "Unable to open file " + folder + "missing.usb (No such file or directory)"},
      {"cut.usb", "Unable to open file " + folder + "cut.usb (the file is shorter than a trace header: 700 of 1024 bytes)"},
  };
  for (const Case& c : cases) {
    // A new recorder for each case, so that Texts() holds the message of this file alone and a
    // second box would fail the comparison.
    platform::RecordingMessageBoxes boxes;
    EXPECT_EQ(app.OpenDocumentFile(folder + c.name), nullptr) << c.name;
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.message}) << c.name;
    EXPECT_EQ(app.RecentFiles().Files(), recent) << c.name;
    EXPECT_EQ(frame->ChildFrames().size(), 1u) << c.name;
  }
}

TEST_F(MainFrameTest, AMarkerRequestFromAnotherThread) {
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  TestFrame* frame = app.Frame();
  auto* doc = new CToolTraceFile;
  app.GetTraceTemplate()->AddDocument(doc);
  // The last field says who owns the record. With false it stays the sender's, as it must for this
  // local variable. With true the frame deletes it, so that one has to come from new.
  MarkerRequest kept{doc, static_cast<std::int32_t>(MakeItemId(0, 5)), "Found by script", false};
  OnWorkerThread([&] {
    frame->Send(0x8078, reinterpret_cast<platform::WPARAM>(&kept));
    // A record the frame deletes.
    frame->Send(0x8078, reinterpret_cast<platform::WPARAM>(
                            new MarkerRequest{doc, static_cast<std::int32_t>(MakeItemId(0, 9)), "Second", true}));
  });
  // An ASSERT, because the markers are read by index 0 and 1 next.
  ASSERT_EQ(doc->GetMarkerList().GetCount(), 2u);
  EXPECT_EQ(doc->GetMarkerList().GetMarker(0).text, "Found by script");
  EXPECT_EQ(doc->GetMarkerList().GetMarker(1).text, "Second");
  EXPECT_EQ(kept.text, "Found by script");  // the sender's record stays
  doc->OnCloseDocument();
}

TEST_F(MainFrameTest, LayoutIsWrittenAtCloseAndRestoredAtTheNextStart) {
  {
    // The first app lives in its own block, so it is gone before the second one starts and the two
    // do not share the settings at the same time.
    TestApp app;
    ASSERT_TRUE(app.InitInstance());
    TestFrame* frame = app.Frame();
    EXPECT_TRUE(frame->isMaximized());  // nothing stored yet
    frame->showNormal();
    frame->setGeometry(50, 60, 700, 500);
    frame->OnCommand(9089);  // the Analysis bar hidden
    // The bar is already in the window, and adding it again moves it to the left side instead of
    // making a second one.
    frame->addToolBar(Qt::LeftToolBarArea, frame->FindToolBar(15139));
    EXPECT_TRUE(frame->close());
    EXPECT_FALSE(frame->isVisible());
  }
  // A separate Profile on the same file shows that the layout reached the disk and not just the
  // program's settings in memory.
  platform::Profile stored(ConfigFile());
  const std::string section = "Settings for version 2.15, build 358\\Workspace";
  EXPECT_TRUE(stored.HasValue(section, "MainFrame"));
  EXPECT_TRUE(stored.HasValue(section, "Bars"));

  // Makes the next start work from what the file holds, as a new run of the program would.
  platform::Profile::User().Reload();
  TestApp next;
  ASSERT_TRUE(next.InitInstance());
  TestFrame* frame = next.Frame();
  EXPECT_FALSE(frame->FindToolBar(9089)->isVisible());
  EXPECT_TRUE(frame->FindToolBar(9087)->isVisible());
  EXPECT_EQ(frame->toolBarArea(frame->FindToolBar(15139)), Qt::LeftToolBarArea);
  // The window comes back where and as it was left, not maximised.
  EXPECT_FALSE(frame->isMaximized());
  EXPECT_EQ(frame->size(), QSize(700, 500));
}

TEST_F(MainFrameTest, ClosingWhileAnAutomationClientHoldsTheProgramAsksFirst) {
  platform::RecordingMessageBoxes boxes;
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  TestFrame* frame = app.Frame();
  AddAutomationClient();
  // The answer is queued first, since close() puts up the question and needs the reply before it
  // returns.
  boxes.QueueAnswer(platform::IDNO);
  EXPECT_FALSE(frame->close());
  EXPECT_TRUE(frame->isVisible());
  ASSERT_EQ(boxes.Shown().size(), 1u);
  // Copied, because the second close below adds another entry to the list it comes from.
  const platform::MessageBoxRequest asked = boxes.Shown().front();
  EXPECT_EQ(asked.text,
            "Automation client(s) connected to application, closing it will result in loss of data. Would you like "
            "to close it anyway?");
  EXPECT_EQ(asked.caption, "USBVantix");
  EXPECT_EQ(asked.type, platform::MB_YESNO | platform::MB_ICONWARNING);
  EXPECT_EQ(GetAutomationClientCount(), 1);

  boxes.QueueAnswer(platform::IDYES);
  EXPECT_TRUE(frame->close());
  EXPECT_FALSE(frame->isVisible());
  EXPECT_EQ(GetAutomationClientCount(), 0);  // the program no longer holds for clients
  EXPECT_EQ(boxes.Shown().size(), 2u);
}

TEST_F(MainFrameTest, EscIsSwallowedAndTheRepeatCountChecked) {
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  TestFrame* frame = app.Frame();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_TRUE(QApplication::sendEvent(frame->MdiArea(), &esc));
  EXPECT_EQ(frame->GetRecordingState(), -1);

  struct Case {
    int count, result, repeatOn, repeatForever, repeatCount;
  };
  // Starting from the defaults (off, off, 2), one after the other.
  const Case cases[] = {{16383, -1, 0, 0, 2}, {16382, 0, 1, 0, 16382}, {-1, 0, 1, 1, 16382},
                        {0, 0, 1, 1, 16382},  {1, 0, 0, 0, 1},          {5, 0, 1, 0, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(frame->SetRepeatCount(c.count), c.result) << c.count;
    int on = 0, always = 0, count = 0;
    frame->GetRepeatMode(on, always, count);
    EXPECT_EQ(on, c.repeatOn) << c.count;
    EXPECT_EQ(always, c.repeatForever) << c.count;
    EXPECT_EQ(count, c.repeatCount) << c.count;
  }
}

TEST_F(MainFrameTest, AKeyOrAClickElsewhereEndsTheTraceViewsTextSelection) {
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  TestFrame* frame = app.Frame();
  ASSERT_NE(app.OpenDocumentFile(MakeTrace("selection.usb")), nullptr);
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(child, nullptr);
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  platform::PumpUiEvents();
  // Drags over the first row, from the empty part right of the rows.
  auto select = [&] {
    // Draws the view first: the selection works on the texts that were drawn, so the drag needs a
    // finished picture.
    view->Grab();
    view->OnLButtonDown(0, view->width() - 4, 2);
    view->OnMouseMove(MK_LBUTTON, 2, 60);
    view->OnLButtonUp(0, 2, 60);
    // Tells whether the drag selected anything. The callers assert it, since otherwise a check for
    // an empty selection would pass without a selection ever having ended.
    return !view->GetDrawnTexts().GetSelectedText().empty();
  };
  // Takes a temporary event. That works because sendEvent delivers it before returning; a posted
  // event would have to be allocated with new.
  const auto send = [](QWidget* to, QEvent&& e) { QApplication::sendEvent(to, &e); };
  QWidget* toolbar = frame->FindToolBar(9087);

  // A right click elsewhere keeps it (the view's own right click offers Copy).
  ASSERT_TRUE(select());
  send(toolbar, QMouseEvent(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::RightButton,
                            Qt::RightButton, Qt::NoModifier));
  EXPECT_FALSE(view->GetDrawnTexts().GetSelectedText().empty());
  // A left click on a toolbar ends it.
  send(toolbar, QMouseEvent(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier));
  EXPECT_EQ(view->GetDrawnTexts().GetSelectedText(), "");
  // So does a key, but not a modifier pressed alone (the Ctrl of Ctrl+C).
  ASSERT_TRUE(select());
  send(view, QKeyEvent(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier));
  EXPECT_FALSE(view->GetDrawnTexts().GetSelectedText().empty());
  send(view, QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
  EXPECT_EQ(view->GetDrawnTexts().GetSelectedText(), "");
}

TEST_F(MainFrameTest, TabAndMWriteTheMemoryMapSnapshotWhenTheMapIsOn) {
  // Written before the start, because the map is turned on while the settings are loaded.
  platform::Profile::User().WriteInt("Misc", "MemMap", 1);
  TestApp app;
  ASSERT_TRUE(app.InitInstance());  // the settings load turns the map on
  TestFrame* frame = app.Frame();
  const std::string snapshot = MakeProgramFolderPath("memmap.bmp");
  // Removes a snapshot left by an earlier run, so that its existence later proves it was written
  // here.
  std::filesystem::remove(snapshot);
  auto key = [&](QEvent::Type type, int code, const QString& text) {
    QKeyEvent e(type, code, Qt::NoModifier, text);
    QApplication::sendEvent(frame->MdiArea(), &e);
  };
  key(QEvent::KeyPress, Qt::Key_M, "m");
  EXPECT_FALSE(std::filesystem::exists(snapshot));  // not without Tab
  key(QEvent::KeyPress, Qt::Key_Tab, "\t");
  // Tab has been pressed and not yet released, and this is what makes M write the file. The same M
  // without Tab wrote nothing above.
  key(QEvent::KeyPress, Qt::Key_M, "m");
  key(QEvent::KeyRelease, Qt::Key_Tab, "\t");
  EXPECT_TRUE(std::filesystem::exists(snapshot));
  ShutdownMemoryMapTrace();
}

TEST_F(MainFrameTest, TrafficLightCopiesOfTheToolbarPictures) {
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  TestFrame* frame = app.Frame();
  const int light = ToolbarImages::Kit().GetCommandImage(9012);
  ASSERT_GE(light, 0);
  auto count = [&](int which, QRgb colour) {
    // The pictures lie side by side, 16 pixels wide, so the one with index 3 covers x = 48 to 63.
    // The index must not be negative, hence the ASSERT above.
    const QImage cell = frame->RecolouredImages(which).copy(light * 16, 0, 16, 16);
    int n = 0;
    // The alpha bits are set before comparing, so a pixel counts by its colour alone, whatever its
    // transparency.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) n += (cell.pixel(x, y) | 0xFF000000) == colour ? 1 : 0;
    return n;
  };
  const QRgb red = 0xFFFF0000, yellow = 0xFFFFFF00, green = 0xFF00FF00;
  // D: the picture as drawn, every lamp lit.
  EXPECT_GT(count(3, red), 0);
  EXPECT_GT(count(3, yellow), 0);
  EXPECT_GT(count(3, green), 0);
  // A: green only; B: yellow only; C: none.
  EXPECT_EQ(count(0, red) + count(0, yellow), 0);
  EXPECT_GT(count(0, green), 0);
  EXPECT_EQ(count(1, red) + count(1, green), 0);
  EXPECT_GT(count(1, yellow), 0);
  EXPECT_EQ(count(2, red) + count(2, yellow) + count(2, green), 0);
  // Unlit lamps turn into this grey, pixel for pixel. With 4 red, 4 yellow, 4 green and 10 grey
  // pixels in D, for example, C must have 22 grey ones. The grey already in the picture is added
  // because it cannot be told from an unlit lamp.
  EXPECT_EQ(count(2, 0xFF666666), count(3, red) + count(3, yellow) + count(3, green) + count(3, 0xFF666666));
}

}  // namespace
