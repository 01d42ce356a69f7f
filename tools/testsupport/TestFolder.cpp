#include "tools/testsupport/TestFolder.h"

#include <cstdlib>
#include <filesystem>

#include "platform/core/Folders.h"
#include "platform/core/Messages.h"

namespace testsupport {

namespace {

std::string MakeTempFolder(const char* stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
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

struct ProcessFolderHolder {
  std::string path = MakeTempFolder("analyzer-test");
  ~ProcessFolderHolder() { RemoveTree(path); }
};

}  // namespace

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
