/*
 * Links a document to its views and its host and carries it from creation to closing. The view
 * list and each view's back pointer change together in AddView and RemoveView, under a lock that
 * lets other threads post to the views meanwhile. An emptied list leads through OnChangedViewList
 * to OnCloseDocument, which may delete the document, so a caller must not count on it after
 * removing its last view.
 */
#include "platform/core/Document.h"

#include <algorithm>

#include "platform/core/MessageBox.h"

namespace platform {

Document::~Document() {
  // Views may outlive the document; a cleared pointer keeps them from reaching it.
  for (DocumentView* view : views_) view->document_ = nullptr;
  if (host_ != nullptr) host_->OnDocumentDestroyed(this);
}

void Document::SetPathName(const std::string& path, bool addToRecentList) {
  path_ = path;
  const auto slash = path.find_last_of('/');
  SetTitle(slash == std::string::npos ? path : path.substr(slash + 1));
  if (host_ != nullptr) host_->OnPathNameSet(this, addToRecentList);
}

void Document::SetTitle(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  if (host_ != nullptr) host_->OnTitleChanged(this);
}

void Document::AddView(DocumentView* view) {
  if (view == nullptr || view->document_ == this) return;
  // A view belongs to one document at a time. Leaving the old one may close and delete that
  // document if this was its last view.
  if (view->document_ != nullptr) view->document_->RemoveView(view);
  {
    LockGuard lock(viewsLock_);
    views_.push_back(view);
    view->document_ = this;
  }
  OnChangedViewList();
}

void Document::RemoveView(DocumentView* view) {
  {
    LockGuard lock(viewsLock_);
    auto it = std::find(views_.begin(), views_.end(), view);
    if (it == views_.end()) return;
    views_.erase(it);
    view->document_ = nullptr;
  }
  // Outside the lock: the last view leaving may delete the document.
  OnChangedViewList();
}

void Document::PostToViews(std::uint32_t message, WPARAM wParam, LPARAM lParam, DocumentView* except) {
  LockGuard lock(viewsLock_);
  for (DocumentView* view : views_) {
    if (view == except) continue;
    if (MessageTarget* target = view->ViewTarget()) target->Post(message, wParam, lParam);
  }
}

void Document::UpdateAllViews(DocumentView* sender, LPARAM hint, void* hintObject) {
  // A copy: a view's update may close views.
  const std::vector<DocumentView*> views = views_;
  for (DocumentView* view : views) {
    if (view == sender) continue;
    // A view closed by an earlier update may be deleted already, so its pointer is looked up in
    // the live list before it is followed.
    if (std::find(views_.begin(), views_.end(), view) == views_.end()) continue;
    view->OnUpdate(sender, hint, hintObject);
  }
}

bool Document::OnNewDocument() {
  DeleteContents();
  path_.clear();
  SetModifiedFlag(false);
  return true;
}

bool Document::OnOpenDocument(const std::string& path) {
  DeleteContents();
  SetModifiedFlag(false);
  return true;
}

bool Document::OnSaveDocument(const std::string& path) {
  SetModifiedFlag(false);
  return true;
}

void Document::OnCloseDocument() {
  if (closing_) return;
  closing_ = true;
  // Closing the windows removes the views; the document must survive that.
  const bool autoDelete = autoDelete_;
  // Off while the windows close, with closing_ set, so the last view leaving can neither start a
  // second close nor delete the object in the middle of this method.
  autoDelete_ = false;
  if (host_ != nullptr) host_->CloseDocumentWindows(this);
  // Views without a window host (tests, automation) are just detached.
  while (!views_.empty()) RemoveView(views_.back());
  autoDelete_ = autoDelete;
  DeleteContents();
  closing_ = false;
  if (autoDelete_) delete this;
}

bool Document::SaveModified() {
  if (!IsModified()) return true;
  const std::string name = path_.empty() ? title_ : path_;
  switch (MessageBox("Save changes to " + name + "?", MB_YESNOCANCEL | MB_ICONWARNING)) {
    case IDCANCEL:
      return false;
    case IDYES:
      // A failed or cancelled save answers false, so the document may not close.
      return DoFileSave();
    default:
      return true;
  }
}

bool Document::DoFileSave() {
  if (path_.empty()) return host_ != nullptr && host_->SaveDocumentAs(this);
  return OnSaveDocument(path_);
}

void Document::OnChangedViewList() {
  if (views_.empty() && autoDelete_ && !closing_) OnCloseDocument();
}

}  // namespace platform
