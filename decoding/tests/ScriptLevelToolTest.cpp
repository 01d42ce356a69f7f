// tracetool's commands on script modules and traces: the modules of a
// folder with the levels they own, the rows a script makes for the items of
// a synthetic trace (blocks collapsed or expanded, rejected items), and the
// texts of a request decoding.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "decoding/tests/ScriptTestSupport.h"
#include "tools/tracetool/ScriptLevelCommands.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"

namespace {

// Runs tracetool's script commands in-process on small scripts written to the test's folder and
// compares the exit code and the exact tab-separated text. Commands that need traffic get a trace
// file built from a stored text description, so packet and transfer numbers in the expected lines
// depend on that description. Run keeps the text of the latest command alone, so a test must check
// it before the next one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ScriptLevelToolTest : public ScriptTest {
 protected:
  // Puts "script" before the arguments, so the tests name just the subcommand. Both texts are
  // replaced by each call.
  int Run(std::vector<std::string> args) {
    std::ostringstream out, err;
    args.insert(args.begin(), "script");
    const int result = RunTraceToolWithScriptLevels(args, out, err);
    output = out.str();
    errors = err.str();
    return result;
  }
  std::string Trace() {
    const std::string path = folder_ / "enum.usb";
    std::string error;
    // A failed write is reported here, but the path is still returned and the test goes on.
    EXPECT_TRUE(WriteUsbSynthTrace(ReadFile(ANALYZER_SOURCE_DIR "/traceview/tests/data/enumeration.txt"), path, 0,
                                   &error))
        << error;
    return path;
  }
  std::string output, errors;
};

TEST_F(ScriptLevelToolTest, ModulesListsModulesThenScriptLevels) {
  std::filesystem::create_directories(folder_ / "Sub");
  Write("Sub/seven.dec",
        "set ModuleType = \"Transaction Decoder\";\nset OutputType = \"Trans 7\";\nset InputType = \"Transfer\";\n"
        "set LevelName = \"Seven\";\nset LevelColor = RGB(1, 2, 3);\n");
  Write("a.dec", "set ModuleType = \"DataBlock Decoder\";\nset OutputType = \"Transfer\";\n");
  EXPECT_EQ(Run({"modules", folder_.path()}), 0);
  // Modules come first, then the levels that scripts own. The DataBlock decoder names level 3
  // without owning it, so level 7 alone has a line of its own. Its source 0x8 is bit 3, the level
  // of "Transfer", and RGB(1, 2, 3) prints as 0x030201 because red is the lowest byte.
  EXPECT_EQ(output,
            "Sub/seven.dec\tTransaction Decoder\tTrans 7\tlevel=7\n"
            "a.dec\tDataBlock Decoder\tTransfer\tlevel=3\n"
            "level=7\tTrans 7\tSeven\tsource=0x8\tcolor=0x030201\n");
  EXPECT_EQ(Run({"modules"}), 2);
}

TEST_F(ScriptLevelToolTest, RowsOfTransfersWithBlocksCollapsedAndExpanded) {
  const std::string trace = Trace();
  // Rejects items of more than 20 bytes; for others it makes one cell, then a block with one cell
  // inside.
  const std::string script = Write(
      "rows.dec",
      "ProcessData() { if (in.DataLength > 20) return Reject(); AddCell(\"First\", Format(\"%02X\", NextNBits(8)));"
      " BeginCellBlock(\"Body\", in.DataLength); AddCell(\"Open\", 1, \"\", 0, _EXPANDED); EndCellBlock();"
      " out.Decoded = in.DataLength; return Complete(); }\n");
  EXPECT_EQ(Run({"rows", trace, "--script", script, "--level", "3"}), 0);
  std::istringstream lines(output);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  // A rejected item still gets its line, with result 4 and no cells.
  EXPECT_EQ(first, "0\t8\t19\tresult=4\tdecoded=0");
  // The collapsed block shows its header cell Body, but not the cell Open within it.
  EXPECT_EQ(second, "1\t21\t26\tresult=1\tdecoded=8\tFirst=00\tBody=8");
  EXPECT_EQ(Run({"rows", trace, "--script", script, "--level", "3", "--expand-blocks"}), 0);
  // The line end in the expected text makes sure that no cell follows Open.
  EXPECT_NE(output.find("1\t21\t26\tresult=1\tdecoded=8\tFirst=00\tBody=8\tOpen=1\n"), std::string::npos);
  EXPECT_EQ(Run({"rows", trace, "--script", script, "--level", "2"}), 2);
}

TEST_F(ScriptLevelToolTest, RequestTexts) {
  const std::string trace = Trace();
  const std::string script = Write(
      "req.dec",
      "set OutputType = \"Std\";\nset UsbReqStr = \"\";\nset UsbDataDecodeStr = \"\";\n"
      "RequestDecode() { UsbReqStr = Format(\"bRequest %d\", in.Data[1]); UsbDataDecodeStr = Format(\"%d bytes\", "
      "in.DataLength - 8); }\n");
  // The context's data begins with the 8 setup bytes: in.Data[1] is bRequest, and the 18 bytes
  // reported are what remains after subtracting 8 from DataLength.
  EXPECT_EQ(Run({"request", trace, "--script", script, "--packet", "8"}), 0);
  EXPECT_EQ(output, "title=Std Request (Transfer #0, Packet #8)\nresult=18\nrequest=bRequest 6\ndata=18 bytes\n");
  // A packet that the trace does not have gives 1, unlike the 2 for a missing folder or an
  // unsuitable level.
  EXPECT_EQ(Run({"request", trace, "--script", script, "--packet", "99999"}), 1);
}

}  // namespace
