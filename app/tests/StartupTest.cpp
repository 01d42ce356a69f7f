// Start-up of the application object: the command-line switches and their
// effects, settings, version check, message boxes, levels and File Open.
#include <atomic>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "automation/CAutomationListener.h"

#include "app/CMainFrame.h"
#include "app/CUsbAnalyzerApp.h"
#include "appservices/AnalyzerAppServices.h"
#include "decoding/CUsbLevelDescriptor.h"
#include "device/CUsbRecOptions.h"
#include "documents/CUsbErrorIndex.h"
#include "documents/DocumentServices.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/ModalLoop.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/testsupport/TestFolder.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabBar>
#include <QTest>
#include <QDir>
#include <QStandardPaths>
#include <sys/stat.h>

namespace {

// The application with the start-up work of other parts recorded.
class TestApp : public CUsbAnalyzerApp {
 public:
  // Only stores the arguments. Each test calls InitInstance() itself, so it can still change
  // `version` or install a message recorder before the start and check the result.
  explicit TestApp(std::vector<std::string> args) { SetArguments(std::move(args)); }
  // The end of a test's scope thus acts as the end of the program, also after a start that
  // returned false. Done here and not left to a base destructor, because virtual calls still reach
  // the overrides of this class at this point.
  ~TestApp() override {
    CloseAllDocuments(true);
    ExitInstance();
  }
  std::optional<startup::FileVersion> ReadVersionResource() const override { return version; }
  // The version the start-up accepts. Tests that want a conflict change it before InitInstance();
  // an empty optional stands for a version that cannot be read.
  std::optional<startup::FileVersion> version = startup::FileVersion{2, 15, 358};
  // Set by the overrides below, so a flag that stays false shows that the start-up did not take
  // that step.
  bool fileTypes = false, automation = false, unregistered = false, remote = false;

