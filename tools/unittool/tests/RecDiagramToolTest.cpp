// unittool rec diagram: the boxes of a sequence where the layout puts them,
// the drawn colours, and the options written back as leaving the page does.
#include <cstdio>
#include <string>
#include <vector>

#include <QImage>

#include <gtest/gtest.h>

#include "device/CUsbRecOptions.h"
#include "tools/testsupport/OldFileKept.h"
#include "tools/testsupport/TestFolder.h"

namespace {

struct Output {
  int exit = -1;
  std::vector<std::string> lines;
};

// fileSizeLimit above 0: no file the tool writes may grow past that many
// 512-byte blocks, as on a full disk.
Output RunUnitTool(const std::string& arguments, int fileSizeLimit = 0) {
  Output out;
  const std::string limit =
      fileSizeLimit > 0 ? "trap '' XFSZ; ulimit -f " + std::to_string(fileSizeLimit) + "; exec " : std::string();
  FILE* pipe = ::popen((limit + UNITTOOL_PATH + " " + arguments + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    std::string line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    out.lines.push_back(line);
  }
  const int status = ::pclose(pipe);
  out.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

TEST(RecDiagramTool, PrintsDrawsAndWritesTheSequence) {
  testsupport::TestFolder folder;
  CUsbRecOptions o;
  o.SetCurrentSequence(0);
  for (CRecEvent& e : o.CurrentEvents())
    if (e.GetId() < CRecEvent::kCounterA) e.SetEnabled(false);
  auto enable = [&](int id, int action) {
    o.FindEvent(id)->SetEnabled(true);
    o.FindEvent(id)->SetAction(action);
  };
  enable(8, 2);  // Token1 triggers
  enable(9, 3);  // Token2 filters
  enable(1, 7);  // Bus Cond. restarts
  enable(2, 0);  // Errors without action
  const std::string rec = folder / "seq.rec", png = folder / "seq.png", out = folder / "out.rec";
  ASSERT_TRUE(o.SaveFile(rec));

  const Output r = RunUnitTool("rec diagram " + rec + " --size 450x198 --png " + png + " --write " + out);
  ASSERT_EQ(r.exit, 0);
  // Box width 90, pitch 18, height 15; fixed boxes at x = 390, events at 65.
  const std::vector<std::string> expected = {
      "1000\tTrigger\t1\t340,106,435,128\t-\tACT_TRIG",
      "1001\tFilter Out\t2\t340,133,435,155\t-\tACT_FILT",
      "1002\tRestart\t3\t340,160,435,182\t-\tACT_RESTART",
      "-1\t\t0\t340,5,435,20\t-\tACT_NO",
      "-2\t\t0\t340,23,435,38\t-\tACT_NO",
      "1010\tCount1 (65535)\t4\t340,5,435,20\t1000\tACT_TRIG",
      "1011\tCount2 (65535)\t4\t340,23,435,38\t1000\tACT_TRIG",
      "1\tBus Cond.\t11\t15,59,110,74\t1002\tACT_RESTART",
      "8\tToken1\t8\t15,5,110,20\t1000\tACT_TRIG",
      "9\tToken2\t8\t15,41,110,56\t1001\tACT_FILT",
      "2\tErrors\t11\t15,23,110,38\t1000\tACT_TRIG",
  };
  EXPECT_EQ(r.lines, expected);

  QImage image(QString::fromStdString(png));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(450, 198));
  auto at = [&](int x, int y) { return image.pixelColor(x, y).rgb() & 0xFFFFFF; };
  EXPECT_EQ(at(0, 100), 0x000064u);    // dark-blue frame
  EXPECT_EQ(at(200, 190), 0xC6C6C6u);  // grey ground
  EXPECT_EQ(at(345, 125), 0x000000u);  // Trigger black
  EXPECT_EQ(at(345, 152), 0x000080u);  // Filter navy
  EXPECT_EQ(at(345, 179), 0x008000u);  // Restart green
  EXPECT_EQ(at(20, 72), 0x0000FFu);    // Bus Cond. blue
  EXPECT_EQ(at(20, 36), 0xFF0000u);    // Errors red

  CUsbRecOptions before, after;
  ASSERT_TRUE(before.LoadFile(rec));
  ASSERT_TRUE(after.LoadFile(out));
  EXPECT_EQ(before.Record(), after.Record());
  for (int s = 0; s < CCoreRecOptions::kMaxSequences; ++s) {
    ASSERT_EQ(before.Events(s).size(), after.Events(s).size());
    for (std::size_t i = 0; i < before.Events(s).size(); ++i) {
      CRecEvent expectedEvent = before.Events(s)[i];
      if (s == 0 && expectedEvent.GetId() == 2) expectedEvent.SetAction(2);
      EXPECT_EQ(after.Events(s)[i].Record(), expectedEvent.Record()) << s << "/" << expectedEvent.GetId();
      EXPECT_EQ(after.Events(s)[i].Second(), expectedEvent.Second()) << s << "/" << expectedEvent.GetId();
    }
  }

  // A picture it may not replace (read-only, on a full disk) stays as it
  // was, and the tool fails saying why.
  testsupport::ExpectOldFileKept(png, [&](testsupport::WriteObstacle obstacle) {
    const Output failed =
        RunUnitTool("rec diagram " + rec + " --png " + png, obstacle == testsupport::WriteObstacle::kFullDisk ? 1 : 0);
    EXPECT_EQ(failed.exit, 1);
    std::string told;
    for (const std::string& line : failed.lines) told += line + "\n";
    return told;
  });
}

}  // namespace
