// The analyzer application: level descriptors, settings, document lookup,
// the automation owner, the recent-file list and the application commands
// (File Open, File New). User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/CAnalyzerAppBase.h"
#include "controls/CFontCache.h"
#include "trace/CLevelDescriptor.h"

class AppDisplayOptionsServices;
class CAutomationListener;
class CMainFrame;
class CUsbLevelDescriptor;

namespace platform {
class DocTemplate;
}

class CAnalyzerApp : public CAnalyzerAppBase {
 public:
  CAnalyzerApp();
  ~CAnalyzerApp() override;

  static CAnalyzerApp* Current();
  CMainFrame* GetMainFrame() const;
  // The fonts that the trace views, their drawn-text lists and the bit
  // editors draw with, one object per description (the program's cache
  // while the application lives; emptied when it ends).
  CFontCache& GetFontCache() { return fontCache_; }

  CLevelDescriptor* GetActiveLevelDescriptor() override;
  CUsbLevelDescriptor* GetUsbLevelDescriptor() const { return usbLevels_.get(); }
  const CLevelDescriptor& GetGenericLevelDescriptor() const { return genericLevels_; }
  const AnalyzerMiscSettings& GetMiscSettings() const override { return misc_; }
  std::string GetTextEditor() const override { return textEditor_; }
  std::uint8_t GetBuildFlags() const override { return 0; }
  std::string GetMakerName() const;

  platform::Document* OpenDocumentFile(const std::string& path) override;
  // The open analyzer document of that path, or null.
  platform::Document* FindOpenDocument(const std::string& path) override;
  // Tells the automation owner of the path, then closes the open document
  // of the path; 1 when one was closed and is gone.
  int CloseDocumentOfFile(const std::string& path) override;

  // The automation object that holds the analyzer.
  bool AcquireAutomationOwner(CAutomationListener* owner);
  void ReleaseAutomationOwner();
  CAutomationListener* GetAutomationOwner() const { return automationOwner_; }

  void SetRecentFileCount(int count);
  int GetRecentFileCount() const { return recentFileCount_; }
  bool IsMultiAnalyzer() const { return multiAnalyzer_; }
  bool GeneratorFileTypesPresent() const { return generatorFileTypes_; }
  platform::DocTemplate* GetTraceTemplate() const { return traceTemplate_; }
  std::uint32_t GetNavigatorMode() const { return navigatorMode_; }
  void SetNavigatorMode(std::uint32_t mode) { navigatorMode_ = mode; }
  const std::string& GetRegistryBase() const { return registryBase_; }

  // The filter of File Open: each template, all of the program's files
  // when there are several templates, then all files.
  std::string BuildOpenFilter() const;
  // The folder File Open starts in.
  std::string OpenDialogFolder() const;
  void OnFileOpen();
  void OnFileNew() override;
  // The template of generator documents (null in an edition without one).
  platform::DocTemplate* GeneratorTemplate() const;

  // The product's sample folder name (File Open).
  virtual std::string GetSampleFolderName() const;
  LevelMask GetAllowedLevels() const override { return LevelMask(7); }

 protected:
  CFontCache fontCache_;
  // The trace views' fonts, loaded at start-up and kept while the program
  // runs.
  std::vector<QFont> traceViewFonts_;
  CLevelDescriptor genericLevels_;
  std::unique_ptr<CUsbLevelDescriptor> usbLevels_;
  // The display options' master view flags, header kinds and level check,
  // installed at start-up.
  std::unique_ptr<AppDisplayOptionsServices> displayOptionsServices_;
  void InstallDisplayOptionsServices();
  platform::DocTemplate* traceTemplate_ = nullptr;
  AnalyzerMiscSettings misc_;
  int recentFileCount_ = 6;
  bool multiAnalyzer_ = false;
  bool generatorFileTypes_ = false;
  bool automationRegistered_ = false;
  std::string textEditor_ = "Notepad.exe";
  std::string registryBase_;
  std::uint32_t navigatorMode_ = 2;

 private:
  CAutomationListener* automationOwner_ = nullptr;
  int automationOwnerCount_ = 0;
};
