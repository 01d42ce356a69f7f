// A recording run through the main frame against the simulated unit:
// Start, the state in the status bar, the upload, the channel traces opened
// as documents; failures and their texts.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTabBar>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <thread>

#include "app/CAdjustUploadDlg.h"
#include "app/CMainFrame_p.h"
#include "app/CRecordingMeter.h"
#include "app/CUsbAnalyzerApp.h"
#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "app/tests/UnpluggingUnit_p.h"
#include "controls/CCoreDockingControlBar.h"
#include "decoding/CClassDecodingManager.h"
#include "decoding/CDecoderAssociationSet.h"
#include "device/CAnalyzerDevice.h"
#include "platform/core/Profile.h"
#include "device/CUsbAnalyzerBoard.h"
#include "device/CUsbRecOptions.h"
#include "device/CUsbRecording.h"
#include "device/DeviceIds.h"
#include "device/DriverTransport.h"
#include "device/SimulatedUnit.h"
#include "device/dialogs/CCoreRecOptsGeneralPage.h"
#include "device/dialogs/CCoreRecOptsSheet.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CUsbTraceFile.h"
#include "documents/CommandIds.h"
#include "graphs/usb/CTraceBUFrame.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/ui/Application.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/HtmlCtrl.h"
#include "platform/ui/MdiChildWnd.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/WindowMessageIds.h"
#include "platform/ui/ModalLoop.h"
#include "tools/testsupport/HookGuard.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/Input.h"
#include "tools/tracetool/TraceTool.h"
#include "traceview/CCaptionMenu.h"
#include "traceview/CChildFrame.h"
#include "traceview/CExternalDataDlg.h"
#include "traceview/CTraceLine.h"
#include "traceview/CFileInfoDlg.h"
#include "traceview/CRequestEndpointAssociation.h"
#include "traceview/CUsbTraceView.h"

std::string RecordingErrorText(int code, CAnalyzerDevice* device);

namespace {

using RecApp = apptest::TestAnalyzerApp;

using apptest::TwoChannelMemory;

std::set<std::string> OpenPaths() {
  std::set<std::string> out;
  for (platform::DocTemplate* t : platform::Application::Current()->DocTemplates())
    for (platform::Document* d : t->Documents()) out.insert(d->GetPathName());
  return out;
}

// Pumps the frame's events until the condition holds (at most 20 s).
template <class Condition>
bool PumpUntil(Condition done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform::PumpUiEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A simulated unit whose recording pipe answers no read while it is held:
// an upload started meanwhile waits at its first block, however fast its
// thread runs, until the test lets it go (at the latest after 20 s, so that
// a test that fails before then still ends).
class HeldReads : public apptest::ForwardingUnit {
 public:
  explicit HeldReads(SimulatedUnit& unit) : ForwardingUnit(unit) {}
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }
  long Read(int handle, std::uint8_t* buffer, std::size_t length, int timeoutMs) override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      released_.wait_for(lock, std::chrono::seconds(20), [this] { return !held_; });
    }
    return ForwardingUnit::Read(handle, buffer, length, timeoutMs);
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = true;
};

class RecordingRun : public apptest::ProgramSettingsTest {
 protected:
  void SetUp() override {
    apptest::ProgramSettingsTest::SetUp();
    std::ofstream(folder / "mem.dat", std::ios::binary) << TwoChannelMemory(50);
    std::string error;
    ASSERT_TRUE(SimulatedUnit::Create(folder / "unit", SimulatedUnit::Settings{}, folder / "mem.dat", &error)) << error;
    unit = std::make_unique<SimulatedUnit>(folder / "unit");
    previous = SetDriverTransport(unit.get());
  }
  void TearDown() override {
    SetDriverTransport(previous);
    apptest::ProgramSettingsTest::TearDown();
  }

  // Records once through the program's own start from a new unit of the
  // settings that holds the memory file, and hands each trace that opens
  // (as many as traces) to check.
  void RecordFromNewUnit(const SimulatedUnit::Settings& settings, const std::string& memory, const std::string& trace,
                         std::size_t traces, const std::function<void(CUsbTraceFile&)>& check) {
    std::string error;
    ASSERT_TRUE(SimulatedUnit::Create(folder / "unit", settings, memory, &error)) << error;
    SimulatedUnit newUnit(folder / "unit");
    struct Plugged {
      explicit Plugged(DriverTransport* t, DriverTransport* after) : after_(after) { SetDriverTransport(t); }
      ~Plugged() { SetDriverTransport(after_); }
      DriverTransport* after_;
    } plugged(&newUnit, unit.get());
    platform::RecordingMessageBoxes boxes;
    RecApp app;
    ASSERT_TRUE(app.InitInstance());
    CUsbMainFrame* frame = app.Frame();
    GetCurrentRecordingOptions()->SetPathField(trace);
    ASSERT_EQ(frame->StartRecording(), 0) << ::testing::PrintToString(boxes.Texts());
    ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr && OpenPaths().size() == traces; }))
        << ::testing::PrintToString(boxes.Texts());
    for (platform::DocTemplate* t : platform::Application::Current()->DocTemplates()) {
      for (platform::Document* d : t->Documents()) {
        auto* doc = dynamic_cast<CUsbTraceFile*>(d);
        ASSERT_NE(doc, nullptr) << d->GetPathName();
        check(*doc);
      }
    }
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
  }

  // Puts a unit with a large memory in place of the fixture's, so that an
  // upload takes long enough to be held.
  void UseLargeUnit() {
    std::ofstream(folder / "big.dat", std::ios::binary) << TwoChannelMemory(20000);
    std::string error;
    ASSERT_TRUE(SimulatedUnit::Create(folder / "bigunit", SimulatedUnit::Settings{}, folder / "big.dat", &error))
        << error;
    auto large = std::make_unique<SimulatedUnit>(folder / "bigunit");
    SetDriverTransport(large.get());
    unit = std::move(large);
  }

  // Starts a recording through the frame and holds it in the middle of its
  // upload. The unit's reads wait until the upload is paused: under load
  // its thread could otherwise read the whole memory before the pause.
  void StartAndHoldUpload(CUsbMainFrame* frame, const platform::RecordingMessageBoxes& boxes) {
    held = std::make_unique<HeldReads>(*unit);
    SetDriverTransport(held.get());
    GetCurrentRecordingOptions()->SetPathField(folder / "bus.usb");
    ASSERT_EQ(frame->StartRecording(), 0) << ::testing::PrintToString(boxes.Texts());
    const bool paused = PumpUntil([&] {
      CUsbRecording* recording = frame->GetRecording();
      return recording != nullptr && recording->GetState() == CRecording::kUploading && recording->PauseUpload();
    });
    held->Release();
    ASSERT_TRUE(paused) << frame->GetRecordingState();
  }

  // The unit's clock stands still from here: it records nothing until the
  // time answered moves on.
  std::shared_ptr<std::chrono::steady_clock::time_point> FreezeUnitClock() {
    auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    unit->SetClock([now] { return *now; });
    return now;
  }

  // The main window shown and active, Record > Start chosen from the
  // keyboard.
  static void StartFromRecordMenu(CUsbMainFrame* frame) {
    if (!frame->isActiveWindow()) {
      frame->show();
      frame->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    }
    // The trace windows have built their rows (a window that builds them
    // closes the menus open meanwhile).
    for (CChildFrame* child : frame->findChildren<CChildFrame*>()) apptest::SettleChildFrame(child);
    QMenu* record = testsupport::OpenMenuByKey(frame, Qt::Key_R);
    ASSERT_NE(record, nullptr);
    QTest::keyClick(record, Qt::Key_S);
  }

  testsupport::TestFolder folder;
  std::unique_ptr<SimulatedUnit> unit;
  DriverTransport* previous = nullptr;
  std::unique_ptr<HeldReads> held;  // the unit, its reads held while an upload starts
};

}  // namespace

TEST_F(RecordingRun, AChannelTraceClosedBeforeItsMessageArrivesIsPassedOver) {
  // The program closes its documents (File > Exit) while the message of a
  // channel trace the upload opened is still on its way: the message names
  // a document that is gone.
  platform::RecordingMessageBoxes boxes;
  RecApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  platform::Document* closed = app.OpenDocumentFile(apptest::MakeTrace("bus_1.usb"));
  ASSERT_NE(closed, nullptr);
  frame->lastRecordingResult = 7;
  frame->Post(kMsgChannelDocument, reinterpret_cast<platform::WPARAM>(closed), 0);
  closed->OnCloseDocument();
  ASSERT_TRUE(PumpUntil([&] { return frame->lastRecordingResult == 0; }));
  EXPECT_TRUE(OpenPaths().empty());
  EXPECT_TRUE(boxes.Texts().empty());
}

