// Command lines and the single-instance lock with its hand-over.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/ui/CommandLineInfo.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/SingleInstance.h"

namespace {

TEST(CommandLineInfoTest, SwitchesWithDashesAndPathsWithSlashes) {
  struct Case {
    std::vector<std::string> args;
    platform::CommandLineInfo::ShellCommand command;
    bool embedded;
    bool automated;
    std::string file;
  };
  using C = platform::CommandLineInfo;
  const std::vector<Case> cases = {
      {{}, C::FileNew, false, false, ""},
      {{"/data/trace.usb"}, C::FileOpen, false, false, "/data/trace.usb"},
      {{"-Embedding"}, C::FileNew, true, false, ""},
      {{"--AUTOMATION"}, C::FileNew, false, true, ""},
      {{"-unregserver"}, C::AppUnregister, false, false, ""},
      {{"--dde", "a.usb", "b.usb"}, C::FileDDE, false, false, "a.usb"},
  };
  for (const Case& c : cases) {
    platform::CommandLineInfo info;
    info.Parse(c.args);
    EXPECT_EQ(info.shellCommand, c.command) << ::testing::PrintToString(c.args);
    EXPECT_EQ(info.runEmbedded, c.embedded);
    EXPECT_EQ(info.runAutomated, c.automated);
    EXPECT_EQ(info.fileName, c.file);
  }
  EXPECT_EQ(C::SplitArgument("-x"), std::make_pair(std::string("x"), true));
  EXPECT_EQ(C::SplitArgument("--x"), std::make_pair(std::string("x"), true));
  EXPECT_EQ(C::SplitArgument("/x"), std::make_pair(std::string("/x"), false));
  EXPECT_EQ(C::SplitArgument("-"), std::make_pair(std::string("-"), false));
}

TEST(SingleInstanceTest, SecondStartHandsItsCommandLineToTheOwner) {
  platform::SingleInstance first("UiTestBlock");
  ASSERT_EQ(first.Claim(), platform::SingleInstance::Owner);
  EXPECT_FALSE(platform::SingleInstance::IsFree("UiTestBlock"));
  {
    // Owned but not listening yet: the owner is still starting.
    platform::SingleInstance second("UiTestBlock");
    EXPECT_EQ(second.Claim(), platform::SingleInstance::Starting);
  }
  std::vector<std::string> received;
  ASSERT_TRUE(first.Publish([&](const std::vector<std::string>& args) { received = args; }));
  std::atomic<bool> done{false};
  std::atomic<bool> delivered{false};
  std::atomic<int> claim{-1};
  std::thread starter([&] {
    platform::SingleInstance second("UiTestBlock");
    claim = second.Claim();
    delivered = second.HandOver({"/data/trace.usb", "--MultiAnalyzer"});
    done = true;
  });
  while (!done) platform::PumpUiEvents();
  starter.join();
  platform::PumpUiEvents();
  EXPECT_EQ(claim.load(), platform::SingleInstance::Running);
  EXPECT_TRUE(delivered.load());
  EXPECT_EQ(received, (std::vector<std::string>{"/data/trace.usb", "--MultiAnalyzer"}));
}

TEST(SingleInstanceTest, ReleasedLockIsTakenOver) {
  {
    platform::SingleInstance first("UiTestBlock2");
    ASSERT_EQ(first.Claim(), platform::SingleInstance::Owner);
    ASSERT_TRUE(first.Publish([](const std::vector<std::string>&) {}));
  }
  EXPECT_TRUE(platform::SingleInstance::IsFree("UiTestBlock2"));
  platform::SingleInstance next("UiTestBlock2");
  EXPECT_EQ(next.Claim(), platform::SingleInstance::Owner);
  EXPECT_TRUE(next.Publish([](const std::vector<std::string>&) {}));  // stale socket replaced
}

}  // namespace
