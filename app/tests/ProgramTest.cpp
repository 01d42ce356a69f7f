// The program itself: a first start shows its window, a second start with a
// trace hands it to the first and ends, and the settings of the first are
// written when it is closed by SIGTERM; options of the window system on the
// command line are taken by it.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/resource.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include "platform/core/Profile.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/testsupport/TestFolder.h"

namespace {

// The program's surroundings for a run in folder dir: its settings, runtime
// and data folders inside dir, no screen.
QProcessEnvironment ProgramEnvironment(const std::string& dir) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(dir + "/config"));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir + "/runtime"));
  env.insert("XDG_DATA_HOME", QString::fromStdString(dir + "/data"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  return env;
}

TEST(ProgramTest, SecondStartHandsItsTraceToTheRunningProgram) {
  testsupport::TestFolder tmp;
  const std::string dir = tmp.path();
  std::filesystem::create_directories(dir + "/config");
  std::filesystem::create_directories(dir + "/runtime");
  std::filesystem::permissions(dir + "/runtime", std::filesystem::perms::owner_all);
  const std::string first = dir + "/first.usb";
  const std::string second = dir + "/second.usb";
  std::string error;
  ASSERT_TRUE(WriteSynthTrace("IN 1 1\nDATA0 01 02\nACK\n", first, 0, &error)) << error;
  ASSERT_TRUE(WriteSynthTrace("IN 1 1\nDATA0 01 02\nACK\n", second, 0, &error)) << error;

  QProcessEnvironment env = ProgramEnvironment(dir);
  const QString program = ANALYZER_BINARY_DIR "/app/USBVantix";

  QProcess running;
  running.setProcessEnvironment(env);
  running.start(program, {QString::fromStdString(first)});
  ASSERT_TRUE(running.waitForStarted(5000));
  // The program listens once its main window exists.
  const std::string socket = dir + "/runtime/ZEDAUSBVantixSharedFile-" + std::to_string(getuid()) + ".socket";
  for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) QThread::msleep(50);
  ASSERT_TRUE(std::filesystem::exists(socket));

  QProcess later;
  later.setProcessEnvironment(env);
  later.setWorkingDirectory(QString::fromStdString(dir));
  later.start(program, {"second.usb"});  // relative to the later start's folder
  ASSERT_TRUE(later.waitForFinished(10000));
  EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(later.exitCode(), 0);
  EXPECT_EQ(running.state(), QProcess::Running);

  QThread::msleep(300);
  kill(static_cast<pid_t>(running.processId()), SIGTERM);
  ASSERT_TRUE(running.waitForFinished(10000));
  EXPECT_EQ(running.exitCode(), 0);

  platform::Profile settings(dir + "/config/ZEDA/USBVantix/USBVantix.ini");
  EXPECT_EQ(settings.GetInt("Misc", "MRUSize", 0), 10);
  EXPECT_EQ(settings.GetInt("Report", "NavMode", 0), 2);
  // Both traces were opened by the first program, the handed-over one last.
  EXPECT_EQ(settings.GetString("Recent File List", "File1"), second);
  EXPECT_EQ(settings.GetString("Recent File List", "File2"), first);
  std::filesystem::remove_all(dir);
}

TEST(ProgramTest, WindowSystemOptionsOnTheCommandLineAreLeftToIt) {
  testsupport::TestFolder tmp;
  const std::string dir = tmp.path();
  std::filesystem::create_directories(dir + "/runtime");
  std::filesystem::permissions(dir + "/runtime", std::filesystem::perms::owner_all);
  const std::string trace = dir + "/styled.usb";
  std::string error;
  ASSERT_TRUE(WriteSynthTrace("IN 1 1\nDATA0 01 02\nACK\n", trace, 0, &error)) << error;

  QProcessEnvironment env = ProgramEnvironment(dir);
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(ANALYZER_BINARY_DIR "/app/USBVantix", {"-reverse", "-style", "fusion", QString::fromStdString(trace)});
  ASSERT_TRUE(program.waitForStarted(5000));
  const std::string socket = dir + "/runtime/ZEDAUSBVantixSharedFile-" + std::to_string(getuid()) + ".socket";
  for (int i = 0; i < 100 && !std::filesystem::exists(socket) && program.state() == QProcess::Running; ++i)
    QThread::msleep(50);
  ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
  kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  // The trace named after the options was opened.
  platform::Profile settings(dir + "/config/ZEDA/USBVantix/USBVantix.ini");
  EXPECT_EQ(settings.GetString("Recent File List", "File1"), trace);
}

