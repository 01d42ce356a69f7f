// File > Merge Trace Files as the user goes through it: the two files
// chosen, the merge confirmed, and a file that the program holds open
// refused with the advice to close it, before anything is merged.
#include <filesystem>
#include <string>
#include <vector>

#include <QMenu>

#include <gtest/gtest.h>

#include "app/tests/AppTestSupport_p.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/ModalLoop.h"

namespace {

class MergeTraceFilesCommandTest : public apptest::ProgramSettingsTest {};

// File > Merge Trace Files... clicked, the first file picked in the first
// file dialog and the proposed partner taken in the second, the merge
// confirmed: the messages that follow.
std::vector<std::string> MergeFromTheMenu(CMainFrame& frame, const std::string& first) {
  auto previous = platform::SetFileDialogHandler([&](platform::FileDialogRequest& r) {
    return std::vector<std::string>{r.fileName.empty() ? first : r.fileName};
  });
  platform::RecordingMessageBoxes boxes;
  boxes.QueueAnswer(platform::IDYES);
  QMenu* file = apptest::ClickMenuBarTitle(&frame, "&File");
  EXPECT_NE(apptest::ClickMenuItem(file, "Mer&ge Trace Files..."), nullptr);
  platform::PumpUiEvents();
  platform::SetFileDialogHandler(std::move(previous));
  std::vector<std::string> texts = boxes.Texts();
  if (!texts.empty()) texts.erase(texts.begin());  // the confirmation
  return texts;
}

TEST_F(MergeTraceFilesCommandTest, AFileThatIsOpenInTheProgramIsRefusedWithTheAdviceToCloseIt) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  const std::string first = apptest::MakeTrace("data_0.usb");
  const std::string second = apptest::MakeTrace("data_1.usb", "OUT 1 2\nDATA0 03\nACK\n");
  const std::string merged = std::filesystem::path(first).replace_filename("data_merged.usb").string();
  ASSERT_NE(app.OpenDocumentFile(first), nullptr);
  platform::PumpUiEvents();

  EXPECT_EQ(MergeFromTheMenu(*app.Frame(), first),
            std::vector<std::string>{platform::StrFormat("Cannot open file File: \n\n     %s\n\nIf it is already opened, "
                                                         "please close it\nbefore attempting a Merge.",
                                                         first.c_str())});
  EXPECT_FALSE(std::filesystem::exists(merged));

  // Closed, the file passes on to the merge's own checks (these two were
  // not recorded together).
  app.CloseAllDocuments(true);
  platform::PumpUiEvents();
  EXPECT_EQ(MergeFromTheMenu(*app.Frame(), first),
            (std::vector<std::string>{"Unmergable Files.\n\n\nThe 2 files were not recorded simultaneously. \nCannot Merge.",
                                      "Merged file not created."}));
  EXPECT_FALSE(std::filesystem::exists(merged));
}

}  // namespace
