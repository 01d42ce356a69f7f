// The older program's "Display Options" sheet: the coupled show boxes, what
// Apply does to the frame and its hiding, and saving and loading ".opt"
// files with their failures shown.
#include <fstream>
#include <iterator>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "legacy/CScrutanelDoc.h"
#include "legacy/dravo/CChildFrame.h"
#include "legacy/dravo/CColorSwatch.h"
#include "legacy/dravo/CDravoApp.h"
#include "legacy/dravo/CMainFrame.h"
#include "legacy/dravo/DispOptsPSheetUsb.h"
#include "legacy/dravo/SearchSheet.h"
#include "legacy/recopts/CGroupCheckListBox.h"
#include "legacy/LegacyIds.h"
#include "legacy/view/CScrutanelView.h"
#include "platform/core/Folders.h"
#include "platform/ui/CommonDialogs.h"
#include "tools/dravotool/DravoTool.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;

namespace {

class SheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(WriteDravoSynthTrace("SOF 1\nIN 3 1\nNAK\nSOF 2\nIN 3 1\nNAK\n", folder_ / "a.usb", -1, &error))
        << error;
    ASSERT_TRUE(app_.InitInstance({"-dde", folder_ / "a.usb"}));
    child_ = app_.MainFrame()->ActiveChild();
    ASSERT_NE(child_, nullptr);
    previousBox_ = platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& r) {
      messages_.push_back(r.caption + "|" + r.text);
      return platform::IDOK;
    });
  }
  void TearDown() override {
    platform::SetMessageBoxHandler(previousBox_);
    platform::SetFileDialogHandler(nullptr);
    platform::SetColorDialogHandler(nullptr);
  }
  void AnswerFile(const std::string& path) {
    platform::SetFileDialogHandler([path](platform::FileDialogRequest&) { return std::vector<std::string>{path}; });
  }
  std::unique_ptr<DispOptsPSheetUsb> Sheet(CChildFrame* owner, ViewDisplayOptions* options) {
    auto sheet = std::make_unique<DispOptsPSheetUsb>("Display Options", owner, options, 0, false);
    sheet->OnInitDialog();
    return sheet;
  }
  testsupport::TestFolder folder_;
  CDravoApp app_;
  CChildFrame* child_ = nullptr;
  std::vector<std::string> messages_;
  platform::MessageBoxHandler previousBox_;
};

TEST_F(SheetTest, ShowBoxesStayConsistent) {
  auto sheet = Sheet(child_, &child_->DisplayOptions());
  DOptGeneralPageUsb* g = sheet->General();
  g->ClickButton(1165);  // transfers on: transactions on as well
  EXPECT_TRUE(g->IsDlgButtonChecked(1164));
  EXPECT_TRUE(g->IsDlgButtonChecked(1165));
  g->ClickButton(1164);  // transactions off: transfers off as well
  EXPECT_FALSE(g->IsDlgButtonChecked(1164));
  EXPECT_FALSE(g->IsDlgButtonChecked(1165));
  EXPECT_TRUE(g->IsModified());
}

TEST_F(SheetTest, ApplyTakesTheValuesAndRehidesOnlyWhenHidingChanged) {
  auto sheet = Sheet(child_, &child_->DisplayOptions());
  TraceViewState& state = child_->View()->State();
  ASSERT_GE(state.flags.size(), 6u);
  // A colour change alone leaves the hiding pass alone (the mark stays).
  state.flags[1] |= vf::kHidden;
  sheet->SetActivePage(1);
  platform::SetColorDialogHandler([](COLORREF) { return std::optional<COLORREF>(0x00FF00); });
  sheet->Colors()->Swatch(0)->OnClicked();
  EXPECT_TRUE(sheet->Colors()->IsModified());
  sheet->ClickButton(kCmdSheetApply);
  EXPECT_EQ(child_->DisplayOptions().fieldColors[0], 0x00FF00u);
  EXPECT_EQ(state.flags[1] & vf::kHidden, vf::kHidden);
  EXPECT_FALSE(sheet->Colors()->IsModified());

  // Red is refused, and Invalid Data cannot be changed: it stays red.
  platform::SetColorDialogHandler([](COLORREF) { return std::optional<COLORREF>(0x0000FF); });
  sheet->Colors()->Swatch(1)->OnClicked();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Reserved Color|This color is reserved for invalid data!\nPlease select a different color.");
  EXPECT_FALSE(sheet->Colors()->Swatch(28)->IsEditable());
  child_->DisplayOptions().fieldColors[28] = 0;
  sheet->ClickButton(kCmdSheetApply);
  EXPECT_EQ(child_->DisplayOptions().fieldColors[28], 0x0000FFu);

  // Hiding SOFs re-applies hiding: the SOF rows are hidden, the mark gone.
  sheet->SetActivePage(3);
  sheet->Filters()->ClickButton(1287);
  sheet->ClickButton(kCmdSheetApply);
  EXPECT_TRUE(child_->DisplayOptions().hideSof);
  EXPECT_EQ(state.flags[0] & vf::kHidden, vf::kHidden);
  EXPECT_EQ(state.flags[1] & vf::kHidden, 0);
}

