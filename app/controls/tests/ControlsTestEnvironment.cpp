// Every test of the shared controls runs with a QApplication (offscreen) and with
// throwaway configuration and runtime folders.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/Folders.h"
#include "platform/ui/QtSupport.h"

namespace {

class ControlsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/app-controls-test-XXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const std::string base = dir;
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
    setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    platform::InitProgram("AppControlsTest");
    ASSERT_TRUE(platform::EnsureQtApplication());
  }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ControlsEnvironment);

}  // namespace
