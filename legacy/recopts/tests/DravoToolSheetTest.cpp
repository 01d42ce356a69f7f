// dravotool's "rec sheet" and "rec diagram" on ".rec" files.
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "legacy/recopts/tests/RecOptsTestSupport.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;

namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The empty braces are a default-made iterator, which stands for the end of the stream. A file
  // that cannot be opened reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DravoToolSheet : public ::testing::Test {
 protected:
  // Clears both streams first, so a test that runs several commands sees only the last one's text.
  // Returns the command's status: in these tests 0 for success, 1 for a missing file or an unknown
  // control, 2 for an unknown page and -1 for a command it does not handle.
  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return RunDravoSheetCommand(args, out_, err_);
  }
  testsupport::TestFolder folder_;
  std::ostringstream out_, err_;
};

TEST_F(DravoToolSheet, EventsPageWritesOnlyTheEditedBlocks) {
  RecordingOptions defaults;
  recopts_test::WriteRecFile(defaults, folder_ / "d.rec");
  ASSERT_EQ(Run({"rec", "sheet", folder_ / "d.rec", "--page", "events", "--set", "1090=1", "--set", "3006=1",
                 "--set", "3009=5", "--set", "1090=4", "--set", "3020=123", "--ok", folder_ / "o.rec"}),
            0)
      << err_.str();
  RecordingOptions expected;
  RecEventBlock& t = expected.tokenEvents[0];
  // Wire order puts the lowest bit first. IN is PID 0x69, reversed 0x96; address 5 is 1010000
  // lowest bit first, and with a zero endpoint bit after it makes 0xA0. Mask 0xFE covers the seven
  // address bits and leaves that endpoint bit free.
  const std::uint8_t tokenMask[8] = {0xFF, 0xFE}, tokenValue[8] = {0x96, 0xA0};
  std::memcpy(t.mask, tokenMask, 8);
  std::memcpy(t.value, tokenValue, 8);
  t.action = 2;
  t.enabled = 1;
  t.groupNameId = 981;
  RecEventBlock& d = expected.dataPatternEvents[0];
  d.mask[6] = 0xF0;
  d.value[6] = 0x80;
  d.mask[7] = 0xFF;
  d.value[7] = 0xC4;
  d.action = 2;
  d.enabled = 1;
  d.groupNameId = 984;
  recopts_test::WriteRecFile(expected, folder_ / "e.rec");
  // Comparing whole files also fails on a change to any other stored field.
  EXPECT_EQ(Bytes(folder_ / "o.rec"), Bytes(folder_ / "e.rec"));
  EXPECT_NE(out_.str().find("event9=action:2 target:0 enabled:1 mask:FFFE000000000000 value:96A0000000000000\n"),
            std::string::npos);
}

TEST_F(DravoToolSheet, DiagramPlacesTheBoxesAndWritesTheSameFileBack) {
  RecordingOptions options;
  options.tokenEvents[0].enabled = 1;
  options.tokenEvents[0].action = 2;
  options.errorEvent.enabled = 1;
  options.errorEvent.action = 2;
  // The Errors row below therefore names 19, the Count2 box. Token1, whose target is not set here,
  // names 1000, the Trigger box.
  options.errorEvent.target = 19;
  options.counterEvents[1].action = 2;
  options.counterEvents[1].enabled = 1;
  recopts_test::WriteRecFile(options, folder_ / "a.rec");
  ASSERT_EQ(Run({"rec", "diagram", folder_ / "a.rec", "--size", "460x198", "--write", folder_ / "b.rec"}), 0)
      << err_.str();
  // W 460, H 198: b 18, box 92 x 15 (tall 22), q 7, f 61.
  EXPECT_EQ(out_.str(),
            "1000\tTrigger\t1\t399,126\t92,22\t-\t2\n"
            "1001\tFilter\t2\t399,153\t92,22\t-\t3\n"
            "900\tRestart\t3\t399,180\t92,22\t-\t4\n"
            "18\tCount1 (15)\t4\t230,12\t92,15\t1000\t5\n"
            "19\tCount2 (15)\t4\t230,30\t92,15\t1000\t6\n"
            "9\tToken1\t8\t61,37\t92,15\t1000\t2\n"
            "2\tErrors\t6\t61,12\t92,15\t19\t6\n");
  EXPECT_EQ(Bytes(folder_ / "b.rec"), Bytes(folder_ / "a.rec"));
}

TEST_F(DravoToolSheet, DiagramWriteTouchesOnlyWhatTheActionsPageStores) {
  // General-page fields that its controls cannot show (a full post-trigger
  // amount, no recording type) stay as read.
  RecordingOptions options;
  // The General page tests put the trigger slider at 99 minus the percentage, so 100 would need
  // position -1.
  options.postTriggerPercent = 100;
  options.recordingType = 3;
  options.errorEvent.enabled = 1;
  options.errorEvent.action = 2;
  recopts_test::WriteRecFile(options, folder_ / "a.rec");
  ASSERT_EQ(Run({"rec", "diagram", folder_ / "a.rec", "--write", folder_ / "b.rec"}), 0) << err_.str();
  EXPECT_EQ(Bytes(folder_ / "b.rec"), Bytes(folder_ / "a.rec"));
}

TEST_F(DravoToolSheet, WrongInputIsRefused) {
  EXPECT_EQ(Run({"rec", "sheet", folder_ / "missing.rec"}), 1);
  EXPECT_FALSE(err_.str().empty());
  RecordingOptions defaults;
  recopts_test::WriteRecFile(defaults, folder_ / "d.rec");
  // Without --page the command still looks the id up on one page, and an unknown id ends it with
  // status 1.
  EXPECT_EQ(Run({"rec", "sheet", folder_ / "d.rec", "--set", "9999=1"}), 1);
  EXPECT_EQ(err_.str(), "no control 9999 on this page\n");
  EXPECT_EQ(Run({"rec", "sheet", folder_ / "d.rec", "--page", "other"}), 2);
  EXPECT_EQ(Run({"rec", "show", folder_ / "d.rec"}), -1);  // not this library's command
}

}  // namespace
