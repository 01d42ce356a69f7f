// The driver installer: versions, the clean-up of older rules of ours, the
// device scan, the installed file, failures, the command line and the
// shared library's exports, on a throwaway root folder.
#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "driverinstall/DriverInstaller.h"
#include "driverinstall/ZedandevCommand.h"
#include "tools/testsupport/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using zedandev::DriverVersion;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates missing parent folders and replaces an existing file. The stream is a temporary, so the
// file is closed before the next statement can read it.
void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Rules(const std::string& version, const std::string& product, const std::string& vendor = "0e7a") {
  return "# DriverVer=01/01/2020," + version + "\nSUBSYSTEM==\"usb\", ATTRS{idVendor}==\"" + vendor +
         "\", ATTRS{idProduct}==\"" + product + "\", MODE=\"0666\"\n";
}

void AddDevice(const std::string& root, const std::string& name, const std::string& vendor,
               const std::string& product) {
  Write(root + "/sys/bus/usb/devices/" + name + "/idVendor", vendor + "\n");
  Write(root + "/sys/bus/usb/devices/" + name + "/idProduct", product + "\n");
}

TEST(Zedandev, VersionsFromRulesFiles) {
  testsupport::TestFolder folder;
  struct Case {
    const char* text;
    bool ok;
    DriverVersion version;
  };
  const Case cases[] = {
      {"# DriverVer=12/01/2026,2.15.358.0\n", true, {{2, 15, 358, 0}}},
      {"#DriverVer = 12/01/2026, 3.1\n", true, {{3, 1, 0, 0}}},
      {"# DriverVer=12/01/2026,1.2.3.4.5\n", true, {{1, 2, 3, 4}}},
      {"SUBSYSTEM==\"usb\"\n", true, {}},
      {"# DriverVer=12/01/2026\n", false, {}},
      {"# DriverVer=12/01/2026,\n", false, {}},
  };
  for (const Case& c : cases) {
    Write(folder / "r.rules", c.text);
    // Preset to a value that no case expects, so a version left unwritten shows up as a mismatch.
    DriverVersion version{{9, 9, 9, 9}};
    EXPECT_EQ(zedandev::GetVersionFromRules(folder / "r.rules", version), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(version, c.version) << c.text;
    }
  }
  DriverVersion version{{9, 9, 9, 9}};
  EXPECT_TRUE(zedandev::GetVersionFromRules(folder / "missing.rules", version));
  EXPECT_EQ(version, DriverVersion{});
  // Parts compare as numbers: 9 is below 10, although as text "2.9" would sort after "2.10".
  EXPECT_LT(zedandev::ParseVersion("2.9"), zedandev::ParseVersion("2.10"));
}

// Builds a fresh root folder for each test, with rules files and USB devices. Of the rules files,
// 60-zeda-old.rules alone meets the conditions for removal: named as ours, older, for a known unit
// and a regular file. Each of the others fails one of them.
class ZedandevInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = folder_ / "root";
    rulesDir_ = root_ + "/etc/udev/rules.d/";
    Write(rulesDir_ + "60-zeda-old.rules", Rules("2.15.100.0", "0010"));        // older, ours: removed
    Write(rulesDir_ + "65-zeda-same.rules", Rules("2.15.358.0", "000D"));       // as new: kept
    Write(rulesDir_ + "61-zeda-foreign.rules", Rules("1.0", "0010", "1234"));   // another vendor's id
    Write(rulesDir_ + "50-other.rules", Rules("1.0", "0010"));                  // not named as ours
    Write(rulesDir_ + "63-zeda-none.rules", "# DriverVer=01/01/2020,1.0\n");    // names no unit
    // The link points at the very file that gets removed, so it dangles afterwards; the install
    // test expects the link itself to stay in the folder.
    fs::create_symlink(rulesDir_ + "60-zeda-old.rules", rulesDir_ + "62-zeda-link.rules");
    AddDevice(root_, "1-1", "0e7a", "0010");
    // Mixed case on purpose: the output is expected to show this device in upper case, as
    // USB\VID_0E7A&PID_000D.
    AddDevice(root_, "1-2", "0E7A", "000d");
    AddDevice(root_, "2-1", "046d", "c52b");
    // An interface folder, as sysfs lists them beside the devices: it has no idVendor or idProduct
    // and must not be reported as a device.
    Write(root_ + "/sys/bus/usb/devices/1-1:1.0/bInterfaceClass", "ff\n");
  }
  std::vector<std::string> RulesFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(rulesDir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  testsupport::TestFolder folder_;
  std::string root_, rulesDir_;
};

