#include "platform/ui/Application.h"


#include <QApplication>
#include <QTimer>

#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/MdiChildWnd.h"
#include "platform/ui/MdiFrameWnd.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/QtSupport.h"
#include "platform/ui/TerminateSignals.h"
#include "platform/ui/View.h"

namespace platform {

namespace {

Application* g_current = nullptr;

}  // namespace

Application::Application() : previous_(g_current) { g_current = this; }

Application::~Application() {
  // Documents first (they may still be attached to frames of the main
  // window, which belongs to the program).
  templates_.clear();
  if (g_current == this) g_current = previous_;
}

Application* Application::Current() { return g_current; }

int Application::Run(int argc, char** argv) {
  EnsureQtApplication(argc, argv);
  PostHeldMessageBoxes();
  // Qt takes its own options ("-style", "-reverse", ...) out of argv and
  // ends the shortened list with a null.
  arguments_.clear();
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) arguments_.emplace_back(argv[i]);
  // SIGTERM (and the end of the session) closes the program as its close
  // command does: through the main window.
  OnTerminateSignals([this] { Terminate(); });
  startingUp_ = true;
  const bool started = InitInstance();
  startingUp_ = false;
  if (started) {
    if (closeRequested_) {
      closeRequested_ = false;
      if (mainWnd_ != nullptr) {
        mainWnd_->Post(WM_CLOSE);
      } else {
        QTimer::singleShot(0, qApp, [this] { Quit(0); });
      }
    }
    SetMainLoopRunning(true);
    running_ = true;
    QApplication::exec();
    running_ = false;
    SetMainLoopRunning(false);
    DeletePendingObjects();
  }
  return ExitInstance();
}

void Application::Terminate() {
  terminating_ = true;
  // Whatever waits for an answer gets "cancel": a modal dialog or message
  // box (even one a start-up error shows) never keeps the program alive.
  EndModalWindows();
  if (startingUp_) {
    closeRequested_ = true;
  } else if (mainWnd_ != nullptr) {
    mainWnd_->Post(WM_CLOSE);
  } else {
    Quit(0);
  }
}

int Application::ExitInstance() { return 0; }

void Application::Quit(int code) {
  // Only the loop of Run ends: without it (a test drives the program) there
  // is nothing to end, and Qt would refuse every later event loop.
  if (running_) QCoreApplication::exit(code);
}

bool Application::ProcessShellCommand(CommandLineInfo& info) {
  switch (info.shellCommand) {
    case CommandLineInfo::FileNew:
      OnFileNew();
      return true;
    case CommandLineInfo::FileOpen:
      return OpenDocumentFile(info.fileName) != nullptr;
    case CommandLineInfo::AppUnregister:
      UnregisterShellFileTypes();
      return false;
    default:
      return true;
  }
}

void Application::AddDocTemplate(DocTemplate* docTemplate) {
  templates_.emplace_back(docTemplate);
  // The program holds the template's extension for its type: its choosers
  // name such files by the type's name.
  std::string extension, name;
  if (docTemplate->GetDocString(extension, DocTemplate::filterExt) &&
      docTemplate->GetDocString(name, DocTemplate::regFileTypeName))
    SetFileTypeName(extension, name);
}

std::vector<DocTemplate*> Application::DocTemplates() const {
  std::vector<DocTemplate*> list;
  for (const auto& t : templates_) list.push_back(t.get());
  return list;
}

Document* Application::OpenDocumentOfPath(const std::string& path) const {
  for (const auto& t : templates_) {
    Document* match = nullptr;
    if (t->MatchDocType(path, match) == DocTemplate::yesAlreadyOpen && match != nullptr) return match;
  }
  return nullptr;
}

void Application::FinishPendingOpen(const std::string& path) {
  if (pendingOpens_ != nullptr && !path.empty()) pendingOpens_->FinishPendingOpen(path);
}

Document* Application::OpenDocumentFile(const std::string& path) {
  // A file read elsewhere meanwhile is not opened a second time: its
  // document is the one open (or its read failed, and it opens here, with
  // the messages that say why).
  FinishPendingOpen(path);
  if (Document* open = OpenDocumentOfPath(path)) {
    for (DocumentView* v : open->Views()) {
      if (auto* view = dynamic_cast<View*>(v)) {
        if (MdiChildWnd* frame = view->GetParentFrame()) frame->MDIActivate();
        break;
      }
    }
    return open;
  }
  DocTemplate* best = TemplateToOpen(path);
  if (best == nullptr) {
    MessageBox("Failed to open document.", MB_OK);
    return nullptr;
  }
  return best->OpenDocumentFile(path);
}

DocTemplate* Application::TemplateToOpen(const std::string& path) const {
  DocTemplate* best = nullptr;
  DocTemplate::Confidence bestMatch = DocTemplate::noAttempt;
  for (const auto& t : templates_) {
    Document* match = nullptr;
    const DocTemplate::Confidence c = t->MatchDocType(path, match);
    if (c > bestMatch) {
      bestMatch = c;
      best = t.get();
    }
  }
  return best;
}

bool Application::SaveAllModified() {
  for (const auto& t : templates_) {
    if (!t->SaveAllModified()) return false;
  }
  return true;
}

void Application::CloseAllDocuments(bool endSession) {
  if (pendingOpens_ != nullptr) pendingOpens_->AbandonPendingOpens();
  for (const auto& t : templates_) t->CloseAllDocuments(endSession);
}

void Application::OnFileNew() {
  if (!templates_.empty()) templates_.front()->OpenDocumentFile(std::string());
}

void Application::LoadStdProfileSettings(int recentFileCount) {
  recent_.SetSize(recentFileCount);
  if (recentFileCount > 0) recent_.Load();
  recentLoaded_ = recentFileCount > 0;
}

void Application::SaveStdProfileSettings() {
  if (recentLoaded_) recent_.Save();
}

void Application::AddToRecentFileList(const std::string& path) {
  if (recentLoaded_) recent_.Add(path);
}

}  // namespace platform
