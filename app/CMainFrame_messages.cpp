// The main frame's private messages: job status, documents changed outside,
// the search pane, and the document services that other threads use.
#include <algorithm>
#include <filesystem>

#include <QLabel>
#include <QProgressBar>

#include "app/CAnalyzerApp.h"
#include "app/CMainFrame.h"
#include "automation/CAutomationListener.h"
#include "automation/CAutomationServer.h"
#include "app/CMainFrame_p.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CDocJobThread.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/Application.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/MdiChildWnd.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/View.h"
#include "trace/CJobThread.h"

namespace {

// String 61697 of the framework.
const char kFailedToOpen[] = "Failed to open document.";
constexpr std::size_t kMaxPath = 260;

// The path a thread asked for: at most 260 characters, without a leading
// double quote and without everything from a trailing one.
std::string CleanRequestedPath(const char* text) {
  std::string path(text != nullptr ? text : "");
  // The cut comes before the quotes go, so a leading quote counts: a quote followed by 300
  // characters is cut to 260 and leaves 259 characters of path.
  if (path.size() > kMaxPath) path.resize(kMaxPath);
  if (!path.empty() && path.front() == '"') path.erase(0, 1);
  // With the leading quote gone, the next one ends the path and drops what follows it: "C:\a b" /x
  // gives C:\a b.
  const std::size_t quote = path.find('"');
  if (quote != std::string::npos) path.resize(quote);
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  // An empty path stays empty, so that OnOpenDocument can refuse it; made absolute, it could turn
  // into the current directory. The normalizing works on the text alone: it folds "." and ".." but
  // does not resolve links.
  return ec || path.empty() ? path : full.lexically_normal().string();
}

}  // namespace

void CMainFrame::RegisterMessages() {
  using platform::LPARAM;
  using platform::WPARAM;
  OnMessage(kMsgUploadFinished, [this](WPARAM w, LPARAM l) { return OnUploadFinished(w, l); });
  OnMessage(kMsgChannelDocument, [this](WPARAM w, LPARAM l) { return OnChannelDocument(w, l); });
  OnMessage(kMsgUploadProgress, [this](WPARAM w, LPARAM l) { return OnUploadProgress(w, l); });
  OnMessage(kMsgJobStatus, [this](WPARAM w, LPARAM l) { return OnJobStatus(w, l); });
  OnMessage(kMsgFilesChanged, [this](WPARAM w, LPARAM l) { return OnFilesChanged(w, l); });
  OnMessage(kMsgSearchPaneText, [this](WPARAM w, LPARAM l) { return OnSearchPaneText(w, l); });
  OnMessage(kMsgOpenDocument, [this](WPARAM w, LPARAM l) { return OnOpenDocument(w, l); });
  OnMessage(kMsgCloseDocument, [this](WPARAM w, LPARAM l) { return OnCloseDocument(w, l); });
  OnMessage(kMsgShowDocument, [this](WPARAM w, LPARAM l) { return OnShowDocument(w, l); });
  OnMessage(kMsgDocumentFrame, [this](WPARAM w, LPARAM l) { return OnDocumentFrame(w, l); });
  OnMessage(kMsgAddMarker, [this](WPARAM w, LPARAM l) { return OnAddMarker(w, l); });
}

// Compares addresses and never looks into the document, so a pointer whose document has gone may
// be passed. The handlers below use it before they work on a pointer that came in a message.
bool CMainFrame::IsOpenDocument(const platform::Document* document) {
  platform::Application* app = platform::Application::Current();
  if (app == nullptr || document == nullptr) return false;
  for (platform::DocTemplate* t : app->DocTemplates()) {
    for (platform::Document* doc : t->Documents()) {
      if (doc == document) return true;
    }
  }
  return false;
}

// Reads the document's host, so anything but null must be a live document: check it with
// IsOpenDocument first.
platform::DocTemplate* CMainFrame::TemplateOf(platform::Document* document) {
  return document != nullptr ? dynamic_cast<platform::DocTemplate*>(document->Host()) : nullptr;
}

CJobThread* CMainFrame::GetJobThreadOf(platform::Document* document) const {
  auto* doc = dynamic_cast<CAnalyzerDoc*>(document);
  return doc != nullptr ? doc->GetJobThread() : nullptr;
}

