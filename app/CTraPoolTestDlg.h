// "GetNextDun vs. GetNextDunEx": a diagnostic dialog that times the record
// store's and the level model's walks over display units and checks that
// the plain and the fast walk visit the same units. Opened by command 227
// (offered under Customize while "Debug" is on). User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/Dialog.h"
#include "trace/LevelItemId.h"

class CAnalyzerDoc;
class CViewSettings;
class QWidget;

namespace dunwalk {

using Step = std::function<LevelItemId(LevelItemId)>;

// Calls `next` from `from` until the call on `to` or a result of -1; the
// number of calls (the first is always made).
long CountUnits(const Step& next, LevelItemId from, LevelItemId to);

// Walks both steps side by side, each from its own previous result; each
// difference is shown to `onDifference` with the plain result, the fast
// result and the fast walk's previous result; stops at -1 or `to`, or after
// the first difference when `stopAtFirst` is set. The number of units and
// whether the walks agreed.
struct Comparison {
  long units = 0;
  bool identical = true;
};
using DifferenceHandler = std::function<void(LevelItemId plain, LevelItemId fast, LevelItemId fastPrevious)>;
Comparison Compare(const Step& plain, const Step& fast, LevelItemId from, LevelItemId to,
                   const DifferenceHandler& onDifference, bool stopAtFirst);

// The texts of the reports.
std::string TimingReport(const std::string& name, long ms, long units);
std::string ComparisonReport(long ms, const Comparison& result);
std::string DifferenceQuestion(LevelItemId plain, LevelItemId fast, LevelItemId fastPrevious);

}  // namespace dunwalk

class CTraPoolTestDlg : public platform::Dialog {
 public:
  static constexpr std::uint32_t kTemplateId = 227;
  static constexpr std::uint32_t kFrom = 2692, kTo = 2693, kStoreDun = 2689, kStoreDunEx = 2690,
                                 kStorePortability = 2691, kModelDun = 2694, kModelDunEx = 2695,
                                 kModelPortability = 2696, kRedraw = 2698;

  // Cancels the level model's running job and waits for it.
  CTraPoolTestDlg(CAnalyzerDoc* document, CViewSettings* model, QWidget* view);

  void DoDataExchange(platform::DataExchange& dx) override;
  LevelItemId from = 0;
  LevelItemId to = 0;
  // The last report shown.
  const std::string& LastReport() const { return lastReport_; }

 private:
  void Run(std::uint32_t button);
  void FitButtonCaptions();
  void Report(const std::string& text);
  CAnalyzerDoc* document_;
  CViewSettings* model_;
  QWidget* view_;
  std::string lastReport_;
};