// A command-line action started while the program runs brings the running
// program forward and does nothing else: it says so on the standard error
// and fails, and the settings it would have written are not there.
TEST(ProgramTest, ACommandLineActionWhileTheProgramRunsFailsAndSaysWhy) {
  testsupport::TestFolder tmp;
  const std::string dir = tmp.path();
  std::filesystem::create_directories(dir + "/runtime");
  std::filesystem::permissions(dir + "/runtime", std::filesystem::perms::owner_all);
  QProcessEnvironment env = ProgramEnvironment(dir);
  env.remove("DBUS_SESSION_BUS_ADDRESS");
  const QString program = ANALYZER_BINARY_DIR "/app/USBVantix";

  QProcess running;
  running.setProcessEnvironment(env);
  running.start(program);
  ASSERT_TRUE(running.waitForStarted(5000));
  const std::string socket = dir + "/runtime/ZEDAUSBVantixSharedFile-" + std::to_string(getuid()) + ".socket";
  for (int i = 0; i < 600 && !std::filesystem::exists(socket); ++i) QThread::msleep(50);
  ASSERT_TRUE(std::filesystem::exists(socket));

  for (const char* action : {"-EnableRemoteAccess", "--EblRmtAccs", "-Regserver", "-Unregserver"}) {
    SCOPED_TRACE(action);
    QProcess later;
    later.setProcessEnvironment(env);
    later.start(program, {action});
    ASSERT_TRUE(later.waitForFinished(30000));
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(later.exitCode(), 0);
    EXPECT_EQ(later.readAllStandardOutput().toStdString(), "");
    EXPECT_EQ(later.readAllStandardError().toStdString(),
              "USBVantix is running: close it, then run this command again.\n");
  }
  EXPECT_EQ(running.state(), QProcess::Running);

  kill(static_cast<pid_t>(running.processId()), SIGTERM);
  ASSERT_TRUE(running.waitForFinished(30000));
  EXPECT_EQ(running.exitCode(), 0);
  platform::Profile settings(dir + "/config/ZEDA/USBVantix/USBVantix.ini");
  EXPECT_EQ(settings.GetInt("RemoteAccess", "Enabled", 0), 0);
  EXPECT_EQ(settings.GetString("RemoteAccess", "AllowedUsers", ""), "");
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the program with switches; with fileSizeLimit above 0 no file it
// writes may grow beyond that many bytes (writes fail with EFBIG, as on a
// full disk). Answers the exit code (-1: it did not end normally).
int RunProgramWith(const QStringList& switches, const std::string& dir, long fileSizeLimit) {
  QProcessEnvironment env = ProgramEnvironment(dir);
  QProcess program;
  program.setProcessEnvironment(env);
  if (fileSizeLimit > 0) {
    program.setChildProcessModifier([fileSizeLimit] {
      ::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    });
  }
  program.start(ANALYZER_BINARY_DIR "/app/USBVantix", switches);
  if (!program.waitForFinished(60000) || program.exitStatus() != QProcess::NormalExit) return -1;
  return program.exitCode();
}

// Registration that cannot write its files says so by its exit status and
// leaves the files that were there as they were.
TEST(ProgramTest, RegistrationThatCannotWriteKeepsTheOldFilesAndFails) {
  testsupport::TestFolder tmp;
  const std::string dir = tmp.path();
  std::filesystem::create_directories(dir + "/runtime");
  std::filesystem::permissions(dir + "/runtime", std::filesystem::perms::owner_all);
  const std::string service = dir + "/data/dbus-1/services/ZEDA.USBVantix.service";
  const std::string settings = dir + "/config/ZEDA/USBVantix/USBVantix.ini";
  std::filesystem::create_directories(std::filesystem::path(service).parent_path());
  std::filesystem::create_directories(std::filesystem::path(settings).parent_path());
  std::ofstream(service) << "[D-BUS Service]\nName=old\n";
  std::ofstream(settings) << "[Misc]\nMRUSize=4\n";
  const std::string oldService = ReadAll(service), oldSettings = ReadAll(settings);

  // A disk too full for either file.
  EXPECT_EQ(RunProgramWith({"-Regserver"}, dir, 16), 1);
  EXPECT_EQ(ReadAll(service), oldService);
  EXPECT_EQ(RunProgramWith({"-EnableRemoteAccess"}, dir, 16), 2);
  EXPECT_EQ(ReadAll(settings), oldSettings);
  EXPECT_EQ(ReadAll(service), oldService);

  // The settings can be written, the activation file cannot.
  std::filesystem::permissions(service, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                            std::filesystem::perms::others_read);
  EXPECT_EQ(RunProgramWith({"-EnableRemoteAccess"}, dir, 0), 3);
  EXPECT_EQ(ReadAll(service), oldService);
  EXPECT_EQ(platform::Profile(settings).GetInt("RemoteAccess", "Enabled", 0), 1);
}

// The program answers under its service name and under its program
// identifier ("ZEDA.UsbVantix"): -Regserver writes an activation file for
// each, a client's call to either starts the program once, and
// -Unregserver removes both.
TEST(ProgramTest, TheProgramIdentifierStartsAndReachesTheSameProgram) {
  const QString daemonProgram = QStandardPaths::findExecutable("dbus-daemon");
  if (daemonProgram.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
  testsupport::TestFolder tmp;
  const std::string dir = tmp.path();
  for (const char* sub : {"/runtime", "/data", "/config"}) {
    std::filesystem::create_directories(dir + sub);
    std::filesystem::permissions(dir + sub, std::filesystem::perms::owner_all);
  }
  QProcessEnvironment env = ProgramEnvironment(dir);
  // The bus of the test's own reads the activation files of this XDG_DATA_HOME.
  QProcess daemon;
  daemon.setProcessEnvironment(env);
  daemon.start(daemonProgram, {"--session", "--nofork", "--print-address=1", "--nopidfile"});
  ASSERT_TRUE(daemon.waitForStarted(5000));
  for (int i = 0; i < 100 && !daemon.canReadLine(); ++i) daemon.waitForReadyRead(100);
  const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
  ASSERT_FALSE(address.isEmpty());
  env.insert("DBUS_SESSION_BUS_ADDRESS", address);
  const QString program = ANALYZER_BINARY_DIR "/app/USBVantix";
  auto run = [&](const QString& switchName) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, {switchName});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  };

  ASSERT_EQ(run("-Regserver"), 0);
  const std::string services = dir + "/data/dbus-1/services/";
  const std::string exec = "Exec=" + program.toStdString() + " -Automation\n";
  EXPECT_EQ(ReadAll(services + "ZEDA.USBVantix.service"), "[D-BUS Service]\nName=ZEDA.USBVantix\n" + exec);
  EXPECT_EQ(ReadAll(services + "ZEDA.UsbVantix.service"), "[D-BUS Service]\nName=ZEDA.UsbVantix\n" + exec);

  {
    QDBusConnection bus = QDBusConnection::connectToBus(address, "identifier-client");
    ASSERT_TRUE(bus.isConnected());
    QStringList owners;
    for (const char* name : {"ZEDA.UsbVantix", "ZEDA.USBVantix"}) {
      QDBusMessage call = QDBusMessage::createMethodCall(name, "/Analyzer", "ZEDA.IAnalyzer", "GetVersion");
      call << 0;
      const QDBusMessage reply = bus.call(call, QDBus::Block, 60000);
      EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << name << ": " << reply.errorMessage().toStdString();
      EXPECT_EQ(reply.arguments().value(0).toInt(), 533) << name;
      owners << bus.interface()->serviceOwner(name).value();
    }
    ASSERT_EQ(owners.size(), 2);
    EXPECT_FALSE(owners[0].isEmpty());
    EXPECT_EQ(owners[0], owners[1]);  // one program
    const uint pid = bus.interface()->servicePid(owners[0]).value();
    ASSERT_GT(pid, 0u);
    kill(static_cast<pid_t>(pid), SIGTERM);
    for (int i = 0; i < 600 && ::kill(static_cast<pid_t>(pid), 0) == 0; ++i) QThread::msleep(50);
  }
  QDBusConnection::disconnectFromBus("identifier-client");

  ASSERT_EQ(run("-Unregserver"), 0);
  EXPECT_FALSE(std::filesystem::exists(services + "ZEDA.USBVantix.service"));
  EXPECT_FALSE(std::filesystem::exists(services + "ZEDA.UsbVantix.service"));
  daemon.kill();
  daemon.waitForFinished(5000);
}

