// Test fixture base: a private profile and data folder for the program, so
// settings read by the store ("Misc" ...) and files it writes stay in a
// throwaway folder.
#pragma once

#include <gtest/gtest.h>

#include "platform/core/Folders.h"
#include "platform/core/Profile.h"
#include "tools/testsupport/TestFolder.h"

class StoreTestEnv : public ::testing::Test {
 protected:
  StoreTestEnv()
      : config_("XDG_CONFIG_HOME", home_ / "config"), data_("XDG_DATA_HOME", home_ / "data") {
    platform::InitProgram("USBVantix");
  }
  ~StoreTestEnv() override { platform::InitProgram("USBVantix"); }

  platform::Profile& Settings() { return platform::Profile::User(); }

  testsupport::TestFolder home_;
  testsupport::ScopedEnv config_;
  testsupport::ScopedEnv data_;
};
