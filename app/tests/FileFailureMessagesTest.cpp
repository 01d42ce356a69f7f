// A file the program cannot open or save says which and why: the boxes of
// File Open, the command line, File > Save As and a script's Save name the
// file and give the system's reason after the program's own words.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QTest>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CommandIds.h"
#include "generator/ui/CGenCodeFrame.h"
#include "generator/ui/CGenCodeView.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "tools/testsupport/TestFolder.h"
#include "traceview/CChildFrame.h"
#include "traceview/CSaveRangeFileDlg.h"

namespace {

using Texts = std::vector<std::string>;

class FileFailureMessagesTest : public apptest::ProgramSettingsTest {
 protected:
  void TearDown() override {
    platform::SetFileDialogHandler(nullptr);
    apptest::ProgramSettingsTest::TearDown();
  }
};

// Files that cannot be opened, each with the reason its box gives: one
// that is not there, a folder, an empty file and (not for root, who reads
// everything) one the user may not read.
struct Unopenable {
  std::string path;
  std::string reason;
};
std::vector<Unopenable> UnopenableFiles(const testsupport::TestFolder& dir) {
  std::filesystem::create_directories(dir / "folder.usb");
  std::filesystem::create_directories(dir / "folder.utg");
  std::ofstream(dir / "empty.usb").flush();
  std::vector<Unopenable> files = {
      {dir / "gone.usb", "No such file or directory"},
      {dir / "folder.usb", "Is a directory"},
      {dir / "folder.utg", "Is a directory"},
      {dir / "empty.usb", "the file is empty"},
  };
  if (geteuid() != 0) {
    const std::string locked = dir / "locked.usb";
    std::ofstream(locked) << "x";
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    files.push_back({locked, "Permission denied"});
  }
  return files;
}

TEST_F(FileFailureMessagesTest, FileOpenNamesTheFileAndWhyItCannotBeOpened) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  testsupport::TestFolder dir;
  for (const Unopenable& file : UnopenableFiles(dir)) {
    SCOPED_TRACE(file.path);
    platform::SetFileDialogHandler([&](platform::FileDialogRequest&) { return std::vector<std::string>{file.path}; });
    platform::RecordingMessageBoxes boxes;
    EXPECT_TRUE(app.GetMainFrame()->OnCommand(kCmdFileOpen));
    platform::PumpUiEvents();
    EXPECT_EQ(boxes.Texts(), Texts{"Unable to open file " + file.path + " (" + file.reason + ")"});
    EXPECT_EQ(app.Frame()->MDIGetActive(), nullptr);
  }
}

// Ctrl+O of a trace cut short (a copy broken off, `head -c`): the box names
// the file and says it is shorter than its header says, whether the cut
// falls in the header or after it; no window opens.
TEST_F(FileFailureMessagesTest, FileOpenOfATraceCutShortSaysItIsShort) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  const std::string whole = apptest::ReadFile(apptest::MakeSampleTrace("whole.usb"));
  testsupport::TestFolder dir;
  const std::string path = dir / "cut.usb";
  const struct {
    std::size_t length;
    std::string reason;
  } cases[] = {
      {700, "the file is shorter than a trace header: 700 of 1024 bytes"},
      {5000, "the file is shorter than its header says: 5000 of " + std::to_string(whole.size()) + " bytes"},
  };
  platform::SetFileDialogHandler([&](platform::FileDialogRequest&) { return std::vector<std::string>{path}; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, c.length);
    platform::RecordingMessageBoxes boxes;
    QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i) platform::PumpUiEvents();
    EXPECT_EQ(boxes.Texts(), Texts{"Unable to open file " + path + " (" + c.reason + ")"});
    EXPECT_EQ(frame->MDIGetActive(), nullptr);
  }
}

