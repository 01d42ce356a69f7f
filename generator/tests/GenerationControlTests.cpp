// Traffic generation against a simulated unit with a generator engine:
// result codes and texts, the repeat combo's rule, the slow-clock limit at
// high speed, a download while one runs, pause on holding, a stop after the
// script was saved, and diagnostic flags that act only in debug mode.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "appservices/CTaskProgress.h"
#include "device/CUsbAnalyzerDevice.h"
#include "device/SimulatedGenerator.h"
#include "device/SimulatedUnit.h"
#include "generator/CGenerationControl.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/HookGuard.h"
#include "tools/testsupport/TestFolder.h"

using namespace gen;

namespace {

class UnitDevice : public CUsbAnalyzerDevice {
 public:
  explicit UnitDevice(DriverTransport& t) : CUsbAnalyzerDevice(0) { SetTransport(&t); }
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Field(const std::string& folder, const std::string& key) {
  const std::string text = "\n" + ReadFile(folder + "/generator.txt");
  const std::size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) return "<none>";
  const std::size_t begin = at + key.size() + 2;
  return text.substr(begin, text.find('\n', begin) - begin);
}

// A unit with the host generator plug-in that has recorded once, its device
// object and a generation control; message boxes are collected.
struct Bench {
  testsupport::TestFolder dir;
  std::string folder = dir / "unit";
  std::unique_ptr<SimulatedUnit> unit;
  std::unique_ptr<UnitDevice> device;
  std::unique_ptr<CGenerationControl> control;
  std::vector<std::string> boxes;
  std::function<void(const std::string&)> onBox;
  platform::MessageBoxHandler previous;

  Bench() {
    SimulatedUnit::Settings s;
    s.slotB = 0x40;
    s.engine = 0x1257;
    EXPECT_TRUE(SimulatedUnit::Create(folder, s, "", nullptr));
    EXPECT_TRUE(SimulatedGenerator::Create(folder, 0x1000));
    unit = std::make_unique<SimulatedUnit>(folder);
    device = std::make_unique<UnitDevice>(*unit);
    control = std::make_unique<CGenerationControl>(device.get());
    control->SetDumpFolder(dir.path());
    control->Settings().autoDetect[0] = control->Settings().autoDetect[1] = true;
    previous = platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      if (onBox) onBox(r.text);
      return platform::DefaultAnswer(r.type);
    });
  }
  ~Bench() { platform::SetMessageBoxHandler(previous); }

  std::string Script(const std::string& name, const std::string& speed, const std::string& body) {
    const std::string path = dir / name;
    std::ofstream(path) << "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=" << speed << "\n" << body;
    return path;
  }
  void Use(const std::string& path, bool frameAware = true) {
    GenerationScript s;
    s.path = path;
    s.frameAware = frameAware;
    control->SetScript(s);
  }
};

const char kFullBody[] =
    "frame=AUTO { pid=SETUP addr=1 endp=0 { idle=10 }\npid=DATA0 { data=(80 06 00 01 00 00 40 00) idle=10 } "
    "idle=TO_EOF }\n";

}  // namespace