// A chosen colour shows its caption in black on light colours and in white
// on dark ones, by the colour's perceived lightness.
TEST_F(SheetTest, SwatchCaptionContrastsWithTheChosenColour) {
  auto sheet = Sheet(child_, &child_->DisplayOptions());
  sheet->SetActivePage(1);
  CColorSwatch* swatch = sheet->Colors()->Swatch(0);
  const struct {
    COLORREF chosen, text;
  } cases[] = {{0x00FF00, 0x000000}, {0x808080, 0xFFFFFF}, {0xC0FFFF, 0x000000},
               {0x800000, 0xFFFFFF}, {0xFFFFFF, 0x000000}, {0x000000, 0xFFFFFF}};
  for (const auto& c : cases) {
    platform::SetColorDialogHandler([&](COLORREF) { return std::optional<COLORREF>(c.chosen); });
    swatch->OnClicked();
    EXPECT_EQ(swatch->GetColor(), c.chosen);
    EXPECT_EQ(swatch->TextColor(), c.text) << std::hex << c.chosen;
  }
}

TEST_F(SheetTest, SaveLoadAndSaveAsDefault) {
  ViewDisplayOptions& defaults = app_.DisplayOptions();
  auto sheet = Sheet(child_, &child_->DisplayOptions());
  sheet->General()->SetDlgItemText(1001, "mine");

  AnswerFile(folder_ / "no/such/folder/x.opt");
  sheet->ClickButton(kCmdSheetSave);
  ASSERT_EQ(messages_.size(), 1u);  // the failure is told
  EXPECT_NE(messages_[0].find("x.opt"), std::string::npos);

  AnswerFile(folder_ / "mine.opt");
  sheet->ClickButton(kCmdSheetSave);
  EXPECT_EQ(messages_.size(), 1u);
  EXPECT_EQ(defaults.name, "default");  // a full path is not the defaults file

  sheet->ClickButton(kCmdSheetSaveAsDefault);
  EXPECT_EQ(defaults.name, "mine");
  ViewDisplayOptions reread;
  ASSERT_EQ(reread.LoadFromFile(platform::UserDataPath("default.opt")), 1);
  EXPECT_EQ(reread.name, "mine");

  // Load: every page shows the file; a damaged file is told and changes nothing.
  sheet->General()->SetDlgItemText(1001, "typed");
  AnswerFile(folder_ / "mine.opt");
  sheet->ClickButton(kCmdSheetLoad);
  EXPECT_EQ(child_->DisplayOptions().name, "mine");
  EXPECT_EQ(sheet->General()->GetDlgItemText(1001), "mine");
  EXPECT_TRUE(sheet->Filters()->IsModified());
  {
    std::FILE* f = std::fopen((folder_ / "bad.opt").c_str(), "wb");
    std::fputs("\xFF\xFF\x13\x00", f);
    std::fclose(f);
  }
  AnswerFile(folder_ / "bad.opt");
  child_->DisplayOptions().zoom = 3;
  sheet->ClickButton(kCmdSheetLoad);
  EXPECT_EQ(messages_.size(), 2u);
  EXPECT_EQ(child_->DisplayOptions().zoom, 3);
  // A file cut short is named and said to end too soon.
  {
    std::ifstream in(folder_ / "mine.opt", std::ios::binary);
    const std::string whole{std::istreambuf_iterator<char>(in), {}};
    std::ofstream(folder_ / "cut.opt", std::ios::binary) << whole.substr(0, whole.size() / 2);
  }
  AnswerFile(folder_ / "cut.opt");
  sheet->ClickButton(kCmdSheetLoad);
  ASSERT_EQ(messages_.size(), 3u);
  EXPECT_TRUE(messages_.back().ends_with("|An attempt was made to access " + folder_ / "cut.opt" + " past its end."))
      << messages_.back();
  EXPECT_EQ(child_->DisplayOptions().zoom, 3);
  std::remove(platform::UserDataPath("default.opt").c_str());
}

