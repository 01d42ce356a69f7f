// A level change of a large trace goes item by item over whole levels on
// the window's thread (every transaction collapsed or opened, every item's
// shown children looked at): the window keeps answering meanwhile. The
// slice between two dispatches is set to nothing, so that the test sees the
// dispatches whatever the machine's speed.
#include <QTimer>
#include <string>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "app/tests/ChildFrameSettle_p.h"
#include "documents/CommandIds.h"
#include "platform/core/WorkPulse.h"
#include "traceview/CChildFrame.h"

namespace {

class LevelChangeAnswersTest : public apptest::ProgramSettingsTest {
 protected:
  void SetUp() override {
    ProgramSettingsTest::SetUp();
    platform::WorkPulse::SetSliceForTests(0);
  }
  void TearDown() override {
    platform::WorkPulse::SetSliceForTests(-1);
    ProgramSettingsTest::TearDown();
  }
};

TEST_F(LevelChangeAnswersTest, TheWindowAnswersWhileTheTransactionsLevelComesAndGoes) {
  std::string text;
  for (int i = 0; i < 1500; ++i) text += "IN 1 1\nDATA0 01 02\nACK\n";
  const std::string trace = apptest::MakeTrace("answers.usb", text);
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  ASSERT_NE(app.OpenDocumentFile(trace), nullptr);
  auto* child = dynamic_cast<CChildFrame*>(frame->MDIGetActive());
  ASSERT_NE(child, nullptr);
  apptest::SettleChildFrame(child);
  const bool shown = child->GetViewSettings()->GetViewLevels().Has(1);

  // Ctrl+2 shows the transactions level, and again hides it: a call that
  // came before the command is answered before the command is done.
  for (const bool expected : {!shown, shown}) {
    int answered = 0;
    QObject call;  // a call still queued when the loop ends is dropped with it
    QTimer::singleShot(0, &call, [&] { ++answered; });
    EXPECT_TRUE(frame->OnCommand(kCmdFirstLevel + 1));
    EXPECT_EQ(answered, 1) << "transactions " << (expected ? "shown" : "hidden");
    apptest::SettleChildFrame(child);
    EXPECT_EQ(child->GetViewSettings()->GetViewLevels().Has(1), expected);
  }
}

}  // namespace
