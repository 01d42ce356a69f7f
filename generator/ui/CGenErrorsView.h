// The lower row of the script editor: the generator document's error list,
// one row per entry with its icon, "File (Line)" (the path shortened in the
// middle to fit the column) and description. A double click shows the
// entry in the editor. As a view of the generator document it fills itself
// again when the document reports a new load (update hint 30).
// User-interface thread.
#pragma once

#include <QTreeWidget>

#include <vector>

#include "generator/CGenFile.h"
#include "platform/core/Document.h"

class CGenCodeFrame;

class CGenErrorsView : public QTreeWidget, public platform::DocumentView {
  Q_OBJECT

 public:
  explicit CGenErrorsView(QWidget* parent = nullptr);
  ~CGenErrorsView() override;

  // Hint 30 (a load): all rows again from the document's error list; other
  // hints are ignored.
  void OnUpdate(platform::DocumentView* sender, platform::LPARAM hint, void* hintObject) override;

  void SetOwner(CGenCodeFrame* owner) { owner_ = owner; }
  // All rows again from the list.
  void Fill(const std::vector<gen::GenError>& errors);
  // The image index of an entry (its code when 0..2, else 0).
  static int ImageOf(const gen::GenError& entry);
  // Column 1's text for an entry at the column's current width.
  QString FileText(const gen::GenError& entry) const;
  // The owner's ShowError for the selected row; false when nothing is done.
  bool ActivateSelected();

 private:
  void RefreshFileTexts();
  CGenCodeFrame* owner_ = nullptr;
  std::vector<gen::GenError> entries_;
};
