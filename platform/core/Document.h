// The document of the document/view model, without any window system, so
// that trace and generator documents are tested without a display. Views
// (platform/ui) register as DocumentView; the document template of the user
// interface is the DocumentHost that opens and closes their windows.
// User-interface thread unless said otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/CommandTarget.h"
#include "platform/core/Messages.h"
#include "platform/core/Sync.h"

namespace platform {

class Document;

// A view as its document sees it.
class DocumentView {
 public:
  virtual ~DocumentView() = default;
  // Hint and hint object as the program's update messages give them.
  virtual void OnUpdate(DocumentView* sender, LPARAM hint, void* hintObject) = 0;
  // Where messages for this view are posted (0x8009, 0x800A, ...); may be
  // null for views without a window.
  virtual MessageTarget* ViewTarget() { return nullptr; }
  Document* GetDocument() const { return document_; }

 private:
  friend class Document;
  Document* document_ = nullptr;
};

// The window side of a document: closing its frames, its template.
class DocumentHost {
 public:
  virtual ~DocumentHost() = default;
  // Closes (destroys) every frame that shows the document.
  virtual void CloseDocumentWindows(Document* doc) = 0;
  // Whether the document's frames may close (asks SaveModified).
  virtual bool CanCloseDocumentWindows(Document* doc) { return true; }
  // The document is being destroyed: forget it.
  virtual void OnDocumentDestroyed(Document* doc) {}
  // The document's path was set (SetPathName); the host may add it to the
  // recent-file list.
  virtual void OnPathNameSet(Document* doc, bool addToRecentList) {}
  // The document's title changed (SetTitle, SetPathName): the frames that
  // show it take the new name.
  virtual void OnTitleChanged(Document* doc) {}
  // Save As for a document without a path (asks for a name); false when the
  // user cancelled or the save failed.
  virtual bool SaveDocumentAs(Document* doc) { return false; }
};

class Document : public CommandTarget {
 public:
  Document() = default;
  ~Document() override;

  const std::string& GetPathName() const { return path_; }
  virtual void SetPathName(const std::string& path, bool addToRecentList = true);
  const std::string& GetTitle() const { return title_; }
  virtual void SetTitle(const std::string& title);
  bool IsModified() const { return modified_; }
  virtual void SetModifiedFlag(bool modified = true) { modified_ = modified; }

  void AddView(DocumentView* view);
  void RemoveView(DocumentView* view);
  // The views (user-interface thread: only that thread adds and removes them).
  const std::vector<DocumentView*>& Views() const { return views_; }
  // Posts a message to the window of every view but `except`. Any thread:
  // the list is held while posting, so a view leaving on the user-interface
  // thread (and its window destroyed after it) waits until the posts are done.
  void PostToViews(std::uint32_t message, WPARAM wParam, LPARAM lParam, DocumentView* except = nullptr);
  // Calls OnUpdate of every view but the sender (user-interface thread).
  void UpdateAllViews(DocumentView* sender, LPARAM hint = 0, void* hintObject = nullptr);

  // Life cycle, as the template drives it.
  virtual bool OnNewDocument();
  virtual bool OnOpenDocument(const std::string& path);
  virtual bool OnSaveDocument(const std::string& path);
  // Closes the document's windows, empties it and, when auto-delete is on,
  // deletes it (the caller must not touch it afterwards).
  virtual void OnCloseDocument();
  virtual void DeleteContents() {}
  // Asked before closing: true when the document may close. A modified
  // document asks "Save changes to <name>?" (Yes, No, Cancel).
  virtual bool SaveModified();
  // Saves under the current path, or through the host's Save As without one.
  virtual bool DoFileSave();
  virtual void OnChangedViewList();  // closes an auto-delete document when its last view left

  void SetHost(DocumentHost* host) { host_ = host; }
  DocumentHost* Host() const { return host_; }
  void SetAutoDelete(bool on) { autoDelete_ = on; }
  bool AutoDelete() const { return autoDelete_; }

 private:
  std::string path_;
  std::string title_;
  bool modified_ = false;
  bool autoDelete_ = true;
  bool closing_ = false;
  std::vector<DocumentView*> views_;
  RecursiveLock viewsLock_;  // guards views_ against posts from other threads
  DocumentHost* host_ = nullptr;
};

}  // namespace platform
