/*
 * Runs the upload dialog without a user: a modal handler works its controls, and the result and
 * byte range are read afterwards. The first constructor argument selects the form: 2 for the
 * range, 1 for the abort buttons, 0 for both. Sizes enter and leave in bytes but are shown and
 * selected in megabytes of 1048576 bytes, with SetRange called before DoModal.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/CAdjustUploadDlg.h"
#include "controls/CRangeSelectorCtrl.h"

using namespace adjust_upload_ids;

namespace {

// Puts the former handler back on every way out of the scope, including a failed ASSERT, since
// handlers capture locals of their test.
struct ModalScope {
  explicit ModalScope(platform::Dialog::ModalHandler h) : previous(platform::Dialog::SetModalHandler(std::move(h))) {}
  ~ModalScope() { platform::Dialog::SetModalHandler(previous); }
  platform::Dialog::ModalHandler previous;
};

}  // namespace

TEST(AdjustUploadDlg, RangeInMegabytesAndTheChosenEndInBytes) {
  CAdjustUploadDlg dialog(2, 0x0000FF, 0x00FF00);
  // 1572864 bytes are 1.5 megabytes, the maximum shown. 524288 bytes are 0.5, where the
  // highlighted part of the range control ends.
  dialog.SetRange(1572864, 524288);
  ModalScope scope([](platform::Dialog& d) {
    auto& dlg = static_cast<CAdjustUploadDlg&>(d);
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Upload again with new buffer settings");
    EXPECT_EQ(dlg.GetDlgItemText(kMaxText), "1.5");
    EXPECT_EQ(dlg.GetDlgItemText(kFromText), "  0.0");
    EXPECT_EQ(dlg.GetDlgItemText(kToText), "  1.5");
    EXPECT_EQ(dlg.GetDlgItemText(kTotalText), "  1.5");
    EXPECT_DOUBLE_EQ(dlg.RangeControl()->HighlightEnd(), 0.5);
    EXPECT_FALSE(dlg.GetDlgItem(kFlush)->isVisibleTo(&dlg));
    dlg.RangeControl()->SetSelection(0.2, 0.7);
    // The texts and the byte range follow the control only through this call, so it comes after
    // the selection is set.
    dlg.OnRangeChanged();
    EXPECT_EQ(dlg.GetDlgItemText(kTotalText), "  0.5");
    dlg.ClickButton(kUploadSelection);
    return 0;
  });
  dialog.DoModal();
  EXPECT_EQ(dialog.Result(), 1);
  // 0.2 megabytes are 209715.2 bytes and 0.7 are 734003.2; whole bytes are kept.
  EXPECT_EQ(dialog.GetRangeStart(), 209715u);
  EXPECT_EQ(dialog.GetRangeEnd(), 734003u);

  // Full buffer brings the whole range back.
  dialog.OnFullBuffer();
  EXPECT_EQ(dialog.GetRangeStart(), 0u);
  EXPECT_EQ(dialog.GetRangeEnd(), 1572864u);
}

TEST(AdjustUploadDlg, AbortFormShowsOnlyItsButtonsAndAnswersByButton) {
  const std::pair<std::uint32_t, int> cases[] = {{kStop, 6}, {kFlush, 7}, {kContinue, 2}};
  for (const auto& [button, result] : cases) {
    CAdjustUploadDlg dialog(1, 0, 0);
    dialog.SetRange(0x200000, 0x100000);
    // The capture names the variable anew because a structured binding cannot be captured directly
    // before C++20.
    ModalScope scope([button = button](platform::Dialog& d) {
      EXPECT_EQ(d.windowTitle().toStdString(), "Abort or continue uploading");
      for (std::uint32_t id : {kRangeGroup, kUploadSelection, kFullBuffer, kFromText})
        EXPECT_FALSE(d.GetDlgItem(id)->isVisibleTo(&d)) << id;
      EXPECT_TRUE(d.GetDlgItem(kStop)->isVisibleTo(&d));
      d.ClickButton(button);
      return 0;
    });
    dialog.DoModal();
    EXPECT_EQ(dialog.Result(), result) << button;
  }
  // Both parts: Cancel of the range part cannot be used.
  CAdjustUploadDlg both(0, 0, 0);
  both.SetRange(0x200000, 0x100000);
  ModalScope scope([](platform::Dialog& d) {
    EXPECT_FALSE(d.GetDlgItem(kRangeCancel)->isEnabled());
    EXPECT_TRUE(d.GetDlgItem(kStop)->isVisibleTo(&d));
    return platform::IDCANCEL;
  });
  both.DoModal();
  // Leaving by Cancel gives the same answer as the Continue button, 2.
  EXPECT_EQ(both.Result(), 2);
}

TEST(AdjustUploadDlg, ARangeReachingTheRoundedMaximumTakesEveryRecordedByte) {
  const struct {
    std::uint64_t total;
    const char* shown;
  } cases[] = {{40000, "0.0"}, {1600, "0.0"}, {1520000, "1.4"}, {1600000, "1.5"}};
  // 1600000 bytes are 1.526 megabytes, shown as 1.5. Converting 1.5 back would give 1572864 and
  // drop the last 27136 bytes, so an end at the shown maximum must stand for the exact total.
  for (const auto& c : cases) {
    CAdjustUploadDlg dialog(2, 0, 0);
    dialog.SetRange(c.total, 0);
    ModalScope scope([&](platform::Dialog& d) {
      auto& dlg = static_cast<CAdjustUploadDlg&>(d);
      EXPECT_EQ(dlg.GetDlgItemText(kMaxText), c.shown) << c.total;
      dlg.ClickButton(kFullBuffer);
      dlg.ClickButton(kUploadSelection);
      return 0;
    });
    dialog.DoModal();
    EXPECT_EQ(dialog.Result(), 1);
    EXPECT_EQ(dialog.GetRangeStart(), 0u) << c.total;
    EXPECT_EQ(dialog.GetRangeEnd(), c.total) << c.total;
  }
  // A range short of the maximum keeps its one decimal; one that starts
  // at the maximum takes nothing.
  CAdjustUploadDlg dialog(2, 0, 0);
  dialog.SetRange(1600000, 0);
  std::vector<std::uint64_t> ends;
  ModalScope scope([&](platform::Dialog&) {
    // The first range converts plainly to 524288 and 1258291. In the second both ends sit at the
    // shown maximum, so both become 1600000 and the range is empty.
    for (auto [from, to] : {std::pair{0.5, 1.2}, std::pair{1.5, 1.5}}) {
      dialog.RangeControl()->SetSelection(from, to);
      dialog.OnRangeChanged();
      // Each change overwrites the range, so both ends are noted before the next selection.
      ends.push_back(dialog.GetRangeStart());
      ends.push_back(dialog.GetRangeEnd());
    }
    return 0;
  });
  dialog.DoModal();
  EXPECT_EQ(ends, (std::vector<std::uint64_t>{524288, 1258291, 1600000, 1600000}));
}
