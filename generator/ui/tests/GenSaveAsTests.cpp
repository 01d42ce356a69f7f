// Save As of a generator script: the dialog's check box and its profile
// value, the included files kept at their relative places, and refusals
// that leave everything as it was.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "generator/CUsbGenDocument.h"
#include "generator/ui/CGenSaveAsDialog.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/ui/CommonDialogs.h"
#include "tools/testsupport/OldFileKept.h"
#include "tools/testsupport/TestFolder.h"

namespace fs = std::filesystem;

namespace {

void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Answers the file dialog with `path` and the box state `box`; records the
// request it was given.
struct FileDialogAnswer {
  platform::FileDialogRequest seen;
  platform::FileDialogHandler previous;
  FileDialogAnswer(const std::string& path, int box) {
    previous = platform::SetFileDialogHandler([this, path, box](platform::FileDialogRequest& r) {
      seen = r;
      r.checkBoxState = box;
      return path.empty() ? std::vector<std::string>{} : std::vector<std::string>{path};
    });
  }
  ~FileDialogAnswer() { platform::SetFileDialogHandler(previous); }
};

// A script in old/ that includes sub/a.utg (which includes b.utg beside it)
// by relative paths and shared.utg by an absolute one.
struct Script {
  testsupport::TestFolder dir;
  CUsbGenDocument doc;
  Script() {
    Write(dir / "old/sub/b.utg", "pid=NAK\n");
    Write(dir / "old/sub/a.utg", "pid=ACK\ninclude=\"b.utg\"\n");
    Write(dir / "shared.utg", "pid=STALL\n");
    Write(dir / "old/main.utg",
          "file_speed=FULL\ninclude=\"sub/a.utg\"\ninclude=\"" + (dir / "shared.utg") + "\"\n");
    doc.SetAutoDelete(false);
    EXPECT_TRUE(doc.OnOpenDocument(dir / "old/main.utg"));
    EXPECT_EQ(doc.GetLevelItemCount(0), 3u);
  }
};

}  // namespace

TEST(GenSaveAs, IncludedFilesKeepTheirRelativePlaces) {
  Script s;
  platform::Profile::User().WriteInt("GenSaveAs", "SaveIncludedFiles", 1);
  fs::create_directories(s.dir / "new");
  FileDialogAnswer answer(s.dir / "new/copy.utg", 1);
  ASSERT_TRUE(RunGeneratorSaveAs(s.doc));
  EXPECT_EQ(answer.seen.title, "Save As...");
  EXPECT_EQ(answer.seen.checkBoxText, "Save all included files");
  EXPECT_EQ(answer.seen.checkBoxState, 1);
  EXPECT_EQ(answer.seen.filter, "Varnel USB Generator Files (*.utg)|*.utg||");
  EXPECT_EQ(answer.seen.defaultExtension, "utg");

  EXPECT_EQ(Read(s.dir / "new/copy.utg"), Read(s.dir / "old/main.utg"));
  EXPECT_EQ(Read(s.dir / "new/sub/a.utg"), "pid=ACK\ninclude=\"b.utg\"\n");
  EXPECT_EQ(Read(s.dir / "new/sub/b.utg"), "pid=NAK\n");
  EXPECT_FALSE(fs::exists(s.dir / "new/shared.utg"));  // an absolute include stays where it is
  EXPECT_EQ(s.doc.ScriptPath(), s.dir / "new/copy.utg");
  EXPECT_EQ(s.doc.GetPathName(), s.dir / "new/copy.utg");
  const std::vector<std::string> files = s.doc.Model().CollectScriptFiles();
  EXPECT_EQ(files, (std::vector<std::string>{s.dir / "new/copy.utg", s.dir / "new/sub/a.utg", s.dir / "new/sub/b.utg",
                                             s.dir / "shared.utg"}));
  for (const auto& entry : fs::recursive_directory_iterator(s.dir / "new"))
    EXPECT_EQ(entry.path().filename().string().find(".utg."), std::string::npos) << entry.path();

  // The copy loads as the original did.
  CUsbGenDocument copy;
  copy.SetAutoDelete(false);
  ASSERT_TRUE(copy.OnOpenDocument(s.dir / "new/copy.utg"));
  EXPECT_EQ(copy.GetLevelItemCount(0), 3u);
  EXPECT_TRUE(copy.Model().Errors().empty());
}

