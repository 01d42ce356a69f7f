// "Transaction Test Dialog", a developer dialog: picks one item ("Dun") and
// an operation on it (hide, show again, collapse, expand) that the trace
// view applies through its level model, and compares the order of two
// items in the record store. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/Dialog.h"
#include "trace/LevelItemId.h"

class CAnalyzerDoc;
class CTraceItemPicker;
class CTraceView;

class CTraceTestDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplateId = 218;
  static constexpr std::uint32_t kExerciseGroupId = 1125;
  static constexpr std::uint32_t kFirstGroupId = 1126;
  static constexpr std::uint32_t kSecondGroupId = 1127;
  static constexpr std::uint32_t kHideId = 1700;  // 1700-1703: hide, unhide, collapse, expand
  static constexpr std::uint32_t kCompareId = 2626;
  static constexpr std::uint32_t kResultId = 1400;

  CTraceTestDlg(QWidget* parent, CAnalyzerDoc& document, CTraceView* view);
  ~CTraceTestDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCompare();

  // After OK: 0 hide, 1 show again, 2 collapse, 3 expand; and the item.
  int GetAction() const { return action_; }
  LevelItemId GetItem() const { return item_; }
  CTraceItemPicker* Picker(int index) const;

 private:
  CAnalyzerDoc& document_;
  CTraceView* view_;
  std::unique_ptr<CTraceItemPicker> pickers_[3];
  int action_ = 0;
  LevelItemId item_ = kNoItem;
};
