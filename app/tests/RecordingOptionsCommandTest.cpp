// Record > Recording Options opens the options sheet with its four pages on
// a copy of the current recording options; OK copies the edits back.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QImage>
#include <QUrl>
#include <QPixmap>

#include "app/CMainFrame.h"
#include "app/CUsbAnalyzerApp.h"
#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "device/CCoreRecOptions.h"
#include "device/dialogs/CCoreRecOptsGeneralPage.h"
#include "device/dialogs/CCoreRecOptsSheet.h"
#include "device/dialogs/CRecEventGroupDlg.h"
#include "device/dialogs/CUsbRecOptionsEvents.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CommandIds.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"
#include "traceview/CFileInfoDlg.h"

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

TEST_F(RecordingOptionsCommand, ATracesOwnOptionsAreShownUnderItsTitleAndMadeCurrent) {
  platform::RecordingMessageBoxes boxes;
  OptionsApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  auto* doc = dynamic_cast<CAnalyzerDoc*>(app.OpenDocumentFile(apptest::MakeTrace("own.usb")));
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(doc->GetRecordingOptions(), nullptr);
  const std::string stored = doc->GetRecordingOptions()->GetOptionsName();

  // The File Information link: the sheet on the trace's options; OK sets
  // the current options and leaves the trace's own alone.
  std::string caption, shownName;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto& sheet = dynamic_cast<CCoreRecOptsSheet&>(d);
    caption = sheet.windowTitle().toStdString();
    shownName = sheet.GetPage(0)->GetDlgItemText(CCoreRecOptsGeneralPage::kName);
    sheet.GetPage(0)->SetDlgItemText(CCoreRecOptsGeneralPage::kName, "Edited From The Trace");
    sheet.ClickButton(platform::IDOK);
    return platform::IDOK;
  });
  CFileInfoHtmlCtrl control;
  control.FollowLink(QUrl("app:RecOptions_Show"));
  platform::Dialog::SetModalHandler(previous);
  EXPECT_EQ(caption.rfind("Recording Options of own.usb", 0), 0u) << caption;
  EXPECT_EQ(shownName, stored);
  EXPECT_EQ(GetCurrentRecordingOptions()->GetOptionsName(), "Edited From The Trace");
  EXPECT_EQ(doc->GetRecordingOptions()->GetOptionsName(), stored);

  // The other link makes the trace's options current, and says so.
  control.FollowLink(QUrl("app:recoptions_apply"));
  EXPECT_EQ(GetCurrentRecordingOptions()->GetOptionsName(), stored);
  ASSERT_FALSE(boxes.Texts().empty());
  EXPECT_EQ(boxes.Texts().back(), "The Recording Options used for trace 'own.usb' are successfully set as current " +
                                      app.AppName() + " Recording Options");
  (void)frame;
}

TEST_F(RecordingOptionsCommand, CancelAfterDefiningAnEventAsksNothingAndChangesNothing) {
  platform::RecordingMessageBoxes boxes;
  OptionsApp app;
  ASSERT_TRUE(app.InitInstance());
  CCoreRecOptions& current = *GetCurrentRecordingOptions();
  current.SetMode(CCoreRecOptions::kSnapshot);
  std::vector<std::uint8_t> before;
  ASSERT_TRUE(current.Clone()->SaveToMemory(before));
  bool defined = false;
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto& sheet = dynamic_cast<CCoreRecOptsSheet&>(d);
    sheet.show();
    EXPECT_TRUE(sheet.SetActivePage(2));
    auto* events = dynamic_cast<CUsbRecOptionsEvents*>(sheet.GetPage(2));
    for (int i = 0; events != nullptr && i < events->GetGroupCount(); ++i) {
      if (events->ListText(i) != "Token Patterns") continue;
      events->SelectGroup(i);
      auto* combo = events->Group(i)->Item<QComboBox>(CTokenEventGroup::kPid[0]);
      combo->setCurrentIndex(1);  // IN
      emit combo->activated(1);
      defined = events->IsItemChecked(i);
    }
    sheet.ClickButton(platform::IDCANCEL);
    return platform::IDCANCEL;
  });
  EXPECT_TRUE(app.Frame()->OnCommand(kCmdRecordingOptions));
  platform::PumpUiEvents();
  platform::Dialog::SetModalHandler(previous);
  EXPECT_TRUE(defined);
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
  std::vector<std::uint8_t> after;
  ASSERT_TRUE(GetCurrentRecordingOptions()->Clone()->SaveToMemory(after));
  EXPECT_EQ(after, before);
}
