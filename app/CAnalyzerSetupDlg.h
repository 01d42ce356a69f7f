// The "Analyzer Setup" dialog: writes a firmware or recording-engine image
// into the unit's flash and restarts a platform unit; in automatic mode (the
// update prompt) it writes the requested parts by itself and closes.
// User-interface thread.
#pragma once

#include <string>

#include "device/CFlashUpdate.h"
#include "platform/ui/Dialog.h"

// The dialog template and its controls (its command is kCmdSetupAnalyzer).
namespace setup_dlg_ids {
constexpr int kAnalyzerSetupDialog = 201;
constexpr int kSetupResetButton = 1102;
constexpr int kSetupProgressText = 1104;
constexpr int kSetupUpdateEngineButton = 1105;
constexpr int kSetupUpdateFirmwareButton = 1106;
constexpr int kSetupProgressBar = 1107;
}  // namespace setup_dlg_ids

class CAnalyzerDevice;
class QLabel;
class QProgressBar;

class CAnalyzerSetupDlg : public platform::Dialog, public FlashUpdateHost {
  Q_OBJECT
 public:
  CAnalyzerSetupDlg(CAnalyzerDevice& device, QWidget* parent, const std::string& caption, bool automatic,
                    bool firmwareRequested, bool engineRequested);

  // Paths of the automatic mode.
  std::string firmwarePath;
  std::string enginePath;

  bool OnInitDialog() override;
  void OnOK() override { OnClose(); }
  void OnCancel() override { OnClose(); }

  // The handlers of the two update buttons.
  void OnUpdateEngine();
  void OnUpdateFirmware();
  void OnResetAnalyzer();
  bool IsUpdating() const { return update_.updating; }

  // FlashUpdateHost
  void SetMessage(const std::string& text) override;
  void EnableButtons(bool enable) override;
  void StepProgress() override;
  void ResetProgress() override;
  void PumpMessages() override;

 private:
  void OnClose();
  void ApplyAutomaticState();
  void RunUpdateHandler(bool firmware);

  CAnalyzerDevice& device_;
  std::string caption_;
  CFlashUpdate update_;
};

// Installs the dialog as the automatic update of the update prompt.
void InstallAutomaticSetupDialog();
