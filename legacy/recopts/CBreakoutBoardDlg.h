// "Breakout Board Setup" (dialog 242): the trigger inputs In0-In4 and the
// TRIGGER IN level, the current-measure switch (acts on the unit at once),
// recording the external interface signals and the six external outputs
// with their form, on the current recording options. User-interface
// thread.
#pragma once

#include <functional>

#include "platform/ui/Dialog.h"

namespace legacy {

class RecordingOptions;

class CBreakoutBoardDlg : public platform::Dialog {
  Q_OBJECT

 public:
  CBreakoutBoardDlg(RecordingOptions& options, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  void OnOK() override;
  // Opens the main frame's "Power and Connection" window minimized (the
  // frame installs it).
  std::function<void()> openPowerWindowMinimized;

 private:
  void OnCurrentMeasure(bool on);
  void LevelRadiosFollowInputs();
  RecordingOptions& options_;
};

}  // namespace legacy
