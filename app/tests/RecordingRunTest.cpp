// A recording run through the main frame against the simulated unit:
// Start, the state in the status bar, the upload, the channel traces opened
// as documents; failures and their texts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "app/CRecordingMeter.h"
#include "app/CUsbAnalyzerApp.h"
#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "controls/CCoreDockingControlBar.h"
#include "device/CAnalyzerDevice.h"
#include "device/CUsbRecOptions.h"
#include "device/CUsbRecording.h"
#include "device/DriverTransport.h"
#include "device/SimulatedUnit.h"
#include "documents/CommandIds.h"
#include "graphs/usb/CTraceBUFrame.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/ModalLoop.h"
#include "tools/testsupport/TestFolder.h"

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

  testsupport::TestFolder folder;
  std::unique_ptr<SimulatedUnit> unit;
  DriverTransport* previous = nullptr;
};

}  // namespace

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
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
  EXPECT_TRUE(paneTexts.count("Uploading") + paneTexts.count("Triggered!") + paneTexts.count("Trigger?") > 0);
  // The display is cleared, and Upload Again takes Stop's place.
  EXPECT_EQ(frame->GetPaneText(3), "");
  EXPECT_EQ(frame->GetPaneText(4), "");
  EXPECT_FALSE(frame->RecordingMeter()->isVisibleTo(frame));
  EXPECT_EQ(frame->GetRecordingState(), -1);

  // Upload Again reads the same memory into the same traces.
  app.CloseAllDocuments(true);
  frame->askAdjustUpload = [](int mode, std::uint64_t total, std::uint64_t) {
    EXPECT_EQ(mode, 2);
    return CUsbMainFrame::AdjustChoice{1, 0, total};
  };
  ASSERT_TRUE(frame->OnCommand(kCmdUploadAgain));
  ASSERT_TRUE(PumpUntil([&] { return frame->GetRecording() == nullptr && OpenPaths().size() == 2; }));
  EXPECT_EQ(OpenPaths(), expected);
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