TEST(Generation, ResultTextsAndRepeatRule) {
  const std::pair<int, const char*> texts[] = {
      {0, ""}, {1, "Unknown error: 1"}, {2, "Canceled by user"}, {3, "No device present"},
      {4, "Device is not ready"}, {5, "Unknown error: 5"}, {7, "Generation file is not loaded"},
      {8, "Generation is not supported by bus engine"}, {9, "Generation is not supported"}, {10, "Parsing error"},
      {11, "Generation file download in progress"}, {12, "Unknown error: 12"}, {14, "Unknown error: 14"}};
  for (const auto& [code, text] : texts) EXPECT_EQ(GenerationErrorText(code), text) << code;

  const std::pair<const char*, const char*> repeat[] = {
      {"20000", "Infinite"}, {"16383", "Infinite"}, {"16382", "16382 times"}, {"1", "Run once"},
      {"abc", "Run once"},   {"0", "Run once"},     {"5 times", "5 times"},   {"Infinite", "Infinite"},
      {"Run once", "Run once"}, {"99999999999999999999", "Infinite"}};
  for (const auto& [typed, shown] : repeat) EXPECT_EQ(NormalizeRepeatText(typed), shown) << typed;
  EXPECT_EQ(RepeatCountOfText("Infinite"), -1);
  EXPECT_EQ(RepeatCountOfText("Run once"), 1);
  EXPECT_EQ(RepeatCountOfText("10 times"), 10);
  EXPECT_EQ(RepeatTextOfCount(-1), "Infinite");
  EXPECT_EQ(RepeatTextOfCount(16383), "Infinite");
  EXPECT_EQ(RepeatTextOfCount(1), "Run once");
  EXPECT_EQ(RepeatTextOfCount(50), "50 times");
}

TEST(Generation, SlowClockAtHighSpeedAndASecondDownload) {
  Bench b;
  const std::string script = b.Script("hs.utg", "HIGH", "pid=OUT addr=1 endp=1\npid=DATA0 { data=(01 02) }\n");
  b.Use(script, false);
  b.control->Settings().autoDetect[0] = b.control->Settings().autoDetect[1] = false;
  b.control->Settings().channelSpeed[0] = 0;
  b.control->Settings().slowClockDivider = 79;
  // While the refusal shows, a second download finds one in progress.
  int nested = -1;
  bool asked = false;
  b.onBox = [&](const std::string&) {
    if (asked) return;
    asked = true;
    nested = b.control->DownloadGenerator();
  };
  EXPECT_EQ(b.control->DownloadGenerator(), 1);
  ASSERT_GE(b.boxes.size(), 2u);
  EXPECT_EQ(b.boxes[0],
            "Cannot generate at high speed\nwith slow clock divider less than 80.\n\nGo to the Recording Options/Misc "
            "Dialog and\nturn off the slow clock.");
  EXPECT_EQ(nested, 11);
  EXPECT_EQ(b.boxes[1], "Generation Download in progress or hung.\nTry again in a few minutes or \nclose and restart "
                        "the application.");
  EXPECT_EQ(b.control->State(), kGenIdle);
  EXPECT_EQ(Field(b.folder, "written"), "0");

  b.boxes.clear();
  b.control->Settings().slowClockDivider = 80;
  EXPECT_EQ(b.control->DownloadGenerator(), 0);
  EXPECT_TRUE(b.boxes.empty());
  EXPECT_NE(Field(b.folder, "written"), "0");
}

TEST(Generation, PauseOnHoldingResumeAndStop) {
  Bench b;
  b.Use(b.Script("s.utg", "FULL", kFullBody));
  ASSERT_EQ(b.control->StartStopGeneration(false), 0) << (b.boxes.empty() ? "" : b.boxes[0]);
  EXPECT_EQ(b.control->State(), kGenRunning);
  EXPECT_EQ(Field(b.folder, "running"), "1");
  // Holding and a stop request without stop: paused, the unit still runs.
  b.unit->Generator().SetHolding(true);
  EXPECT_EQ(b.control->StartStopGeneration(false), 0);
  EXPECT_EQ(b.control->State(), kGenPaused);
  EXPECT_EQ(Field(b.folder, "running"), "1");
  // The poll resumes once the unit no longer holds.
  b.unit->Generator().SetHolding(false);
  b.control->Poll();
  EXPECT_EQ(b.control->State(), kGenRunning);
  // Stop (command 9639).
  EXPECT_EQ(b.control->StartStopGeneration(true), 0);
  EXPECT_EQ(b.control->State(), kGenIdle);
  EXPECT_EQ(Field(b.folder, "running"), "0");
}

