// The generator document of the program: a script opened as a trace of rows
// in a private temporary file.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "generator/CUsbGenDocument.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/TraceTool.h"

TEST(GenTraceDocument, OpensScriptRowsAsATrace) {
  testsupport::TestFolder dir;
  // A temporary folder of the test's own: other tests running beside this
  // one make and remove their own temporary traces in the shared one.
  std::filesystem::create_directories(dir / "tmp");
  testsupport::ScopedEnv tmp("TMPDIR", dir / "tmp");
  std::ofstream(dir / "a.utg") << "file_speed=FULL\nframe=AUTO\npid=OUT addr=1 endp=2 marker=\"First OUT\"\n"
                                  "pid=DATA0 data=(01 02)\nbogus=1\n";
  platform::RecordingMessageBoxes boxes;
  CUsbGenDocument doc;
  doc.SetAutoDelete(false);
  ASSERT_TRUE(doc.OnOpenDocument(dir / "a.utg"));  // a script error still opens the rows before it
  EXPECT_EQ(doc.GetLevelItemCount(0), 3u);
  EXPECT_EQ(doc.GetMarkerText(MakeItemId(0, 1)), "First OUT");
  EXPECT_EQ(doc.GetPathName(), dir / "a.utg");
  ASSERT_EQ(doc.Model().Errors().size(), 1u);
  EXPECT_EQ(doc.Model().Errors()[0].message, "Invalid token: bogus");
  // Nothing of the temporary trace is left where others could find it.
  for (const auto& entry : std::filesystem::directory_iterator(dir / "tmp"))
    EXPECT_EQ(entry.path().filename().string().rfind("VarnelTmpGen", 0), std::string::npos) << entry.path();
}

TEST(GenTraceDocument, ToolLoadPrintsTreeRowsAndErrors) {
  testsupport::TestFolder dir;
  std::ofstream(dir / "inc.utg") << "pid=ACK\n";
  std::ofstream(dir / "a.utg") << "file_speed=FULL\npid=SETUP addr=4 endp=0\ninclude=\"inc.utg\"\npid=ACK idle=0\n";
  std::ostringstream out, err;
  EXPECT_EQ(RunTraceTool({"utg-load", dir / "a.utg"}, out, err), 1);
  std::istringstream lines(out.str());
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  ASSERT_EQ(all.size(), 6u) << out.str();
  EXPECT_EQ(all[0], "file\t" + (dir / "a.utg") + "\t0\t7");
  EXPECT_EQ(all[1], "file\t" + (dir / "inc.utg") + "\t3\t5");
  EXPECT_NE(all[2].find("\ttoken\tSETUP\t4\t0\t"), std::string::npos) << all[2];
  EXPECT_NE(all[3].find("\thandshake\tACK\t"), std::string::npos) << all[3];
  EXPECT_NE(all[4].find("\thandshake\tACK\t"), std::string::npos) << all[4];
  EXPECT_EQ(all[5], "error\t" + (dir / "a.utg") + "\t4\tIllegal \"idle=\" value for normal USB packet.\\nMust be > 0.");
}

// A plain value ends at its first "/": an unquoted path names the folder
// before it, which is no include file; the quoted path is read.
TEST(GenTraceDocument, ToolLoadIncludesAQuotedPathAndRefusesAFolder) {
  testsupport::TestFolder dir;
  std::filesystem::create_directories(dir / "inc2");
  std::ofstream(dir / "inc2/i.utg") << "pid=ACK\n";
  std::ofstream(dir / "plain.utg") << "file_speed=FULL\ninclude=inc2/i.utg\npid=NAK\n";
  std::ofstream(dir / "quoted.utg") << "file_speed=FULL\ninclude=\"inc2/i.utg\"\npid=NAK\n";
  std::ostringstream out, err;
  EXPECT_EQ(RunTraceTool({"utg-load", dir / "plain.utg"}, out, err), 1);
  EXPECT_EQ(out.str(), "file\t" + (dir / "plain.utg") + "\t0\t2\nerror\t" + (dir / "plain.utg") +
                           "\t2\tUnable to open include file '" + (dir / "inc2") + "'\n");
  std::ostringstream quoted, quotedErr;
  EXPECT_EQ(RunTraceTool({"utg-load", dir / "quoted.utg"}, quoted, quotedErr), 0) << quoted.str() << quotedErr.str();
  EXPECT_NE(quoted.str().find("file\t" + (dir / "inc2/i.utg") + "\t"), std::string::npos) << quoted.str();
  EXPECT_EQ(quoted.str().find("error"), std::string::npos) << quoted.str();
}

// A file the generator commands cannot read is named with the reason, on a
// line of its own, as the other commands name it.
TEST(GenTraceDocument, ToolCommandsNameAFileTheyCannotRead) {
  testsupport::TestFolder dir;
  std::filesystem::create_directories(dir / "folder.utg");
  const struct {
    std::vector<std::string> args;
    std::string file, why;
  } cases[] = {
      {{"utg-load", dir / "none.utg"}, dir / "none.utg", "No such file or directory"},
      {{"utg-load", dir / "folder.utg"}, dir / "folder.utg", "Is a directory"},
      {{"utg-export", dir / "none.usb", "--from", "0", "--to", "5", "-o", dir / "x.utg"}, dir / "none.usb",
       "No such file or directory"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunTraceTool(c.args, out, err), 1) << c.file;
    EXPECT_EQ(err.str(), "Unable to open file " + c.file + " (" + c.why + ")\n");
    EXPECT_EQ(out.str(), "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "x.utg"));
}

TEST(GenTraceDocument, ToolLoadNamesControlRows) {
  testsupport::TestFolder dir;
  std::ofstream(dir / "a.utg") << "file_speed=FULL\npid=ACK\nwrap=HERE\nwait_vbus=VALID\n";
  std::ostringstream out, err;
  EXPECT_EQ(RunTraceTool({"utg-load", dir / "a.utg"}, out, err), 0) << err.str();
  const std::string text = out.str();
  EXPECT_NE(text.find("\ncontrol\t1\t2058\tWrap (Host)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\ncontrol\t2\t2061\tWait For VBus Valid\n"), std::string::npos) << text;
}
