// Edition B: the choice of product type and names by switches and marker
// files, the program started as edition B, and the names and codes its
// traces carry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include <QMenuBar>
#include <QTest>

#include "app/CMainFrame.h"
#include "app/CMainFrame_p.h"
#include "device/CUsbAnalyzerDevice.h"
#include "device/DeviceIds.h"
#include "device/ScriptedTransport.h"
#include "documents/CommandIds.h"
#include "documents/CUsbTraceFile.h"
#include "documents/TraceFileHeader.h"
#include "editionb/CQuorbelAnalyzerApp.h"
#include "editionb/QuorbelEdition.h"
#include "platform/core/Folders.h"
#include "platform/ui/ModalLoop.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/OffscreenEnvironment.h"
#include "tools/testsupport/ui/TraceFileTypes.h"
#include "tools/tracetool/ToolTraceFile.h"
#include "tools/tracetool/TraceTool.h"
#include "traceview/CFileVersionUpdateDlg.h"

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testsupport::OffscreenEnvironment(""));

class TestQuorbelApp : public CQuorbelAnalyzerApp {
 public:
  explicit TestQuorbelApp(std::vector<std::string> args) { SetArguments(std::move(args)); }
  ~TestQuorbelApp() override {
    CloseAllDocuments(true);
    ExitInstance();
  }

 protected:
  void RegisterFileTypes() override {}
  bool RegisterAutomationServer() override { return true; }
};

// The application with its real registration of the automation server.
class RegisteringQuorbelApp : public CQuorbelAnalyzerApp {
 public:
  explicit RegisteringQuorbelApp(std::vector<std::string> args) { SetArguments(std::move(args)); }
  ~RegisteringQuorbelApp() override {
    CloseAllDocuments(true);
    ExitInstance();
  }

 protected:
  void RegisterFileTypes() override {}
};

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

// Edition B's stand-alone unit on a scripted transport.
class StandaloneUnit : public CUsbAnalyzerDevice {
 public:
  explicit StandaloneUnit(ScriptedTransport& t) : CUsbAnalyzerDevice(0) {
    SetTransport(&t);
    SelectStandaloneBoard();
  }
};

}  // namespace

TEST(EditionB, ProductChoiceBySwitchesAndMarkers) {
  struct Case {
    bool pcmcia, as;
    QuorbelMarkers markers;
    int type, code;
    const char* name;
    const char* help;
    const char* block;
  };
  const Case cases[] = {
      {false, false, {}, 1, 10, "UsbQuorbel", "UsbQuorbel.hlp", "ZEDAUSBQuorbelSharedFile"},
      // "AS" alone is plain edition B.
      {false, true, {}, 1, 10, "UsbQuorbel", "UsbQuorbel.hlp", "ZEDAUSBQuorbelSharedFile"},
      {true, false, {}, 3, 13, "USBNimbra", "UsbNimbra.hlp", "ZEDAUSBNimbraSharedFile"},
      {true, true, {}, 4, 14, "USBNimbraHS", "UsbNimbraHS.hlp", "ZEDAUSBNimbraHSSharedFile"},
      {true, false, {true, false, false, false}, 3, 13, "USBNimbra", "UsbNimbra.hlp", "ZEDAUSBNimbraSharedFile"},
      {false, false, {false, false, true, false}, 3, 13, "USBNimbra", "UsbNimbra.hlp", "ZEDAUSBNimbraSharedFile"},
      // A high-speed marker alone selects the high-speed variant.
      {false, false, {false, false, false, true}, 4, 14, "USBNimbraHS", "UsbNimbraHS.hlp", "ZEDAUSBNimbraHSSharedFile"},
      {false, false, {false, true, false, false}, 4, 14, "USBNimbraHS", "UsbNimbraHS.hlp", "ZEDAUSBNimbraHSSharedFile"},
      {false, true, {true, false, false, false}, 4, 14, "USBNimbraHS", "UsbNimbraHS.hlp", "ZEDAUSBNimbraHSSharedFile"},
  };
  for (const Case& c : cases) {
    const QuorbelEdition e = editionb::ChooseEdition(c.pcmcia, c.as, c.markers);
    SCOPED_TRACE(std::string(c.name) + (c.pcmcia ? " PCMCIA" : "") + (c.as ? " AS" : ""));
    EXPECT_EQ(e.productType, c.type);
    EXPECT_EQ(e.productCode, c.code);
    EXPECT_EQ(e.appName, c.name);
    EXPECT_EQ(e.helpFile, c.help);
    EXPECT_EQ(e.sharedBlockName, c.block);
  }
}

