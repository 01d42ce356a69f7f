/*
 * Passes the trace view's requests on to the child frame whose pointer it holds, without owning
 * that frame. The level model, the attaching of the document and the traffic summary's contents
 * are also cut off once the frame is closing, while display options, broadcasts and pane commands
 * still go through. Panes are looked up through the frame on each call and not remembered here, so
 * a pane that the frame does not have makes the call do nothing.
 */
#include "traceview/CTraceViewChildFrameLink.h"

#include "controls/CCoreDockingControlBar.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "generator/ui/CGenCodeFrame.h"
#include "traceview/CChildFrame.h"
#include "traceview/CNavView.h"

CViewSettings* CTraceViewChildFrameLink::GetViewSettings() {
  return frame_ != nullptr && !frame_->IsClosing() ? frame_->GetViewSettings() : nullptr;
}

CDisplayOptions* CTraceViewChildFrameLink::GetDisplayOptions() {
  return frame_ != nullptr ? frame_->GetDisplayOptions() : nullptr;
}

void CTraceViewChildFrameLink::BroadcastToPanes(std::uint32_t message, platform::WPARAM wParam,
                                                platform::LPARAM lParam) {
  if (frame_ != nullptr) frame_->BroadcastToPanes(message, wParam, lParam);
}

bool CTraceViewChildFrameLink::IsGeneratorDocument() { return frame_ != nullptr && frame_->IsGeneratorDocument(); }

void CTraceViewChildFrameLink::AttachDocumentToLevelModel() {
  if (frame_ != nullptr && !frame_->IsClosing()) frame_->AttachLevelModel(frame_->GetAnalyzerDoc());
}

namespace {

// Finds the report widget inside the traffic summary pane. The result is null when the frame is
// missing or closing, when it has no such pane, or when the pane holds a widget of another type,
// so rebuild and clear need just one test.
TraceReportPane* TrafficSummaryOf(CChildFrame* frame) {
  CCoreDockingControlBar* pane = frame != nullptr && !frame->IsClosing() ? frame->GetTrafficSummaryPane() : nullptr;
  return pane != nullptr ? dynamic_cast<TraceReportPane*>(pane->widget()) : nullptr;
}

}  // namespace

bool CTraceViewChildFrameLink::IsTrafficSummaryVisible() {
  // The pane is shown in its window, whether or not that window is the
  // tab on top (a report cleared in a window behind would stay empty when
  // its tab comes up).
  CCoreDockingControlBar* pane = frame_ != nullptr ? frame_->GetTrafficSummaryPane() : nullptr;
  // isHidden asks about the pane itself, whereas isVisible would also be false while a parent
  // window is hidden.
  return pane != nullptr && !pane->isHidden();
}

void CTraceViewChildFrameLink::RebuildTrafficSummary() {
  if (TraceReportPane* report = TrafficSummaryOf(frame_)) report->RebuildForTrace();
}

void CTraceViewChildFrameLink::ClearTrafficSummary() {
  if (TraceReportPane* report = TrafficSummaryOf(frame_)) report->ClearForTrace();
}

void CTraceViewChildFrameLink::OpenScriptAt(const std::string& path, int line) {
  CCoreDockingControlBar* pane = frame_ != nullptr ? frame_->GetScriptEditorPane() : nullptr;
  if (pane == nullptr) return;
  frame_->ShowPane(pane, true, false);
  if (auto* editor = qobject_cast<CGenCodeFrame*>(pane->widget())) {
    editor->ShowFile(path, line);
    return;
  }
  // Reached when the pane holds some other widget: there is no editor to take the path and line,
  // so they are dropped.
  pane->setFocus();
}

void CTraceViewChildFrameLink::ShowToolsColumn() {
  if (frame_ != nullptr) frame_->ShowToolsColumn();
}

void CTraceViewChildFrameLink::PostReloadDocument(platform::Document* document) {
  // The document travels as a bare pointer inside the message, so it must still exist when the
  // frame gets to handle it.
  if (frame_ != nullptr) frame_->Post(kMsgReloadDocument, reinterpret_cast<platform::WPARAM>(document), 0);
}

void CTraceViewChildFrameLink::ShowMatchesInNewFrame(CSearchOptions& options) {
  if (frame_ != nullptr) frame_->OpenFindAllFrame(options);
}

void CTraceViewChildFrameLink::SetNavigatorView(CTraceView* view) {
  if (CNavFrame* nav = frame_->GetNavFrame()) nav->View()->SetTraceView(view);
}

void CTraceViewChildFrameLink::SetNavigatorPosition(int position, LevelItemId packet) {
  if (CNavFrame* nav = frame_->GetNavFrame()) nav->View()->SetCurrentPosition(position, packet);
}

void CTraceViewChildFrameLink::SetNavigatorModel(CNavModel* model) {
  if (CNavFrame* nav = frame_->GetNavFrame()) nav->View()->SetModel(model);
}

void CTraceViewChildFrameLink::SetNavigatorSamples(const std::vector<LevelItemId>& samples) {
  if (CNavFrame* nav = frame_->GetNavFrame()) nav->View()->SetSampleTable(samples);
}
