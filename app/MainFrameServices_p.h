// What the trace views and their child frames ask of the main frame: its
// search options and search-direction pane (the trace views' services), and the state of the recording (the child frames'
// host). The USB main frame installs both for its life. User-interface
// thread.
#pragma once

#include "traceview/CChildFrameHost.h"
#include "traceview/CExportDataDlg.h"
#include "traceview/CTraceViewServices.h"

class CMainFrame;

class MainFrameTraceViewServices : public CTraceViewServices {
 public:
  explicit MainFrameTraceViewServices(CMainFrame& frame) : frame_(frame) {}
  CSearchOptions* GetSearchOptions() override;
  void SetSearchDirectionPane(int forward) override;
  // "Export Data": the choice is kept for the next export.
  bool RunExportDialog(CTraceView& view, LevelItemId& start) override;
  // "Export Data to Screen" and other texts in the text-report dialog.
  void RunTextReportDialog(CTraceView& view, const std::string& title, const std::string& text) override;
  // Generator documents save through their own Save As (with the files
  // they include); trace documents through the save dialog of a range.
  bool SaveAs(CAnalyzerDoc& document, CViewSettings* model) override;
  ExportDataSettings& ExportSettings() { return exportSettings_; }
  int RunAllMarkersDialog(CTraceView& view, int mode) override;
  // The trace view's data dialogs (data block, raw packet, external data).
  void RunDataBlockDialog(CTraceView& view, CCell& cell) override;
  bool HasDataBlockDialog() const override { return true; }
  void RunRawDataDialog(CTraceView& view, CTraceLine& row) override;
  void RunExternalDataDialog(CTraceView& view, CTraceLine& row) override;
  void RunRawBitsDialog(CTraceView& view, CTraceLine& row) override;
  void RunGoToItemDialog(CTraceView& view, const std::string& word) override;
  void RunGoToTimeDialog(CTraceView& view, bool absolute, LevelItemId item, bool after,
                         const std::vector<std::string>& units) override;
  bool RunItemTestDialog(CTraceView& view, ItemTestChoice& choice) override;
  // "GetNextDun vs. GetNextDunEx" (command 227) on the view's trace.
  void RunRecordStoreTestDialog(CTraceView& view) override;
  CTraceTimingWindow* CreateTimingWindow(CTraceView& view) override;
  bool HasTimingWindow() const override { return true; }
  // "Channel Settings" of the trace, as its recording options hold them.
  void RunChannelSettingsDialog(CAnalyzerDoc& document, int channel) override;
  bool HasChannelSettingsDialog() const override { return true; }

 private:  // state
  CMainFrame& frame_;
  ExportDataSettings exportSettings_;
};

class MainFrameChildFrameHost : public CChildFrameHost {
 public:
  explicit MainFrameChildFrameHost(CMainFrame& frame) : frame_(frame) {}
  int GetRecordingState() override;
  void RefreshLevelButton(std::uint32_t command, LevelMask visible, LevelMask blink,
                          const CDisplayOptions* options) override;
  void RunDisplayOptions(CChildFrame& frame) override;

 private:  // state
  CMainFrame& frame_;
};
