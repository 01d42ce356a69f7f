// What the application tests share: the program's settings file, small
// trace files written by the program's own writer, and a fixture that starts
// each test from empty settings.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include "app/CUsbAnalyzerApp.h"
#include "app/CUsbMainFrame.h"
#include "device/CUsbRecOptions.h"
#include "device/SimulatedUnitMemory.h"
#include "platform/core/Folders.h"
#include "platform/core/Profile.h"
#include "platform/ui/ModalLoop.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"

namespace apptest {

// A click on a title of the window's menu bar, as a user opens a menu: the
// menu that came up, or null.
inline QMenu* ClickMenuBarTitle(QMainWindow* window, const QString& title) {
  QMenuBar* bar = window->menuBar();
  for (QAction* a : bar->actions()) {
    if (a->text() != title) continue;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(a).center());
    platform::PumpingWaitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 2000);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  }
  return nullptr;
}

// A click on the first item of the open menu that `match` takes: that item,
// or null when the menu has none.
inline QAction* ClickMenuItem(QMenu* menu, const std::function<bool(QAction*)>& match) {
  if (menu == nullptr) return nullptr;
  for (QAction* a : menu->actions()) {
    if (!match(a)) continue;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    return a;
  }
  return nullptr;
}
inline QAction* ClickMenuItem(QMenu* menu, const QString& text) {
  return ClickMenuItem(menu, [&](QAction* a) { return a->text() == text; });
}

// The program as the tests start it: a fixed version, no file types or
// automation server registered, every document closed at the end.
class TestAnalyzerApp : public CUsbAnalyzerApp {
 public:
  ~TestAnalyzerApp() override {
    CloseAllDocuments(true);
    ExitInstance();
  }
  std::optional<startup::FileVersion> ReadVersionResource() const override { return startup::FileVersion{2, 15, 358}; }
  CUsbMainFrame* Frame() const { return dynamic_cast<CUsbMainFrame*>(GetMainFrame()); }

 protected:
  void RegisterFileTypes() override {}
  bool RegisterAutomationServer() override { return true; }
};

// count IN tokens to address 1, endpoint 1 on each of two channels.
inline std::string TwoChannelMemory(int count) { return SimulatedTwoChannelMemory(count); }

inline std::string ConfigFile() {
  return std::string(std::getenv("XDG_CONFIG_HOME")) + "/ZEDA/USBVantix/USBVantix.ini";
}

// Writes the trace text (one IN transaction by default) to `name` in the
// runtime folder and answers its path.
inline std::string MakeTrace(const std::string& name, const std::string& text = "IN 1 1\nDATA0 01 02\nACK\n") {
  const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name;
  std::string error;
  EXPECT_TRUE(WriteSynthTrace(text, path, 0, &error)) << error;
  return path;
}

// A long trace in the runtime folder: ten full-speed frames of SOF and a
// bulk IN with a NAK, repeated until it holds `packets` packets (60,000
// print on some 2,000 pages); its path.
inline std::string MakeLongTrace(const std::string& name, std::uint32_t packets) {
  std::string block = "speed fs\n";
  for (int f = 0; f < 10; ++f)
    block += "gap 940us\nSOF " + std::to_string(f) + "\nIN 3 1\nNAK\nIN 3 1\nDATA1 00 01 02 03\nACK\n";
  const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name;
  std::string error;
  EXPECT_TRUE(WriteRepeatedUsbSynthTrace(block, packets, path, &error)) << error;
  return path;
}

// The bytes of a file (empty when it cannot be read).
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes of a recording-options file of a later program: its USB block
// (the last 120 bytes) says it holds 121.
inline std::string RecOptionsOfALaterProgram(const std::string& path) {
  CUsbRecOptions written;
  written.SetText(CCoreRecOptions::kName, 100, "Later Program");
  EXPECT_TRUE(written.SaveFile(path));
  std::string bytes = ReadFile(path);
  const std::uint32_t size = 121;
  bytes.replace(bytes.size() - 120, 4, reinterpret_cast<const char*>(&size), 4);
  bytes.push_back('\0');
  std::ofstream(path, std::ios::binary) << bytes;
  return bytes;
}

// The build's sample trace (data/samples/sample.txt, as the build makes
// sample.usb) written to `name` in the runtime folder; its path.
inline std::string MakeSampleTrace(const std::string& name = "sample.usb") {
  const std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name;
  std::string error;
  EXPECT_TRUE(WriteUsbSynthTrace(ReadFile(std::string(ANALYZER_SOURCE_DIR) + "/data/samples/sample.txt"), path, 0,
                                 &error))
      << error;
  return path;
}

// Each test starts the program's settings afresh.
class ProgramSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove(ConfigFile());
    // Qt's file dialogs keep their own state (the sidebar's width, the
    // folders visited) beside it, written when a dialog goes, shown or not.
    QSettings(QSettings::UserScope, "QtProject").remove("FileDialog");
    platform::InitProgram("USBVantix");
    platform::Profile::User().Reload();
  }
  void TearDown() override { platform::PumpUiEvents(); }
};

// The user's scripts folder ("Scripts" in the user data folder), empty when
// each test starts and removed when it ends: the decoding scripts a test
// writes there are the program's.
class UserScriptsTest : public ProgramSettingsTest {
 protected:
  void SetUp() override {
    ProgramSettingsTest::SetUp();
    scripts_ = std::filesystem::path(platform::UserDataFolder()) / "Scripts";
    std::filesystem::remove_all(scripts_);
    std::filesystem::create_directories(scripts_);
  }
  void TearDown() override {
    std::filesystem::remove_all(scripts_);
    ProgramSettingsTest::TearDown();
  }

  std::filesystem::path scripts_;
};

}  // namespace apptest
