// The lower row of the script editor: the generator document's error list,
// one row per entry with its icon, "File (Line)" (the path shortened in the
// middle to fit the column) and description. A double click shows the
// entry in the editor. User-interface thread.
#pragma once

#include <QTreeWidget>

#include <vector>

#include "generator/CGenFile.h"

class CGenCodeFrame;

class CGenErrorsView : public QTreeWidget {
  Q_OBJECT

 public:
  explicit CGenErrorsView(QWidget* parent = nullptr);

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