 protected:
  // Does not call the base class, so the tests register nothing for the user who runs them.
  void RegisterFileTypes() override { fileTypes = true; }
  // The assignment is also the return value: the step is recorded and reported as successful in
  // one go.
  bool RegisterAutomationServer() override { return automation = true; }
  void UnregisterAutomationServer() override { unregistered = true; }
  bool ConfigureRemoteAccess() override { return remote = true; }
};

using apptest::ConfigFile;
using apptest::MakeTrace;

using StartupTest = apptest::ProgramSettingsTest;

TEST_F(StartupTest, PlainStartShowsTheMainWindowWithItsTitle) {
  TestApp app({});
  ASSERT_TRUE(app.InitInstance());
  CMainFrame* frame = app.GetMainFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(frame->windowTitle().toStdString(), "Varnel USBVantix Bus And Protocol Analyzer");
  EXPECT_EQ(app.GetProgramTitle(), "USB Protocol Analyzer");
  EXPECT_EQ(app.GetProductType(), 2);
  EXPECT_EQ(app.AppName(), "USBVantix");
  EXPECT_TRUE(app.IsInstanceOwner());
  EXPECT_TRUE(app.fileTypes);
  EXPECT_TRUE(app.automation);
  EXPECT_EQ(app.GetRecentFileCount(), 10);
  EXPECT_TRUE(frame->ChildFrames().empty());  // no document at start
  // Built from the version that ReadVersionResource() supplies, {2, 15, 358}.
  EXPECT_EQ(app.GetRegistryBase(), "Settings for version 2.15, build 358");
  // Both templates, ".usb" first; the generator one for product type 2.
  ASSERT_EQ(app.DocTemplates().size(), 2u);
  std::string ext;
  app.DocTemplates()[1]->GetDocString(ext, platform::DocTemplate::filterExt);
  EXPECT_EQ(ext, ".utg");
  EXPECT_EQ(app.GetTraceTemplate(), app.DocTemplates()[0]);
}

// Runs one whole start and exit per row. The application is made anew in each round, so its flags
// begin at false and nothing of the previous row's command line is left in it.
TEST_F(StartupTest, CommandLineSwitchesAndTheirEffects) {
  // The extension is in capitals on purpose: the row with "-PCMCIA" expects the file to be
  // recognised and opened all the same.
  const std::string trace = MakeTrace("named.USB");
  struct Case {
    std::vector<std::string> args;
    // What InitInstance() returns; false means that the program ends after doing what the switch
    // asks.
    bool starts;
    bool window;       // main window shown
    bool fileTypes;
    bool remote;
    bool unregistered;
    bool multi;
    bool opened;       // the trace was opened
  };
  // Values follow the order of the fields above. Of two mode switches the later one counts:
  // "-Register", "-MultiAnalyzer" starts the program, the reverse order does not. The two
  // automation switches start it without a window and leave the named trace unopened. With a
  // second name, "other.txt", after the trace, nothing is opened either.
  const std::vector<Case> cases = {
      {{}, true, true, true, false, false, false, false},
      {{"-Register"}, false, false, false, false, false, false, false},
      {{"--regserver"}, false, false, false, false, false, false, false},
      {{"-EnableRemoteAccess"}, false, false, true, true, false, false, false},
      {{"--EblRmtAccs"}, false, false, true, true, false, false, false},
      {{"-MultiAnalyzer"}, true, true, true, false, false, true, false},
      {{"-Register", "-MultiAnalyzer"}, true, true, true, false, false, true, false},
      {{"-MultiAnalyzer", "-Register"}, false, false, false, false, false, false, false},
      {{"-Unregister"}, false, false, false, false, true, false, false},
      {{"-Unregserver"}, false, false, false, false, true, false, false},
      {{"-Embedding", trace}, true, false, false, false, false, false, false},
      {{"--Automation", trace}, true, false, false, false, false, false, false},
      {{"-PCMCIA", trace}, true, true, true, false, false, false, true},
      {{trace, "other.txt"}, true, true, true, false, false, false, false},
  };
  for (const Case& c : cases) {
    const std::string what = ::testing::PrintToString(c.args);
    TestApp app(c.args);
    EXPECT_EQ(app.InitInstance(), c.starts) << what;
    // Some rows end before there is a window to ask, so the pointer is tested first; no frame
    // counts as no window shown.
    EXPECT_EQ(app.GetMainFrame() != nullptr && app.GetMainFrame()->isVisible(), c.window) << what;
    EXPECT_EQ(app.fileTypes, c.fileTypes) << what;
    EXPECT_EQ(app.remote, c.remote) << what;
    EXPECT_EQ(app.unregistered, c.unregistered) << what;
    EXPECT_EQ(app.IsMultiAnalyzer(), c.multi) << what;
    EXPECT_EQ(app.FindOpenDocument(trace) != nullptr, c.opened) << what;
    EXPECT_TRUE(app.automation) << what;  // registered at every start
  }
}

// Checks the two parsers by themselves, with no application started: first the one for "-PCMCIA",
// "-As" and the file name, then the one that works out the start mode.
TEST_F(StartupTest, ApplicationCommandLineObject) {
  struct Case {
    std::vector<std::string> args;
    bool pcmcia;
    bool as;
    std::string file;
  };
  // Switches count with one dash or two and in either letter case. A name that is no trace, coming
  // after one that is, leaves the file name empty.
  const std::vector<Case> cases = {
      {{"-PCMCIA", "trace.USB"}, true, false, "trace.USB"},
      {{"trace.usb", "other.txt"}, false, false, ""},
      {{"--as", "/data/x.usb"}, false, true, "/data/x.usb"},
      {{"PCMCIA"}, false, false, ""},  // only as a switch
      {{"-pcmcia", "-As"}, true, true, ""},
  };
  for (const Case& c : cases) {
    CUsbCommandLineInfo info;
    info.Parse(c.args);
    EXPECT_EQ(info.pcmcia, c.pcmcia) << ::testing::PrintToString(c.args);
    EXPECT_EQ(info.as, c.as);
    EXPECT_EQ(info.usbFileName, c.file);
  }
  // The mode is -1 without a switch, 0 for registering, 1 for remote access and 2 for several
  // analyzers. The last switch given decides, and unlike "PCMCIA" above, "Regserver" counts even
  // without a dash.
  const std::vector<std::pair<std::vector<std::string>, int>> modes = {
      {{}, -1},
      {{"-MultiAnalyzer", "-MultiAnalyzer"}, 2},
      {{"-Register", "-MultiAnalyzer"}, 2},
      {{"-MultiAnalyzer", "-Register"}, 0},
      {{"Regserver"}, 0},
      {{"--EBLRMTACCS"}, 1},
  };
  for (const auto& [args, mode] : modes) {
    CShellCommandLineInfo info;
    info.Parse(args);
    EXPECT_EQ(info.mode, mode) << ::testing::PrintToString(args);
    EXPECT_EQ(info.shellCommand, platform::CommandLineInfo::FileNothing);
  }
}

// Goes round once: a profile written by hand is read by the first start, changed through the
// application, written at its exit, checked in the file and read by a second start.
TEST_F(StartupTest, SettingsAreWrittenAtExitAndReadAtTheNextStart) {
  {
    // An output stream creates the file but not its folder; without this line the write would fail
    // silently and the start would see no settings.
    std::filesystem::create_directories(std::filesystem::path(ConfigFile()).parent_path());
    // The stream is a temporary that ends with this statement, so the text is flushed and the file
    // closed before the profile is reloaded.
    std::ofstream(ConfigFile()) << "[Misc]\nDebug=1\nBunchOfPacketsBufSizeBusUnits=5000\n"
                                   "[LastUsedEntities]\n2=/opts\nx=ignored\n[Report]\nNavMode=1\n";
    // The file was changed behind the back of the shared profile object, which has to read it
    // again before the application asks it for values.
    platform::Profile::User().Reload();
  }
  {
    // Lives in a scope of its own, because the settings are written when the destructor calls
    // ExitInstance(); the checks after the scope depend on that.
    TestApp app({});
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.GetMiscSettings().debug, 1);
    EXPECT_EQ(app.GetMiscSettings().bunchOfPacketsBufSizeBusUnits, 5000);
    // Not in the file above, so this is the default.
    EXPECT_EQ(app.GetMiscSettings().noBlinkView, 1);
    EXPECT_EQ(app.GetLastUsedEntity(2), "/opts");
    EXPECT_EQ(app.GetLastUsedEntity(3), "");
    EXPECT_EQ(app.GetNavigatorMode(), 1u);
    app.SetLastUsedEntity(8, "/traces");
    app.SetLastUsedEntity(2, "/options");
    app.SetNavigatorMode(3);
  }
  // Makes the checks below see what the exit wrote to the file.
  platform::Profile::User().Reload();
  platform::Profile& p = platform::Profile::User();
  EXPECT_EQ(p.GetString("LastUsedEntities", "2"), "/options");
  EXPECT_EQ(p.GetString("LastUsedEntities", "8"), "/traces");
  // The fallback 0 differs from the expected 10, so a missing key fails the check instead of
  // passing as a default. The same holds for NavMode below.
  EXPECT_EQ(p.GetInt("Misc", "MRUSize", 0), 10);
  EXPECT_EQ(p.GetInt("Report", "NavMode", 0), 3);
  {
    TestApp next({});
    ASSERT_TRUE(next.InitInstance());
    EXPECT_EQ(next.GetLastUsedEntity(8), "/traces");
    EXPECT_EQ(next.GetNavigatorMode(), 3u);
  }
}

