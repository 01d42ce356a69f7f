// Progress reporting: the progress window's ranges, steps, Cancel and Esc,
// its visibility with the main window, and the reporter's choice between a
// window and the running job slot of a job thread.
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/CTaskProgressDlg.h"
#include "appservices/CTaskProgress.h"
#include "platform/core/Messages.h"
#include "platform/ui/Application.h"
#include "platform/ui/MdiFrameWnd.h"
#include "platform/ui/ModalLoop.h"
#include "trace/CJobThread.h"
#include "trace/WindowMessageIds.h"

namespace {

constexpr std::uint32_t kJobMessage = kMsgDecodeLevels;
constexpr std::uint32_t kSlotNotify = kMsgJobStatus;

// An application with a main window, so that progress windows have
// something to show over.
class ProgressFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallTaskProgressWindows();
    app_.SetMainWnd(&main_);
  }
  void TearDown() override {
    main_.hide();
    app_.SetMainWnd(nullptr);
    UninstallTaskProgressWindows();
    platform::PumpUiEvents();
  }
  void ShowMain() {
    main_.resize(800, 600);
    main_.show();
  }
  static void PressEsc(QWidget* w) {
    QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  }

  platform::Application app_;
  platform::MdiFrameWnd main_;
};

// The slot-0 job runs the test's function on the job thread.
class FunctionJobThread : public CJobThread {
 public:
  FunctionJobThread() : CJobThread(1, "progress test") {}
  ~FunctionJobThread() override { Stop(); }
  std::function<void(FunctionJobThread&)> job;
  platform::MessageTarget* notify = nullptr;
  // Set once the job's handler has returned: the slot's idle event comes
  // earlier (a job may even set its slot idle itself), so tests that read
  // what the job left wait for this.
  platform::Event handled{false, false};

 protected:
  platform::LRESULT OnMessage(const platform::Message& m) override {
    if (m.message != kJobMessage || QueueIfBusy(0, m.message, m.wParam, m.lParam)) return 0;
    BeginJob(0);
    GetSlot(0).SetNotify(notify, kSlotNotify);
    job(*this);
    EndJob(0);
    handled.Set();
    return 0;
  }
};

void RunJob(FunctionJobThread& thread) {
  thread.GetSlot(0).Prepare();
  thread.Start();
  thread.Post(kJobMessage);
  thread.GetSlot(0).WaitIdle(10000);
  platform::PumpingWait(thread.handled, 10000);
}

TEST_F(ProgressFixture, UnitsBecomeAboutAThousandBarSteps) {
  struct Case {
    std::int32_t total, unitsPerStep, barMaximum;
  };
  for (const Case& c : {Case{999, 1, 999}, Case{1000, 1, 1000}, Case{2600, 2, 1300}, Case{5000000, 5000, 1000}}) {
    CTaskProgressDlg dlg;
    dlg.Begin("Reading", true, c.total);
    ASSERT_NE(dlg.GetProgressBar(), nullptr) << c.total;
    EXPECT_EQ(dlg.UnitsPerStep(), c.unitsPerStep) << c.total;
    EXPECT_EQ(dlg.GetProgressBar()->maximum(), c.barMaximum) << c.total;
    EXPECT_EQ(dlg.GetProgressBar()->value(), 0) << c.total;
    EXPECT_TRUE(dlg.IsRunning());
  }
  // Five units at two a step: two steps, one unit carried.
  CTaskProgressDlg dlg;
  dlg.Begin("Reading", true, 2600);
  EXPECT_EQ(dlg.Advance(5), 0);
  EXPECT_EQ(dlg.GetProgressBar()->value(), 2);
  EXPECT_EQ(dlg.AccumulatedUnits(), 1);
  EXPECT_EQ(dlg.Advance(1), 0);
  EXPECT_EQ(dlg.GetProgressBar()->value(), 3);
  dlg.End();
  EXPECT_FALSE(dlg.IsRunning());
  EXPECT_EQ(dlg.TaskTotal(), 0);
  ASSERT_NE(dlg.GetWindow(), nullptr);  // the window stays for the next task
}

