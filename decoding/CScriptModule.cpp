/*
 * Finds script files in a program folder and a user folder, parses each into a module and keeps
 * the modules in three maps: by path, by title and by output type. A reload reparses changed
 * files, loads new ones, registers levels, then checks the modules and drops those whose file has
 * gone. The decoder registry hooks into these steps through the notification methods and gathers
 * which levels changed or were removed. The maps, folders and listeners share one recursive lock,
 * which is let go before the end of a reload is announced.
 */
#include "decoding/CScriptModule.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "decoding/CUsbLevelDescriptor.h"
#include "decoding/ScriptHostFunctions.h"
#include "platform/core/MessageBox.h"

namespace {

// An empty folder stays empty and does not become "/", so callers can still test for "no folder".
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The title is the file name up to its last dot: "usb/hid.v2.dec" gives "hid.v2". Files in
// different folders can therefore share a title.
std::string TitleOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Only the name is lowered, so the extension must be passed in lower case. A name that consists of
// the extension alone does not count.
bool HasExtension(const std::string& name, const std::string& extension) {
  if (name.size() <= extension.size()) return false;
  for (std::size_t i = 0; i < extension.size(); ++i) {
    const char a = static_cast<char>(std::tolower(static_cast<unsigned char>(name[name.size() - extension.size() + i])));
    if (a != extension[i]) return false;
  }
  return true;
}

// Lists the files with the extension below root + relative, in name order:
// the files of a folder, then its sub-folders in turn. Entries that are
// symbolic links to folders are not followed.
void ListFolder(const std::string& root, const std::string& relative, const std::string& extension,
                std::vector<std::pair<std::string, std::string>>& out, int depth) {
  // The root is depth 0, so folders up to 64 steps below it are listed and deeper ones are left
  // out silently.
  if (depth > 64) return;
  DIR* dir = ::opendir((root + relative).c_str());
  // A folder that is missing or cannot be opened simply adds no files; callers get no error.
  if (!dir) return;
  std::vector<std::string> files, folders;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // lstat describes a link itself, so a link to a folder is not taken for a folder below and
    // cannot lead the recursion in a circle.
    if (::lstat((root + relative + name).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) folders.push_back(name);
    else if (HasExtension(name, extension)) {
      // A link to a file is read as the file; a link to a folder is skipped.
      struct stat target;
      // A link whose target cannot be read is dropped here as well.
      if (S_ISLNK(st.st_mode) && (::stat((root + relative + name).c_str(), &target) != 0 || S_ISDIR(target.st_mode)))
        continue;
      files.push_back(name);
    }
  }
  ::closedir(dir);
  // readdir promises no order; sorting makes the result the same on each run.
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const std::string& f : files) out.emplace_back(relative + f, root + relative + f);
  for (const std::string& f : folders) ListFolder(root, relative + f + "/", extension, out, depth + 1);
}

}  // namespace

// When the service is installed its answer is final, even a null one. Otherwise the active
// descriptor serves if it is of the right type, and null is returned if not, so callers must test
// the result.
CUsbLevelDescriptor* GetScriptLevelDescriptor(CScriptModuleRegistry* registry) {
  if (registry && registry->Services().levelDescriptor) return registry->Services().levelDescriptor();
  return dynamic_cast<CUsbLevelDescriptor*>(&GetActiveLevelDescriptor());
}

// ---------------------------------------------------------------------------
// Modules

CScriptModule::CScriptModule(const std::string& path) {
  ParseFile(path);
  CacheOutputType();
}

std::string CScriptModule::GetIncludeFolder() const { return registry_ ? registry_->GetFolder() : std::string(); }

// Must run again after each parse: the registry uses the cached value as the key of its
// output-type map.
void CScriptModule::CacheOutputType() { outputType_ = GetVariable("OutputType").AsString(); }

void CScriptModule::ReportParseError() {
  if (GetParseErrorCount() == 0) return;
  platform::MessageBox("Parse Error :\n" + GetParseErrorText(), platform::MB_OK | platform::MB_ICONWARNING);
}