TEST(Generation, ASaveStopsAtTheNextPollAndTheNextStartDownloads) {
  Bench b;
  b.Use(b.Script("s.utg", "FULL", kFullBody));
  ASSERT_EQ(b.control->StartStopGeneration(false), 0);
  const long once = std::stol(Field(b.folder, "written"));
  ASSERT_GT(once, 0);
  b.control->Poll();
  EXPECT_EQ(b.control->State(), kGenRunning);

  b.control->ImageChanged();
  b.control->Poll();
  EXPECT_EQ(b.control->State(), kGenIdle);
  EXPECT_EQ(Field(b.folder, "running"), "0");
  ASSERT_EQ(b.control->StartStopGeneration(false), 0);
  EXPECT_EQ(std::stol(Field(b.folder, "written")), 2 * once);
  // Without a change the next start downloads nothing.
  ASSERT_EQ(b.control->StartStopGeneration(true), 0);
  ASSERT_EQ(b.control->StartStopGeneration(false), 0);
  EXPECT_EQ(std::stol(Field(b.folder, "written")), 2 * once);
}

TEST(Generation, DiagnosticFlagsActOnlyInDebugMode) {
  Bench b;
  // 0x4: the dump; 0x1000: ignore failures.
  b.Use(b.Script("s.utg", "FULL", std::string("vorn_trace=0x1004\n") + kFullBody));
  const std::string dump = b.dir / "BEDump.txt";
  ASSERT_EQ(b.control->DownloadGenerator(), 0);
  EXPECT_EQ(b.control->DiagnosticFlags(), 0u);
  EXPECT_FALSE(std::filesystem::exists(dump));

  b.control->Settings().debug = true;
  ASSERT_EQ(b.control->DownloadGenerator(), 0);
  EXPECT_EQ(b.control->DiagnosticFlags(), 0x1004u);
  EXPECT_EQ(ReadFile(dump).rfind("Location: 0\r\nSeg0  GenAddCurr:", 0), 0u) << ReadFile(dump);
}

TEST(Generation, RefusalsOfTheCheckAndTheScript) {
  Bench b;
  // No script.
  EXPECT_EQ(b.control->StartStopGeneration(false), 7);
  // A script with an error.
  b.Use(b.Script("bad.utg", "FULL", "pid=NOSUCH\n"));
  EXPECT_EQ(b.control->DownloadGenerator(), 10);
  // Generator memory disabled.
  b.boxes.clear();
  b.Use(b.Script("s.utg", "FULL", kFullBody));
  b.control->Settings().generatorMemoryDisabled = true;
  EXPECT_EQ(b.control->DownloadGenerator(), 12);
  ASSERT_FALSE(b.boxes.empty());
  EXPECT_EQ(b.boxes.back().rfind("\nNo analyzer memory available for generation.", 0), 0u);
  // A host engine with device emulation selected.
  b.control->Settings().generatorMemoryDisabled = false;
  b.control->Settings().emulationMode = 1;
  EXPECT_EQ(b.control->DownloadGenerator(), 8);
  EXPECT_EQ(b.boxes.back(), "The bus engine loaded is for Host Emulation.\nYou have currently selected Device Emulation "
                            "in the RecordingOptions/Misc tab");
  EXPECT_EQ(b.control->SelectGenerationMode(0), 14);
  EXPECT_EQ(b.control->SelectGenerationMode(1), 0);
}

namespace {

class CancellingProgress : public GenerationProgress {
 public:
  std::string title;
  int steps = 0, stepped = 0, cancelAt = 3;
  bool ended = false;
  void Begin(const std::string& t, int n) override {
    title = t;
    steps = n;
  }
  bool Step() override { return ++stepped < cancelAt; }
  void End() override { ended = true; }
};

}  // namespace

