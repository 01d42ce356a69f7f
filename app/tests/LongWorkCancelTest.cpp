// Long work on a trace as a user stops it: the command reached by its keys
// in the program's window, its dialogs answered through their hooks, and
// the progress window's Cancel clicked (or Esc pressed on it) as soon as it
// shows, or as the walk under it ends. The work stops there: an older file
// of the name stays as it was, nothing new is left beside it, and the
// trace's keys move the rows again. The traces are small. The
// *OnXServer suite clicks with the X server's pointer (xdotool), as the
// window system delivers a click while the work runs (tools/testsupport/
// on-xvfb, the CTest test CellTipsOnXServer).
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/CTaskProgressDlg.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "app/tests/OnXServer_p.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CUsbOldFileConvertor.h"
#include "documents/CUsbTraceFile.h"
#include "documents/CommandIds.h"
#include "documents/TaskProgressBridge.h"
#include "documents/tests/OlderProgramFile_p.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Messages.h"
#include "platform/core/Text.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/FloatingBars.h"
#include "tools/testsupport/ui/Waits.h"
#include "traceview/CChildFrame.h"
#include "traceview/CCompareEndpointsDlg.h"
#include "traceview/CExportDataDlg.h"
#include "traceview/CSaveRangeFileDlg.h"
#include "traceview/CTraceView.h"
#include "trace/ProgressReporter.h"

namespace {

using Texts = std::vector<std::string>;

void Wait(int ms) { platform::PumpingWaitUntil([] { return false; }, ms); }

// Device 1 echoes what it is sent: frames of an OUT to endpoint 2 and an IN
// from endpoint 1 with the same four bytes.
std::string EchoFrames(int frames, int channel = 0) {
  std::string text = "speed fs\nchannel " + std::to_string(channel) + "\n";
  for (int f = 0; f < frames; ++f) {
    text += "gap 900us\nSOF " + std::to_string(f % 2048) + "\n";
    text += "OUT 1 2\nDATA0 01 02 03 04\nACK\nIN 1 1\nDATA1 01 02 03 04\nACK\n";
  }
  return text;
}

// The files of a folder, by name.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Clicks the Cancel button of a window (false when it has none).
bool ClickCancel(QWidget* window) {
  for (QPushButton* button : window->findChildren<QPushButton*>()) {
    if (button->text() != "&Cancel") continue;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
  }
  return false;
}

// The program's progress window, whose Cancel is clicked as the window
// closes at the end of the walk under it: as a click that comes in while
// the walk takes its last step, it is seen only by a look at the window's
// cancel after the walk.
class CancelledAsTheWalkEnds : public CTaskProgressDlg {
 public:
  CancelledAsTheWalkEnds(const QString& caption, bool* pressed) : caption_(caption), pressed_(pressed) {}

 protected:
  void HideWindow() override {
    QWidget* window = GetWindow();
    if (!*pressed_ && window != nullptr && window->isVisible() && window->windowTitle() == caption_)
      *pressed_ = ClickCancel(window);
    CTaskProgressDlg::HideWindow();
  }

 private:
  QString caption_;
  bool* pressed_;
};

// The progress window captioned `caption` while it shows: at its first
// sight its Cancel is clicked, or Esc is pressed on it; or its Cancel is
// clicked as the walk under it ends.
class CancelAtFirstSight {
 public:
  // A click sent to the button, Esc sent to the window, a click of the X
  // server's pointer on the button (xdotool; on an X server only), or a
  // click sent to the button at the walk's last step.
  enum How { kClick, kEscape, kPointerClick, kClickAsTheWalkEnds };
  CancelAtFirstSight(const std::string& caption, How how) : caption_(QString::fromStdString(caption)), how_(how) {
    if (how_ == kClickAsTheWalkEnds) {
      previous_ = SetTaskProgressWindowFactory([this]() -> std::unique_ptr<TaskProgressWindow> {
        if (platform::IsUiThread()) return std::make_unique<CancelledAsTheWalkEnds>(caption_, &pressed_);
        return previous_();
      });
      return;
    }
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
    timer_.start();
  }
  ~CancelAtFirstSight() {
    if (how_ == kClickAsTheWalkEnds) SetTaskProgressWindowFactory(previous_);
  }
  bool Pressed() const { return pressed_; }
  // Whether a window of the caption still shows.
  bool Showing() const { return Window() != nullptr; }