// Upload Again repeats the last upload from the unit's memory: a new
// recording overwrites that memory, so once it starts there is nothing to
// repeat until its own upload has run (here it is aborted).
TEST_F(RecordingRun, ANewRecordingForgetsTheUploadThatUploadAgainWouldRepeat) {
  platform::RecordingMessageBoxes boxes;
  RecApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  GetCurrentRecordingOptions()->SetPathField(folder / "bus.usb");
  ASSERT_TRUE(frame->OnCommand(kCmdRecordStart));
  ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr && OpenPaths().size() == 2; }));
  frame->UpdateCommandUi();
  ASSERT_TRUE(frame->QueryCommandState(kCmdUploadAgain).enabled);
  ASSERT_TRUE(frame->OnCommand(kCmdRecordStart));
  ASSERT_NE(frame->GetRecording(), nullptr);
  frame->StopRecording(1);
  ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr; }));
  frame->UpdateCommandUi();
  EXPECT_FALSE(frame->QueryCommandState(kCmdUploadAgain).enabled);
}

TEST_F(RecordingRun, StartRecordsUploadsAndOpensBothChannelTraces) {
  platform::RecordingMessageBoxes boxes;
  RecApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  GetCurrentRecordingOptions()->SetPathField(folder / "bus.usb");

  ASSERT_TRUE(frame->OnCommand(kCmdRecordStart));
  ASSERT_EQ(frame->lastRecordingResult, 0) << ::testing::PrintToString(boxes.Texts());
  ASSERT_NE(frame->GetRecording(), nullptr);
  EXPECT_TRUE(frame->RecordingMeter()->isVisibleTo(frame));
  EXPECT_EQ(frame->RecordingMeter()->Recording(), frame->GetRecording());
  // A second start while this one runs changes nothing.
  EXPECT_EQ(frame->StartRecording(), 4);

  std::set<std::string> paneTexts;
  ASSERT_TRUE(PumpUntil([&] {
    paneTexts.insert(frame->GetPaneText(3));
    return frame->GetRecording() == nullptr && OpenPaths().size() == 2;
  })) << frame->GetRecordingState();
  const std::set<std::string> expected{folder / "bus_0.usb", folder / "bus_1.usb"};
  EXPECT_EQ(OpenPaths(), expected);
  // Started from the menu: not marked as an automation client's recording.
  for (platform::DocTemplate* t : platform::Application::Current()->DocTemplates())
    for (platform::Document* d : t->Documents()) {
      std::string info;
      dynamic_cast<CUsbTraceFile*>(d)->ShowFileInformation(info);
      EXPECT_EQ(info.find("Recorded using Automation API"), std::string::npos) << info;
    }
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
  EXPECT_TRUE(paneTexts.count("Uploading") + paneTexts.count("Triggered!") + paneTexts.count("Trigger?") > 0);
  // The display is cleared, and Upload Again takes Stop's place.
  EXPECT_EQ(frame->GetPaneText(3), "");
  EXPECT_EQ(frame->GetPaneText(4), "");
  EXPECT_FALSE(frame->RecordingMeter()->isVisibleTo(frame));
  EXPECT_EQ(frame->GetRecordingState(), -1);

  // Upload Again reads the same memory into the same traces: the whole
  // recording is under 0.05 MB, so its maximum shows as 0.0, and "Full
  // buffer" still takes every byte of it.
  app.CloseAllDocuments(true);
  std::string title, maximum;
  auto previousHandler = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    title = d.windowTitle().toStdString();
    maximum = d.GetDlgItemText(adjust_upload_ids::kMaxText);
    d.ClickButton(adjust_upload_ids::kFullBuffer);
    d.ClickButton(adjust_upload_ids::kUploadSelection);
    return platform::IDOK;
  });
  ASSERT_TRUE(frame->OnCommand(kCmdUploadAgain));
  platform::Dialog::SetModalHandler(previousHandler);
  EXPECT_EQ(title, "Upload again with new buffer settings");
  EXPECT_EQ(maximum, "0.0");
  ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr && OpenPaths().size() == 2; }))
      << ::testing::PrintToString(boxes.Texts());
  EXPECT_EQ(OpenPaths(), expected);
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
  for (platform::DocTemplate* t : platform::Application::Current()->DocTemplates())
    for (platform::Document* d : t->Documents())
      EXPECT_EQ(dynamic_cast<CUsbTraceFile*>(d)->GetPacketCount(), 50u) << d->GetPathName();
}

// With command logging on ("Misc" "AnalyzerCommandLogging"), each start
// begins a fresh activity log: the requests of an earlier run are gone.
TEST_F(RecordingRun, AStartWithCommandLoggingBeginsAFreshActivityLog) {
  platform::Profile::User().WriteInt("Misc", "AnalyzerCommandLogging", 1);
  const std::string log = CAnalyzerDevice::ActivityLogPath();
  std::ofstream(log) << "Command: from an earlier run\n";
  platform::RecordingMessageBoxes boxes;
  {
    RecApp app;
    ASSERT_TRUE(app.InitInstance());
    CUsbMainFrame* frame = app.Frame();
    GetCurrentRecordingOptions()->SetPathField(folder / "log.usb");
    ASSERT_TRUE(frame->OnCommand(kCmdRecordStart));
    ASSERT_EQ(frame->lastRecordingResult, 0) << ::testing::PrintToString(boxes.Texts());
    ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr && OpenPaths().size() == 2; }));
  }
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(log);
  EXPECT_EQ(text.find("from an earlier run"), std::string::npos);
  // The start's own requests are in it.
  EXPECT_NE(text.find("Command: SET_REC_CONTROL(0x05)"), std::string::npos) << text.substr(0, 300);
}

// A trace path whose folder cannot take a file: the user is asked for
// another name; Cancel gives up, OK names the file through the trace-file
// dialog and the recording runs into it.
TEST_F(RecordingRun, AnUnwritableTracePathAsksForAnotherFileName) {
  platform::RecordingMessageBoxes boxes;
  RecApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  const std::string unwritable = folder / "missing/bus.usb";
  const std::string question =
      "Cannot create trace file " + unwritable + "\n\nDo you want to specify a different file name?";
  GetCurrentRecordingOptions()->SetPathField(unwritable);
  boxes.Clear();
  boxes.QueueAnswer(platform::IDCANCEL);
  frame->StartRecording();
  EXPECT_EQ(frame->GetRecording(), nullptr);
  ASSERT_EQ(boxes.Texts(), std::vector<std::string>{question});
  EXPECT_EQ(boxes.Shown()[0].type, platform::MB_OKCANCEL | platform::MB_ICONQUESTION);

  boxes.Clear();
  std::string title;
  auto previous = platform::SetFileDialogHandler([&](platform::FileDialogRequest& request) {
    title = request.title;
    return std::vector<std::string>{folder / "chosen.usb"};
  });
  EXPECT_EQ(frame->StartRecording(), 0);
  platform::SetFileDialogHandler(previous);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{question});
  EXPECT_EQ(title, "Specify Trace File Name");
  ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr && OpenPaths().size() == 2; }));
  EXPECT_EQ(OpenPaths(), (std::set<std::string>{folder / "chosen_0.usb", folder / "chosen_1.usb"}));
}

// Without auto-merge the two channel windows stand one above the other,
// each the full width of the area, channel 0 at the top as its tab comes
// first.
TEST_F(RecordingRun, TheTwoChannelWindowsAreTiledOneAboveTheOtherInTheirTabsOrder) {
  platform::RecordingMessageBoxes boxes;
  RecApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->resize(1000, 700);
  GetCurrentRecordingOptions()->SetPathField(folder / "bus.usb");
  StartFromRecordMenu(frame);
  ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr && OpenPaths().size() == 2; }))
      << ::testing::PrintToString(boxes.Texts());
  platform::PumpUiEvents();
  QMdiArea* area = frame->MdiArea();
  const auto* tabs = area->findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0).toStdString(), "bus_0.usb");
  EXPECT_EQ(tabs->tabText(1).toStdString(), "bus_1.usb");
  std::map<std::string, QRect> placed;
  for (QMdiSubWindow* window : area->subWindowList()) {
    auto* child = qobject_cast<platform::MdiChildWnd*>(window->widget());
    ASSERT_NE(child, nullptr);
    ASSERT_NE(child->GetActiveDocument(), nullptr);
    EXPECT_TRUE(window->isVisible());
    placed[std::filesystem::path(child->GetActiveDocument()->GetPathName()).filename()] = window->geometry();
  }
  const QRect whole = area->viewport()->rect();
  const int half = whole.height() / 2;
  EXPECT_EQ(placed["bus_0.usb"], QRect(0, 0, whole.width(), half));
  EXPECT_EQ(placed["bus_1.usb"], QRect(0, half, whole.width(), whole.height() - half));
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
}

TEST_F(RecordingRun, AutoMergeOpensTheMergedTraceOfBothChannels) {
  platform::RecordingMessageBoxes boxes;
  RecApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  GetCurrentRecordingOptions()->SetPathField(folder / "bus.usb");
  GetCurrentRecordingOptions()->Set(CCoreRecOptions::kAutoMerge, 1);
  ASSERT_EQ(frame->StartRecording(), 0) << ::testing::PrintToString(boxes.Texts());
  ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr && !OpenPaths().empty(); }))
      << ::testing::PrintToString(boxes.Texts());
  EXPECT_EQ(OpenPaths(), std::set<std::string>{folder / "bus_merged.usb"});
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
  // The channel traces stay on disk.
  EXPECT_TRUE(platform::FileExists(folder / "bus_0.usb"));
  EXPECT_TRUE(platform::FileExists(folder / "bus_1.usb"));
}

