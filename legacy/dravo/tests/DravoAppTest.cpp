// USBDravo start-up and main frame: the command line, opening and closing
// traces, and the commands that wait for later work.
#include <QAction>
#include <QCoreApplication>
#include <QMdiArea>

#include <cstdio>

#include <gtest/gtest.h>

#include "documents/CommandIds.h"
#include "legacy/LegacyIds.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/view/CScrutanelView.h"
#include "legacy/view/ViewDisplayOptions.h"
#include "platform/core/Folders.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/OffscreenEnvironment.h"

using namespace legacy;

namespace {

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testsupport::OffscreenEnvironment("DravoAppTest"));

TEST(DravoCommandLine, OnlyTheDesktopsOpenRequestOpensAFile) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> opened;
    bool automation;
  } cases[] = {
      {{"trace.usb"}, {}, false},
      {{"-dde", "trace.usb"}, {"trace.usb"}, false},
      {{"--DDE", "/tmp/a.usb"}, {"/tmp/a.usb"}, false},
      {{"-dde"}, {}, false},
      {{"-Automation"}, {}, true},
  };
  for (const auto& c : cases) {
    const DravoCommandLine line = ParseDravoCommandLine(c.args);
    EXPECT_EQ(line.ddeOpen, c.opened);
    EXPECT_EQ(line.automation, c.automation);
  }
}

TEST(DravoMainFrame, OpensShowsAndClosesTraces) {
  testsupport::TestFolder folder;
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace("SOF 1\nIN 3 1\nNAK\nSOF 2\n", folder / "t.usb", -1, &error)) << error;
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({"-dde", folder / "t.usb"}));
  CMainFrame* frame = app.MainFrame();
  ASSERT_NE(frame->ActiveChild(), nullptr);
  CScrutanelView* view = frame->ActiveChild()->View();
  EXPECT_EQ(view->Lines().size(), 4u);
  EXPECT_EQ(frame->ActiveChild()->windowTitle().toStdString(), "t.usb: default ");
  EXPECT_TRUE(frame->Action(static_cast<int>(kCmdFilePrint))->isEnabled());
  EXPECT_TRUE(frame->Action(legacy::kCmdRecordStart)->isEnabled());
  EXPECT_TRUE(frame->OnCommand(static_cast<int>(kCmdFileClose)));
  QCoreApplication::processEvents();
  EXPECT_EQ(frame->MdiArea()->subWindowList().size(), 0);
  EXPECT_FALSE(frame->Action(static_cast<int>(kCmdFilePrint))->isEnabled());
}

TEST(DravoMainFrame, ABareFileNameIsNotOpened) {
  testsupport::TestFolder folder;
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace("SOF 1\n", folder / "t.usb", -1, &error)) << error;
  CDravoApp app;
  ASSERT_TRUE(app.InitInstance({folder / "t.usb"}));
  EXPECT_EQ(app.MainFrame()->ActiveChild(), nullptr);
}

TEST(DravoMainFrame, StartsWithTheDefaultOptionsFile) {
  ViewDisplayOptions saved;
  saved.name = "startup";
  saved.zoom = 7;
  const std::string path = platform::UserDataPath("default.opt");
  ASSERT_EQ(saved.SaveToFile(path), 1);
  {
    CDravoApp app;
    ASSERT_TRUE(app.InitInstance({}));
    EXPECT_EQ(app.DisplayOptions().name, "startup");
    EXPECT_EQ(app.DisplayOptions().zoom, 7);
  }
  std::remove(path.c_str());
}

}  // namespace
