/*
 * Builds the command line of a second program in the same folder and starts it without waiting.
 * OwnFolder supplies the folder, ProgramArguments puts the two fixed switches ahead of the
 * caller's arguments, and Launch joins both into an absolute path and an argument vector for
 * posix_spawn. The child inherits this process's environment.
 */
#include "launcher/Launcher.h"

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace launcher {

std::vector<std::string> ProgramArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> out{"-PCMCIA", "-AS"};
  out.insert(out.end(), arguments.begin(), arguments.end());
  return out;
}

int Launch(const std::string& folder, const std::vector<std::string>& arguments, std::string* error) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += kProgramName;
  if (path.front() != '/') {
    std::error_code ec;
    path = std::filesystem::absolute(path, ec).string();
  }
  std::vector<std::string> argv{path};
  for (const std::string& a : ProgramArguments(arguments)) argv.push_back(a);
  std::vector<char*> pointers;
  // The pointers lead into the strings of argv, so argv must be complete first: a later push_back
  // could move the strings and leave the pointers dangling.
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  // posix_spawn reports a program that cannot be run (missing, not
  // executable) as its result; the launcher does not wait for it to end.
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), nullptr, nullptr, pointers.data(), environ);
  if (rc != 0) {
    // posix_spawn returns the error number itself, so the text is made from rc and not from errno.
    if (error != nullptr) *error = "Cannot start " + path + ": " + std::strerror(rc);
    return 1;
  }
  return 0;
}

std::string OwnFolder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "./";
  return self.parent_path().string() + "/";
}

}  // namespace launcher
