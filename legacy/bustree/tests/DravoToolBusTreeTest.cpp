// dravotool bustree on tree files and on a simulated unit after a reset.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "device/DravoUSB.h"
#include "legacy/bustree/tests/BusTreeTestSupport.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/OldFileKept.h"
#include "tools/testsupport/TestFolder.h"

using namespace bustree_test;

namespace {

// Runs the command and returns its exit code. Both strings are replaced, not appended to, so after
// several runs they hold the output of the last one only.
int RunTool(const std::vector<std::string>& args, std::string& out, std::string& err) {
  std::ostringstream o, e;
  const int result = RunDravoBusTreeCommand(args, o, e);
  out = o.str();
  err = e.str();
  return result;
}

TEST(DravoToolBusTree, PrintsTheNodesOfATreeFile) {
  testsupport::TestFolder folder;
  // The own ID 0x8003 ends in node number 3, which is why phy 3 is printed as own and selected
  // below.
  WriteTsf(folder / "five.tsf", FiveNodes(), 0x8003);
  std::string out, err;
  ASSERT_EQ(RunTool({"bustree", folder / "five.tsf", "--save", folder / "copy.tsf"}, out, err), 0) << err;
  // Node 2 shows how the packets combine: ports 0 to 2 come from packet 0 (3,3,2) and the
  // unconnected fourth from the extended packet, while the n = 7 packet adds no port. Its parent
  // port is 2, the one with value 2, and it hangs on the root's port 0 as the lower of the root's
  // two children. Absent ports at the end are not printed.
  EXPECT_EQ(out,
            "root=4\n"
            "phy=0\tparent=2\tport_on_parent=0\tparent_port=0\tchildren=-\tports=2\tspeed=2\town=0\tselected=0\n"
            "phy=1\tparent=2\tport_on_parent=1\tparent_port=0\tchildren=-\tports=2,1\tspeed=2\town=0\tselected=0\n"
            "phy=2\tparent=4\tport_on_parent=0\tparent_port=2\tchildren=0,1\tports=3,3,2,1\tspeed=4\town=0\tselected=0\n"
            "phy=3\tparent=4\tport_on_parent=1\tparent_port=0\tchildren=-\tports=2\tspeed=2\town=1\tselected=1\n"
            "phy=4\tparent=-\tport_on_parent=-\tparent_port=-\tchildren=2,3\tports=3,3,1\tspeed=2\town=0\tselected=0\n");
  std::ifstream a(folder / "five.tsf", std::ios::binary), b(folder / "copy.tsf", std::ios::binary);
  // The copy must match byte for byte, so saving also keeps the stray quadlets that are not part
  // of a self-ID pair.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));
  // A count beyond the file is refused at once.
  WriteTsf(folder / "long.tsf", FiveNodes(), 0x8003, 256, 0xFFFFFFF0);
  EXPECT_EQ(RunTool({"bustree", folder / "long.tsf"}, out, err), 1);
  EXPECT_EQ(out, "");
  // A tree file cut short (in its header, in its self-IDs, one byte before
  // its end) is named and said to be short; a file of another kind is not a
  // tree file.
  const std::string whole(std::istreambuf_iterator<char>(std::ifstream(folder / "five.tsf", std::ios::binary).rdbuf()), {});
  const std::string cut = folder / "cut.tsf";
  // The first 40 bytes are the 32 of text, the format and the count, so that cut still ends inside
  // the header.
  for (const std::size_t length : {std::size_t{40}, std::size_t{60}, whole.size() - 1}) {
    std::ofstream(cut, std::ios::binary | std::ios::trunc) << whole.substr(0, length);
    EXPECT_EQ(RunTool({"bustree", cut}, out, err), 1) << length;
    EXPECT_EQ(err, cut + ": the file is shorter than its header says\n") << length;
  }
  std::ofstream(cut, std::ios::binary | std::ios::trunc) << "ZEDA 1394";
  EXPECT_EQ(RunTool({"bustree", cut}, out, err), 1);
  EXPECT_EQ(err, cut + ": not a tree file\n");
  // Exit code 2 stands for a wrong command line, 1 for a file that could not be used.
  EXPECT_EQ(RunTool({"bustree"}, out, err), 2);
  EXPECT_EQ(RunTool({"bustree", "--unit", folder.path()}, out, err), 2);  // no reset kind
}

// The tree's picture and its printed page: written whole, or, where the
// target may not be replaced (read-only, on a full disk), the old file stays
// and the tool fails saying why.
TEST(DravoToolBusTree, PictureAndPageKeepAnOldFileTheyCannotReplace) {
  testsupport::TestFolder folder;
  WriteTsf(folder / "five.tsf", FiveNodes(), 0x8003);
  std::string out, err;
  ASSERT_EQ(RunTool({"bustree", folder / "five.tsf", "--png", folder / "tree.png", "--pdf", folder / "tree.pdf"}, out,
                    err),
            0)
      << err;
  std::ifstream png(folder / "tree.png", std::ios::binary), pdf(folder / "tree.pdf", std::ios::binary);
  // Only the signatures are compared, since they are enough to tell that each option wrote its own
  // kind of file.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(png), {}).substr(0, 4), "\x89PNG");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(pdf), {}).substr(0, 5), "%PDF-");
  for (const char* option : {"--png", "--pdf"}) {
    SCOPED_TRACE(option);
    // Skipping the two dashes turns the option into the extension, as in "kept.png".
    const std::string target = folder / (std::string("kept.") + (option + 2));
    // The callback makes one attempt to write the target and hands the tool's error text back to
    // the helper, which judges the message.
    testsupport::ExpectOldFileKept(target, [&](testsupport::WriteObstacle) {
      EXPECT_EQ(RunTool({"bustree", folder / "five.tsf", option, target}, out, err), 1);
      return err;
    });
  }
}

// Takes the place of the device waits, so that the resets cost no real time.
void NoSleep(int) {}

TEST(DravoToolBusTree, ResetsASimulatedUnitAndReadsItsSelfIds) {
  testsupport::TestFolder folder;
  SimulatedDravoUnit::Settings settings;
  // Node number 0 is the unit's own, which gives own=1 and selected=1 for phy 0 below.
  settings.ownNode = 0x8000;
  ASSERT_TRUE(SimulatedDravoUnit::Create(folder / "unit", settings, "", nullptr));
  std::vector<std::uint32_t> b;
  // Node 0 has its parent on port 0 and node 1 a child on port 0, so node 1 is the root. The file
  // must exist before the reset, after which the tool reads the self-IDs.
  Pair(b, Packet0(0, 2));
  Pair(b, Packet0(1, 3));
  std::ofstream(folder / "unit/selfid.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size() * 4));
  SetDeviceSleepFunction(NoSleep);
  std::string out, err;
  const int result = RunTool({"bustree", "--unit", folder / "unit", "--reset", "2", "--gap", "10"}, out, err);
  // Kind 4 is the external reset, where the tool prints a prompt instead of relying on the unit.
  // The expectations on the output below see this second run only.
  const int external = RunTool({"bustree", "--unit", folder / "unit", "--reset", "4"}, out, err);
  // The codes are kept in variables and checked after this line, so the global sleep function is
  // restored whatever they are.
  SetDeviceSleepFunction(nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(external, 0);
  EXPECT_EQ(err, "Manual 1394 Bus Reset: Perform external bus reset and press the button\n");
  EXPECT_EQ(out,
            "root=1\n"
            "phy=0\tparent=1\tport_on_parent=0\tparent_port=0\tchildren=-\tports=2\tspeed=2\town=1\tselected=1\n"
            "phy=1\tparent=-\tport_on_parent=-\tparent_port=-\tchildren=0\tports=3\tspeed=2\town=0\tselected=0\n");
}

}  // namespace
