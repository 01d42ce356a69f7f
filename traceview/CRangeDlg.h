// The From/To range dialog: the first and the last item of a range, each by
// level and number (or marker), with "Reset Range to Whole Trace". Printing,
// the graphs, the reports, the exports and the view's range commands open
// it. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/Dialog.h"
#include "trace/LevelItemId.h"

class CAnalyzerDoc;
class CTraceItemPicker;

class CRangeDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplateId = 219;
  static constexpr std::uint32_t kFromAreaId = 2450;
  static constexpr std::uint32_t kToAreaId = 2460;
  static constexpr std::uint32_t kResetId = 1770;

  // sameLevel: From and To must be on one level; packetsOnly: Reset Range
  // uses the packet level alone.
  CRangeDlg(QWidget* parent, CAnalyzerDoc* document, const std::string& caption, LevelItemId from, LevelItemId to,
            bool sameLevel = false, bool packetsOnly = false);
  ~CRangeDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  void OnResetRange();

  // The range after OK (From before To).
  LevelItemId GetFrom() const { return from_; }
  LevelItemId GetTo() const { return to_; }
  CTraceItemPicker* FromPicker() const { return fromPicker_.get(); }
  CTraceItemPicker* ToPicker() const { return toPicker_.get(); }

 private:
  CAnalyzerDoc* document_;
  std::unique_ptr<CTraceItemPicker> fromPicker_;
  std::unique_ptr<CTraceItemPicker> toPicker_;
  LevelItemId from_;
  LevelItemId to_;
  std::string caption_;
  bool sameLevel_;
  bool packetsOnly_;
};
