// The program's desktop file types: the association question and its
// policy, the files written into the user's data folder, the "Edit" entry
// of generator scripts, unregistration, and the types the desktop gives
// files by their content once the MIME database is updated.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QProcess>
#include <QStandardPaths>

#include "app/CFileTypeRegistration.h"
#include "app/CFileTypeRegistrationDlg.h"
#include "app/tests/AppTestSupport_p.h"
#include "tools/testsupport/HookGuard.h"
#include "tools/testsupport/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using Types = std::vector<CFileTypeRegistration::DocumentType>;

// Checks CFileTypeRegistration by letting it write its files below DataHome() and ConfigHome() and
// comparing their text with what is expected. The fixture first clears what an earlier test may
// have left there, then Make() supplies an object with made-up program paths and a command hook
// that records calls in commands_. The question tests answer the dialog through a modal handler
// and read the outcome from mimeapps.list and the stored policy. The last test does without the
// hook, so that the real database tool runs and gio can be asked for the types.
const Types kTypes = {{".usb", "USBVantix.TraceDocument", false}, {".utg", "USBVantix.GenDocument", true}};

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the whole file. The parent folders are made first because an ofstream does not create
// them, and SetUp() has removed several of them.
void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class FileTypeRegistration : public apptest::ProgramSettingsTest {
 protected:
  // Leftovers matter here: registration skips its command when everything is in place, so files
  // from an earlier test would change the counts in commands_. Removing a path that is not there
  // is no error, so this also works on a fresh folder.
  void SetUp() override {
    ProgramSettingsTest::SetUp();
    fs::remove_all(CFileTypeRegistration::DataHome() + "/applications");
    fs::remove_all(CFileTypeRegistration::DataHome() + "/mime");
    fs::remove_all(CFileTypeRegistration::DataHome() + "/thumbnailers");
    fs::remove(MimeApps());
    fs::remove(CFileTypeRegistration::ConfigHome() + "/ZEDA/zedashell/zedashell.ini");
  }
  static std::string MimeApps() { return CFileTypeRegistration::ConfigHome() + "/mimeapps.list"; }
  // The returned object's runCommand captures this fixture, so it must not be used after the test
  // ends. Tests may change the paths on their own copy before they register.
  CFileTypeRegistration Make() {
    CFileTypeRegistration r("USBVantix", kTypes);
    r.programPath = "/opt/zeda/bin/USBVantix";
    r.shellPath = "/opt/zeda/bin/zedashell";
    r.runCommand = [this](const std::vector<std::string>& argv) {
      commands_.push_back(argv);
      // The real update-mime-database leaves a mime.cache too, as DesktopTypesFilesByContent
      // asserts, so the folder looks updated after the recorded call.
      Write(CFileTypeRegistration::DataHome() + "/mime/mime.cache", "cache");
      return true;
    };
    return r;
  }
  // Must stay declared before the two variables below: members are initialised in declaration
  // order, and both paths are built from this folder.
  testsupport::TestFolder folder_;
  // The system's own lists stay out of these tests.
  testsupport::ScopedEnv configDirs_{"XDG_CONFIG_DIRS", folder_ / "etc"};
  // Tests that need a text editor put its desktop file in share/applications below the folder,
  // where the lookup by XDG_DATA_DIRS finds it.
  testsupport::ScopedEnv dataDirs_{"XDG_DATA_DIRS", folder_ / "share"};
  std::vector<std::vector<std::string>> commands_;
};