// A level of -1 means "none yet", and only then is registration tried, so repeated calls are cheap
// and a module keeps the level it has. The result is true only for levels above 0.
bool CDecoderModule::RegisterLevel(bool showError) {
  if (level_ == -1 && !fileGone_ && ParsedWithoutErrors()) {
    const std::string type = GetVariable("ModuleType").AsString();
    if (type == "Transaction Decoder") {
      CUsbLevelDescriptor* descriptor = GetScriptLevelDescriptor(registry_);
      level_ = descriptor ? descriptor->RegisterScriptLevel(this) : -1;
      if (showError && level_ < 0) {
        platform::MessageBox("Unable to register transaction decoder: " + GetFilePath() + "\n" +
                                 (descriptor ? descriptor->GetErrorText() : std::string()),
                             platform::MB_OK | platform::MB_ICONWARNING, "Error");
      }
      // Each failure code becomes -1, because the test at the top retries only on exactly that
      // value.
      if (level_ < 0) level_ = -1;
    } else if (type == "DataBlock Decoder") {
      // A data-block decoder gets no level of its own: it joins the first one whose short name
      // equals its output type. Without a match it stays at -1 and can succeed in a later call,
      // once such a level exists.
      const std::string output = GetVariable("OutputType").AsString();
      const CLevelDescriptor& levels = GetActiveLevelDescriptor();
      CUsbLevelDescriptor* descriptor = GetScriptLevelDescriptor(registry_);
      const CLevelDescriptor& names = descriptor ? *descriptor : levels;
      level_ = -1;
      for (int i = 0; i < kLevelCount; ++i)
        if (names.shortNames[i] == output) {
          level_ = i;
          break;
        }
    }
  }
  return level_ > 0;
}

// Remembers the level given up so that a reload can compare it with the one registered next. A
// second call in a row would overwrite that memory with -1. Only a transaction decoder returns its
// level to the descriptor; a data-block decoder just forgets the one it joined.
void CDecoderModule::UnregisterLevel() {
  previousLevel_ = level_;
  const int level = level_;
  level_ = -1;
  if (level != -1 && GetVariable("ModuleType").AsString() == "Transaction Decoder") {
    if (CUsbLevelDescriptor* descriptor = GetScriptLevelDescriptor(registry_)) descriptor->UnregisterScriptLevel(level);
  }
}

// A bare icon name is looked up beside the script: "a.png" for "/d/usb/x.dec" becomes
// "/d/usb/a.png". A name with a slash is used as it stands, so a relative one depends on the
// working directory.
void CDecoderModule::LoadIcon() {
  std::string name = GetVariable("Icon").AsString();
  iconLoaded_ = false;
  iconPath_.clear();
  if (name.empty()) return;
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.find('/') == std::string::npos) {
    const std::string& path = GetFilePath();
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos) name = path.substr(0, slash + 1) + name;
  }
  struct stat st;
  // Checks only that a regular, non-empty file exists; the image itself is not read here.
  iconLoaded_ = ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  if (iconLoaded_) iconPath_ = name;
}

// Index 0 accepts every module, 1 transaction decoders, 2 data-block decoders; other values match
// nothing.
bool CDecoderModule::IsModuleType(int index) {
  if (index == 0) return true;
  const CPValue type = GetVariable("ModuleType");
  if (index == 1) return CPValue::Equal(type, CPValue("Transaction Decoder"));
  if (index == 2) return CPValue::Equal(type, CPValue("DataBlock Decoder"));
  return false;
}

// InputType may be a list or a single value. Names are appended, so the caller's vector is not
// cleared first.
void CDecoderModule::GetInputTypes(std::vector<std::string>& names) {
  const CPValue input = GetVariable("InputType");
  if (input.IsList()) {
    CPValue::Walk walk = input.GetHeadPosition();
    while (walk.valid) names.push_back(input.GetNext(walk).AsString());
  } else {
    names.push_back(input.AsString());
  }
}

std::string CDecoderModule::GetMenuText() {
  std::string text = GetVariable("DecoderDesc").AsString();
  if (text.empty()) text = "View " + GetVariable("OutputType").AsString();
  return text;
}

// ---------------------------------------------------------------------------
// The registry

CScriptModuleRegistry::CScriptModuleRegistry(ScriptRegistryServices services) : services_(std::move(services)) {}

// Drops the registry's references; a module that a caller still holds as a shared pointer lives
// on.
CScriptModuleRegistry::~CScriptModuleRegistry() { RemoveAll(); }

void CScriptModuleRegistry::SetFolder(const std::string& name, bool reload) {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!name.empty()) {
      // Paths are built by plain joining, so folder_ has to end in a slash; the name from
      // GetFolderName must bring its own.
      folder_ = WithSlash(name);
    } else {
      const std::string program = services_.programFolder ? WithSlash(services_.programFolder()) : std::string("./");
      folder_ = program + GetFolderName();
    }
    // The default user folder fills in only while none is set, so one given through SetUserFolder
    // survives later calls.
    if (userFolder_.empty() && services_.userFolder) {
      const std::string user = services_.userFolder();
      if (!user.empty()) userFolder_ = WithSlash(user) + GetFolderName();
    }
  }
  // The reload tells the documents with the lock let go (see ReloadOutOfDate).
  if (reload) ReloadOutOfDate(false);
}