// SIGTERM ends the program as Exit does, asking nothing: also one started
// for automation that never showed its window, and one whose modal error
// box waits for the user.
TEST(ProgramTest, TerminateEndsTheProgramAlsoHiddenOrWithAModalBoxOpen) {
  testsupport::TestFolder tmp;
  const std::string dir = tmp.path();
  std::filesystem::create_directories(dir + "/runtime");
  std::filesystem::permissions(dir + "/runtime", std::filesystem::perms::owner_all);
  QProcessEnvironment env = ProgramEnvironment(dir);
  env.remove("DBUS_SESSION_BUS_ADDRESS");
  const QString program = ANALYZER_BINARY_DIR "/app/USBVantix";

  QProcess embedded;
  embedded.setProcessEnvironment(env);
  embedded.start(program, {"-Embedding"});
  ASSERT_TRUE(embedded.waitForStarted(5000));
  // Each start writes its activation file, once it takes signals.
  const std::string service = dir + "/data/dbus-1/services/ZEDA.USBVantix.service";
  for (int i = 0; i < 600 && !std::filesystem::exists(service); ++i) QThread::msleep(50);
  ASSERT_TRUE(std::filesystem::exists(service));
  kill(static_cast<pid_t>(embedded.processId()), SIGTERM);
  EXPECT_TRUE(embedded.waitForFinished(30000));
  EXPECT_EQ(embedded.exitStatus(), QProcess::NormalExit);
  if (embedded.state() != QProcess::NotRunning) embedded.kill();

  // A second start hands over a file that is no trace: the running program
  // shows its error box (the hand-over is confirmed before the file is
  // opened), and SIGTERM comes while the box waits.
  const std::string bad = dir + "/bad.usb";
  std::ofstream(bad) << std::string(3000, 'x');
  QProcess running;
  running.setProcessEnvironment(env);
  running.start(program);
  ASSERT_TRUE(running.waitForStarted(5000));
  const std::string socket = dir + "/runtime/ZEDAUSBVantixSharedFile-" + std::to_string(getuid()) + ".socket";
  for (int i = 0; i < 600 && !std::filesystem::exists(socket); ++i) QThread::msleep(50);
  ASSERT_TRUE(std::filesystem::exists(socket));
  QProcess later;
  later.setProcessEnvironment(env);
  later.start(program, {QString::fromStdString(bad)});
  ASSERT_TRUE(later.waitForFinished(30000));
  EXPECT_EQ(later.exitCode(), 0);
  kill(static_cast<pid_t>(running.processId()), SIGTERM);
  EXPECT_TRUE(running.waitForFinished(30000));
  EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(running.exitCode(), 0);
  if (running.state() != QProcess::NotRunning) running.kill();
}

}  // namespace
