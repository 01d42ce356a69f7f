#include "driverinstall/DriverInstaller.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device/CAnalyzerDevice.h"

extern char** environ;

namespace zedandev {

namespace {

constexpr std::uint32_t kNoSuchDevice = 0xE000020Bu;

// The most a rules file may hold: udev's rules files are a few kilobytes.
constexpr std::size_t kMaxRulesSize = 1 << 20;

// The reasons a rules file is refused.
constexpr char kNoRulesText[] = "not a rules file (a text file of at most 1 MiB)";
constexpr char kNoVersionText[] = "its DriverVer line gives no version";

// "path: reason" of a failed system call.
std::string Why(const std::string& path, int error) { return path + ": " + std::strerror(error); }

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string HardwareId(const std::string& vendor, const std::string& product) {
  return "USB\\VID_" + Upper(vendor) + "&PID_" + Upper(product);
}

// The hardware id a rule line names by its idVendor and idProduct matches
// (ATTR or ATTRS); empty when it names neither.
std::string RuleHardwareId(const std::string& line) {
  static const std::regex vendor(R"re(ATTRS?\{idVendor\}\s*==\s*"([0-9A-Fa-f]{4})")re");
  static const std::regex product(R"re(ATTRS?\{idProduct\}\s*==\s*"([0-9A-Fa-f]{4})")re");
  std::smatch v, p;
  if (!std::regex_search(line, v, vendor) || !std::regex_search(line, p, product)) return {};
  return HardwareId(v[1].str(), p[1].str());
}

int SpawnAndWait(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (started != 0) {
    errno = started;
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The version of the DriverVer line of a rules file's text (see
// GetVersionFromRules).
bool VersionFromRulesText(const std::string& rules, DriverVersion& version) {
  version = DriverVersion{};
  static const std::regex line(R"re(^\s*#\s*DriverVer\s*=(.*)$)re", std::regex::icase);
  std::istringstream in(rules);
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    if (!std::regex_match(text, m, line)) continue;
    const std::string fields = m[1].str();
    const std::size_t comma = fields.find(',');
    if (comma == std::string::npos) return false;
    const std::string field = Trim(fields.substr(comma + 1));
    if (field.empty()) return false;
    version = ParseVersion(field);
    return true;
  }
  return true;
}

}  // namespace

int ReadRulesFile(const std::string& path, std::string& text) {
  text.clear();
  // Without waiting for a writer, should the name lead to a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxRulesSize) {
    error = EINVAL;
  } else {
    // At most one byte past the limit: a file that grew meanwhile is refused.
    char buffer[8192];
    while (error == 0) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = errno;
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      if (text.size() > kMaxRulesSize) error = EINVAL;
    }
  }
  ::close(fd);
  // Rules are text.
  if (error == 0 && text.find('\0') != std::string::npos) error = EINVAL;
  if (error != 0) text.clear();
  return error;
}