// Loads nothing itself; the folder counts from the next listing. An empty name clears it, but the
// next SetFolder call may put the default back.
void CScriptModuleRegistry::SetUserFolder(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  userFolder_ = name.empty() ? std::string() : WithSlash(name);
}

// Maps relative to full paths. With "usb/a.dec" in both "/p/" and "/u/" (the user's), the single
// entry points to "/u/usb/a.dec". It takes no lock, so the caller must hold it.
std::map<std::string, std::string> CScriptModuleRegistry::ListScriptFiles() const {
  const std::string pattern = GetFilePattern();
  // Drops the leading star: "*.dec" becomes ".dec".
  const std::string extension = pattern.size() > 1 ? pattern.substr(1) : pattern;
  std::vector<std::pair<std::string, std::string>> files;
  ListFolder(folder_, "", extension, files, 0);
  if (!userFolder_.empty() && userFolder_ != folder_) ListFolder(userFolder_, "", extension, files, 0);
  std::map<std::string, std::string> byRelative;
  for (auto& [relative, full] : files) byRelative[relative] = full;  // the user's folder comes last and wins
  return byRelative;
}

namespace {

// Loading order: in each folder its files by name, then its sub-folders.
std::vector<std::pair<std::string, std::string>> InLoadOrder(const std::map<std::string, std::string>& files) {
  std::vector<std::pair<std::string, std::string>> list(files.begin(), files.end());
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    const std::string& x = a.first;
    const std::string& y = b.first;
    // Finds the first differing character. If no slash follows from there, the path names a file
    // in the deepest folder both share; otherwise it goes on into a sub-folder. So "b.dec" comes
    // before "a/x.dec", although plain string order would put it after.
    std::size_t i = 0;
    while (i < x.size() && i < y.size() && x[i] == y[i]) ++i;
    const bool xFile = x.find('/', i) == std::string::npos;
    const bool yFile = y.find('/', i) == std::string::npos;
    // Step back to the start of the differing component.
    if (xFile != yFile) return xFile;
    return x < y;
  });
  return list;
}

}  // namespace

// Loads only files whose full path is not in the map yet. The result is true even when a new file
// has parse errors, since LoadModule keeps such modules too.
bool CScriptModuleRegistry::ScanFolder() {
  bool loaded = false;
  for (const auto& [relative, full] : InLoadOrder(ListScriptFiles())) {
    if (byPath_.count(full)) continue;
    if (CScriptModule* module = LoadModule(full)) {
      // Replaces the path LoadModule worked out from the folder prefix, which can differ when one
      // folder lies inside the other.
      module->SetRelativePath(relative);
      loaded = true;
    }
  }
  return loaded;
}

// Adds new files but neither reparses known ones nor calls RegisterAllLevels. SetFolder takes the
// lock again, which works because the mutex is recursive.
bool CScriptModuleRegistry::LoadNewModules() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (folder_.empty()) SetFolder("", false);
  return ScanFolder();
}

bool CScriptModuleRegistry::IsAnyModuleOutOfDate() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (folder_.empty()) SetFolder("", false);
  for (auto& [path, module] : byPath_)
    if (module->IsOutOfDate()) return true;
  const std::map<std::string, std::string> files = ListScriptFiles();
  // A different count reveals an added or gone file. Equal counts are not enough, as one file may
  // have gone while another came, so each listed path is looked up too.
  if (files.size() != byPath_.size()) return true;
  for (const auto& [relative, full] : files)
    if (!byPath_.count(full)) return true;
  return false;
}

// The registry is set before parsing so that GetIncludeFolder has an answer meanwhile, and the
// maps are filled afterwards because the output type is known only then. A later module with the
// same title or output type takes over that entry. The returned pointer is owned by the registry.
CScriptModule* CScriptModuleRegistry::LoadModule(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::shared_ptr<CScriptModule> module = CreateModule();
  module->SetRegistry(this);
  if (path.compare(0, folder_.size(), folder_) == 0) module->SetRelativePath(path.substr(folder_.size()));
  else if (!userFolder_.empty() && path.compare(0, userFolder_.size(), userFolder_) == 0)
    module->SetRelativePath(path.substr(userFolder_.size()));
  module->ParseFile(path);
  module->CacheOutputType();
  module->AfterParse();
  byPath_[path] = module;
  byTitle_[TitleOf(path)] = module;
  byOutputType_[module->GetCachedOutputType()] = module;
  OnModuleAdded(module.get());
  OnModuleLoaded(module.get(), true);
  return module.get();
}