// A damaged recent-file-list size is no length the list can have: start-up
// goes on with the default (no endless profile look-ups) and ends with the
// ten-entry list, the files of the profile in it.
TEST_F(StartupTest, ADamagedRecentFileListSizeTakesTheDefault) {
  // The largest 32-bit integer, a negative number and a small positive one that is still refused;
  // all three must end as 10.
  for (const char* size : {"2147483647", "-4", "17"}) {
    SCOPED_TRACE(size);
    std::filesystem::create_directories(std::filesystem::path(ConfigFile()).parent_path());
    // Opening the file this way empties it first. That matters from the second round on, since the
    // exit of the round before has saved settings of its own, a list size among them.
    std::ofstream(ConfigFile()) << "[Misc]\nMRUSize=" << size << "\n[Recent File List]\nFile1=/traces/a.usb\n";
    platform::Profile::User().Reload();
    TestApp app({});
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.RecentFiles().Size(), 10);
    EXPECT_EQ(app.RecentFiles().Files(), std::vector<std::string>{"/traces/a.usb"});
  }
}

// The first application stays alive throughout, so the second start finds an owner, returns false
// from InitInstance() and may change settings only in its own memory.
TEST_F(StartupTest, OnlyTheInstanceOwnerWritesSettings) {
  TestApp first({});
  ASSERT_TRUE(first.InitInstance());
  // The second start waits for the first one's answer: it runs beside the
  // user-interface thread, which keeps serving.
  std::atomic<bool> done{false}, started{true}, owner{true};
  // Results leave the thread through atomics and are checked after the join, on the test's own
  // thread.
  std::thread second([&] {
    TestApp app({});
    started = app.InitInstance();  // hands over and ends
    owner = app.IsInstanceOwner();
    // Would reach the file when this application exits, if it wrote its settings without being the
    // owner.
    app.SetLastUsedEntity(5, "/second");
    // Set while `app` still exists: the pumping loop may end before the exit of the second
    // application has run.
    done = true;
  });
  while (!done) platform::PumpUiEvents();
  // Waits for the destructor of the second application too. Reading the profile earlier could miss
  // a wrong write that was still to come.
  second.join();
  // Both flags began as true, so false can only have come from the second start.
  EXPECT_FALSE(started.load());
  EXPECT_FALSE(owner.load());
  // Making and destroying a second application object must not displace the first as the current
  // one.
  EXPECT_EQ(platform::Application::Current(), &first);
  platform::Profile::User().Reload();
  EXPECT_EQ(platform::Profile::User().GetString("LastUsedEntities", "5"), "");
}

