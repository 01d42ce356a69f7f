// The USB analyzer application: the program's one application object. It
// starts the program (InitInstance), answers the product-dependent
// questions for its product type, keeps the settings and ends the program
// (ExitInstance). User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/CAnalyzerApp.h"
#include "app/CShellCommandLineInfo.h"
#include "app/CUsbCommandLineInfo.h"
#include "appservices/ProductAnswers.h"

class CAutomationServer;
class CProgramAutomationHost;

class CUsbAnalyzerApp : public CAnalyzerApp {
 public:
  CUsbAnalyzerApp();
  ~CUsbAnalyzerApp() override;

  bool InitInstance() override;
  int ExitInstance() override;

  // Product set-up, the first step of start-up (also used by tests to set
  // up other product types).
  void SetUpProduct(int productType);
  // The edition's product set-up, run first by InitInstance (edition A:
  // product type 2; edition B chooses its type and names).
  virtual void SetUpEdition() { SetUpProduct(2); }
  // The switches an automation start needs to come up as this product
  // under the same bus name (edition B's card-bus variants).
  virtual std::string AutomationStartSwitches() const { return {}; }
  // The bus name of the program identifier the program also answers to,
  // empty when it is the service name.
  std::string ProgramIdentifierBusName() const;
  // The name of the single-instance block (edition B sets its own).
  void SetSharedBlockName(const std::string& name) { sharedBlockName_ = name; }
  int GetProductType() const override { return productType_; }
  const CUsbCommandLineInfo& CommandLine() const { return commandLine_; }
  const std::string& SharedBlockName() const { return sharedBlockName_; }
  bool StartedForAutomation() const { return startedForAutomation_; }
  const std::string& WorkingFolder() const { return workingFolder_; }

  // The settings load of start-up: last-used entities, "Misc" values, the
  // navigator mode, the version check and the statistics bar. False when
  // start-up must fail.
  bool LoadSettings(const CShellCommandLineInfo& shell);
  // The file version of the program (none: the check fails).
  virtual std::optional<startup::FileVersion> ReadVersionResource() const;

  // Product-dependent answers.
  ProductFacts Facts() const;
  std::string GetProductString() const { return product::GetProductString(Facts()); }
  std::uint16_t GetRequiredFirmwareVersion() const override { return requiredFirmwareVersion_; }
  std::uint16_t GetRequiredEngineVersion() const override { return requiredEngineVersion_; }
  void SelectRequiredFirmwareVersion();
  void SelectRequiredEngineVersion();
  void SelectEngineVersionForBoard(std::uint8_t boardId) override;
  std::string GetFirmwareFileName() const override { return product::GetFirmwareFileName(Facts()); }
  std::string GetEngineFileName() const override { return product::GetEngineFileName(Facts()); }
  std::string GetFirmwareFileFilter() const override { return product::GetFirmwareFileFilter(Facts()); }
  std::string GetEngineFileFilter() const override { return product::GetEngineFileFilter(Facts()); }
  std::string GetFirmwareFileExtension() const override { return product::GetFirmwareFileExtension(Facts()); }
  std::string GetEngineFileExtension() const override { return product::GetEngineFileExtension(Facts()); }
  std::string GetAboutPageName() const { return product::GetAboutPageName(productType_); }
  // Fills the about box's texts from the program and the connected unit.
  void GetDeviceConfigurationText(class CAboutDlgDyn& dialog) const;
  std::string GetBoardName(std::uint16_t boardWord) const { return product::GetBoardName(boardWord); }
  void AddSupportedProductIds(std::vector<std::uint16_t>& ids) const override { product::AddSupportedProductIds(ids); }
  bool IsCommandSimulation() const override { return misc_.analyzerCommandSimulation != 0; }
  bool IsCommandLogging() const override { return misc_.analyzerCommandLogging != 0; }
  bool ServesAutomationWhenInteractive() const { return true; }
  bool IsVersionConflictFatal() const { return true; }
  // Serial number of the connected unit; false without one.
  bool GetSerialNumber(std::uint16_t& out) const;
  std::uint16_t GetDeviceId() const;
  CUsbRecOptions* CreateRecordingOptions() override;
  // A new, empty error index of the USB kind.
  CErrorIndex* CreateErrorIndex() override;
  // Fills the filter name and extension of the template of trace files.
  bool GetTraceFileFilter(std::string& name, std::string& extension) const;

  LevelMask ValidateRequestedLevels(LevelMask levels, platform::Document* document) override;
  LevelMask GetAllowedLevels() const override { return admission_.Allowed(); }

  bool IsUserControl() const override { return userControl_; }
  void SetUserControl(bool on) { userControl_ = on; }
  CAutomationServer* GetAutomationServer() const { return automationServer_.get(); }
  bool IsAutomationCallActive() const override;

 protected:
  // The work of start-up that tests replace: the desktop file types
  // (CFileTypeRegistration: association question, desktop files, "Edit"
  // entry, shell extension list), the automation server's registration and
  // unregistration and the remote-access set-up.
  virtual void RegisterFileTypes();
  // "Unregister": the desktop's file types of the program go.
  void UnregisterShellFileTypes() override;
  // Writes the service activation file of the session bus and, unless the
  // program only registers, serves automation clients on it.
  virtual bool RegisterAutomationServer();
  virtual void UnregisterAutomationServer();
  // Turns remote access on (the settings), tells how clients reach the
  // program and sets the exit status.
  virtual bool ConfigureRemoteAccess();
  // The main frame the program creates (tests make their own kind).
  virtual CMainFrame* CreateMainFrame();
  // Runs the shell command: 0 ends the program (also after "Register" and
  // "EnableRemoteAccess", which end it after their work).
  virtual int RunShellCommand(CShellCommandLineInfo& info);
  // The folder the product's help file decides (the program's folder or
  // its parent, else unchanged); the process's working folder is left.
  void SelectWorkingDirectory(const std::string& helpFile);

 private:
  void CreateDocumentTemplates();
  void WriteSettings();

  CUsbCommandLineInfo commandLine_;
  int productType_ = 2;
  std::string sharedBlockName_;
  bool startedForAutomation_ = false;
  bool userControl_ = true;
  bool registerOnly_ = false;
  bool unregistering_ = false;  // "Register", "Unregister", "EnableRemoteAccess": no server
  int exitStatus_ = 0;
  std::unique_ptr<CProgramAutomationHost> automationHost_;
  std::unique_ptr<CAutomationServer> automationServer_;
  LevelAdmission admission_{true};
  std::string workingFolder_;
  AnalyzerAppServices* previousServices_;
  int startNavMode_ = 2;  // the report navigation mode read at start
};
