// The adapter's rules without a bus: switches, the class allow-list, host
// names and the bridge, who may call, the quiet interval, and the
// activation files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "adapter/AdapterPolicy.h"
#include "adapter/AdapterServerMain.h"
#include "automation/ServiceRegistration.h"
#include "tools/testsupport/TestFolder.h"

using adapter::Action;

TEST(AdapterPolicy, ASwitchIsRecognisedOnlyAsTheLastItemOnTheLine) {
  const struct {
    std::vector<std::string> args;
    Action action;
  } cases[] = {
      {{}, Action::Register},
      {{"/unregserver"}, Action::Unregister},
      {{"-UNREGSERVER"}, Action::Unregister},
      {{"-Embedding"}, Action::Serve},
      {{"--automation"}, Action::Serve},
      {{"-EblRmtAccs"}, Action::RemoteAccessThenRegister},
      // A candidate runs to the end of the line: a word after the switch
      // hides it, and of several switches only the last one counts.
      {{"-UnregServer", "extra"}, Action::Register},
      {{"-Other", "-Automation", "-UnregServer"}, Action::Unregister},
      {{"-Automation", "-Other"}, Action::Register},
      // Any "-" or "/" starts a candidate, inside a word too.
      {{"/opt/zeda/x-Automation"}, Action::Serve},
      {{"-Unreg Server"}, Action::Register},
      {{"UnregServer"}, Action::Register},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    EXPECT_EQ(adapter::ParseSwitches(c.args), c.action) << line;
  }
}

// The program itself, started by hand with switches: what it does to its
// activation files.
TEST(AdapterPolicy, TheProgramActsOnTheSwitchAtTheEndOfItsCommandLine) {
  testsupport::TestFolder folder;
  const std::string activation = folder / "dbus-1/services/ZEDA.AnalyzerAdapter.service";
  auto run = [&](const std::string& switches) {
    const std::string command = "XDG_DATA_HOME='" + folder.path() + "' XDG_CONFIG_HOME='" + (folder / "config") +
                                "' '" + std::string(ADAPTER_PROGRAM) + "' " + switches + " >/dev/null 2>&1";
    return std::system(command.c_str());
  };
  ASSERT_EQ(run(""), 0);
  ASSERT_TRUE(std::filesystem::exists(activation));
  // Not the last item: the program registers again, the files stay.
  ASSERT_EQ(run("-UnregServer extra"), 0);
  EXPECT_TRUE(std::filesystem::exists(activation));
  // The last of several switches unregisters.
  ASSERT_EQ(run("-Other -Automation -UnregServer"), 0);
  EXPECT_FALSE(std::filesystem::exists(activation));
}

TEST(AdapterPolicy, ClassIdentitiesGoThroughTheAllowList) {
  adapter::ClassAllowList list;
  list.AddEngine("org.example.VScript", "E0C1B2A3-0000-4000-8000-00000000000A", "/Engine");
  const struct {
    const char* classId;
    std::uint32_t code;
    const char* service;
    const char* factory;
  } cases[] = {
      {"", adapter::kE_INVALIDARG, "", ""},
      {"ZEDA.USBVantix", 0, "ZEDA.USBVantix", "/Analyzer"},
      {"ZEDA.UsbQuorbel", 0, "ZEDA.UsbQuorbel", "/Analyzer"},
      // The program identifiers as the analyzer programs register them.
      {"ZEDA.UsbVantix", 0, "ZEDA.USBVantix", "/Analyzer"},
      {"ZEDA.UsbVantix.1", 0, "ZEDA.USBVantix", "/Analyzer"},
      {"zeda.usbvantix.1", 0, "ZEDA.USBVantix", "/Analyzer"},
      {"ZEDA.UsbQuorbel.1", 0, "ZEDA.UsbQuorbel", "/Analyzer"},
      {"ZEDA.UsbVantix.2", adapter::kREGDB_E_CLASSNOTREG, "", ""},
      {"ZEDA.USBNimbra.1", adapter::kREGDB_E_CLASSNOTREG, "", ""},
      {"clsid:0D48A820-9405-11D4-B0B7-0020188D8241", 0, "ZEDA.USBVantix", "/Analyzer"},
      {"CLSID:0d48a820-9405-11d4-b0b7-0020188d8241", 0, "ZEDA.USBVantix", "/Analyzer"},
      {"clsid:{0D48A820-9405-11D4-B0B7-0020188D8241}", adapter::kCO_E_CLASSSTRING, "", ""},
      {"clsid:nonsense", adapter::kCO_E_CLASSSTRING, "", ""},
      {"clsid:11111111-2222-3333-4444-555555555555", adapter::kREGDB_E_CLASSNOTREG, "", ""},
      {"org.freedesktop.systemd1", adapter::kREGDB_E_CLASSNOTREG, "", ""},
      {"org.example.VScript", 0, "org.example.VScript", "/Engine"},
      {"clsid:e0c1b2a3-0000-4000-8000-00000000000a", 0, "org.example.VScript", "/Engine"},
  };
  for (const auto& c : cases) {
    adapter::AllowedClass out;
    EXPECT_EQ(list.Resolve(c.classId, out), c.code) << c.classId;
    EXPECT_EQ(out.service, c.service) << c.classId;
    EXPECT_EQ(out.factoryPath, c.factory) << c.classId;
  }
}

