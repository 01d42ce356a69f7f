// The main frame's side of the display-options sheet: its default options
// and its windows that the sheet's Apply shows or hides.
#include "app/CMainFrame.h"
#include "displayoptions/dialogs/ChildFrameOptionsLink.h"
#include "traceview/CChildFrame.h"
#include "traceview/CTraceView.h"
#include "traceview/CTraceViewServices.h"

namespace {

class MainFrameOptionsLink : public CDispOptionsMainLink {
 public:
  MainFrameOptionsLink(CMainFrame& frame, CChildFrame* child) : frame_(frame), child_(child) {}
  CUsbDisplayOptions* GetDefaultOptions() override { return frame_.GetDefaultDisplayOptions(); }
  // The timing calculator is a window of the trace's view: shown or not, it
  // is the one of the trace window the sheet edits.
  bool IsTimingCalculatorShown() const override {
    auto* view = child_ != nullptr ? dynamic_cast<CTraceView*>(child_->GetTraceView()) : nullptr;
    CTraceTimingWindow* timing = view != nullptr ? view->GetTimingWindow() : nullptr;
    return timing != nullptr && timing->Window() != nullptr && timing->Window()->isVisible();
  }
  bool IsRealTimeStatisticsShown() const override { return frame_.IsRealTimeStatisticsShown(); }
  bool HasRealTimeStatistics() const override { return frame_.HasRealTimeStatistics(); }
  void SendCommand(std::uint32_t id) override { frame_.OnCommand(id); }

 private:
  CMainFrame& frame_;
  CChildFrame* child_;
};

}  // namespace

void CMainFrame::RunDisplayOptions(CChildFrame* frame) {
  MainFrameOptionsLink link(*this, frame);
  RunDisplayOptionsSheet(frame, link, this);
}