// The files a recording replaces close in the program's windows first: an
// older channel trace the user has open and the merged trace of the last
// recording, which the program opened itself. Record > Start from the
// keyboard, twice, then Upload Again from its toolbar button; each merge is
// made and opened, nothing stays on screen over a file rewritten under it.
TEST_F(RecordingRun, ARecordingClosesTheWindowsOfTheFilesItReplaces) {
  platform::RecordingMessageBoxes boxes;
  RecApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  GetCurrentRecordingOptions()->SetPathField(folder / "bus.usb");
  GetCurrentRecordingOptions()->Set(CCoreRecOptions::kAutoMerge, 1);
  std::string error;
  ASSERT_TRUE(WriteSynthTrace("IN 1 1\nDATA0 01 02\nACK\n", folder / "bus_0.usb", 0, &error)) << error;
  ASSERT_NE(app.OpenDocumentFile(folder / "bus_0.usb"), nullptr);
  const auto recordByKeys = [&](bool again) {
    if (again) {
      for (CChildFrame* child : frame->findChildren<CChildFrame*>()) apptest::SettleChildFrame(child);
      CommandToolBar* bar = frame->FindToolBar(CMainFrame::kStandardToolBarId);
      ASSERT_NE(bar, nullptr);
      frame->UpdateCommandUi();
      ASSERT_TRUE(bar->HasButton(kCmdUploadAgain));
      testsupport::HookGuard adjust(&platform::Dialog::SetModalHandler, [](platform::Dialog& d) {
        d.ClickButton(adjust_upload_ids::kFullBuffer);
        d.ClickButton(adjust_upload_ids::kUploadSelection);
        return static_cast<int>(platform::IDOK);
      });
      QTest::mouseClick(bar->widgetForAction(bar->ButtonAction(kCmdUploadAgain)), Qt::LeftButton);
    } else {
      StartFromRecordMenu(frame);
      if (HasFatalFailure()) return;
      // The start has closed the windows of the files the recording makes,
      // before the unit records anything.
      ASSERT_NE(frame->GetRecording(), nullptr);
      EXPECT_EQ(OpenPaths(), std::set<std::string>{}) << "while the unit records";
    }
    ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr && !OpenPaths().empty() &&
                                       OpenPaths().count(folder / "bus_merged.usb") != 0; }))
        << ::testing::PrintToString(boxes.Texts()) << ::testing::PrintToString(OpenPaths());
    EXPECT_EQ(OpenPaths(), std::set<std::string>{folder / "bus_merged.usb"});
    auto* merged = dynamic_cast<CUsbTraceFile*>(app.FindOpenDocument(folder / "bus_merged.usb"));
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->GetPacketCount(), 100u);
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
  };
  {
    SCOPED_TRACE("an older channel-0 trace open");
    recordByKeys(false);
  }
  {
    SCOPED_TRACE("the merged trace of the first recording open");
    recordByKeys(false);
  }
  {
    SCOPED_TRACE("Upload Again with the merged trace open");
    recordByKeys(true);
  }
}

TEST_F(RecordingRun, StopWithDiscardDeletesJustTheFilesOfThisRecording) {
  platform::RecordingMessageBoxes boxes;
  RecApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  GetCurrentRecordingOptions()->SetPathField(folder / "bus.usb");
  std::ofstream(folder / "bus.usb") << "older trace";
  ASSERT_EQ(frame->StartRecording(), 0);
  // Once the unit has recorded something, stop and discard without asking.
  ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording()->GetState() >= 1; }));
  frame->StopRecording(1);
  ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr; }));
  EXPECT_TRUE(OpenPaths().empty());
  EXPECT_FALSE(platform::FileExists(folder / "bus_0.usb"));
  EXPECT_FALSE(platform::FileExists(folder / "bus_1.usb"));
  EXPECT_TRUE(platform::FileExists(folder / "bus.usb"));
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
}

namespace {

// The simulated unit behind a transport that keeps every value written to
// the recording control word.
class RecControlSpy : public apptest::ForwardingUnit {
 public:
  // Notes the value word of each request of that kind (the recording
  // control words, unless another is named).
  explicit RecControlSpy(SimulatedUnit& unit, int request = device_ids::SET_REC_CONTROL)
      : ForwardingUnit(unit), request_(request) {}
  bool Control(int handle, std::uint32_t code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
               std::span<std::uint8_t> buffer) override {
    if (code == device_ids::kPipeWriteRequest && input.size() >= 4 && input[0] == request_) {
      std::lock_guard<std::mutex> lock(mutex_);
      written_.push_back(input[2] | (input[3] << 8));
    }
    return ForwardingUnit::Control(handle, code, input, output, buffer);
  }
  std::vector<int> Written() {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
  }
  void Forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    written_.clear();
  }

 private:
  const int request_;
  std::mutex mutex_;
  std::vector<int> written_;
};

// A unit whose trigger never comes, behind a spy of its control word, as
// the program's transport while it lives.
struct WaitingUnit {
  explicit WaitingUnit(const std::string& folder) : unit(Made(folder)), spy(unit) { SetDriverTransport(&spy); }
  static std::string Made(const std::string& folder) {
    SimulatedUnit::Settings settings;
    settings.triggerAt = 0x40000000;  // an event that never comes
    std::string error;
    EXPECT_TRUE(SimulatedUnit::Create(folder, settings, "", &error)) << error;
    return folder;
  }
  SimulatedUnit unit;
  RecControlSpy spy;
};

// Starts a recording that waits for its trigger; true once it waits.
bool StartWaitingRecording(CUsbMainFrame* frame, const std::string& trace) {
  GetCurrentRecordingOptions()->SetMode(2);
  GetCurrentRecordingOptions()->SetPathField(trace);
  if (frame->StartRecording() != 0) return false;
  return PumpUntil([&] { return frame->GetRecordingState() == 0; });
}

}  // namespace

// Record > Manual Trigger: only the card-bus boards (kinds 3 and 4) take it,
// and only while the recording waits for its trigger; it writes the
// recording status word back as control word with bits 0x1800 added. On
// other boards it writes nothing. (The simulated unit is no card-bus unit:
// its board kind is changed in place.)
TEST_F(RecordingRun, ManualTriggerIsOfferedOnCardBusBoardsWhileWaiting) {
  WaitingUnit waiting(folder / "waiting");
  RecControlSpy& spy = waiting.spy;
  platform::RecordingMessageBoxes boxes;
  RecApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  CUsbAnalyzerBoard* board = GetAnalyzerBoard();
  ASSERT_NE(board, nullptr);
  ASSERT_EQ(board->GetBoardKind(), 2);
  ASSERT_TRUE(StartWaitingRecording(frame, folder / "bus.usb"))
      << frame->GetRecordingState() << ::testing::PrintToString(boxes.Texts());
  EXPECT_FALSE(frame->QueryCommandState(kCmdManualTrigger).enabled);
  spy.Forget();
  frame->TriggerManually();
  EXPECT_EQ(spy.Written(), std::vector<int>{});

  board->SetBoardKind(3);
  EXPECT_TRUE(frame->QueryCommandState(kCmdManualTrigger).enabled);
  const std::uint32_t status = GetCurrentAnalyzerDevice()->GetRecStatus();
  ASSERT_EQ(status >> 16, 0u);
  EXPECT_TRUE(frame->OnCommand(kCmdManualTrigger));
  EXPECT_EQ(spy.Written(), std::vector<int>{static_cast<int>((status & 0xFFFF) | 0x1800)});
  board->SetBoardKind(2);
  frame->StopRecording(1);
  ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr; }));
  board->SetBoardKind(3);
  EXPECT_FALSE(frame->QueryCommandState(kCmdManualTrigger).enabled);
  board->SetBoardKind(2);
}

// Closing the program while it waits for the trigger stops the recording
// on the unit (control word 0) and closes at once.
TEST_F(RecordingRun, ClosingWhileWaitingForTheTriggerStopsTheRecording) {
  WaitingUnit waiting(folder / "waiting");
  RecControlSpy& spy = waiting.spy;
  platform::RecordingMessageBoxes boxes;
  RecApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  ASSERT_TRUE(StartWaitingRecording(frame, folder / "bus.usb"))
      << frame->GetRecordingState() << ::testing::PrintToString(boxes.Texts());
  spy.Forget();
  EXPECT_TRUE(frame->close());
  EXPECT_EQ(frame->GetRecording(), nullptr);
  const std::vector<int> written = spy.Written();
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.front(), 0);
}

// Closing the program during an upload aborts the upload and leaves the
// window open until the upload has ended; its end then closes the window
// without opening the channel traces.
TEST_F(RecordingRun, ClosingDuringAnUploadClosesWhenTheUploadHasEnded) {
  UseLargeUnit();
  if (HasFatalFailure()) return;
  platform::RecordingMessageBoxes boxes;
  RecApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  StartAndHoldUpload(frame, boxes);
  if (HasFatalFailure()) return;
  EXPECT_FALSE(frame->close());
  EXPECT_TRUE(frame->isVisible());
  ASSERT_TRUE(PumpUntil([&] { return !frame->isVisible(); }));
  EXPECT_EQ(frame->GetRecording(), nullptr);
  EXPECT_TRUE(OpenPaths().empty());
}

