/*
 * Ties documents to the frames and views that show them, and carries out opening, saving under a
 * new name and closing for one kind of document. A document comes from a factory, enters the
 * template's list with the template as its host, gets a frame with a view, and is then loaded or
 * given an untitled name. A document can also be created outside the list and handed over once it
 * is opened. As host, the template hears of path, title and destruction and updates the list, the
 * recent files and the window titles. The listed documents belong to the template, which deletes
 * those still there when it goes.
 */
#include "platform/ui/DocTemplate.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include <QCoreApplication>
#include <QThread>

#include "platform/core/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/MdiChildWnd.h"
#include "platform/ui/MdiFrameWnd.h"
#include "platform/ui/View.h"

namespace platform {

namespace {

// Makes paths comparable by text alone: "a/../b.txt" under /work becomes "/work/b.txt". Symbolic
// links are not resolved. An empty path stays empty, and one that cannot be made absolute comes
// back unchanged.
std::string FullPath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) return path;
  return p.lexically_normal().string();
}

bool EndsWithNoCase(const std::string& text, const std::string& end) {
  // The size test comes first because the subtraction would wrap around for a text shorter than
  // the ending.
  return text.size() >= end.size() && ToLower(text.substr(text.size() - end.size())) == ToLower(end);
}

}  // namespace

namespace {

// Empty fields are kept so that later ones hold their index: "A\n\nB" gives "A", "" and "B". An
// empty string gives one empty field.
std::vector<std::string> DocStringFields(const std::string& resourceString) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = resourceString.find('\n', start);
    fields.push_back(resourceString.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return fields;
}

}  // namespace

DocTemplate::DocTemplate(std::uint32_t resourceId, std::string resourceString, Factories factories)
    : resourceId_(resourceId), strings_(DocStringFields(resourceString)), factories_(std::move(factories)) {}

std::string DocTemplate::DocStringField(const std::string& resourceString, DocStringIndex index) {
  const std::vector<std::string> fields = DocStringFields(resourceString);
  return static_cast<std::size_t>(index) < fields.size() ? fields[index] : std::string();
}

DocTemplate::~DocTemplate() {
  // Works on a copy, since the list can change as documents go. The host is cleared first so that
  // a dying document has no template to call back.
  const std::vector<Document*> docs = documents_;
  for (Document* doc : docs) {
    doc->SetHost(nullptr);
    delete doc;
  }
}

// An empty field counts as missing: both return false with out empty.
bool DocTemplate::GetDocString(std::string& out, DocStringIndex index) const {
  out.clear();
  if (static_cast<std::size_t>(index) >= strings_.size()) return false;
  out = strings_[index];
  return !out.empty();
}

DocTemplate::Confidence DocTemplate::MatchDocType(const std::string& path, Document*& match) const {
  match = nullptr;
  const std::string full = FullPath(path);
  for (Document* doc : documents_) {
    // Untitled documents have no path and cannot match. Both sides go through FullPath, so a
    // relative and an absolute spelling of one file are found equal.
    if (!doc->GetPathName().empty() && FullPath(doc->GetPathName()) == full) {
      match = doc;
      return yesAlreadyOpen;
    }
  }
  std::string ext;
  if (GetDocString(ext, filterExt) && EndsWithNoCase(path, ext)) return yesAttemptNative;
  // There is no refusal: a path with another extension, or a template without one, still gets this
  // weakest answer.
  return yesAttemptForeign;
}

Document* DocTemplate::CreateNewDocument() {
  if (!factories_.document) return nullptr;
  Document* doc = factories_.document();
  if (doc != nullptr) AddDocument(doc);
  return doc;
}

// The document is not in the list yet and belongs to the caller, who can drop it without the
// template noticing. ShowOpenedDocument takes it over.
std::unique_ptr<Document> DocTemplate::CreateDocumentToOpen() {
  return factories_.document ? std::unique_ptr<Document>(factories_.document()) : nullptr;
}

Document* DocTemplate::ShowOpenedDocument(std::unique_ptr<Document> owned, const std::string& path, bool makeVisible) {
  if (owned == nullptr) return nullptr;
  Document* doc = owned.release();
  AddDocument(doc);
  // Not deleted by a view that leaves while its frame is being made.
  const bool autoDelete = doc->AutoDelete();
  doc->SetAutoDelete(false);
  MdiChildWnd* frame = CreateNewFrame(doc);
  doc->SetAutoDelete(autoDelete);
  // Set once the frame exists, so that a title change it causes can reach the frame.
  doc->SetPathName(FullPath(path));
  if (frame != nullptr) frame->InitialUpdateFrame(doc, makeVisible);
  return doc;
}

std::string DocTemplate::OpenedPath(const std::string& path) { return FullPath(path); }

// Returns null when there is no main window, or when a factory gives none; callers then go on with
// a document that has no frame. Missing factories fall back to the plain frame and view classes.
MdiChildWnd* DocTemplate::CreateNewFrame(Document* doc) {
  Application* app = Application::Current();
  MdiFrameWnd* main = app != nullptr ? app->MainWnd() : nullptr;
  if (main == nullptr) return nullptr;
  MdiChildWnd* frame = factories_.frame ? factories_.frame() : new MdiChildWnd;
  if (frame == nullptr) return nullptr;
  View* view = factories_.view ? factories_.view() : new View;
  if (view == nullptr) {
    delete frame;
    return nullptr;
  }
  frame->setCentralWidget(view);
  frame->SetActiveView(view);
  frame->SetTemplate(this);
  if (doc != nullptr) doc->AddView(view);
  frame->CreateInMdi(main);
  return frame;
}