// Each version differs from the accepted 2.15.358 in one respect, and the message names that
// respect: no version at all, another version number (2.16), another build (359).
TEST_F(StartupTest, VersionConflictMessages) {
  struct Case {
    std::optional<startup::FileVersion> version;
    std::string message;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "Internal error - application versions conflict"},
      {startup::FileVersion{2, 16, 358}, "Internal error - application version numbers conflict"},
      {startup::FileVersion{2, 15, 359}, "Internal error - application build numbers conflict"},
  };
  for (const Case& c : cases) {
    // Installed before the start, because the message comes from within InitInstance().
    platform::RecordingMessageBoxes boxes;
    TestApp app({});
    app.version = c.version;
    EXPECT_FALSE(app.InitInstance());
    // An ASSERT, since the next line reads the first recorded box and needs one to be there.
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(boxes.Shown()[0].type, platform::MB_ICONINFORMATION);  // no icon of its own
  }
  // The word holds the version as hexadecimal digits: high byte 02, low byte 15, which is not
  // decimal 21. The text begins with a blank instead of the leading zero.
  EXPECT_EQ(startup::VersionWordText(0x0215), " 2.15");
}

TEST_F(StartupTest, BlockThatCannotBeMadeIsReported) {
  // No folder of the user's own for the block: neither the session's nor
  // one in the temporary or the cache folder.
  testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", "/nonexistent-folder");
  testsupport::ScopedEnv temporary("TMPDIR", "/nonexistent-folder");
  // /dev/null is not a directory, so no folder can be made below it, whatever rights the user
  // running the test has.
  testsupport::ScopedEnv cache("XDG_CACHE_HOME", "/dev/null/cache");
  platform::RecordingMessageBoxes boxes;
  TestApp app({});
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"File map could not be opened.\n\n File:  ZEDAUSBVantixSharedFile"});
}

