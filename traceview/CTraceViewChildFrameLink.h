// The trace view's link to the program's child frame (CChildFrame): the
// frame's level model and display options, its broadcasts and its panes.
// A closing frame's model is no longer handed out. User-interface thread.
#pragma once

#include "traceview/CTraceViewFrameLink.h"

class CChildFrame;

class CTraceViewChildFrameLink : public CTraceViewFrameLink {
 public:
  explicit CTraceViewChildFrameLink(CChildFrame* frame) : frame_(frame) {}

  CChildFrame* GetFrame() const { return frame_; }

  CViewSettings* GetViewSettings() override;
  CDisplayOptions* GetDisplayOptions() override;
  void BroadcastToPanes(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) override;
  bool IsGeneratorDocument() override;
  void AttachDocumentToLevelModel() override;
  bool IsTrafficSummaryVisible() override;
  void RebuildTrafficSummary() override;
  void ClearTrafficSummary() override;
  void OpenScriptAt(const std::string& path, int line) override;
  void ShowToolsColumn() override;
  void PostReloadDocument(platform::Document* document) override;
  void ShowMatchesInNewFrame(CSearchOptions& options) override;
  void SetNavigatorView(CTraceView* view) override;
  void SetNavigatorPosition(int position, LevelItemId packet) override;
  void SetNavigatorModel(CNavModel* model) override;
  void SetNavigatorSamples(const std::vector<LevelItemId>& samples) override;

 private:
  CChildFrame* frame_;
};