 private:
  QWidget* Window() const {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == caption_) return w;
    return nullptr;
  }
  void Look() {
    if (pressed_) return;
    QWidget* window = Window();
    if (window == nullptr) return;
    pressed_ = true;
    timer_.stop();
    if (how_ == kEscape) {
      QTest::keyClick(window, Qt::Key_Escape);
      return;
    }
    if (how_ == kClick) {
      ClickCancel(window);
      return;
    }
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
      if (button->text() != "&Cancel") continue;
      if (!testsupport::Xdotool(testsupport::PointerAt(button->mapToGlobal(button->rect().center())) << "click"
                                                                                                      << "1")) {
        ADD_FAILURE() << "xdotool did not click";
      }
    }
  }

  QString caption_;
  How how_;
  QTimer timer_;
  bool pressed_ = false;
  TaskProgressWindowFactory previous_;
};

class LongWorkCancelTest : public apptest::ProgramSettingsTest {
 protected:
  void SetUp() override {
    apptest::ProgramSettingsTest::SetUp();
    app_ = std::make_unique<apptest::TestAnalyzerApp>();
    ASSERT_TRUE(app_->InitInstance());
    frame_ = app_->Frame();
    // The progress windows show over a shown main window only.
    frame_->show();
    frame_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame_));
  }
  void TearDown() override {
    platform::Dialog::SetModalHandler(nullptr);
    platform::SetFileDialogHandler(nullptr);
    CSaveRangeFileDlg::SetModalHandler(nullptr);
    app_.reset();
    apptest::ProgramSettingsTest::TearDown();
  }

  // Opens the trace and gives its rows the keyboard.
  bool Open(const std::string& path) {
    if (app_->OpenDocumentFile(path) == nullptr) return false;
    return TakeRows();
  }
  bool TakeRows() {
    auto* child = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
    if (child == nullptr) return false;
    apptest::SettleChildFrame(child);
    view_ = dynamic_cast<CTraceView*>(child->GetTraceView());
    if (view_ == nullptr) return false;
    QTest::mouseClick(view_, Qt::LeftButton, {}, QPoint(view_->width() - 40, 20));
    Wait(50);
    return QApplication::focusWidget() == view_;
  }
  // A key as the keyboard sends it: to the window that has the keyboard.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWindow* window = QGuiApplication::focusWindow();
    QTest::keyClick(window != nullptr ? window : frame_->windowHandle(), key, modifiers);
    Wait(50);
  }
  // A menu command by its keys (Alt and the menu's letter, then the
  // items' letters); the work it starts has ended when this returns.
  void MenuKeys(Qt::Key menu, std::initializer_list<Qt::Key> items, const CancelAtFirstSight& watch) {
    Key(menu, Qt::AltModifier);
    for (Qt::Key item : items) Key(item);
    testsupport::WaitFor([&] { return !watch.Showing() && QApplication::activePopupWidget() == nullptr; },
                         "the end of the work");
  }
  // Whether Ctrl+End and Ctrl+Home move the rows of the active trace.
  std::string RowKeys() {
    if (view_ == nullptr) return "no trace";
    std::string failed;
    Key(Qt::Key_End, Qt::ControlModifier);
    if (ItemIndex(view_->GetTopItem()) <= 0) failed += " Ctrl+End";
    Key(Qt::Key_Home, Qt::ControlModifier);
    if (ItemIndex(view_->GetTopItem()) != 0) failed += " Ctrl+Home";
    return failed;
  }

  std::unique_ptr<apptest::TestAnalyzerApp> app_;
  CUsbMainFrame* frame_ = nullptr;
  CTraceView* view_ = nullptr;
};

// The commands below, with their Cancel at the first sight of the progress
// window and as the walk under it ends: a Cancel at the walk's last step
// ends the command as well (no later walk starts, nothing is written).
class LongWorkCancelMomentTest : public LongWorkCancelTest, public ::testing::WithParamInterface<bool> {
 protected:
  CancelAtFirstSight::How How(CancelAtFirstSight::How atFirstSight) const {
    return GetParam() ? CancelAtFirstSight::kClickAsTheWalkEnds : atFirstSight;
  }
};

INSTANTIATE_TEST_SUITE_P(Moments, LongWorkCancelMomentTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "AsTheWalkEnds" : "AtFirstSight");
                         });

