// What the display-options sheet asks of a trace child frame, answered by
// the frame: broadcasts, pane commands and the stop of its level model's
// job. User-interface thread.
#pragma once

#include "displayoptions/dialogs/CDispOptionsPSheetEx.h"

class CChildFrame;

class ChildFrameOptionsLink : public CDispOptionsFrameLink {
 public:
  explicit ChildFrameOptionsLink(CChildFrame& frame) : frame_(frame) {}
  void StopModelJob() override;
  void Broadcast(std::uint32_t message) override;
  void SendCommand(std::uint32_t id) override;
  void ShowNavigator(bool show) override;
  bool IsReportPaneShown() const override;
  bool IsErrorReportSelected() const override;
  bool IsBusUtilizationShown() const override;

 private:
  CChildFrame& frame_;
};

// Runs the sheet modally for the frame's options (frame null: for the
// default options); main answers for the main frame.
int RunDisplayOptionsSheet(CChildFrame* frame, CDispOptionsMainLink& main, QWidget* parent);
