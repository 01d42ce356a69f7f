// Script modules and their registries. A module is an interpreter that has
// parsed one ".dec" file; a registry loads every ".dec" file below the
// "Scripts/" folder of the installed program and of the user data folder
// (a user file of the same path below "Scripts/" wins), keeps the modules
// by path, by output type and by file title, reloads changed scripts and
// tells its listeners and the open documents about every change.
//
// Modules are shared: the registry drops its reference when a script goes,
// and a decoding call that holds a module (FindModuleShared) keeps it alive
// until it is done. Every registry operation holds the registry's lock.
// A decode job asks the registry while it holds its document's record
// store's lock, so the registry's lock comes after a store's and is never
// held while a store's is waited for: the end of a reload, which resets
// the levels of the open documents, comes after it is let go. Modules are
// called from any thread under their interpreter's lock.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "decoding/CParser.h"
#include "trace/LevelItemId.h"

class CScriptModuleRegistry;
class CUsbLevelDescriptor;

class CScriptModule : public CParser {
 public:
  CScriptModule() = default;
  explicit CScriptModule(const std::string& path);

  std::string GetIncludeFolder() const override;
  virtual void CacheOutputType();
  virtual bool BeforeReparse() { return true; }
  virtual void AfterParse() { ReportParseError(); }

  const std::string& GetCachedOutputType() const { return outputType_; }
  std::string GetOutputType() { return GetVariable("OutputType").AsString(); }
  // Shows "Parse Error :\n%s" when the last parse produced errors.
  void ReportParseError();
  bool ParsedWithoutErrors() const { return GetParseErrorCount() == 0; }
  void SetRegistry(CScriptModuleRegistry* registry) { registry_ = registry; }
  CScriptModuleRegistry* GetRegistry() const { return registry_; }
  // The file's path below the registry's script folder ("Shared/x.dec").
  const std::string& GetRelativePath() const { return relativePath_; }
  void SetRelativePath(const std::string& path) { relativePath_ = path; }

 protected:
  std::string outputType_;
  CScriptModuleRegistry* registry_ = nullptr;
  std::string relativePath_;
};

class CDecoderModule : public CScriptModule {
 public:
  CDecoderModule() = default;
  bool BeforeReparse() override {
    UnregisterLevel();
    return true;
  }
  void AfterParse() override {
    LoadIcon();
    ReportParseError();
  }
  // Takes the module's level (transaction decoders register one, data-block
  // decoders find theirs by name); true for a level above 0.
  virtual bool RegisterLevel(bool showError);
  virtual void UnregisterLevel();

  // The icon file named by the global Icon (relative names are taken beside
  // the script); empty and false when none loads.
  void LoadIcon();
  bool HasIcon() const { return iconLoaded_; }
  const std::string& GetIconPath() const { return iconPath_; }
  bool IsModuleType(int index);
  void GetInputTypes(std::vector<std::string>& names);
  int GetLevel() const { return level_; }
  int GetPreviousLevel() const { return previousLevel_; }
  // The module's file has gone: its level is given up now and never taken
  // again (the module is removed at the end of the reload).
  void GiveUpForGoneFile() {
    fileGone_ = true;
    UnregisterLevel();
  }
  // After a reload has looked at it: the level counts as the previous one,
  // so a later reload does not remove a level given away meanwhile.
  void ForgetPreviousLevel() { previousLevel_ = level_; }
  // The menu text of the module's level: DecoderDesc, or "View " + OutputType.
  std::string GetMenuText();

 protected:
  std::string iconPath_;
  bool iconLoaded_ = false;
  int level_ = -1;
  int previousLevel_ = -1;
  bool fileGone_ = false;
};

// What a registry needs of the program around it; every member may be empty.
struct ScriptRegistryServices {
  // The program's own folder (with a trailing separator).
  std::function<std::string()> programFolder;
  // The user data folder whose "Scripts/" overrides the program's.
  std::function<std::string()> userFolder;
  // The level descriptor that transaction decoders register in.
  std::function<CUsbLevelDescriptor*()> levelDescriptor;
  // Every open trace document gets the changed and removed levels.
  std::function<void(LevelMask changed, LevelMask removed)> setEnabledLevels;
  // The data-table lookup takes a "Data Table" module.
  std::function<void(CScriptModule* module)> lookupDataTable;
};