TEST_F(FileTypeRegistration, AsksOnceAndRestoresAsThePolicySays) {
  // Both of the program's types belong to another application here, and the unrelated group must
  // survive a restore unchanged.
  const std::string taken =
      "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
      "application/x-zeda-trace=other.desktop;\napplication/x-zeda-generator=other.desktop;\n";
  struct Case {
    const char* what;
    int policy;
    int answer;  // IDOK or IDCANCEL; 0: the dialog must not show
    bool tick;
    int asked;
    bool restored;
    int storedPolicy;
  };
  // Policy 0 asks. With the box ticked, Yes turns it into 1 and No into 2, and the last two rows
  // start from those values to show that they act without a dialog: 1 restores, 2 leaves the
  // defaults alone.
  const Case cases[] = {
      {"yes restores both", 0, platform::IDOK, false, 1, true, 0},
      {"no leaves both", 0, platform::IDCANCEL, false, 1, false, 0},
      {"yes, don't ask again", 0, platform::IDOK, true, 1, true, 1},
      {"no, don't ask again", 0, platform::IDCANCEL, true, 1, false, 2},
      {"policy 1 restores silently", 1, 0, false, 0, true, 1},
      {"policy 2 never restores", 2, 0, false, 0, false, 2},
  };
  for (const Case& c : cases) {
    // List and policy are both set again for each row, since the row before may have rewritten
    // either.
    Write(MimeApps(), taken);
    platform::Profile::User().WriteInt("Misc", "RegisterFileType", c.policy);
    int asked = 0;
    std::string caption, text;
    // The handler refers to the locals above, so the guard is declared after them and goes first
    // at the end of the pass. In the two silent rows a dialog would raise asked to 1 and fail the
    // check against 0.
    testsupport::HookGuard guard(&platform::Dialog::SetModalHandler, [&](platform::Dialog& dialog) {
      ++asked;
      caption = dialog.windowTitle().toStdString();
      text = dialog.GetDlgItemText(CFileTypeRegistrationDlg::kText);
      if (c.tick) dialog.CheckDlgButton(CFileTypeRegistrationDlg::kDontAskAgain, 1);
      dialog.ClickButton(c.answer);
      return c.answer;
    });
    Make().AskAndRestoreFileTypes();
    EXPECT_EQ(asked, c.asked) << c.what;
    const std::string expected = c.restored ? "USBVantix.desktop" : "other.desktop";
    EXPECT_EQ(CFileTypeRegistration::DefaultApplication("application/x-zeda-trace"), expected) << c.what;
    EXPECT_EQ(CFileTypeRegistration::DefaultApplication("application/x-zeda-generator"), expected) << c.what;
    EXPECT_EQ(platform::Profile::User().GetInt("Misc", "RegisterFileType", 0), c.storedPolicy) << c.what;
    // Other groups and entries of the list stay.
    EXPECT_NE(Read(MimeApps()).find("[Added Associations]\ntext/plain=gedit.desktop;\n"), std::string::npos);
    // Caption and text are filled in by the handler, so they are empty in rows without a dialog.
    if (c.asked != 0) {
      EXPECT_EQ(caption, "USBVantix");
      EXPECT_EQ(text,
                "Some of the file types associated with USBVantix are currently associated with other applications. "
                "Would you like to restore those file type associations to USBVantix?");
    }
  }

  // Nobody else's default, or ours already: no question.
  platform::Profile::User().WriteInt("Misc", "RegisterFileType", 0);
  int asked = 0;
  // One counter serves both calls below; it must still be 0 after the second.
  testsupport::HookGuard guard(&platform::Dialog::SetModalHandler, [&](platform::Dialog&) {
    ++asked;
    return platform::IDOK;
  });
  fs::remove(MimeApps());
  Make().AskAndRestoreFileTypes();
  // The generator type has no default at all here, which must not count as being taken by another
  // application.
  Write(MimeApps(), "[Default Applications]\napplication/x-zeda-trace=USBVantix.desktop;\n");
  Make().AskAndRestoreFileTypes();
  EXPECT_EQ(asked, 0);
}

TEST_F(FileTypeRegistration, WritesTheDesktopFilesAndUpdatesTheDatabaseOnChange) {
  CFileTypeRegistration r = Make();
  // The space forces quotes in the Exec line and the percent sign must be doubled, since a single
  // one starts a field code: 100% is written as 100%%.
  r.programPath = "/opt/my tools/100%/USBVantix";
  r.RegisterShellFileTypes();
  const std::string data = CFileTypeRegistration::DataHome();
  const std::string package = Read(data + "/mime/packages/zeda-usbvantix.xml");
  EXPECT_NE(package.find("<mime-type type=\"application/x-zeda-trace\">\n    <comment>Varnel USB trace file</comment>\n"
                         "    <magic priority=\"80\">\n"
                         "      <match type=\"string\" offset=\"0\" value=\"ZEDA Analyzer Trace File\"/>"),
            std::string::npos);
  // The file holds the four characters \x15 as text, because XML 1.0 does not allow the control
  // character itself.
  EXPECT_NE(package.find("value=\"\\x15ZEDAUSBDravoScrulFile\""), std::string::npos);
  EXPECT_NE(package.find("<sub-class-of type=\"text/plain\"/>\n    <comment>Varnel USB generation file</comment>\n"
                         "    <glob pattern=\"*.utg\"/>"),
            std::string::npos);
  const std::string desktop = Read(data + "/applications/USBVantix.desktop");
  EXPECT_NE(desktop.find("\nExec=\"/opt/my tools/100%%/USBVantix\" %f\n"), std::string::npos) << desktop;
  EXPECT_NE(desktop.find("\nMimeType=application/x-zeda-trace;application/x-zeda-dravo-trace;"
                         "application/x-zeda-generator;\n"),
            std::string::npos);
  EXPECT_NE(desktop.find("[Desktop Action TraceInformation]\nName=Trace information\n"
                         "Exec=/opt/zeda/bin/zedashell page %f\n"),
            std::string::npos);
  // The whole file is compared, so an additional type or key would fail too.
  EXPECT_EQ(Read(data + "/thumbnailers/zedashell.thumbnailer"),
            "[Thumbnailer Entry]\nTryExec=/opt/zeda/bin/zedashell\n"
            "Exec=/opt/zeda/bin/zedashell thumbnail --size %s %i %o\nMimeType=application/x-zeda-trace;\n");
  // The command is given the mime folder, not the packages folder below it that holds the XML
  // file.
  ASSERT_EQ(commands_.size(), 1u);
  EXPECT_EQ(commands_[0], (std::vector<std::string>{"update-mime-database", data + "/mime"}));
  // The next start finds everything in place.
  r.RegisterShellFileTypes();
  // The total still stands at the first call's one, so the second call ran no command.
  EXPECT_EQ(commands_.size(), 1u);
}

