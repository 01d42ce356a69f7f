// The check list of event groups (the recording options' Events page and
// the search pages): a list whose items carry a check box and an enabled
// state of their own. User-interface thread.
#pragma once

#include <QListWidget>

namespace legacy {

class CGroupCheckListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit CGroupCheckListBox(QWidget* parent = nullptr);
  int AddString(const QString& text);
  int GetCount() const { return count(); }
  int GetCheck(int index) const;
  // Quiet: no itemChanged for a check set by code.
  void SetCheck(int index, int check);
  bool IsEnabled(int index) const;
  void Enable(int index, bool enable);
  int GetCurSel() const { return currentRow(); }
  void SetCurSel(int index) { setCurrentRow(index); }
};

}  // namespace legacy
