/*
 * Lets the user choose a byte range through a control that works in MB rounded to one decimal.
 * SetRange has to run before the dialog initialises, because OnInitDialog hands the stored limits,
 * selection and mark to the range control. After that, a move in the control or the full-buffer
 * button changes from_ and to_, and the texts are written again from them. The buttons that close
 * the dialog store their result code first, and the getters turn the stored range back into bytes.
 */
#include "app/CAdjustUploadDlg.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "controls/CRangeSelectorCtrl.h"
#include "trace/WindowMessageIds.h"

using namespace adjust_upload_ids;
using platform::ControlKind;

namespace {

// One MB is 1,048,576 bytes here, so the smallest step of the range, 0.1 MB, is about 104,858
// bytes.
constexpr double kMb = 0x100000;

platform::DialogTemplate Template() {
  platform::DialogTemplate t;
  t.id = kAdjustUploadDialog;
  t.caption = "Adjust Uploading";
  // The range part: the scale between "0" and the maximum, the chosen
  // range and its total, and the range part's buttons; the abort part: one
  // button a row with what it does beside it.
  t.controls = {
      {kRangeGroup, ControlKind::GroupBox, "Select new upload range within the recorded buffer"},
      {kZeroLabel, ControlKind::Static, "0"},
      platform::Beside({kRangeControl, ControlKind::Placeholder, "", {}}),
      platform::Beside({kMaxText, ControlKind::Static, "MAX", {}}),
      {kFromLabel, ControlKind::Static, "From"},
      platform::Beside({kFromText, ControlKind::Static, "", {}}),
      platform::Beside({kToLabel, ControlKind::Static, "to", {}}),
      platform::Beside({kToText, ControlKind::Static, "", {}}),
      platform::Beside({kTotalLabel, ControlKind::Static, "Total upload", {}}),
      platform::Beside({kTotalText, ControlKind::Static, "", {}}),
      platform::Beside({kMbLabel, ControlKind::Static, "MB", {}}),
      {kFullBuffer, ControlKind::Button, "Full &buffer"},
      platform::Beside({kUploadSelection, ControlKind::DefButton, "Upload &Selection", {}}),
      platform::Beside({kRangeCancel, ControlKind::Button, "Cancel", {}}),
      platform::GroupEnd(),
      {kAbortGroup, ControlKind::GroupBox, "Abort Upload?"},
      {kSelectOption, ControlKind::Static, "Select an option:"},
      {kStop, ControlKind::Button, "&Stop"},
      platform::Beside({kStopNote, ControlKind::Static, ", but preserve existing uploaded data", {}}),
      {kContinue, ControlKind::Button, "&Continue"},
      platform::Beside({kContinueNote, ControlKind::Static, "as if Abort not initiated", {}}),
      {kFlush, ControlKind::Button, "&Flush"},
      platform::Beside({kFlushNote, ControlKind::Static, "data and cancel trace completely", {}}),
      platform::GroupEnd(),
  };
  return t;
}

// Rounds before formatting, so that the text shows the same decimal that ToBytes works with. The
// width in "%5.1f" pads short numbers with spaces on the left.
std::string Mb(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, RoundToDigits(value, 1));
  return text;
}

}  // namespace

CAdjustUploadDlg::CAdjustUploadDlg(int mode, COLORREF preTrigger, COLORREF postTrigger, QWidget* parent)
    : platform::Dialog(Template(), parent), mode_(mode), pre_(preTrigger), post_(postTrigger) {
  // Builds a click handler that stores the result code before it ends the dialog. Because result_
  // starts as 2, a dialog closed without one of these buttons reads as continue.
  auto choose = [this](int result, bool ok) {
    return [this, result, ok] {
      result_ = result;
      if (ok) EndDialog(platform::IDOK);
      else EndDialog(platform::IDCANCEL);
    };
  };
  OnControl(kUploadSelection, platform::BN_CLICKED, choose(1, true));
  OnControl(kStop, platform::BN_CLICKED, choose(6, true));
  OnControl(kFlush, platform::BN_CLICKED, choose(7, true));
  OnControl(kContinue, platform::BN_CLICKED, choose(2, false));
  OnControl(kRangeCancel, platform::BN_CLICKED, choose(2, false));
  OnControl(kFullBuffer, platform::BN_CLICKED, [this] { OnFullBuffer(); });
  OnMessage(kMsgRangeSelectorChanged, [this](platform::WPARAM, platform::LPARAM) {
    OnRangeChanged();
    return 0;
  });
}