platform::LRESULT CMainFrame::OnChannelDocument(platform::WPARAM wParam, platform::LPARAM lParam) {
  // The document may have closed while the message was on its way (the
  // program closing its documents): its pointer is only compared then.
  auto* document = reinterpret_cast<platform::Document*>(wParam);
  // Null when the document has closed; the listeners below are still told that the recording
  // ended.
  platform::Document* recorded = IsOpenDocument(document) ? document : nullptr;
  if (auto* doc = dynamic_cast<CAnalyzerDoc*>(recorded)) doc->PostInfoJob();
  lastRecordingResult = static_cast<std::int32_t>(lParam);
  // The frame's current serial is only the fallback. A serial noted for this document wins, since
  // the current one may belong to another recording by now. The lookup uses the pointer as it
  // came, so the entry of a closed document is removed too.
  int serial = recordingSerial;
  if (auto it = channelDocumentSerials.find(document); it != channelDocumentSerials.end()) {
    serial = it->second;
    channelDocumentSerials.erase(it);
  }
  // The automation owner hears first, then a client waiting for this
  // recording's document.
  if (CAutomationListener* owner = GetAutomationOwnerOfApp()) owner->OnRecordingFinished(recorded);
  if (CAutomationServer* server = CAutomationServer::Instance()) server->OnRecordingDone(recorded, serial);
  return 0;
}

// The message only says that something may have changed: the status itself is read here from the
// active document's job thread, and the parameters are just passed on.
platform::LRESULT CMainFrame::OnJobStatus(platform::WPARAM wParam, platform::LPARAM lParam) {
  platform::Application* app = platform::Application::Current();
  // Another frame hands the message to the main window and returns its answer. The test against
  // this stops the main window from sending the message to itself without end.
  if (app != nullptr && app->MainWnd() != nullptr && app->MainWnd() != this) {
    return app->MainWnd()->Send(kMsgJobStatus, wParam, lParam);
  }
  const int progressPane = GetPaneIndex(1);
  if (CJobThread* thread = GetJobThreadOf(GetActiveAnalyzerDoc())) {
    if (CJobSlot* slot = thread->FindRunningSlot()) {
      JobStatus status;
      if (slot->GetStatus(status)) {
        statusBar_->SetPaneInfo(progressPane, kFirstPaneId, MainStatusBar::normal, 160);
        progressControl_->show();
        // QProgressBar ignores values outside its range, so a status of 130 is shown as 100 and
        // one of -5 as 0.
        progressControl_->setValue(std::clamp(status.value, 0, 100));
        statusBar_->SetPaneText(0, status.text);
        return 1;
      }
    }
  }
  // No job reports a status (any more).
  statusBar_->SetPaneInfo(progressPane, kFirstPaneId, MainStatusBar::noBorders, 0);
  // Reached without a job thread, without a running slot, or when the slot gives no status; the
  // bar then goes and its pane shrinks to no width.
  progressControl_->hide();
  statusBar_->SetPaneText(0, "Ready");
  return 1;
}

platform::LRESULT CMainFrame::OnFilesChanged(platform::WPARAM, platform::LPARAM) {
  // Asking takes the activation away and brings it back: one pass at a time.
  static bool running = false;
  // The flag is shared by all calls: a message that arrives while a question is open returns 0 at
  // once and is not kept for later.
  platform::ReentryGuard guard(running);
  if (!guard.Entered()) return 0;
  platform::Application* app = platform::Application::Current();
  if (app == nullptr) return 0;
  // Collected before the first question, because closing and reopening change the document lists
  // that these loops walk.
  std::vector<CAnalyzerDoc*> changed;
  for (platform::DocTemplate* t : app->DocTemplates()) {
    for (platform::Document* d : t->Documents()) {
      auto* doc = dynamic_cast<CAnalyzerDoc*>(d);
      if (doc != nullptr && doc->HasFileChangedOnDisk()) changed.push_back(doc);
    }
  }
  for (CAnalyzerDoc* doc : changed) {
    // An earlier question may have been open long enough for this document to close.
    if (!IsOpenDocument(doc)) continue;
    const std::string text =
        doc->GetPathName() + "\r\nThis file has been modified outside " + app->AppName() + ". Do you want to reload it?";
    // The second check runs after the box has returned, as the document may have closed while the
    // user was deciding.
    if (platform::MessageBox(text, platform::MB_YESNO) != platform::IDYES || !IsOpenDocument(doc)) continue;
    // Reopened by path: the new document reads the file as it is now.
    const std::string path = doc->GetPathName();
    // The path was copied above because this call can destroy the document; doc must not be used
    // after it.
    doc->OnCloseDocument();
    app->OpenDocumentFile(path);
  }
  return 0;
}

platform::LRESULT CMainFrame::OnSearchPaneText(platform::WPARAM, platform::LPARAM lParam) {
  const char* text = reinterpret_cast<const char*>(lParam);
  if (statusBar_ != nullptr) statusBar_->SetPaneText(GetPaneIndex(5), text != nullptr ? text : "");
  return 0;
}

