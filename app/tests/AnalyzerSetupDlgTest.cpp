// The "Analyzer Setup" dialog in both modes, and the program that offers
// the update of a simulated unit at start.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <QProgressBar>
#include <QWidget>

#include "app/CAnalyzerSetupDlg.h"
#include "app/CUsbAnalyzerApp.h"
#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "device/CUsbAnalyzerDevice.h"
#include "device/DriverTransport.h"
#include "device/ScriptedTransport.h"
#include "device/SimulatedUnit.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "tools/testsupport/TestFolder.h"

using namespace setup_dlg_ids;

namespace {

// The real device class talking to a scripted transport. It is given only a pointer, so the tests
// declare the transport first and it outlives the device.
class Device : public CUsbAnalyzerDevice {
 public:
  explicit Device(ScriptedTransport& t) : CUsbAnalyzerDevice(0) { SetTransport(&t); }
  void SetPlatform(bool on) { platform_ = on ? 1 : 0; }
};

// Asks to close once while the update writes its chunks.
class ClosingDialog : public CAnalyzerSetupDlg {
 public:
  using CAnalyzerSetupDlg::CAnalyzerSetupDlg;
  // The dialog calls this while an update is running. The flag limits the close request to the
  // first call; otherwise each further call would add another refusal box to the recorded list.
  void PumpMessages() override {
    if (!clicked) OnCancel();  // the window's close request
    clicked = true;
  }
  bool clicked = false;
};

void WriteFile(const std::string& path, std::size_t size) {
  std::ofstream(path, std::ios::binary) << std::string(size, '\x5A');
}

// Restores the former handler when the scope ends, because the handlers refer to locals of their
// test.
struct ModalScope {
  explicit ModalScope(platform::Dialog::ModalHandler h) : previous(platform::Dialog::SetModalHandler(std::move(h))) {}
  ~ModalScope() { platform::Dialog::SetModalHandler(previous); }
  platform::Dialog::ModalHandler previous;
};

}  // namespace

TEST(AnalyzerSetupDlg, ManualModeShowsResetOnlyForPlatformUnits) {
  // The waits of the device code are replaced by nothing, so the test does not spend real time on
  // them.
  SetDeviceSleepFunction([](int) {});
  for (bool platformUnit : {true, false}) {
    ScriptedTransport t;
    Device d(t);
    d.SetPlatform(platformUnit);
    CAnalyzerSetupDlg dialog(d, nullptr, "Analyzer Setup", false, false, false);
    ModalScope scope([&](platform::Dialog& dlg) {
      // A unit of the other kind neither shows the button nor leaves it enabled while hidden.
      EXPECT_EQ(dlg.GetDlgItem(kSetupResetButton)->isVisibleTo(&dlg), platformUnit);
      EXPECT_EQ(dlg.GetDlgItem(kSetupResetButton)->isEnabled(), platformUnit);
      EXPECT_EQ(dlg.GetDlgItemText(kSetupUpdateEngineButton), "Update &Kestralon");
      EXPECT_EQ(dlg.Item<QProgressBar>(kSetupProgressBar)->maximum(), 120);
      return platform::IDOK;
    });
    dialog.DoModal();
  }
}

TEST(AnalyzerSetupDlg, ResetWithoutAUnitWarns) {
  ScriptedTransport t;
  Device d(t);
  platform::RecordingMessageBoxes boxes;
  CAnalyzerSetupDlg dialog(d, nullptr, "Analyzer Setup", false, false, false);
  ModalScope scope([&](platform::Dialog& dlg) {
    // No unit was opened on this device, so the click must end in a warning box, which is recorded
    // instead of shown.
    dlg.ClickButton(kSetupResetButton);
    return platform::IDOK;
  });
  dialog.DoModal();
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"No Device: The analyzer is not connected!"});
}