TEST_F(ProgressFixture, AnEmptyOrNegativeTaskShowsNothing) {
  ShowMain();
  for (std::int32_t total : {0, -5}) {
    CTaskProgressDlg dlg;
    dlg.Begin("Nothing", true, total);
    EXPECT_EQ(dlg.GetWindow(), nullptr);
    EXPECT_EQ(dlg.Advance(100), 0);
    dlg.End();
    EXPECT_EQ(dlg.GetWindow(), nullptr);
  }
}

TEST_F(ProgressFixture, TheBarStartsOverPastItsMaximum) {
  CTaskProgressDlg dlg;
  dlg.Start("Exporting", true, 50, 1);
  for (int i = 0; i < 50; ++i) dlg.Pump();
  EXPECT_EQ(dlg.GetProgressBar()->value(), 50);
  dlg.Pump();
  EXPECT_EQ(dlg.GetProgressBar()->value(), 0);
  // Pump does nothing once the task ended.
  dlg.End();
  dlg.Pump();
  EXPECT_EQ(dlg.BarPosition(), 0);
}

TEST_F(ProgressFixture, TheWindowShowsOnlyOverAVisibleMainWindow) {
  {
    CTaskProgressDlg dlg;  // a program started for automation
    dlg.Begin("Converting", true, 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(dlg.Advance(1), 0);
    EXPECT_FALSE(dlg.GetWindow()->isVisible());
    EXPECT_EQ(dlg.GetProgressBar()->value(), 10);
  }
  ShowMain();
  CTaskProgressDlg dlg;
  dlg.Begin("Converting", false, 10);
  platform::Dialog* window = dlg.GetWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle().toStdString(), "Converting");
  EXPECT_EQ(window->TemplateId(), 206u);
  EXPECT_TRUE(window->isModal());
  const QPoint offCentre = window->frameGeometry().center() - main_.frameGeometry().center();
  EXPECT_LE(offCentre.manhattanLength(), 2);
  dlg.End();
  EXPECT_FALSE(window->isVisible());
  dlg.Begin("Again", false, 10);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle().toStdString(), "Again");
}

// The window shows its caption whole over the bar, and it is drawn when it
// shows and at each step of its bar while the work holds the thread (no
// event is handled in between): the screen holds the window's picture.
TEST_F(ProgressFixture, TheWindowIsDrawnWithItsCaptionAtItsStartAndAtEachStep) {
  ShowMain();
  platform::PumpUiEvents();
  CTaskProgressDlg dlg;
  const std::string caption = "Reading Request/Descriptor definition files...";
  dlg.Start(caption, false, 4, 1);
  platform::Dialog* window = dlg.GetWindow();
  ASSERT_NE(window, nullptr);
  auto* line = window->findChild<QLabel*>("caption");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text().toStdString(), caption);
  EXPECT_GE(line->width(), line->sizeHint().width());
  EXPECT_TRUE(window->rect().contains(line->geometry()));
  EXPECT_TRUE(window->rect().contains(dlg.GetProgressBar()->geometry()));
  const auto picture = [](const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_RGB32); };
  const auto onScreen = [&] { return picture(window->screen()->grabWindow(window->winId())); };
  EXPECT_TRUE(onScreen() == picture(window->grab())) << "not drawn when shown";
  for (int step = 1; step <= 4; ++step) {
    dlg.SetBarPosition(step);
    EXPECT_TRUE(onScreen() == picture(window->grab())) << "not drawn at step " << step;
  }
}

