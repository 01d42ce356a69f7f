// The type names USBVantix's file choosers give its traces, on a desktop
// whose MIME database holds this program's trace type and the older
// program's, both claiming "*.usb": a ".usb" listed is the program's own
// "Varnel USB trace file" (the type the program takes the extension back
// for at every start), whatever its first bytes, which no chooser reads.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <QTest>
#include <gtest/gtest.h>

#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "tools/testsupport/FileOpens.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/TraceFileTypes.h"

namespace {

TEST(ChooserTypeNames, AUsbFileIsTheProgramsOwnTrace) {
  if (!testsupport::InstallTwoTraceFileTypes())
    GTEST_SKIP() << "this process's MIME database was read before the trace types were installed";
  testsupport::TestFolder folder;
  // The older program's first bytes: the name comes from the extension.
  std::ofstream(folder / "t.usb", std::ios::binary) << "\x15ZEDAUSBDravoScrulFile";
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
  testsupport::FileOpens opens(folder.path());
  // File > Open by its key, as Save As, Merge and Print name them too.
  const std::string type =
      testsupport::ChooserTypeOf([frame] { QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier); }, folder / "t.usb");
  std::filesystem::current_path(previous);
  EXPECT_EQ(type, "Varnel USB trace file");
  if (opens.Watching()) EXPECT_EQ(opens.Opened(), std::set<std::string>{});
}

}  // namespace