// An empty path makes a new document instead of loading one. The frame and view are made before
// the content, so they are already attached while the document loads.
Document* DocTemplate::OpenDocumentFile(const std::string& path, bool makeVisible) {
  Document* doc = CreateNewDocument();
  if (doc == nullptr) return nullptr;
  // Not deleted by a view that leaves while the open is still failing.
  const bool autoDelete = doc->AutoDelete();
  doc->SetAutoDelete(false);
  MdiChildWnd* frame = CreateNewFrame(doc);
  bool ok;
  if (path.empty()) {
    std::string name;
    if (!GetDocString(name, docName)) name = "Untitled";
    // With the name "Drawing" the first is "Drawing1". The count goes up even if the document then
    // fails, so a number is not used twice.
    doc->SetTitle(name + std::to_string(++untitledCount_));
    ok = doc->OnNewDocument();
  } else {
    ok = doc->OnOpenDocument(FullPath(path));
  }
  if (!ok) {
    // The frame goes first, while automatic deletion is still off; otherwise its leaving view
    // could delete the document and the next line would do so again.
    if (frame != nullptr) frame->DestroyFrame();
    delete doc;
    return nullptr;
  }
  doc->SetAutoDelete(autoDelete);
  if (!path.empty()) doc->SetPathName(FullPath(path));
  if (frame != nullptr) frame->InitialUpdateFrame(doc, makeVisible);
  return doc;
}

bool DocTemplate::SaveAllModified() {
  const std::vector<Document*> docs = documents_;
  for (Document* doc : docs) {
    // The first refusal ends the round; documents saved before it stay saved.
    if (!doc->SaveModified()) return false;
  }
  return true;
}

void DocTemplate::CloseAllDocuments(bool endSession) {
  const std::vector<Document*> docs = documents_;
  for (Document* doc : docs) {
    // Closing one document can take others out of the list, so each pointer from the copy is
    // looked up again before it is used.
    if (std::find(documents_.begin(), documents_.end(), doc) != documents_.end()) doc->OnCloseDocument();
  }
}

void DocTemplate::AddDocument(Document* doc) {
  if (std::find(documents_.begin(), documents_.end(), doc) != documents_.end()) return;
  documents_.push_back(doc);
  doc->SetHost(this);
}

void DocTemplate::RemoveDocument(Document* doc) {
  documents_.erase(std::remove(documents_.begin(), documents_.end(), doc), documents_.end());
  // Leaves the host alone if the document has passed to another one. The document is not deleted
  // here.
  if (doc->Host() == this) doc->SetHost(nullptr);
}

void DocTemplate::CloseDocumentWindows(Document* doc) {
  const std::vector<DocumentView*> views = doc->Views();
  for (DocumentView* v : views) {
    auto* view = dynamic_cast<View*>(v);
    if (view == nullptr) continue;
    if (MdiChildWnd* frame = view->GetParentFrame()) {
      frame->DestroyFrame();
    } else {
      // A view outside any frame is only detached from the document.
      doc->RemoveView(view);
    }
  }
}

// Compares the pointer only and calls nothing on the document, which is being destroyed.
void DocTemplate::OnDocumentDestroyed(Document* doc) {
  documents_.erase(std::remove(documents_.begin(), documents_.end(), doc), documents_.end());
}

void DocTemplate::OnPathNameSet(Document* doc, bool addToRecentList) {
  if (!addToRecentList) return;
  if (Application* app = Application::Current()) app->AddToRecentFileList(doc->GetPathName());
}

void DocTemplate::OnTitleChanged(Document* doc) {
  // Frames are windows of the user-interface thread: a title set on
  // another thread (a recording naming its file) reaches them from there.
  if (QCoreApplication::instance() == nullptr) return;
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
    // Carried out only while this template (and the document in it) is
    // still there when the user-interface thread comes to it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive = std::weak_ptr<const char>(alive_), doc] {
          // Must come before anything that touches this: documents_ is a member and is gone with
          // the template. The document is then looked up by pointer alone, so a deleted one is not
          // accessed.
          if (alive.expired()) return;
          if (std::find(documents_.begin(), documents_.end(), doc) != documents_.end()) OnTitleChanged(doc);
        },
        Qt::QueuedConnection);
    return;
  }
  std::vector<MdiChildWnd*> frames;
  for (DocumentView* v : doc->Views()) {
    auto* view = dynamic_cast<View*>(v);
    MdiChildWnd* frame = view != nullptr ? view->GetParentFrame() : nullptr;
    // A frame holding several views of the document is updated once.
    if (frame == nullptr || std::find(frames.begin(), frames.end(), frame) != frames.end()) continue;
    frames.push_back(frame);
    frame->OnUpdateFrameTitle();
    // The main window's title names the active document.
    if (MdiFrameWnd* main = frame->GetMdiFrame()) main->OnUpdateFrameTitle();
  }
}

bool DocTemplate::SaveDocumentAs(Document* doc) {
  FileDialogRequest request;
  request.open = false;
  std::string filter, ext;
  // Both strings are needed: "Text" and ".txt" give the filter "Text|*.txt|" and the default
  // extension "txt".
  if (GetDocString(filter, filterName) && GetDocString(ext, filterExt)) {
    request.filter = filter + "|*" + ext + "|";
    request.defaultExtension = ext.size() > 1 ? ext.substr(1) : ext;
  }
  request.fileName = doc->GetTitle();
  const std::vector<std::string> chosen = RunFileDialog(request);
  if (chosen.empty()) return false;
  if (!doc->OnSaveDocument(chosen.front())) return false;
  // Only after a successful save, so a cancelled or failed one leaves the document its old path.
  doc->SetPathName(chosen.front());
  return true;
}

}  // namespace platform
