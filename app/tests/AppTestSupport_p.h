// What the application tests share: the program's settings file, small
// trace files written by the program's own writer, and a fixture that starts
// each test from empty settings.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/Folders.h"
#include "platform/core/Profile.h"
#include "platform/ui/ModalLoop.h"
#include "tools/tracetool/TraceTool.h"

namespace apptest {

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

// Each test starts the program's settings afresh.
class ProgramSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove(ConfigFile());
    platform::InitProgram("USBVantix");
    platform::Profile::User().Reload();
  }
  void TearDown() override { platform::PumpUiEvents(); }
};

}  // namespace apptest