TEST_F(ZedandevInstall, RemovesOnlyOlderRulesOfOursAndInstallsTheNewOnes) {
  std::ostringstream out, err;
  // Without an id option the four known units are handled. The root is not "/", so the udev of the
  // running system is left alone.
  ASSERT_EQ(zedandev::RunZedandev({"install", ZEDANDEV_RULES, "--root", root_}, out, err), 0) << err.str();
  EXPECT_EQ(RulesFiles(), (std::vector<std::string>{"50-other.rules", "61-zeda-foreign.rules", "62-zeda-link.rules",
                                                    "63-zeda-none.rules", "65-zeda-same.rules",
                                                    "70-zeda-analyzer.rules"}));
  const std::string installed = rulesDir_ + "70-zeda-analyzer.rules";
  EXPECT_EQ(Read(installed), Read(ZEDANDEV_RULES));
  struct stat st {};
  ASSERT_EQ(::stat(installed.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(out.str(), "device USB\\VID_0E7A&PID_0010 (1-1)\ndevice USB\\VID_0E7A&PID_000D (1-2)\ninstalled " +
                           fs::path(installed).lexically_normal().string() + "\n");

  // Every rule line of the installed file is a list of udev key-value
  // pairs with a known operator, and the units get user access: the four
  // the installer knows and the families of units the program opens.
  const std::regex pair(R"re(\s*[A-Z_]+(\{[A-Za-z_]+\})?\s*(==|!=|\+=|=|:=)\s*"[^"]*"\s*)re");
  int units = 0;
  std::istringstream lines(Read(installed));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    // Splitting at commas works as long as no quoted value contains one: A="x,y" would give two
    // halves that both fail the pattern.
    for (std::string field; std::getline(fields, field, ',');) EXPECT_TRUE(std::regex_match(field, pair)) << field;
    EXPECT_NE(line.find("TAG+=\"uaccess\""), std::string::npos) << line;
    ++units;
  }
  EXPECT_EQ(units, 6);
}

TEST_F(ZedandevInstall, DryRunChangesNothing) {
  const std::vector<std::string> before = RulesFiles();
  std::ostringstream out, err;
  ASSERT_EQ(zedandev::RunZedandev({"install", ZEDANDEV_RULES, "--all-known", "--root", root_, "--dry-run"}, out, err),
            0);
  EXPECT_EQ(RulesFiles(), before);
  // The report must name the file that a real run would remove; 65-zeda-same.rules has the same
  // version as the new rules and must not be named.
  EXPECT_NE(out.str().find("would remove " + rulesDir_ + "60-zeda-old.rules\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("would install "), std::string::npos);
  EXPECT_EQ(out.str().find("would remove " + rulesDir_ + "65"), std::string::npos);
}

TEST_F(ZedandevInstall, HardwareIdPrefixMatchesDevicesButOnlyExactRuleLines) {
  zedandev::InstallOptions options;
  options.rulesPath = ZEDANDEV_RULES;
  options.hardwareId = "USB\\VID_0E7A";
  options.root = root_;
  // The prefix covers both devices of the vendor, 1-1 and 1-2, but equals no full id such as
  // USB\VID_0E7A&PID_0010, so no older rules file is removed.
  zedandev::DriverInstaller prefix(options);
  ASSERT_EQ(prefix.Run(), 0);
  EXPECT_EQ(prefix.MatchedDevices().size(), 2u);
  EXPECT_TRUE(prefix.Removed().empty());

  // Lower case must match too. The first run left 60-zeda-old.rules in place for this one to
  // remove, and also its own 70-zeda-analyzer.rules, which must not appear in the removed list.
  options.hardwareId = "usb\\vid_0e7a&pid_0010";
  zedandev::DriverInstaller exact(options);
  // A nonzero start value shows that Run really clears the flag.
  int reboot = 7;
  ASSERT_EQ(exact.Run(&reboot), 0);
  EXPECT_EQ(reboot, 0);
  EXPECT_EQ(exact.MatchedDevices(), std::vector<std::string>{"USB\\VID_0E7A&PID_0010 1-1"});
  EXPECT_EQ(exact.Removed(), std::vector<std::string>{rulesDir_ + "60-zeda-old.rules"});
}

TEST_F(ZedandevInstall, FailuresAreReportedWithTheirStep) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  Write(folder_ / "noversion.rules", "# DriverVer=01/01/2020\n");
  // What is no rules file is refused before anything changes, read no
  // further than a rules file may be long: a device that never ends, a
  // FIFO nobody writes, a folder, bytes of no text, a file too long.
  Write(folder_ / "binary.rules", std::string("# DriverVer=01/01/2020,9.0\n\0\x01", 29));
  // The first line has 27 bytes, so the file has 27 + 1048576 - 20 = 1048583 bytes, 7 over the
  // limit, although it starts with a valid version line.
  Write(folder_ / "long.rules", "# DriverVer=01/01/2020,9.0\n" + std::string((1 << 20) - 20, '#'));
  // A plain blocking open for reading would wait here for a writer, and the test would hang.
  ASSERT_EQ(::mkfifo((folder_ / "fifo.rules").c_str(), 0600), 0);
  // The box names the step and the code, then the file and the reason.
  const auto notRules = [](const std::string& path) {
    return "HandleDriverInstallation: GetVersionFromInf\nerror: 0x00000016\n" + path +
           ": not a rules file (a text file of at most 1 MiB)\n";
  };
  // Status 1 comes with an error box from the installer, status 2 with the usage text and before
  // an installer is made. Code 0x16 is 22, EINVAL; code 2 is ENOENT, for the missing file.
  const Case cases[] = {
      {{"install", "/dev/zero", "--root", root_}, 1, notRules("/dev/zero")},
      {{"install", folder_ / "fifo.rules", "--root", root_}, 1, notRules(folder_ / "fifo.rules")},
      {{"install", folder_.path(), "--root", root_}, 1, notRules(folder_.path())},
      {{"install", folder_ / "binary.rules", "--root", root_}, 1, notRules(folder_ / "binary.rules")},
      {{"install", folder_ / "long.rules", "--root", root_}, 1, notRules(folder_ / "long.rules")},
      {{"install", folder_ / "missing.rules", "--root", root_}, 1,
       "HandleDriverInstallation: PreInstallDriver\nerror: 0x00000002\n" + folder_ / "missing.rules" +
           ": No such file or directory\n"},
      {{"install", folder_ / "noversion.rules", "--root", root_}, 1,
       "HandleDriverInstallation: GetVersionFromInf\nerror: 0x00000016\n" + folder_ / "noversion.rules" +
           ": its DriverVer line gives no version\n"},
      {{"install"}, 2, zedandev::kUsageText},
      {{"remove", ZEDANDEV_RULES}, 2, zedandev::kUsageText},
      {{"install", ZEDANDEV_RULES, "--root"}, 2, zedandev::kUsageText},
      {{"install", ZEDANDEV_RULES, "--all-known", "--hardware-id", "X"}, 2, zedandev::kUsageText},
      // An option is no rules file: named, wherever it stands.
      {{"install", ZEDANDEV_RULES, "--force"}, 2, std::string("zedandev: unknown option --force\n") + zedandev::kUsageText},
      {{"install", "--bogus"}, 2, std::string("zedandev: unknown option --bogus\n") + zedandev::kUsageText},
      {{"install", "--root", root_}, 2, zedandev::kUsageText},
  };
  // Taken once for the whole table: no case may change the rules folder, not even those that get
  // as far as the installer.
  const std::vector<std::string> before = RulesFiles();
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(zedandev::RunZedandev(c.args, out, err), c.status) << c.args.back();
    EXPECT_EQ(err.str(), c.err) << c.args.back();
  }
  EXPECT_EQ(RulesFiles(), before);
}

TEST(Zedandev, LibraryExports) {
  // RTLD_NOW resolves the library's functions while loading, so an unresolved one fails here and
  // not at a later call.
  void* library = ::dlopen(ZEDANDEV_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  using ErrorString = int (*)(int, char*);
  auto getErrorString = reinterpret_cast<ErrorString>(::dlsym(library, "GetErrorString"));
  ASSERT_NE(getErrorString, nullptr);
  // Looked up but not called, because it would install on the running system, root "/".
  EXPECT_NE(::dlsym(library, "HandleDriverInstallation"), nullptr);
  struct Case {
    int code;
    int result;
    const char* text;
  };
  // The last two codes are unknown ones: the result is 0, but the buffer still gets a text.
  // 0xE000020B is too large for a positive int, so it is passed as the negative value with the
  // same bits.
  const Case cases[] = {{2, 1, "Could not locate driver file."},
                        {1004, 1, "Invalid parameter."},
                        {static_cast<int>(0xE000020Bu), 1, "Verify that the device is powered on and connected."},
                        {5, 0, "Please install drivers manually later."},
                        {-1, 0, "Please install drivers manually later."}};
  for (const Case& c : cases) {
    // The longest text has 51 characters, which together with the closing null fill the 52 bytes
    // exactly.
    char buffer[52];
    EXPECT_EQ(getErrorString(c.code, buffer), c.result) << c.code;
    EXPECT_STREQ(buffer, c.text);
  }
  ::dlclose(library);
}

}  // namespace