TEST_F(StartupTest, MessageBoxesAreSuppressedWhileAutomationDrives) {
  TestApp app({"-Automation"});
  ASSERT_TRUE(app.InitInstance());
  platform::RecordingMessageBoxes boxes;
  TestApp* inner = &app;
  // The recorder was installed after the start: route through the filter.
  EXPECT_EQ(inner->DoMessageBox({"hidden", "", platform::MB_YESNO}), 0);
  // The 0 above came from the application's filter: the request ended there and did not get as far
  // as the recorder.
  EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(StartupTest, MessageBoxGetsTheInformationIconAndAutomationCallsSuppressIt) {
  // Installed before the start, unlike in the test above, so that the platform's MessageBox() goes
  // through the application first and reaches the recorder only if it is let through.
  platform::RecordingMessageBoxes boxes;
  TestApp app({});
  ASSERT_TRUE(app.InitInstance());
  platform::MessageBox("Plain text");
  platform::MessageBox("Question", platform::MB_YESNO | platform::MB_ICONQUESTION);
  // Stands for a call from an automation client in progress. Boxes are held back only while it is
  // set, and 0 is the value of no button, so a caller can tell that nobody answered.
  app.GetMainFrame()->automationCallActive = true;
  EXPECT_EQ(platform::MessageBox("During a call"), 0);
  app.GetMainFrame()->automationCallActive = false;
  ASSERT_EQ(boxes.Texts(), (std::vector<std::string>{"Plain text", "Question"}));
  // The icon is added only where the caller gave none; the question box below keeps its own.
  EXPECT_EQ(boxes.Shown()[0].icon(), platform::MB_ICONINFORMATION);
  EXPECT_EQ(boxes.Shown()[1].icon(), platform::MB_ICONQUESTION);
}

TEST_F(StartupTest, LevelDescriptors) {
  TestApp app({});
  ASSERT_TRUE(app.InitInstance());
  CUsbLevelDescriptor* usb = app.GetUsbLevelDescriptor();
  ASSERT_NE(usb, nullptr);
  EXPECT_EQ(app.GetActiveLevelDescriptor(), usb);
  EXPECT_EQ(&::GetActiveLevelDescriptor(), usb);
  struct Row {
    int level;
    // Bit masks in which bit n stands for level n. Transaction (1) comes from 0x1, level 0, and
    // builds 0xC, levels 2 and 3. Transfer (3) comes from 0x6, levels 1 and 2, which agrees with
    // the `builds` masks of those two rows.
    std::uint32_t from, builds;
    const char* shortName;
    const char* name;
    // The colour id. The levels without a name of their own, 4 and 29 here, share 100.
    int id;
  };
  const Row rows[] = {{0, 0x0, 0x2, "Packet", "Packet", 107},
                      {1, 0x1, 0xC, "Transaction", "Transaction", 1065},
                      {2, 0x2, 0x8, "Split Trans", "Split Transaction", 1066},
                      {3, 0x6, 0x0, "Transfer", "Transfer", 1067},
                      {4, 0x0, 0x0, "Trans 4", "Trans 4", 100},
                      {29, 0x0, 0x0, "Trans 29", "Trans 29", 100}};
  for (const Row& r : rows) {
    EXPECT_EQ(usb->sourceLevels[r.level].Bits(), r.from) << r.level;
    EXPECT_EQ(usb->derivedLevels[r.level].Bits(), r.builds) << r.level;
    EXPECT_EQ(usb->shortNames[r.level], r.shortName);
    EXPECT_EQ(usb->names[r.level], r.name);
    EXPECT_EQ(usb->colorIds[r.level], r.id);
  }
  // The generic descriptor calls level 0 "Segment" instead of "Packet" but gives it the same
  // colour id, 107.
  const CLevelDescriptor& generic = app.GetGenericLevelDescriptor();
  EXPECT_EQ(generic.names[0], "Segment");
  EXPECT_EQ(generic.colorIds[0], 107);
  EXPECT_EQ(generic.shortNames[12], "Trans 12");
}

// A trace recorded without and one recorded with data truncation.
class PlainTrace : public platform::Document, public AnalyzerDocumentFacts {
 public:
  bool UsesGenericLevels() const override { return false; }
  bool WasRecordedWithDataTruncation() const override { return false; }
};
// Differs from PlainTrace in this one answer, so a different result in the test below can only
// come from the truncation.
class TruncatedTrace : public PlainTrace {
 public:
  bool WasRecordedWithDataTruncation() const override { return true; }
};

// The user's answer belongs to the application object: it holds for later requests to the same
// one, while the second TestApp below has to ask again.
TEST_F(StartupTest, TransferLevelOfTruncatedTracesIsAskedOncePerRun) {
  const char* question =
      "Warning:\n\nAny trace file that was recorded with Data Truncation\nenabled may not be able to decode the "
      "traffic correctly.\n\nSelect Yes if you want to try to decode \nthe transfers anyway during this session.";
  const char* warning =
      "Warning:\n\nSince this trace file was recorded with Data Truncation\nenabled, it can not be decoded to the "
      "requested level.";
  // Declared outside both scopes, so the same document is put to two applications and outlives
  // them.
  TruncatedTrace truncated;
  PlainTrace plain;
  {
    TestApp app({});
    platform::RecordingMessageBoxes boxes;
    boxes.QueueAnswer(platform::IDNO);
    // 15 asks for levels 0 to 3. After No, the transfer level (bit 3, value 8) is taken out and 7
    // remains.
    EXPECT_EQ(app.ValidateRequestedLevels(LevelMask(15), &truncated).Bits(), 7u);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{question, warning}));
    EXPECT_EQ(boxes.Shown()[0].type, platform::MB_YESNO | platform::MB_ICONWARNING);
    EXPECT_EQ(boxes.Shown()[1].icon(), platform::MB_ICONINFORMATION);
    // Leaves only the boxes of the next call to be checked.
    boxes.Clear();
    // The question is not repeated, but the warning is: each request that loses its transfer level
    // says so.
    EXPECT_EQ(app.ValidateRequestedLevels(LevelMask(15), &truncated).Bits(), 7u);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{warning});
    boxes.Clear();
    EXPECT_EQ(app.ValidateRequestedLevels(LevelMask(15), &plain).Bits(), 15u);
    // Without a document there is no truncation to consider, and the mask comes back unchanged.
    EXPECT_EQ(app.ValidateRequestedLevels(LevelMask(15), nullptr).Bits(), 15u);
    EXPECT_TRUE(boxes.Texts().empty());
  }
  {
    TestApp app({});
    platform::RecordingMessageBoxes boxes;
    boxes.QueueAnswer(platform::IDYES);
    // After Yes the full mask passes, and it is also kept as the allowed levels, which the next
    // line reads back.
    EXPECT_EQ(app.AdmitViewLevels(LevelMask(15), &truncated).Bits(), 15u);
    EXPECT_EQ(app.GetAllowedLevels().Bits(), 15u);
    EXPECT_EQ(app.ValidateRequestedLevels(LevelMask(15), &truncated).Bits(), 15u);
    // One question for two requests, and no warning, since no level was taken out.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{question});
  }
}