TEST(Generation, LargeDownloadShowsCancellableProgress) {
  Bench b;
  CancellingProgress progress;
  b.control->SetProgress(&progress);
  // Ten steps of 63,000 bytes or more: the progress window; chunks of
  // 64,000 bytes go out until the user cancels.
  const std::size_t bytes = 640000;
  std::vector<std::uint8_t> image(bytes);
  for (std::size_t i = 0; i < bytes; ++i) image[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(b.control->WriteImage(0, image, 0x100), 2);
  EXPECT_EQ(progress.title, "Downloading traffic to Memory Segment 0...");
  EXPECT_EQ(progress.steps, 11);
  EXPECT_TRUE(progress.ended);
  EXPECT_EQ(b.boxes, (std::vector<std::string>{"Download Cancelled by User."}));
  // Three chunks were written before the third step said cancel; the
  // segment's current address is its end.
  EXPECT_EQ(Field(b.folder, "written"), std::to_string(3 * 64000));
  EXPECT_EQ(Field(b.folder, "current.0"), std::to_string(0x100 + bytes / 16 - 1));
  const std::string memory = ReadFile(b.folder + "/generator.bin");
  ASSERT_GE(memory.size(), 0x1000u + 16);
  EXPECT_EQ(static_cast<std::uint8_t>(memory[0x1000]), 7);  // the first group reversed
  EXPECT_EQ(static_cast<std::uint8_t>(memory[0x1007]), 0);

  // Under ten steps: no progress window, no cancel.
  CancellingProgress unused;
  b.control->SetProgress(&unused);
  EXPECT_EQ(b.control->WriteImage(0, std::vector<std::uint8_t>(64000 * 2), 0), 0);
  EXPECT_EQ(unused.steps, 0);
}

// The compile's progress windows as a user sees them: the caption and bar
// of each, the steps it shows, whether it is hidden again, the thread that
// drives it, and Cancel pressed once a window has shown a given step.
class ParseWindow : public TaskProgressWindow {
 public:
  struct Seen {
    std::string caption;
    bool cancellable = false;
    int maximum = 0;
    int steps = 0;
    bool hidden = false;
    std::thread::id thread;
  };
  static inline std::vector<Seen> seen;
  static inline int cancelAt = -1;

  ParseWindow() { seen.emplace_back(); }

 protected:
  bool HasWindow() const override { return created_; }
  void CreateWindow() override { created_ = true; }
  void ShowWindow(const std::string& caption, bool cancellable) override {
    Me().caption = caption;
    Me().cancellable = cancellable;
    Me().thread = std::this_thread::get_id();
  }
  void SetWindowBar(std::int32_t maximum, std::int32_t, std::int32_t) override { Me().maximum = maximum; }
  void SetWindowBarPosition(std::int32_t) override {}
  void PumpWindow() override {
    if (++Me().steps == cancelAt) CancelFlag()->store(true);
  }
  void HideWindow() override { Me().hidden = true; }

 private:
  Seen& Me() { return seen[index_]; }
  std::size_t index_ = seen.size();
  bool created_ = false;
};

// A large script compiles on a job thread of its own, each step of its
// lines shown in the "Parsing .utg file..." window; Cancel stops the
// download before anything reaches the unit. What the editor shows
// (unsaved) is what compiles.
TEST(Generation, CompileShowsProgressAndItsCancelSendsNothing) {
  Bench b;
  std::string body;
  for (int i = 0; i < 4000; ++i) body += kFullBody;
  b.Use(b.Script("big.utg", "FULL", body));
  const TaskProgressWindowFactory previous =
      SetTaskProgressWindowFactory([] { return std::unique_ptr<TaskProgressWindow>(new ParseWindow); });
  ParseWindow::seen.clear();
  ParseWindow::cancelAt = 50;
  const std::string written = Field(b.folder, "written");
  EXPECT_EQ(b.control->DownloadGenerator(), 10);
  ASSERT_FALSE(ParseWindow::seen.empty());
  const ParseWindow::Seen& last = ParseWindow::seen.back();
  EXPECT_EQ(last.caption, "Parsing .utg file...");
  EXPECT_TRUE(last.cancellable);
  EXPECT_EQ(last.maximum, 200);
  EXPECT_EQ(last.steps, 50);
  EXPECT_TRUE(last.hidden);
  EXPECT_NE(last.thread, std::this_thread::get_id());
  ASSERT_EQ(b.boxes.size(), 2u);
  EXPECT_EQ(b.boxes[0].rfind("Selected .utg file is fairly large (", 0), 0u);
  EXPECT_EQ(b.boxes[1], "Download Cancelled by User.");
  EXPECT_EQ(Field(b.folder, "written"), written);

  // Without a cancel the full pass shows all its 200 steps (the pre-scan
  // stops at the first traffic) and the image goes out.
  ParseWindow::seen.clear();
  ParseWindow::cancelAt = -1;
  b.boxes.clear();
  EXPECT_EQ(b.control->DownloadGenerator(), 0);
  ASSERT_EQ(ParseWindow::seen.size(), 2u);
  EXPECT_LT(ParseWindow::seen[0].steps, 200);
  EXPECT_EQ(ParseWindow::seen[1].steps, 200);
  EXPECT_NE(Field(b.folder, "written"), written);

  // The editor's unsaved text is compiled instead of the file.
  GenerationScript edited;
  edited.path = b.dir / "big.utg";
  edited.text = "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=FULL\npid=BOGUS addr=999 {\n";
  b.control->SetScript(edited);
  b.boxes.clear();
  EXPECT_EQ(b.control->DownloadGenerator(), 10);
  ASSERT_EQ(b.boxes.size(), 1u);
  EXPECT_EQ(b.boxes[0].rfind("Error in .utg file near line: 5\n\n", 0), 0u) << b.boxes[0];
  SetTaskProgressWindowFactory(previous);
}

TEST(Generation, APipeWriteTheUnitRefusesFailsTheDownload) {
  Bench b;
  // The unit cannot keep its generator memory.
  std::filesystem::remove(b.folder + "/generator.bin");
  std::filesystem::create_directory(b.folder + "/generator.bin");
  b.Use(b.Script("s.utg", "FULL", kFullBody));
  EXPECT_EQ(b.control->DownloadGenerator(), 7);
  EXPECT_EQ(b.control->State(), kGenIdle);
  EXPECT_EQ(b.control->StartStopGeneration(false), 7);
  EXPECT_EQ(Field(b.folder, "running"), "0");
}

TEST(Generation, AFailedDownloadIsNotTakenForTheLoadedImage) {
  Bench b;
  b.Use(b.Script("s.utg", "FULL", kFullBody));
  ASSERT_EQ(b.control->StartStopGeneration(false), 0);
  ASSERT_EQ(b.control->StartStopGeneration(true), 0);
  const long once = std::stol(Field(b.folder, "written"));

  // A changed channel speed asks for a new download, which the unit
  // refuses half-way: its memory no longer holds the script.
  b.device.reset();
  b.unit.reset();
  std::filesystem::remove(b.folder + "/generator.bin");
  std::filesystem::create_directory(b.folder + "/generator.bin");
  b.unit = std::make_unique<SimulatedUnit>(b.folder);
  b.device = std::make_unique<UnitDevice>(*b.unit);
  b.control->SetDevice(b.device.get());
  b.control->Settings().channelSpeed[1] = 2;
  EXPECT_EQ(b.control->StartStopGeneration(false), 7);
  EXPECT_EQ(Field(b.folder, "running"), "0");

  // The unit takes writes again: the next start downloads the script anew
  // instead of running what the failed download left.
  std::filesystem::remove(b.folder + "/generator.bin");
  ASSERT_EQ(b.control->StartStopGeneration(false), 0);
  EXPECT_EQ(std::stol(Field(b.folder, "written")), 2 * once);
  EXPECT_EQ(Field(b.folder, "running"), "1");
}
