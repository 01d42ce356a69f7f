// What a trace view asks of the child frame that holds it: the frame's level
// model and display options, the broadcasts to the frame's windows, and the
// side panes the view drives (navigator, bus utilisation, traffic summary,
// script editor, a second frame for find results). The child frame
// implements it; tests use a fake. User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Messages.h"
#include "trace/LevelItemId.h"

class CBusTimeStamp;
class CDisplayOptions;
class CNavModel;
class CSearchOptions;
class CTraceView;
class CViewSettings;
namespace platform {
class Document;
}

class CTraceViewFrameLink {
 public:  // user-interface thread
  virtual ~CTraceViewFrameLink() = default;

  // The frame's level model of the view (null before the frame made it) and
  // the frame's own display options.
  virtual CViewSettings* GetViewSettings() = 0;
  virtual CDisplayOptions* GetDisplayOptions() = 0;
  // Sends a view message to the frame itself, its view and its panes.
  virtual void BroadcastToPanes(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) = 0;
  // The frame shows a generator document.
  virtual bool IsGeneratorDocument() { return false; }
  // The first update: the frame attaches the document to its level model.
  virtual void AttachDocumentToLevelModel() {}

  // Navigator pane: the view it follows, the marker of the top row (position
  // 0..3000 and the packet), the document's navigator model and the table of
  // 3000 sample items.
  virtual void SetNavigatorView(CTraceView* view) {}
  virtual void SetNavigatorPosition(int position, LevelItemId packet) {}
  virtual void SetNavigatorModel(CNavModel* model) {}
  virtual void SetNavigatorSamples(const std::vector<LevelItemId>& samples) {}
  // Bus-utilisation pane: whether it follows trace times, and moves its
  // graph to a trace time.
  virtual bool ShowsTraceTime() { return false; }
  virtual void ShowTraceTime(const CBusTimeStamp& time) {}
  // Traffic-summary pane: whether it is shown; a new report for the trace's
  // current range, or an empty one.
  virtual bool IsTrafficSummaryVisible() { return false; }
  virtual void RebuildTrafficSummary() {}
  virtual void ClearTrafficSummary() {}
  // Script editor pane of generator documents: shows and focuses the pane
  // and opens a script at a line.
  virtual void OpenScriptAt(const std::string& path, int line) {}
  // Shows the splitter's tools column (generator documents).
  virtual void ShowToolsColumn() {}
  // The frame reads the document again once the current message is done
  // (message 0x8069 with the document).
  virtual void PostReloadDocument(platform::Document* document) {}
  // Find with results in a new window: a new frame of the document whose
  // view hides what does not match the options.
  virtual void ShowMatchesInNewFrame(CSearchOptions& options) {}
};
