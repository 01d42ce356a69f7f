/*
 * Decides at start-up whether this process goes on or hands its command line to a running one, and
 * sends the program's message boxes through one filter. Only a process that claimed the block as
 * owner can publish its main window; later starts then arrive in OnSecondStart until the window is
 * unpublished. The filter keeps the handler it replaced, shows boxes through it and puts it back
 * on removal.
 */
#include "app/CAnalyzerAppBase.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <QApplication>

#include "app/CUsbCommandLineInfo.h"
#include "platform/core/Folders.h"
#include "platform/ui/MdiFrameWnd.h"
#include "platform/ui/QtSupport.h"
#include "platform/ui/SingleInstance.h"

CAnalyzerAppBase::CAnalyzerAppBase() : productWebPage_("https://www.varnel.com/analyzers/") {}

// The installed handler captures this object, so it must be gone before the object is.
CAnalyzerAppBase::~CAnalyzerAppBase() { RemoveMessageBoxFilter(); }

std::string CAnalyzerAppBase::GetProgramDirectory() const { return platform::ProgramFolder(); }

int CAnalyzerAppBase::CheckSingleInstance(const std::string& blockName, bool claim) {
  using platform::SingleInstance;
  // A mere query claims nothing, so instance_ stays as it was.
  if (!claim) {
    return SingleInstance::IsFree(blockName) ? 1 : 0;
  }
  if (!instance_) instance_ = std::make_unique<SingleInstance>(blockName);
  // An owner that is still starting (or whose socket is being brought back)
  // is asked again for a while; when it never takes the command line, this
  // start goes on as an instance of its own and opens the file itself.
  for (int attempt = 0;; ++attempt) {
    switch (instance_->Claim()) {
      case SingleInstance::Owner:
        instanceOwner_ = true;
        return 1;
      case SingleInstance::NoLockFile:
        platform::MessageBox("File map could not be opened.\n\n File:  " + blockName);
        return 0;
      case SingleInstance::LockFailed:
        platform::MessageBox("Could not map view of file.\n\nFile:  " + blockName);
        return 0;
      case SingleInstance::Running: {
        // Paths are handed over whole: the running program has another
        // working folder.
        std::vector<std::string> args;
        for (const std::string& arg : Arguments()) {
          // Arguments flagged by SplitArgument, and empty ones, go over unchanged. A plain
          // "run.usb" started in /data goes over as "/data/run.usb".
          if (platform::CommandLineInfo::SplitArgument(arg).second || arg.empty()) {
            args.push_back(arg);
          } else {
            std::error_code ec;
            const std::filesystem::path full = std::filesystem::absolute(arg, ec);
            args.push_back(ec ? arg : full.lexically_normal().string());
          }
        }
        if (instance_->HandOver(args)) {
          handedOver_ = true;
          return 0;
        }
        break;
      }
      case SingleInstance::Starting:
        break;
    }
    // Eight attempts have seven waits of 250 ms between them, 1.75 s in all. Giving up returns 1
    // with instanceOwner_ still false, so PublishMainWindow does nothing for this process.
    if (attempt + 1 >= kHandOverAttempts) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(kHandOverRetryMs));
  }
}

void CAnalyzerAppBase::PublishMainWindow() {
  if (!instanceOwner_ || !instance_ || MainWnd() == nullptr) return;
  instance_->Publish([this](const std::vector<std::string>& args) { OnSecondStart(args); });
}

void CAnalyzerAppBase::ClearPublishedWindow() {
  if (instanceOwner_ && instance_) instance_->Unpublish();
}

void CAnalyzerAppBase::OnSecondStart(const std::vector<std::string>& args) {
  ActivateMainWindow();
  CUsbCommandLineInfo info;
  info.Parse(args);
  // A start that names no file only brings the window forward.
  if (!info.usbFileName.empty()) OpenDocumentFile(info.usbFileName);
}

void CAnalyzerAppBase::ActivateMainWindow() {
  platform::MdiFrameWnd* main = MainWnd();
  if (main == nullptr) return;
  platform::RestoreMinimized(*main);
  // An open modal dialog is raised after the main window, which would otherwise cover the dialog
  // that blocks it.
  QWidget* popup = QApplication::activeModalWidget();
  main->show();
  main->raise();
  main->activateWindow();
  if (popup != nullptr) {
    popup->raise();
    popup->activateWindow();
  }
}

int CAnalyzerAppBase::DoMessageBox(const platform::MessageBoxRequest& request) {
  // A suppressed box answers 0 and not a button's id, so callers must be able to cope with 0.
  if (IsAutomationCallActive() || !IsUserControl()) return 0;
  platform::MessageBoxRequest shown = request;
  if (shown.icon() == 0) shown.type |= platform::MB_ICONINFORMATION;
  if (display_) return display_(shown);
  return platform::ShowQtMessageBox(shown, AppName());
}

void CAnalyzerAppBase::InstallMessageBoxFilter() {
  // A second installation would store this object's own handler in display_, and DoMessageBox
  // would then call itself without end.
  if (filterInstalled_) return;
  display_ = platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& r) { return DoMessageBox(r); });
  filterInstalled_ = true;
}

void CAnalyzerAppBase::RemoveMessageBoxFilter() {
  if (!filterInstalled_) return;
  platform::SetMessageBoxHandler(display_);
  display_ = nullptr;
  filterInstalled_ = false;
}
