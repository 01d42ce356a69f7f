// USBDravo's progress window (its steps, Esc and Cancel, the quit request
// and the guard that keeps the rest of the program waiting), the bus reset
// prompt with the reset it sends.
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "device/DriverTransport.h"
#include "device/ScriptedTransport.h"
#include "legacy/dravo/CBusResetDlg.h"
#include "legacy/dravo/CProgressDlg.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/QtSupport.h"

using namespace legacy;

namespace {

struct TransportGuard {
  explicit TransportGuard(DriverTransport* t) : previous(SetDriverTransport(t)) {}
  ~TransportGuard() { SetDriverTransport(previous); }
  DriverTransport* previous;
};

struct ModalGuard {
  explicit ModalGuard(platform::Dialog::ModalHandler h) : previous(platform::Dialog::SetModalHandler(std::move(h))) {}
  ~ModalGuard() { platform::Dialog::SetModalHandler(previous); }
  platform::Dialog::ModalHandler previous;
};

// Counts the events of one kind that reach an object.
class EventCounter : public QObject {
 public:
  EventCounter(QObject* target, QEvent::Type type) : target_(target), type_(type) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~EventCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == target_ && event->type() == type_) {
      ++count;
      return type_ == QEvent::Quit;  // a quit is only counted here
    }
    return false;
  }

 private:
  QObject* target_;
  QEvent::Type type_;
};

TEST(DravoProgressWindow, StartsStepsAndStopsOnlyWhenAsked) {
  platform::EnsureQtApplication();
  CProgressDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), "Dialog");
  EXPECT_FALSE(dialog.m_bAbort);
  dialog.Start("Downloading traffic...", false, 20, 5, 20);
  EXPECT_EQ(dialog.windowTitle(), "Downloading traffic...");
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.ProgressBar()->value(), dialog.ProgressBar()->maximum());  // a full bar before any step
  EXPECT_FALSE(dialog.CancelButton()->isEnabled());
  dialog.StepIt();  // past the top the bar starts over
  EXPECT_EQ(dialog.ProgressBar()->value(), 0);
  dialog.StepIt();
  EXPECT_EQ(dialog.ProgressBar()->value(), 5);

  // With Cancel disabled, Esc still asks to stop, at the next step; the
  // window stays until its owner destroys it.
  QCoreApplication::postEvent(dialog.ProgressBar(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  EXPECT_FALSE(dialog.m_bAbort);
  dialog.StepIt();
  EXPECT_TRUE(dialog.m_bAbort);
  EXPECT_TRUE(dialog.isVisible());

  // A long caption shows whole.
  CProgressDlg second;
  second.Start("Reading Request/Descriptor definition files...", true, 10, 1, 0);
  EXPECT_GE(second.width(), platform::CaptionWidth(second, second.windowTitle()));
  second.CancelButton()->click();
  EXPECT_TRUE(second.m_bAbort);
  second.m_bAbort = false;
  second.close();  // closing the window asks to stop too, and it stays
  EXPECT_TRUE(second.m_bAbort);
  EXPECT_TRUE(second.isVisible());
}

TEST(DravoProgressWindow, OtherWindowsAndQuitWaitForTheWork) {
  platform::EnsureQtApplication();
  QPushButton other("other");
  other.show();
  int clicked = 0;
  QObject::connect(&other, &QPushButton::clicked, [&clicked] { ++clicked; });
  CProgressDlg dialog;
  dialog.Start("Walking", true, 100, 1, 0);

  // Input to another window is dropped while the step pumps; a quit
  // request ends the step's pumping and waits for the main loop.
  QCoreApplication::postEvent(&other, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier));
  QCoreApplication::postEvent(&other, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier));
  QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
  std::vector<int> order;
  bool ranInsidePump = false;
  QTimer::singleShot(0, [&] {
    // Work that must not run inside a step waits; later requests queue
    // behind it.
    CProgressDlg::RunOutsidePump(&dialog, [&] {
      ranInsidePump = CProgressDlg::Pumping();
      order.push_back(1);
    });
    CProgressDlg::RunOutsidePump(nullptr, [&] { order.push_back(2); });
  });
  dialog.StepIt();
  EXPECT_EQ(clicked, 0);
  EXPECT_TRUE(order.empty());
  EXPECT_FALSE(CProgressDlg::Pumping());
  dialog.StepIt();  // still in the work: nothing runs
  EXPECT_TRUE(order.empty());

  EventCounter quits(QCoreApplication::instance(), QEvent::Quit);
  QCoreApplication::processEvents();  // back in the main loop
  EXPECT_GE(quits.count, 1);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_FALSE(ranInsidePump);
}

