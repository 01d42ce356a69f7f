// Throwaway folders and environment settings for tests: a folder for one
// test, a folder for the whole test process (removed when it ends), and a
// gtest environment that gives a test program profile, data and runtime
// folders of its own so that no test reads or writes the developer's.
#pragma once

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace testsupport {

// A folder for one test, removed with everything in it.
class TestFolder {
 public:
  TestFolder();
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// A folder of the running test process, made on first use and removed when
// the process ends; ProcessPath names a file in it.
const std::string& ProcessFolder();
std::string ProcessPath(const std::string& name);

// Removes the test folders in FOLDER (the names above) of processes that
// ended without removing them, once they are at least MINIMUMAGE old. The
// first test folder a process makes sweeps the temporary folder this way.
void SweepStaleTestFolders(const std::string& folder, std::chrono::seconds minimumAge);

// Points XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR into the process
// folder, lets data files be found in the source tree's data folder, and
// names the program (empty: leave the program name alone).
void IsolateProgramFolders(const std::string& programName);

// The environment every test program installs (one line in its tests).
class IsolatedEnvironment : public ::testing::Environment {
 public:
  explicit IsolatedEnvironment(std::string programName) : programName_(std::move(programName)) {}
  void SetUp() override;

 protected:
  std::string programName_;
};

}  // namespace testsupport
