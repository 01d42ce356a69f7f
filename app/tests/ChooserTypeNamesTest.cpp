// The type names USBVantix's file choosers give its traces, on a desktop
// whose MIME database holds this program's trace type and the older
// program's, both claiming "*.usb": a ".usb" listed is the program's own
// "Varnel USB trace file" (the type the program takes the extension back
// for at every start), whatever its first bytes, which no chooser reads.
#include <set>
#include <string>

#include <QTest>
#include <gtest/gtest.h>

#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/TraceFileTypes.h"

namespace {

TEST(ChooserTypeNames, AUsbFileIsTheProgramsOwnTrace) {
  if (!testsupport::InstallTwoTraceFileTypes())
    GTEST_SKIP() << "this process's MIME database was read before the trace types were installed";
  testsupport::TestFolder folder;
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  // The older program's first bytes: the name comes from the extension.
  // (Save As, Merge and Print name the files as File > Open does.)
  const testsupport::ListedTrace listed =
      testsupport::ListTraceInOpenChooser(frame, folder.path(), "\x15ZEDAUSBDravoScrulFile");
  EXPECT_EQ(listed.type, "Varnel USB trace file");
  EXPECT_EQ(listed.opened, std::set<std::string>{});
}

}  // namespace
