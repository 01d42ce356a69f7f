// Every dialog, property-sheet page and window of the older program, as a
// user opens it with a trace of both channels and a simulated unit, fits a
// 1280 x 800 screen and can be read: no control squashed, outside its
// parent or too narrow for its text.
#include <gtest/gtest.h>

#include "legacy/dravo/CDravoApp.h"
#include "tools/dialogtour/DravoTour.h"
#include "tools/dialogtour/LayoutReport.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/OffscreenEnvironment.h"

namespace {

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testsupport::OffscreenEnvironment("DravoLayoutTest"));

TEST(DravoLayout, EveryWindowFitsTheScreenAndShowsItsText) {
  testsupport::TestFolder folder;
  dialogtour::LayoutReport report;
  dialogtour::DravoTourSession session(folder.path());
  std::string error;
  ASSERT_TRUE(session.Prepare(&error)) << error;
  {
    legacy::CDravoApp app;
    ASSERT_TRUE(app.InitInstance({}));
    dialogtour::Tour tour(report.Visitor());
    ASSERT_TRUE(session.Run(app, tour, &error)) << error;
    report.AddTourFaults(tour);
    const std::vector<std::string> missing = tour.Missing(dialogtour::DravoDialogIds());
    EXPECT_TRUE(missing.empty()) << "dialogs the tour could not open: " << ::testing::PrintToString(missing);
  }
  EXPECT_GT(report.windows, 30);
  EXPECT_TRUE(report.faults.empty()) << report.faults.size() << " faults:" << report.Text();
}

}  // namespace