// A channel file opened while the unit records (from the recent files,
// say) closes before the upload replaces it: the recording's trace is
// saved and comes up in its place, once.
TEST_F(RecordingRun, AChannelFileOpenedWhileTheUnitRecordsClosesBeforeTheUpload) {
  std::string error;
  ASSERT_TRUE(WriteSynthTrace("IN 1 1\nDATA0 01 02\nACK\n", folder / "bus_0.usb", 0, &error)) << error;
  const auto now = FreezeUnitClock();
  platform::RecordingMessageBoxes boxes;
  RecApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  GetCurrentRecordingOptions()->SetPathField(folder / "bus.usb");
  StartFromRecordMenu(frame);
  if (HasFatalFailure()) return;
  ASSERT_NE(frame->GetRecording(), nullptr) << ::testing::PrintToString(boxes.Texts());
  platform::Document* older = app.OpenDocumentFile(folder / "bus_0.usb");
  ASSERT_NE(older, nullptr);
  QTest::qWait(300);
  ASSERT_NE(frame->GetRecording(), nullptr);
  ASSERT_LE(frame->GetRecording()->GetState(), CRecording::kTriggered);  // still recording
  *now += std::chrono::seconds(10);
  ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr && OpenPaths().size() == 2; }))
      << ::testing::PrintToString(boxes.Texts());
  EXPECT_EQ(OpenPaths(), (std::set<std::string>{folder / "bus_0.usb", folder / "bus_1.usb"}));
  int windows = 0;
  for (platform::DocTemplate* t : platform::Application::Current()->DocTemplates())
    for (platform::Document* d : t->Documents()) {
      ++windows;
      EXPECT_EQ(dynamic_cast<CUsbTraceFile*>(d)->GetPacketCount(), 50u) << d->GetPathName();
    }
  EXPECT_EQ(windows, 2);
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
}

// A close held back by an upload that the user then cancels (a modified
// trace left unsaved) leaves no close pending: a later close asks again
// about the connected automation clients.
TEST_F(RecordingRun, ACancelledCloseAfterAnUploadAsksAboutClientsAgain) {
  UseLargeUnit();
  if (HasFatalFailure()) return;
  platform::RecordingMessageBoxes boxes;
  RecApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  platform::Document* edited = app.OpenDocumentFile(apptest::MakeTrace("edited.usb"));
  ASSERT_NE(edited, nullptr);
  edited->SetModifiedFlag(true);
  StartAndHoldUpload(frame, boxes);
  if (HasFatalFailure()) return;
  boxes.QueueAnswer(platform::IDNO);      // the edited trace: not saved
  EXPECT_FALSE(frame->close());           // held until the upload has ended
  boxes.QueueAnswer(platform::IDCANCEL);  // the upload's end closes: cancelled
  ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr; }));
  EXPECT_TRUE(frame->isVisible());

  AddAutomationClient();
  boxes.Clear();
  boxes.QueueAnswer(platform::IDNO);  // the edited trace: not saved
  boxes.QueueAnswer(platform::IDNO);  // the clients: keep the program
  EXPECT_FALSE(frame->close());
  EXPECT_TRUE(frame->isVisible());
  const std::vector<std::string> texts = boxes.Texts();
  EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                         [](const std::string& t) { return t.find("Automation client(s) connected") == 0; }),
            texts.end())
      << ::testing::PrintToString(texts);
  while (GetAutomationClientCount() > 0) ReleaseAutomationClient();
}

// A disk that fills during the upload stops it: the program goes on, the
// user hears why, the traces of an earlier recording stay as they were and
// no partial file is left.
TEST_F(RecordingRun, AnUploadOntoAFullDiskStopsAndSaysWhy) {
  std::ofstream(folder / "big.dat", std::ios::binary) << TwoChannelMemory(20000);
  std::string error;
  ASSERT_TRUE(SimulatedUnit::Create(folder / "big", SimulatedUnit::Settings{}, folder / "big.dat", &error)) << error;
  SimulatedUnit big(folder / "big");
  SetDriverTransport(&big);
  const std::string disk = folder / "disk";
  ASSERT_TRUE(platform::MakeFolders(disk));
  std::ofstream(disk + "/bus_0.usb") << "an earlier recording";
  {
    platform::SimulatedFullDisk full(disk, 64 * 1024);
    platform::RecordingMessageBoxes boxes;
    RecApp app;
    ASSERT_TRUE(app.InitInstance());
    CUsbMainFrame* frame = app.Frame();
    GetCurrentRecordingOptions()->SetPathField(disk + "/bus.usb");
    ASSERT_EQ(frame->StartRecording(), 0) << ::testing::PrintToString(boxes.Texts());
    ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr; })) << frame->GetRecordingState();
    platform::PumpUiEvents();
    EXPECT_TRUE(OpenPaths().empty());
    ASSERT_FALSE(boxes.Texts().empty());
    EXPECT_EQ(boxes.Texts()[0].rfind("The upload stopped: The disk is full while accessing " + disk, 0), 0u)
        << boxes.Texts()[0];
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(disk)) files.push_back(entry.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{"bus_0.usb"});
    EXPECT_EQ(apptest::ReadFile(disk + "/bus_0.usb"), "an earlier recording");
    // The program goes on: with room again the next recording is complete.
    full.AddRoom(std::uint64_t{1} << 30);
    boxes.Clear();
    ASSERT_EQ(frame->StartRecording(), 0) << ::testing::PrintToString(boxes.Texts());
    ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr && OpenPaths().size() == 2; }));
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
  }
  SetDriverTransport(unit.get());
}

TEST_F(RecordingRun, RecordingOptionsStayClosedWhileARecordingRuns) {
  platform::RecordingMessageBoxes boxes;
  RecApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  GetCurrentRecordingOptions()->SetPathField(folder / "bus.usb");
  ASSERT_EQ(frame->StartRecording(), 0);
  // The command may arrive before the menus have caught up (a shortcut
  // right after Start): the options the recording uses stay as they are.
  int openings = 0;
  auto previousHandler = platform::Dialog::SetModalHandler([&](platform::Dialog&) {
    ++openings;
    return platform::IDCANCEL;
  });
  frame->OnCommand(kCmdRecordingOptions);
  platform::Dialog::SetModalHandler(previousHandler);
  EXPECT_EQ(openings, 0);
  frame->StopRecording(1);
  ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr; }));
}

TEST_F(RecordingRun, WithoutAUnitStartFailsByItsCode) {
  SetDriverTransport(previous);  // the real transport: no unit here
  {
    platform::RecordingMessageBoxes boxes;
    RecApp app;
    ASSERT_TRUE(app.InitInstance());
    CUsbMainFrame* frame = app.Frame();
    boxes.Clear();
    frame->startedByAutomation = true;
    const int code = frame->StartRecording();
    EXPECT_TRUE(code == 2 || code == 3) << code;
    EXPECT_EQ(frame->lastRecordingResult, code);
    EXPECT_EQ(frame->GetRecording(), nullptr);
    EXPECT_TRUE(boxes.Texts().empty());
  }
  SetDriverTransport(unit.get());
}

