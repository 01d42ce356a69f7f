#include "app/MainFrameServices_p.h"

#include "app/CMainFrame.h"
#include "documents/CAnalyzerDoc.h"
#include "search/CSearchOptions.h"

CSearchOptions* MainFrameTraceViewServices::GetSearchOptions() {
  CSearchOptions* options = frame_.GetSearchOptions();
  return options != nullptr ? options : CTraceViewServices::GetSearchOptions();
}

void MainFrameTraceViewServices::SetSearchDirectionPane(int forward) { frame_.SetSearchDirectionPane(forward); }

LevelItemId MainFrameTraceViewServices::SearchJob(CAnalyzerDoc& document, LevelItemId start, CSearchOptions& options,
                                                  CViewSettings* model) {
  return document.SearchJob(start, -1, options, model, 1, nullptr);
}

int MainFrameChildFrameHost::GetRecordingState() { return frame_.GetRecordingState(); }