// Answers with the document's pointer, or 0 on failure. With lParam 0 the program opens the file
// in its usual way; otherwise the path is cleaned, a template is picked here and the window that
// was active gets the activation back.
platform::LRESULT CMainFrame::OnOpenDocument(platform::WPARAM wParam, platform::LPARAM lParam) {
  platform::Application* app = platform::Application::Current();
  if (app == nullptr) return 0;
  const char* text = reinterpret_cast<const char*>(wParam);
  if (lParam == 0) return reinterpret_cast<platform::LRESULT>(app->OpenDocumentFile(text != nullptr ? text : ""));
  const std::string path = CleanRequestedPath(text);
  // A read of the file for a client ends first: its document is the open
  // one.
  app->FinishPendingOpen(path);
  // The best template; one that has the document open already wins at once.
  platform::DocTemplate* best = nullptr;
  // Only a strictly better match replaces the best one, so the first of equal templates wins and
  // one that answers noAttempt is not chosen.
  platform::DocTemplate::Confidence bestMatch = platform::DocTemplate::noAttempt;
  for (platform::DocTemplate* t : app->DocTemplates()) {
    platform::Document* open = nullptr;
    const platform::DocTemplate::Confidence match = t->MatchDocType(path, open);
    if (match == platform::DocTemplate::yesAlreadyOpen) return reinterpret_cast<platform::LRESULT>(open);
    if (match > bestMatch) {
      bestMatch = match;
      best = t;
    }
  }
  // An empty path is refused here even if a template accepted it.
  if (best == nullptr || path.empty()) {
    platform::MessageBox(kFailedToOpen, platform::MB_OK | platform::MB_ICONWARNING);
    return 0;
  }
  // Noted before the open, which may activate a window of its own.
  platform::MdiChildWnd* previous = MDIGetActive();
  platform::Document* doc = best->OpenDocumentFile(path, false);
  if (doc == nullptr) return 0;
  if (previous != nullptr && !previous->IsDestroying()) previous->MDIActivate();
  return reinterpret_cast<platform::LRESULT>(doc);
}

// Returns 1 when the document was open and has been told to close, 0 for a pointer that is not an
// open document.
platform::LRESULT CMainFrame::OnCloseDocument(platform::WPARAM wParam, platform::LPARAM) {
  auto* doc = reinterpret_cast<platform::Document*>(wParam);
  if (!IsOpenDocument(doc)) return 0;
  doc->OnCloseDocument();
  return 1;
}

platform::LRESULT CMainFrame::OnShowDocument(platform::WPARAM wParam, platform::LPARAM) {
  auto* doc = reinterpret_cast<platform::Document*>(wParam);
  // The order matters: TemplateOf looks into the document, so it runs only once the pointer is
  // known to be open.
  platform::DocTemplate* t = IsOpenDocument(doc) ? TemplateOf(doc) : nullptr;
  if (t == nullptr) return 0;
  // Each call makes a further frame, even if the document already has one; OnDocumentFrame finds
  // an existing one.
  platform::MdiChildWnd* frame = t->CreateNewFrame(doc);
  if (frame == nullptr) return 0;
  frame->InitialUpdateFrame(doc, true);
  return reinterpret_cast<platform::LRESULT>(frame);
}

platform::LRESULT CMainFrame::OnDocumentFrame(platform::WPARAM wParam, platform::LPARAM) {
  auto* doc = reinterpret_cast<platform::Document*>(wParam);
  // The empty check must come before front(), which is undefined on an empty list; a document
  // without views answers 0.
  if (!IsOpenDocument(doc) || doc->Views().empty()) return 0;
  auto* view = dynamic_cast<platform::View*>(doc->Views().front());
  platform::MdiChildWnd* frame = view != nullptr ? view->GetParentFrame() : nullptr;
  return reinterpret_cast<platform::LRESULT>(frame);
}

platform::LRESULT CMainFrame::OnAddMarker(platform::WPARAM wParam, platform::LPARAM) {
  auto* request = reinterpret_cast<MarkerRequest*>(wParam);
  if (request == nullptr) return 0;
  auto* doc = dynamic_cast<CAnalyzerDoc*>(request->document);
  if (doc != nullptr && IsOpenDocument(doc)) {
    doc->AddMarker(static_cast<LevelItemId>(request->position), request->text, 0);
    doc->UpdateAllViewsFromAnyThread(nullptr, kHintMarkersOrLevels, nullptr);
  }
  // Done whether or not the marker was added. A sender that sets the flag must allocate the
  // request with new and leave it alone afterwards; without the flag the sender keeps ownership.
  if (request->deleteAfterUse) delete request;
  return 0;
}