// File > Export > Packets to Text and Packets to .CSV over the whole trace
// onto an older file: Cancel stops the export, the rows written so far go
// with it and the older file stays.
TEST_P(LongWorkCancelMomentTest, CancelOfARowsExportKeepsTheOldFile) {
  const struct {
    Qt::Key item;  // in File > Export
    const char* name;
    const char* trace;
  } exports[] = {{Qt::Key_P, "rows.txt", "text.usb"}, {Qt::Key_V, "rows.csv", "csv.usb"}};
  for (const auto& e : exports) {
    SCOPED_TRACE(e.name);
    testsupport::TestFolder folder;
    ASSERT_TRUE(Open(apptest::MakeTrace(e.trace, EchoFrames(2000))));
    const std::string target = folder / e.name;
    std::ofstream(target) << "the user's rows";
    platform::Dialog::SetModalHandler([](platform::Dialog& d) {
      d.ClickButton(platform::IDOK);  // the range as proposed: the whole trace
      return platform::IDCANCEL;
    });
    platform::SetFileDialogHandler([&](platform::FileDialogRequest&) { return std::vector<std::string>{target}; });
    CancelAtFirstSight cancel("Exporting to text...", How(CancelAtFirstSight::kClick));
    MenuKeys(Qt::Key_F, {Qt::Key_T, e.item}, cancel);
    EXPECT_TRUE(cancel.Pressed());
    EXPECT_TRUE(apptest::ReadFile(target) == "the user's rows") << "the old file was replaced";
    EXPECT_EQ(FilesIn(folder.path()), Texts{e.name});
    EXPECT_EQ(RowKeys(), "");
  }
}

// File > Export > Data of the transfers shown (Ctrl+4 shows them) onto an
// older file: Cancel stops it with the program's message, and the data
// written so far goes with it.
TEST_P(LongWorkCancelMomentTest, CancelOfTheDataExportKeepsTheOldFile) {
  testsupport::TestFolder folder;
  ASSERT_TRUE(Open(apptest::MakeTrace("data.usb", EchoFrames(2000))));
  Key(Qt::Key_4, Qt::ControlModifier);
  // The decoding of the level shows a progress window; offscreen, with no
  // window manager, the main window is not activated again after it.
  frame_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame_));
  ASSERT_TRUE(TakeRows());
  const std::string target = folder / "data.txt";
  std::ofstream(target) << "the user's data";
  platform::Dialog::SetModalHandler([](platform::Dialog& d) {
    if (dynamic_cast<CExportDataDlg*>(&d) != nullptr) d.SetDlgItemText(CExportDataDlg::kAddressEdit, "1");
    d.ClickButton(platform::IDOK);  // the settings, then the range as proposed
    return platform::IDCANCEL;
  });
  platform::SetFileDialogHandler([&](platform::FileDialogRequest&) { return std::vector<std::string>{target}; });
  platform::RecordingMessageBoxes boxes;
  CancelAtFirstSight cancel("Exporting data...", How(CancelAtFirstSight::kClick));
  MenuKeys(Qt::Key_F, {Qt::Key_T, Qt::Key_D}, cancel);
  EXPECT_TRUE(cancel.Pressed());
  EXPECT_EQ(boxes.Texts(), Texts{"Export Cancelled by User."});
  EXPECT_TRUE(apptest::ReadFile(target) == "the user's data") << "the old file was replaced";
  EXPECT_EQ(FilesIn(folder.path()), Texts{"data.txt"});
}

// File > Save As with "Save Range", the whole trace onto an older trace
// file: Cancel in "Saving File" keeps the older file.
TEST_P(LongWorkCancelMomentTest, CancelOfASavedRangeKeepsTheOldFile) {
  testsupport::TestFolder folder;
  const std::string trace = apptest::MakeTrace("range.usb", EchoFrames(2000));
  ASSERT_TRUE(Open(trace));
  const std::string target = folder / "part.usb";
  std::ofstream(target) << "the user's trace";
  CSaveRangeFileDlg::SetModalHandler([&](CSaveRangeFileDlg& d) {
    d.ClickPanelButton(CSaveRangeFileDlg::kSaveRangeId);
    return d.AcceptPath(target) ? platform::IDOK : platform::IDCANCEL;
  });
  platform::RecordingMessageBoxes boxes;
  CancelAtFirstSight cancel("Saving File", How(CancelAtFirstSight::kClick));
  MenuKeys(Qt::Key_F, {Qt::Key_A}, cancel);
  EXPECT_TRUE(cancel.Pressed());
  EXPECT_EQ(boxes.Texts(), Texts{});
  EXPECT_TRUE(apptest::ReadFile(target) == "the user's trace") << "the old file was replaced";
  EXPECT_EQ(FilesIn(folder.path()), Texts{"part.usb"});
  EXPECT_EQ(RowKeys(), "");
}