TEST(AdapterPolicy, HostNamesAndTheBridge) {
  for (const char* good : {"lab-pc", "lab.example.com", "tester@lab-pc", "10.0.0.7", "fe80::1"}) {
    EXPECT_TRUE(adapter::IsValidHostName(good)) << good;
  }
  for (const char* bad : {"", "-oProxyCommand=touch x", "a b", "a;b", "$(x)", "a@b@c", "lab/pc"}) {
    EXPECT_FALSE(adapter::IsValidHostName(bad)) << bad;
  }
  // The host is one argument of the command; nothing goes through a shell.
  const std::vector<std::string> command = adapter::BridgeCommand("ssh -xT -- %h systemd-stdio-bridge --user", "u@lab");
  EXPECT_EQ(command, (std::vector<std::string>{"ssh", "-xT", "--", "u@lab", "systemd-stdio-bridge", "--user"}));
  EXPECT_EQ(adapter::BridgeAddress(command),
            "unixexec:path=ssh,argv0=ssh,argv1=-xT,argv2=--,argv3=u%40lab,argv4=systemd-stdio-bridge,argv5=--user");
  EXPECT_EQ(adapter::BridgeAddress({"/usr/bin/systemd-stdio-bridge", "--bus-path=unix:path=/tmp/a,b"}),
            "unixexec:path=/usr/bin/systemd-stdio-bridge,argv0=/usr/bin/systemd-stdio-bridge,"
            "argv1=--bus-path%3Dunix%3Apath%3D/tmp/a%2Cb");
}

TEST(AdapterPolicy, CallersAreTheUserAndTheListedLogins) {
  adapter::AdapterCallerPolicy policy;
  policy.ownUid = static_cast<std::uint32_t>(getuid());
  EXPECT_TRUE(policy.Allows(getuid()));
  EXPECT_FALSE(policy.Allows(getuid() + 1));
  policy.ownUid = 4000000;
  EXPECT_FALSE(policy.Allows(getuid()));
  policy.remoteEnabled = true;
  EXPECT_FALSE(policy.Allows(getuid()));  // not listed
  policy.allowedUsers.insert("nobody-of-this-name");
  EXPECT_FALSE(policy.Allows(3999999));
}

TEST(AdapterPolicy, QuietIntervalAfterTheLastObject) {
  adapter::IdleMonitor idle;
  // Serving with objects that never all go: no end.
  EXPECT_FALSE(idle.ShouldEnd(1000000));
  idle.CountChanged(1, 0);
  EXPECT_FALSE(idle.ShouldEnd(100000));
  idle.CountChanged(0, 1000);
  EXPECT_FALSE(idle.ShouldEnd(5999));
  EXPECT_TRUE(idle.ShouldEnd(6000));
  // A new object within the interval keeps the server; the countdown
  // starts again at the next fall to zero.
  idle.CountChanged(1, 3000);
  EXPECT_FALSE(idle.ShouldEnd(9000));
  idle.CountChanged(0, 9000);
  EXPECT_EQ(idle.Deadline(), 14000);
  EXPECT_FALSE(idle.ShouldEnd(13999));
  EXPECT_TRUE(idle.ShouldEnd(14000));
}

TEST(AdapterPolicy, RegistrationWritesAndRemovesBothActivationFiles) {
  testsupport::TestFolder folder;
  testsupport::ScopedEnv data("XDG_DATA_HOME", folder.path());
  testsupport::ScopedEnv config("XDG_CONFIG_HOME", folder / "config");
  const std::string services = folder / "dbus-1/services/";
  EXPECT_EQ(adapter::RunRegistration(Action::Register, "/opt/zeda/bin/ZEDAAnalyzerAdapter"), 0);
  for (const char* name : {"ZEDA.AnalyzerAdapter", "ZEDA.VSEngineAdapter"}) {
    std::ifstream in(services + name + ".service");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), std::string("[D-BUS Service]\nName=") + name +
                              "\nExec=/opt/zeda/bin/ZEDAAnalyzerAdapter -Automation\n");
  }
  EXPECT_EQ(adapter::RunRegistration(Action::Unregister, "/opt/zeda/bin/ZEDAAnalyzerAdapter"), 0);
  EXPECT_FALSE(std::filesystem::exists(services + "ZEDA.AnalyzerAdapter.service"));
  EXPECT_FALSE(std::filesystem::exists(services + "ZEDA.VSEngineAdapter.service"));
}

TEST(AdapterPolicy, ActivationFileNamesTheProgramWhereverItWasStartedFrom) {
  // Started by its bare name from the search path, in another folder: the
  // file names the program itself, not a file of that name in the folder.
  testsupport::TestFolder folder;
  const std::filesystem::path program = std::filesystem::canonical(ADAPTER_PROGRAM);
  const std::string command = "cd '" + folder.path() + "' && XDG_DATA_HOME='" + folder.path() + "' XDG_CONFIG_HOME='" +
                              (folder / "config") + "' PATH='" + program.parent_path().string() + "' " +
                              program.filename().string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(folder / "dbus-1/services/ZEDA.AnalyzerAdapter.service");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), automation::ServiceFileText("ZEDA.AnalyzerAdapter", program.string()));
}
