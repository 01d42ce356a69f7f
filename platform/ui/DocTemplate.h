// A document template: the kind of document a file extension opens, with
// the factories of its document, child frame and view, and the list of its
// open documents. It is the host of its documents (closes their frames).
// User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Document.h"

namespace platform {

class MdiChildWnd;
class View;

class DocTemplate : public DocumentHost {
 public:
  struct Factories {
    std::function<Document*()> document;
    std::function<MdiChildWnd*()> frame;  // empty: a plain MdiChildWnd
    std::function<View*()> view;          // empty: a plain View
  };

  // resourceString: the fields of a document string resource separated by
  // '\n': window title, document name, File New name, filter name,
  // extension, file type id, file type name.
  DocTemplate(std::uint32_t resourceId, std::string resourceString, Factories factories);
  ~DocTemplate() override;  // closes (deletes) its remaining documents

  enum DocStringIndex { windowTitle, docName, fileNewName, filterName, filterExt, regFileTypeId, regFileTypeName };
  bool GetDocString(std::string& out, DocStringIndex index) const;
  // One field of a document string resource (empty when it has none).
  static std::string DocStringField(const std::string& resourceString, DocStringIndex index);
  std::uint32_t ResourceId() const { return resourceId_; }

  enum Confidence { noAttempt, maybeAttemptForeign, maybeAttemptNative, yesAttemptForeign, yesAttemptNative, yesAlreadyOpen };
  // How well the template fits the path; an open document of that path is
  // returned in `match`.
  virtual Confidence MatchDocType(const std::string& path, Document*& match) const;

  // Opens the file (empty path: a new document) in a new frame; null when
  // the document could not be created or opened.
  virtual Document* OpenDocumentFile(const std::string& path, bool makeVisible = true);
  // A new frame with a new view of the document, not yet shown.
  MdiChildWnd* CreateNewFrame(Document* doc);
  // A new document without a frame, registered with this template.
  Document* CreateNewDocument();
  // OpenDocumentFile in two halves, for an open whose reading of the file
  // runs elsewhere (another thread): a new document not yet registered with
  // the template, which the caller opens (OnOpenDocument with OpenedPath)
  // and hands to ShowOpenedDocument, or deletes.
  std::unique_ptr<Document> CreateDocumentToOpen();
  // Registers the document opened from path, gives it a new frame and shows
  // it as OpenDocumentFile does.
  Document* ShowOpenedDocument(std::unique_ptr<Document> doc, const std::string& path, bool makeVisible = true);
  // The full path that OpenDocumentFile opens the document of path with.
  static std::string OpenedPath(const std::string& path);

  const std::vector<Document*>& Documents() const { return documents_; }
  bool SaveAllModified();
  void CloseAllDocuments(bool endSession);
  void AddDocument(Document* doc);
  void RemoveDocument(Document* doc);

  // DocumentHost
  void CloseDocumentWindows(Document* doc) override;
  void OnDocumentDestroyed(Document* doc) override;
  void OnPathNameSet(Document* doc, bool addToRecentList) override;
  void OnTitleChanged(Document* doc) override;
  bool SaveDocumentAs(Document* doc) override;

 private:
  std::uint32_t resourceId_;
  std::vector<std::string> strings_;
  Factories factories_;
  std::vector<Document*> documents_;
  int untitledCount_ = 0;
  // Expires with the template: work queued for it from another thread
  // finds out that it is gone.
  std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
};

}  // namespace platform