// The unit starts in the 512 MB trace mode and the device emulation mode that
// "default.rec" holds, not only after a visit of the options' Misc page, and
// the options know the memory that follows. A unit that cannot emulate stays
// in host emulation; only a generator plug-in too old says so. A first start
// on the options as they come says nothing.
TEST_F(RecordingRun, TheBoardStartsInTheModesOfTheDefaultOptions) {
  const std::string defaultRec = CCoreRecOptions::GetDefaultOptionsPath(-1);
  struct Case {
    bool saved;  // "default.rec" with the generator memory disabled and device emulation
    std::uint16_t slotB, engine;
    bool fullMemory;
    int mode;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {false, 0, 0x0257, false, 0, {}},     // the first start of a unit as it comes
      {true, 0x47, 0x3259, true, 1, {}},    // a generator plug-in of revision 7, the emulation engine
      {true, 0, 0x0257, true, 0, {}},       // no generator plug-in
      {true, 0x45, 0x1257, true, 0,         // a generator plug-in of revision 5
       {"Device Emulation not possible with this version of the Generator Plug-In.\n\nVersion Found: 0x5    "
        "Version Required: 0x7\n\nContact Varnel for upgrade information."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.saved << " " << c.slotB);
    std::filesystem::remove(defaultRec);
    if (c.saved) {
      CUsbRecOptions defaults;
      defaults.SetGeneratorMemoryDisabled(true);
      defaults.SetDeviceEmulationMode(1);
      std::vector<std::uint8_t> bytes;
      ASSERT_TRUE(defaults.SaveToMemory(bytes));
      std::ofstream(defaultRec, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    SimulatedUnit::Settings settings;
    settings.slotB = c.slotB;
    settings.engine = c.engine;
    std::string error;
    ASSERT_TRUE(SimulatedUnit::Create(folder / "unit", settings, folder / "mem.dat", &error)) << error;
    SimulatedUnit board(folder / "unit");
    SetDriverTransport(&board);
    {
      platform::RecordingMessageBoxes boxes;
      RecApp app;
      ASSERT_TRUE(app.InitInstance());
      CUsbAnalyzerBoard* usb = GetAnalyzerBoard();
      ASSERT_NE(usb, nullptr);
      EXPECT_EQ(usb->GetFullMemory(), c.fullMemory);
      EXPECT_EQ(usb->GetEmulationMode(), c.mode);
      if (c.fullMemory) {
        // With the generator's memory disabled the whole 512 MB record.
        EXPECT_EQ(usb->GetMemorySize(), 0x20000000u);
        EXPECT_EQ(GetCurrentRecordingOptions()->GetMemoryUnits(), 0x2000000u);
      }
      EXPECT_EQ(boxes.Texts(), c.texts);
    }
    SetDriverTransport(unit.get());
  }
  // The next start in this process finds no options of this test.
  std::filesystem::remove(defaultRec);
}

TEST(RecordingErrorText, EveryCode) {
  const std::pair<int, const char*> cases[] = {
      {0, ""},
      {1, "Unknown error: 1"},
      {2, "The analyzer device is not connected"},
      {3, "The analyzer device is not ready"},
      {4, "Already is in the recording state"},
      {5, "Might be not enough space on the drive"},
      {6, "The analyzer device is not configured"},
      {7, "Unknown error: 7"},
      {8, "Invalid Recording Options"},
      {9, "Invalid set of analyzer devices included in recording"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(RecordingErrorText(code, nullptr), text) << code;
}

// A recording starts the unit as the real-time statistics do: statistics
// started after it reset the unit as a later start does (7), not as the
// first one (1). The soft resets of the unit between recordings and
// statistics.
TEST_F(RecordingRun, SoftResetsBetweenRecordingsAndStatistics) {
  RecControlSpy spy(*unit, device_ids::SOFT_RESET);
  SetDriverTransport(&spy);
  platform::RecordingMessageBoxes boxes;
  RecApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  auto* options = dynamic_cast<CUsbRecOptions*>(GetCurrentRecordingOptions());
  ASSERT_NE(options, nullptr);
  options->SetPathField(folder / "bus.usb");
  for (int c = 0; c < 2; ++c) {
    options->SetAutoSpeed(c, false);
    options->SetSpeed(c, 1);
  }
  ASSERT_TRUE(frame->OnCommand(kCmdRecordStart));
  ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr && OpenPaths().size() == 2; }));
  spy.Forget();
  ASSERT_TRUE(frame->OnCommand(kCmdRealTimeStatistics));
  ASSERT_FALSE(spy.Written().empty()) << ::testing::PrintToString(boxes.Texts());
  EXPECT_EQ(spy.Written().front(), 7);

  // The end of a recording's display resets the unit with 6, or with 7
  // while the statistics window is there with its graphs stopped.
  for (bool stopped : {false, true}) {
    SCOPED_TRACE(stopped);
    ASSERT_NE(frame->RealTimeFrame(), nullptr);
    if (stopped) frame->RealTimeFrame()->RunCommand(graphcmd::kStopStatistics);
    ASSERT_EQ(frame->RealTimeFrame()->HasLiveArea(), !stopped);
    app.CloseAllDocuments(true);
    ASSERT_EQ(frame->StartRecording(), 0) << ::testing::PrintToString(boxes.Texts());
    ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording()->GetState() >= 1; }));
    spy.Forget();
    frame->StopRecording(1);
    ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr; }));
    EXPECT_EQ(spy.Written(), std::vector<int>{stopped ? 7 : 6});
  }
}

// The program may end while the statistics bar shows live graphs: the
// bar's windows, destroyed after the main frame's own part, call nothing of
// it any more.
TEST_F(RecordingRun, ProgramEndsWhileRealTimeStatisticsRun) {
  platform::RecordingMessageBoxes boxes;
  auto app = std::make_unique<RecApp>();
  ASSERT_TRUE(app->InitInstance());
  CUsbMainFrame* frame = app->Frame();
  auto* options = dynamic_cast<CUsbRecOptions*>(GetCurrentRecordingOptions());
  ASSERT_NE(options, nullptr);
  for (int c = 0; c < 2; ++c) {
    options->SetAutoSpeed(c, false);
    options->SetSpeed(c, 1);
  }
  ASSERT_TRUE(frame->OnCommand(kCmdRealTimeStatistics));
  ASSERT_TRUE(frame->StatisticsBar()->isVisible()) << ::testing::PrintToString(boxes.Texts());
  CAnalyzerRTFrame* statistics = frame->RealTimeFrame();
  ASSERT_NE(statistics, nullptr);
  ASSERT_TRUE(statistics->IsTimerRunning());
  ASSERT_TRUE(statistics->HasLiveArea());
  CAnalyzerRTGraphManager* manager = statistics->Manager();
  ASSERT_NE(manager, nullptr);
  int lateCalls = 0;
  const std::function<void()> stop = manager->stopStatistics;
  manager->stopStatistics = [&lateCalls, stop, frame] {
    // Past the main frame's own destructor its type is gone.
    if (dynamic_cast<CUsbMainFrame*>(static_cast<QObject*>(frame)) == nullptr) ++lateCalls;
    else stop();
  };
  app.reset();
  EXPECT_EQ(lateCalls, 0);
}

// What the user arranged in the statistics' graphs is kept when the program
// closes and comes back at the next start.
TEST_F(RecordingRun, TheStatisticsArrangementComesBackAtTheNextStart) {
  platform::RecordingMessageBoxes boxes;
  const auto open = [](RecApp& app) -> CAnalyzerRTFrame* {
    auto* options = dynamic_cast<CUsbRecOptions*>(GetCurrentRecordingOptions());
    if (options == nullptr) return nullptr;
    for (int c = 0; c < 2; ++c) {
      options->SetAutoSpeed(c, false);
      options->SetSpeed(c, 1);
    }
    if (!app.Frame()->OnCommand(kCmdRealTimeStatistics)) return nullptr;
    return app.Frame()->RealTimeFrame();
  };
  std::vector<bool> arranged;
  {
    RecApp app;
    ASSERT_TRUE(app.InitInstance());
    CAnalyzerRTFrame* statistics = open(app);
    ASSERT_NE(statistics, nullptr) << ::testing::PrintToString(boxes.Texts());
    const auto& areas = statistics->Model().Areas();
    ASSERT_GE(areas.size(), 2u);
    ASSERT_TRUE(areas.front()->visible);
    statistics->RunCommand(kCmdFirstAreaToggle);  // the first area's item of "Graph areas"
    for (const auto& area : areas) arranged.push_back(area->visible);
    ASSERT_FALSE(arranged.front());
    app.Frame()->close();  // as the window's close box does
  }
  EXPECT_TRUE(platform::Profile::User().GetBinary("RT", "Graphs").has_value());
  RecApp again;
  ASSERT_TRUE(again.InitInstance());
  CAnalyzerRTFrame* statistics = open(again);
  ASSERT_NE(statistics, nullptr);
  std::vector<bool> restored;
  for (const auto& area : statistics->Model().Areas()) restored.push_back(area->visible);
  EXPECT_EQ(restored, arranged);
}

// Each channel trace of a recording tells the bus speed its channel had,
// as the unit reported it, and the unit's model.
TEST_F(RecordingRun, FileInformationNamesTheRecordedBranchSpeeds) {
  const struct {
    std::optional<int> speed;
    const char* word;
  } cases[] = {{0, "High"}, {1, "Full"}, {2, "Low"}, {std::nullopt, "Full"}};  // none: the memory's packets
  for (const auto& c : cases) {
    SimulatedUnit::Settings settings;
    settings.linkSpeed = c.speed;
    RecordFromNewUnit(settings, folder / "mem.dat", folder / "bus.usb", 2, [&](CUsbTraceFile& doc) {
      const std::string info = doc.GetFileInfoText();
      const int channel = doc.GetPathName() == folder / "bus_1.usb" ? 1 : 0;
      EXPECT_NE(info.find("Channel " + std::to_string(channel) + "  is " + c.word + " Speed."), std::string::npos)
          << c.word << "\n" << info;
      EXPECT_EQ(info.find("Problem"), std::string::npos) << info;
      EXPECT_NE(info.find("Recorded on product : USBVantix Hi-Speed  QMXS 4100H"), std::string::npos) << info;
      EXPECT_EQ(doc.GetChannelSpeed(channel), c.speed.value_or(1));
    });
  }
}

// A two-channel unit records whole address units of two words. The memory
// the trace tool makes for seven packets is whole units; a memory file cut
// after its last packet word (an odd word count) is taken as the unit
// holds it, its missing half idle. Either way all seven packets arrive.
TEST_F(RecordingRun, TheLastPacketOfTheMemoryIsKept) {
  std::ofstream(folder / "seven.txt") << "speed fs\nIN 1 1\nDATA0 01 02\nACK\nOUT 1 2\nDATA1 03\nNAK\nSOF 9\n";
  std::ostringstream out, err;
  ASSERT_EQ(RunTraceTool({"rawmem", folder / "seven.txt", "-o", folder / "seven.dat"}, out, err), 0) << err.str();
  std::ifstream in(folder / "seven.dat", std::ios::binary);
  std::string whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(whole.size() % 16, 0u);
  // The packets take an odd number of words: the tool added an idle one.
  ASSERT_EQ(whole.substr(whole.size() - 8), std::string(8, '\xFF'));
  const std::string cut = whole.substr(0, whole.size() - 8);
  for (const std::string& memory : {whole, cut}) {
    std::ofstream(folder / "mem.dat", std::ios::binary | std::ios::trunc) << memory;
    RecordFromNewUnit(SimulatedUnit::Settings{}, folder / "mem.dat", folder / "seven.usb", 1, [&](CUsbTraceFile& doc) {
      EXPECT_EQ(doc.GetPathName(), folder / "seven.usb");
      EXPECT_EQ(doc.GetPacketCount(), 7u) << memory.size();
    });
  }
}