TEST(EditionB, MarkerFilesAreLookedForInTheirFolders) {
  testsupport::TestFolder user, data;
  QuorbelMarkers none = editionb::FindMarkers(user.path() + "/", data.path() + "/");
  EXPECT_FALSE(none.cardBus || none.cardBusHighSpeed || none.runAsNimbra || none.runAsNimbraHS);
  Touch(user / "QuorbelJrAS.txt");
  Touch(data / "RunAsNimbra.txt");
  // A user's marker in the installed folder does not count, nor the reverse.
  Touch(data / "QuorbelJr.txt");
  Touch(user / "RunAsNimbraHS.txt");
  const QuorbelMarkers found = editionb::FindMarkers(user.path() + "/", data.path() + "/");
  EXPECT_FALSE(found.cardBus);
  EXPECT_TRUE(found.cardBusHighSpeed);
  EXPECT_TRUE(found.runAsNimbra);
  EXPECT_FALSE(found.runAsNimbraHS);
}

TEST(EditionB, StartsWithoutGeneratorAndRealTimeStatistics) {
  TestQuorbelApp app({});
  ASSERT_TRUE(app.InitInstance());
  EXPECT_EQ(app.GetProductType(), 1);
  EXPECT_EQ(app.AppName(), "UsbQuorbel");
  EXPECT_EQ(app.SharedBlockName(), "ZEDAUSBQuorbelSharedFile");
  EXPECT_EQ(app.GetProgramTitle(), "USB Protocol Analyzer");
  // Only the trace template.
  EXPECT_EQ(app.DocTemplates().size(), 1u);
  CMainFrame* frame = app.GetMainFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->windowTitle().toStdString(), "Varnel UsbQuorbel Bus And Protocol Analyzer");
  EXPECT_EQ(frame->FindToolBar(CMainFrame::kGeneratorToolBarId), nullptr);
  EXPECT_NE(frame->FindToolBar(CMainFrame::kLevelToolBarId), nullptr);
  EXPECT_EQ(frame->StatisticsBar(), nullptr);
  for (QAction* top : frame->menuBar()->actions()) {
    EXPECT_NE(top->text(), "&Generate");
    if (top->menu() == nullptr) continue;
    for (QAction* item : top->menu()->actions()) {
      EXPECT_NE(platform::FrameWnd::CommandIdOf(item), kCmdRealTimeStatistics) << item->text().toStdString();
      EXPECT_NE(platform::FrameWnd::CommandIdOf(item), kCmdFileNew) << item->text().toStdString();
    }
  }
  for (CommandToolBar* bar : frame->ToolBars()) {
    EXPECT_FALSE(bar->HasButton(kCmdRealTimeStatistics));
    EXPECT_FALSE(bar->HasButton(kCmdFileNew));
  }
  platform::PumpUiEvents();
}

// On a desktop whose MIME database holds both trace types of "*.usb", a
// ".usb" the file chooser lists is edition B's own "Varnel USB trace file",
// named from its extension alone (its first bytes are the older
// program's; no chooser reads them).
TEST(EditionB, ItsChooserNamesAUsbFileItsOwnTrace) {
  if (!testsupport::InstallTwoTraceFileTypes())
    GTEST_SKIP() << "this process's MIME database was read before the trace types were installed";
  testsupport::TestFolder folder;
  TestQuorbelApp app({});
  ASSERT_TRUE(app.InitInstance());
  CMainFrame* frame = app.GetMainFrame();
  frame->show();
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  const testsupport::ListedTrace listed =
      testsupport::ListTraceInOpenChooser(frame, folder.path(), "\x15ZEDAUSBDravoScrulFile");
  EXPECT_EQ(listed.type, "Varnel USB trace file");
  EXPECT_EQ(listed.opened, std::set<std::string>{});
}

TEST(EditionB, TracesCarryTheEditionsNameAndCode) {
  testsupport::TestFolder folder;
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  for (const Case& c : {Case{{}, 10}, Case{{"-PCMCIA"}, 13}, Case{{"-PCMCIA", "-AS"}, 14}}) {
    TestQuorbelApp app(c.args);
    app.SetUpEdition();
    const std::string path = folder / ("t" + std::to_string(c.code) + ".usb");
    {
      CToolTraceFile doc(path);
      doc.SetAutoDelete(false);
      doc.BeginRecordingFile(0, 1, 0);
      doc.FinishRecordingFile();
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes(TraceFileHeader::kSize, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(bytes.substr(34, 16), std::string("USB Quorbel 2.0\0", 16));
    EXPECT_EQ(bytes.substr(679, 16), std::string("USB Quorbel 2.0\0", 16));
    EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(bytes[74])), c.code);
  }
}

