// What trace views ask of the program around them: the main frame's search
// options, its search-direction pane and modal state, the document's search
// and find-all jobs, and the dialogs that other parts of the program supply
// (go to item and time, all markers, item data, channel settings, export,
// the developer dialogs). The program installs its own services; until then
// (and in tests) the stand-in answers: its own search options, the
// document's own search and find-all job, and no dialog, except the marker
// text, which it asks in a small dialog of its own. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "trace/LevelItemId.h"

class CAnalyzerDoc;
class CCell;
class CSearchOptions;
class CTraceLine;
class CTraceView;
class CViewSettings;
class QWidget;

// The range a timing calculation runs over.
struct TraceTimingRange {
  LevelItemId first = kNoItem;
  LevelItemId last = kNoItem;
};

// The timing-calculations window that a derived view creates.
class CTraceTimingWindow {
 public:
  virtual ~CTraceTimingWindow() = default;
  virtual QWidget* Window() = 0;
  virtual void Refresh() = 0;
  virtual void SetItemRange(const TraceTimingRange& range, bool redraw) = 0;
  virtual void Recalculate() = 0;
  // The window of its view goes: it hides, which the user did not ask for.
  virtual void HideWithOwner() = 0;
  // Whether the levels of an item are ones the calculations accept.
  virtual bool AcceptsLevel(int level) { return level >= 0 && level <= 3; }
};

// The choice of the developers' item-test dialog.
struct ItemTestChoice {
  LevelItemId item = kNoItem;
  int operation = 0;  // 0 hide, 1 show again, 2 collapse, 3 expand
};

class CTraceViewServices {
 public:  // user-interface thread
  CTraceViewServices();
  virtual ~CTraceViewServices();

  // ---- main frame ----
  // The main frame's search options (never null).
  virtual CSearchOptions* GetSearchOptions();
  // "Search: Fwd" or "Search: Bwd" in the status bar.
  virtual void SetSearchDirectionPane(int forward) {}
  // The main frame runs a modal loop (its modal-state counter is not 0).
  virtual bool IsInModalState() { return false; }

  // ---- document jobs ----
  // The next match of the options from the start item in their direction
  // over the view's level model; -1 when there is none.
  virtual LevelItemId SearchJob(CAnalyzerDoc& document, LevelItemId start, CSearchOptions& options,
                                CViewSettings* model);
  // Find-all: hides in the model every item that does not match.
  virtual void HideJob(CAnalyzerDoc& document, CSearchOptions& criteria, CViewSettings* model,
                       CViewSettings* sourceModel);
  // Save As with the view's level model; false when the program has no such
  // save (the view then uses the document's plain Save As).
  virtual bool SaveAs(CAnalyzerDoc& document, CViewSettings* model) { return false; }
  // The script file and line that made an item of a generator document.
  virtual bool GetScriptLocation(CAnalyzerDoc& document, LevelItemId item, std::string& path, int& line);
  virtual void ExportData(CAnalyzerDoc& document, LevelItemId start) {}
  // The trace view's "Timing Calculator" window; null when the program has none.
  virtual CTraceTimingWindow* CreateTimingWindow(CTraceView& view) { return nullptr; }
  virtual bool HasTimingWindow() const { return false; }

  // ---- dialogs (each answers whether the user confirmed) ----
  // Multi-line text of at most `limit` characters under a title.
  virtual bool AskText(QWidget* parent, const std::string& title, std::string& text, int limit) { return false; }
  // "Go to Trace Item" titled "Go to " + word.
  virtual void RunGoToItemDialog(CTraceView& view, const std::string& word) {}
  // "Go To Time" with the view's time units (absolute, or before or after
  // an item).
  virtual void RunGoToTimeDialog(CTraceView& view, bool absolute, LevelItemId item, bool after,
                                 const std::vector<std::string>& units) {}
  // "All Markers": the chosen marker's index, -1 when none.
  virtual int RunAllMarkersDialog(CTraceView& view, int mode) { return -1; }
  virtual void RunDataBlockDialog(CTraceView& view, CCell& cell) {}
  // Whether RunDataBlockDialog shows a dialog (its menu item is grey
  // otherwise).
  virtual bool HasDataBlockDialog() const { return false; }
  virtual void RunRawDataDialog(CTraceView& view, CTraceLine& row) {}
  // The raw-bits dialog of a packet row.
  virtual void RunRawBitsDialog(CTraceView& view, CTraceLine& row) {}
  virtual void RunExternalDataDialog(CTraceView& view, CTraceLine& row) {}
  // Channel settings of the document, a channel preselected (-1 none).
  virtual void RunChannelSettingsDialog(CAnalyzerDoc& document, int channel) {}
  // Whether RunChannelSettingsDialog shows a dialog (its menu item is grey
  // otherwise).
  virtual bool HasChannelSettingsDialog() const { return false; }
  // The data export dialog; the chosen start item in `start`.
  virtual bool RunExportDialog(CTraceView& view, LevelItemId& start) { return false; }
  // A text shown in the program's modal text-report dialog under a title.
  virtual void RunTextReportDialog(CTraceView& view, const std::string& title, const std::string& text) {}
  virtual bool RunItemTestDialog(CTraceView& view, ItemTestChoice& choice) { return false; }
  virtual void RunRecordStoreTestDialog(CTraceView& view) {}

 private:  // state
  std::unique_ptr<CSearchOptions> searchOptions_;
};

// The services of the running program (the stand-in until one is
// installed); installing null brings the stand-in back.
CTraceViewServices& GetTraceViewServices();
void SetTraceViewServices(CTraceViewServices* services);
