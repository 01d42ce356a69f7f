// Every dialog, property-sheet page and docking pane of edition B, as a
// user opens it with a trace and a simulated unit, fits a 1280 x 800 screen
// and can be read.
#include <gtest/gtest.h>

#include "editionb/CQuorbelAnalyzerApp.h"
#include "platform/core/Folders.h"
#include "platform/core/Profile.h"
#include "tools/dialogtour/AnalyzerTour.h"
#include "tools/dialogtour/LayoutReport.h"
#include "tools/testsupport/TestFolder.h"

namespace {

TEST(EditionBLayout, EveryWindowFitsTheScreenAndShowsItsText) {
  platform::InitProgram("UsbQuorbel");
  platform::Profile::User().Reload();
  testsupport::TestFolder folder;
  dialogtour::LayoutReport report;
  dialogtour::AnalyzerTourSession session(folder.path());
  {
    dialogtour::QuietAnalyzerApp<CQuorbelAnalyzerApp> app;
    ASSERT_TRUE(app.InitInstance());
    dialogtour::Tour tour(report.Visitor());
    std::string error;
    ASSERT_TRUE(session.Run(app, tour, &error)) << error;
    report.AddTourFaults(tour);
    const std::vector<std::string> missing = tour.Missing(dialogtour::AnalyzerDialogIds(true));
    EXPECT_TRUE(missing.empty()) << "dialogs the tour could not open: " << ::testing::PrintToString(missing);
  }
  EXPECT_GT(report.windows, 50);
  EXPECT_TRUE(report.faults.empty()) << report.faults.size() << " faults:" << report.Text();
}

}  // namespace
