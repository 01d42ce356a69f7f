#include "app/MainFrameServices_p.h"

#include "app/CMainFrame.h"
#include "documents/CAnalyzerDoc.h"
#include "generator/CUsbGenDocument.h"
#include "generator/ui/CGenSaveAsDialog.h"
#include "platform/ui/DocTemplate.h"
#include "search/CSearchOptions.h"
#include "traceview/CAllMarkersDlg.h"
#include "traceview/CTraceView.h"
#include "traceview/DataBlockCommands.h"
#include "traceview/CExternalDataDlg.h"
#include "traceview/CViewRawDlg.h"
#include "traceview/CRawBitsDlg.h"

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

bool MainFrameTraceViewServices::RunExportDialog(CTraceView& view, LevelItemId& start) {
  CExportDataDlg dlg(&view);
  dlg.SetSettings(&exportSettings_);
  if (dlg.DoModal() != platform::IDOK) return false;
  exportSettings_.valid = 1;
  return true;
}

bool MainFrameTraceViewServices::SaveAs(CAnalyzerDoc& document, CViewSettings* model) {
  auto* generator = dynamic_cast<CUsbGenDocument*>(&document);
  if (generator == nullptr) return CTraceViewServices::SaveAs(document, model);
  std::string name = "Varnel USB Generator Files (*.utg)", extension = ".utg";
  if (auto* docTemplate = dynamic_cast<platform::DocTemplate*>(document.Host())) {
    docTemplate->GetDocString(name, platform::DocTemplate::filterName);
    docTemplate->GetDocString(extension, platform::DocTemplate::filterExt);
  }
  RunGeneratorSaveAs(*generator, name, extension);
  return true;  // cancelled or failed included: the user was told
}
void MainFrameChildFrameHost::RunDisplayOptions(CChildFrame& frame) { frame_.RunDisplayOptions(&frame); }

int MainFrameTraceViewServices::RunAllMarkersDialog(CTraceView& view, int mode) {
  CAnalyzerDoc* document = view.GetTraceDocument();
  if (document == nullptr) return -1;
  CAllMarkersDlg dialog(view, *document, mode);
  dialog.DoModal();
  return dialog.GetSelectedMarker();
}

void MainFrameTraceViewServices::RunDataBlockDialog(CTraceView& view, CCell& cell) {
  RunCellDataBlockDialog(view, cell);
}

void MainFrameTraceViewServices::RunRawDataDialog(CTraceView& view, CTraceLine& row) {
  if (CAnalyzerDoc* document = view.GetTraceDocument()) CViewRawDlg(&view, view, *document, row).DoModal();
}

void MainFrameTraceViewServices::RunExternalDataDialog(CTraceView& view, CTraceLine& row) {
  if (CAnalyzerDoc* document = view.GetTraceDocument()) CExternalDataDlg(&view, view, *document, row).DoModal();
}

void MainFrameTraceViewServices::RunRawBitsDialog(CTraceView& view, CTraceLine& row) {
  if (CAnalyzerDoc* document = view.GetTraceDocument()) CRawBitsDlg(&view, view, *document, row).DoModal();
}