namespace {

// What a trace window shows of a packet: the texts of its row's cells
// (caption and value, times left out) and the External Data window its
// External cell's menu opens, or "" when the cell or the window is missing.
struct PacketShown {
  std::vector<std::string> cells;
  std::string externalData;
};
PacketShown ShowPacket(CUsbMainFrame* frame, std::uint32_t packet) {
  PacketShown shown;
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  if (child == nullptr) return shown;
  apptest::SettleChildFrame(child);
  auto* view = dynamic_cast<CTraceView*>(child->GetTraceView());
  if (view == nullptr) return shown;
  view->GoToItem(MakeItemId(0, packet), true);
  apptest::SettleChildFrame(child);
  view->Grab();
  CCell* external = nullptr;
  for (int r = 0; r < view->GetRowCount(); ++r) {
    CTraceLine* row = view->GetRow(r);
    if (row->GetItem() != MakeItemId(0, packet)) continue;
    row->EnsureCells();
    for (int c = 0; c < row->GetCellCount(); ++c) {
      CCell* cell = row->GetCell(c);
      if (cell->GetCaptionCommand() == static_cast<int>(CellCommand::kViewExternalData)) external = cell;
      if (cell->CaptionText().find("Time") != std::string::npos) continue;
      shown.cells.push_back(cell->CaptionText() + "=" + cell->ValueText());
    }
  }
  if (external == nullptr) return shown;
  // A click on the cell's caption; its menu's entry opens the window.
  const platform::Rect& caption = external->CaptionRect();
  const QPoint at((caption.left + caption.right) / 2 - view->GetHorizontalScrollPosition(),
                  (caption.top + caption.bottom) / 2);
  auto previousMenu = CTraceView::SetPopupMenuHandler([](QMenu& menu, QPoint) -> QAction* {
    for (QAction* a : menu.actions())
      if (MenuCommandId(a) == CellCommand::kViewExternalData) return a;
    return nullptr;
  });
  auto previousModal = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    shown.externalData = d.windowTitle().toStdString() + "\n" + d.GetDlgItemText(CExternalDataDlg::kEditId);
    return platform::IDOK;
  });
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
  platform::PumpUiEvents();
  platform::Dialog::SetModalHandler(previousModal);
  CTraceView::SetPopupMenuHandler(previousMenu);
  return shown;
}

}  // namespace

// A unit that records a packet's external-input samples with it (the
// external signals saved): the packet recorded from the simulated unit
// shows as in the trace its memory was made from, with its bytes, its CRC
// and its samples in the External Data window.
TEST_F(RecordingRun, ExternalInputsOfARecordedPacketShowAsInTheTraceItCameFrom) {
  std::ofstream(folder / "inputs.txt") << "speed fs\nOUT 1 2\nDATA0 01 02 03 04 05 06 07 08 09 0A inputs=A1B2C3\nACK\n";
  std::ostringstream out, err;
  ASSERT_EQ(RunTraceTool({"synth", folder / "inputs.txt", "-o", folder / "inputs.usb"}, out, err), 0) << err.str();
  ASSERT_EQ(RunTraceTool({"rawmem", folder / "inputs.usb", "-o", folder / "inputs.dat"}, out, err), 0) << err.str();
  std::string error;
  ASSERT_TRUE(SimulatedUnit::Create(folder / "unit", SimulatedUnit::Settings{}, folder / "inputs.dat", &error)) << error;
  SimulatedUnit inputsUnit(folder / "unit");
  SetDriverTransport(&inputsUnit);

  platform::RecordingMessageBoxes boxes;
  RecApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->resize(1400, 700);
  frame->show();
  GetCurrentRecordingOptions()->Set(CCoreRecOptions::kSaveExternal, 1);
  GetCurrentRecordingOptions()->SetPathField(folder / "rec.usb");
  ASSERT_TRUE(frame->OnCommand(kCmdRecordStart));
  ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr && OpenPaths().size() == 1; }))
      << ::testing::PrintToString(boxes.Texts());
  const PacketShown recorded = ShowPacket(frame, 1);
  app.CloseAllDocuments(true);
  app.OpenDocumentFile(folder / "inputs.usb");
  const PacketShown made = ShowPacket(frame, 1);
  SetDriverTransport(unit.get());

  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
  EXPECT_EQ(made.externalData,
            "External Data for Packet # 1\n4 samples.\n\nByte#\tDATA 7 - DATA 0\n\n1\t10100001\n5\t10110010\n"
            "9\t11000011\n13\t00000000");
  EXPECT_EQ(recorded.externalData, made.externalData);
  EXPECT_EQ(recorded.cells, made.cells);
  EXPECT_EQ(std::count_if(made.cells.begin(), made.cells.end(),
                          [](const std::string& cell) { return cell.find("CRC") != std::string::npos; }),
            1);
  for (const std::string& cell : made.cells) EXPECT_EQ(cell.find("Bad"), std::string::npos) << cell;
}


// Every packet recorded from the simulated unit reads as in the trace its
// memory was made from, the last one too: its Sync cell, and for a memory
// that ends with the last packet's last word (no word of the unit after
// it to finish the record) its record bytes as well. One memory with the
// idle word that fills the last address unit, one whose packets fill it.
TEST_F(RecordingRun, TheLastRecordedPacketReadsAsInTheTraceItCameFrom) {
  const struct {
    const char* text;
    bool idleAfter;
  } cases[] = {{"speed fs\nIN 1 1\nDATA0 01 02\nACK\nOUT 1 2\nDATA1 03\nNAK\n", true},
               {"speed fs\nIN 1 1\nDATA0 01 02\nACK\nOUT 1 2\nDATA1 03 04\nNAK\n", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::ofstream(folder / "six.txt", std::ios::trunc) << c.text;
    std::ostringstream out, err;
    ASSERT_EQ(RunTraceTool({"synth", folder / "six.txt", "-o", folder / "six.usb"}, out, err), 0) << err.str();
    ASSERT_EQ(RunTraceTool({"rawmem", folder / "six.usb", "-o", folder / "six.dat"}, out, err), 0) << err.str();
    std::ifstream in(folder / "six.dat", std::ios::binary);
    const std::string memory{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(memory.substr(memory.size() - 8) == std::string(8, '\xFF'), c.idleAfter);
    std::filesystem::remove_all(folder / "unit");
    std::string error;
    ASSERT_TRUE(SimulatedUnit::Create(folder / "unit", SimulatedUnit::Settings{}, folder / "six.dat", &error)) << error;
    SimulatedUnit memoryUnit(folder / "unit");
    SetDriverTransport(&memoryUnit);
    std::vector<std::vector<std::string>> recorded, made;
    std::string recordedLast, madeLast;
    {
      platform::RecordingMessageBoxes boxes;
      RecApp app;
      ASSERT_TRUE(app.InitInstance());
      CUsbMainFrame* frame = app.Frame();
      frame->resize(1400, 700);
      frame->show();
      GetCurrentRecordingOptions()->SetPathField(folder / "rec.usb");
      StartFromRecordMenu(frame);
      ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr && OpenPaths().size() == 1; }))
          << ::testing::PrintToString(boxes.Texts());
      auto lastRecord = [&] {
        auto* document = dynamic_cast<CUsbTraceFile*>(frame->MDIGetActive()->GetActiveDocument());
        if (document == nullptr || document->GetPacketCount() != 6) return std::string();
        CUsbPacketEntity reader(document);
        reader.LoadRecord(MakeItemId(0, 5));
        return std::string(reinterpret_cast<const char*>(reader.GetRecordBytes()), reader.GetRecordLength());
      };
      for (std::uint32_t p = 0; p < 6; ++p) recorded.push_back(ShowPacket(frame, p).cells);
      recordedLast = lastRecord();
      app.CloseAllDocuments(true);
      app.OpenDocumentFile(folder / "six.usb");
      for (std::uint32_t p = 0; p < 6; ++p) made.push_back(ShowPacket(frame, p).cells);
      madeLast = lastRecord();
      EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
    }
    SetDriverTransport(unit.get());
    ASSERT_EQ(made.size(), 6u);
    EXPECT_NE(std::find_if(recorded.back().begin(), recorded.back().end(),
                           [](const std::string& cell) { return cell.rfind("Sync=", 0) == 0; }),
              recorded.back().end())
        << ::testing::PrintToString(recorded.back());
    EXPECT_EQ(recorded, made);
    ASSERT_FALSE(madeLast.empty());
    // (The idle word closes the last record as a termination word does,
    // which the record marks.)
    if (!c.idleAfter) EXPECT_EQ(recordedLast, madeLast);
  }
}


