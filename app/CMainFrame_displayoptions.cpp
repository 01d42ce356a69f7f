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
  // Neither window exists in this program yet: both count as hidden.
  bool IsTimingCalculatorShown() const override { return false; }
  bool IsRealTimeStatisticsShown() const override { return false; }
  void SendCommand(std::uint32_t id) override { frame_.OnCommand(id); }

 private:
  CMainFrame& frame_;
};

}  // namespace

void CMainFrame::RunDisplayOptions(CChildFrame* frame) {
  MainFrameOptionsLink link(*this);
  RunDisplayOptionsSheet(frame, link, this);
}