TEST_F(StartupTest, AutomationOwner) {
  TestApp app({});
  // Mere pointer values to tell two owners apart. No object stands behind them, so nothing in this
  // test may lead to a call through them; the application is not even started.
  auto* a = reinterpret_cast<CAutomationListener*>(0x10);
  auto* b = reinterpret_cast<CAutomationListener*>(0x20);
  EXPECT_TRUE(app.AcquireAutomationOwner(a));
  // A second claim by the same owner succeeds and is counted. It therefore takes two releases:
  // after the first, `a` still owns the application, after the second nobody does and `b` can have
  // it.
  EXPECT_TRUE(app.AcquireAutomationOwner(a));
  EXPECT_FALSE(app.AcquireAutomationOwner(b));
  app.ReleaseAutomationOwner();
  EXPECT_EQ(app.GetAutomationOwner(), a);
  app.ReleaseAutomationOwner();
  EXPECT_EQ(app.GetAutomationOwner(), nullptr);
  EXPECT_TRUE(app.AcquireAutomationOwner(b));
}

// The first File > Open starts where the program keeps its sample traces:
// an installed program in share/<program>/samples; without them, the
// user's documents (or home). The next one starts where the user left.
TEST_F(StartupTest, TheFirstFileOpenStartsInTheSampleTraces) {
  // An installed program's data: the build's, with a samples folder of
  // its own.
  testsupport::TestFolder installed;
  // Links to the real data, leaving out its samples folder. The samples folder made below is a
  // real one in the test's own directory, so removing it later does not touch the source tree.
  for (const auto& entry : std::filesystem::directory_iterator(ANALYZER_SOURCE_DIR "/data"))
    if (entry.path().filename() != "samples") std::filesystem::create_symlink(entry.path(), installed / entry.path().filename());
  std::filesystem::create_directories(installed / "samples");
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // The documents folder may be named by the system without existing; then the home folder is
  // expected.
  const std::string noSamples = QDir(documents).exists() ? documents.toStdString() : QDir::homePath().toStdString();
  const struct {
    bool samples;
    std::string first;
  } cases[] = {{true, installed / "samples/"}, {false, noSamples}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // The cases depend on their order: once removed, the folder is not made again.
    if (!c.samples) std::filesystem::remove_all(installed / "samples");
    // The exit of the previous round saved the folder it had used last, and that would take
    // precedence over the samples.
    std::filesystem::remove(ConfigFile());  // no folder remembered yet
    platform::Profile::User().Reload();
    // Set before the application is made, and it stays in force until after that application has
    // ended.
    testsupport::ScopedEnv data("ZEDA_DATA_DIR", installed.path());
    TestApp app({});
    ASSERT_TRUE(app.InitInstance());
    auto* frame = dynamic_cast<QMainWindow*>(app.GetMainFrame());
    ASSERT_NE(frame, nullptr);
    frame->show();
    std::vector<std::string> folders;
    // Takes the place of the file dialog. It notes the folder each dialog would start in, names a
    // trace the first time and returns no file the second time, as if cancelled.
    auto old = platform::SetFileDialogHandler([&](platform::FileDialogRequest& r) {
      folders.push_back(r.initialFolder);
      return folders.size() == 1 ? std::vector<std::string>{MakeTrace("first.usb")} : std::vector<std::string>{};
    });
    frame->activateWindow();
    // The key presses below go through the window's shortcut, which needs the window to be active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    for (int open = 0; open < 2; ++open) QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier);  // File > Open
    // The handler refers to `folders`, a local of this round, so it has to be out of use before
    // the round ends.
    platform::SetFileDialogHandler(std::move(old));
    // The second dialog starts in the folder of the trace chosen in the first, which is the one
    // the environment variable names.
    EXPECT_EQ(folders, (std::vector<std::string>{c.first, std::getenv("XDG_RUNTIME_DIR")}));
  }
}

