// "Go to Trace Item": the user names an item by level and number (or by a
// marker) and the trace view goes to it. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/Dialog.h"
#include "trace/LevelItemId.h"

class CAnalyzerDoc;
class CTraceItemPicker;
class CTraceView;

class CGoToItemDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplateId = 205;
  static constexpr std::uint32_t kPickerAreaId = 1125;

  // word: "Packet/Transaction/Transfer" or "Segment/Packet" (the title is
  // "Go to " + word).
  CGoToItemDlg(CTraceView& view, const std::string& word);
  ~CGoToItemDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  CTraceItemPicker* Picker() const { return picker_.get(); }
  // The item gone to after OK.
  LevelItemId GetItem() const { return item_; }

 private:
  CTraceView& view_;
  CAnalyzerDoc* document_;
  std::string title_;
  std::unique_ptr<CTraceItemPicker> picker_;
  LevelItemId item_ = kNoItem;
};
