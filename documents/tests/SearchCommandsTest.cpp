// The tool's search and hide commands, read from their output: the item a
// search stops at (origins, direction, count, the one resume question) and
// the items a view still shows after hiding or a find-all.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"

namespace {

// Packets: 0 SOF, 1 IN, 2 NAK, 3 OUT, 4 DATA0, 5 ACK, 6 IN, 7 NAK;
// transactions: 0 IN-NAK, 1 OUT-DATA0-ACK, 2 IN-NAK.
class SearchCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_ / "find.usb";
    std::string error;
    ASSERT_TRUE(WriteUsbSynthTrace("SOF 1\nIN 1 1\nNAK\nOUT 1 1\nDATA0 00\nACK\nIN 2 1\nNAK\n", path_, 0, &error))
        << error;
  }
  // Runs the tool on the trace; the output with its lines joined by spaces.
  int Run(std::vector<std::string> args, std::string& out, std::string& err) {
    args.insert(args.begin() + 1, path_);
    std::ostringstream o, e;
    const int rc = RunTraceTool(args, o, e);
    out.clear();
    std::istringstream lines(o.str());
    for (std::string line; std::getline(lines, line);) out += (out.empty() ? "" : " ") + line;
    err = e.str();
    return rc;
  }

  testsupport::TestFolder folder_;
  std::string path_;
};

const char kEndQuestion[] =
    "The search has reached the end of the file.  Do you want to resume from the beginning of the file?\n";

TEST_F(SearchCommandsTest, SearchPrintsTheItemItStopsAt) {
  const struct {
    std::vector<std::string> args;
    std::string found;
    std::string question;
  } cases[] = {
      {{"search", "--level", "0", "--pid", "IN"}, "0:1", ""},
      {{"search", "--level", "0", "--pid", "IN", "--count", "2"}, "0:6", ""},
      {{"search", "--level", "0", "--pid", "IN,OUT", "--count", "2"}, "0:3", ""},
      {{"search", "--level", "0", "--pid", "IN", "--backward"}, "0:6", ""},
      {{"search", "--level", "0", "--pid", "IN", "--from", "0:2"}, "0:6", ""},
      {{"search", "--level", "0", "--pid", "IN", "--from", "0:2", "--backward"}, "0:1", ""},
      // From the start the whole trace is covered without a question.
      {{"search", "--level", "0", "--pid", "SETUP"}, "none", ""},
      {{"search", "--level", "0", "--pid", "IN", "--count", "3", "--resume", "yes"}, "none", ""},
      // Past the end: asked once; yes resumes from the beginning, no stops.
      {{"search", "--level", "0", "--pid", "SOF", "--from", "0:3", "--resume", "yes"}, "0:0", kEndQuestion},
      {{"search", "--level", "0", "--pid", "SOF", "--from", "0:3", "--resume", "no"}, "none", kEndQuestion},
      {{"search", "--level", "0", "--pid", "IN", "--from", "0:2", "--count", "2", "--resume", "yes"}, "0:1",
       kEndQuestion},
      // Transactions by token or handshake.
      {{"search", "--level", "1", "--pid", "OUT"}, "1:1", ""},
      {{"search", "--level", "1", "--pid", "NAK", "--count", "2"}, "1:2", ""},
  };
  for (const auto& c : cases) {
    std::string out, err;
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(Run(c.args, out, err), 0) << joined << err;
    EXPECT_EQ(out, c.found) << joined;
    EXPECT_EQ(err, c.question) << joined;
  }
}

TEST_F(SearchCommandsTest, HidePrintsTheShownItems) {
  const struct {
    std::vector<std::string> args;
    std::string shown;
  } cases[] = {
      {{"hide", "--levels", "0", "--pid", "SOF,NAK"}, "0:1 0:3 0:4 0:5 0:6"},
      {{"hide", "--levels", "0,1", "--pid", "NAK"}, "0:0 0:1 0:3 0:4 0:5 0:6 1:0 1:1 1:2"},
      // Find-all: the matches and the transactions holding them, nothing else.
      {{"hide", "--levels", "0", "--pid", "IN", "--find-all"}, "0:1 0:6"},
      {{"hide", "--levels", "0,1", "--pid", "IN", "--find-all"}, "0:1 0:6 1:0 1:2"},
  };
  for (const auto& c : cases) {
    std::string out, err;
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(Run(c.args, out, err), 0) << joined << err;
    EXPECT_EQ(out, c.shown) << joined;
  }
}

TEST_F(SearchCommandsTest, WrongUsageIsRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {"search", "--pid", "IN"},
      {"search", "--level", "0", "--pid", "FOO"},
      {"search", "--level", "0", "--pid", "IN", "--resume", "maybe"},
      {"hide", "--levels", "0"},
      {"hide", "--levels", "x", "--pid", "IN"},
  };
  for (const auto& args : cases) {
    std::string out, err;
    EXPECT_EQ(Run(args, out, err), 2) << args[0] << " " << args[1];
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("usage:"), std::string::npos) << err;
  }
}

}  // namespace
