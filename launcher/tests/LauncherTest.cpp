// The launcher: the argument list it hands on, and the launcher program
// started from a folder with a stand-in edition-B program beside it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "launcher/Launcher.h"
#include "tools/testsupport/TestFolder.h"

namespace {

// A stand-in program that writes its arguments, one a line, to `out`.
void WriteStandIn(const std::string& path, const std::string& out) {
  std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out << ".tmp'\n/bin/mv '" << out
                      << ".tmp' '" << out << "'\n";
  chmod(path.c_str(), 0755);
}

// Waits for the stand-in's output (it runs on its own) and answers it.
std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a command through the shell of the test (the test's own doing) and
// answers its exit status; stderr goes to `err`.
int RunCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Launcher, HandsOnItsArgumentsWhole) {
  using V = std::vector<std::string>;
  EXPECT_EQ(launcher::ProgramArguments({}), (V{"-PCMCIA", "-AS"}));
  EXPECT_EQ(launcher::ProgramArguments({"/traces/my trace.usb"}), (V{"-PCMCIA", "-AS", "/traces/my trace.usb"}));
  // Long arguments are not cut; shell characters are plain text.
  const std::string longName(300, 'a');
  EXPECT_EQ(launcher::ProgramArguments({longName, "$(touch x); `y` 'z'"}),
            (V{"-PCMCIA", "-AS", longName, "$(touch x); `y` 'z'"}));
}

TEST(Launcher, StartsTheProgramBesideItAndNotOneOnThePath) {
  testsupport::TestFolder folder;
  std::filesystem::create_directory(folder / "bin");
  std::filesystem::create_directory(folder / "path");
  std::filesystem::copy_file(LAUNCHER_PROGRAM, folder / "bin/launcher");
  WriteStandIn(folder / "bin/UsbQuorbel", folder / "args.txt");
  WriteStandIn(folder / "path/UsbQuorbel", folder / "wrong.txt");
  const std::string longName = "/t/" + std::string(300, 'b') + ".usb";
  const int status = RunCommand("cd '" + folder.path() + "' && PATH='" + folder.path() + "/path' ./bin/launcher '" + longName +
                         "' 'a b;c'");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(WaitForFile(folder / "args.txt"), "-PCMCIA\n-AS\n" + longName + "\na b;c\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "wrong.txt"));
}

TEST(Launcher, MissingProgramIsAnErrorWithItsReason) {
  testsupport::TestFolder folder;
  std::filesystem::copy_file(LAUNCHER_PROGRAM, folder / "launcher");
  const int status = RunCommand("'" + (folder / "launcher") + "' 2>'" + (folder / "err.txt") + "'");
  EXPECT_NE(status, 0);
  EXPECT_EQ(WaitForFile(folder / "err.txt"),
            "Cannot start " + (folder / "UsbQuorbel") + ": No such file or directory\n");
  std::string error;
  EXPECT_EQ(launcher::Launch(folder.path(), {}, &error), 1);
  EXPECT_EQ(error, "Cannot start " + (folder / "UsbQuorbel") + ": No such file or directory");
}