TEST_F(StartupTest, FileOpenFilterFolderAndDocuments) {
  TestApp app({});
  ASSERT_TRUE(app.InitInstance());
  // Pairs of description and pattern separated by bars, with a double bar at the end. The third
  // entry joins the patterns of the two templates with a semicolon.
  EXPECT_EQ(app.BuildOpenFilter(),
            "Varnel USB Trace Files (*.usb)|*.usb|Varnel USB Generator Files (*.utg)|*.utg|"
            "All USBVantix Files (*.usb; *.utg)|*.usb;*.utg|All Files (*.*)|*.*||");
  // The first time: the sample traces of the program's data.
  const std::string first = platform::InstalledDataFolder() + "samples/";
  // Checked first, because without this folder OpenDialogFolder() would fall back to another one
  // and the next check would mislead.
  ASSERT_TRUE(std::filesystem::is_directory(first));
  EXPECT_EQ(app.OpenDialogFolder(), first);
  const std::string trace = MakeTrace("opened.usb");
  std::string initial;
  auto old = platform::SetFileDialogHandler([&](platform::FileDialogRequest& r) {
    initial = r.initialFolder;
    EXPECT_EQ(r.defaultExtension, "usb");
    return std::vector<std::string>{trace};
  });
  // Takes the whole way of the menu command: the handler above answers for the dialog, then the
  // chosen file is opened and its folder remembered.
  EXPECT_TRUE(app.GetMainFrame()->OnCommand(57601));
  platform::SetFileDialogHandler(std::move(old));
  EXPECT_EQ(initial, first);
  // Slot 8 keeps the folder of the last opened file; from now on OpenDialogFolder() returns it
  // instead of the samples.
  EXPECT_EQ(app.GetLastUsedEntity(8), std::filesystem::path(trace).parent_path().string());
  EXPECT_EQ(app.OpenDialogFolder(), app.GetLastUsedEntity(8));
  platform::Document* doc = app.FindOpenDocument(trace);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(app.GetMainFrame()->GetActiveAnalyzerDoc(), doc);
  EXPECT_EQ(app.GetMainFrame()->windowTitle().toStdString(),
            "Varnel USBVantix Bus And Protocol Analyzer - opened.usb");
  EXPECT_EQ(app.RecentFiles().Files().front(), trace);
  // File New opens a generator document.
  EXPECT_TRUE(app.GetMainFrame()->OnCommand(57600));
  EXPECT_EQ(app.DocTemplates()[1]->Documents().size(), 1u);
  // The automation owner hears of every path asked to close, open or not.
  struct Owner : CAutomationListener {
    void OnRecordingFinished(platform::Document*) override {}
    void OnDocumentClosing(const std::string& path) override { told.push_back(path); }
    void ReportStatus(std::int16_t, std::int16_t, std::int32_t) override {}
    void OnStatusText(const std::string&) override {}
    std::vector<std::string> told;
  } owner;
  ASSERT_TRUE(app.AcquireAutomationOwner(&owner));
  // Returns 1 for a document that was open and is now closed, 0 when none was open. The second
  // call still reaches the owner, hence the same path twice in `told`.
  EXPECT_EQ(app.CloseDocumentOfFile(trace), 1);
  EXPECT_EQ(app.CloseDocumentOfFile(trace), 0);
  EXPECT_EQ(app.FindOpenDocument(trace), nullptr);
  EXPECT_EQ(owner.told, (std::vector<std::string>{trace, trace}));
  // Needed before the end of the test: `owner` is declared after `app` and so destroyed first,
  // while the destructor of `app` still closes the generator document and must not find a pointer
  // to it.
  app.ReleaseAutomationOwner();
}

TEST_F(StartupTest, FactoriesAndDeviceAnswers) {
  TestApp app({});
  ASSERT_TRUE(app.InitInstance());
  EXPECT_EQ(GetAnalyzerApp(), &app);
  // The factory returns a plain pointer that the caller has to delete; the same goes for the error
  // index below.
  std::unique_ptr<CUsbRecOptions> options(app.CreateRecordingOptions());
  ASSERT_NE(options, nullptr);
  std::unique_ptr<CErrorIndex> index(app.CreateErrorIndex());
  EXPECT_NE(dynamic_cast<CUsbErrorIndex*>(index.get()), nullptr);
  std::string name, ext;
  EXPECT_TRUE(app.GetTraceFileFilter(name, ext));
  // The description alone, without the bar and pattern that follow it in the dialog's filter.
  EXPECT_EQ(name, "Varnel USB Trace Files (*.usb)");
  EXPECT_EQ(ext, ".usb");
  // The device starts as platform unit 0x0301 of the high-speed family.
  EXPECT_EQ(app.GetFirmwareFileName(), "Qmxs_H_Usb2_fw.hex");
  EXPECT_EQ(app.GetRequiredEngineVersion(), 0);
  std::uint16_t serial = 0;
  EXPECT_FALSE(app.GetSerialNumber(serial));  // no unit on this machine
  // The required version was 0 until a board was named; choosing one is what sets it.
  app.SelectEngineVersionForBoard(0x40);
  EXPECT_EQ(app.GetRequiredEngineVersion(), 0x0166);
}

}  // namespace
namespace {

// The application as the program has it: nothing closed for it at its end.
class BareApp : public CUsbAnalyzerApp {
 public:
  std::optional<startup::FileVersion> ReadVersionResource() const override {
    return startup::FileVersion{2, 15, 358};
  }