TEST_F(ProgressFixture, CancelAndEscWhileCancellable) {
  ShowMain();
  // Not cancellable: the button is disabled and Esc is ignored.
  {
    CTaskProgressDlg dlg;
    dlg.Begin("Saving", false, 100);
    auto* cancel = dlg.GetWindow()->Item<QPushButton>(platform::IDCANCEL);
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_EQ(cancel->text().toStdString(), "&Cancel");
    PressEsc(dlg.GetWindow());
    EXPECT_EQ(dlg.Advance(1), 0);
    EXPECT_EQ(dlg.Advance(1), 0);
    EXPECT_FALSE(dlg.CancelRequested());
  }
  // Cancellable: Esc handled during a step is reported by that Advance,
  // and by every later one.
  {
    CTaskProgressDlg dlg;
    dlg.Begin("Saving", true, 100);
    PressEsc(dlg.GetWindow());
    EXPECT_EQ(dlg.Advance(1), 1);
    EXPECT_EQ(dlg.Advance(1), 1);
    EXPECT_TRUE(dlg.GetWindow()->isVisible());  // the window stays
    // The request lasts for the object's life.
    dlg.End();
    dlg.Begin("Next", true, 100);
    EXPECT_EQ(dlg.Advance(1), 1);
  }
  // The Cancel button.
  {
    CTaskProgressDlg dlg;
    dlg.Start("Downloading", true, 10, 1);
    dlg.GetWindow()->Item<QPushButton>(platform::IDCANCEL)->click();
    dlg.Pump();
    EXPECT_TRUE(dlg.CancelRequested());
    EXPECT_TRUE(dlg.GetWindow()->isVisible());
  }
}

TEST_F(ProgressFixture, ReporterBeforeBeginAndOnTheUserInterfaceThread) {
  CTaskProgress idle;
  EXPECT_EQ(idle.IsCancelled(), 0);
  EXPECT_EQ(idle.Advance(10), 0);
  EXPECT_EQ(idle.GetMode(), CTaskProgress::modeNone);

  // On the user-interface thread a job thread given makes no difference.
  FunctionJobThread thread;
  CTaskProgress progress;
  progress.Begin("Decoding transactions", true, 3000, &thread);
  EXPECT_EQ(progress.GetMode(), CTaskProgress::modeWindow);
  auto* dlg = dynamic_cast<CTaskProgressDlg*>(progress.Window());
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->GetProgressBar()->maximum(), 1000);
  EXPECT_EQ(progress.Advance(9), 0);
  EXPECT_EQ(dlg->GetProgressBar()->value(), 3);
  dlg->GetWindow()->Item<QPushButton>(platform::IDCANCEL)->click();
  EXPECT_EQ(progress.IsCancelled(), 1);
  EXPECT_EQ(progress.Advance(1), 1);
  progress.End();
  EXPECT_FALSE(dlg->IsRunning());
}

TEST_F(ProgressFixture, WithoutAUserInterfaceTheWindowOnlyCounts) {
  UninstallTaskProgressWindows();
  CTaskProgress progress;
  progress.Begin("Reading", true, 2600, nullptr);
  ASSERT_EQ(progress.GetMode(), CTaskProgress::modeWindow);
  EXPECT_EQ(dynamic_cast<CTaskProgressDlg*>(progress.Window()), nullptr);
  EXPECT_EQ(progress.Advance(7), 0);
  EXPECT_EQ(progress.Window()->BarMaximum(), 1300);
  EXPECT_EQ(progress.Window()->BarPosition(), 3);
  EXPECT_EQ(progress.UnitsDone(), 7u);
}