// A name is tried as a title first, then as a path below the main folder: "usb/a" leads to folder_
// + "usb/a" plus the extension. Modules in the user's folder are thus found by title only. The
// shared pointer keeps the module alive if a reload removes it.
std::shared_ptr<CScriptModule> CScriptModuleRegistry::FindModuleShared(const std::string& name, bool byOutputType) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (byOutputType) {
    auto it = byOutputType_.find(name);
    return it == byOutputType_.end() ? nullptr : it->second;
  }
  auto it = byTitle_.find(name);
  if (it != byTitle_.end()) return it->second;
  auto p = byPath_.find(GetModulePath(name));
  return p == byPath_.end() ? nullptr : p->second;
}

// The plain pointer holds no reference, so code that may overlap a reload should use
// FindModuleShared.
CScriptModule* CScriptModuleRegistry::FindModule(const std::string& name, bool byOutputType) {
  return FindModuleShared(name, byOutputType).get();
}

// Needs a pattern of at least one character, because substr(1) throws on an empty string.
std::string CScriptModuleRegistry::GetModulePath(const std::string& name) const {
  return folder_ + name + GetFilePattern().substr(1);
}

// Listeners are not told about modules dropped this way.
void CScriptModuleRegistry::RemoveAll() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  byOutputType_.clear();
  byTitle_.clear();
  byPath_.clear();
}

// Listeners are not owned and must be removed before they die. One added twice is called twice,
// and RemoveListener takes out both entries.
void CScriptModuleRegistry::AddListener(CScriptModuleListener* listener) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  listeners_.push_back(listener);
}

void CScriptModuleRegistry::RemoveListener(CScriptModuleListener* listener) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

std::vector<std::shared_ptr<CScriptModule>> CScriptModuleRegistry::GetModules() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::vector<std::shared_ptr<CScriptModule>> modules;
  for (auto& [path, module] : byPath_) modules.push_back(module);
  return modules;
}

bool CScriptModuleRegistry::ReloadOutOfDate(bool force) {
  bool changed = false;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // The depth stays raised until the listeners have heard the end, so an unforced reload started
    // from one of them returns false at once.
    if (reloadDepth_ != 0 && !force) return false;
    ++reloadDepth_;
    changed = ReloadModules();
  }
  // The end of the reload (the open documents reset the changed levels) is
  // told with the registry's lock let go: a document's reset takes its
  // record store's lock, which a decode job holds while it asks the
  // registry for the modules of its requests and endpoints. Every thread
  // takes the store's lock first and the registry's last.
  if (changed) OnReloadEnd();
  std::lock_guard<std::recursive_mutex> lock(lock_);
  --reloadDepth_;
  return changed;
}