TEST(AnalyzerSetupDlg, ManualEngineUpdateRemembersThePathAndRefusesClosingMeanwhile) {
  SetDeviceSleepFunction([](int) {});
  testsupport::TestFolder folder;
  WriteFile(folder / "engine.rbf", 4000);
  ScriptedTransport t;
  Device d(t);
  d.SetPlatform(false);
  platform::RecordingMessageBoxes boxes;
  // Answers the file dialog in the user's place; the title shows that the engine file is being
  // asked for.
  auto previous = platform::SetFileDialogHandler([&](platform::FileDialogRequest& r) {
    EXPECT_EQ(r.title, "Select the engine file to download");
    return std::vector<std::string>{folder / "engine.rbf"};
  });
  ClosingDialog dialog(d, nullptr, "Analyzer Setup", false, false, false);
  ModalScope scope([&](platform::Dialog& dlg) {
    dlg.ClickButton(kSetupUpdateEngineButton);
    return platform::IDOK;
  });
  dialog.DoModal();
  platform::SetFileDialogHandler(previous);
  EXPECT_TRUE(dialog.clicked);
  // The order matters: the refusal comes before the completion text, so the close request fell
  // into the running update and did not stop it.
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{
                               "Cannot Cancel or Close during update!",
                               "Update Complete!\n\nThe Kestralon has been successfully updated!\nPlease power the "
                               "analyzer off and back on\nfor the update to take effect."}));
  // The file goes out in several writes. Their lengths must add up to exactly 4000, with nothing
  // lost, repeated or padded.
  std::size_t written = 0;
  for (const auto& w : t.Writes()) written += w.length;
  EXPECT_EQ(written, 4000u);
}

TEST(AnalyzerSetupDlg, AutomaticModeWritesTheRequestedPartsAndCloses) {
  SetDeviceSleepFunction([](int) {});
  testsupport::TestFolder folder;
  WriteFile(folder / "engine.rbf", 900);
  ScriptedTransport t;
  Device d(t);
  d.SetPlatform(false);
  platform::RecordingMessageBoxes boxes;
  CAnalyzerSetupDlg dialog(d, nullptr, "Automatic Firmware/Kestralon Update", true, false, true);
  // The path is set before DoModal, since in this mode the update runs inside that call without a
  // button being pressed.
  dialog.enginePath = folder / "engine.rbf";
  bool handlerRan = false;
  ModalScope scope([&](platform::Dialog&) {
    handlerRan = true;
    // This handler must not be reached. It would answer IDCANCEL, so the IDOK below can only come
    // from the dialog closing itself.
    return platform::IDCANCEL;
  });
  EXPECT_EQ(dialog.DoModal(), platform::IDOK);
  EXPECT_FALSE(handlerRan);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Automatic Firmware/Kestralon Update");
  EXPECT_FALSE(dialog.GetDlgItem(kSetupResetButton)->isVisibleTo(&dialog));
  EXPECT_FALSE(dialog.GetDlgItem(kSetupUpdateFirmwareButton)->isVisibleTo(&dialog));
  EXPECT_FALSE(dialog.GetDlgItem(platform::IDOK)->isEnabled());
  EXPECT_EQ(boxes.Texts().size(), 1u);
}

// ---- The program with a simulated unit ----


namespace {

// The program as a test can run it: it has a fixed version and registers neither file types nor an
// automation server. The destructor closes the documents and ends the program, so the end of the
// enclosing block shuts it down while the simulated unit still exists.
class UnitApp : public CUsbAnalyzerApp {
 public:
  ~UnitApp() override {
    CloseAllDocuments(true);
    ExitInstance();
  }
  std::optional<startup::FileVersion> ReadVersionResource() const override {
    return startup::FileVersion{2, 15, 358};
  }

