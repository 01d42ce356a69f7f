#include "traceview/CUsbChildFrame.h"

#include "displayoptions/CUsbDisplayOptions.h"
#include "trace/CViewSettings.h"
#include "traceview/CTraceViewRowFactory.h"
#include "traceview/CUsbTraceView.h"

namespace {

constexpr std::uint32_t kScriptInfoViewFlag = 0x100;

}  // namespace

CUsbChildFrame::CUsbChildFrame(const CUsbDisplayOptions* defaults) {
  displayOptions_ = std::make_unique<CUsbDisplayOptions>(defaults);
  CreateLevelModel();
  // Packet data fields and script-decoded information open as the options
  // say by default.
  GetViewSettings()->SetLevelDisplayFlags(0, displayOptions_->ExpandDataFields != 0);
  GetViewSettings()->SetLevelDisplayFlags(1, displayOptions_->ExpandDataFields != 0);
  displayOptions_->SetLevelViewFlags(3, kScriptInfoViewFlag, displayOptions_->ExpandScriptInfo);
}

CUsbChildFrame::~CUsbChildFrame() = default;

platform::View* CUsbChildFrame::CreateTraceView() {
  // The USB documents' rows and the end of their hiding pass come from the
  // trace view's library.
  InstallUsbTraceRowFactory();
  InstallUsbQuickHidingHook();
  return new CUsbTraceView;
}
