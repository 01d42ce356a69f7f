// The product-independent part of the application object: title, program
// version and build, last-used entities, the single-instance block and the
// message box of the program. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "appservices/AnalyzerAppServices.h"
#include "appservices/StartupChecks.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/Application.h"

namespace platform {
class SingleInstance;
}

class CAnalyzerAppBase : public platform::Application, public AnalyzerAppServices {
 public:
  CAnalyzerAppBase();
  ~CAnalyzerAppBase() override;

  std::uint16_t GetProgramVersion() const override { return programVersion_; }
  std::uint32_t GetProgramBuild() const override { return programBuild_; }
  const std::string& GetProgramTitle() const { return programTitle_; }
  const std::string& GetProductWebPage() const { return productWebPage_; }
  std::string GetProgramDirectory() const override;
  platform::Document* OpenDocumentFile(const std::string& path) override {
    return platform::Application::OpenDocumentFile(path);
  }

  std::string GetLastUsedEntity(int key) const override { return lastUsed_.Get(key); }
  void SetLastUsedEntity(int key, const std::string& text) override { lastUsed_.Set(key, text); }

  // The single-instance block: 1 when this instance may go on (it owns the
  // block; or without claim: no instance runs; or the running instance
  // never took this start's command line, so this one opens it), 0
  // otherwise (a running instance got the command line, or the block cannot
  // be made: then a message says so).
  int CheckSingleInstance(const std::string& blockName, bool claim);
  // How often, and how far apart, a start tries to reach an owner that does
  // not take its command line.
  static constexpr int kHandOverAttempts = 8;
  static constexpr int kHandOverRetryMs = 250;
  // The running program listens for later starts once its main window
  // exists; clearing stops that (the window is closing).
  void PublishMainWindow();
  void ClearPublishedWindow();
  bool IsInstanceOwner() const { return instanceOwner_; }
  // Whether CheckSingleInstance answered 0 because a running instance took
  // this start's command line.
  bool HandedOverToRunningInstance() const { return handedOver_; }

  // What a later start handed over: brings the main window forward and
  // opens the trace it names.
  virtual void OnSecondStart(const std::vector<std::string>& args);
  // Restores, raises and activates the main window.
  void ActivateMainWindow();

  // The program's message box: suppressed (0) while an automation client
  // drives the program; a type without an icon gets the information icon.
  virtual int DoMessageBox(const platform::MessageBoxRequest& request);
  // Whether a user controls the program (false when started for
  // automation).
  virtual bool IsUserControl() const { return true; }
  virtual bool IsAutomationCallActive() const { return false; }

 protected:
  // Installs DoMessageBox as the process's message box; what showed boxes
  // before (the Qt box, or a test's recorder) shows them afterwards.
  void InstallMessageBoxFilter();
  void RemoveMessageBoxFilter();

  std::string programTitle_;
  std::string productWebPage_;
  std::uint16_t programVersion_ = 0;
  std::uint32_t programBuild_ = 0;
  std::uint16_t requiredFirmwareVersion_ = 0;
  std::uint16_t requiredEngineVersion_ = 0;
  LastUsedEntities lastUsed_;
  std::unique_ptr<platform::SingleInstance> instance_;
  bool instanceOwner_ = false;
  bool handedOver_ = false;

 private:
  platform::MessageBoxHandler display_;
  bool filterInstalled_ = false;
};