DriverVersion ParseVersion(const std::string& text) {
  DriverVersion version;
  std::size_t part = 0, start = 0;
  while (part < version.parts.size() && start <= text.size()) {
    const std::size_t dot = text.find('.', start);
    const std::string piece = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    version.parts[part++] = static_cast<std::uint32_t>(std::strtoul(piece.c_str(), nullptr, 10));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return version;
}

std::vector<std::string> KnownHardwareIds() {
  char vendor[8];
  std::snprintf(vendor, sizeof vendor, "%04X", static_cast<unsigned>(kMakerVendorId));
  std::vector<std::string> ids;
  for (const char* product : {"0010", "000D", "000B", "0011"}) ids.push_back(HardwareId(vendor, product));
  return ids;
}

bool GetVersionFromRules(const std::string& path, DriverVersion& version) {
  std::string rules;
  if (ReadRulesFile(path, rules) != 0) {
    version = DriverVersion{};
    return true;
  }
  return VersionFromRulesText(rules, version);
}

int GetErrorString(int code, char* buffer) {
  const char* text = "Please install drivers manually later.";
  int known = 1;
  switch (static_cast<std::uint32_t>(code)) {
    case 2: text = "Could not locate driver file."; break;
    case 1004: text = "Invalid parameter."; break;
    case kNoSuchDevice: text = "Verify that the device is powered on and connected."; break;
    default: known = 0; break;
  }
  if (buffer != nullptr) std::memcpy(buffer, text, std::strlen(text) + 1);
  return known;
}

void WriteErrorBox(std::ostream& out, const std::string& caption, std::uint32_t code, const std::string& detail) {
  char line[32];
  std::snprintf(line, sizeof line, "error: 0x%08x", code);
  out << caption << "\n" << line << "\n";
  if (!detail.empty()) out << detail << "\n";
}

DriverInstaller::DriverInstaller(InstallOptions options) : options_(std::move(options)), known_(KnownHardwareIds()) {
  onError = [](const std::string& caption, std::uint32_t code, const std::string& detail) {
    WriteErrorBox(std::cerr, caption, code, detail);
  };
  runCommand = SpawnAndWait;
}

void DriverInstaller::Error(const std::string& caption, std::uint32_t code, const std::string& detail) {
  if (onError) onError(caption, code, detail);
}

void DriverInstaller::Say(const std::string& line) {
  if (report != nullptr) *report << line << "\n";
}

std::string DriverInstaller::RootPath(const std::string& relative) const {
  return (std::filesystem::path(options_.root) / relative).lexically_normal().string();
}

bool DriverInstaller::IdMatchesExactly(const std::string& id) const {
  if (options_.allKnown) {
    for (const std::string& known : known_) {
      if (Upper(id) == known) return true;
    }
    return false;
  }
  return !options_.hardwareId.empty() && Upper(id) == Upper(options_.hardwareId);
}

bool DriverInstaller::ProcessFoundRules(const std::string& path, const DriverVersion& newVersion) {
  std::string rules;
  if (ReadRulesFile(path, rules) != 0) return true;  // left alone
  std::istringstream in(rules);
  std::string line;
  while (std::getline(in, line)) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    if (!IdMatchesExactly(RuleHardwareId(trimmed))) continue;
    DriverVersion version;
    if (!VersionFromRulesText(rules, version)) {
      Error("ProcessFoundOemInf: GetVersionFromInf", EINVAL, path + ": " + kNoVersionText);
      return false;
    }
    if (version < newVersion) {
      removed_.push_back(path);
      if (options_.dryRun) {
        Say("would remove " + path);
      } else {
        if (::chmod(path.c_str(), 0644) != 0) Error("ProcessFoundOemInf: SetFileAttributes", errno, Why(path, errno));
        if (::unlink(path.c_str()) != 0) Error("ProcessFoundOemInf: DeleteFile", errno, Why(path, errno));
      }
    }
    break;
  }
  return true;
}

void DriverInstaller::ScanDevices() {
  std::error_code ec;
  const std::string folder = RootPath(kUsbDevicesFolder);
  std::vector<std::filesystem::path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) entries.push_back(entry.path());
  std::sort(entries.begin(), entries.end());
  for (const auto& device : entries) {
    std::string vendor, product;
    std::ifstream(device / "idVendor") >> vendor;
    std::ifstream(device / "idProduct") >> product;
    if (vendor.size() != 4 || product.size() != 4) continue;
    const std::string id = HardwareId(vendor, product);
    bool match = false;
    if (options_.allKnown) {
      for (const std::string& known : known_) match = match || id.substr(0, known.size()) == known;
    } else {
      const std::string wanted = Upper(options_.hardwareId);
      match = !wanted.empty() && id.compare(0, wanted.size(), wanted) == 0;
    }
    if (!match) continue;
    devices_.push_back(id + " " + device.filename().string());
    Say("device " + id + " (" + device.filename().string() + ")");
  }
}