TEST(DravoProgressWindow, TraceWalksShowIt) {
  platform::EnsureQtApplication();
  const WalkProgressFactory previous = InstallWalkProgressWindows();
  std::unique_ptr<WalkProgress> walk = MakeWalkProgress();
  SetWalkProgressFactory(previous);
  ASSERT_NE(walk, nullptr);
  auto shown = [] {
    QWidget* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "dialog159" && w->isVisible() && w->windowTitle() == "Searching...") found = w;
    return found;
  };
  walk->Start("Searching...", true, 20, 1, 0);
  QWidget* window = shown();
  ASSERT_NE(window, nullptr);
  walk->StepIt();
  EXPECT_EQ(window->findChild<QProgressBar*>("control1115")->value(), 1);
  EXPECT_FALSE(walk->Aborted());
  window->findChild<QPushButton*>("control2")->click();
  EXPECT_TRUE(walk->Aborted());
  walk->Hide();
  EXPECT_EQ(shown(), nullptr);
}

// ---------------------------------------------------------------- bus reset

struct ResetCase {
  const char* name;
  std::function<void(platform::Dialog&)> choose;
  int result;
  int value;  // of the vendor write 0 after the probe; -1: none
  int index;
};

TEST(DravoBusReset, SendsTheChosenResetAfterTheProbe) {
  platform::EnsureQtApplication();
  auto click = [](platform::Dialog& d, std::uint32_t id) { d.ClickButton(id); };
  const ResetCase cases[] = {
      {"default", [](platform::Dialog&) {}, 1, 3, 0},
      {"1995 expanded with gap and root",
       [&](platform::Dialog& d) {
         click(d, CBusResetDlg::kIdc1995);
         click(d, CBusResetDlg::kIdcAdvanced);
         click(d, CBusResetDlg::kIdcSendPhyConfig);
         click(d, CBusResetDlg::kIdcForceRoot);
       },
       1, 5, 63},
      {"1995 collapsed again: the gap counts no more, the root does",
       [&](platform::Dialog& d) {
         click(d, CBusResetDlg::kIdc1995);
         click(d, CBusResetDlg::kIdcAdvanced);
         click(d, CBusResetDlg::kIdcSendPhyConfig);
         click(d, CBusResetDlg::kIdcForceRoot);
         click(d, CBusResetDlg::kIdcAdvanced);
       },
       1, 5, 0},
      {"not a number",
       [&](platform::Dialog& d) {
         click(d, CBusResetDlg::kIdc1995);
         click(d, CBusResetDlg::kIdcAdvanced);
         click(d, CBusResetDlg::kIdcSendPhyConfig);
         d.SetDlgItemText(CBusResetDlg::kIdcGapCount, "x1");
       },
       1, 4, 0},
      {"external", [&](platform::Dialog& d) { click(d, CBusResetDlg::kIdcExternal); }, 1, -1, 0},
  };
  for (const ResetCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTransport unit;
    TransportGuard guard(&unit);
    platform::RecordingMessageBoxes boxes;
    bool advancedEnabled = true;
    ModalGuard modal([&](platform::Dialog& d) {
      advancedEnabled = d.GetDlgItem(CBusResetDlg::kIdcAdvanced)->isEnabled();
      c.choose(d);
      d.ClickButton(platform::IDOK);
      return platform::IDOK;
    });
    EXPECT_EQ(PerformBusReset({}, {}), c.result);
    EXPECT_FALSE(advancedEnabled);  // only the 1995 reset has advanced settings
    std::vector<ScriptedTransport::Call> resets;
    for (const auto& call : unit.Requests())
      if (call.request == 0) resets.push_back(call);
    ASSERT_EQ(unit.CountRequests(8), 1);
    if (c.value < 0) {
      EXPECT_TRUE(resets.empty());
      EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Perform external bus reset and press the button"});
    } else {
      ASSERT_EQ(resets.size(), 1u);
      EXPECT_EQ(resets[0].value, c.value);
      EXPECT_EQ(resets[0].index, c.index);
      EXPECT_TRUE(boxes.Texts().empty());
    }
  }
}

TEST(DravoBusReset, TitlesCancelAndAnAbsentUnit) {
  platform::EnsureQtApplication();
  ScriptedTransport unit;
  unit.present = false;
  TransportGuard guard(&unit);
  platform::RecordingMessageBoxes boxes;
  std::string title, text;
  ModalGuard modal([&](platform::Dialog& d) {
    title = d.windowTitle().toStdString();
    text = d.GetDlgItemText(CBusResetDlg::kIdcText);
    return platform::IDCANCEL;
  });
  EXPECT_EQ(PerformBusReset({}, {}), 0);
  EXPECT_EQ(title, "Tree Retrieving");
  EXPECT_EQ(text, "To retrieve a tree, choose Reset type and press OK");
  EXPECT_TRUE(unit.Requests().empty());
  // The prompt shows without a unit; the failure comes after OK.
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    title = d.windowTitle().toStdString();
    text = d.GetDlgItemText(CBusResetDlg::kIdcText);
    d.ClickButton(platform::IDOK);
    return platform::IDOK;
  });
  EXPECT_EQ(PerformBusReset("Perform Reset", "Please choose Reset type and press OK"), 0);
  EXPECT_EQ(title, "Perform Reset");
  EXPECT_EQ(text, "Please choose Reset type and press OK");
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "The analyzer device is not connected!");
  EXPECT_EQ(boxes.Shown()[0].caption, "No device");
}

}  // namespace