// A user-defined hide rule by frame number, saved and loaded back through the
// sheet, still hides that frame's SOF once applied.
TEST_F(SheetTest, FrameNumberHideRuleSurvivesSaveAndLoad) {
  std::string error;
  ASSERT_TRUE(WriteDravoSynthTrace("SOF 100\nIN 3 1\nNAK\nSOF 101\nIN 3 1\nNAK\n", folder_ / "f.usb", -1, &error))
      << error;
  ASSERT_TRUE(app_.MainFrame()->OpenDocumentFile(folder_ / "f.usb"));
  CChildFrame* child = app_.MainFrame()->ActiveChild();
  ASSERT_NE(child, nullptr);
  ASSERT_NE(child, child_);
  TraceViewState& state = child->View()->State();
  auto hidden = [&] {
    std::string rows;
    for (std::size_t i = 0; i < 6; ++i) rows += (state.flags[i] & vf::kHidden) ? 'H' : '.';
    return rows;
  };
  const std::string opt = folder_ / "frame.opt";
  const std::string again = folder_ / "again.opt";
  std::vector<std::string> seen;
  platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    if (auto* search = dynamic_cast<CSearchSheet*>(&d)) {
      // Events > Frame Patterns > Number 100.
      search->SetActivePage(1);
      CSearchUsbOptionsPage& events = search->events;
      events.SelectGroup(3);
      events.ClickButton(CSearchUsbOptionsPage::kFrameNumber);
      events.SetDlgItemText(CSearchUsbOptionsPage::kFrameField, "100");
      EXPECT_TRUE(events.Groups()->GetCheck(3));
      search->ClickButton(platform::IDOK);
      return platform::IDOK;
    }
    auto* sheet = dynamic_cast<DispOptsPSheetUsb*>(&d);
    if (!sheet) return platform::IDCANCEL;
    sheet->SetActivePage(3);
    sheet->Filters()->CheckDlgButton(1108, 1);  // User Defined
    sheet->Filters()->ClickButton(1204);        // Edit...
    sheet->ClickButton(kCmdSheetApply);
    seen.push_back(hidden());
    AnswerFile(opt);
    sheet->ClickButton(kCmdSheetSave);
    sheet->ClickButton(kCmdSheetLoad);
    sheet->ClickButton(kCmdSheetApply);
    seen.push_back(hidden());
    // Saved again, the loaded rule writes the very bytes it was read from.
    AnswerFile(again);
    sheet->ClickButton(kCmdSheetSave);
    return platform::IDCANCEL;
  });
  app_.MainFrame()->OnCommand(kCmdDisplayOptions);
  platform::Dialog::SetModalHandler(nullptr);
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "H.....");
  EXPECT_EQ(seen[1], "H.....");  // loaded back: frame 100 still hidden
  EXPECT_EQ(child->DisplayOptions().hideFilter.frameNumber, 100);
  auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_FALSE(bytes(opt).empty());
  EXPECT_EQ(bytes(again), bytes(opt));

  // A new program start reads the rule from the file the same way.
  ViewDisplayOptions reread;
  ASSERT_EQ(reread.LoadFromFile(opt), 1);
  ASSERT_EQ(reread.hideFilter.frameNumberList.items.size(), 1u);
  EXPECT_EQ(reread.hideFilter.frameNumberList.items[0].wideMask, 0xE0FFFFu);
}

TEST_F(SheetTest, WithoutAFrameTheEditedOptionsTakeTheValues) {
  ViewDisplayOptions edited;
  auto sheet = Sheet(nullptr, &edited);
  sheet->SetActivePage(2);
  sheet->Formats()->ClickButton(200 + 4 * 5 + 3);  // Data in ASCII
  sheet->Formats()->ClickButton(1289);             // Sync most significant bit first
  sheet->ClickButton(kCmdSheetApply);
  EXPECT_EQ(edited.formats[5], 3);
  EXPECT_EQ(edited.msbFirst[0], 1);
  EXPECT_TRUE(edited.generalPageApplied);
  EXPECT_EQ(sheet->GetActiveIndex(), 2);
}

}  // namespace