TEST(GenSaveAs, UntickedBoxSavesTheMainFileAndIsRemembered) {
  Script s;
  platform::Profile::User().WriteInt("GenSaveAs", "SaveIncludedFiles", 1);
  {
    FileDialogAnswer answer(s.dir / "old/renamed.utg", 0);
    ASSERT_TRUE(RunGeneratorSaveAs(s.doc));
  }
  EXPECT_EQ(Read(s.dir / "old/renamed.utg"), Read(s.dir / "old/main.utg"));
  EXPECT_EQ(platform::Profile::User().GetInt("GenSaveAs", "SaveIncludedFiles", 1), 0);
  FileDialogAnswer again(s.dir / "old/x.utg", 0);
  RunGeneratorSaveAs(s.doc);
  EXPECT_EQ(again.seen.checkBoxState, 0);
  platform::Profile::User().WriteInt("GenSaveAs", "SaveIncludedFiles", 1);

  // Cancelled: nothing changes.
  FileDialogAnswer cancel("", 1);
  EXPECT_FALSE(RunGeneratorSaveAs(s.doc));
  EXPECT_EQ(s.doc.ScriptPath(), s.dir / "old/x.utg");
}

TEST(GenSaveAs, ClashesAndFailuresChangeNothing) {
  Script s;
  platform::RecordingMessageBoxes boxes;
  // sub/a.utg would land on the file that an absolute include keeps.
  Write(s.dir / "clash/sub/a.utg", "pid=SETUP\n");
  Write(s.dir / "old/main.utg", Read(s.dir / "old/main.utg") + "include=\"" + (s.dir / "clash/sub/a.utg") + "\"\n");
  CUsbGenDocument doc;
  doc.SetAutoDelete(false);
  ASSERT_TRUE(doc.OnOpenDocument(s.dir / "old/main.utg"));
  EXPECT_FALSE(doc.SaveScriptAs(s.dir / "clash/main.utg", true));
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], "Unable to save: " + (s.dir / "old/sub/a.utg") + " and " + (s.dir / "clash/sub/a.utg") +
                                  " would both be saved as " + (s.dir / "clash/sub/a.utg"));
  EXPECT_EQ(Read(s.dir / "clash/sub/a.utg"), "pid=SETUP\n");
  EXPECT_FALSE(fs::exists(s.dir / "clash/main.utg"));
  EXPECT_EQ(doc.ScriptPath(), s.dir / "old/main.utg");

  // A folder that does not exist: the save fails and the old path is kept.
  EXPECT_FALSE(s.doc.SaveScriptAs(s.dir / "missing/main.utg", false));
  ASSERT_EQ(boxes.Texts().size(), 2u);
  EXPECT_EQ(boxes.Texts()[1], "Unable to save file " + (s.dir / "missing/main.utg") + " (No such file or directory)");
  EXPECT_EQ(s.doc.ScriptPath(), s.dir / "old/main.utg");

  // A file it may not replace (read-only, on a full disk) stays as it was.
  fs::create_directories(s.dir / "kept");
  const std::string kept = s.dir / "kept/main.utg";
  testsupport::ExpectOldFileKept(
      kept,
      [&](testsupport::WriteObstacle) {
        platform::RecordingMessageBoxes failed;
        EXPECT_FALSE(s.doc.SaveScriptAs(kept, false));
        return testsupport::Joined(failed.Texts());
      },
      false);
  EXPECT_EQ(s.doc.ScriptPath(), s.dir / "old/main.utg");
}

TEST(GenSaveAs, AnIncludeAboveTheScriptFolderStaysWhereItIs) {
  // "../lib/x.utg" climbs out of the script's folder: kept relative, its copy
  // would land above the new folder (here in other/lib, made for it).
  testsupport::TestFolder dir;
  Write(dir / "proj/lib/x.utg", "pid=NAK\n");
  Write(dir / "proj/old/main.utg", "file_speed=FULL\ninclude=\"../lib/x.utg\"\n");
  fs::create_directories(dir / "other/new");
  CUsbGenDocument doc;
  doc.SetAutoDelete(false);
  ASSERT_TRUE(doc.OnOpenDocument(dir / "proj/old/main.utg"));
  ASSERT_TRUE(doc.SaveScriptAs(dir / "other/new/main.utg", true));
  EXPECT_FALSE(fs::exists(dir / "other/lib"));
  EXPECT_EQ(doc.Model().CollectScriptFiles(),
            (std::vector<std::string>{dir / "other/new/main.utg", dir / "proj/lib/x.utg"}));
}