bool DriverInstaller::InstallRules() {
  const std::string folder = RootPath(kRulesFolder);
  installed_ = folder + "/" + kInstalledName;
  if (rulesError_ != 0) {
    Error("HandleDriverInstallation: PreInstallDriver", static_cast<std::uint32_t>(rulesError_),
          Why(options_.rulesPath, rulesError_));
    return false;
  }
  if (options_.dryRun) {
    Say("would install " + options_.rulesPath + " as " + installed_);
    return true;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::string temp = folder + "/.zeda-analyzer.rules.XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    const int error = errno;
    Error("HandleDriverInstallation: PreInstallDriver", error, Why(folder, error));
    return false;
  }
  const std::string& bytes = rules_;
  std::size_t written = 0;
  int failure = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (failure == 0 && ::fchmod(fd, 0644) != 0) failure = errno;
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temp.c_str(), installed_.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temp.c_str());
    Error("HandleDriverInstallation: PreInstallDriver", static_cast<std::uint32_t>(failure), Why(installed_, failure));
    return false;
  }
  return true;
}

bool DriverInstaller::TellUdev() {
  const std::vector<std::vector<std::string>> commands = {{"udevadm", "control", "--reload-rules"},
                                                          {"udevadm", "trigger", "--subsystem-match=usb"}};
  const char* captions[] = {"HandleDriverInstallation: CM_Locate_DevNode",
                            "HandleDriverInstallation: CM_Reenumerate_DevNode"};
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (options_.dryRun) {
      Say("would run " + commands[i][0] + " " + commands[i][1] + " " + commands[i][2]);
      continue;
    }
    const int status = runCommand ? runCommand(commands[i]) : -1;
    if (status != 0) {
      const int error = errno;
      const std::string command = commands[i][0] + " " + commands[i][1] + " " + commands[i][2];
      Error(captions[i], status < 0 ? static_cast<std::uint32_t>(error) : static_cast<std::uint32_t>(status),
            status < 0 ? Why(command, error) : command + ": exit status " + std::to_string(status));
      return false;
    }
  }
  return true;
}

int DriverInstaller::Run(int* rebootRequired) {
  if (rebootRequired != nullptr) *rebootRequired = 0;
  removed_.clear();
  devices_.clear();
  installed_.clear();
  // Read once, bounded: what is no rules file (a device, a folder, a file
  // too large or not text) is refused before anything changes. One that
  // cannot be read is reported where it is installed.
  rulesError_ = ReadRulesFile(options_.rulesPath, rules_);
  DriverVersion newVersion;
  if (rulesError_ == EINVAL || !VersionFromRulesText(rules_, newVersion)) {
    Error("HandleDriverInstallation: GetVersionFromInf", EINVAL,
          options_.rulesPath + ": " + (rulesError_ == EINVAL ? kNoRulesText : kNoVersionText));
    return -1;
  }

  // Older copies of ours: "NN-zeda-*.rules" regular files (no links).
  static const std::regex ours(R"re(^[0-9][0-9]-zeda-.*\.rules$)re");
  std::error_code ec;
  std::vector<std::filesystem::path> candidates;
  for (const auto& entry : std::filesystem::directory_iterator(RootPath(kRulesFolder), ec)) {
    if (!std::regex_match(entry.path().filename().string(), ours)) continue;
    std::error_code statError;
    if (!entry.is_regular_file(statError) || entry.is_symlink(statError)) continue;
    candidates.push_back(entry.path());
  }
  std::sort(candidates.begin(), candidates.end());
  for (const auto& path : candidates) {
    if (!ProcessFoundRules(path.string(), newVersion)) return -1;
  }

  ScanDevices();
  if (!InstallRules()) return -1;
  const bool realRoot = std::filesystem::path(options_.root).lexically_normal() == "/";
  if (realRoot && !TellUdev()) return -1;
  return 0;
}

}  // namespace zedandev