 protected:
  // Empty for the same reason as in TestApp: the test must not change the file types of the user
  // running it.
  void RegisterFileTypes() override {}
};

// A document that notes whether its job notices still had a main frame to
// go to when it closed.
class NoticeDocument : public platform::Document {
 public:
  void OnCloseDocument() override {
    // Asked before the base class closes the document, while this object is sure to exist.
    frameAtClose = GetDocumentServices().GetMainFrameTarget() != nullptr;
    platform::Document::OnCloseDocument();
  }
  // Static, because the test reads it after the application and its documents have gone.
  static bool frameAtClose;
};
// Starts as false, so a document that is never closed fails the test just like one closed too
// late.
bool NoticeDocument::frameAtClose = false;

TEST_F(StartupTest, DocumentsStillOpenAtTheEndCloseBeforeTheMainWindowGoes) {
  const std::string trace = MakeTrace("left-open.usb");
  {
    BareApp app;
    ASSERT_TRUE(app.InitInstance());
    ASSERT_NE(app.OpenDocumentFile(trace), nullptr);
    auto* notices = new platform::DocTemplate(
        300, "\nNotice\nNotice\nNotice Files (*.ntc)\n.ntc\nNotice.Document\nNotice file",
        {[] { return new NoticeDocument; }, {}, {}});
    app.AddDocTemplate(notices);
    // An empty path makes a document with no file behind it. Together with the trace, two
    // documents of different templates are now open.
    ASSERT_NE(notices->OpenDocumentFile(std::string()), nullptr);
    // Called with both documents still open and nothing closed beforehand, so closing them is left
    // to the application's own exit.
    app.ExitInstance();
  }
  EXPECT_TRUE(NoticeDocument::frameAtClose);
}

}  // namespace

namespace {

// A file handed over by a later start that cannot be opened leaves its
// message and no window; a FIFO is refused at once, not waited on.
TEST_F(StartupTest, HandedOverFileThatCannotBeOpenedLeavesNoWindow) {
  TestApp app({});
  ASSERT_TRUE(app.InitInstance());
  CMainFrame* frame = app.GetMainFrame();
  ASSERT_NE(frame, nullptr);
  testsupport::TestFolder dir;
  // Opening a FIFO for reading normally blocks until somebody writes to it. Nobody does here, so a
  // start that simply opened the path would hang.
  const std::string fifo = dir / "waiting.usb";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A trace cut short in its header.
  const std::string damaged = MakeTrace("damaged-source.usb");
  std::filesystem::copy_file(damaged, dir / "damaged.usb");
  // 700 bytes is less than the 1024 of a trace header, so reading fails in the header itself; both
  // numbers appear in the expected message.
  std::filesystem::resize_file(dir / "damaged.usb", 700);
  struct Case {
    std::string path;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {fifo, {"Unable to open file " + fifo + " (not a regular file)"}},
      {dir / "missing.usb", {"Unable to open file " + (dir / "missing.usb") + " (No such file or directory)"}},
      {dir / "damaged.usb",
       {"Unable to open file " + (dir / "damaged.usb") + " (the file is shorter than a trace header: 700 of 1024 bytes)"}},
  };
  // The window area shows a tab for every window it holds, hidden or not.
  auto visibleWindows = [frame] {
    QTabBar* tabs = frame->MdiArea()->findChild<QTabBar*>();
    // Takes the larger of the two counts, so a window left over in either place is noticed;
    // without a tab bar the tabs count as 0.
    return std::max(static_cast<int>(frame->MdiArea()->subWindowList().size()), tabs ? tabs->count() : 0);
  };
  for (const Case& c : cases) {
    // The message is shown with no window for the file behind it.
    std::vector<std::string> texts;
    int windowsWhileShown = 0;
    // Counts the windows at the moment of each message and keeps the highest number. A window that
    // appears only behind the message and goes away afterwards would escape a check made at the
    // end.
    platform::MessageBoxHandler previous =
        platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest& r) {
          texts.push_back(r.text);
          windowsWhileShown = std::max(windowsWhileShown, visibleWindows());
          return platform::DefaultAnswer(r.type);
        });
    // The path arrives as it would from a second start that hands its file to the running program.
    app.OnSecondStart({c.path});
    // Gives work queued in the event loop several turns, so that late messages are still caught
    // and windows due to go are gone before the count.
    for (int i = 0; i < 5; ++i) platform::PumpUiEvents();
    // Put back before `texts` and `windowsWhileShown`, which the handler refers to, go out of
    // scope.
    platform::SetMessageBoxHandler(previous);
    EXPECT_EQ(texts, c.messages) << c.path;
    EXPECT_EQ(windowsWhileShown, 0) << c.path;
    EXPECT_EQ(visibleWindows(), 0) << c.path;
  }
}

}  // namespace
