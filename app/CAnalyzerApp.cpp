/*
 * Serves as the analyzer's application object: it picks the level names for the active document,
 * finds and closes trace documents by path, counts the holds of a single automation owner, and
 * carries out File Open and File New. The constructor makes its font cache the program's one, and
 * the destructor withdraws it again. Document lookup searches only traceTemplate_, so nothing is
 * found until that is set. Closing by path relies on the same lookup, before and after the close.
 */
#include "app/CAnalyzerApp.h"
#include "app/AppDisplayOptionsServices.h"
#include "app/CMainFrame_p.h"
#include "automation/CAutomationListener.h"

#include <filesystem>

#include <QDir>
#include <QStandardPaths>

#include "app/CMainFrame.h"
#include "appservices/ProductAnswers.h"
#include "decoding/CUsbLevelDescriptor.h"
#include "documents/CommandIds.h"
#include "platform/core/Folders.h"
#include "platform/core/Text.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/DocTemplate.h"

// The generic descriptor names level 0 "Segment" and the levels above it "Trans 1", "Trans 2" and
// so on, up to kLevelCount - 1.
CAnalyzerApp::CAnalyzerApp() {
  CFontCache::SetProgram(&fontCache_);
  genericLevels_.shortNames[0] = genericLevels_.names[0] = "Segment";
  genericLevels_.colorIds[0] = 107;
  for (int level = 1; level < kLevelCount; ++level) {
    genericLevels_.shortNames[level] = genericLevels_.names[level] = platform::StrFormat("Trans %d", level);
  }
  OnCommandId(kCmdFileOpen, [this] { OnFileOpen(); });
  OnCommandId(kCmdFileNew, [this] { OnFileNew(); });
  // A new script needs the template of generator documents.
  OnUpdateId(kCmdFileNew, [this](platform::CmdUI& ui) { ui.Enable(GeneratorTemplate() != nullptr); });
}

// The members are destroyed after this body, so global pointers to them have to be cleared here or
// they would dangle. Each is cleared only while it still points to this object's member, which
// leaves a replacement set by someone else in place.
CAnalyzerApp::~CAnalyzerApp() {
  if (&::GetActiveLevelDescriptor() == usbLevels_.get()) SetActiveLevelDescriptor(nullptr);
  if (displayOptionsServices_ != nullptr && &GetDisplayOptionsServices() == displayOptionsServices_.get())
    SetDisplayOptionsServices(nullptr);
  if (&CFontCache::Program() == &fontCache_) CFontCache::SetProgram(nullptr);
  fontCache_.RemoveAll();
}

// The services object is created on the first call and reused later; this application keeps
// ownership, and the global setting only points to it.
void CAnalyzerApp::InstallDisplayOptionsServices() {
  if (displayOptionsServices_ == nullptr) displayOptionsServices_ = std::make_unique<AppDisplayOptionsServices>(*this);
  SetDisplayOptionsServices(displayOptionsServices_.get());
}

// Null when there is no current application or it is of another type.
CAnalyzerApp* CAnalyzerApp::Current() { return dynamic_cast<CAnalyzerApp*>(platform::Application::Current()); }

CMainFrame* CAnalyzerApp::GetMainFrame() const { return dynamic_cast<CMainFrame*>(MainWnd()); }

// Generic names are used only when the active document offers AnalyzerDocumentFacts and asks for
// them. Without a main frame or such a document the USB descriptor is the answer, and that is null
// until usbLevels_ has been created.
CLevelDescriptor* CAnalyzerApp::GetActiveLevelDescriptor() {
  if (CMainFrame* frame = GetMainFrame()) {
    auto* facts = dynamic_cast<AnalyzerDocumentFacts*>(frame->GetActiveAnalyzerDoc());
    if (facts != nullptr && facts->UsesGenericLevels()) return &genericLevels_;
  }
  return usbLevels_.get();
}

std::string CAnalyzerApp::GetMakerName() const { return product::GetMakerName(); }

platform::Document* CAnalyzerApp::OpenDocumentFile(const std::string& path) {
  return platform::Application::OpenDocumentFile(path);
}

// Paths are compared as absolute, normalised, lower-case text. With /data as the working folder,
// "sub/../Run.usb" matches a document at "/data/run.usb". Links are not resolved.
platform::Document* CAnalyzerApp::FindOpenDocument(const std::string& path) {
  if (path.empty()) return nullptr;
  std::error_code ec;
  const std::string full = std::filesystem::absolute(path, ec).lexically_normal().string();
  const std::string folded = platform::ToLower(full);
  for (platform::DocTemplate* t : DocTemplates()) {
    if (t != traceTemplate_) continue;
    for (platform::Document* doc : t->Documents()) {
      if (dynamic_cast<AnalyzerDocumentFacts*>(doc) == nullptr) continue;
      const std::string docPath = std::filesystem::absolute(doc->GetPathName(), ec).lexically_normal().string();
      if (platform::ToLower(docPath) == folded) return doc;
    }
  }
  return nullptr;
}

int CAnalyzerApp::CloseDocumentOfFile(const std::string& path) {
  // The automation owner is told first, whether a document is open on the
  // path or not.
  if (automationOwner_ != nullptr) automationOwner_->OnDocumentClosing(path);
  platform::Document* doc = FindOpenDocument(path);
  if (doc == nullptr) return 0;
  // Closing may destroy the document, so doc is only compared after this call, not dereferenced.
  // If a second document has the same path, the lookup finds a different pointer and the answer is
  // still 1.
  doc->OnCloseDocument();
  // A document that stays open (its close was refused) counts as none
  // closed, so that callers asking until none is left come to an end.
  return FindOpenDocument(path) == doc ? 0 : 1;
}