// File > Merge Trace Files of two channel traces onto an older merged file:
// Cancel in "Merging Files" ends the merge without a file, as the program
// says, and the older file stays.
TEST_P(LongWorkCancelMomentTest, CancelOfAMergeKeepsTheOldMergedFile) {
  testsupport::TestFolder folder;
  std::string error;
  ASSERT_TRUE(WriteUsbSynthTrace(EchoFrames(1500, 0), folder / "bus_0.usb", 0, &error, 9)) << error;
  ASSERT_TRUE(WriteUsbSynthTrace(EchoFrames(1500, 1), folder / "bus_1.usb", 0, &error, 9)) << error;
  const std::string merged = folder / "bus_merged.usb";
  std::ofstream(merged) << "the user's merged trace";
  ASSERT_TRUE(Open(apptest::MakeTrace("other.usb", EchoFrames(10))));
  platform::SetFileDialogHandler([&](platform::FileDialogRequest& r) {
    return std::vector<std::string>{r.fileName.empty() ? folder / "bus_0.usb" : r.fileName};
  });
  platform::RecordingMessageBoxes boxes;
  boxes.QueueAnswer(platform::IDYES);  // "Confirm Merge?"
  CancelAtFirstSight cancel("Merging Files", How(CancelAtFirstSight::kClick));
  MenuKeys(Qt::Key_F, {Qt::Key_G}, cancel);
  EXPECT_TRUE(cancel.Pressed());
  Texts texts = boxes.Texts();
  if (!texts.empty()) texts.erase(texts.begin());  // the confirmation
  EXPECT_EQ(texts, Texts{"Merged file not created."});
  EXPECT_TRUE(apptest::ReadFile(merged) == "the user's merged trace") << "the old file was replaced";
  EXPECT_EQ(FilesIn(folder.path()), (Texts{"bus_0.usb", "bus_1.usb", "bus_merged.usb"}));
  EXPECT_EQ(RowKeys(), "");
}

// File > Export > Packets to Device Emulation Traffic Generator: the pass
// over the range that checks its devices, before the file is asked for,
// shows the export's progress window; its Cancel ends the command there.
TEST_P(LongWorkCancelMomentTest, CancelOfTheGeneratorExportEndsItBeforeTheFileIsAskedFor) {
  testsupport::TestFolder folder;
  ASSERT_TRUE(Open(apptest::MakeTrace("echo.usb", EchoFrames(2000))));
  platform::Dialog::SetModalHandler([](platform::Dialog& d) {
    d.ClickButton(platform::IDOK);  // the options as offered
    return platform::IDCANCEL;
  });
  bool asked = false;
  platform::SetFileDialogHandler([&](platform::FileDialogRequest&) {
    asked = true;
    return std::vector<std::string>{folder / "echo.utg"};
  });
  platform::RecordingMessageBoxes boxes;
  CancelAtFirstSight cancel("Exporting to Generator Text File...", How(CancelAtFirstSight::kEscape));
  MenuKeys(Qt::Key_F, {Qt::Key_T, Qt::Key_G}, cancel);
  EXPECT_TRUE(cancel.Pressed());
  EXPECT_FALSE(asked);
  EXPECT_EQ(boxes.Texts(), Texts{"This will export only Packets, NOT Transactions."});
  EXPECT_TRUE(FilesIn(folder.path()).empty());
  EXPECT_EQ(RowKeys(), "");
}

