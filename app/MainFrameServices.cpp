/*
 * Answers requests of trace views and child frames by passing them to the main frame or by running
 * a dialog. The modal dialogs live only for the call, so results are copied out before they are
 * destroyed; the timing window is instead created on the heap and returned. Dialog methods that
 * get their document from the view open nothing when it has none, and those with a result then
 * return -1 or false.
 */
#include "app/MainFrameServices_p.h"
#include "app/CTimingCalcDlg.h"
#include "app/CTraPoolTestDlg.h"

#include "app/CMainFrame.h"
#include "displayoptions/dialogs/CChannelSettingsDlg.h"
#include "documents/CAnalyzerDoc.h"
#include "generator/CUsbGenDocument.h"
#include "generator/ui/CGenSaveAsDialog.h"
#include "reports/ReportDialogs.h"
#include "search/CSearchOptions.h"
#include "traceview/CAllMarkersDlg.h"
#include "traceview/CChildFrame.h"
#include "traceview/CGoToItemDlg.h"
#include "traceview/CGoToTimeDlg.h"
#include "traceview/CSaveRangeFileDlg.h"
#include "traceview/CTraceTestDlg.h"
#include "traceview/CTraceView.h"
#include "traceview/DataBlockCommands.h"
#include "traceview/CExternalDataDlg.h"
#include "traceview/CViewRawDlg.h"
#include "traceview/CRawBitsDlg.h"

CSearchOptions* MainFrameTraceViewServices::GetSearchOptions() {
  CSearchOptions* options = frame_.GetSearchOptions();
  // The frame's options come first; the base class answers only when the frame has none.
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
  // The dialog works on a member that outlives it, so the settings can carry over to the next
  // export. They are marked valid only after OK.
  dlg.SetSettings(&exportSettings_);
  if (dlg.DoModal() != platform::IDOK) return false;
  exportSettings_.valid = 1;
  return true;
}

void MainFrameTraceViewServices::RunTextReportDialog(CTraceView&, const std::string& title, const std::string& text) {
  CTextReportDlg(&frame_, title, text).DoModal();
}

bool MainFrameTraceViewServices::SaveAs(CAnalyzerDoc& document, CViewSettings* model) {
  // The type of the document picks the path: generator documents have their own save dialog, and
  // all others are saved as traces.
  auto* generator = dynamic_cast<CUsbGenDocument*>(&document);
  if (generator == nullptr) {
    // The view the command came from: the active window's, when it shows
    // this document.
    auto* child = dynamic_cast<CChildFrame*>(frame_.MDIGetActive());
    auto* view = child != nullptr ? dynamic_cast<CTraceView*>(child->GetTraceView()) : nullptr;
    // The active window may show another document, and its view must not be used for this one. The
    // save then still runs, with a null view.
    if (view != nullptr && view->GetTraceDocument() != &document) view = nullptr;
    RunTraceSaveAs(document, view, model);
    return true;  // cancelled or failed included: the user was told
  }
  RunGeneratorSaveAs(*generator);
  return true;  // cancelled or failed included: the user was told
}
void MainFrameChildFrameHost::RunDisplayOptions(CChildFrame& frame) { frame_.RunDisplayOptions(&frame); }

int MainFrameTraceViewServices::RunAllMarkersDialog(CTraceView& view, int mode) {
  CAnalyzerDoc* document = view.GetTraceDocument();
  // -1 stands for no marker, as index 0 is a real one.
  if (document == nullptr) return -1;
  CAllMarkersDlg dialog(view, *document, mode);
  dialog.DoModal();
  // Read after the dialog has closed but while the object still exists, and whatever way it was
  // closed.
  return dialog.GetSelectedMarker();
}

void MainFrameTraceViewServices::RunDataBlockDialog(CTraceView& view, CCell& cell) {
  RunCellDataBlockDialog(view, cell);
}

void MainFrameTraceViewServices::RunRawDataDialog(CTraceView& view, CTraceLine& row) {
  // The temporary dialog lives until the end of the full statement, so through the whole modal
  // loop. It works with the caller's view and row, which must stay alive that long.
  if (CAnalyzerDoc* document = view.GetTraceDocument()) CViewRawDlg(&view, view, *document, row).DoModal();
}

void MainFrameTraceViewServices::RunExternalDataDialog(CTraceView& view, CTraceLine& row) {
  if (CAnalyzerDoc* document = view.GetTraceDocument()) CExternalDataDlg(&view, view, *document, row).DoModal();
}

void MainFrameTraceViewServices::RunRawBitsDialog(CTraceView& view, CTraceLine& row) {
  if (CAnalyzerDoc* document = view.GetTraceDocument()) CRawBitsDlg(&view, view, *document, row).DoModal();
}

CTraceTimingWindow* MainFrameTraceViewServices::CreateTimingWindow(CTraceView& view) {
  // Nothing here keeps or deletes the window; the pointer goes straight to the caller.
  return new CTimingCalcDlg(view);
}

void MainFrameTraceViewServices::RunGoToItemDialog(CTraceView& view, const std::string& word) {
  if (view.GetTraceDocument() == nullptr) return;
  CGoToItemDlg dialog(view, word);
  dialog.DoModal();
}

void MainFrameTraceViewServices::RunGoToTimeDialog(CTraceView& view, bool absolute, LevelItemId item, bool after,
                                                   const std::vector<std::string>& units) {
  // The call below needs its leading ::, which selects the free function of the same name. Without
  // it the name would resolve to this method, which would call itself without end.
  if (view.GetTraceDocument() == nullptr) return;
  ::RunGoToTimeDialog(view, absolute, item, after, units);
}

bool MainFrameTraceViewServices::RunItemTestDialog(CTraceView& view, ItemTestChoice& choice) {
  CAnalyzerDoc* document = view.GetTraceDocument();
  if (document == nullptr) return false;
  CTraceTestDlg dialog(&view, *document, &view);
  // The choice is written only after OK; when false is returned it still holds what the caller put
  // in.
  if (dialog.DoModal() != platform::IDOK) return false;
  choice.item = dialog.GetItem();
  choice.operation = dialog.GetAction();
  return true;
}

void MainFrameTraceViewServices::RunRecordStoreTestDialog(CTraceView& view) {
  CAnalyzerDoc* document = view.GetTraceDocument();
  // Checked here because the dialog takes the document as a pointer, so a null one would otherwise
  // be passed on unnoticed.
  if (document == nullptr) return;
  CTraPoolTestDlg dialog(document, view.GetViewSettings(), &view);
  dialog.DoModal();
}

void MainFrameTraceViewServices::RunChannelSettingsDialog(CAnalyzerDoc& document, int channel) {
  // No view is involved, so the main frame is the parent. The result of DoModal is not used: the
  // dialog is handed the document with its channel settings and recording options, and nothing is
  // copied back afterwards.
  CChannelSettingsDlg dialog(&document, document.GetChannelSettings(), document.GetRecordingOptions(), channel, &frame_);
  dialog.DoModal();
}
