// The server's registration (activation file, remote-access settings, who
// may call), its error names and its type description.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "automation/AutomationInterfaces.h"
#include "automation/AutomationResult.h"
#include "automation/CAutomationServer.h"
#include "automation/ServiceRegistration.h"
#include "platform/core/Profile.h"
#include "tools/testsupport/TestFolder.h"

namespace {

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the tests.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(AutomationRegistration, ServiceFileIsWrittenAndRemoved) {
  testsupport::TestFolder folder;
  // Points the registration at the test's own folder, so the user's real services folder is left
  // alone. The path has to be absolute, or ServiceFilePath would ignore it.
  testsupport::ScopedEnv data("XDG_DATA_HOME", folder.path());
  const std::string path = automation::ServiceFilePath("ZEDA.USBVantix");
  EXPECT_EQ(path, folder / "dbus-1/services/ZEDA.USBVantix.service");
  std::string error;
  ASSERT_TRUE(automation::WriteServiceFile("ZEDA.USBVantix", "/opt/zeda/bin/USBVantix", &error)) << error;
  EXPECT_EQ(ReadFile(path), "[D-BUS Service]\nName=ZEDA.USBVantix\nExec=/opt/zeda/bin/USBVantix -Automation\n");
  EXPECT_TRUE(automation::RemoveServiceFile("ZEDA.USBVantix"));
  EXPECT_FALSE(std::ifstream(path).good());
  // A path the bus daemon would split is quoted.
  EXPECT_EQ(automation::ServiceFileText("ZEDA.UsbQuorbel", "/home/a b/it's/UsbQuorbel"),
            "[D-BUS Service]\nName=ZEDA.UsbQuorbel\nExec='/home/a b/it'\\''s/UsbQuorbel' -Automation\n");
}

// Follows the policy from the closed state, through EnableRemoteAccess, to a policy read afresh
// from the stored settings.
TEST(AutomationRegistration, RemoteAccessKeepsWhoMayCall) {
  testsupport::IsolateProgramFolders("USBVantix");
  // Reloaded after the folders are switched, so that settings read earlier do not decide the
  // outcome.
  platform::Profile::User().Reload();
  CallerPolicy closed = CallerPolicy::FromSettings();
  // Before remote access is enabled the user's own uid is let in and the neighbouring uid is not.
  EXPECT_TRUE(closed.Allows(getuid()));
  EXPECT_FALSE(closed.Allows(getuid() + 1));

  std::string message;
  ASSERT_TRUE(automation::EnableRemoteAccess(message));
  EXPECT_NE(message.find(automation::CurrentLogin()), std::string::npos) << message;
  EXPECT_EQ(platform::Profile::User().GetInt("RemoteAccess", "Enabled", 0), 1);
  EXPECT_EQ(platform::Profile::User().GetString("RemoteAccess", "AllowedUsers", ""), automation::CurrentLogin());

  // Only the listed logins besides the user; nobody unknown.
  CallerPolicy open = CallerPolicy::FromSettings();
  EXPECT_TRUE(open.remoteEnabled);
  // With another owner, getuid() no longer passes as the user's own uid. It can then pass only
  // through its login in allowedUsers, which is why clearing the list below turns the same call
  // into a refusal.
  open.ownUid = 4000000;  // as if another user ran the program
  EXPECT_TRUE(open.Allows(getuid()));
  EXPECT_FALSE(open.Allows(3999999));
  open.allowedUsers.clear();
  EXPECT_FALSE(open.Allows(getuid()));
}

TEST(AutomationRegistration, ErrorNamesCarryTheCode) {
  // The name carries the code as eight upper-case hexadecimal digits after the "H".
  EXPECT_EQ(automation::ErrorName(0x80040202), "ZEDA.Error.H80040202");
  EXPECT_EQ(automation::ErrorName(automation::kE_ACCESSDENIED), "ZEDA.Error.H80070005");
}

TEST(AutomationRegistration, TypeDescriptionFileMatchesTheServer) {
  // data/UsbAutomation.xml is what the server shows; a change to one
  // without the other is an error.
  EXPECT_EQ(ReadFile(ANALYZER_SOURCE_DIR "/data/UsbAutomation.xml"), automation::TypeDescriptionXml());
  const std::string analyzer = automation::InterfaceXml(automation::InterfacesOf("ZEDA.IAnalyzer"));
  // The match includes line breaks and indentation, so a change to the layout of the XML fails
  // here as well as a change to the arguments or the dispatch number.
  EXPECT_NE(analyzer.find("<method name=\"MakeRecording\">\n      <arg name=\"arg0\" type=\"s\" direction=\"in\"/>\n"
                          "      <arg name=\"arg1\" type=\"o\" direction=\"out\"/>\n"
                          "      <annotation name=\"ZEDA.DispatchId\" value=\"8\"/>"),
            std::string::npos)
      << analyzer;
  EXPECT_NE(analyzer.find("<signal name=\"OnStatusReport\">"), std::string::npos);
}
