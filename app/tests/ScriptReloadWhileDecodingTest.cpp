// The user's scripts reloaded while a trace's levels are decoded: the user
// edits a script and comes back to the program while the document's job
// thread builds the levels. The job holds the trace's record store and asks
// the script registry for the scripts of the requests it meets; the reload
// holds the registry and resets the changed levels of the open traces.
//
// A hang here is a deadlock of the two: the test runs as a test of its own
// with a time limit (app/CMakeLists.txt), and says so itself before that.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <QAction>
#include <gtest/gtest.h>

#include "app/CMainFrame_p.h"
#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "tools/testsupport/HangGuard.h"
#include "decoding/CClassDecodingManager.h"
#include "decoding/CScriptModule.h"
#include "decoding/CUsbClassDecoderModule.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/TaskProgressBridge.h"
#include "platform/core/Messages.h"
#include "platform/ui/ProgramActivation.h"
#include "trace/CTraPool.h"
#include "trace/ProgressReporter.h"
#include "traceview/CChildFrame.h"

namespace {

// A transaction-decoder script of level 7 over transfers.
const char kScript[] =
    "set ModuleType = \"Transaction Decoder\";\n"
    "set OutputType = \"Trans 7\";\n"
    "set InputType = \"Transfer\";\n"
    "set DecoderDesc = \"Fields\";\n"
    "ProcessData() { NextNBits(8, \"Kind\"); return Complete(); }\n";

constexpr int kTransactions = 200;
constexpr std::uint32_t kLevel7Button = 2707;
constexpr int kTransferLevel = 3;

// Bulk transactions, then a class request to an interface with a 12-byte
// command block (the control/bulk/interrupt transport): the transfer
// decoder asks the registry for a script of that request.
std::string Traffic() {
  std::string text = "speed fs\n";
  for (int i = 0; i < kTransactions; ++i) text += "IN 1 1\nDATA0 01 02\nACK\n";
  text += "SETUP 3 0\nDATA0 21 00 00 00 00 00 0C 00\nACK\nOUT 3 0\nDATA1 12 00 00 00 24 00 00 00 00 00 00 00\nACK\n"
          "IN 3 0\nDATA1\nACK\n";
  return text;
}

// The first decoding pass of the job waits until the reload has begun (it
// holds the registry by then), as a slow job would.
std::atomic<bool> g_holdFirstPass{false};
std::atomic<bool> g_passBegan{false};
std::atomic<bool> g_reloadBegan{false};

class HeldReporter : public ProgressReporter {
 public:
  void Begin(const std::string&, bool, std::uint32_t, CJobThread*) override {
    if (!g_holdFirstPass.exchange(false)) return;
    g_passBegan = true;
    for (int i = 0; i < 2000 && !g_reloadBegan; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  int Advance(std::uint32_t) override { return 0; }
  void End() override {}
  int IsCancelled() const override { return 0; }
};
std::unique_ptr<ProgressReporter> MakeHeldReporter() { return std::make_unique<HeldReporter>(); }

class ReloadWatch : public CScriptModuleListener {
 public:
  void OnReloadBegin() override { g_reloadBegan = true; }
};

using ScriptReloadWhileDecoding = apptest::ProgramSettingsTest;

TEST_F(ScriptReloadWhileDecoding, AnEditedScriptIsReloadedWhileTheTraceIsDecoded) {
  const testsupport::HangGuard guard("A script reload during the decoding of a trace (a deadlock)");
  const std::filesystem::path scripts = std::filesystem::path(platform::UserDataFolder()) / "Scripts";
  std::filesystem::remove_all(scripts);
  std::filesystem::create_directories(scripts);
  std::ofstream(scripts / "fields.dec") << kScript;
  const std::string path = apptest::MakeTrace("reloaded.usb", Traffic());
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  ASSERT_NE(frame, nullptr);
  // The request definitions are read (as the first request row shown
  // reads them): the transfer decoder looks requests up from then on.
  ASSERT_NE(GetClassDecodingManager(), nullptr);
  GetClassDecodingManager()->LoadDefinitionFiles();
  ReloadWatch watch;
  frame->GetDecoderRegistry()->AddListener(&watch);
  g_reloadBegan = false;
  g_passBegan = false;
  g_holdFirstPass = true;
  InstallTaskProgressReporter();  // the program's own (a document installs it once), replaced here
  const ProgressReporterFactory previous = SetProgressReporterFactory(&MakeHeldReporter);

  ASSERT_NE(app.OpenDocumentFile(path), nullptr);
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(platform::PumpingWaitUntil([] { return g_passBegan.load(); }, 20000));

  // The user edits the script in another program and comes back (as the
  // window system tells the program).
  std::filesystem::remove(scripts / "fields.dec");
  std::string edited = kScript;
  edited.replace(edited.find("\"Fields\""), 8, "\"Edited Fields\"");
  std::ofstream(scripts / "fields.dec") << edited;
  frame->activateWindow();
  emit platform::ProgramActivation::Instance().Activated();
  CommandToolBar* bar = frame->FindToolBar(9408);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(platform::PumpingWaitUntil(
      [&] { return bar->HasButton(kLevel7Button) && bar->ButtonAction(kLevel7Button)->text() == "Edited Fields"; },
      20000));
  apptest::SettleChildFrame(child);
  SetProgressReporterFactory(previous);
  frame->GetDecoderRegistry()->RemoveListener(&watch);

  EXPECT_TRUE(g_reloadBegan);
  CTraPool* store = child->GetAnalyzerDoc()->GetTraPool();
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(store->IsComplete(kTransferLevel));
  EXPECT_EQ(store->GetItemCount(kTransferLevel), static_cast<std::uint32_t>(kTransactions + 1));
  std::filesystem::remove_all(scripts);
}

}  // namespace