// File > Compare Endpoint Data of device 1's OUT and IN data: the
// comparison shows its progress; Esc on it (or its Cancel as the walk
// ends) stops it without a summary or a results file.
TEST_P(LongWorkCancelMomentTest, CancelOfTheEndpointComparisonStopsIt) {
  ASSERT_TRUE(Open(apptest::MakeTrace("compare.usb", EchoFrames(3000))));
  platform::Dialog::SetModalHandler([](platform::Dialog& d) {
    auto* dialog = dynamic_cast<CCompareEndpointsDlg*>(&d);
    if (dialog == nullptr) {
      ADD_FAILURE() << "a dialog " << d.windowTitle().toStdString();
      return platform::IDCANCEL;
    }
    // The two endpoints the trace holds, on the address/endpoint list.
    for (QListWidget* list : dialog->findChildren<QListWidget*>())
      for (int i = 0; i < list->count(); ++i) list->item(i)->setSelected(true);
    dialog->CheckDlgButton(CCompareEndpointsDlg::kSaveId, 1);
    d.ClickButton(platform::IDOK);
    return platform::IDCANCEL;
  });
  platform::RecordingMessageBoxes boxes;
  CancelAtFirstSight cancel("Comparing Endpoint Data...", How(CancelAtFirstSight::kEscape));
  MenuKeys(Qt::Key_F, {Qt::Key_M}, cancel);
  EXPECT_TRUE(cancel.Pressed());
  EXPECT_EQ(boxes.Texts(), Texts{});
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(platform::UserDataFolder()) /
                                       "compare_EndpointCompare.txt"));
  EXPECT_EQ(RowKeys(), "");
}

// File > Open of a trace of the older program, converted as offered: Esc
// on "Converting File" ends the conversion after the packets converted so
// far, which the converted trace then holds.
TEST_F(LongWorkCancelTest, EscOnTheConversionOfAnOlderTraceEndsItEarly) {
  testsupport::TestFolder folder;
  oldertest::OlderFile older;
  older.packets = 6000;
  older.words[0] = older.packets;
  older.words[9] = -1;  // one channel
  {
    const std::vector<std::uint8_t> bytes = older.Build();
    std::ofstream(folder / "old.usb", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ASSERT_TRUE(Open(apptest::MakeTrace("first.usb", EchoFrames(10))));
  platform::SetFileDialogHandler([&](platform::FileDialogRequest&) { return std::vector<std::string>{folder / "old.usb"}; });
  platform::RecordingMessageBoxes boxes;
  boxes.QueueAnswer(platform::IDYES);  // convert it
  boxes.QueueAnswer(platform::IDYES);  // a full-speed branch
  CancelAtFirstSight cancel("Converting File", CancelAtFirstSight::kEscape);
  MenuKeys(Qt::Key_F, {Qt::Key_O}, cancel);
  EXPECT_TRUE(cancel.Pressed());
  ASSERT_EQ(boxes.Texts().size(), 2u);
  EXPECT_EQ(boxes.Texts()[1], CUsbOldFileConvertor::kFullSpeedQuestionText);
  ASSERT_TRUE(TakeRows());
  auto* child = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
  CAnalyzerDoc* converted = child != nullptr ? child->GetAnalyzerDoc() : nullptr;
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(std::filesystem::path(converted->GetPathName()).filename(), "convert.usb");
  const std::uint32_t packets = converted->GetHeader()->GetItemCount();
  EXPECT_GT(packets, 0u);
  EXPECT_LT(packets, 6000u);
  EXPECT_EQ(RowKeys(), "");
}

// A walk whose items are slow, as the data export of large transfers is:
// one step of its bar (a thousandth of the walk) takes seconds. A click on
// Cancel while the first step runs is answered within it, before even the
// next batch of items (at most 512) that the walk reports at once.
TEST_F(LongWorkCancelTest, CancelIsAnsweredWithinAStepOfTheBar) {
  InstallTaskProgressReporter();  // the program's own (a document installs it once)
  constexpr std::uint32_t kItemsPerStep = 2000;
  constexpr std::uint32_t kBatch = 512;
  std::uint32_t done = 0;
  bool pressed = false;
  // Clicks Cancel once the walk has begun (the window shows before it).
  QTimer clicker;
  clicker.setInterval(5);
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    if (pressed || done == 0) return;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == "Walking...") pressed = ClickCancel(w);
  });
  clicker.start();
  std::unique_ptr<ProgressReporter> progress = CreateProgressReporter();
  progress->Begin("Walking...", true, 1000 * kItemsPerStep, nullptr);
  bool stopped = false;
  while (done < 2 * kItemsPerStep) {
    // The item's own work: a millisecond.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    while (std::chrono::steady_clock::now() < until) {
    }
    ++done;
    if (progress->Advance(1)) {
      stopped = true;
      break;
    }
  }
  progress->End();
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(stopped);
  EXPECT_LT(done, kBatch) << "the Cancel waited for the walk's next report";
}