TEST_F(RecordingRun, AUnitUnpluggedDuringTheUploadKeepsWhatArrivedAndTheProgramGoesOn) {
  // Three blocks of memory; the first one (2000 IN tokens a channel) arrives.
  std::ofstream(folder / "big.dat", std::ios::binary) << TwoChannelMemory(6000);
  std::string error;
  ASSERT_TRUE(SimulatedUnit::Create(folder / "big", SimulatedUnit::Settings{}, folder / "big.dat", &error)) << error;
  SimulatedUnit big(folder / "big");
  apptest::UnpluggingUnit plug(big, folder / "big/unit.ini", 2, 0);  // at the second block
  SetDriverTransport(&plug);
  {
    platform::RecordingMessageBoxes boxes;
    RecApp app;
    ASSERT_TRUE(app.InitInstance());
    CUsbMainFrame* frame = app.Frame();
    GetCurrentRecordingOptions()->SetPathField(folder / "bus.usb");
    ASSERT_EQ(frame->StartRecording(), 0) << ::testing::PrintToString(boxes.Texts());
    ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr && OpenPaths().size() == 2; }))
        << ::testing::PrintToString(boxes.Texts());
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0],
              "The upload ended early: the analyzer device no longer answers.\n\nThe data uploaded before is kept.");
    for (platform::DocTemplate* t : platform::Application::Current()->DocTemplates())
      for (platform::Document* d : t->Documents())
        EXPECT_EQ(dynamic_cast<CUsbTraceFile*>(d)->GetPacketCount(), 2000u) << d->GetPathName();
    EXPECT_EQ(frame->GetRecordingState(), -1);

    // Without the unit a new recording is refused by its code; plugged in
    // again, the unit records as before.
    boxes.Clear();
    EXPECT_EQ(frame->StartRecording(), 2);
    EXPECT_EQ(frame->GetRecording(), nullptr);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    app.CloseAllDocuments(true);
    plug.PlugIn();
    boxes.Clear();
    ASSERT_EQ(frame->StartRecording(), 0) << ::testing::PrintToString(boxes.Texts());
    ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr && OpenPaths().size() == 2; }));
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
  }
  SetDriverTransport(unit.get());
}

// A unit unplugged while it records (before its upload): the recording
// ends and the user hears why; plugged in again, the unit records.
TEST_F(RecordingRun, AUnitUnpluggedWhileItRecordsEndsTheRecordingAndSaysSo) {
  FreezeUnitClock();  // it records until it is unplugged
  platform::RecordingMessageBoxes boxes;
  RecApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  GetCurrentRecordingOptions()->SetPathField(folder / "bus.usb");
  StartFromRecordMenu(frame);
  if (HasFatalFailure()) return;
  ASSERT_NE(frame->GetRecording(), nullptr) << ::testing::PrintToString(boxes.Texts());
  QTest::qWait(300);
  ASSERT_NE(frame->GetRecording(), nullptr);
  const std::string state = folder / "unit/unit.ini";
  std::filesystem::rename(state, state + ".unplugged");
  ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr; }));
  QTest::qWait(100);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"No device!\n\nThe analyzer device is not connected."});
  EXPECT_EQ(frame->GetPaneText(3), "");
  EXPECT_FALSE(frame->RecordingMeter()->isVisibleTo(frame));
  EXPECT_TRUE(OpenPaths().empty());
  std::filesystem::rename(state + ".unplugged", state);
  unit->SetClock([] { return std::chrono::steady_clock::now(); });
  boxes.Clear();
  ASSERT_EQ(frame->StartRecording(), 0) << ::testing::PrintToString(boxes.Texts());
  ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr && OpenPaths().size() == 2; }));
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
}

// File Information names the unit's plug-in board by the part number the
// device object gives its board word.
TEST_F(RecordingRun, FileInformationNamesThePlugInBoard) {
  SimulatedUnit::Settings settings;
  settings.slotA = 0x13;  // board id 1, version 3
  RecordFromNewUnit(settings, folder / "mem.dat", folder / "board.usb", 2, [&](CUsbTraceFile& doc) {
    std::string info;
    doc.ShowFileInformation(info);
    EXPECT_NE(info.find("   QMXS Slot 1 -  Part Number: KV318RA,   PlugIn ID: 0x01,   Version: 0x3\r\n"),
              std::string::npos)
        << info;
  });
}

// A unit with the generator plug-in keeps half its memory for generation:
// the buffer of a recording made with it is half that of a unit without.
// File Information of the recorded trace and Record > Recording Options
// give the same figure, with the unit and after it is gone.
TEST_F(RecordingRun, FileInformationAndRecordingOptionsGiveOneBufferFigure) {
  SimulatedUnit::Settings settings;
  settings.slotB = 0x40;
  settings.engine = 0x1257;
  std::string error;
  ASSERT_TRUE(SimulatedUnit::Create(folder / "gen", settings, folder / "mem.dat", &error)) << error;
  SimulatedUnit genUnit(folder / "gen");
  SetDriverTransport(&genUnit);
  platform::RecordingMessageBoxes boxes;
  RecApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  GetCurrentRecordingOptions()->SetPathField(folder / "gen.usb");
  ASSERT_EQ(frame->StartRecording(), 0) << ::testing::PrintToString(boxes.Texts());
  ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr && !OpenPaths().empty(); }))
      << ::testing::PrintToString(boxes.Texts());
  auto figures = [&] {
    std::string info, sheet;
    auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
      if (auto* dialog = dynamic_cast<CFileInfoDlg*>(&d)) {
        const std::string text = dialog->GetPageControl()->toPlainText().toStdString();
        const std::size_t at = text.find("Buffer Size : ");
        if (at != std::string::npos) info = text.substr(at + 14, text.find(" MB", at) - at - 11);
      }
      if (auto* options = dynamic_cast<CCoreRecOptsSheet*>(&d))
        sheet = options->GetPage(0)->GetDlgItemText(CCoreRecOptsGeneralPage::kBufferText);
      return static_cast<int>(platform::IDCANCEL);
    });
    frame->OnCommand(kCmdFileInformation);
    frame->OnCommand(kCmdRecordingOptions);
    platform::Dialog::SetModalHandler(previous);
    return info + " | " + sheet;
  };
  EXPECT_EQ(figures(), "2.000 MB | 2.000 MB");
  SetDriverTransport(nullptr);
  EXPECT_EQ(figures(), "2.000 MB | 2.000 MB");
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
}

// With the upload-diagnostics flag of the default display options on, the
// recorded traces list the upload counters in File Information; decoding
// associations kept across recordings ("&Keep Across Recordings") become
// the new traces' own.
TEST_F(RecordingRun, UploadDiagnosticsAndKeptDecodingsGoWithTheRecordedTraces) {
  platform::RecordingMessageBoxes boxes;
  RecApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->GetDefaultDisplayOptions()->DebugFlags |= CUsbTraceFile::kDiagnosticsFlag;
  CClassDecodingManager* manager = GetClassDecodingManager();
  ASSERT_NE(manager, nullptr);
  CDecoderAssociationSet kept;
  kept.FindOrAddEndpoint(5, 0x81, 0)[5] = 0x34;
  manager->AcceptSheet(true, kept);
  GetCurrentRecordingOptions()->SetPathField(folder / "diag.usb");
  ASSERT_EQ(frame->StartRecording(), 0) << ::testing::PrintToString(boxes.Texts());
  ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr && OpenPaths().size() == 2; }))
      << ::testing::PrintToString(boxes.Texts());
  manager->AcceptSheet(false, kept);
  for (platform::DocTemplate* t : platform::Application::Current()->DocTemplates()) {
    for (platform::Document* d : t->Documents()) {
      auto* doc = dynamic_cast<CUsbTraceFile*>(d);
      ASSERT_NE(doc, nullptr);
      const std::string info = doc->GetFileInfoText();
      EXPECT_NE(info.find("\r\n\r\n\r\nGIC_NUMBER_OF_COUNTERS: 40\r\nGIC_BAD_HS_PID_BLOCKS_TOSSED: "), std::string::npos)
          << info;
      std::size_t lines = 0;
      for (std::size_t at = info.find("\r\nGIC_"); at != std::string::npos; at = info.find("\r\nGIC_", at + 1)) ++lines;
      EXPECT_EQ(lines, 23u) << info;
      ASSERT_NE(doc->GetDecoderAssociations(), nullptr);
      bool found = false;
      for (const auto& entry : doc->GetDecoderAssociations()->Endpoints())
        found = found || (entry[1] == 5 && entry[4] == 0x81 && entry[5] == 0x34);
      EXPECT_TRUE(found) << doc->GetPathName();
    }
  }
  frame->GetDefaultDisplayOptions()->DebugFlags &= ~CUsbTraceFile::kDiagnosticsFlag;
}