// Runs under the registry's lock, taken by ReloadOutOfDate. The order matters: old levels are
// given up first, then new files are loaded, then levels are registered, and only then are modules
// compared and removed.
bool CScriptModuleRegistry::ReloadModules() {
  if (folder_.empty()) SetFolder("", false);
  OnReloadBegin();
  bool changed = false;
  const std::map<std::string, std::string> files = ListScriptFiles();
  std::map<std::string, bool> present;
  for (const auto& [relative, full] : files) present[full] = true;
  // A copy: notifications may reach the maps.
  const auto modules = byPath_;
  for (const auto& [path, module] : modules) {
    module->CacheOutputType();
    // A file that has gone (or that a user file of the same path now
    // overrides) is removed below without a reparse; its level is given up
    // before the levels are registered again, so that a module of a new
    // file with the same output type can take it.
    if (!present.count(path)) {
      if (auto* decoder = dynamic_cast<CDecoderModule*>(module.get())) decoder->GiveUpForGoneFile();
      continue;
    }
    // If BeforeReparse refuses, the module keeps its present parse and does not count as changed.
    if (module->IsOutOfDate() && module->BeforeReparse()) {
      // Reparsing waits for a call that runs the module on another thread
      // (the interpreter's lock).
      module->ParseFile(path);
      module->CacheOutputType();
      module->AfterParse();
      changed = true;
      OnModuleLoaded(module.get(), false);
    }
  }
  // ScanFolder stands on the left of the "or" so that it runs even when a change is already known.
  changed = ScanFolder() || changed;
  // Not reached by a reload that finds only gone files; those set the flag in the loop below.
  if (changed) OnModulesAdded();
  // Every module of the path map now, the ones this reload loaded included,
  // is checked (and a gone one removed). Only a module loaded before the
  // reload can have gone: one the scan just loaded was found on disk even
  // when its file appeared after the listing above.
  const auto checked = byPath_;
  for (const auto& [path, module] : checked) {
    const bool gone = modules.count(path) && !present.count(path);
    OnModuleChecked(module.get());
    // Comes after OnModuleChecked, which still needs the previous level for its comparison.
    if (auto* decoder = dynamic_cast<CDecoderModule*>(module.get())) decoder->ForgetPreviousLevel();
    if (!gone) continue;
    auto out = byOutputType_.find(module->GetCachedOutputType());
    // A newer module may have taken over the key, such as a user file replacing a program file of
    // the same title. The entry goes only if it still points to the gone module.
    if (out != byOutputType_.end() && out->second == module) byOutputType_.erase(out);
    auto title = byTitle_.find(TitleOf(path));
    if (title != byTitle_.end() && title->second == module) byTitle_.erase(title);
    // Erased before the listeners hear of it, so they no longer find it by path; the copy being
    // walked keeps the module alive during the call.
    byPath_.erase(path);
    OnModuleRemoved(module.get());
    // The registry's reference goes; a call that holds the module keeps it.
    changed = true;
  }
  return changed;
}

std::shared_ptr<CScriptModule> CScriptModuleRegistry::CreateModule() { return std::make_shared<CScriptModule>(); }

void CScriptModuleRegistry::OnModuleAdded(CScriptModule* module) {
  // Walks a copy, so a listener may add or remove listeners while it is called. One removed during
  // the round is still called in that round.
  for (auto* l : std::vector<CScriptModuleListener*>(listeners_)) l->OnModuleAdded(module);
}
void CScriptModuleRegistry::OnModuleLoaded(CScriptModule* module, bool isNew) {
  for (auto* l : std::vector<CScriptModuleListener*>(listeners_)) l->OnModuleLoaded(module, isNew);
}
void CScriptModuleRegistry::OnModuleChecked(CScriptModule* module) {
  for (auto* l : std::vector<CScriptModuleListener*>(listeners_)) l->OnModuleChecked(module);
}
void CScriptModuleRegistry::OnModuleRemoved(CScriptModule* module) {
  for (auto* l : std::vector<CScriptModuleListener*>(listeners_)) l->OnModuleRemoved(module);
}
void CScriptModuleRegistry::OnReloadBegin() {
  for (auto* l : std::vector<CScriptModuleListener*>(listeners_)) l->OnReloadBegin();
}
void CScriptModuleRegistry::OnModulesAdded() {
  for (auto* l : std::vector<CScriptModuleListener*>(listeners_)) l->OnModulesAdded();
}
// Unlike the other notifications, this one takes the lock itself, just long enough to copy the
// list, since other threads may change it meanwhile.
void CScriptModuleRegistry::OnReloadEnd() {
  std::vector<CScriptModuleListener*> listeners;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    listeners = listeners_;
  }
  for (auto* l : listeners) l->OnReloadEnd();
}

// ---------------------------------------------------------------------------
// The decoder-module registry

CDecoderModuleRegistry::CDecoderModuleRegistry(ScriptRegistryServices services)
    : CScriptModuleRegistry(std::move(services)) {
  RegisterScriptHostFunctions();
  // Sets the folder without loading any script. It must precede the next line, which builds the
  // shared folder from folder_.
  SetFolder("", false);
  CParser::SetSharedScriptFolder(folder_ + "Shared/");
}

std::shared_ptr<CScriptModule> CDecoderModuleRegistry::CreateModule() { return std::make_shared<CDecoderModule>(); }

// One decoder may need a level that another registers later in path order, so passes repeat until
// the number of failures stops changing: 3, 1, 1 ends after the third pass. Modules of other types
// fail in each pass, so the count need not reach 0.
void CDecoderModuleRegistry::RegisterAllLevels() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  int previous = 0;
  for (;;) {
    int failed = 0;
    for (auto& [path, module] : byPath_)
      if (auto* decoder = dynamic_cast<CDecoderModule*>(module.get()))
        if (!decoder->RegisterLevel(false)) ++failed;
    if (failed == previous) break;
    previous = failed;
  }
  // Messages are held back until now, so only transaction decoders that still fail are reported;
  // modules with a level return at once.
  for (auto& [path, module] : byPath_)
    if (auto* decoder = dynamic_cast<CDecoderModule*>(module.get())) decoder->RegisterLevel(true);
}

