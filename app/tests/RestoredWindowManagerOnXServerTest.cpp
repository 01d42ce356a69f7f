// The running program's main window brought back by a second start, on a
// real X server with a window manager (the CTest test
// AppWindowManagerOnXServer): a window the user maximised and then
// minimised comes back maximised, as it was.
#include <csignal>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/OtherProgram.h"

namespace {

// The output of a command (empty when it failed).
std::string Output(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(10000) || process.exitCode() != 0) return {};
  return process.readAllStandardOutput().trimmed().toStdString();
}

// What the window manager was told of a window: its state ("Normal",
// "Iconic") and its _NET_WM_STATE atoms.
struct ManagedState {
  std::string state;
  std::string atoms;
  bool Maximized() const {
    return atoms.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
           atoms.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
  }
};
ManagedState StateOf(const std::string& window) {
  ManagedState s;
  const std::string wm = Output("xprop", {"-id", QString::fromStdString(window), "WM_STATE"});
  const std::size_t at = wm.find("window state: ");
  if (at != std::string::npos) s.state = wm.substr(at + 14, wm.find('\n', at) - at - 14);
  s.atoms = Output("xprop", {"-id", QString::fromStdString(window), "_NET_WM_STATE"});
  return s;
}

template <class Condition>
bool WaitFor(Condition done, int ms = 20000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(50);
  }
  return true;
}

TEST(RestoredWindowManagerOnXServer, ASecondStartBringsBackAMaximisedWindowMaximised) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (run by AppWindowManagerOnXServer)";
  if (!testsupport::OtherProgram::WindowManagerRuns())
    GTEST_SKIP() << "needs a window manager (run by AppWindowManagerOnXServer)";
  testsupport::TestFolder tmp;
  const std::string dir = tmp.path();
  for (const char* sub : {"/config", "/data", "/runtime"}) std::filesystem::create_directories(dir + sub);
  std::filesystem::permissions(dir + "/runtime", std::filesystem::perms::owner_all);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(dir + "/config"));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir + "/runtime"));
  env.insert("XDG_DATA_HOME", QString::fromStdString(dir + "/data"));
  env.insert("QT_QPA_PLATFORM", "xcb");
  const QString program = ANALYZER_BINARY_DIR "/app/USBVantix";

  QProcess running;
  running.setProcessEnvironment(env);
  running.start(program, {});
  ASSERT_TRUE(running.waitForStarted(5000));
  const std::string socket = dir + "/runtime/ZEDAUSBVantixSharedFile-" + std::to_string(getuid()) + ".socket";
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(socket); })) << "the program did not listen";
  std::string window;
  ASSERT_TRUE(WaitFor([&] {
    window = Output("xdotool", {"search", "--onlyvisible", "--pid", QString::number(running.processId()), "--name",
                                "Protocol Analyzer"});
    return !window.empty() && window.find('\n') == std::string::npos;
  })) << window;

  // The user maximises the window (a double click on its title bar), then
  // minimises it.
  const QString geometry = QString::fromStdString(
      Output("xdotool", {"getwindowgeometry", "--shell", QString::fromStdString(window)}));
  int x = -1, y = -1, width = 0;
  for (const QString& line : geometry.split('\n')) {
    if (line.startsWith("X=")) x = line.mid(2).toInt();
    if (line.startsWith("Y=")) y = line.mid(2).toInt();
    if (line.startsWith("WIDTH=")) width = line.mid(6).toInt();
  }
  ASSERT_GT(y, 8) << geometry.toStdString();
  ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", QString::number(x + width / 2), QString::number(y - 8), "click",
                                          "--repeat", "2", "--delay", "80", "1"}),
            0);
  ASSERT_TRUE(WaitFor([&] { return StateOf(window).Maximized(); })) << StateOf(window).atoms;
  ASSERT_EQ(QProcess::execute("xdotool", {"windowminimize", QString::fromStdString(window)}), 0);
  ASSERT_TRUE(WaitFor([&] { return StateOf(window).state == "Iconic"; })) << StateOf(window).state;

  QProcess later;
  later.setProcessEnvironment(env);
  later.start(program, {});
  ASSERT_TRUE(later.waitForFinished(10000));
  EXPECT_EQ(later.exitCode(), 0);

  // Back on the screen and active (the window manager has carried out what
  // the program asked before the activation), and still maximised.
  EXPECT_TRUE(WaitFor([&] {
    return StateOf(window).state == "Normal" && Output("xdotool", {"getactivewindow"}) == window;
  })) << StateOf(window).state;
  EXPECT_TRUE(StateOf(window).Maximized()) << StateOf(window).atoms;

  kill(static_cast<pid_t>(running.processId()), SIGTERM);
  ASSERT_TRUE(running.waitForFinished(10000));
}

}  // namespace
