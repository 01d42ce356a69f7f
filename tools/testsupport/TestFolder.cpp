#include "tools/testsupport/TestFolder.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/core/Folders.h"
#include "platform/core/Messages.h"

namespace testsupport {

namespace {

void SweepOnce();

// The folder's name carries the process id, so that a later run can tell
// the folders of a process that ended without removing them (a crash, a
// timeout, an interrupted run) from those of one still running.
std::string MakeTempFolder(const char* stem) {
  SweepOnce();
  std::string pattern = (std::filesystem::temp_directory_path() /
                         (std::string(stem) + "-" + std::to_string(getpid()) + "-XXXXXX"))
                            .string();
  const char* made = mkdtemp(pattern.data());
  return made ? std::string(made) : std::string();
}

void RemoveTree(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  // Tests make folders read-only to see refusals; open them up again first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path, ec);
}

// The process id in a test folder's name ("analyzer-test-123-AbCdEf",
// "analyzer-test-case-123-AbCdEf"), or 0 for another name.
pid_t OwnerOf(const std::string& name) {
  std::string rest;
  for (const char* stem : {"analyzer-test-case-", "analyzer-test-"}) {
    if (name.rfind(stem, 0) == 0) {
      rest = name.substr(std::strlen(stem));
      break;
    }
  }
  const std::size_t dash = rest.find('-');
  if (dash == std::string::npos || dash == 0 || dash > 9 || rest.size() != dash + 7) return 0;
  pid_t pid = 0;
  for (std::size_t i = 0; i < dash; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
    pid = pid * 10 + (rest[i] - '0');
  }
  return pid;
}

void SweepOnce() {
  static const bool swept = [] {
    SweepStaleTestFolders(std::filesystem::temp_directory_path().string(), std::chrono::minutes(10));
    return true;
  }();
  (void)swept;
}

struct ProcessFolderHolder {
  std::string path = MakeTempFolder("analyzer-test");
  ~ProcessFolderHolder() { RemoveTree(path); }
};

}  // namespace

void SweepStaleTestFolders(const std::string& folder, std::chrono::seconds minimumAge) {
  std::error_code ec;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (auto it = std::filesystem::directory_iterator(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const pid_t owner = OwnerOf(it->path().filename().string());
    if (owner <= 0 || owner == getpid()) continue;
    // A process that still runs keeps its folders.
    if (kill(owner, 0) == 0 || errno != ESRCH) continue;
    // A young folder may belong to a process that another process-id
    // namespace sharing this temporary folder hides from kill().
    std::error_code timeError;
    const auto written = std::filesystem::last_write_time(it->path(), timeError);
    if (timeError || now - written < minimumAge) continue;
    if (it->is_directory(timeError)) RemoveTree(it->path().string());
  }
}

TestFolder::TestFolder() : path_(MakeTempFolder("analyzer-test-case")) {}
TestFolder::~TestFolder() { RemoveTree(path_); }

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_, old_.c_str(), 1);
  else
    unsetenv(name_);
}

const std::string& ProcessFolder() {
  static ProcessFolderHolder holder;
  return holder.path;
}

std::string ProcessPath(const std::string& name) { return ProcessFolder() + "/" + name; }

void IsolateProgramFolders(const std::string& programName) {
  const std::string& base = ProcessFolder();
  std::filesystem::create_directories(base + "/runtime");
  std::filesystem::permissions(base + "/runtime", std::filesystem::perms::owner_all);
  setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (base + "/runtime").c_str(), 1);
  setenv("ZEDA_DATA_DIR", ANALYZER_SOURCE_DIR "/data/", 1);
  if (!programName.empty()) platform::InitProgram(programName);
}

void IsolatedEnvironment::SetUp() {
  IsolateProgramFolders(programName_);
  platform::MarkUiThread();
}

}  // namespace testsupport