// One owner may acquire repeatedly, and each acquisition needs its own release. After two
// acquisitions by the same owner, one release leaves the count at 1, and another owner is still
// refused.
bool CAnalyzerApp::AcquireAutomationOwner(CAutomationListener* owner) {
  if (automationOwner_ != nullptr && automationOwner_ != owner) return false;
  if (automationOwner_ == nullptr) automationOwnerCount_ = 0;
  automationOwner_ = owner;
  ++automationOwnerCount_;
  return true;
}

// A release with nothing held leaves the count at 0, so it cannot go negative.
void CAnalyzerApp::ReleaseAutomationOwner() {
  if (automationOwnerCount_ <= 1) {
    automationOwnerCount_ = 0;
    automationOwner_ = nullptr;
  } else {
    --automationOwnerCount_;
  }
}

void CAnalyzerApp::SetRecentFileCount(int count) {
  recentFileCount_ = count;
  // A count of 0 is only stored; the list in memory stays as it is.
  if (count == 0) return;
  // The list is read again with its new length; files opened meanwhile
  // (the trace named on the command line) stay in it, most recent first.
  const std::vector<std::string> opened = RecentFiles().Files();
  LoadStdProfileSettings(count);
  // The oldest goes in first, since each addition moves to the top: for A, B with A the newest, B
  // is added and then A, which leaves A first.
  for (auto it = opened.rbegin(); it != opened.rend(); ++it) AddToRecentFileList(*it);
}

std::string CAnalyzerApp::GetSampleFolderName() const { return product::GetSampleFolderName(); }

// The filter is a run of "text|pattern|" pairs closed by an extra bar. For templates with .usb and
// .utg, the combined entry shows "*.usb; *.utg" and matches "*.usb;*.utg".
std::string CAnalyzerApp::BuildOpenFilter() const {
  std::string filter;
  std::vector<std::string> patterns;
  for (platform::DocTemplate* t : DocTemplates()) {
    std::string name, ext;
    if (!t->GetDocString(name, platform::DocTemplate::filterName) ||
        !t->GetDocString(ext, platform::DocTemplate::filterExt)) {
      // A template that lacks either string gets no entry and adds no pattern to the combined one.
      continue;
    }
    filter += name + "|*" + ext + "|";
    patterns.push_back("*" + ext);
  }
  if (DocTemplates().size() > 1) {
    std::string shown, match;
    for (const std::string& p : patterns) {
      shown += (shown.empty() ? "" : "; ") + p;
      match += (match.empty() ? "" : ";") + p;
    }
    filter += "All " + AppName() + " Files (" + shown + ")|" + match + "|";
  }
  filter += "All Files (*.*)|*.*||";
  return filter;
}

std::string CAnalyzerApp::OpenDialogFolder() const {
  // Key 8 holds the folder that OnFileOpen stores after a choice, so both places must use the same
  // key.
  std::string folder = GetLastUsedEntity(8);
  if (!folder.empty()) return folder;
  // The sample traces: in a folder of their name beside the program, or
  // where the installed program keeps them (share/<program>/samples).
  std::error_code ec;
  // The names are appended without a separator, so both folder strings have to end in one. The
  // error code makes a missing folder count as false instead of throwing.
  for (const std::string& samples :
       {GetProgramDirectory() + GetSampleFolderName(), platform::InstalledDataFolder() + "samples"}) {
    if (std::filesystem::is_directory(samples, ec)) return samples + "/";
  }
  // Without them the user's documents (the program's own folder holds no
  // traces of the user).
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && std::filesystem::is_directory(documents.toStdString(), ec)) return documents.toStdString();
  return QDir::homePath().toStdString();
}

void CAnalyzerApp::OnFileOpen() {
  platform::FileDialogRequest request;
  request.open = true;
  request.pathMustExist = true;
  request.fileMustExist = true;
  request.filter = BuildOpenFilter();
  if (!DocTemplates().empty()) {
    std::string ext;
    if (DocTemplates().front()->GetDocString(ext, platform::DocTemplate::filterExt) && ext.size() > 1) {
      // The dialog takes the extension without its dot, so ".usb" becomes "usb".
      request.defaultExtension = ext.substr(1);
    }
  }
  request.initialFolder = OpenDialogFolder();
  const std::vector<std::string> chosen = platform::RunFileDialog(request);
  if (chosen.empty()) return;
  // The folder is remembered before the file is opened, so it is kept even if opening fails.
  SetLastUsedEntity(8, std::filesystem::path(chosen.front()).parent_path().string());
  OpenDocumentFile(chosen.front());
}

platform::DocTemplate* CAnalyzerApp::GeneratorTemplate() const {
  // The last template of generator documents.
  const std::vector<platform::DocTemplate*> templates = DocTemplates();
  for (auto it = templates.rbegin(); it != templates.rend(); ++it) {
    std::string ext;
    if ((*it)->GetDocString(ext, platform::DocTemplate::filterExt) && platform::ToLower(ext) == ".utg") return *it;
  }
  return nullptr;
}

// An empty path asks the template for a new document. Without a generator template nothing
// happens.
void CAnalyzerApp::OnFileNew() {
  if (platform::DocTemplate* generator = GeneratorTemplate()) generator->OpenDocumentFile(std::string());
}

// Null both when nobody holds the analyzer and when the current application is not a CAnalyzerApp.
CAutomationListener* GetAutomationOwnerOfApp() {
  auto* app = dynamic_cast<CAnalyzerApp*>(platform::Application::Current());
  return app != nullptr ? app->GetAutomationOwner() : nullptr;
}