// A recording on edition B's unit keeps the unit's daughterboard and the
// branch it records: a daughterboard of the 0x4x family records the classic
// branch, any other (or none) the high-speed one.
TEST(EditionB, RecordingsKeepTheDaughterboardAndTheBranchSpeedMode) {
  testsupport::TestFolder folder;
  TestQuorbelApp app({});
  app.SetUpEdition();
  const struct {
    std::uint8_t id;
    int branch;
    const char* shown;
  } cases[] = {{0x45, 1, "0x45"}, {0x52, 2, "0x52"}, {0x00, 2, "0x40"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    ScriptedTransport t;
    t.reply = [&](int request, int index, int) -> std::optional<std::vector<std::uint8_t>> {
      // Links on both channels, the second one at low speed.
      if (request == device_ids::GET_REC_STATUS) return std::vector<std::uint8_t>{0x08, 0x06};
      if (request == device_ids::GET_REGISTER && index == 0x4400) return std::vector<std::uint8_t>{c.id, 0};
      return std::nullopt;
    };
    StandaloneUnit unit(t);
    const std::string path = folder / "q.usb";
    {
      CUsbTraceFile doc(path);
      doc.SetAutoDelete(false);
      doc.SetRecordingSource(nullptr, &unit, 0);
      doc.BeginRecordingFile(0, 3, 0);
      EXPECT_EQ(doc.GetBranchSpeedMode(), c.branch);
      doc.FinishRecordingFile();
    }
    CUsbTraceFile reopened;
    reopened.SetAutoDelete(false);
    ASSERT_TRUE(reopened.OnOpenDocument(path));
    const std::string info = reopened.GetFileInfoText();
    EXPECT_NE(info.find("\r\nChannel 0  is High Speed.\r\nChannel 1  is Low Speed."), std::string::npos) << info;
    EXPECT_NE(info.find(std::string("Recorded on product : Quorbel    (Daughterboard ID: ") + c.shown + ")"),
              std::string::npos)
        << info;
    ASSERT_NE(reopened.GetInfoBlock(), nullptr);
    EXPECT_EQ(reopened.GetInfoBlock()->DaughterboardMode(), static_cast<std::uint32_t>(c.branch));
    EXPECT_EQ(reopened.GetInfoBlock()->hiSpeedBoard, 1u);
  }
}

TEST(EditionB, AnAutomationStartComesUpAsTheSameVariant) {
  // Each variant serves under its own bus name, so the bus must start the
  // program with the switches that choose that variant. Every variant's
  // program identifier is "ZEDA.UsbQuorbel": its file starts the program
  // as it is, without a variant's switches.
  const struct {
    std::vector<std::string> args;
    const char* name;
    const char* switches;
  } cases[] = {
      {{"-Regserver"}, "UsbQuorbel", " -Automation"},
      {{"-PCMCIA", "-Regserver"}, "USBNimbra", " -PCMCIA -Automation"},
      {{"-PCMCIA", "-AS", "-Regserver"}, "USBNimbraHS", " -PCMCIA -AS -Automation"},
  };
  const std::string folder = std::string(std::getenv("XDG_DATA_HOME")) + "/dbus-1/services/";
  // The switches of a service file's Exec line ("" without the file).
  const auto switchesOf = [](const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::size_t exec = text.str().find("Exec=");
    if (exec == std::string::npos) return std::string();
    const std::string line = text.str().substr(exec);
    return line.substr(line.find(' '));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder + "ZEDA.UsbQuorbel.service");
    {
      RegisteringQuorbelApp app(c.args);
      EXPECT_FALSE(app.InitInstance());  // registers and ends
    }
    EXPECT_EQ(switchesOf(folder + "ZEDA." + c.name + ".service"), std::string(c.switches) + "\n");
    EXPECT_EQ(switchesOf(folder + "ZEDA.UsbQuorbel.service"), " -Automation\n");
  }
}

TEST(EditionB, VersionUpdateQuestionNamesTheApplication) {
  // The question names the application, not the product name of the
  // trace header ("USB Quorbel 2.0").
  testsupport::TestFolder folder;
  std::string error;
  ASSERT_TRUE(WriteSynthTrace("SOF 1\nSOF 2\n", folder / "old.usb", 0, &error)) << error;
  for (const auto& [args, name] : {std::pair<std::vector<std::string>, std::string>{{}, "UsbQuorbel"},
                                   {{"-PCMCIA"}, "USBNimbra"}}) {
    TestQuorbelApp app(args);
    app.SetUpEdition();
    CToolTraceFile doc;
    doc.SetAutoDelete(false);
    ASSERT_TRUE(doc.OpenTraceFile(folder / "old.usb"));
    std::string caption, second;
    auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
      caption = d.windowTitle().toStdString();
      second = d.GetDlgItemText(CFileVersionUpdateDlg::kSecondMessageId);
      d.ClickButton(platform::IDCANCEL);
      return 0;
    });
    CFileVersionUpdateDlg dialog(doc);
    dialog.DoModal();
    platform::Dialog::SetModalHandler(previous);
    EXPECT_EQ(caption, name);
    EXPECT_EQ(second.rfind("The changed file might not be readable by the older versions of the application than " +
                               name + " ",
                           0),
              0u)
        << second;
  }
}
