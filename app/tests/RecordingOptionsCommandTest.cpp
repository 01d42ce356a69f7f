// Record > Recording Options opens the options sheet with its four pages on
// a copy of the current recording options; OK copies the edits back.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPixmap>

#include "app/CMainFrame.h"
#include "app/CUsbAnalyzerApp.h"
#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "device/CCoreRecOptions.h"
#include "device/dialogs/CCoreRecOptsGeneralPage.h"
#include "device/dialogs/CCoreRecOptsSheet.h"
#include "documents/CommandIds.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"

namespace {

using OptionsApp = apptest::TestAnalyzerApp;

class RecordingOptionsCommand : public apptest::ProgramSettingsTest {};

}  // namespace

TEST_F(RecordingOptionsCommand, OpensTheSheetWithItsFourPagesAndOkKeepsTheEdits) {
  platform::RecordingMessageBoxes boxes;
  OptionsApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  EXPECT_TRUE(frame->QueryCommandState(kCmdRecordingOptions).enabled);

  testsupport::TestFolder folder;
  std::vector<std::string> titles;
  std::string caption;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto& sheet = dynamic_cast<CCoreRecOptsSheet&>(d);
    caption = sheet.windowTitle().toStdString();
    for (int i = 0; i < sheet.GetPageCount(); ++i) titles.push_back(sheet.GetPage(i)->windowTitle().toStdString());
    // The Actions page as the user sees it (kept beside the test's files).
    sheet.resize(640, 480);
    sheet.SetActivePage(sheet.GetPageCount() - 1);
    sheet.grab().toImage().save(QString::fromStdString(folder / "actions-page.png"));
    sheet.SetActivePage(0);
    sheet.GetPage(0)->SetDlgItemText(CCoreRecOptsGeneralPage::kName, "From The Sheet");
    sheet.ClickButton(platform::IDOK);
    return platform::IDOK;
  });
  EXPECT_TRUE(frame->OnCommand(kCmdRecordingOptions));
  platform::Dialog::SetModalHandler(previous);
  EXPECT_EQ(titles, (std::vector<std::string>{"General", "Misc", "Events", "Actions"}));
  EXPECT_EQ(caption.rfind("Recording Options", 0), 0u) << caption;
  EXPECT_EQ(GetCurrentRecordingOptions()->GetOptionsName(), "From The Sheet");
  EXPECT_FALSE(QImage(QString::fromStdString(folder / "actions-page.png")).isNull());
}
