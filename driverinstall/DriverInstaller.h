// The driver installer of the analyzer units: on this system "the driver"
// is the udev rules file that gives the logged-in user access to the units
// (data/zeda-analyzer.rules, whose "# DriverVer=date,version" line carries
// its version). Installing it removes older copies of ours from the rules
// folder, looks for matching units among the USB devices in sysfs, writes
// the rules as 70-zeda-analyzer.rules (atomically, mode 0644) and, on the
// real root, has udev reload its rules and re-trigger the USB devices.
// Every failure is reported (caption naming the step, "error: 0x%08x" and
// what failed and why) before the call returns. One call at a time per object; any thread.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace zedandev {

// Four dot-separated numbers; missing parts 0, further ones ignored.
struct DriverVersion {
  std::array<std::uint32_t, 4> parts{};
  auto operator<=>(const DriverVersion&) const = default;
};
DriverVersion ParseVersion(const std::string& text);

// "USB\VID_vvvv&PID_pppp" of the four known units (products 0010, 000D,
// 000B, 0011), 21 characters each.
std::vector<std::string> KnownHardwareIds();

// Reads a rules file: a regular file of text of at most 1 MiB, read no
// further than that. 0, or the errno of the failure; EINVAL for what is no
// rules file (a device, a folder, a FIFO, a larger file, bytes of no text).
int ReadRulesFile(const std::string& path, std::string& text);

// The version of a rules file: 0.0.0.0 when the file cannot be read as one
// (ReadRulesFile) or has no "DriverVer" line; false when the line has no
// version field.
bool GetVersionFromRules(const std::string& path, DriverVersion& version);

// The advice for a code HandleDriverInstallation returned, into a buffer
// of at least 52 bytes; 1 for a known code, else 0.
int GetErrorString(int code, char* buffer);

// The installed file's name and the pattern of older copies of ours.
constexpr char kInstalledName[] = "70-zeda-analyzer.rules";
constexpr char kRulesFolder[] = "etc/udev/rules.d";
constexpr char kUsbDevicesFolder[] = "sys/bus/usb/devices";

// Writes an error box as lines: the caption, "error: 0x%08x" with the code,
// and the detail when there is one.
void WriteErrorBox(std::ostream& out, const std::string& caption, std::uint32_t code, const std::string& detail);

struct InstallOptions {
  std::string rulesPath;   // the rules file to install
  std::string hardwareId;  // the units to handle (a prefix for the device scan)
  bool allKnown = false;   // the four known ids instead of hardwareId
  std::string root = "/";  // the system root ("/": udev is told)
  bool dryRun = false;     // tell what would be done, change nothing
};

class DriverInstaller {
 public:
  explicit DriverInstaller(InstallOptions options);

  // The error box: by default on the standard error (WriteErrorBox). The
  // detail names what failed and why ("PATH: reason").
  std::function<void(const std::string& caption, std::uint32_t code, const std::string& detail)> onError;
  // Runs a command from its argument list (no shell); its exit status, or
  // -1 with errno set when it could not be started.
  std::function<int(const std::vector<std::string>& argv)> runCommand;
  // Where a dry run tells what it would do (null: nowhere).
  std::ostream* report = nullptr;

  // 0 on success, -1 after an error report. The reboot flag is always
  // cleared: udev needs no reboot.
  int Run(int* rebootRequired = nullptr);

  // What the last run did (or, dry, would do).
  const std::vector<std::string>& Removed() const { return removed_; }
  const std::vector<std::string>& MatchedDevices() const { return devices_; }
  const std::string& InstalledPath() const { return installed_; }

 private:
  bool IdMatchesExactly(const std::string& id) const;
  bool ProcessFoundRules(const std::string& path, const DriverVersion& newVersion);
  void ScanDevices();
  bool InstallRules();
  bool TellUdev();
  void Error(const std::string& caption, std::uint32_t code, const std::string& detail);
  std::string RootPath(const std::string& relative) const;
  void Say(const std::string& line);

  InstallOptions options_;
  std::vector<std::string> known_;
  std::vector<std::string> removed_;
  std::vector<std::string> devices_;
  std::string installed_;
  std::string rules_;   // the rules file's text, read once by Run
  int rulesError_ = 0;  // errno of reading it
};

}  // namespace zedandev
