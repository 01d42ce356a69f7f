// The program itself: a first start shows its window, a second start with a
// trace hands it to the first and ends, and the settings of the first are
// written when it is closed by SIGTERM; options of the window system on the
// command line are taken by it.
#include <csignal>
#include <filesystem>
#include <fstream>

#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include "platform/core/Profile.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/testsupport/TestFolder.h"

namespace {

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

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(dir + "/config"));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir + "/runtime"));
  env.insert("XDG_DATA_HOME", QString::fromStdString(dir + "/data"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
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

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(dir + "/config"));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir + "/runtime"));
  env.insert("XDG_DATA_HOME", QString::fromStdString(dir + "/data"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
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

}  // namespace
