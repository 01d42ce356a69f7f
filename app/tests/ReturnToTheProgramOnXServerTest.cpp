// What the program does when the user comes back to it from another
// program, on a real X server with a window manager (the CTest test
// AppWindowManagerOnXServer): the decoding scripts are looked at again, and
// a script that cannot be read is reported once each time, not again as
// soon as its report closes.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <QTest>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/OnXServer_p.h"
#include "platform/core/Folders.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/QtSupport.h"
#include "tools/testsupport/ui/OtherProgram.h"

namespace {

class ScriptsWindowManagerOnXServer : public apptest::OnXServerTest {
 protected:
  void SetUp() override {
    apptest::OnXServerTest::SetUp();
    if (!IsSkipped() && !testsupport::OtherProgram::WindowManagerRuns())
      GTEST_SKIP() << "needs a window manager (run by AppWindowManagerOnXServer)";
  }
};

// A socket stands in for a script file the user may not read (the tests
// may run as the superuser, who reads every file): the program lists it
// as a script and cannot open it.
int UnreadableScript(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The report of a script that cannot be read comes once each time the user
// comes back from another program; its OK (the program's own box closing,
// after which the main window is active again) brings it back no more.
TEST_F(ScriptsWindowManagerOnXServer, AnUnreadableScriptIsReportedOnceEachTimeTheUserComesBack) {
  namespace fs = std::filesystem;
  const fs::path scripts = fs::path(platform::UserDataFolder()) / "Scripts";
  fs::remove_all(scripts);
  fs::create_directories(scripts);
  const platform::MessageBoxHandler previous = platform::InstallQtMessageBoxes("USBVantix");
  {
    apptest::TestAnalyzerApp app;
    ASSERT_TRUE(app.InitInstance());
    ASSERT_NE(ShowTrace(app, apptest::MakeTrace("return.usb")), nullptr);
    const std::string bad = (scripts / "bad.dec").string();
    const int socket = UnreadableScript(bad);
    ASSERT_GE(socket, 0) << bad;
    testsupport::OtherProgram other;
    // A report that keeps coming back is ended by taking the script away.
    const auto takeAway = [&bad] { fs::remove(bad); };
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      const std::vector<std::string> reports =
          testsupport::AskedOnReturn(other, app.Frame(), "USBVantix", {{"Return"}}, takeAway);
      ASSERT_EQ(reports.size(), 1u) << "the report came back by itself";
      EXPECT_NE(reports[0].find("Unable to open input file: " + bad), std::string::npos) << reports[0];
    }
    // The script taken away: nothing more to report.
    fs::remove(bad);
    EXPECT_EQ(testsupport::AskedOnReturn(other, app.Frame(), "USBVantix", {}), std::vector<std::string>{});
    ::close(socket);
  }
  platform::SetMessageBoxHandler(previous);
  fs::remove_all(scripts);
}

}  // namespace
