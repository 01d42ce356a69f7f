// Every command of edition B is within a user's reach with a trace open,
// but for what the edition leaves out: the traffic generator and its
// scripts, and the real-time statistics.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/tests/MenuWalk_p.h"
#include "editionb/CQuorbelAnalyzerApp.h"
#include "platform/core/Folders.h"
#include "platform/core/Profile.h"

namespace {

// Starts the edition's program in the test process on a fresh user profile, lets the menu walk
// gather the commands it offers while a trace is open, and judges what was gathered. The
// application class replaces both registration steps with stubs. The exemption table serves twice:
// joined to the general exemptions it excuses commands the walk could not reach, and at the end
// its ranges are looked up again to see that none is offered enabled.
class WalkQuorbelApp : public CQuorbelAnalyzerApp {
 public:
  WalkQuorbelApp() { SetArguments({}); }
  ~WalkQuorbelApp() override {
    // Runs also when a failed ASSERT leaves the test early, since the application is a local
    // object there.
    CloseAllDocuments(true);
    ExitInstance();
  }

 protected:
  void RegisterFileTypes() override {}
  bool RegisterAutomationServer() override { return true; }
};

// What edition B leaves out.
const std::vector<menuwalk::Exemption>& NotInEditionB() {
  // An entry gives the first and last id of a range, so a single command stands as the same id
  // twice. A new command numbered inside a range is excused too.
  static const std::vector<menuwalk::Exemption> list = {
      {kCmdFileNew, kCmdFileNew, "edition B has no generator scripts"},
      {kCmdFileSave, kCmdFileSave, "only generator scripts are saved in place; edition B has none"},
      {kCmdGenerateStartStop, kCmdGenerateRepeat, "edition B has no traffic generator"},
      {kCmdGenerateStart, kCmdGenerateStart, "edition B has no traffic generator"},
      {kCmdFrameAwareMode, kCmdBitstreamMode, "edition B has no traffic generator"},
      {kCmdCheckSyntax, kCmdCheckSyntax, "edition B has no traffic generator"},
      {kCmdEditAsText, kCmdEditAsText, "edition B has no generator scripts"},
      {kCmdEditorEscape, kCmdShowEditorTips, "edition B has no script editor"},
      {kCmdEditCut, kCmdEditCut, "edition B has no script editor"},
      {kCmdEditFind, kCmdEditPaste, "edition B has no script editor"},
      {kCmdEditReplace, kCmdEditRedo, "edition B has no script editor"},
      {kCmdNextPane, kCmdPrevPane, "edition B has no script editor"},
      {UsbCellCommand::kGoToScript, UsbCellCommand::kGoToScript, "edition B has no generator scripts"},
      {kCmdRealTimeStatistics, kCmdRealTimeStatistics, "edition B has no real-time statistics"},
      {CellCommand::kFormatBinary, CellCommand::kFormatBinary,
       "binary digits are a format of generator scripts' fields; edition B has no scripts"},
  };
  return list;
}

TEST(EditionBWalk, EveryCommandOfTheEditionIsWithinReach) {
  platform::InitProgram("UsbQuorbel");
  // The file goes before Reload, so settings left by an earlier run cannot decide which commands
  // show.
  std::filesystem::remove(platform::ConfigFolder() + "/UsbQuorbel.ini");
  platform::Profile::User().Reload();
  platform::Profile::User().WriteInt("Misc", "Debug", 1);
  platform::Profile::User().Flush();
  WalkQuorbelApp app;
  ASSERT_TRUE(app.InitInstance());
  auto* frame = dynamic_cast<CUsbMainFrame*>(app.GetMainFrame());
  ASSERT_NE(frame, nullptr);
  frame->resize(1200, 800);
  frame->show();
  menuwalk::Offers offers;
  // A fatal failure inside the walk only returns from the walk; without this wrapper the checks
  // below would judge incomplete offers.
  ASSERT_NO_FATAL_FAILURE(menuwalk::WalkWithTrace(app, *frame, offers));

  std::vector<menuwalk::Exemption> without = menuwalk::WithoutUserPath();
  const std::vector<menuwalk::Exemption>& edition = NotInEditionB();
  without.insert(without.end(), edition.begin(), edition.end());
  const std::string unreached = menuwalk::Unreached(offers, without, menuwalk::OutsideTheWalk());
  EXPECT_TRUE(unreached.empty()) << "commands out of a user's reach:" << unreached;
  const std::string unhandled = menuwalk::WithoutHandler(offers);
  EXPECT_TRUE(unhandled.empty()) << "enabled commands without a handler:" << unhandled;
  // Nothing of what the edition leaves out shows enabled.
  for (const menuwalk::Exemption& e : edition) {
    const menuwalk::Offer* offer = offers.FindIn(e.first, e.last);
    // A command not offered at all passes. The message reads the offer only on failure, when it
    // cannot be null.
    EXPECT_TRUE(offer == nullptr || !offer->enabled) << e.first << " " << offer->where;
  }
}

}  // namespace