// The trace closed (File > Close's route, which an automation client's
// Close takes too) or the program's main window closed (as at the end of a
// session) while the CSV export runs: the export stops, the older file
// stays, and the window closes once the export has returned.
TEST_F(LongWorkCancelTest, ClosingTheTraceOrTheProgramDuringAnExportStopsIt) {
  for (const bool program : {false, true}) {
    SCOPED_TRACE(program ? "the program" : "the trace");
    testsupport::TestFolder folder;
    ASSERT_TRUE(Open(apptest::MakeTrace("close.usb", EchoFrames(2000))));
    auto* child = dynamic_cast<CChildFrame*>(frame_->MDIGetActive());
    ASSERT_NE(child, nullptr);
    const QPointer<QWidget> sub = child->SubWindow();
    const std::string target = folder / "rows.csv";
    std::ofstream(target) << "the user's rows";
    platform::Dialog::SetModalHandler([](platform::Dialog& d) {
      d.ClickButton(platform::IDOK);
      return platform::IDCANCEL;
    });
    platform::SetFileDialogHandler([&](platform::FileDialogRequest&) { return std::vector<std::string>{target}; });
    bool closed = false;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (closed) return;
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->windowTitle() != "Exporting to text...") continue;
        closed = true;
        if (program) {
          frame_->close();
        } else {
          frame_->OnCommand(kCmdFileClose);
        }
        return;
      }
    });
    closer.start();
    Key(Qt::Key_F, Qt::AltModifier);
    Key(Qt::Key_T);
    Key(Qt::Key_V);
    testsupport::WaitFor(
        [&] {
          if (!closed) return false;
          return program ? !frame_->isVisible() : sub.isNull() || !sub->isVisible();
        },
        program ? "the program's end" : "the trace's close");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(apptest::ReadFile(target) == "the user's rows") << "the old file was replaced";
    EXPECT_EQ(FilesIn(folder.path()), Texts{"rows.csv"});
  }
}

// The same text export on an X server: a click of the pointer on Cancel,
// which the window system queues while the rows are written, stops it.
class LongWorkOnXServer : public apptest::OnXServerTest {};

TEST_F(LongWorkOnXServer, APointerClickOnCancelStopsTheTextExport) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CChildFrame* child = ShowTrace(app, apptest::MakeTrace("rows.usb", EchoFrames(8000)));
  ASSERT_NE(child, nullptr);
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  testsupport::TestFolder folder;
  const std::string target = folder / "rows.txt";
  std::ofstream(target) << "the user's text";
  platform::Dialog::SetModalHandler([](platform::Dialog& d) {
    d.ClickButton(platform::IDOK);
    return platform::IDCANCEL;
  });
  platform::SetFileDialogHandler([&](platform::FileDialogRequest&) { return std::vector<std::string>{target}; });
  CancelAtFirstSight cancel("Exporting to text...", CancelAtFirstSight::kPointerClick);
  // File > Export > Packets to Text, from the window's menu bar by keys.
  app.Frame()->activateWindow();
  QTest::qWaitForWindowActive(app.Frame());
  for (const char* key : {"alt+f", "t", "p"}) {
    ASSERT_TRUE(Xdotool({"key", key}));
    Wait(200);
  }
  testsupport::WaitFor([&] { return cancel.Pressed() && !cancel.Showing(); }, "the end of the export");
  platform::Dialog::SetModalHandler(nullptr);
  platform::SetFileDialogHandler(nullptr);
  EXPECT_TRUE(cancel.Pressed());
  EXPECT_TRUE(apptest::ReadFile(target) == "the user's text") << "the old file was replaced";
  EXPECT_EQ(FilesIn(folder.path()), Texts{"rows.txt"});
  // The rows answer the keyboard again.
  QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() - 40, 20));
  ASSERT_TRUE(Xdotool({"key", "ctrl+End"}));
  EXPECT_TRUE(testsupport::WaitFor([&] { return ItemIndex(view->GetTopItem()) > 0; }, "the rows at the trace's end"));
}

}  // namespace
