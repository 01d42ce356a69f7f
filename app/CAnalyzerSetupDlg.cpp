/*
 * Runs flash updates from a small dialog, either on a button click or unattended while the dialog
 * is still initialising. Both update handlers meet in RunUpdateHandler, which settles the image
 * path and hands it to update_; update_ in turn holds this dialog as its host for text, progress
 * and button state. The flag update_.updating decides whether the window may close. In automatic
 * mode the two paths have to be set between construction and DoModal, because OnInitDialog already
 * does the work.
 */
#include "app/CAnalyzerSetupDlg.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "appservices/AnalyzerAppServices.h"
#include "device/CAnalyzerDevice.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/QtSupport.h"
#include "platform/ui/Wnd.h"

using namespace setup_dlg_ids;

namespace {

platform::DialogTemplate SetupTemplate(const std::string& caption) {
  using platform::ControlKind;
  platform::DialogTemplate t;
  t.id = kAnalyzerSetupDialog;
  t.caption = caption;
  t.controls = {
      {static_cast<std::uint32_t>(platform::IDOK), ControlKind::DefButton, "&Close", {}},
      {static_cast<std::uint32_t>(kSetupResetButton), ControlKind::Button, "&Reset Analyzer", {}, true, true},
      {0xFFFFFFFF, ControlKind::GroupBox, "Download new code", {}},
      {static_cast<std::uint32_t>(kSetupUpdateEngineButton), ControlKind::Button, "Update &Kestralon", {}},
      {static_cast<std::uint32_t>(kSetupUpdateFirmwareButton), ControlKind::Button, "Update &Firmware", {}},
      {static_cast<std::uint32_t>(kSetupProgressText), ControlKind::Static, "", {}},
      {static_cast<std::uint32_t>(kSetupProgressBar), ControlKind::Progress, "", {}},
      platform::GroupEnd(),
  };
  return t;
}

// The set that EnableButtons switches together. Close belongs to it, so disabling the set also
// takes away the button that ends the dialog.
constexpr std::uint32_t kButtons[] = {static_cast<std::uint32_t>(platform::IDOK), kSetupResetButton,
                                      kSetupUpdateEngineButton, kSetupUpdateFirmwareButton};

}  // namespace

// The device is held by reference and has to outlive the dialog. The window starts with the fixed
// template title; the caption argument is stored and replaces that title in OnInitDialog when it
// is not empty.
CAnalyzerSetupDlg::CAnalyzerSetupDlg(CAnalyzerDevice& device, QWidget* parent, const std::string& caption,
                                     bool automatic, bool firmwareRequested, bool engineRequested)
    : platform::Dialog(SetupTemplate("Analyzer Setup"), parent),
      device_(device),
      caption_(caption),
      update_(device, this, automatic) {
  update_.firmwareRequested = firmwareRequested;
  update_.engineRequested = engineRequested;
  OnControl(kSetupResetButton, platform::BN_CLICKED, [this] { OnResetAnalyzer(); });
  OnControl(kSetupUpdateEngineButton, platform::BN_CLICKED, [this] { OnUpdateEngine(); });
  OnControl(kSetupUpdateFirmwareButton, platform::BN_CLICKED, [this] { OnUpdateFirmware(); });
}

bool CAnalyzerSetupDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  if (auto* bar = Item<QProgressBar>(kSetupProgressBar)) {
    // StepProgress adds 5, so 24 steps fill the bar from 0 to 120.
    bar->setRange(0, 120);
    bar->setValue(0);
  }
  ApplyAutomaticState();
  if (!caption_.empty()) setWindowTitle(platform::ToQString(caption_));
  update_.engineDone = false;
  update_.updating = false;
  if (!update_.automatic && device_.IsPlatformUnit()) {
    ShowItem(kSetupResetButton, true);
    EnableItem(kSetupResetButton, true);
  }
  // The automatic run happens inside initialisation, engine before firmware. The dialog then ends
  // with IDOK whatever the two handlers did, so the result code tells the caller nothing about
  // success.
  if (update_.automatic) {
    if (update_.engineRequested) OnUpdateEngine();
    if (update_.firmwareRequested) OnUpdateFirmware();
    EndDialog(platform::IDOK);
  }
  return true;
}