// A listener gets seven notifications, in this order of numbers.
class CScriptModuleListener {
 public:
  virtual ~CScriptModuleListener() = default;
  virtual void OnModuleAdded(CScriptModule*) {}
  virtual void OnModuleLoaded(CScriptModule*, bool isNew) {}
  virtual void OnModuleChecked(CScriptModule*) {}
  virtual void OnModuleRemoved(CScriptModule*) {}
  virtual void OnReloadBegin() {}
  virtual void OnModulesAdded() {}
  virtual void OnReloadEnd() {}
};

class CScriptModuleRegistry {
 public:
  explicit CScriptModuleRegistry(ScriptRegistryServices services = {});
  virtual ~CScriptModuleRegistry();
  CScriptModuleRegistry(const CScriptModuleRegistry&) = delete;
  CScriptModuleRegistry& operator=(const CScriptModuleRegistry&) = delete;

  virtual std::string GetFolderName() const { return "Scripts/"; }
  virtual std::string GetFilePattern() const { return "*.dec"; }

  // The program's script folder (empty name: the program folder + "Scripts/").
  void SetFolder(const std::string& name, bool reload);
  // The user's script folder, whose files win over the program's.
  void SetUserFolder(const std::string& name);
  const std::string& GetFolder() const { return folder_; }
  bool LoadNewModules();
  bool IsAnyModuleOutOfDate();
  // Reparses changed scripts, loads new ones and removes gone ones; true
  // when anything changed. The end of the reload (OnReloadEnd: the open
  // documents reset the changed levels) comes after the registry's lock
  // is let go.
  bool ReloadOutOfDate(bool force);
  CScriptModule* LoadModule(const std::string& path);
  CScriptModule* FindModule(const std::string& name, bool byOutputType);
  std::shared_ptr<CScriptModule> FindModuleShared(const std::string& name, bool byOutputType);
  std::string GetModulePath(const std::string& name) const;
  void RemoveAll();
  void AddListener(CScriptModuleListener* listener);
  void RemoveListener(CScriptModuleListener* listener);

  // Every module in path order (the caller holds no lock afterwards: the
  // shared references keep the modules).
  std::vector<std::shared_ptr<CScriptModule>> GetModules();
  std::recursive_mutex& GetLock() { return lock_; }
  const ScriptRegistryServices& Services() const { return services_; }

 protected:
  virtual void OnModuleAdded(CScriptModule* module);
  virtual void OnModuleLoaded(CScriptModule* module, bool isNew);
  virtual void OnModuleChecked(CScriptModule* module);
  virtual void OnModuleRemoved(CScriptModule* module);
  virtual void OnReloadBegin();
  virtual void OnModulesAdded();
  virtual void OnReloadEnd();
  virtual std::shared_ptr<CScriptModule> CreateModule();

  // The script files of both folders by path below the folder, in name
  // order, user files winning; symbolic links to folders are not followed.
  std::map<std::string, std::string> ListScriptFiles() const;
  bool ScanFolder();
  // The reload's work under the registry's lock, without its end.
  bool ReloadModules();

  ScriptRegistryServices services_;
  std::string folder_;
  std::string userFolder_;
  std::map<std::string, std::shared_ptr<CScriptModule>> byPath_;
  std::map<std::string, std::shared_ptr<CScriptModule>> byOutputType_;
  std::map<std::string, std::shared_ptr<CScriptModule>> byTitle_;
  std::vector<CScriptModuleListener*> listeners_;
  std::recursive_mutex lock_;
  int reloadDepth_ = 0;
};

class CDecoderModuleRegistry : public CScriptModuleRegistry {
 public:
  explicit CDecoderModuleRegistry(ScriptRegistryServices services = {});

  void RegisterAllLevels();
  LevelMask GetChangedLevels() const { return changed_; }
  LevelMask GetRemovedLevels() const { return removed_; }
  // The module that owns a level above 0, or null.
  std::shared_ptr<CDecoderModule> FindLevelModule(int level);

 protected:
  void OnModuleLoaded(CScriptModule* module, bool isNew) override;
  void OnModuleChecked(CScriptModule* module) override;
  void OnModuleRemoved(CScriptModule* module) override;
  void OnReloadBegin() override;
  void OnModulesAdded() override;
  void OnReloadEnd() override;
  std::shared_ptr<CScriptModule> CreateModule() override;
  virtual void OnDataTableModule(const std::string& outputType, bool ok);

  LevelMask changed_;
  LevelMask removed_;
  std::vector<CScriptModule*> reparsed_;  // modules reparsed by the running reload
};

// The level descriptor modules register in: the registry's services give
// it, else the active descriptor when it is a USB one.
CUsbLevelDescriptor* GetScriptLevelDescriptor(CScriptModuleRegistry* registry);
