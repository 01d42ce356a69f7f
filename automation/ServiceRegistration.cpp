/*
 * Builds, writes and removes the D-Bus activation file and switches on remote access in the user's
 * profile. Writing and removing both take their path from ServiceFilePath, so they meet the same
 * file only with the same bus name and environment. Remote access does not touch that file: it
 * goes through the profile and CurrentLogin.
 */
#include "automation/ServiceRegistration.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>


#include "platform/core/File.h"
#include "platform/core/Profile.h"

namespace automation {

std::string BusName(const std::string& programName) { return "ZEDA." + programName; }

std::string ServiceFilePath(const std::string& busName) {
  std::string base;
  // A relative or empty value counts as not set: "/data" gives /data/dbus-1/services, while "data"
  // falls back to HOME.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr ? home : "") + "/.local/share";
  }
  return base + "/dbus-1/services/" + busName + ".service";
}

namespace {

// The bus daemon splits Exec as a shell would: a path with other
// characters than these is single-quoted.
std::string ExecWord(const std::string& path) {
  if (path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") ==
      std::string::npos) {
    return path;
  }
  std::string out = "'";
  for (char c : path) {
    if (c == '\'') {
      // A quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
      // added and the word reopened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

std::string ServiceFileText(const std::string& busName, const std::string& programPath, const std::string& switches) {
  // Only the path is quoted. The switches go in as they stand, so the caller quotes any that need
  // it.
  return "[D-BUS Service]\nName=" + busName + "\nExec=" + ExecWord(programPath) +
         (switches.empty() ? std::string() : " " + switches) + " -Automation\n";
}

bool WriteServiceFile(const std::string& busName, const std::string& programPath, std::string* error,
                      const std::string& switches) {
  const std::filesystem::path path = ServiceFilePath(busName);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  const std::string text = ServiceFileText(busName, std::filesystem::absolute(programPath, ec).string(), switches);
  std::string why;
  if (!platform::WriteFileAtomically(path.string(), text, &why)) {
    if (error != nullptr) *error = "Cannot write " + path.string() + ": " + why;
    return false;
  }
  return true;
}

bool RemoveServiceFile(const std::string& busName) {
  std::error_code ec;
  std::filesystem::remove(ServiceFilePath(busName), ec);
  // The answer comes from looking again, so a file that was never there also counts as removed.
  return !std::filesystem::exists(ServiceFilePath(busName), ec);
}

std::string CurrentLogin() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  // getpwuid_r also returns 0 when the user has no entry, hence the test of found. The name lies
  // in buffer and is copied into the result before buffer goes.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_name;
  const char* user = std::getenv("USER");
  return user != nullptr ? user : "";
}

bool EnableRemoteAccess(std::string& message) {
  platform::Profile& profile = platform::Profile::User();
  profile.WriteInt("RemoteAccess", "Enabled", 1);
  std::string users = profile.GetString("RemoteAccess", "AllowedUsers", "");
  // A list that is already there stays as it is, even when it lacks the current login.
  if (users.empty()) {
    users = CurrentLogin();
    profile.WriteString("RemoteAccess", "AllowedUsers", users);
  }
  if (!profile.Flush()) {
    message = "Cannot write the remote-access settings";
    return false;
  }
  message = "Remote access is enabled for: " + users +
         "\nClients on other machines reach this user's session bus through SSH, for example\n"
         "  busctl --user --host=" + CurrentLogin() + "@<this machine> call ...\n";
  return true;
}

}  // namespace automation