// EnableButtons(true) enables the buttons without regard to the mode, so RunUpdateHandler applies
// this again after each update. With only firmware requested, the engine button is hidden and the
// firmware button stays visible but disabled.
void CAnalyzerSetupDlg::ApplyAutomaticState() {
  if (!update_.automatic) return;
  ShowItem(kSetupResetButton, false);
  EnableItem(platform::IDOK, false);
  const std::pair<std::uint32_t, bool> parts[] = {{kSetupUpdateEngineButton, update_.engineRequested},
                                                  {kSetupUpdateFirmwareButton, update_.firmwareRequested}};
  for (auto [id, requested] : parts) {
    EnableItem(id, false);
    ShowItem(id, requested);
  }
}

// OnOK and OnCancel both lead here, so one test of the updating flag covers both ways of closing.
void CAnalyzerSetupDlg::OnClose() {
  if (update_.updating) {
    platform::MessageBox("Cannot Cancel or Close during update!", platform::MB_OK | platform::MB_ICONWARNING);
    return;
  }
  EndDialog(platform::IDOK);
}

void CAnalyzerSetupDlg::OnResetAnalyzer() {
  if (!device_.IsConnected()) {
    platform::MessageBox("No Device: The analyzer is not connected!", platform::MB_OK | platform::MB_ICONWARNING);
    return;
  }
  // The buttons stay off while the restart call runs, so a second restart or an update cannot be
  // started from them in the meantime.
  EnableButtons(false);
  device_.RestartAnalyzer();
  EnableButtons(true);
}

void CAnalyzerSetupDlg::OnUpdateEngine() { RunUpdateHandler(false); }
void CAnalyzerSetupDlg::OnUpdateFirmware() { RunUpdateHandler(true); }

void CAnalyzerSetupDlg::RunUpdateHandler(bool firmware) {
  std::string path;
  // This may run from OnInitDialog, before the dialog has been shown, so the window is shown and
  // painted by hand; otherwise the update could run without a visible window.
  if (update_.automatic) {
    show();
    repaint();
    QApplication::processEvents();
    if (!(firmware ? update_.firmwareRequested : update_.engineRequested)) return;
    path = firmware ? firmwarePath : enginePath;
  } else {
    AnalyzerAppServices* app = GetAnalyzerApp();
    // The same number reads the last used path and later stores the new one, so engine (3) and
    // firmware (4) are remembered separately.
    const int entity = firmware ? 4 : 3;
    platform::FileDialogRequest request;
    request.open = true;
    request.title = firmware ? "Select the firmware file to download" : "Select the engine file to download";
    request.fileName = app != nullptr ? app->GetLastUsedEntity(entity) : std::string();
    if (app != nullptr) {
      request.defaultExtension = firmware ? app->GetFirmwareFileExtension() : app->GetEngineFileExtension();
    }
    request.filter = firmware ? device_.GetFirmwareFileFilter() : device_.GetEngineFileFilter();
    const std::vector<std::string> chosen = platform::RunFileDialog(request);
    // An empty list means no file was chosen: nothing is flashed and the remembered path stays as
    // it was.
    if (chosen.empty()) {
      ApplyAutomaticState();
      return;
    }
    path = chosen.front();
    if (app != nullptr) app->SetLastUsedEntity(entity, path);
  }
  update_.RunUpdate(path, firmware);
  ApplyAutomaticState();
}

void CAnalyzerSetupDlg::SetMessage(const std::string& text) {
  SetDlgItemText(kSetupProgressText, text);
  // Lets the new text be painted at once, while user input stays queued so that no click acts in
  // the middle of an update.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void CAnalyzerSetupDlg::EnableButtons(bool enable) {
  for (std::uint32_t id : kButtons) EnableItem(id, enable);
}

void CAnalyzerSetupDlg::StepProgress() {
  // The value is held at the maximum: from 115 a step gives 120, and from 120 it stays at 120
  // instead of going to 125.
  if (auto* bar = Item<QProgressBar>(kSetupProgressBar)) bar->setValue(std::min(bar->maximum(), bar->value() + 5));
}

void CAnalyzerSetupDlg::ResetProgress() {
  if (auto* bar = Item<QProgressBar>(kSetupProgressBar)) bar->setValue(0);
}

void CAnalyzerSetupDlg::PumpMessages() {
  // Keeps the window alive between chunks; no button acts meanwhile.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void InstallAutomaticSetupDialog() {
  // The paths are filled in before DoModal because OnInitDialog reads them. The dialog lives on
  // the stack, so it is gone when the runner returns.
  SetAutomaticUpdateRunner([](CAnalyzerDevice& device, const AutomaticUpdateRequest& request) {
    CAnalyzerSetupDlg dialog(device, platform::DialogOwner(), request.caption, true,
                             request.firmware, request.engine);
    dialog.firmwarePath = request.firmwarePath;
    dialog.enginePath = request.enginePath;
    dialog.DoModal();
  });
}
