// Every dialog, property-sheet page and window of the older program, as a
// user opens it with a trace of both channels and a simulated unit, fits a
// 1280 x 800 screen and can be read: no control squashed, outside its
// parent or too narrow for its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "legacy/CScrutanelDoc.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/dravo/ViewDialogs.h"
#include "legacy/view/CViewLine.h"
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

// The raw bits the tour shows, after it has hidden rows and shown the
// transactions and transfers, are those of the packet the caption names,
// as the trace holds it: the tour chooses each cell command from the menu
// of a cell that offers it on the rows as they are when its turn comes.
TEST(DravoLayout, RawBitsShowThePacketTheirCaptionNames) {
  testsupport::TestFolder folder;
  dialogtour::DravoTourSession session(folder.path());
  std::string error;
  ASSERT_TRUE(session.Prepare(&error)) << error;
  int shown = 0;
  std::vector<std::string> wrong;
  {
    legacy::CDravoApp app;
    ASSERT_TRUE(app.InitInstance({}));
    dialogtour::Tour tour([&](const dialogtour::Window& window) {
      auto* dialog = dynamic_cast<legacy::CRawBitsDlg*>(window.widget);
      if (dialog == nullptr || dialog->m_line == nullptr) return;
      ++shown;
      const legacy::CPacketViewLine& line = *dialog->m_line;
      const auto packet = static_cast<std::uint32_t>(line.GetNumber());
      char named[32];
      std::snprintf(named, sizeof named, "Packet # %u - ", packet);
      std::vector<std::uint8_t> record;
      const legacy::CScrutanelDoc* doc = line.Document();
      const int length = doc != nullptr ? doc->GetPayloadLength(packet) : 0;
      const bool read = doc != nullptr && doc->ReadRecord(packet, record) && record.size() >= 8u + length;
      if (window.title.rfind(named, 0) != 0 || !read || line.PacketLength() != length ||
          !std::equal(record.begin() + 8, record.begin() + 8 + length, line.PacketBytes()))
        wrong.push_back(window.title + " (" + window.route + ")");
    });
    ASSERT_TRUE(session.Run(app, tour, &error)) << error;
  }
  EXPECT_GT(shown, 0);
  EXPECT_TRUE(wrong.empty()) << "raw bits of another record: " << ::testing::PrintToString(wrong);
}

}  // namespace
