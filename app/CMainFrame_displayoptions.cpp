// The main frame's side of the display-options sheet: its default options
// and its windows that the sheet's Apply shows or hides.
#include "app/CMainFrame.h"
#include "displayoptions/dialogs/ChildFrameOptionsLink.h"
#include "traceview/CChildFrame.h"

namespace {

class MainFrameOptionsLink : public CDispOptionsMainLink {
 public:
  explicit MainFrameOptionsLink(CMainFrame& frame) : frame_(frame) {}
  CUsbDisplayOptions* GetDefaultOptions() override { return frame_.GetDefaultDisplayOptions(); }
  // The timing calculator is a dialog of the trace, not a main-frame window.
  bool IsTimingCalculatorShown() const override { return false; }
  bool IsRealTimeStatisticsShown() const override { return frame_.IsRealTimeStatisticsShown(); }
  bool HasRealTimeStatistics() const override { return frame_.HasRealTimeStatistics(); }
  void SendCommand(std::uint32_t id) override { frame_.OnCommand(id); }

 private:
  CMainFrame& frame_;
};

}  // namespace

void CMainFrame::RunDisplayOptions(CChildFrame* frame) {
  MainFrameOptionsLink link(*this);
  RunDisplayOptionsSheet(frame, link, this);
}
