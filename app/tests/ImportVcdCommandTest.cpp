// File > Import of a VCD dump: the Import Parameters dialog that the command
// opens, as a user tabs through it.
#include <fstream>
#include <string>
#include <vector>

#include <QGroupBox>

#include <gtest/gtest.h>

#include "app/CImportVCDParamsDlg.h"
#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "documents/CommandIds.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"

namespace {

using D = CImportVCDParamsDlg;

class ImportVcdCommandTest : public apptest::ProgramSettingsTest {};

// The title of the group box that holds a control, empty when none does.
std::string GroupOf(platform::Dialog& dialog, std::uint32_t id) {
  for (QWidget* w = dialog.GetDlgItem(id)->parentWidget(); w != nullptr && w != &dialog; w = w->parentWidget())
    if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title().toStdString();
  return {};
}

// The speed, then the debugging switches, the explicit-idle switch of its
// own, and the names of the two lines last; Cancel ends the import quietly.
TEST_F(ImportVcdCommandTest, ParametersTabFromSpeedToSwitchesToLineNames) {
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  const std::string vcd = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/lines.vcd";
  std::ofstream(vcd) << "$timescale 1ns $end\n";
  auto oldFiles = platform::SetFileDialogHandler([&](platform::FileDialogRequest&) { return std::vector{vcd}; });
  std::vector<std::string> boxes;
  auto oldBoxes = platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return platform::IDOK;
  });
  std::string caption;
  std::vector<std::uint32_t> tabbed;
  std::vector<std::string> groups;
  auto oldModal = platform::Dialog::SetModalHandler([&](platform::Dialog& dialog) {
    caption = dialog.windowTitle().toStdString();
    QWidget* first = dialog.GetDlgItem(D::kHigh);
    QWidget* w = first;
    do {
      for (std::uint32_t id : dialog.ControlIds())
        if (dialog.GetDlgItem(id) == w && (w->focusPolicy() & Qt::TabFocus) != 0) tabbed.push_back(id);
      w = w->nextInFocusChain();
    } while (w != first && w != &dialog);
    for (std::uint32_t id : {D::kLow, D::kPacketText, D::kExplicitIdle, D::kDMinus}) groups.push_back(GroupOf(dialog, id));
    return platform::IDCANCEL;
  });
  app.Frame()->OnCommand(kCmdImport);
  platform::Dialog::SetModalHandler(oldModal);
  platform::SetMessageBoxHandler(oldBoxes);
  platform::SetFileDialogHandler(oldFiles);

  EXPECT_EQ(caption, "Import Parameters");
  EXPECT_EQ(tabbed, (std::vector<std::uint32_t>{D::kHigh, D::kFull, D::kLow, D::kKeepFiles, D::kPrintIgnored,
                                                D::kBitstreamText, D::kPacketText, D::kExplicitIdle, D::kDPlus,
                                                D::kDMinus, platform::IDOK, platform::IDCANCEL}));
  EXPECT_EQ(groups, (std::vector<std::string>{"Recorded Branch Speed", "(Debugging Parameters)", "",
                                              ".VCD file Variable Names"}));
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

}  // namespace
