// The progress window (dialog 206: a bar and a Cancel button) of long work
// on the user-interface thread. Callers hold it as a local object for one
// job and drive it by bar steps (Start, Pump, testing CancelRequested after
// each Pump) or by units of work (Begin, Advance, End). While it is shown
// the rest of the program takes no input. User-interface thread; a job
// thread gets its windows through CTaskProgress, whose factory
// InstallTaskProgressWindows installs.
#pragma once

#include <QPointer>

#include "appservices/CTaskProgress.h"
#include "platform/ui/Dialog.h"

class QProgressBar;
class TaskProgressDialog;

class CTaskProgressDlg : public TaskProgressWindow {
 public:
  static constexpr std::uint32_t kTemplateId = 206;
  static constexpr std::uint32_t kProgressBarId = 1101;

  CTaskProgressDlg();  // no window yet
  ~CTaskProgressDlg() override;  // destroys the window

  // Creates the window from template 206 unless it exists, hidden (for a
  // caller that drives the bar control itself after Show).
  bool Create();
  platform::Dialog* GetWindow() const;
  QProgressBar* GetProgressBar() const;
  // The template of the window.
  static platform::DialogTemplate Template();

 protected:
  bool HasWindow() const override;
  void CreateWindow() override;
  void ShowWindow(const std::string& caption, bool cancellable) override;
  void SetWindowBar(std::int32_t maximum, std::int32_t step, std::int32_t position) override;
  void SetWindowBarPosition(std::int32_t position) override;
  void PumpWindow() override;
  void HideWindow() override;

 private:
  QPointer<TaskProgressDialog> window_;
};

// Makes CTaskProgress show CTaskProgressDlg windows: on the user-interface
// thread directly, on other threads through a window that the
// user-interface thread owns and the reporting thread drives by posted
// updates. The application installs it at start and removes it (Uninstall)
// at its end.
void InstallTaskProgressWindows();
void UninstallTaskProgressWindows();