// Several modules can share a level, as data-block decoders join existing ones; the first in path
// order is returned.
std::shared_ptr<CDecoderModule> CDecoderModuleRegistry::FindLevelModule(int level) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (level <= 0) return nullptr;
  for (auto& [path, module] : byPath_)
    if (auto decoder = std::dynamic_pointer_cast<CDecoderModule>(module))
      if (decoder->GetLevel() == level) return decoder;
  return nullptr;
}

void CDecoderModuleRegistry::OnModuleLoaded(CScriptModule* module, bool isNew) {
  // Covers a module that already has a level at this point; levels registered later are added by
  // OnModulesAdded.
  if (auto* decoder = dynamic_cast<CDecoderModule*>(module))
    if (decoder->GetLevel() > 0) changed_.Add(decoder->GetLevel());
  // These pointers are only compared, and the list is emptied when the next reload begins.
  if (!isNew) reparsed_.push_back(module);
  OnDataTableModule(module->GetCachedOutputType(), module->ParsedWithoutErrors());
  CScriptModuleRegistry::OnModuleLoaded(module, isNew);
}

// A level the module no longer holds, or whose script now fails to parse, counts as removed: going
// from 12 to 13 puts 12 in removed_. A module that got its old level back takes it out again.
void CDecoderModuleRegistry::OnModuleChecked(CScriptModule* module) {
  if (auto* decoder = dynamic_cast<CDecoderModule*>(module)) {
    const int previous = decoder->GetPreviousLevel();
    if (previous > 0 && (previous != decoder->GetLevel() || !decoder->ParsedWithoutErrors())) removed_.Add(previous);
    // A level taken back now counts as changed (it may have new names).
    if (decoder->GetLevel() > 0 && previous == decoder->GetLevel()) removed_.Remove(previous);
  }
  CScriptModuleRegistry::OnModuleChecked(module);
}

void CDecoderModuleRegistry::OnModuleRemoved(CScriptModule* module) { CScriptModuleRegistry::OnModuleRemoved(module); }

// Starts the record of one reload, so levels noted by loads outside a reload are dropped too.
void CDecoderModuleRegistry::OnReloadBegin() {
  changed_ = LevelMask();
  removed_ = LevelMask();
  reparsed_.clear();
  CScriptModuleRegistry::OnReloadBegin();
}

void CDecoderModuleRegistry::OnModulesAdded() {
  // Must come first, as the loop compares the levels just registered with the previous ones, and
  // the listeners called last should see the final levels.
  RegisterAllLevels();
  // Levels registered now, and the levels of reparsed modules (their names
  // and items may have changed), are changed levels too.
  for (auto& [path, module] : byPath_)
    if (auto* decoder = dynamic_cast<CDecoderModule*>(module.get())) {
      const bool reparsed = std::find(reparsed_.begin(), reparsed_.end(), module.get()) != reparsed_.end();
      if (decoder->GetLevel() > 0 && (reparsed || decoder->GetLevel() != decoder->GetPreviousLevel()))
        changed_.Add(decoder->GetLevel());
    }
  CScriptModuleRegistry::OnModulesAdded();
}

void CDecoderModuleRegistry::OnReloadEnd() {
  LevelMask changed;
  LevelMask removed;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    changed = changed_;
    removed = removed_;
  }
  // Called with the lock let go, and before the listeners, so the enabled levels are already
  // updated when they react.
  if (services_.setEnabledLevels) services_.setEnabledLevels(changed, removed);
  CScriptModuleRegistry::OnReloadEnd();
}

// The output type is looked up as a title here, so a module with output type "Codes" leads to the
// file titled "Codes". The flag tells whether the module just loaded has parsed, not the table
// found. LoadModule fills the maps before this runs, so a new table can be found at once.
void CDecoderModuleRegistry::OnDataTableModule(const std::string& outputType, bool ok) {
  if (!ok) return;
  CScriptModule* module = FindModule(outputType, false);
  if (module && module->GetVariable("ModuleType").AsString() == "Data Table" && services_.lookupDataTable)
    services_.lookupDataTable(module);
}