// The user confirms the association sheet, over and over, while a long
// upload ends: the end of the recording (on the upload thread) gives each
// recorded trace a whole kept mapping, the one before a confirmation or the
// one after it.
TEST_F(RecordingRun, KeptDecodingsConfirmedWhileAnUploadEndsGoWholeWithTheTraces) {
  platform::RecordingMessageBoxes boxes;
  UseLargeUnit();
  // An endpoint decoder of the user's.
  const std::filesystem::path scripts = std::filesystem::path(platform::UserDataFolder()) / "Scripts";
  std::filesystem::remove_all(scripts);
  std::filesystem::create_directories(scripts);
  std::ofstream(scripts / "gadget.dec") << "set ModuleType = \"DataBlock Decoder\";\nset OutputType = \"Gadget\";\n"
                                           "set UsbDecodeType = \"Endpoint\";\nset UsbEndpDir = \"Out\";\n"
                                           "set UsbVendorId = 4660;\nset UsbEndpId = 1;\n"
                                           "ProcessData() { return Complete(); }\n";
  RecApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  // The trace the user works in meanwhile, with an endpoint to decode.
  const std::string worked = apptest::MakeTrace("worked.usb", "speed fs\nOUT 3 2\nDATA0 01 02\nACK\n");
  ASSERT_NE(app.OpenDocumentFile(worked), nullptr);
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(child, nullptr);
  auto* view = dynamic_cast<CUsbTraceView*>(child->GetTraceView());
  ASSERT_NE(view, nullptr);
  // Each confirmation gives the endpoint the first decoder offered, then
  // none, and so on, keeping the mapping across recordings.
  int confirmed = 0;
  std::set<std::vector<AssociationEntry>> mappings;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& dialog) {
    auto* sheet = dynamic_cast<CRequestEndpointAssociation*>(&dialog);
    if (sheet == nullptr) return static_cast<int>(platform::IDCANCEL);
    auto* combo = sheet->EndpointPage().Item<QComboBox>(CAssociationPage::kComboId);
    if (combo->count() > 1) combo->setCurrentIndex(confirmed % 2 == 0 ? 1 : 0);
    sheet->EndpointPage().AssignSelection();
    if (!sheet->Keep()) sheet->ClickButton(CRequestEndpointAssociation::kKeepId);
    sheet->ClickButton(platform::IDOK);
    ++confirmed;
    return static_cast<int>(platform::IDOK);
  });
  auto confirm = [&] {
    view->OnCmdMsg(kCmdMapEndpoints, nullptr);
    mappings.insert(GetClassDecodingManager()->KeptMapping().Endpoints());
  };
  confirm();
  GetCurrentRecordingOptions()->SetPathField(folder / "kept.usb");
  ASSERT_EQ(frame->StartRecording(), 0) << ::testing::PrintToString(boxes.Texts());
  const bool ended = PumpUntil([&] {
    confirm();
    return frame->GetRecording() == nullptr && OpenPaths().size() == 3;
  });
  platform::Dialog::SetModalHandler(previous);
  ASSERT_TRUE(ended) << ::testing::PrintToString(boxes.Texts());
  ASSERT_EQ(mappings.size(), 2u);  // the sheet changed the mapping back and forth
  EXPECT_GT(confirmed, 2);
  for (platform::DocTemplate* t : platform::Application::Current()->DocTemplates()) {
    for (platform::Document* d : t->Documents()) {
      if (d->GetPathName() == worked) continue;
      auto* doc = dynamic_cast<CUsbTraceFile*>(d);
      ASSERT_NE(doc, nullptr);
      ASSERT_NE(doc->GetDecoderAssociations(), nullptr);
      // The kept entries come first; the trace's own endpoints follow.
      const std::vector<AssociationEntry>& endpoints = doc->GetDecoderAssociations()->Endpoints();
      EXPECT_TRUE(std::any_of(mappings.begin(), mappings.end(), [&](const std::vector<AssociationEntry>& kept) {
        return endpoints.size() >= kept.size() && std::equal(kept.begin(), kept.end(), endpoints.begin());
      })) << doc->GetPathName();
    }
  }
  std::filesystem::remove_all(scripts);
}

// A platform unit without the analyzer plug-in in slot 1 records nothing: the
// start refuses with the slot ids and result 6, whether the user or
// automation started it.
TEST_F(RecordingRun, AStartOnAUnitWithoutAnAnalyzerPluginInSlot1IsRefused) {
  SimulatedUnit::Settings settings;
  settings.slotA = 0;
  settings.slotB = 0x40;  // the generator plug-in only
  settings.engine = 0x1257;  // the engine this arrangement wants
  std::string error;
  ASSERT_TRUE(SimulatedUnit::Create(folder / "genonly", settings, folder / "mem.dat", &error)) << error;
  SimulatedUnit generatorOnly(folder / "genonly");
  SetDriverTransport(&generatorOnly);
  for (bool automation : {false, true}) {
    platform::RecordingMessageBoxes boxes;
    RecApp app;
    ASSERT_TRUE(app.InitInstance());
    CUsbMainFrame* frame = app.Frame();
    GetCurrentRecordingOptions()->SetPathField(folder / "bus.usb");
    boxes.Clear();
    frame->startedByAutomation = automation;
    EXPECT_EQ(frame->StartRecording(), 6) << automation;
    EXPECT_EQ(frame->lastRecordingResult, 6);
    EXPECT_EQ(frame->GetRecording(), nullptr);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{
                                 "\nSystem is not configured for tracing.\nThis could be caused by one or more of the "
                                 "following:\n\n1.  The QMXS system is not powered up.\n2.  The QMXS is not attached "
                                 "to the Host via its rear USB connector.\n3.  An Analyzer Plug-in is not inserted "
                                 "into Slot 1 (The left one).\n\nSlot1:0x0   Slot2:0x40"});
    EXPECT_FALSE(std::filesystem::exists(folder / "bus_1.usb"));
  }
  SetDriverTransport(unit.get());
}

// Upload Again (the Standard toolbar's button) while the unit is unplugged:
// nothing can be uploaded, and the user hears why.
TEST_F(RecordingRun, UploadAgainWithoutTheUnitSaysNoDevice) {
  platform::RecordingMessageBoxes boxes;
  RecApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  CommandToolBar* bar = frame->FindToolBar(CMainFrame::kStandardToolBarId);
  ASSERT_NE(bar, nullptr);
  GetCurrentRecordingOptions()->SetPathField(folder / "bus.usb");
  ASSERT_TRUE(frame->OnCommand(kCmdRecordStart));
  ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr && OpenPaths().size() == 2; }));
  app.CloseAllDocuments(true);
  const std::string state = folder / "unit/unit.ini";
  std::filesystem::rename(state, state + ".unplugged");
  int dialogs = 0;
  testsupport::HookGuard adjust(&platform::Dialog::SetModalHandler, [&](platform::Dialog& d) {
    ++dialogs;
    d.ClickButton(adjust_upload_ids::kFullBuffer);
    d.ClickButton(adjust_upload_ids::kUploadSelection);
    return static_cast<int>(platform::IDOK);
  });
  boxes.Clear();
  frame->UpdateCommandUi();
  ASSERT_TRUE(bar->HasButton(kCmdUploadAgain));
  ASSERT_TRUE(frame->QueryCommandState(kCmdUploadAgain).enabled);
  QTest::mouseClick(bar->widgetForAction(bar->ButtonAction(kCmdUploadAgain)), Qt::LeftButton);
  PumpUntil([&] { return !boxes.Texts().empty(); });
  QTest::qWait(200);
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(frame->GetRecording(), nullptr);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"No device!\n\nThe analyzer device is not connected."});
  EXPECT_TRUE(OpenPaths().empty());
  std::filesystem::rename(state + ".unplugged", state);
}

// Upload Again repeats the upload from the unit's memory; a unit that went
// away and came back since (powered up anew or plugged in again) holds
// nothing to repeat, so Upload Again refuses and the Stop button comes back.
// A unit that stayed connected opens the adjust dialog.
TEST_F(RecordingRun, UploadAgainIsRefusedOnAUnitThatWasJustConnected) {
  platform::RecordingMessageBoxes boxes;
  RecApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  CommandToolBar* bar = frame->FindToolBar(CMainFrame::kStandardToolBarId);
  ASSERT_NE(bar, nullptr);
  GetCurrentRecordingOptions()->SetPathField(folder / "bus.usb");
  ASSERT_TRUE(frame->OnCommand(kCmdRecordStart));
  ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr && OpenPaths().size() == 2; }));
  ASSERT_TRUE(bar->HasButton(kCmdUploadAgain));
  int dialogs = 0;
  platform::Dialog::ModalHandler previousHandler = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    ++dialogs;
    EXPECT_NE(dynamic_cast<CAdjustUploadDlg*>(&d), nullptr);
    return 2;  // Cancel
  });
  boxes.Clear();
  frame->UpdateCommandUi();
  ASSERT_TRUE(frame->QueryCommandState(kCmdUploadAgain).enabled);
  ASSERT_TRUE(frame->OnCommand(kCmdUploadAgain));
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];

  // Unplugged, then plugged in again.
  SetDriverTransport(previous);
  EXPECT_FALSE(GetCurrentAnalyzerDevice()->Connect());
  SetDriverTransport(unit.get());
  frame->UpdateCommandUi();
  ASSERT_TRUE(frame->QueryCommandState(kCmdUploadAgain).enabled);
  ASSERT_TRUE(frame->OnCommand(kCmdUploadAgain));
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(frame->GetRecording(), nullptr);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Cannot perform upload!\n\nThe analyzer device was just now "
                                                    "powered up\nor connected to the system."});
  EXPECT_TRUE(bar->HasButton(kCmdRecordStop));
  EXPECT_FALSE(bar->HasButton(kCmdUploadAgain));
  platform::Dialog::SetModalHandler(previousHandler);
}
