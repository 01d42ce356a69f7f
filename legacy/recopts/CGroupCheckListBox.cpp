/*
 * Keeps check and enabled state in the list items themselves and reaches them by row index;
 * SetCheck and Enable do so with the widget's signals blocked.
 */
#include "legacy/recopts/CGroupCheckListBox.h"

#include <QSignalBlocker>

namespace legacy {

CGroupCheckListBox::CGroupCheckListBox(QWidget* parent) : QListWidget(parent) {}

int CGroupCheckListBox::AddString(const QString& text) {
  // Constructing the item with the list as parent appends it and gives the list ownership.
  auto* it = new QListWidgetItem(text, this);
  it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  it->setCheckState(Qt::Unchecked);
  return count() - 1;
}

int CGroupCheckListBox::GetCheck(int index) const {
  const QListWidgetItem* it = item(index);
  // A row that does not exist reads as unchecked, since item() returns null for it.
  return it != nullptr && it->checkState() == Qt::Checked ? 1 : 0;
}

void CGroupCheckListBox::SetCheck(int index, int check) {
  QListWidgetItem* it = item(index);
  if (it == nullptr) return;
  const QSignalBlocker block(this);
  it->setCheckState(check ? Qt::Checked : Qt::Unchecked);
  viewport()->update();
}

bool CGroupCheckListBox::IsEnabled(int index) const {
  const QListWidgetItem* it = item(index);
  return it != nullptr && (it->flags() & Qt::ItemIsEnabled);
}

void CGroupCheckListBox::Enable(int index, bool enable) {
  QListWidgetItem* it = item(index);
  if (it == nullptr) return;
  const QSignalBlocker block(this);
  // A disabled entry keeps its text and check but cannot be checked.
  it->setFlags(enable ? (it->flags() | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable)
                      : (it->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable)));
}

}  // namespace legacy