 protected:
  void RegisterFileTypes() override {}
  bool RegisterAutomationServer() override { return true; }
};

// A unit with old firmware behind the program.
class ProgramWithUnit : public apptest::ProgramSettingsTest {
 protected:
  // The base class prepares the settings first, then the unit is installed as the transport before
  // a test creates the program. TearDown undoes this in reverse order.
  void SetUp() override {
    apptest::ProgramSettingsTest::SetUp();
    SetDeviceSleepFunction([](int) {});
    SimulatedUnit::Settings settings;
    // 1.00 is older than the 1.09 the program brings a unit up to, so each start finds something
    // to update.
    settings.firmware = 0x0100;
    ASSERT_TRUE(SimulatedUnit::Create(folder / "unit", settings, "", nullptr));
    unit = std::make_unique<SimulatedUnit>(folder / "unit");
    previous = SetDriverTransport(unit.get());
  }
  void TearDown() override {
    SetDriverTransport(previous);
    apptest::ProgramSettingsTest::TearDown();
  }
  // Members are destroyed in reverse order, so the unit goes before the folder that holds its
  // files.
  testsupport::TestFolder folder;
  std::unique_ptr<SimulatedUnit> unit;
  DriverTransport* previous = nullptr;
};

}  // namespace

TEST_F(ProgramWithUnit, OldFirmwareIsOfferedAtStartAndWrittenFromTheDataFolder) {
  // The image the program offers, in the user's data folder.
  const std::string hex = ":0400000001020304F2\r\n:00000001FF\r\n";
  // The first record holds four bytes for address 0, namely 01 02 03 04. Its last byte, F2, is the
  // checksum: 04 + 01 + 02 + 03 + 04 is 0E, and 0E + F2 is 100. The second record marks the end of
  // the file.
  std::ofstream(platform::UserDataPath("Qmxs_H_Usb2_fw.hex"), std::ios::binary) << hex;

  platform::RecordingMessageBoxes boxes;  // answers Yes, the default button
  {
    UnitApp app;
    // The offer, the answer and the writing all happen inside this call, so the checks can follow
    // at once.
    ASSERT_TRUE(app.InitInstance());
    ASSERT_FALSE(boxes.Texts().empty());
    // rfind with position 0 compares only the beginning of the text, so the rest of the message
    // may vary.
    EXPECT_EQ(boxes.Texts()[0].rfind("Analyzer Needs Updating.\n\n", 0), 0u) << boxes.Texts()[0];
    EXPECT_EQ(unit->CurrentSettings().firmware, 0x0109);  // written and restarted
    std::ifstream written(folder / "unit/firmware.bin", std::ios::binary);
    // The unit receives the four decoded bytes, not the text of the hex file.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), std::string("\x01\x02\x03\x04"));

    // "Setup &Analyzer..." opens dialog 201 now that the unit is up to date.
    std::uint32_t opened = 0;
    // Installed only after the start, so it sees just the dialog that the menu command opens.
    ModalScope scope([&](platform::Dialog& dlg) {
      opened = dlg.TemplateId();
      return platform::IDOK;
    });
    EXPECT_TRUE(app.GetMainFrame()->OnCommand(kCmdSetupAnalyzer));
    EXPECT_EQ(opened, static_cast<std::uint32_t>(kAnalyzerSetupDialog));
  }
  // The image must be gone again, because the test below requires that no image can be found.
  std::filesystem::remove(platform::UserDataPath("Qmxs_H_Usb2_fw.hex"));
}

// No image ships: the box names the full path the program looked for, in
// the installed data folder (the user's data folder is looked at first).
TEST_F(ProgramWithUnit, AMissingFirmwareImageIsNamedWithItsFullPath) {
  // An image left in either data folder would let the update run, and the message looked for here
  // would never appear.
  ASSERT_TRUE(platform::FindDataFile("Qmxs_H_Usb2_fw.hex").empty());
  platform::RecordingMessageBoxes boxes;  // answers Yes, the default button
  {
    UnitApp app;
    ASSERT_TRUE(app.InitInstance());
    const std::string path = platform::InstalledDataFolder() + "Qmxs_H_Usb2_fw.hex";
    ASSERT_EQ(path.front(), '/');
    const std::vector<std::string>& texts = boxes.Texts();
    // The whole list is searched because the offer to update is recorded in it as well.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Cannot Update.\n\nCannot find or open Firmware file \n\n     " + path),
              texts.end())
        << ::testing::PrintToString(texts);
    EXPECT_EQ(unit->CurrentSettings().firmware, 0x0100);  // nothing written
  }
}