TEST_F(FileTypeRegistration, ExecLinesSplitIntoArguments) {
  struct Case {
    const char* exec;
    std::vector<std::string> args;
  };
  // Field codes vanish, even inside an argument: --file=%f leaves --file=. The quoted backslash
  // row passes through two levels of escaping, that of the desktop file's string values and that
  // of quoted arguments, and ends as one backslash and a quote.
  const Case cases[] = {
      {"gedit %U", {"gedit"}},
      {"/usr/bin/my-edit --new-window %f", {"/usr/bin/my-edit", "--new-window"}},
      {"\"/opt/ed 100%%/ed\" -w %F", {"/opt/ed 100%/ed", "-w"}},
      {"\"/opt/q\\\\\\\\\\\"x\" %u", {"/opt/q\\\"x"}},
      {"ed --file=%f", {"ed", "--file="}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(CFileTypeRegistration::SplitExec(c.exec), c.args) << c.exec;
  // Quoting and splitting give the same arguments back.
  const std::vector<std::string> args{"/opt/a b/ed", "100%", "q\"uote", "back\\slash", "$HOME", "plain"};
  std::string line;
  for (const auto& a : args) line += CFileTypeRegistration::QuoteExecArgument(a) + " ";
  std::string escaped;
  // Doubles the backslashes as a string value in a desktop file needs, the level SplitExec undoes
  // before it splits. A backslash that quoting has made two becomes four here.
  for (char ch : line) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
  EXPECT_EQ(CFileTypeRegistration::SplitExec(escaped + "%f"), args) << escaped;
}

TEST_F(FileTypeRegistration, EditEntryUsesTheDesktopTextEditorAndShellListGetsTraces) {
  Write(MimeApps(), "[Default Applications]\ntext/plain=myedit.desktop;\n");
  // The second group has an Exec key of its own, which must not be taken for the editor's command.
  Write(folder_ / "share/applications/myedit.desktop",
        "[Desktop Entry]\nName=My Editor\nExec=\"/opt/ed 100%%/ed\" --new-window %U\n[Desktop Action x]\nExec=no\n");
  bool generatorTypes = false;
  std::string editor = "unchanged";
  CFileTypeRegistration r = Make();
  r.RegisterDocumentTypeExtras(generatorTypes, editor);
  EXPECT_TRUE(generatorTypes);
  // The editor is the program alone, unquoted and with %% read back as %; its arguments appear
  // only in the Edit entry, where %U has become %f.
  EXPECT_EQ(editor, "/opt/ed 100%/ed");
  const std::string edit = Read(CFileTypeRegistration::DataHome() + "/applications/USBVantix-edit.desktop");
  EXPECT_NE(edit.find("\nName=Edit\n"), std::string::npos);
  EXPECT_NE(edit.find("\nExec=\"/opt/ed 100%%/ed\" --new-window %f\n"), std::string::npos) << edit;
  EXPECT_NE(edit.find("\nMimeType=application/x-zeda-generator;\n"), std::string::npos);
  platform::Profile shell(CFileTypeRegistration::ConfigHome() + "/ZEDA/zedashell/zedashell.ini");
  EXPECT_EQ(shell.GetKeys("Extensions"), std::vector<std::string>{".usb"});
  EXPECT_EQ(shell.GetString("Extensions", ".usb"), "Packet");

  // No text editor: no "Edit" entry, the editor stays.
  fs::remove(MimeApps());
  // The Edit file from the first call still exists at this point, so the last check shows that
  // this call removes it.
  editor = "unchanged";
  r.RegisterDocumentTypeExtras(generatorTypes, editor);
  EXPECT_EQ(editor, "unchanged");
  EXPECT_FALSE(fs::exists(CFileTypeRegistration::DataHome() + "/applications/USBVantix-edit.desktop"));
}

TEST_F(FileTypeRegistration, UnregisterRemovesItAll) {
  // Covers three outcomes: the trace line loses only our entry, the generator line goes entirely
  // because nothing else is in it, and the text line stays.
  Write(MimeApps(), "[Default Applications]\napplication/x-zeda-trace=USBVantix.desktop;other.desktop;\n"
                    "application/x-zeda-generator=USBVantix.desktop;\ntext/plain=gedit.desktop;\n");
  // Without a text editor to be found there would be no Edit entry to remove, and the assertion
  // below would stop the test.
  Write(folder_ / "share/applications/gedit.desktop", "[Desktop Entry]\nExec=gedit %U\n");
  CFileTypeRegistration r = Make();
  r.RegisterShellFileTypes();
  bool generatorTypes = false;
  std::string editor;
  r.RegisterDocumentTypeExtras(generatorTypes, editor);
  const std::string data = CFileTypeRegistration::DataHome();
  ASSERT_TRUE(fs::exists(data + "/applications/USBVantix-edit.desktop"));
  // Drops the registration's own command, so the final count covers Unregister() alone.
  commands_.clear();

  r.Unregister();
  for (const char* file : {"/mime/packages/zeda-usbvantix.xml", "/applications/USBVantix.desktop",
                           "/applications/USBVantix-edit.desktop", "/thumbnailers/zedashell.thumbnailer"})
    EXPECT_FALSE(fs::exists(data + file)) << file;
  EXPECT_EQ(Read(MimeApps()), "[Default Applications]\napplication/x-zeda-trace=other.desktop;\n"
                              "text/plain=gedit.desktop;\n");
  platform::Profile shell(CFileTypeRegistration::ConfigHome() + "/ZEDA/zedashell/zedashell.ini");
  EXPECT_TRUE(shell.GetKeys("Extensions").empty());
  EXPECT_EQ(commands_.size(), 1u);
}

// The desktop's own tools type the three kinds of files by their content.
TEST_F(FileTypeRegistration, DesktopTypesFilesByContent) {
  if (QStandardPaths::findExecutable("update-mime-database").isEmpty() || QStandardPaths::findExecutable("gio").isEmpty())
    GTEST_SKIP() << "update-mime-database or gio missing";
  // Replaces the fixture's empty share folder for this test, because gio needs the system's MIME
  // data beside the user's.
  testsupport::ScopedEnv systemData("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  // Built without Make(), whose hook would only record the command and write a dummy cache.
  CFileTypeRegistration r("USBVantix", kTypes);
  r.programPath = "/opt/zeda/bin/USBVantix";
  r.shellPath = "zedashell";
  r.RegisterShellFileTypes();
  ASSERT_TRUE(fs::exists(CFileTypeRegistration::DataHome() + "/mime/mime.cache"));
  Write(folder_ / "trace.usb", std::string("ZEDA Analyzer Trace File     ") + std::string(100, '\0'));
  // The two .usb files share an extension, so only their first bytes tell them apart. The hex
  // escape ends after 15 because Z is not a hex digit.
  Write(folder_ / "older.usb", std::string("\x15ZEDAUSBDravoScrulFile") + std::string(100, '\0'));
  Write(folder_ / "script.utg", "; a generator script\nIdle 10\n");
  const std::pair<std::string, std::string> cases[] = {{"trace.usb", "application/x-zeda-trace"},
                                                       {"older.usb", "application/x-zeda-dravo-trace"},
                                                       {"script.utg", "application/x-zeda-generator"}};
  for (const auto& [file, type] : cases) {
    QProcess gio;
    gio.start("gio", {"info", "-a", "standard::content-type", QString::fromStdString(folder_ / file)});
    // Also false when gio does not start, so the output is not read in that case.
    ASSERT_TRUE(gio.waitForFinished(60000));
    EXPECT_NE(gio.readAllStandardOutput().toStdString().find("standard::content-type: " + type), std::string::npos)
        << file;
  }
}

}  // namespace
