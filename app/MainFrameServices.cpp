#include "app/MainFrameServices_p.h"

#include "app/CMainFrame.h"
#include "documents/CAnalyzerDoc.h"
#include "traceview/CAllMarkersDlg.h"
#include "traceview/CTraceView.h"
#include "search/CSearchOptions.h"

CSearchOptions* MainFrameTraceViewServices::GetSearchOptions() {
  CSearchOptions* options = frame_.GetSearchOptions();
  return options != nullptr ? options : CTraceViewServices::GetSearchOptions();
}

void MainFrameTraceViewServices::SetSearchDirectionPane(int forward) { frame_.SetSearchDirectionPane(forward); }

int MainFrameChildFrameHost::GetRecordingState() { return frame_.GetRecordingState(); }

void MainFrameChildFrameHost::RefreshLevelButton(std::uint32_t command, LevelMask visible, LevelMask blink,
                                                 const CDisplayOptions* options) {
  frame_.RefreshLevelButton(command, visible.Bits(), blink.Bits(), options);
}

int MainFrameTraceViewServices::RunAllMarkersDialog(CTraceView& view, int mode) {
  CAnalyzerDoc* document = view.GetTraceDocument();
  if (document == nullptr) return -1;
  CAllMarkersDlg dialog(view, *document, mode);
  dialog.DoModal();
  return dialog.GetSelectedMarker();
}
