/*
 * Passes the sheet's requests on to one trace frame, looking up its model and panes at each call
 * so that a missing one is skipped or counts as not shown, and runs the sheet itself.
 */
#include "displayoptions/dialogs/ChildFrameOptionsLink.h"

#include "controls/CCoreDockingControlBar.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "trace/CViewSettings.h"
#include "traceview/CChildFrame.h"

namespace {

// isHidden() reflects an explicit hide, so a pane inside a window that is not yet visible still
// counts as shown.
bool IsShown(const CCoreDockingControlBar* pane) { return pane != nullptr && !pane->isHidden(); }

}  // namespace

void ChildFrameOptionsLink::StopModelJob() {
  if (CViewSettings* model = frame_.GetViewSettings()) model->CancelJob(false);
}

void ChildFrameOptionsLink::Broadcast(std::uint32_t message) { frame_.BroadcastToPanes(message, 0, 0); }

void ChildFrameOptionsLink::SendCommand(std::uint32_t id) { frame_.SendCommand(id); }

void ChildFrameOptionsLink::ShowNavigator(bool show) {
  if (CCoreDockingControlBar* pane = frame_.GetNavigatorPane()) {
    if (show != IsShown(pane)) frame_.ShowPane(pane, show, false);
    // Focus moves even when the pane was already shown and ShowPane was skipped.
    if (show && pane->widget() != nullptr) pane->widget()->setFocus();
  }
}

bool ChildFrameOptionsLink::IsReportPaneShown() const { return IsShown(frame_.GetTrafficSummaryPane()); }

bool ChildFrameOptionsLink::IsErrorReportSelected() const { return frame_.IsErrorReportSelected(); }

bool ChildFrameOptionsLink::IsBusUtilizationShown() const { return IsShown(frame_.GetBusUtilizationPane()); }

int RunDisplayOptionsSheet(CChildFrame* frame, CDispOptionsMainLink& main, QWidget* parent) {
  CDisplayOptions* target = frame != nullptr ? frame->GetDisplayOptions() : main.GetDefaultOptions();
  if (target == nullptr) return 0;
  // Declared before the sheet, so it is destroyed after it; stays null when the default options
  // are edited.
  std::unique_ptr<ChildFrameOptionsLink> link;
  if (frame != nullptr) link = std::make_unique<ChildFrameOptionsLink>(*frame);
  CUsbDispOptionsPSheetEx sheet("Display Options", link.get(), target, &main, 0, parent);
  return sheet.DoModal();
}
