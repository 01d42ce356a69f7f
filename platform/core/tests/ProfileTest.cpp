/*
 * Checks how settings reach an ini file and come back, and how data files are looked up in a user
 * folder before an installed one. Tests built on the fixture point XDG_CONFIG_HOME into a
 * temporary folder of their own. Calling InitProgram again plays the part of a program restart, so
 * values read after it have to come from the file and not from memory. Profile::User() is shared
 * by the whole process, which is why state is reset around each fixture test. The Folders tests
 * set up their own environment instead.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "platform/core/Profile.h"
#include "tools/testsupport/TestFolder.h"

namespace {

using platform::Profile;
using testsupport::ScopedEnv;
using testsupport::TestFolder;

// Binary mode keeps line ends exactly as stored, so callers can compare whole files. A file that
// cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ProfileTest : public ::testing::Test {
 protected:
  // The variable has to be set before InitProgram runs, and it is: members are built before the
  // constructor body.
  ProfileTest() : config_("XDG_CONFIG_HOME", home_.path()) { platform::InitProgram("USBVantix"); }
  // The body runs before the members are destroyed, so this reset still sees the temporary folder;
  // only then is the environment put back and the folder released.
  ~ProfileTest() override { platform::InitProgram("USBVantix"); }
  // Spelled out by hand rather than asked of Profile, so the path itself is under test.
  std::string UserFile() const { return home_.path() + "/ZEDA/USBVantix/USBVantix.ini"; }

  // Must stay declared before config_, whose initializer uses its path.
  TestFolder home_;
  ScopedEnv config_;
};

TEST_F(ProfileTest, UserAndMachineFilesLiveUnderTheConfigFolder) {
  EXPECT_EQ(platform::ConfigFolder(), home_.path() + "/ZEDA/USBVantix/");
  EXPECT_EQ(Profile::User().FilePath(), UserFile());
  EXPECT_EQ(Profile::Machine().FilePath(), home_.path() + "/ZEDA/USBVantix/machine.ini");
  // The caller's default, 6, comes back because neither file nor key exists.
  EXPECT_EQ(Profile::User().GetInt("Misc", "MRUSize", 6), 6);  // nothing stored yet
  EXPECT_FALSE(platform::FileExists(UserFile()));              // reading creates nothing
}

// No Flush is called here: each write has to be in the file by the time the restart is simulated.
TEST_F(ProfileTest, ValuesAreWrittenAtOnceAndSurviveARestart) {
  Profile::User().WriteInt("Misc", "MRUSize", 9);
  Profile::User().WriteString("LastUsedEntities", "8", "/home/user/traces");
  Profile::User().WriteBinary("Misc", "VisManParams", {0x00, 0x1C, 0xFF});
  // Another program start: the profile is read from its file again.
  platform::InitProgram("USBVantix");
  EXPECT_EQ(Profile::User().GetInt("Misc", "MRUSize", 6), 9);
  EXPECT_EQ(Profile::User().GetString("LastUsedEntities", "8"), "/home/user/traces");
  EXPECT_EQ(Profile::User().GetBinary("Misc", "VisManParams"), (std::vector<std::uint8_t>{0x00, 0x1C, 0xFF}));
  // The exact layout is fixed: sections stand in the order they were first written, a blank line
  // parts them, and a later key joins its existing section. The bytes 00, 1C, FF become the
  // upper-case digits 001CFF.
  EXPECT_EQ(ReadAll(UserFile()),
            "[Misc]\nMRUSize=9\nVisManParams=001CFF\n\n[LastUsedEntities]\n8=/home/user/traces\n");
  // A second profile object on the same file sees the same values.
  Profile other(UserFile());
  EXPECT_EQ(other.GetInt("misc", "mrusize", 0), 9);  // names ignore case
  other.WriteInt("Misc", "MRUSize", 4);
  // The other object changed the file, not this one, so Reload is what brings the 4 in.
  Profile::User().Reload();
  EXPECT_EQ(Profile::User().GetInt("Misc", "MRUSize", 6), 4);
}

// Each pair holds something that could be mistaken for ini syntax or lost in parsing: an equals
// sign, outer spaces, a bracket, line breaks, quotes, an empty name or an empty value.
TEST_F(ProfileTest, AwkwardNamesAndValuesRoundTrip) {
  const std::pair<std::string, std::string> values[] = {
      {"key=with=equals", " leading and trailing "},
      {"[bracket", "line one\r\nline two\ttab"},
      {"\"quoted\"", "\"starts with a quote"},
      {"Unicode \u00E9", "caf\u00E9 \u20AC"},
      {"", "empty name"},
      {"empty value", ""},
      {"backslash", "C:\\path\\x"},
  };
  // The section name contains a closing bracket, which must not end the header early.
  const std::string section = "Settings for version 2.15, build 358\\Pane]1";
  for (const auto& [k, v] : values) Profile::User().WriteString(section, k, v);
  platform::InitProgram("USBVantix");
  // The default "?" tells a lost key from a stored empty string: "empty value" must give "", not
  // "?".
  for (const auto& [k, v] : values) EXPECT_EQ(Profile::User().GetString(section, k, "?"), v) << k;
  std::vector<std::string> keys;
  for (const auto& kv : values) keys.push_back(kv.first);
  EXPECT_EQ(Profile::User().GetKeys(section), keys);  // file order
}

TEST_F(ProfileTest, IntegersAndBinaryValuesReadDefensively) {
  std::filesystem::create_directories(home_.path() + "/ZEDA/USBVantix");
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // Reload. The folder is made first because a stream does not create one.
  std::ofstream(UserFile()) << "junk line before any section\n"
                               "[Misc]\r\n"
                               "Debug = 1\r\n"
                               "Big=4294967295\n"
                               "Text=abc\n"
                               "Hex=0G\n"
                               "Odd=ABC\n"
                               "; a comment\n"
                               "no equals sign\n";
  Profile::User().Reload();
  // Spaces around the equals sign and the CR at the line end are not part of the value.
  EXPECT_EQ(Profile::User().GetInt("Misc", "Debug", 0), 1);
  // 4294967295 is 0xFFFFFFFF, which read as a signed 32-bit number is -1.
  EXPECT_EQ(Profile::User().GetInt("Misc", "Big", 0), -1);  // a 32-bit word
  EXPECT_EQ(Profile::User().GetInt("Misc", "Text", 7), 7);
  // A digit outside 0-F and an odd number of digits both give no value at all, the same as a
  // missing key, rather than a partial result.
  EXPECT_FALSE(Profile::User().GetBinary("Misc", "Hex").has_value());
  EXPECT_FALSE(Profile::User().GetBinary("Misc", "Odd").has_value());
  EXPECT_FALSE(Profile::User().GetBinary("Misc", "Missing").has_value());
  // Debug, Big, Text, Hex and Odd count even where their values are malformed; the comment and the
  // lines without an equals sign do not.
  EXPECT_EQ(Profile::User().GetKeys("Misc").size(), 5u);
}

TEST_F(ProfileTest, RemovingKeysAndSectionsWithTheirSubsections) {
  Profile& p = Profile::User();
  p.WriteInt("Workspace", "A", 1);
  p.WriteInt("Workspace\\Bar-1", "Visible", 1);
  p.WriteInt("WorkspaceOther", "B", 2);
  p.WriteInt("Misc", "X", 3);
  p.RemoveKey("Misc", "X");
  EXPECT_FALSE(p.HasValue("Misc", "X"));
  // Matches without regard to case and takes "Workspace\Bar-1" along, since a backslash marks a
  // subsection. WorkspaceOther only shares the first letters and stays.
  p.RemoveSection("workspace");
  p.Reload();
  // Misc lost its only key but is still listed after the reload, so an empty section is kept in
  // the file.
  EXPECT_EQ(p.GetSections(), (std::vector<std::string>{"WorkspaceOther", "Misc"}));
}

TEST_F(ProfileTest, WritesAreAtomicAndLeaveNoTemporaryFiles) {
  for (int i = 0; i < 20; ++i) Profile::User().WriteInt("Misc", "Counter", i);
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(home_.path() + "/ZEDA/USBVantix"))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"USBVantix.ini"});

  // Concurrent writers from several threads never lose a value.
  std::vector<std::thread> threads;
  // Each thread fills a section of its own, but all 40 writes go through one profile into one
  // file, so a write based on stale contents would drop another thread's keys.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 10; ++i) Profile::User().WriteInt("Thread" + std::to_string(t), std::to_string(i), i);
    });
  for (auto& t : threads) t.join();
  // The restart makes the counts below come from the file, not from memory.
  platform::InitProgram("USBVantix");
  for (int t = 0; t < 4; ++t) EXPECT_EQ(Profile::User().GetKeys("Thread" + std::to_string(t)).size(), 10u);
}

TEST_F(ProfileTest, AnUnwritableFolderKeepsValuesInMemoryAndReportsFailure) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  std::filesystem::create_directories(home_.path() + "/ZEDA/USBVantix");
  // Mode 0500 lets the owner list and enter the folder but create nothing in it.
  chmod((home_.path() + "/ZEDA/USBVantix").c_str(), 0500);
  Profile::User().WriteInt("Misc", "Debug", 1);
  EXPECT_EQ(Profile::User().GetInt("Misc", "Debug", 0), 1);
  EXPECT_FALSE(Profile::User().Flush());
  chmod((home_.path() + "/ZEDA/USBVantix").c_str(), 0700);
  // The value written while the folder was closed is still pending, and this Flush stores it.
  EXPECT_TRUE(Profile::User().Flush());
  EXPECT_NE(ReadAll(UserFile()).find("Debug=1"), std::string::npos);
}

TEST(Folders, DataFilesPreferTheUserCopy) {
  TestFolder data, installed;
  ScopedEnv dataHome("XDG_DATA_HOME", data.path());
  ScopedEnv installedDir("ZEDA_DATA_DIR", installed.path());
  platform::InitProgram("UsbQuorbel");
  EXPECT_EQ(platform::InstalledDataFolder(), installed.path() + "/");
  EXPECT_EQ(platform::UserDataFolder(), data.path() + "/ZEDA/UsbQuorbel/");
  // The test never creates this folder itself, so it must exist once it has been asked for.
  EXPECT_TRUE(platform::IsDirectory(platform::UserDataFolder()));
  // With no copy in either folder the answer is an empty string.
  EXPECT_EQ(platform::FindDataFile("default.opt"), "");
  std::ofstream(installed / "default.opt") << "installed";
  EXPECT_EQ(platform::FindDataFile("default.opt"), installed / "default.opt");
  std::ofstream(platform::UserDataPath("default.opt")) << "user";
  EXPECT_EQ(platform::FindDataFile("default.opt"), platform::UserDataFolder() + "default.opt");
  // The program name is global to the process, so it is put back for the tests that follow.
  platform::InitProgram("USBVantix");
}

TEST(Folders, RunningFromTheBuildTreeUsesTheSourceDataFolder) {
  // The variable would otherwise take precedence over the source folder.
  unsetenv("ZEDA_DATA_DIR");
  EXPECT_EQ(platform::InstalledDataFolder(), std::string(ANALYZER_SOURCE_DIR) + "/data/");
  EXPECT_TRUE(platform::FileExists(platform::InstalledDataFolder() + "README"));
  EXPECT_FALSE(platform::ProgramFolder().empty());
}

}  // namespace
