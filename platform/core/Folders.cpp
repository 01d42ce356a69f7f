#include "platform/core/Folders.h"

#include <cstdlib>
#include <mutex>

#include <cerrno>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/File.h"
#include "platform/core/Profile.h"

#ifndef ANALYZER_SOURCE_DATA_DIR
#define ANALYZER_SOURCE_DATA_DIR ""
#endif

namespace platform {

namespace {

std::mutex nameMutex;

std::string& NameStore() {
  static std::string name;
  return name;
}

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

std::string Executable() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir;
  return "/tmp";
}

// An XDG base folder: the variable when it holds an absolute path, else the
// default below the home folder.
std::string XdgFolder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return value;
  return HomeFolder() + "/" + fallback;
}

}  // namespace

void InitProgram(const std::string& programName) {
  {
    std::lock_guard<std::mutex> lock(nameMutex);
    NameStore() = programName;
  }
  Profile::User().SetFilePath(ConfigFolder() + programName + ".ini");
  Profile::Machine().SetFilePath(ConfigFolder() + "machine.ini");
}

const std::string& ProgramName() {
  std::lock_guard<std::mutex> lock(nameMutex);
  std::string& name = NameStore();
  if (name.empty()) {
    name = FileStem(Executable());
    if (name.empty()) name = "program";
  }
  return name;
}

std::string ProgramFolder() { return FolderOf(Executable()); }

std::string InstalledDataFolder() {
  const char* overridden = std::getenv("ZEDA_DATA_DIR");
  if (overridden && *overridden) return WithSlash(overridden);
  const std::string exe = ProgramFolder();
  if (!exe.empty()) {
    const std::string installed = AbsolutePath(exe + "../share/" + ProgramName());
    if (IsDirectory(installed)) return WithSlash(installed);
  }
  return WithSlash(ANALYZER_SOURCE_DATA_DIR);
}

std::string UserDataFolder() {
  const std::string folder = XdgFolder("XDG_DATA_HOME", ".local/share") + "/ZEDA/" + ProgramName() + "/";
  MakeFolders(folder);
  return folder;
}

namespace {

// Whether path is a real folder (no link) of this user.
bool IsOwnFolder(const std::string& path, struct stat& st) {
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// A folder of ours by its name, private: made with mode 0700 when missing;
// one of ours that others may enter is closed first. False when it is no
// real folder of this user's.
bool MakePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (!IsOwnFolder(path, st)) return false;
  return (st.st_mode & 0077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

}  // namespace

std::string RuntimeFolder() {
  // The session's runtime folder belongs to the user alone. One of the
  // user's that others may enter is the user's to set: it stays as it is,
  // and a private folder of ours inside it serves.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (runtime && runtime[0] == '/' && IsOwnFolder(runtime, st)) {
    if ((st.st_mode & 0077) == 0) return WithSlash(runtime);
    const std::string inside = WithSlash(runtime) + "ZEDA";
    if (MakePrivateFolder(inside)) return WithSlash(inside);
  }
  // Without one a shared temporary folder is no place for a lock or a
  // socket (another user could make them first): a private folder of the
  // user's own in it, else below the user's cache folder.
  const char* tmp = std::getenv("TMPDIR");
  const std::string temporary = WithSlash(tmp && tmp[0] == '/' ? tmp : "/tmp");
  const std::string own = temporary + "ZEDA-" + std::to_string(::getuid());
  if (MakePrivateFolder(own)) return WithSlash(own);
  const std::string cache = XdgFolder("XDG_CACHE_HOME", ".cache");
  const std::string fallback = cache + "/ZEDA-runtime";
  ::mkdir(cache.c_str(), 0700);
  if (MakePrivateFolder(fallback)) return WithSlash(fallback);
  return {};
}

std::string ConfigFolder() {
  return XdgFolder("XDG_CONFIG_HOME", ".config") + "/ZEDA/" + ProgramName() + "/";
}

std::string FindDataFile(const std::string& name) {
  if (name.empty()) return {};
  const std::string user = UserDataFolder() + name;
  if (FileExists(user)) return user;
  const std::string installed = InstalledDataFolder() + name;
  if (FileExists(installed)) return installed;
  return {};
}

std::string UserDataPath(const std::string& name) { return UserDataFolder() + name; }

}  // namespace platform
