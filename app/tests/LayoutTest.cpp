// Every dialog, property-sheet page and docking pane of the program, as a
// user opens it with a trace and a simulated unit, fits a 1280 x 800 screen
// and can be read: no control squashed, outside its parent or too narrow
// for its text.
#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "tools/dialogtour/AnalyzerTour.h"
#include "tools/dialogtour/LayoutReport.h"
#include "tools/testsupport/TestFolder.h"

namespace {

class LayoutTest : public apptest::ProgramSettingsTest {};

TEST_F(LayoutTest, EveryWindowFitsTheScreenAndShowsItsText) {
  testsupport::TestFolder folder;
  dialogtour::LayoutReport report;
  dialogtour::AnalyzerTourSession session(folder.path());
  {
    apptest::TestAnalyzerApp app;
    ASSERT_TRUE(app.InitInstance());
    dialogtour::Tour tour(report.Visitor());
    std::string error;
    ASSERT_TRUE(session.Run(app, tour, &error)) << error;
    report.AddTourFaults(tour);
    const std::vector<std::string> missing = tour.Missing(dialogtour::AnalyzerDialogIds(false));
    EXPECT_TRUE(missing.empty()) << "dialogs the tour could not open: " << ::testing::PrintToString(missing);
  }
  EXPECT_GT(report.windows, 50);
  EXPECT_TRUE(report.faults.empty()) << report.faults.size() << " faults:" << report.Text();
}

}  // namespace
