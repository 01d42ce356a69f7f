// Dialog 270, "Adjust Uploading": while an upload is paused the user
// chooses a new range of the recorded data to upload, or how to abort; in
// its range-only form it picks the range of an Upload Again. Sizes are
// shown in MB with one decimal. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/ui/Dialog.h"

class CRangeSelectorCtrl;

namespace adjust_upload_ids {
constexpr std::uint32_t kAdjustUploadDialog = 270;
constexpr std::uint32_t kRangeGroup = 1505, kFromLabel = 1510, kToLabel = 1509, kTotalLabel = 1506, kMbLabel = 1507,
                        kZeroLabel = 1508;
constexpr std::uint32_t kFromText = 1150, kToText = 1151, kTotalText = 1152, kMaxText = 1153, kFullBuffer = 1154;
constexpr std::uint32_t kUploadSelection = 3011, kRangeCancel = 3012;
constexpr std::uint32_t kAbortGroup = 1500, kSelectOption = 1501, kStopNote = 1502, kContinueNote = 1503,
                        kFlushNote = 1504;
constexpr std::uint32_t kStop = 6, kContinue = 2, kFlush = 7;
constexpr std::uint32_t kRangeControl = 2000;  // the range selector (its window id is 2)
}  // namespace adjust_upload_ids

class CAdjustUploadDlg : public platform::Dialog {
 public:
  // mode: 0 both parts, 1 the abort part only, 2 the range part only.
  CAdjustUploadDlg(int mode, COLORREF preTrigger, COLORREF postTrigger, QWidget* parent = nullptr);

  void SetRange(std::uint64_t totalBytes, std::uint64_t preTriggerBytes);
  // The chosen range in bytes: one decimal of a MB, except that a range
  // reaching the maximum ends at the last recorded byte (the maximum is
  // only shown rounded), and no end lies beyond it.
  std::uint64_t GetRangeStart() const;
  std::uint64_t GetRangeEnd() const;
  // 1 upload selection, 6 stop, 7 flush, 2 continue / cancel / closed.
  int Result() const { return result_; }
  CRangeSelectorCtrl* RangeControl() const { return range_; }

  // The range control moved: its selection becomes the range.
  void OnRangeChanged();
  void OnFullBuffer();

 protected:
  bool OnInitDialog() override;

 private:
  void ShowRange();
  int mode_;
  COLORREF pre_, post_;
  int result_ = 2;
  double min_ = 0.0, max_ = 0.0, mark_ = 0.0, from_ = 0.0, to_ = 0.0;
  std::uint64_t totalBytes_ = 0;
  std::uint64_t ToBytes(double mb) const;
  CRangeSelectorCtrl* range_ = nullptr;
};