TEST_F(FileFailureMessagesTest, AFileOnTheCommandLineNamesTheFileAndWhy) {
  testsupport::TestFolder dir;
  for (const Unopenable& file : UnopenableFiles(dir)) {
    if (file.path.ends_with(".utg")) continue;  // the command line names a trace
    SCOPED_TRACE(file.path);
    platform::RecordingMessageBoxes boxes;
    apptest::TestAnalyzerApp app;
    app.SetArguments({file.path});
    ASSERT_TRUE(app.InitInstance());
    for (int i = 0; i < 3; ++i) platform::PumpUiEvents();
    EXPECT_EQ(boxes.Texts(), Texts{"Unable to open file " + file.path + " (" + file.reason + ")"});
  }
}

// A folder for the test on another file system than the runtime folder
// (where the tests' traces are), removed with it; empty when there is none.
struct OtherFileSystemFolder {
  std::string path;
  OtherFileSystemFolder() {
    struct stat here {}, there {};
    if (::stat(std::getenv("XDG_RUNTIME_DIR"), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev || ::access("/dev/shm", W_OK) != 0)
      return;
    char name[] = "/dev/shm/analyzer-test-XXXXXX";
    if (::mkdtemp(name) != nullptr) path = name;
  }
  ~OtherFileSystemFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// File > Save As of a trace: a copy onto a full disk, a move onto another
// file system that is full, and a target the user may not replace each say
// why after the paths; the trace stays open under its old name.
TEST_F(FileFailureMessagesTest, SaveAsOfATraceSaysWhyItFailed) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  const std::string trace = apptest::MakeTrace("kept.usb");
  ASSERT_NE(app.OpenDocumentFile(trace), nullptr);
  auto* child = dynamic_cast<CChildFrame*>(app.Frame()->MDIGetActive());
  ASSERT_NE(child, nullptr);
  apptest::SettleChildFrame(child);
  CAnalyzerDoc* document = child->GetAnalyzerDoc();
  const std::string bytes = apptest::ReadFile(trace);
  testsupport::TestFolder dir;
  OtherFileSystemFolder other;
  const std::string readOnly = dir / "read-only.usb";
  std::ofstream(readOnly) << "old";
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read);
  const struct {
    const char* what;
    std::string folder;  // on a full disk; empty: none
    std::string target;
    bool rename;  // "Rename original file (faster)"
    std::string reason;
  } cases[] = {
      {"copy to a full disk", dir.path(), dir / "copy.usb", false, "No space left on device"},
      {"move to a full disk elsewhere", other.path, other.path + "/moved.usb", true, "No space left on device"},
      {"over a read-only file", "", readOnly, false, "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.rename && other.path.empty()) continue;  // no other file system here
    std::optional<platform::SimulatedFullDisk> disk;
    if (!c.folder.empty()) disk.emplace(c.folder, 100);
    auto previous = CSaveRangeFileDlg::SetModalHandler([&](CSaveRangeFileDlg& d) {
      if ((d.Panel()->IsDlgButtonChecked(CSaveRangeFileDlg::kRenameId) != 0) != c.rename)
        d.ClickPanelButton(CSaveRangeFileDlg::kRenameId);
      return d.AcceptPath(c.target) ? platform::IDOK : platform::IDCANCEL;
    });
    platform::RecordingMessageBoxes boxes;
    EXPECT_TRUE(app.Frame()->OnCommand(kCmdFileSaveAs));
    CSaveRangeFileDlg::SetModalHandler(previous);
    EXPECT_EQ(boxes.Texts(),
              Texts{"Error saving file.\n\nCould not save " + trace + " as " + c.target + " (" + c.reason + ")"});
    EXPECT_EQ(document->GetPathName(), trace);
    EXPECT_TRUE(apptest::ReadFile(trace) == bytes);
    disk.reset();
    if (c.target != readOnly) EXPECT_FALSE(std::filesystem::exists(c.target));
  }
  EXPECT_EQ(apptest::ReadFile(readOnly), "old");

  // With room there, the move to the other file system is made.
  if (other.path.empty())
    GTEST_SKIP() << "the move to another file system: /dev/shm is not writable or on the runtime folder's";
  const std::string moved = other.path + "/moved.usb";
  auto previous = CSaveRangeFileDlg::SetModalHandler([&](CSaveRangeFileDlg& d) {
    return d.AcceptPath(moved) ? platform::IDOK : platform::IDCANCEL;
  });
  platform::RecordingMessageBoxes boxes;
  EXPECT_TRUE(app.Frame()->OnCommand(kCmdFileSaveAs));
  CSaveRangeFileDlg::SetModalHandler(previous);
  EXPECT_EQ(boxes.Texts(), Texts{});
  EXPECT_EQ(document->GetPathName(), moved);
  EXPECT_TRUE(apptest::ReadFile(moved) == bytes);
  EXPECT_FALSE(std::filesystem::exists(trace));

  // Moved back while the program still reads the file elsewhere, so that
  // it cannot be removed: the copy is made and kept, and so is the file.
  {
    platform::File reader(moved, platform::File::modeRead | platform::File::shareDenyNone);
    previous = CSaveRangeFileDlg::SetModalHandler([&](CSaveRangeFileDlg& d) {
      return d.AcceptPath(trace) ? platform::IDOK : platform::IDCANCEL;
    });
    platform::RecordingMessageBoxes back;
    EXPECT_TRUE(app.Frame()->OnCommand(kCmdFileSaveAs));
    CSaveRangeFileDlg::SetModalHandler(previous);
    EXPECT_EQ(back.Texts(), Texts{});
  }
  EXPECT_EQ(document->GetPathName(), trace);
  EXPECT_TRUE(apptest::ReadFile(trace) == bytes);
  EXPECT_TRUE(apptest::ReadFile(moved) == bytes);
}

// A script's Save and Save As onto a full disk say why after the file.
TEST_F(FileFailureMessagesTest, ASavedScriptOnAFullDiskSaysWhy) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  testsupport::TestFolder dir;
  const std::string script = dir / "script.utg";
  const std::string text = "file_type=QMXS\nfile_version=4\nfile_mode=HOST\nfile_speed=FULL\npid=OUT addr=1 endp=2\n";
  std::ofstream(script) << text;
  ASSERT_NE(app.OpenDocumentFile(script), nullptr);
  auto* child = dynamic_cast<CChildFrame*>(app.Frame()->MDIGetActive());
  ASSERT_NE(child, nullptr);
  apptest::SettleChildFrame(child);
  auto* editor = qobject_cast<CGenCodeFrame*>(child->GetScriptEditorPane()->widget());
  ASSERT_NE(editor, nullptr);
  CGenCodeView* code = editor->CurrentView();
  ASSERT_NE(code, nullptr);
  code->Edit()->setFocus();
  code->Edit()->selectAll();
  code->Edit()->replaceSelectedText(QString::fromStdString(text + "pid=IN addr=1 endp=2\n"));
  platform::PumpUiEvents();

  platform::SimulatedFullDisk disk(dir.path(), 10);
  {
    platform::RecordingMessageBoxes boxes;
    EXPECT_TRUE(app.Frame()->OnCommand(kCmdFileSave));
    EXPECT_EQ(boxes.Texts(), Texts{"Unable to save file " + script + " (No space left on device)"});
  }
  {
    const std::string other = dir / "other.utg";
    platform::SetFileDialogHandler([&](platform::FileDialogRequest&) { return std::vector<std::string>{other}; });
    platform::RecordingMessageBoxes boxes;
    EXPECT_TRUE(app.Frame()->OnCommand(kCmdFileSaveAs));
    EXPECT_EQ(boxes.Texts(), Texts{"Unable to save file " + other + " (No space left on device)"});
    EXPECT_FALSE(std::filesystem::exists(other));
  }
  EXPECT_EQ(apptest::ReadFile(script), text);
}

}  // namespace