// Call this before the dialog is shown. The chosen range starts as the whole recording: 10,000,000
// bytes are 9.54 MB, so max_ and to_ become 9.5 while totalBytes_ keeps the exact size.
void CAdjustUploadDlg::SetRange(std::uint64_t totalBytes, std::uint64_t preTriggerBytes) {
  totalBytes_ = totalBytes;
  min_ = 0.0;
  max_ = RoundToDigits(static_cast<double>(totalBytes) / kMb, 1);
  mark_ = RoundToDigits(static_cast<double>(preTriggerBytes) / kMb, 1);
  from_ = min_;
  to_ = max_;
}

// With 10,000,000 recorded bytes max_ is 9.5, so 9.5 gives all 10,000,000 bytes, while 2.0 gives
// 2,097,152.
std::uint64_t CAdjustUploadDlg::ToBytes(double mb) const {
  const double rounded = RoundToDigits(mb, 1);
  // The maximum stands for the whole recording: under 0.05 MB it shows as
  // 0.0, and it may be rounded up or down.
  if (rounded >= max_) return totalBytes_;
  // The cast drops the fraction of a byte, so 0.1 MB gives 104,857.
  return std::min(static_cast<std::uint64_t>(rounded * kMb), totalBytes_);
}

// For a recording of 30,000 bytes max_ is 0.0, and ToBytes alone would answer 30,000 for the start
// too, leaving an empty range. The test against min_ gives 0 to 30,000.
std::uint64_t CAdjustUploadDlg::GetRangeStart() const {
  // A start at the scale's 0 is the first byte, also when the maximum
  // shows as 0.0.
  return RoundToDigits(from_, 1) <= min_ ? 0 : ToBytes(from_);
}

std::uint64_t CAdjustUploadDlg::GetRangeEnd() const { return ToBytes(to_); }

void CAdjustUploadDlg::ShowRange() {
  SetDlgItemText(kFromText, Mb("%5.1f", from_));
  SetDlgItemText(kToText, Mb("%5.1f", to_));
  // The total is the difference of the two shown ends, so it agrees with them; the exact byte
  // count can differ a little when the range reaches the maximum.
  SetDlgItemText(kTotalText, Mb("%5.1f", to_ - from_));
}

bool CAdjustUploadDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  const std::uint32_t rangePart[] = {kRangeGroup, kZeroLabel, kRangeControl, kMaxText, kFromLabel, kFromText, kToLabel,
                                     kToText, kTotalLabel, kTotalText, kMbLabel, kFullBuffer, kUploadSelection,
                                     kRangeCancel};
  const std::uint32_t abortPart[] = {kAbortGroup, kSelectOption, kStop, kStopNote, kContinue, kContinueNote, kFlush,
                                     kFlushNote};
  if (mode_ == 1) {
    for (std::uint32_t id : rangePart) ShowItem(id, false);
    setWindowTitle("Abort or continue uploading");
  } else {
    // A reversed pair is put in order first, as the total would otherwise show as negative.
    if (to_ < from_) std::swap(from_, to_);
    ShowRange();
    range_ = new CRangeSelectorCtrl;
    range_->Create(QRect(30, 40, 200, 20), this, 2);
    range_->selectionColor = pre_;
    range_->highlightColor = post_;
    range_->SetRange(min_, max_);
    range_->SetSelection(from_, to_);
    range_->SetHighlightRange(0.0, mark_);
    range_->SetHighlight(true);
    // The control is registered under the id that the template gives to its placeholder.
    AddControl(kRangeControl, range_);
    range_->show();
    SetDlgItemText(kMaxText, Mb("%0.1f", max_));
    if (mode_ == 2) {
      for (std::uint32_t id : abortPart) ShowItem(id, false);
      setWindowTitle("Upload again with new buffer settings");
    } else {
      // With both parts shown, Continue already gives the same result 2 as this button.
      EnableItem(kRangeCancel, false);
    }
  }
  adjustSize();
  return true;
}

// range_ is null in mode 1, where OnInitDialog creates no control. The control's ends are rounded
// here, so that the stored range is what the texts show.
void CAdjustUploadDlg::OnRangeChanged() {
  if (range_ == nullptr) return;
  from_ = RoundToDigits(range_->SelectionStart(), 1);
  to_ = RoundToDigits(range_->SelectionEnd(), 1);
  ShowRange();
}

// Sets the stored range and texts itself, so it does not depend on the control reporting the new
// selection.
void CAdjustUploadDlg::OnFullBuffer() {
  from_ = RoundToDigits(min_, 1);
  to_ = RoundToDigits(max_, 1);
  ShowRange();
  if (range_ != nullptr) range_->SetSelection(from_, to_);
}