TEST_F(ProgressFixture, BackgroundJobReportsIntoItsSlot) {
  platform::QueueTarget notify;
  FunctionJobThread thread;
  thread.notify = &notify;
  std::vector<int> results;
  int mode = -1;
  std::uint32_t total = 1000;
  thread.job = [&](FunctionJobThread& t) {
    CTaskProgress progress;
    progress.Begin("Building transfers", true, total, &t);
    mode = progress.GetMode();
    for (std::uint32_t i = 0; i < total; ++i) results.push_back(progress.Advance(1));
    progress.End();
  };
  RunJob(thread);
  EXPECT_EQ(mode, CTaskProgress::modeJobSlot);
  EXPECT_EQ(std::count(results.begin(), results.end(), 0), 1000);
  JobStatus status;
  thread.GetSlot(0).GetStatus(status);
  EXPECT_EQ(status.text, "Building transfers");
  EXPECT_EQ(status.value, 100);
  // The caption, one notification per whole percent, and the job's end.
  EXPECT_EQ(notify.queue().Size(), 1u + 100u + 1u);

  // A percentage that does not change sends nothing: 3 units of 1000000.
  while (notify.queue().Size() > 0) {
    platform::Message m;
    notify.queue().Peek(m, true);
  }
  thread.job = [&](FunctionJobThread& t) {
    CTaskProgress progress;
    progress.Begin("Reading", true, 1000000, &t);
    for (int i = 0; i < 3; ++i) progress.Advance(1);
  };
  RunJob(thread);
  EXPECT_EQ(notify.queue().Size(), 2u);  // the caption and the end
}

TEST_F(ProgressFixture, CancelledOrEndedSlotStopsTheJob) {
  FunctionJobThread thread;
  std::vector<int> seen;
  thread.job = [&](FunctionJobThread& t) {
    CTaskProgress progress;
    progress.Begin("Searching", true, 10, &t);
    seen.push_back(progress.Advance(1));
    t.GetSlot(0).Cancel(false);
    seen.push_back(progress.IsCancelled());
    seen.push_back(progress.Advance(1));
    // A slot that no longer runs stops the work, but is not a cancel.
    t.GetSlot(0).SetIdle();
    seen.push_back(progress.Advance(1));
    seen.push_back(progress.IsCancelled());
  };
  RunJob(thread);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 1, 1, 0}));
}

TEST_F(ProgressFixture, AJobThatTheUserWaitsForOpensItsWindow) {
  ShowMain();
  FunctionJobThread thread;
  platform::Event halfway, resume;
  std::atomic<int> modeBefore{-1}, modeAfter{-1}, afterCancel{-1};
  thread.job = [&](FunctionJobThread& t) {
    CTaskProgress progress;
    progress.Begin("Decoding", true, 400, &t);
    modeBefore = progress.GetMode();
    for (int i = 0; i < 100; ++i) progress.Advance(1);
    t.SetSlotPriority(0, true);  // the user-interface thread starts waiting
    progress.Advance(1);
    modeAfter = progress.GetMode();
    halfway.Set();
    resume.Wait(10000);
    afterCancel = progress.Advance(1);
    progress.End();
  };
  thread.GetSlot(0).Prepare();
  thread.Start();
  thread.Post(kJobMessage);

  // The window belongs to the user-interface thread, which keeps pumping
  // while it waits.
  platform::Dialog* window = nullptr;
  ASSERT_TRUE(platform::PumpingWaitUntil(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          auto* d = dynamic_cast<platform::Dialog*>(w);
          if (d != nullptr && d->TemplateId() == 206 && d->isVisible()) window = d;
        }
        return window != nullptr && halfway.IsSet();
      },
      10000));
  platform::PumpUiEvents();
  EXPECT_EQ(modeBefore, CTaskProgress::modeJobSlot);
  EXPECT_EQ(modeAfter, CTaskProgress::modeWindow);
  EXPECT_EQ(window->windowTitle().toStdString(), "Decoding");
  auto* bar = window->Item<QProgressBar>(1101);
  EXPECT_EQ(bar->maximum(), 400);
  EXPECT_EQ(bar->value(), 101);  // the work done in the background shows
  window->Item<QPushButton>(platform::IDCANCEL)->click();
  resume.Set();
  thread.GetSlot(0).WaitIdle(10000);
  EXPECT_EQ(afterCancel, 1);
  platform::PumpUiEvents();
}

}  // namespace
